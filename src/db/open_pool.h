// Opening the service's database pool from the configuration: database.driver "sqlite" selects
// the embedded database file named by database.database (created with the schema when missing);
// anything else ("sqlserver" or empty) selects SQL Server through ODBC with the connection string
// of odbc/connection_string.h.
//
// Opening makes one test connection (kept idle in the pool); the pool then has its default
// limits, which the caller sets from the configuration.
#pragma once

#include <memory>

#include "config/config.h"
#include "db/pool.h"
#include "util/result.h"

namespace tr::db {

// How the configured back end opens a connection, and the statement texts it speaks. The
// embedded database file is created with the schema first when it is missing.
struct Backend {
  Pool::Factory factory;
  const Dialect* dialect = nullptr;
};
Result<Backend> ConfiguredBackend(const Config& config);

// Fails with the reason the test connection could not be made (the database's or driver's
// message, "unable to open database file", a refused connection-string value, ...).
Result<std::unique_ptr<Pool>> OpenPool(const Config& config);
// The same with the back end given (a test may wrap its factory).
Result<std::unique_ptr<Pool>> OpenPool(Backend backend);

}  // namespace tr::db

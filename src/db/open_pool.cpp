#include "db/open_pool.h"

#include "db/odbc/connection_string.h"
#include "db/odbc/odbc_connection.h"
#include "db/sqlite/sqlite_connection.h"
#include "db/sqlite/sqlite_dialect.h"

namespace tr::db {

Result<Backend> ConfiguredBackend(const Config& config) {
  if (config.UsesEmbeddedDatabase()) {
    std::string path = config.Database.Database;
    Status created = CreateSqliteDatabase(path);
    if (!created.ok()) return std::move(created).error();
    return Backend{.factory = [path] { return OpenSqlite(path); }, .dialect = &SqliteDialect()};
  }
  auto text = OdbcConnectionString(config.Database);
  if (!text.ok()) return std::move(text).error();
  return Backend{.factory = [text = *text] { return OpenOdbc(text); },
                 .dialect = &SqlServerDialect()};
}

Result<std::unique_ptr<Pool>> OpenPool(const Config& config) {
  auto backend = ConfiguredBackend(config);
  if (!backend.ok()) return std::move(backend).error();
  return OpenPool(std::move(backend).value());
}

Result<std::unique_ptr<Pool>> OpenPool(Backend backend) {
  auto pool = std::make_unique<Pool>(std::move(backend.factory), *backend.dialect);
  {
    auto lease = pool->Acquire();  // the test connection, kept idle when the lease ends
    if (!lease.ok()) return std::move(lease).error();
  }
  return pool;
}

}  // namespace tr::db

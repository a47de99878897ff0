// The database steps of start-up: connect, configure the pool, ping, and add the two columns the
// desk relies on when they are missing. Every failure stops the process with its line.
#pragma once

#include <memory>

#include "config/config.h"

namespace tr {

namespace db {
class Pool;
}

std::shared_ptr<db::Pool> ConnectDatabase(const Config& config);

// Sets the pool's idle and open limits from database.max_idle_conns and database.max_open_conns.
void ApplyPoolLimits(db::Pool& pool, const DatabaseConfig& database);

// Adds Purchase.Bloqueado and [Purchase Details].Entrada when they are missing (the start-up
// column check). Failing to add Bloqueado stops the process.
void EnsureColumns(db::Pool& pool);

}  // namespace tr

#include "db/connection.h"

namespace tr::db {

Result<Rows> Connection::DoQuery(std::string_view sql, const Params& params) {
  Rows rows;
  if (Status s = Run(sql, params, &rows, nullptr); !s.ok()) return std::move(s).error();
  return rows;
}

Result<int64_t> Connection::DoExecute(std::string_view sql, const Params& params) {
  int64_t changed = 0;
  if (Status s = Run(sql, params, nullptr, &changed); !s.ok()) return std::move(s).error();
  return changed;
}

Status Connection::Ping() {
  auto rows = Query("SELECT 1");
  if (!rows.ok()) return std::move(rows).error();
  return Ok();
}

}  // namespace tr::db

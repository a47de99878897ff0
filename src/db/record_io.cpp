#include "db/record_io.h"

#include <fmt/format.h>

#include "db/dialect.h"
#include "db/pool.h"

namespace tr::db {
namespace {

// The insert of a row with its identity key given. SQL Server needs a session setting around it
// (IDENTITY_INSERT), and the session goes on to the next request when the pool takes the
// connection back: when the insert fails, with an error that may have ended the batch before the
// setting was switched off, it is switched off again on the same connection.
Result<int64_t> InsertWithKey(Executor& ex, std::string_view table, const std::string& insert,
                              const Params& params) {
  const Dialect& dialect = ex.dialect();
  auto run = [&](Executor& on) -> Result<int64_t> {
    auto changed = on.Execute(dialect.InsertWithExplicitKey(table, insert), params);
    if (changed.ok()) return int64_t{0};
    if (std::string off = dialect.ExplicitKeyOff(table); !off.empty()) (void)on.Execute(off);
    return std::move(changed).error();
  };
  // The pool would run the two statements on any two connections: hold one for both.
  if (auto* pool = dynamic_cast<Pool*>(&ex)) {
    auto lease = pool->Acquire();
    if (!lease.ok()) return std::move(lease).error();
    return run(**lease);
  }
  return run(ex);
}

}  // namespace

Result<int64_t> InsertRow(Executor& ex, std::string_view table,
                          const std::vector<ColumnValue>& values, std::string_view key_column,
                          bool explicit_key) {
  std::string insert = "INSERT INTO " + IdentifierSql(table);
  Params params;
  if (values.empty()) {
    insert += " DEFAULT VALUES";
  } else {
    std::string columns, markers;
    for (const ColumnValue& v : values) {
      if (!columns.empty()) {
        columns += ", ";
        markers += ", ";
      }
      columns += BracketedSql(v.column);
      markers += "?";
      params.push_back(v.value);
    }
    insert += " (" + columns + ") VALUES (" + markers + ")";
  }
  const Dialect& dialect = ex.dialect();
  if (explicit_key) return InsertWithKey(ex, table, insert, params);
  if (key_column.empty()) {
    auto changed = ex.Execute(insert, params);
    if (!changed.ok()) return std::move(changed).error();
    return int64_t{0};
  }
  auto rows = ex.Query(dialect.InsertReturningKey(insert, key_column), params);
  if (!rows.ok()) return std::move(rows).error();
  int64_t key = 0;
  if (rows->empty() || rows->values[0].empty() || rows->values[0][0].is_null()) {
    return Errorf("the insert into {} returned no key", table);
  }
  Status s = Convert(rows->values[0][0], &key);
  if (!s.ok()) return std::move(s).error();
  return key;
}

Result<int64_t> UpdateColumns(Executor& ex, std::string_view table,
                              const std::vector<ColumnValue>& set, std::string_view key_column,
                              const Value& key) {
  if (set.empty()) return int64_t{0};
  std::string sql = "UPDATE " + IdentifierSql(table) + " SET ";
  Params params;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += BracketedSql(set[i].column) + " = ?";
    params.push_back(set[i].value);
  }
  sql += " WHERE " + BracketedSql(key_column) + " = ?";
  params.push_back(key);
  return ex.Execute(sql, params);
}

Result<bool> ColumnExists(Executor& ex, std::string_view table, std::string_view column) {
  auto rows = ex.Query(ex.dialect().ColumnExistsQuery(table, column));
  if (!rows.ok()) return std::move(rows).error();
  int64_t count = 0;
  if (!rows->empty() && !rows->values[0].empty() && !rows->values[0][0].is_null()) {
    Status s = Convert(rows->values[0][0], &count);
    if (!s.ok()) return std::move(s).error();
  }
  return count > 0;
}

Status HoldNamedLock(Executor& ex, std::string_view resource) {
  std::string sql = ex.dialect().NamedLockStatement(resource);
  if (sql.empty()) return Ok();
  auto done = ex.Execute(sql);
  if (!done.ok()) return std::move(done).error();
  return Ok();
}

}  // namespace tr::db

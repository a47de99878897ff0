// The embedded database's statement texts. Statements written in SQL Server's syntax are
// translated in one place, Translate(), for the few constructs the service uses that SQLite
// spells differently:
//   SELECT [DISTINCT] TOP n / TOP (n) / TOP (?)  ->  the same SELECT ... LIMIT n, the LIMIT placed
//                                                   at the end of that SELECT (before its closing
//                                                   parenthesis, ";" or the end of the text)
//   N'text'                                      ->  'text'
//   GETDATE()                                    ->  the local clock time as 'YYYY-MM-DD
//   HH:MM:SS.fff' ISNULL(a, b)                                 ->  IFNULL(a, b) ? ->  ?1, ?2, ...
//   (numbered in the order written, so
//                                                   a moved TOP (?) keeps its parameter)
// Text inside quotes, brackets and comments is left alone. Not handled: TOP ... PERCENT / WITH
// TIES, and a TOP on the first SELECT of a UNION (SQLite's LIMIT applies to the whole compound).
//
// Stateless; shared by every thread.
#pragma once

#include <string>
#include <string_view>

#include "db/dialect.h"

namespace tr::db {

class SqliteDialectImpl final : public Dialect {
 public:
  std::string_view Name() const override { return "sqlite"; }
  // The file is opened in write-ahead-log mode: readers see the last commit and never wait.
  bool ReadsWaitForWriters() const override { return false; }
  std::string Translate(std::string_view sql) const override;
  // The insert with "RETURNING [key]".
  std::string InsertReturningKey(std::string_view insert,
                                 std::string_view key_column) const override;
  // SQLite takes an explicit key without ceremony: the insert unchanged.
  std::string InsertWithExplicitKey(std::string_view table, std::string_view insert) const override;
  std::string ExplicitKeyOff(std::string_view) const override { return ""; }
  // pragma_table_info, the column name compared ignoring case as SQLite does for names.
  std::string ColumnExistsQuery(std::string_view table, std::string_view column) const override;
  // ALTER TABLE t ADD COLUMN c <the SQLite type for SQL Server's type>.
  std::string AddColumnStatement(std::string_view table, std::string_view column,
                                 std::string_view type) const override;
  // Empty: BEGIN IMMEDIATE already excludes every other writer.
  std::string NamedLockStatement(std::string_view resource) const override;
};

const Dialect& SqliteDialect();

}  // namespace tr::db

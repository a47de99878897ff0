// Dialect: the statement texts that differ between the two back ends. Callers write SQL Server's
// syntax and never branch on the back end; what SQL Server needs is the baseline here, and the
// embedded back end overrides the hooks whose text differs (sqlite/sqlite_dialect.h).
//
// Table names with a blank are written in brackets ([Purchase Details]); generated statements
// bracket every column, so names such as "limit" and "size" are safe in both dialects.
//
// Stateless; the instances are shared by every thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tr::db {

class Dialect {
 public:
  virtual ~Dialect() = default;

  virtual std::string_view Name() const { return "sqlserver"; }

  // The text sent for a statement written in SQL Server's syntax. Baseline: unchanged.
  virtual std::string Translate(std::string_view sql) const;

  // Turns a plain "INSERT INTO t (...) VALUES (...)" into a statement that, run as a query,
  // returns one row holding the key the database gave the new row (column key_column).
  // Baseline: the insert, then SELECT CAST(SCOPE_IDENTITY() AS BIGINT) in the same batch.
  virtual std::string InsertReturningKey(std::string_view insert,
                                         std::string_view key_column) const;

  // The insert of a row whose identity key is given explicitly. Baseline: wrapped in
  // SET IDENTITY_INSERT t ON / OFF, in one batch on one connection.
  virtual std::string InsertWithExplicitKey(std::string_view table, std::string_view insert) const;
  // What switches that setting off again after the insert failed; empty when there is none.
  // Baseline: SET IDENTITY_INSERT t OFF.
  virtual std::string ExplicitKeyOff(std::string_view table) const;

  // A query without parameters whose single value is the number of columns called `column` in
  // table `table` (0 or 1). Baseline: INFORMATION_SCHEMA.COLUMNS.
  virtual std::string ColumnExistsQuery(std::string_view table, std::string_view column) const;

  // Adds a column; `type` is in SQL Server's words ("INT", "NUMERIC(18,3) NULL").
  // Baseline: "ALTER TABLE Purchase ADD Bloqueado INT".
  virtual std::string AddColumnStatement(std::string_view table, std::string_view column,
                                         std::string_view type) const;

  // A statement, run inside a write transaction, that holds the named lock until the transaction
  // ends (and fails if the lock cannot be had in time); empty when the back end's write
  // transaction already excludes every other writer. Baseline: sp_getapplock.
  virtual std::string NamedLockStatement(std::string_view resource) const;

  // Whether a read can wait for another connection's write transaction. Baseline: yes (SQL
  // Server's locking reads wait for the rows a writer holds).
  virtual bool ReadsWaitForWriters() const { return true; }
};

// The SQL Server statement texts.
const Dialect& SqlServerDialect();

// "Purchase", "[Purchase Details]": a name as written in statement text (brackets only when the
// name holds a blank, as the desk's statements have always been written).
std::string IdentifierSql(std::string_view name);
// "[limit]": a name always in brackets (for generated statements).
std::string BracketedSql(std::string_view name);
// "?, ?, ?": n parameter markers for an IN list.
std::string Placeholders(size_t n);
// 'text' with quotes doubled, N'...' when the text is not plain ASCII.
std::string TextLiteralSql(std::string_view text);

}  // namespace tr::db

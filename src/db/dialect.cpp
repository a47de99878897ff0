/*
 * Builds the SQL Server form of the statements that differ between back ends, along with the
 * quoting helpers they use. Table, column and lock names are put into the text itself, so they go
 * through the bracket or literal helpers, while the insert text and the column type go in as
 * given.
 */
#include "db/dialect.h"

#include <fmt/format.h>

namespace tr::db {

std::string Dialect::Translate(std::string_view sql) const {
  return std::string(sql);
}

std::string Dialect::InsertReturningKey(std::string_view insert,
                                        std::string_view key_column) const {
  // SCOPE_IDENTITY, not @@IDENTITY: a trigger on the table that inserts elsewhere must not change
  // the number read back. Both statements run in one batch, so they share the scope.
  return fmt::format("{}; SELECT CAST(SCOPE_IDENTITY() AS BIGINT) AS {}", insert,
                     BracketedSql(key_column));
}

std::string Dialect::InsertWithExplicitKey(std::string_view table, std::string_view insert) const {
  std::string t = IdentifierSql(table);
  // SQL Server allows IDENTITY_INSERT to be on for one table per session at a time, so the same
  // batch turns it off again.
  return fmt::format("SET IDENTITY_INSERT {0} ON; {1}; SET IDENTITY_INSERT {0} OFF", t, insert);
}

std::string Dialect::ExplicitKeyOff(std::string_view table) const {
  return fmt::format("SET IDENTITY_INSERT {} OFF", IdentifierSql(table));
}

std::string Dialect::ColumnExistsQuery(std::string_view table, std::string_view column) const {
  return fmt::format(
      "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = {} AND COLUMN_NAME = {}",
      TextLiteralSql(table), TextLiteralSql(column));
}

std::string Dialect::AddColumnStatement(std::string_view table, std::string_view column,
                                        std::string_view type) const {
  return fmt::format("ALTER TABLE {} ADD {} {}", IdentifierSql(table), IdentifierSql(column), type);
}

std::string Dialect::NamedLockStatement(std::string_view resource) const {
  // sp_getapplock reports a lock it could not get by its return value, not by an error.
  return fmt::format(
      "DECLARE @r INT; EXEC @r = sp_getapplock @Resource = {}, @LockMode = 'Exclusive', "
      "@LockOwner = 'Transaction', @LockTimeout = 30000; "
      "IF @r < 0 RAISERROR('lock %s not granted (%d)', 16, 1, {}, @r)",
      TextLiteralSql(resource), TextLiteralSql(resource));
}

const Dialect& SqlServerDialect() {
  static const Dialect dialect;
  return dialect;
}

std::string IdentifierSql(std::string_view name) {
  // A space is the sole trigger for brackets: "Order Details" becomes "[Order Details]" and
  // "Purchase" stays bare.
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  return BracketedSql(name);
}

std::string BracketedSql(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    // A closing bracket is doubled so that it does not end the identifier: "a]b" becomes "[a]]b]".
    if (c == ']') out += ']';
  }
  return out + "]";
}

std::string TextLiteralSql(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // The N prefix keeps characters outside ASCII from being converted to the database's code page.
  std::string out = ascii ? "'" : "N'";
  for (char c : text) {
    out += c;
    // Quotes are doubled, so "it's" becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Placeholders(size_t n) {
  std::string out;
  // Three characters per marker is slightly more than needed: "?, ?, ?" takes 7 of the 9 reserved.
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace tr::db

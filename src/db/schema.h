// The schema of the five tables, generated from the table records' descriptors, in two flavours:
//   - SQLite, for the embedded database file: identities INTEGER PRIMARY KEY AUTOINCREMENT; texts
//     TEXT COLLATE NOCASE (texts compare ignoring letter case, as under SQL Server's usual
//     collations; for ASCII letters only); integers INTEGER; reals and decimals REAL; true/false
//     BIT (held as 0/1); date-times DATETIME (held as text 'YYYY-MM-DD HH:MM:SS[.fff]'); bytes
//     BLOB.
//   - SQL Server, for setting up a test server: the declared types, and for columns without one
//     int, float, real, nvarchar(255), bit, datetime or image by the field's kind.
// Both: NOT NULL only where a column is declared "not null"; Products also gets its three tax
// columns; the columns added by the start-up check (Purchase.Bloqueado,
// [Purchase Details].Entrada) are left out. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/field_shape.h"

namespace tr::db {

enum class SchemaFlavor { kSqlite, kSqlServer };

// One CREATE TABLE statement per table (IF NOT EXISTS for SQLite), then the indexes on the
// columns rows are looked up by (scanned codes, a document's lines, delivery-note numbers).
std::vector<std::string> SchemaStatements(SchemaFlavor flavor);

// SQL Server's type for a column the shop's tables type themselves, by the field's shape: int,
// float, real, nvarchar(255), bit, datetime or image.
std::string SqlServerType(const FieldShape& shape);

// The SQLite column type for a column type in SQL Server's words: "INT" -> INTEGER,
// "NUMERIC(18,3) NULL" -> REAL, "nvarchar(50) not null" -> TEXT COLLATE NOCASE NOT NULL.
std::string SqliteTypeFor(std::string_view sql_server_type);

}  // namespace tr::db

/*
 * Builds, as text only, the statements that create the record tables and their lookup indexes, and
 * maps column types for either back end. SchemaStatements drives it: CreateTable walks a record's
 * descriptor and has ColumnDefinition word each column, then CreateIndex words one index per
 * kIndexes entry. Tables come before indexes, so a caller must run the list in order.
 * SqliteTypeFor goes the other way round, from a type's text to a FieldShape, and ends in the same
 * SqliteType.
 */
#include "db/schema.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "db/dialect.h"
#include "db/field_shape.h"
#include "records/tables.h"

namespace tr::db {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool DeclaredNotNull(std::string_view sql_type) {
  // Matches in any letter case, but only with exactly one space between the two words.
  return Lower(sql_type).find("not null") != std::string::npos;
}

std::string SqliteType(const FieldShape& shape) {
  switch (shape.kind) {
    case Kind::kInt:
      return "INTEGER";
    case Kind::kReal:
      return "REAL";
    case Kind::kText:
      return "TEXT COLLATE NOCASE";
    case Kind::kBool:
      // BIT and DATETIME must stay spelled this way: DeclaredOf in sqlite_connection.cpp compares
      // the declared type with them to read values back as true/false or date-times.
      return "BIT";
    case Kind::kDateTime:
      return "DATETIME";
    case Kind::kBytes:
      return "BLOB";
    case Kind::kNull:
      break;
  }
  return "";
}

std::string ColumnDefinition(SchemaFlavor flavor, std::string_view column, const FieldShape& shape,
                             std::string_view sql_type, bool identity) {
  std::string name = BracketedSql(column);
  if (flavor == SchemaFlavor::kSqlite) {
    // SQLite accepts AUTOINCREMENT only on a column typed exactly INTEGER PRIMARY KEY, so an
    // identity ignores its shape and declared type.
    if (identity) return name + " INTEGER PRIMARY KEY AUTOINCREMENT";
    // Here the declared type decides only nullability; the type itself comes from the shape.
    return name + " " + SqliteType(shape) + (DeclaredNotNull(sql_type) ? " NOT NULL" : "");
  }
  if (identity) return name + " int IDENTITY(1,1) NOT NULL PRIMARY KEY";
  if (sql_type.empty()) return name + " " + SqlServerType(shape) + " NULL";
  // NULL is spelled out because SQL Server's default nullability depends on settings: "int"
  // becomes "int NULL".
  return name + " " + std::string(sql_type) + (DeclaredNotNull(sql_type) ? "" : " NULL");
}

template <typename R>
bool AddedAtStartup(std::string_view column) {
  // A descriptor without this list still compiles, and the answer is then false for every column.
  if constexpr (requires { Describe<R>::kAddedAtStartup; }) {
    for (std::string_view c : Describe<R>::kAddedAtStartup) {
      if (c == column) return true;
    }
  }
  return false;
}

template <typename R>
std::string CreateTable(SchemaFlavor flavor) {
  std::vector<std::string> columns;
  for (const Field<R>& f : Describe<R>::kFields) {
    if (f.column.empty() || AddedAtStartup<R>(f.column)) continue;
    columns.push_back(ColumnDefinition(flavor, f.column, ShapeOf(f), f.sql_type, f.identity));
  }
  if constexpr (requires { Describe<R>::kExtraColumns; }) {
    for (const ExtraColumn& e : Describe<R>::kExtraColumns) {
      // Extra columns have no field to take a shape from, so SQLite gets INTEGER whatever sql_type
      // says.
      columns.push_back(
          ColumnDefinition(flavor, e.column, FieldShape{.kind = Kind::kInt}, e.sql_type, false));
    }
  }
  return fmt::format("CREATE TABLE {}{} (\n  {}\n)",
                     flavor == SchemaFlavor::kSqlite ? "IF NOT EXISTS " : "",
                     IdentifierSql(R::TableName()), fmt::join(columns, ",\n  "));
}

// The columns the desk looks rows up by: scanned codes and the lines of a document. Without them
// every scan reads the whole product table.
struct IndexedColumn {
  std::string_view table;
  std::string_view column;
};

constexpr IndexedColumn kIndexes[] = {
    {"Products", "UserCode"},        {"Products", "BarCode"},
    {"Purchase Details", "OrderID"}, {"Purchase Details", "UserCode"},
    {"Purchase Details", "BarCode"}, {"Purchase", "AlbaranID"},
};

std::string CreateIndex(SchemaFlavor flavor, const IndexedColumn& index) {
  std::string name = "IX_" + std::string(index.table) + "_" + std::string(index.column);
  // The name goes into the statement unquoted, so spaces must go: "Purchase Details" and "OrderID"
  // give IX_Purchase_Details_OrderID.
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return fmt::format("CREATE INDEX {}{} ON {} ({})",
                     flavor == SchemaFlavor::kSqlite ? "IF NOT EXISTS " : "", name,
                     IdentifierSql(index.table), BracketedSql(index.column));
}

}  // namespace

std::string SqlServerType(const FieldShape& shape) {
  switch (shape.kind) {
    case Kind::kInt:
      return "int";
    case Kind::kReal:
      // In SQL Server real holds 4 bytes and a plain float 8.
      return shape.real32 ? "real" : "float";
    case Kind::kText:
      return "nvarchar(255)";
    case Kind::kBool:
      return "bit";
    case Kind::kDateTime:
      return "datetime";
    case Kind::kBytes:
      return "image";
    case Kind::kNull:
      break;
  }
  return "";
}

std::vector<std::string> SchemaStatements(SchemaFlavor flavor) {
  std::vector<std::string> out = {CreateTable<Products>(flavor), CreateTable<Purchase>(flavor),
                                  CreateTable<PurchaseDetails>(flavor),
                                  CreateTable<Suppliers>(flavor), CreateTable<Categories>(flavor)};
  for (const IndexedColumn& index : kIndexes) out.push_back(CreateIndex(flavor, index));
  return out;
}

std::string SqliteTypeFor(std::string_view sql_server_type) {
  std::string lower = Lower(sql_server_type);
  // Takes the leading letters only, so "numeric(18,3)" gives "numeric" and "datetime2(7)" gives
  // "datetime".
  size_t end = 0;
  while (end < lower.size() && std::isalpha(static_cast<unsigned char>(lower[end]))) ++end;
  std::string word = lower.substr(0, end);
  static const struct {
    const char* words;
    FieldShape shape;
  } kMap[] = {
      {" int bigint smallint tinyint ", {.kind = Kind::kInt}},
      {" decimal numeric float real money smallmoney ", {.kind = Kind::kReal}},
      {" bit ", {.kind = Kind::kBool}},
      {" datetime datetime2 smalldatetime date ", {.kind = Kind::kDateTime}},
      {" image varbinary binary ", {.kind = Kind::kBytes}},
  };
  // Text is the fallback for words not in the map, such as nvarchar, and for input that doesn't
  // start with a letter.
  FieldShape shape{.kind = Kind::kText};
  for (const auto& m : kMap) {
    // The spaces on both sides force a whole-word match; without them "int" would also be found
    // inside "bigint".
    if (std::string_view(m.words).find(" " + word + " ") != std::string_view::npos) {
      shape = m.shape;
    }
  }
  return SqliteType(shape) + (DeclaredNotNull(lower) ? " NOT NULL" : "");
}

}  // namespace tr::db

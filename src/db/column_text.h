// Request texts that statements hand to number columns.
//
// Many routes take numbers as JSON texts and give them to the database unparsed, where they are
// compared with or stored into a column, so that a text the database cannot convert fails the
// statement. The service applies SQL Server's own implicit conversion for the column's type
// (db/tsql.h) before the statement runs and binds the typed value: both back ends then accept and
// refuse the same texts, with SQL Server's wording. The type is the column's declared SQL type in
// its record's descriptor, or the one the shop's tables have for the field's kind (int, float,
// real, bit); text columns take the text unchanged.
//
//   auto changed = db::Execute(pool, "UPDATE Purchase SET subTotal = ? WHERE OrderID = ?",
//                              db::ConvertedParams()
//                                  .Text<Purchase>("SubTotal", req.SubTotal)
//                                  .Text<Purchase>("OrderID", req.OrderId));
//
// A conversion that fails stands for the statement's failure: the statement is not run and its
// result carries the conversion's error.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/field_shape.h"
#include "db/record_io.h"
#include "db/schema.h"
#include "db/value.h"
#include "records/field.h"
#include "util/result.h"

namespace tr::db {

// Converts `text` for a column of SQL Server type `sql_type` ("int", "decimal(19,4)",
// "numeric(18,3) not null", "float", "nvarchar(255)") into *out.
Status TextForSqlType(std::string_view sql_type, std::string_view text, Value* out);

// The SQL Server type of column `column` of record R's table, "" when R has no such column.
template <typename R>
std::string ColumnSqlType(std::string_view column) {
  for (const Field<R>& f : Describe<R>::kFields) {
    if (f.column != column) continue;
    return f.sql_type.empty() ? SqlServerType(ShapeOf(f)) : std::string(f.sql_type);
  }
  return "";
}

// A statement's parameters, in order, some of them request texts converted for their columns.
class ConvertedParams {
 public:
  // `text` as column `column` of R's table takes it. REQUIRES: R has that column.
  template <typename R>
  ConvertedParams& Text(std::string_view column, std::string_view text) {
    return Convert(ColumnSqlType<R>(column), text);
  }
  // `text` as a column of SQL Server type `sql_type` takes it.
  ConvertedParams& As(std::string_view sql_type, std::string_view text) {
    return Convert(sql_type, text);
  }
  // A value that needs no conversion (anything a Value is made from).
  template <typename T>
  ConvertedParams& Add(T&& value) {
    params_.emplace_back(std::forward<T>(value));
    return *this;
  }

  bool ok() const { return !error_.has_value(); }
  // REQUIRES: !ok(). The first conversion's error.
  const Error& error() const { return *error_; }
  const Params& params() const { return params_; }

 private:
  ConvertedParams& Convert(std::string_view sql_type, std::string_view text);

  Params params_;
  std::optional<Error> error_;
};

// The statement functions of connection.h and record_io.h, for converted parameters.
Result<int64_t> Execute(Executor& ex, std::string_view sql, const ConvertedParams& params);

template <typename R>
Result<std::vector<R>> QueryRecords(Executor& ex, std::string_view sql,
                                    const ConvertedParams& params) {
  if (!params.ok()) return params.error();
  return QueryRecords<R>(ex, sql, params.params());
}

template <typename R>
Result<R> QueryFirst(Executor& ex, std::string_view sql, const ConvertedParams& params) {
  if (!params.ok()) return params.error();
  return QueryFirst<R>(ex, sql, params.params());
}

}  // namespace tr::db

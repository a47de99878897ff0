/*
 * Converts request texts into typed values according to a column's SQL type and collects them as
 * statement parameters. A failed conversion is remembered in the parameter list, and Execute
 * returns it instead of running the statement.
 */
#include "db/column_text.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "db/tsql.h"

namespace tr::db {
namespace {

// "decimal(19,4)" -> 19 and 4; left alone when the type carries no valid precision and scale.
void PrecisionAndScale(std::string_view type, int* precision, int* scale) {
  const size_t open = type.find('(');
  if (open == std::string_view::npos) return;
  int p = 0, s = 0;
  // Text after the closing parenthesis is ignored, so "numeric(18,3) not null" yields 18 and 3.
  // "decimal(10)" matches one number only and leaves the caller's defaults.
  if (std::sscanf(std::string(type.substr(open)).c_str(), "(%d,%d)", &p, &s) == 2 && p >= 1 &&
      p <= 38 && s >= 0 && s <= p) {
    *precision = p;
    *scale = s;
  }
}

template <typename T>
Status Store(Result<T> converted, Value* out) {
  if (!converted.ok()) return std::move(converted).error();
  *out = Value(*converted);
  return Ok();
}

}  // namespace

Status TextForSqlType(std::string_view sql_type, std::string_view text, Value* out) {
  // The type name is the leading run of letters in lower case: "Decimal(19,4)" becomes "decimal".
  std::string name;
  for (char c : sql_type) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name == "int" || name == "smallint" || name == "tinyint") {
    return Store(tsql::ToInt(text), out);
  }
  if (name == "bigint") return Store(tsql::ToBigInt(text), out);
  if (name == "float" || name == "real") return Store(tsql::ToFloat(text), out);
  if (name == "bit") return Store(tsql::ToBit(text), out);
  if (name == "decimal" || name == "numeric" || name == "money") {
    int precision = name == "money" ? 19 : 18, scale = name == "money" ? 4 : 0;
    PrecisionAndScale(sql_type, &precision, &scale);
    return Store(tsql::ToDecimal(text, precision, scale), out);
  }
  *out = Value(text);
  return Ok();
}

ConvertedParams& ConvertedParams::Convert(std::string_view sql_type, std::string_view text) {
  Value value;
  Status s = TextForSqlType(sql_type, text, &value);
  // The first error is kept and later ones are dropped.
  if (!s.ok() && ok()) error_ = std::move(s).error();
  // A value is added even after a failure, so positions still match the markers.
  params_.push_back(std::move(value));
  return *this;
}

Result<int64_t> Execute(Executor& ex, std::string_view sql, const ConvertedParams& params) {
  if (!params.ok()) return params.error();
  return ex.Execute(sql, params.params());
}

}  // namespace tr::db

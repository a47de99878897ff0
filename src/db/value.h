// Value: one statement parameter or one value read from a result row, whatever the back end.
// Rows: the result of a query, with its column names; Row: one row of it, read by column name.
//
// A null Value remembers the kind of value it stands for (text unless told otherwise), because SQL
// Server checks a parameter's declared type even when its value is null: a null bound as text
// cannot go into an image column.
//
// Plain values; no thread-safety concerns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/field.h"
#include "util/result.h"

namespace tr::db {

enum class Kind { kNull, kInt, kReal, kText, kBytes, kDateTime, kBool };

class Value {
 public:
  Value() = default;        // null text
  Value(std::nullopt_t) {}  // NOLINT: implicit, as are all below, so {a, b} makes a parameter list
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T v)
      : data_(static_cast<int64_t>(v)) {}               // NOLINT
  Value(double v) : data_(v) {}                         // NOLINT
  Value(float v) : data_(static_cast<double>(v)) {}     // NOLINT
  Value(bool v) : data_(v) {}                           // NOLINT
  Value(std::string v) : data_(std::move(v)) {}         // NOLINT
  Value(std::string_view v) : data_(std::string(v)) {}  // NOLINT
  Value(const char* v) : data_(std::string(v)) {}       // NOLINT
  Value(Bytes v) : data_(std::move(v)) {}               // NOLINT
  Value(DateTime v) : data_(v) {}                       // NOLINT
  template <typename T>
  Value(const std::optional<T>& v) {  // NOLINT: absent is null of T's kind
    if (v.has_value()) {
      *this = Value(*v);
    } else {
      null_kind_ = Value(T{}).kind();
    }
  }

  // A null that stands for a value of `kind`.
  static Value Null(Kind kind);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  // For a null, the kind it stands for; otherwise kind().
  Kind declared_kind() const { return is_null() ? null_kind_ : kind(); }

  // REQUIRES: kind() is the matching kind.
  int64_t int_value() const { return std::get<int64_t>(data_); }
  double real_value() const { return std::get<double>(data_); }
  const std::string& text() const { return std::get<std::string>(data_); }
  // Moves the text out, leaving the value's text empty.
  std::string TakeText() && { return std::move(std::get<std::string>(data_)); }
  const Bytes& bytes() const { return std::get<Bytes>(data_); }
  const DateTime& date_time() const { return std::get<DateTime>(data_); }
  bool bool_value() const { return std::get<bool>(data_); }

  bool operator==(const Value& other) const { return data_ == other.data_; }

  // A short text for messages and test output: 12, 1.5, 'abc', NULL, x'0102', true.
  std::string DebugText() const;

 private:
  // The alternatives' order follows Kind.
  std::variant<std::monostate, int64_t, double, std::string, Bytes, DateTime, bool> data_;
  Kind null_kind_ = Kind::kText;
};

using Params = std::vector<Value>;

// One result row: its values by position, or by column name.
class Row {
 public:
  Row(const std::vector<std::string>& columns, const std::vector<Value>& values)
      : columns_(&columns), values_(&values) {}

  size_t size() const { return values_->size(); }
  const std::string& name(size_t i) const { return (*columns_)[i]; }
  const Value& operator[](size_t i) const { return (*values_)[i]; }
  // The value of the column called `name`: the first column with exactly that name, else the
  // first whose name matches ignoring ASCII letter case; nullptr when there is none.
  const Value* Find(std::string_view name) const;

 private:
  const std::vector<std::string>* columns_;
  const std::vector<Value>* values_;
};

// The rows a query returned. A statement that returns no result set gives no columns and no rows.
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> values;

  size_t size() const { return values.size(); }
  bool empty() const { return values.empty(); }
  Row row(size_t i) const { return Row(columns, values[i]); }
};

// Index of the column called `name` (exact name first, then ignoring ASCII case), or -1.
int FindColumn(const std::vector<std::string>& columns, std::string_view name);

// Converting a value read from a row into the type of a record field. Numbers convert among each
// other (a real into an integer only when it has no fraction), texts are parsed as numbers, dates
// ('YYYY-MM-DD HH:MM:SS[.fff]') and 0/1/true/false; anything else fails with a text that names
// the value. REQUIRES: !v.is_null() (nulls are the caller's decision).
Status Convert(const Value& v, std::string* out);
Status Convert(const Value& v, int64_t* out);
Status Convert(const Value& v, double* out);
Status Convert(const Value& v, float* out);
Status Convert(const Value& v, bool* out);
Status Convert(const Value& v, DateTime* out);
Status Convert(const Value& v, Bytes* out);

// "2024-05-06 13:45:01" or "2024-05-06 13:45:01.123" (milliseconds, only when not zero): how
// date-times are held as text by the embedded database.
std::string DateTimeText(const DateTime& t);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fraction]]" (a "T" may stand for the blank).
std::optional<DateTime> ParseDateTimeText(std::string_view text);

}  // namespace tr::db

// Reading rows into records, inserting records and updating their non-zero columns, all driven
// by the records' descriptors (records/tables.h): no column list is written by hand.
//
// Reading: each result column goes to the field whose column name equals it exactly (letter case
// included), or else to the field whose own field name equals it exactly; other columns are
// ignored, and fields without a result column keep zero or absent. A null reads as absent for an
// optional field and as zero, false or empty text for the others. Decimals read as reals,
// date-times as DateTime, bits as true/false. A value that does not fit its field fails the read.
//
// Inserting (InsertRecord):
//   - the identity key is left out while it is 0 and the number the database gives the row is
//     read back into the record; a non-zero key is written explicitly (on SQL Server with
//     IDENTITY_INSERT switched on around the insert, in the same batch);
//   - a field with a default that holds zero (non-optional) or is absent (optional) is written as
//     the default, and the record takes that value; an optional field holding an explicit false
//     or 0 keeps it;
//   - a field whose default is "null" is left out while absent, so the table's own default
//     applies; any other absent optional is written as NULL;
//   - fields without a column are never written; a table's extra columns (Products' tax columns)
//     are written with their fixed values.
//
// Updating (UpdateNonZero) the row with the record's key, setting only the columns whose values
// are not zero: a non-optional column is skipped when it holds empty text, 0 or false; an optional
// one when absent (and written when present, 0 and empty text included). The key is never set.
// Nothing to set: no statement runs and 0 rows are reported. Something to set but key 0: fails
// with "WHERE conditions required" without reaching the database.
//
// Every function runs on any Executor (pool, transaction or connection); thread-safety is the
// executor's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "db/connection.h"
#include "db/dialect.h"
#include "db/field_shape.h"
#include "db/value.h"
#include "records/field.h"
#include "util/numbers.h"
#include "util/result.h"

namespace tr::db {

// A column and the value to write into it.
struct ColumnValue {
  std::string column;
  Value value;
};

// Appends the fixed values every new row of R is written with in the columns no field of R
// carries (Describe<R>::kExtraColumns, such as the three tax columns of a new product).
template <typename R>
void AppendExtraColumns(std::vector<ColumnValue>& values) {
  if constexpr (requires { Describe<R>::kExtraColumns; }) {
    for (const auto& extra : Describe<R>::kExtraColumns) {
      values.push_back({std::string(extra.column), extra.insert_value});
    }
  }
}

// Runs "INSERT INTO table (columns) VALUES (...)" ("DEFAULT VALUES" when `values` is empty).
// With key_column non-empty and explicit_key false, the key is left to the database and the
// number it gave the row is returned. With explicit_key, `values` holds the key column too and
// the insert is wrapped by Dialect::InsertWithExplicitKey; 0 is returned then, and when the table
// has no key.
Result<int64_t> InsertRow(Executor& ex, std::string_view table,
                          const std::vector<ColumnValue>& values, std::string_view key_column,
                          bool explicit_key);

// Runs "UPDATE table SET c1 = ?, ... WHERE key_column = ?" and returns the rows changed; an empty
// `set` runs nothing and returns 0.
Result<int64_t> UpdateColumns(Executor& ex, std::string_view table,
                              const std::vector<ColumnValue>& set, std::string_view key_column,
                              const Value& key);

// Whether table `table` has a column `column`, through the dialect's column-exists query (a
// query without parameters).
Result<bool> ColumnExists(Executor& ex, std::string_view table, std::string_view column);

// Takes the named lock of Dialect::NamedLockStatement for the rest of the transaction `ex` runs
// in (nothing to do on SQLite, whose write transaction already excludes other writers). Used
// around reading the newest document number and inserting the next one.
Status HoldNamedLock(Executor& ex, std::string_view resource);

namespace detail {

template <typename T>
bool IsZero(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else {
    return v == T{};
  }
}

template <typename T>
bool ParseDefault(std::string_view text, T* out) {
  if constexpr (std::is_same_v<T, int64_t>) {
    auto v = ParseInt64(text);
    if (v) *out = *v;
    return v.has_value();
  } else if constexpr (std::is_same_v<T, double>) {
    auto v = ParseReal(text);
    if (v) *out = *v;
    return v.has_value();
  } else if constexpr (std::is_same_v<T, float>) {
    auto v = ParseReal32(text);
    if (v) *out = *v;
    return v.has_value();
  } else if constexpr (std::is_same_v<T, bool>) {
    *out = text == "true" || text == "1";
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    *out = std::string(text);
    return true;
  } else {
    return false;  // date-times and bytes have no defaults
  }
}

// Stores a value read from a row into a field; texts are moved, not copied (the row is used up).
template <typename T>
Status StoreValue(Value& v, T* out) {
  if (v.is_null()) {
    *out = T{};
    return Ok();
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind() == Kind::kText) {
      *out = std::move(v).TakeText();
      return Ok();
    }
  }
  return Convert(v, out);
}

template <typename T>
Status StoreValue(Value& v, std::optional<T>* out) {
  if (v.is_null()) {
    out->reset();
    return Ok();
  }
  T value{};
  Status s = StoreValue(v, &value);
  if (s.ok()) *out = std::move(value);
  return s;
}

template <typename R>
Status StoreField(R& record, const Field<R>& f, Value& v) {
  return std::visit(
      [&](const auto& m) -> Status {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, NestedRef<R>>) {
          return Ok();  // nested records have no column
        } else {
          Status s = StoreValue(v, &(record.*m));
          if (!s.ok()) return Errorf("reading column {}: {}", f.column, s.error().text());
          return s;
        }
      },
      f.member);
}

// For each result column, the index of the field it fills, or -1. The same statement returns the
// same columns every time, so each thread remembers its last answer per record type.
template <typename R>
const std::vector<int>& MatchColumns(const std::vector<std::string>& columns) {
  thread_local std::vector<std::string> last_columns;
  thread_local std::vector<int> last_match;
  if (columns == last_columns && !columns.empty()) return last_match;
  const auto& fields = Describe<R>::kFields;
  std::vector<int> match(columns.size(), -1);
  for (size_t c = 0; c < columns.size(); ++c) {
    for (size_t f = 0; f < std::size(fields) && match[c] < 0; ++f) {
      if (!fields[f].column.empty() && fields[f].column == columns[c]) match[c] = int(f);
    }
    for (size_t f = 0; f < std::size(fields) && match[c] < 0; ++f) {
      if (!fields[f].column.empty() && fields[f].name == columns[c]) match[c] = int(f);
    }
  }
  last_columns = columns;
  last_match = std::move(match);
  return last_match;
}

// Reads one row into the record; the row's texts are moved into it.
template <typename R>
Status ReadRow(const std::vector<int>& match, std::vector<Value>& row, R* out) {
  for (size_t c = 0; c < match.size(); ++c) {
    if (match[c] < 0) continue;
    Status s = StoreField(*out, Describe<R>::kFields[size_t(match[c])], row[c]);
    if (!s.ok()) return s;
  }
  return Ok();
}

template <typename R>
const Field<R>* KeyField() {
  for (const Field<R>& f : Describe<R>::kFields) {
    if (f.identity) return &f;
  }
  return nullptr;
}

template <typename R>
int64_t* KeyOf(R& record, const Field<R>& key) {
  return &(record.*std::get<int64_t R::*>(key.member));
}

template <typename R>
int64_t KeyValue(const R& record, const Field<R>& key) {
  return record.*std::get<int64_t R::*>(key.member);
}

}  // namespace detail

// Reads every row into a record, appended to *out; the rows are used up.
template <typename R>
Status ReadRecords(Rows&& rows, std::vector<R>* out) {
  const std::vector<int>& match = detail::MatchColumns<R>(rows.columns);
  out->reserve(out->size() + rows.size());
  for (std::vector<Value>& row : rows.values) {
    R record{};
    Status s = detail::ReadRow(match, row, &record);
    if (!s.ok()) return s;
    out->push_back(std::move(record));
  }
  return Ok();
}

// Runs a query and reads its rows; no row gives an empty list.
template <typename R>
Result<std::vector<R>> QueryRecords(Executor& ex, std::string_view sql, const Params& params = {}) {
  auto rows = ex.Query(sql, params);
  if (!rows.ok()) return std::move(rows).error();
  std::vector<R> out;
  Status s = ReadRecords(std::move(*rows), &out);
  if (!s.ok()) return std::move(s).error();
  return out;
}

// Runs a query and reads its first row; no row leaves the record at zero (so a found row is told
// by its non-zero key).
// The same into *record, which a caller can keep in place (a large record is not moved); no
// row leaves it unchanged, a failed read may leave it partly written.
template <typename R>
Status ReadFirst(Executor& ex, std::string_view sql, const Params& params, R* record) {
  auto rows = ex.Query(sql, params);
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return Ok();
  return detail::ReadRow(detail::MatchColumns<R>(rows->columns), rows->values[0], record);
}

template <typename R>
Result<R> QueryFirst(Executor& ex, std::string_view sql, const Params& params = {}) {
  R record{};
  if (Status s = ReadFirst(ex, sql, params, &record); !s.ok()) return std::move(s).error();
  return record;
}

// The bracketed column names of R's fields named `fields` (field names, as in R's descriptor),
// joined by ", ": the select list of a read that needs only those columns. A name that is not
// a field of R with a column is a programming error: it aborts.
template <typename R>
std::string ColumnList(std::initializer_list<std::string_view> fields) {
  std::string list;
  for (std::string_view name : fields) {
    const Field<R>* found = nullptr;
    for (const Field<R>& f : Describe<R>::kFields) {
      if (f.name == name && !f.column.empty()) found = &f;
    }
    if (found == nullptr) std::abort();
    if (!list.empty()) list += ", ";
    list += BracketedSql(found->column);
  }
  return list;
}

// Inserts the record (rules above) and stores the defaults written and the new key into it.
template <typename R>
Status InsertRecord(Executor& ex, R* record) {
  std::vector<ColumnValue> values;
  std::string_view key_column;
  bool explicit_key = false;
  for (const Field<R>& f : Describe<R>::kFields) {
    if (f.column.empty()) continue;
    if (f.identity) {
      explicit_key = *detail::KeyOf(*record, f) != 0;
      if (explicit_key) values.push_back({std::string(f.column), *detail::KeyOf(*record, f)});
      key_column = f.column;
      continue;
    }
    std::visit(
        [&](const auto& m) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, NestedRef<R>>) {
            auto& v = record->*m;
            using V = std::decay_t<decltype(v)>;
            bool use_default = !f.insert_default.empty() && f.insert_default != "null";
            if constexpr (detail::Unwrap<V>::optional) {
              if (!v.has_value()) {
                if (f.insert_default == "null") return;
                typename V::value_type d{};
                if (use_default && detail::ParseDefault(f.insert_default, &d)) v = d;
              }
              Value value = v.has_value() ? Value(*v) : Value::Null(ShapeOf(f).kind);
              values.push_back({std::string(f.column), std::move(value)});
            } else {
              if (use_default && detail::IsZero(v)) detail::ParseDefault(f.insert_default, &v);
              values.push_back({std::string(f.column), Value(v)});
            }
          }
        },
        f.member);
  }
  AppendExtraColumns<R>(values);
  auto key = InsertRow(ex, R::TableName(), values, key_column, explicit_key);
  if (!key.ok()) return std::move(key).error();
  if (!key_column.empty() && !explicit_key) *detail::KeyOf(*record, *detail::KeyField<R>()) = *key;
  return Ok();
}

namespace detail {

// The columns an update of the record writes, the key left out: every one (`every`, absent
// optionals as NULL), or only those holding a value (the non-zero rule above).
template <typename R>
std::vector<ColumnValue> UpdateValues(const R& record, bool every) {
  const Field<R>* key = KeyField<R>();
  std::vector<ColumnValue> set;
  for (const Field<R>& f : Describe<R>::kFields) {
    if (f.column.empty() || &f == key) continue;
    std::visit(
        [&](const auto& m) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, NestedRef<R>>) {
            const auto& v = record.*m;
            using V = std::decay_t<decltype(v)>;
            if constexpr (Unwrap<V>::optional) {
              if (v.has_value()) {
                set.push_back({std::string(f.column), Value(*v)});
              } else if (every) {
                set.push_back({std::string(f.column), Value::Null(ShapeOf(f).kind)});
              }
            } else if (every || !IsZero(v)) {
              set.push_back({std::string(f.column), Value(v)});
            }
          }
        },
        f.member);
  }
  return set;
}

}  // namespace detail

// Writes every column of the record (absent optionals as NULL) into the row with its key, as
// saving a whole record does; returns the number of rows changed.
template <typename R>
Result<int64_t> SaveRecord(Executor& ex, const R& record) {
  const Field<R>* key = detail::KeyField<R>();
  return UpdateColumns(ex, R::TableName(), detail::UpdateValues(record, true), key->column,
                       detail::KeyValue(record, *key));
}

// Updates the non-zero columns of the row with the record's key (rules above); returns the
// number of rows changed.
template <typename R>
Result<int64_t> UpdateNonZero(Executor& ex, const R& record) {
  const Field<R>* key = detail::KeyField<R>();
  std::vector<ColumnValue> set = detail::UpdateValues(record, false);
  if (set.empty()) return int64_t{0};
  int64_t id = detail::KeyValue(record, *key);
  if (id == 0) return Error("WHERE conditions required");
  return UpdateColumns(ex, R::TableName(), set, key->column, id);
}

}  // namespace tr::db

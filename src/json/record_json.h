// Writing described records as JSON objects: every field with a JSON key, in declared order.
#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/writer.h"
#include "records/field.h"

namespace tr::json {

namespace detail {

template <typename T>
void WriteScalar(const T& v, Writer& w) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    w.Int(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.Real(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.Real32(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_same_v<T, DateTime>) {
    w.Time(v);
  } else {
    static_assert(std::is_same_v<T, Bytes>);
    w.Base64(v);
  }
}

template <typename T>
void WriteValue(const std::optional<T>& v, Writer& w) {
  if (v.has_value()) {
    WriteScalar(*v, w);
  } else {
    w.Null();
  }
}

template <typename T>
void WriteValue(const T& v, Writer& w) {
  WriteScalar(v, w);
}

}  // namespace detail

// Writes one field's value.
template <typename R>
void WriteFieldValue(const R& record, const Field<R>& f, Writer& w) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, NestedRef<R>>) {
          m.write(record, w);
        } else {
          detail::WriteValue(record.*m, w);
        }
      },
      f.member);
}

// The record's JSON keys as written ("key":), by field; empty for fields without one. Made once
// per record type: a long list writes the same keys hundreds of thousands of times.
template <typename R>
const std::vector<std::string>& QuotedKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> quoted;
    for (const Field<R>& f : Describe<R>::kFields) {
      quoted.push_back(f.json.empty() ? std::string() : QuotedKey(f.json));
    }
    return quoted;
  }();
  return keys;
}

// Writes the record's fields as members of the object being written (no braces), so a caller
// can add members of its own around them.
template <typename R>
void WriteMembers(const R& record, Writer& w) {
  const std::vector<std::string>& keys = QuotedKeys<R>();
  size_t i = 0;
  for (const Field<R>& f : Describe<R>::kFields) {
    const std::string& key = keys[i++];
    if (key.empty()) continue;
    w.KeyText(key);
    WriteFieldValue(record, f, w);
  }
}

template <typename R>
void WriteRecord(const R& record, Writer& w) {
  if constexpr (requires { Describe<R>::Write(record, w); }) {
    Describe<R>::Write(record, w);  // records with a shape of their own
  } else {
    w.BeginObject();
    WriteMembers(record, w);
    w.EndObject();
  }
}

// A list of records; an empty list is [].
template <typename R>
void WriteRecords(const std::vector<R>& records, Writer& w) {
  w.BeginArray();
  for (const R& r : records) WriteRecord(r, w);
  w.EndArray();
}

template <typename R>
std::string ToJson(const R& record) {
  Writer w;
  WriteRecord(record, w);
  return w.Take();
}

}  // namespace tr::json

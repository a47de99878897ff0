// Binding JSON request bodies to described records, with the rules every handler relies on:
//   - only the first JSON value of the body is read; an empty or blank body fails with "EOF";
//   - object keys match a field's JSON key exactly, otherwise ignoring ASCII letter case; unknown
//     keys are ignored; when a key repeats, the last value counts;
//   - null leaves a field at zero; a text field takes only a string, an integer field only a
//     number without fraction or exponent, a real field any number in range, a list an array, a
//     date-time an RFC 3339 string ("2024-05-06T13:45:01Z", "2024-05-06T13:45:01.123+02:00"),
//     whose clock time is kept as given and whose zone is dropped (date-time columns hold none);
//   - then the `required` rules: a required text must not be empty, a required number not 0, a
//     required list must be present. Their failure text is
//     "Key: 'Record.Field' Error:Field validation for 'Field' failed on the 'required' tag", one
//     line per failing field; for a list body each failing element's text reads "[n]: text" with
//     n counting the failing elements from 0.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "json/value.h"
#include "records/field.h"
#include "util/numbers.h"

namespace tr::json {

namespace detail {

bool KeyMatchesFold(std::string_view key, std::string_view field_key);
Error TypeError(const Value& v, const BindContext& c, std::string_view key, std::string_view type);
Status BindDateTime(const Value& v, DateTime* out, const BindContext& c, std::string_view key);

template <typename T>
Status BindScalar(const Value& v, T* out, const BindContext& c, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != Kind::kString) return TypeError(v, c, key, "string");
    *out = v.text;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != Kind::kBool) return TypeError(v, c, key, "bool");
    *out = v.boolean;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (v.kind != Kind::kNumber) return TypeError(v, c, key, "int");
    auto n = v.text.find_first_of(".eE") == std::string::npos ? ParseInt64(v.text) : std::nullopt;
    if (!n) return TypeError(v, c, key, "int");
    *out = *n;
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.kind != Kind::kNumber) return TypeError(v, c, key, "float64");
    auto n = ParseReal(v.text);
    if (!n) return TypeError(v, c, key, "float64");
    *out = *n;
  } else if constexpr (std::is_same_v<T, float>) {
    if (v.kind != Kind::kNumber) return TypeError(v, c, key, "float32");
    auto n = ParseReal32(v.text);
    if (!n) return TypeError(v, c, key, "float32");
    *out = *n;
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return BindDateTime(v, out, c, key);
  } else {
    // Bytes never arrive in request bodies.
    return TypeError(v, c, key, "unsupported");
  }
  return Ok();
}

template <typename T>
Status BindValue(const Value& v, T* out, const BindContext& c, std::string_view key) {
  if (v.is_null()) return Ok();  // null leaves the field as it is (zero)
  return BindScalar(v, out, c, key);
}

template <typename T>
Status BindValue(const Value& v, std::optional<T>* out, const BindContext& c,
                 std::string_view key) {
  if (v.is_null()) {
    out->reset();
    return Ok();
  }
  T value{};
  Status s = BindScalar(v, &value, c, key);
  if (s.ok()) *out = std::move(value);
  return s;
}

template <typename R>
Status BindField(R& record, const Field<R>& f, const Value& v, const BindContext& c) {
  return std::visit(
      [&](const auto& m) -> Status {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, NestedRef<R>>) {
          return m.bind(record, v, BindContext{c.record + "." + std::string(f.json)});
        } else {
          return BindValue(v, &(record.*m), c, f.json);
        }
      },
      f.member);
}

template <typename R>
bool IsMissing(const R& record, const Field<R>& f) {
  return std::visit(
      [&](const auto& m) -> bool {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, NestedRef<R>>) {
          return m.missing(record);
        } else {
          const auto& value = record.*m;
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, std::string>) {
            return value.empty();
          } else if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, DateTime>) {
            return value == V{};
          } else {
            return !value.has_value();
          }
        }
      },
      f.member);
}

}  // namespace detail

// The field whose JSON key is `key`: exactly, else ignoring ASCII letter case; null when none.
template <typename R>
const Field<R>* FieldForKey(std::string_view key) {
  for (const Field<R>& f : Describe<R>::kFields) {
    if (!f.json.empty() && f.json == key) return &f;
  }
  for (const Field<R>& f : Describe<R>::kFields) {
    if (!f.json.empty() && detail::KeyMatchesFold(key, f.json)) return &f;
  }
  return nullptr;
}

// Binds one member of a JSON object into `record`: the field FieldForKey finds takes `value`; an
// unknown key is ignored.
template <typename R>
Status BindMember(R* record, std::string_view key, const Value& value, const BindContext& context) {
  const Field<R>* match = FieldForKey<R>(key);
  if (match == nullptr) return Ok();
  return detail::BindField(*record, *match, value, context);
}

// Fills `record` (expected all-zero) from a decoded JSON value; the record name in error texts
// is context.record. Applies no validation.
template <typename R>
Status BindRecord(const Value& v, R* record, const BindContext& context) {
  if (v.is_null()) return Ok();
  if (v.kind != Kind::kObject) {
    return detail::TypeError(v, context, "", Describe<R>::kName);
  }
  for (const auto& [key, value] : v.members) {
    Status s = BindMember(record, key, value, context);
    if (!s.ok()) return s;
  }
  return Ok();
}

// The required-rule failures of a bound record, one line per field; empty when it passes.
template <typename R>
std::string Validate(const R& record) {
  std::string out;
  for (const Field<R>& f : Describe<R>::kFields) {
    if (!f.required || !detail::IsMissing(record, f)) continue;
    if (!out.empty()) out += '\n';
    std::string key = IsQualified<R>() ? std::string(Describe<R>::kName) + "." + std::string(f.name)
                                       : std::string(f.name);
    out += "Key: '" + key + "' Error:Field validation for '" + std::string(f.name) +
           "' failed on the 'required' tag";
  }
  return out;
}

// Binds a request body to one record and applies its rules.
template <typename R>
Status BindBody(std::string_view body, R* record) {
  auto v = ParseFirst(body);
  if (!v.ok()) return std::move(v).error();
  Status s = BindRecord(*v, record, BindContext{std::string(Describe<R>::kName)});
  if (!s.ok()) return s;
  std::string failures = Validate(*record);
  if (!failures.empty()) return Error(failures);
  return Ok();
}

namespace detail {

// How many failing elements a list's error text shows one by one; the rest are counted in one
// closing line, so the text stays small whatever the body holds.
inline constexpr int kShownListFailures = 50;

std::string MoreListFailures(int more);
Error ListTooLong(size_t limit);

// Binds the elements of a list body as ParseList reads them (see BindBodyList).
template <typename R>
class ListBinder final : public ListSink {
 public:
  ListBinder(std::vector<R>* records, size_t max_elements)
      : records_(records), max_elements_(max_elements) {}

  bool KeepsWhole(std::string_view key) const override {
    const Field<R>* f = FieldForKey<R>(key);
    return f != nullptr && std::holds_alternative<NestedRef<R>>(f->member);
  }
  void BeginObject() override { current_ = R{}; }
  void Member(std::string_view key, const Value& value) override {
    if (Failed()) return;
    if (Status s = BindMember(&current_, key, value, context_); !s.ok()) Fail(std::move(s).error());
  }
  void EndObject() override { Finish(); }
  void Element(const Value& value) override {
    current_ = R{};
    if (Failed()) return;
    if (Status s = BindRecord(value, &current_, context_); !s.ok()) Fail(std::move(s).error());
    Finish();
  }

  // What binding the whole list came to.
  Status Outcome() {
    if (error_) return *error_;
    if (failing_ == 0) return Ok();
    if (failing_ > kShownListFailures) text_ += MoreListFailures(failing_ - kShownListFailures);
    return Error(std::move(text_));
  }

 private:
  bool Failed() const { return error_.has_value(); }
  void Fail(Error e) {
    error_ = std::move(e);
    Drop();
  }
  void Drop() { std::vector<R>().swap(*records_); }

  void Finish() {
    if (Failed()) return;
    if (++elements_ > max_elements_) return Fail(ListTooLong(max_elements_));
    std::string failures = Validate(current_);
    if (failures.empty()) {
      if (failing_ == 0) records_->push_back(std::move(current_));
      return;
    }
    if (failing_ == 0) Drop();  // the list fails: no element is kept from here on
    if (failing_ < kShownListFailures) {
      if (!text_.empty()) text_ += '\n';
      text_ += fmt::format("[{}]: {}", failing_, failures);
    }
    ++failing_;
  }

  std::vector<R>* records_;
  size_t max_elements_;
  BindContext context_{std::string(Describe<R>::kName)};
  R current_{};
  size_t elements_ = 0;
  int failing_ = 0;
  std::string text_;
  std::optional<Error> error_;
};

}  // namespace detail

// Binds a request body that is a list of records; each element is checked. The body is read one
// element at a time and elements are kept only while the list can still bind, so what a long or
// hostile list costs stays near the size of the records it binds to. More than `max_elements`
// elements fail as "列表过长: 最多N项".
template <typename R>
Status BindBodyList(std::string_view body, std::vector<R>* records,
                    size_t max_elements = std::numeric_limits<size_t>::max()) {
  records->clear();
  detail::ListBinder<R> binder(records, max_elements);
  auto v = ParseList(body, binder);
  if (!v.ok()) {
    std::vector<R>().swap(*records);
    return std::move(v).error();
  }
  if (v->is_null()) return Ok();
  if (v->kind != Kind::kArray) {
    return detail::TypeError(*v, BindContext{std::string(Describe<R>::kName)}, "", "list");
  }
  return binder.Outcome();
}

// Decodes a text that must be exactly one JSON object (configuration files): anything after it,
// a syntax error or a wrong type fails. No rules are applied.
template <typename R>
Status DecodeWhole(std::string_view text, R* record) {
  auto v = ParseWhole(text);
  if (!v.ok()) return std::move(v).error();
  return BindRecord(*v, record, BindContext{std::string(Describe<R>::kName)});
}

}  // namespace tr::json

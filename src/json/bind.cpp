/*
 * Holds the parts of JSON binding that don't depend on the record type: key comparison, error
 * texts and the date-time parser, all called from the templates in the header. BindDateTime passes
 * a string to ParseRfc3339, which moves one index through the text with Digits and Expect and
 * checks ranges once the whole shape has matched. Errors name the field as record and key joined
 * by a dot.
 */
#include "json/bind.h"

#include <optional>

#include "util/text.h"

namespace tr::json::detail {

// FieldForKey tries this only after no field matched exactly, so an exact match wins over one that
// differs in case.
bool KeyMatchesFold(std::string_view key, std::string_view field_key) {
  return EqualFoldAscii(key, field_key);
}

// Starts with a newline because ListBinder appends it to the lines already listed: with 53 failing
// elements, 50 are shown and `more` is 3.
std::string MoreListFailures(int more) {
  return fmt::format("\n另有{}个元素未通过校验，未逐一列出", more);
}

Error ListTooLong(size_t limit) {
  return Errorf("列表过长: 最多{}项", limit);
}

Error TypeError(const Value& v, const BindContext& c, std::string_view key, std::string_view type) {
  // A number is shown as written, up to a length that keeps the text short whatever it holds.
  constexpr size_t kShownDigits = 64;
  std::string what(KindName(v.kind));
  if (v.kind == Kind::kNumber) {
    what += " " + v.text.substr(0, kShownDigits) + (v.text.size() > kShownDigits ? "..." : "");
  }
  // An empty key means the value itself has the wrong kind, as when BindRecord gets no object, so
  // the record is named alone.
  std::string field = key.empty() ? c.record : c.record + "." + std::string(key);
  return Errorf("json: cannot unmarshal {} into field {} of type {}", what, field, type);
}

namespace {

// Reads `n` digits at text[*at] into *out; false when they are not all there.
bool Digits(std::string_view text, size_t* at, size_t n, int* out) {
  // Needs *at <= text.size(), or the unsigned subtraction wraps; *at moves only past characters
  // already checked.
  if (text.size() - *at < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *at += n;
  *out = v;
  return true;
}

bool Expect(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", the letters in either case; the fraction's
// digits beyond nanoseconds are dropped.
std::optional<DateTime> ParseRfc3339(std::string_view text) {
  DateTime t;
  size_t at = 0;
  if (!Digits(text, &at, 4, &t.year) || !Expect(text, &at, '-') ||
      !Digits(text, &at, 2, &t.month) || !Expect(text, &at, '-') || !Digits(text, &at, 2, &t.day)) {
    return std::nullopt;
  }
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't')) return std::nullopt;
  ++at;
  if (!Digits(text, &at, 2, &t.hour) || !Expect(text, &at, ':') ||
      !Digits(text, &at, 2, &t.minute) || !Expect(text, &at, ':') ||
      !Digits(text, &at, 2, &t.second)) {
    return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      if (digits < 9) t.nanos = t.nanos * 10 + (text[at] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500000000.
    for (; digits < 9; ++digits) t.nanos *= 10;
  }
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else {
    int hours = 0, minutes = 0;
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    ++at;
    // The offset must be well formed and in range even though its value is then discarded.
    if (!Digits(text, &at, 2, &hours) || !Expect(text, &at, ':') ||
        !Digits(text, &at, 2, &minutes) || hours > 23 || minutes > 59) {
      return std::nullopt;
    }
  }
  // Trailing text fails here, as does second 60. The month is tested before DaysIn uses it.
  if (at != text.size() || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysIn(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

}  // namespace

// `out` is written only on success. BindValue handles null before this is reached.
Status BindDateTime(const Value& v, DateTime* out, const BindContext& c, std::string_view key) {
  if (v.kind != Kind::kString) return TypeError(v, c, key, "date-time");
  std::optional<DateTime> t = ParseRfc3339(v.text);
  if (!t) {
    std::string field = key.empty() ? c.record : c.record + "." + std::string(key);
    return Errorf("json: cannot read \"{}\" of field {} as an RFC 3339 date-time", v.text, field);
  }
  *out = *t;
  return Ok();
}

}  // namespace tr::json::detail

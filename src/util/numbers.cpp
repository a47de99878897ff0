#include "util/numbers.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "util/text.h"

namespace tr {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the real number grammar above; strtod accepts more (leading blanks, nan(...), hex
// without an exponent), so the text is checked before it is converted.
bool IsRealSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (EqualFoldAscii(rest, "inf") || EqualFoldAscii(rest, "infinity") ||
      EqualFoldAscii(rest, "nan")) {
    return true;
  }
  bool hex = rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
  if (hex) i += 2;
  auto digit = hex ? IsHexDigit : IsDigit;
  size_t digits = 0;
  while (i < s.size() && digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  char exp_lower = hex ? 'p' : 'e';
  bool has_exp = i < s.size() && (s[i] == exp_lower || s[i] == exp_lower - 32);
  if (hex && !has_exp) return false;
  if (has_exp) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

template <typename T, typename Convert>
std::optional<T> ParseFloating(std::string_view text, std::string* why, Convert convert) {
  if (!IsRealSyntax(text)) {
    if (why) *why = "invalid syntax";
    return std::nullopt;
  }
  // Plain decimal text (the usual case) converts without a copy; from_chars rounds exactly as
  // strtod does. Hex, a leading plus and out-of-range values take the C library's way.
  T quick;
  const char* last = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), last, quick);
  if (ec == std::errc() && stop == last) return quick;
  std::string copy(text);
  errno = 0;
  char* end = nullptr;
  T v = convert(copy.c_str(), &end);
  if (errno == ERANGE && std::isinf(v)) {
    if (why) *why = "value out of range";
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<double> ParseReal(std::string_view text, std::string* why) {
  return ParseFloating<double>(text, why,
                               [](const char* s, char** e) { return std::strtod(s, e); });
}

std::optional<float> ParseReal32(std::string_view text, std::string* why) {
  return ParseFloating<float>(text, why, [](const char* s, char** e) { return std::strtof(s, e); });
}

std::optional<int64_t> ParseInt64(std::string_view text, std::string* why) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') {
    if (why) *why = "invalid syntax";
    return std::nullopt;
  }
  // Parsed with its sign so that the most negative value fits.
  std::string signed_digits;
  signed_digits.reserve(digits.size() + 1);
  if (negative) signed_digits += '-';
  signed_digits += digits;
  int64_t v = 0;
  auto [end, ec] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), v);
  if (ec == std::errc::result_out_of_range) {
    if (why) *why = "value out of range";
    return std::nullopt;
  }
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) {
    if (why) *why = "invalid syntax";
    return std::nullopt;
  }
  return v;
}

std::string FormatFixedPrintf(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // glibc prints the exact binary value and breaks exact ties to even in the default rounding
  // mode, which is the rule wanted here; the C locale keeps "." as the point.
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", decimals, v);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string FormatFixed(double v, int decimals) {
  // Integer arithmetic on the double's exact value; what it does not cover quickly (very large,
  // infinite, not a number, more than 9 decimals) goes to the C library.
  if (!std::isfinite(v) || decimals < 0 || decimals > 9) return FormatFixedPrintf(v, decimals);
  auto bits = std::bit_cast<uint64_t>(v);
  int exponent_bits = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;  // v = mantissa * 2^exponent
  if (exponent_bits != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = exponent_bits - 1075;
  }
  if (exponent > 0) return FormatFixedPrintf(v, decimals);  // 2^53 and beyond: rare, long texts

  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // v * 10^decimals = product / 2^shift exactly; product < 2^53 * 2^30.
  unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * scale;
  int shift = -exponent;
  unsigned __int128 units = 0;
  if (shift == 0) {
    units = product;
  } else if (shift < 127) {
    units = product >> shift;
    unsigned __int128 rest = product - (units << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }  // else: far below half a unit, rounds to 0

  if (units > UINT64_MAX) return FormatFixedPrintf(v, decimals);
  auto whole = static_cast<uint64_t>(units);
  // Written backwards from the end of the buffer: digits, the point after `decimals` of them, at
  // least one whole digit, the sign.
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  int n = 0;
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
    if (++n == decimals) *--p = '.';
  } while (whole != 0 || n <= decimals);
  if (std::signbit(v)) *--p = '-';
  return std::string(p, static_cast<size_t>(end - p));
}

}  // namespace tr

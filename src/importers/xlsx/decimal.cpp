#include "importers/xlsx/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "util/real_text.h"

namespace tr::xlsx {
namespace {

void StripTrailingZeros(Decimal* d) {
  while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
  if (d->digits.empty()) d->exponent = 0;
}

// Reads to_chars' scientific text of a positive value ("2.5e+01", "4e-02") into *d.
void FromScientific(std::string_view text, Decimal* d) {
  const size_t e = text.find('e');
  d->digits.assign(1, text[0]);
  if (e > 2) d->digits.append(text.substr(2, e - 2));
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  int power = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  d->exponent = power + 1;
  StripTrailingZeros(d);
}

}  // namespace

Decimal ToDecimal(double value) {
  Decimal d;
  value = std::fabs(value);
  if (value == 0) return d;
  // Few decimals, or else at most fifteen shortest digits, are the fifteen-digit rounding: a
  // normal double lies within half an ulp of them, far less than half a unit of the 15th digit
  // (subnormals hold too few bits for that).
  if (std::optional<FewDecimals> few = AsFewDecimals(value)) {
    const fmt::format_int text(few->units);
    d.digits.assign(text.data(), text.size());
    d.exponent = static_cast<int>(text.size()) - few->decimals;
    StripTrailingZeros(&d);
    return d;
  }
  if (value >= std::numeric_limits<double>::min()) {
    ShortestDecimal shortest = Shortest(value);
    if (shortest.digits.size() <= 15) {
      d.digits = std::move(shortest.digits);
      d.exponent = shortest.point;
      return d;
    }
  }
  char buf[40];
  // "d.dddddddddddddde+XX": exactly 15 significant digits, correctly rounded.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  if (ec != std::errc()) return d;
  FromScientific(std::string_view(buf, end - buf), &d);
  return d;
}

Decimal RoundToPlaces(Decimal d, int places) {
  const long keep = static_cast<long>(d.exponent) + places;  // digits left of the cut
  if (d.IsZero() || keep >= static_cast<long>(d.digits.size())) return d;
  if (keep < 0) return Decimal{};
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(&d);
  return d;
}

std::string IntegerDigits(const Decimal& d) {
  if (d.exponent <= 0 || d.IsZero()) return {};
  const size_t n = static_cast<size_t>(d.exponent);
  std::string out = d.digits.substr(0, n);
  out.resize(n, '0');
  return out;
}

std::string FractionDigits(const Decimal& d, int places) {
  std::string out(places > 0 ? places : 0, '0');
  for (int i = 0; i < places; ++i) {
    const long index = static_cast<long>(d.exponent) + i;
    if (index >= 0 && index < static_cast<long>(d.digits.size())) out[i] = d.digits[index];
  }
  return out;
}

}  // namespace tr::xlsx

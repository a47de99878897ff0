// Shortest decimal texts of binary reals: the fewest digits that read back as the same value
// (64-bit or 32-bit), laid out either plainly (12.5, 0.000001, 1000000000000000000000) or with an
// exponent (1.5e+06, 1e-7). The log forms and the JSON writer choose between the two layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tr {

// value = (negative ? -1 : 1) * 0.DIGITS * 10^point; digits has no leading or trailing zeros.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int point = 0;
  int Exponent() const { return point - 1; }  // exponent of the first digit
};

// REQUIRES: v finite and not zero.
ShortestDecimal Shortest(double v);
ShortestDecimal Shortest(float v);

// |v| as units / 10^decimals exactly, with the fewest decimals, when that takes at most four
// decimals and |v| < 1e9 (prices, rates, quantities: most reals the desk handles); nullopt
// otherwise. Those are |v|'s shortest digits, found without the general search: units / 10^k
// reads back as |v| exactly when the correctly rounded quotient of the two exact doubles is |v|,
// the fewest decimals are tried first, and below 1e9 two texts with the same number of decimals
// cannot both read back as the same double.
struct FewDecimals {
  uint64_t units = 0;
  int decimals = 0;
};
std::optional<FewDecimals> AsFewDecimals(double v);

// "12.5", "0.0005", "1000000": never an exponent.
std::string PlainText(const ShortestDecimal& d);
// "1.5e+06" with at least min_exp_digits exponent digits ("1e-7" with 1, "5e-05" with 2).
std::string ExponentText(const ShortestDecimal& d, int min_exp_digits);

// Shortest plain text of v, the empty-free form used for measurements: 2 -> "2", 0.1 -> "0.1",
// 1e21 -> "1000000000000000000000"; NaN and infinities as NaN, +Inf, -Inf.
std::string ShortestPlain(double v);

}  // namespace tr

#include "util/real_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tr {
namespace {

template <typename F>
ShortestDecimal ShortestOf(F v) {
  // to_chars without a precision gives the shortest round-trip digits (Ryu) for the exact type.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  ShortestDecimal d;
  if (s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  d.point = exp + 1;
  return d;
}

}  // namespace

std::optional<FewDecimals> AsFewDecimals(double v) {
  constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  const double a = std::fabs(v);
  if (!(a < 1e9)) return std::nullopt;
  for (int k = 0; k < 5; ++k) {
    const auto units = static_cast<uint64_t>(std::llround(a * kScale[k]));
    if (static_cast<double>(units) / kScale[k] == a) return FewDecimals{units, k};
  }
  return std::nullopt;
}

ShortestDecimal Shortest(double v) {
  return ShortestOf(v);
}
ShortestDecimal Shortest(float v) {
  return ShortestOf(v);
}

std::string PlainText(const ShortestDecimal& d) {
  std::string out = d.negative ? "-" : "";
  const std::string& g = d.digits;
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += g;
  } else if (static_cast<size_t>(d.point) >= g.size()) {
    out += g;
    out.append(static_cast<size_t>(d.point) - g.size(), '0');
  } else {
    out.append(g, 0, static_cast<size_t>(d.point));
    out += '.';
    out.append(g, static_cast<size_t>(d.point));
  }
  return out;
}

std::string ExponentText(const ShortestDecimal& d, int min_exp_digits) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exp = d.Exponent();
  out += exp < 0 ? "e-" : "e+";
  std::string e = std::to_string(std::abs(exp));
  if (static_cast<int>(e.size()) < min_exp_digits) {
    out.append(static_cast<size_t>(min_exp_digits) - e.size(), '0');
  }
  return out + e;
}

std::string ShortestPlain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  return PlainText(Shortest(v));
}

}  // namespace tr

/*
 * Holds number formatting and parsing to the C library. FormatFixed is compared with
 * FormatFixedPrintf, and ParseReal with strtod, on random values from fixed seeds, after tables of
 * chosen edge cases have pinned the expected results. Parsed reals are compared by their bits,
 * which tells -0 from 0. The last test covers ParseIntText and ParseDecimalReal, whose error texts
 * quote the input and give either bad syntax or range as the cause.
 */
#include "util/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "records/number_helpers.h"

namespace tr {
namespace {

// Rounding works on the exact binary value. 2.5 and 0.125 are true halves and go to the even
// digit, giving 2 and 0.12, and 0.375 goes to 0.38 by the same rule. 2.675 is stored slightly
// below its decimal form, so it gives 2.67.
TEST(FormatFixedTest, KnownValues) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  } cases[] = {
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {1.005, 2, "1.00"},
      {2.675, 2, "2.67"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {-0.001, 2, "-0.00"},
      {-0.0, 0, "-0"},
      {0, 2, "0.00"},
      {6.75, 2, "6.75"},
      {123456789.994, 2, "123456789.99"},
      {5e-324, 2, "0.00"},
      {1e300, 0, ""},
      {NAN, 2, "NaN"},
      {-INFINITY, 0, "-Inf"},
  };
  for (const Case& c : cases) {
    // An empty expectation, used for the very long digits of 1e300, takes the text from
    // FormatFixedPrintf instead.
    std::string want = *c.want ? c.want : FormatFixedPrintf(c.v, c.decimals);
    EXPECT_EQ(FormatFixed(c.v, c.decimals), want) << c.v << " with " << c.decimals;
  }
}

// The quick path must agree with the C library's exact printing everywhere.
TEST(FormatFixedTest, AgreesWithPrintfOnRandomValues) {
  std::mt19937_64 random(20240506);
  std::uniform_int_distribution<int> cents(-10'000'000, 10'000'000);
  for (int i = 0; i < 40'000; ++i) {
    // Dividing by 1000 leaves three decimals, so rounding to two often meets a final 5, as when
    // 2675 becomes 2.675.
    double prices = cents(random) / 1000.0;  // typical document values, many near halves
    // Random bits also reach NaN, the infinities, subnormals and huge magnitudes.
    double any = std::bit_cast<double>(random());
    for (double v : {prices, prices * 0.9, any}) {
      for (int decimals : {0, 2, 3}) {
        ASSERT_EQ(FormatFixed(v, decimals), FormatFixedPrintf(v, decimals))
            << v << " with " << decimals;
      }
    }
  }
}

TEST(ParseRealTest, GrammarRangeAndSpecialForms) {
  struct Case {
    const char* text;
    std::optional<double> want;  // nullopt: refused with `why`
    const char* why;
  } cases[] = {
      {"1.5", 1.5, ""},
      {"+1.5", 1.5, ""},
      {"-0", -0.0, ""},
      {".5", 0.5, ""},
      {"5.", 5.0, ""},
      {"1e3", 1000.0, ""},
      {"0x1p-2", 0.25, ""},
      {"1e-400", 0.0, ""},  // underflow reads as zero
      {"1.7976931348623157e308", 1.7976931348623157e308, ""},
      {"Inf", INFINITY, ""},
      {"-infinity", -INFINITY, ""},
      {"1e500", std::nullopt, "value out of range"},
      {"-1e500", std::nullopt, "value out of range"},
      {"", std::nullopt, "invalid syntax"},
      {" 1", std::nullopt, "invalid syntax"},
      {"1,5", std::nullopt, "invalid syntax"},
      {"0x10", std::nullopt, "invalid syntax"},  // hex needs an exponent
      {"1e", std::nullopt, "invalid syntax"},
  };
  for (const Case& c : cases) {
    std::string why;
    std::optional<double> got = ParseReal(c.text, &why);
    // Both optionals must agree before either is read below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      // With == a lost sign on "-0" would pass, since -0.0 equals 0.0.
      EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(*c.want)) << c.text;
    } else {
      EXPECT_EQ(why, c.why) << c.text;
    }
  }
  // NaN stays out of the table because its bits are not fixed by the text. A null pointer is
  // accepted when the cause is not wanted.
  EXPECT_TRUE(std::isnan(*ParseReal("NaN", nullptr)));
}

// Decimal texts take a quicker way than the C library's; both must give the same bits.
TEST(ParseRealTest, AgreesWithStrtodOnRandomDecimals) {
  std::mt19937_64 random(77);
  // Up to 25 digits is more than a double can hold, and the exponents go past its range at both
  // ends.
  std::uniform_int_distribution<int> digit(0, 9), length(1, 25), exponent(-330, 310);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
    // The point goes in half the length from the end, rounded down: "-123" becomes "-1.23" and a
    // lone "5" becomes "5.".
    if (random() % 2) text.insert(text.size() - text.size() / 2, ".");
    if (random() % 3 == 0) text += "e" + std::to_string(exponent(random));
    if (text.back() == '.' || text == "-" || text.front() == '.') text = "0" + text;
    std::optional<double> got = ParseReal(text, nullptr);
    double want = std::strtod(text.c_str(), nullptr);
    // On overflow strtod returns infinity where ParseReal refuses the text. Underflow is not set
    // apart: both must give the same tiny value or zero.
    if (std::isinf(want)) {
      EXPECT_FALSE(got.has_value()) << text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(want)) << text;
  }
}

}  // namespace
}  // namespace tr

namespace tr {
namespace {

TEST(RouteNumbersTest, IntegersAndDecimalRealsWithTheirCauses) {
  EXPECT_EQ(*ParseIntText("+12"), 12);
  EXPECT_EQ(*ParseIntText("-7"), -7);
  // Twenty nines are well formed but exceed 64 bits, so they fail for range while the others fail
  // for syntax.
  for (const char* bad : {"12a", "abc", "", " 1", "1.0", "99999999999999999999"}) {
    EXPECT_FALSE(ParseIntText(bad).ok()) << bad;
  }
  EXPECT_EQ(ParseIntText("12a").error().text(),
            R"(strconv.ParseInt: parsing "12a": invalid syntax)");
  EXPECT_EQ(ParseIntText("99999999999999999999").error().text(),
            R"(strconv.ParseInt: parsing "99999999999999999999": value out of range)");

  const struct {
    const char* text;
    double want;
  } good[] = {{"2", 2},  {"1.5", 1.5},  {"-1", -1},     {".5", 0.5},
              {"5.", 5}, {"1e3", 1000}, {"+2E-2", 0.02}};
  for (const auto& c : good) EXPECT_EQ(*ParseDecimalReal(c.text), c.want) << c.text;
  // Stricter than ParseReal, which takes infinities, NaN and hexadecimal forms with an exponent.
  for (const char* bad :
       {"12,5", "", "abc", "inf", "NaN", "0x1p3", "1e", ".", "-", "1e400", " 1"}) {
    EXPECT_FALSE(ParseDecimalReal(bad).ok()) << bad;
  }
  EXPECT_EQ(ParseDecimalReal("12,5").error().text(),
            R"(strconv.ParseFloat: parsing "12,5": invalid syntax)");
  EXPECT_EQ(ParseDecimalReal("1e400").error().text(),
            R"(strconv.ParseFloat: parsing "1e400": value out of range)");
}

}  // namespace
}  // namespace tr

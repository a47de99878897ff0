#include "importers/xlsx/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "importers/xlsx/decimal.h"

namespace tr::xlsx {
namespace {

struct FormatCase {
  const char* code;
  double value;
  const char* shown;
};

void ExpectFormats(const std::vector<FormatCase>& cases, bool date1904 = false) {
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.code, date1904), c.shown)
        << "code " << c.code << " value " << c.value;
  }
}

TEST(NumberFormatTest, General) {
  ExpectFormats({
      {"General", 0, "0"},
      {"General", -0.0, "0"},
      {"General", 1.5, "1.5"},
      {"General", -1.5, "-1.5"},
      {"General", 100, "100"},
      {"General", 0.1 + 0.2, "0.3"},
      {"General", 12.300000000000001, "12.3"},
      {"General", 1.0 / 3, "0.333333333333333"},
      {"General", 8412345678901, "8412345678901"},  // a barcode stays whole
      {"General", 999999999999999, "999999999999999"},
      {"General", 1e15, "1E+15"},
      {"General", 1234567890123456, "1.23456789012346E+15"},
      {"General", 0.00001, "0.00001"},
      {"General", 0.000001234, "1.234E-06"},
      {"General", -2.5e-300, "-2.5E-300"},
      {"", 7, "7"},
      {"GENERAL", 7.25, "7.25"},
      {"General\" kg\"", 7.25, "7.25 kg"},
  });
}

TEST(NumberFormatTest, DecimalsRoundHalfAwayFromZeroOnFifteenDigits) {
  ExpectFormats({
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0", -0.4, "-0"},  // the sign stays, as a spreadsheet program shows it
      {"0.00", 1.5, "1.50"},
      {"0.00", 1.005, "1.01"},  // binary 1.00499999..., 15-digit decimal 1.005
      {"0.00", 2.675, "2.68"},
      {"0.00", 1234.5678, "1234.57"},
      {"0.00", 0.995, "1.00"},
      {"0.00", 99.995, "100.00"},
      {"0.000", 1e-7, "0.000"},
      {"0", 1e20, "100000000000000000000"},
  });
}

TEST(NumberFormatTest, FifteenDigitsWhateverWayTheyAreFound) {
  // ToDecimal takes the shortest digits when there are at most fifteen of them; they must be the
  // value's correctly rounded fifteen digits, as to_chars with a precision gives them.
  auto fifteen = [](double v) {
    char buf[40];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string text(buf, end);
    const size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return std::pair(digits, std::stoi(text.substr(e + 1)) + 1);
  };
  std::vector<double> values = {0.1 + 0.2,
                                999.9999999999999,
                                85.59180000000001,
                                23.6918,
                                0.04,
                                1e15,
                                123456789012345.0,
                                1234567890123456.0,
                                1e-300,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                4.9406564584124654e-320,
                                std::numeric_limits<double>::max(),
                                0.30000000000000004,
                                1e21};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double v = std::bit_cast<double>(random());
    if (std::isfinite(v) && v != 0) values.push_back(v);
    // Short decimals, the usual content of a sheet.
    values.push_back(static_cast<double>(random() % 100000000) / 10000);
  }
  for (double v : values) {
    if (v == 0) continue;
    const Decimal d = ToDecimal(v);
    const auto [digits, exponent] = fifteen(v);
    EXPECT_EQ(d.digits, digits) << v;
    EXPECT_EQ(d.exponent, exponent) << v;
  }
}

TEST(NumberFormatTest, Placeholders) {
  ExpectFormats({
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 0, "0"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,###", 0, ""},
      {"0,000", 5, "0,005"},
      {"00000", 42, "00042"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"???0.0", 5, "   5.0"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.256, "1.26"},
      {"0.##", 1, "1."},
      {"0.0?", 1.5, "1.5 "},
      {".00", 0.5, ".50"},
      {".00", 1.5, "1.50"},
      {"0%", 0.125, "13%"},
      {"0.00%", 0.07, "7.00%"},
      {"0.0,", 12345, "12.3"},
      {"#,##0.0,,", 1234567890, "1,234.6"},
  });
}

TEST(NumberFormatTest, LiteralsEscapesAndBrackets) {
  ExpectFormats({
      {"\"$\"#,##0.00", 1234.5, "$1,234.50"},
      {"\"$\"#,##0.00", -1234.5, "-$1,234.50"},
      {"$#,##0.00", 3, "$3.00"},
      {"[$€-407] #,##0.00", 3.5, "€ 3.50"},
      {"#,##0.00 [$€-C0A]", 3.5, "3.50 €"},
      {"[$-409]0.0", 3.5, "3.5"},
      {"0\\ \"kg\"", 3, "3 kg"},
      {"0\\%", 3, "3%"},
      {"0_);(0)", 3, "3 "},
      {"*-0", 5, "5"},
      {"[Red]0.00", 5, "5.00"},
      {"[Color10]0", 5, "5"},
      {"\"Total\"", 5, "Total"},
      {"\"Total\"", -5, "-Total"},
      {"\"unterminated", 5, "unterminated"},
      {"[Red0.00", 5, "5"},  // unclosed bracket: General
      {"0.00€", 2, "2.00€"},
  });
}

TEST(NumberFormatTest, Sections) {
  ExpectFormats({
      {"0.00;(0.00)", -3.5, "(3.50)"},
      {"0.00;(0.00)", 0, "0.00"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;(0.00);\"zero\"", 2, "2.00"},
      {"0;-0;;@", 0, ""},
      {";;;", 5, ""},
      {"[Red]0.00;[Blue]-0.00", -1, "-1.00"},
      {"[>100]0;0.0", 5, "5"},  // conditions are ignored: sections go by sign
      {"0;0;0;0;0", -5, "5"},   // a fifth section is ignored
      {"@", 5, "5"},
      {"@", -5, "-5"},
  });
}

TEST(NumberFormatTest, Scientific) {
  ExpectFormats({
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", -12345, "-1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.0E-0", 12345, "1.2E4"},
      {"00.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 999.96, "1.0E+3"},
      {"##0.0E+0", 0.05, "50.0E-3"},
  });
}

TEST(NumberFormatTest, Fractions) {
  ExpectFormats({
      {"# ?/?", 1.5, "1 1/2"},
      {"# ?/?", 3.14159, "3 1/7"},
      {"# ?\?/??", 3.14159, "3 14/99"},
      {"# ?/?", 0.5, " 1/2"},
      {"# ?/?", 2, "2    "},
      {"# ?/?", 0, "0    "},
      {"# ?/?", -1.25, "-1 1/4"},
      {"?/?", 1.5, "3/2"},
      {"# ?/8", 1.3, "1 2/8"},
      {"# ?/4", 0.9, "1    "},
      {"?/?????????", 29584659000, "29584659000/1        "},  // numerator near 64-bit limits
  });
}

TEST(NumberFormatTest, DatesInThe1900System) {
  ExpectFormats({
      {"yyyy-mm-dd", 45000, "2023-03-15"},
      {"mm-dd-yy", 45000, "03-15-23"},
      {"d-mmm-yy", 45000, "15-Mar-23"},
      {"dddd, mmmm d, yyyy", 45000, "Wednesday, March 15, 2023"},
      {"ddd mmmmm", 45000, "Wed M"},
      {"dd.mm.yyyy", 45000, "15.03.2023"},
      {"yyyy\\-mm\\-dd", 45000, "2023-03-15"},
      {"YYYY-MM-DD", 45000, "2023-03-15"},
      {"yyyy\"年\"m\"月\"d\"日\"", 45000, "2023年3月15日"},
      {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", 45000, "Wednesday, March 15, 2023"},
      // The leap year 1900 that never was, and the days around it.
      {"yyyy-mm-dd", 0, "1900-01-00"},
      {"yyyy-mm-dd", 1, "1900-01-01"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"dddd", 1, "Sunday"},
      {"yyyy-mm-dd", 2958465, "9999-12-31"},
      // Not a date: General.
      {"yyyy-mm-dd", -1, "-1"},
      {"yyyy-mm-dd", 2958466, "2958466"},
  });
}

TEST(NumberFormatTest, Times) {
  ExpectFormats({
      {"h:mm", 45000.75, "18:00"},
      {"h:mm AM/PM", 45000.75, "6:00 PM"},
      {"h:mm AM/PM", 45000, "12:00 AM"},
      {"hh:mm a/p", 0.25, "06:00 a"},
      {"A/P h", 0.25, "A 6"},
      {"上午/下午h\"时\"mm\"分\"", 0.75, "下午6时00分"},
      {"h:mm", 0.5 + 59.0 / 86400, "12:00"},        // seconds are cut, not rounded
      {"hh:mm:ss", 0.5 + 1.4 / 86400, "12:00:01"},  // ... but rounded to the second
      {"h:mm:ss.00", 0.5 + 1.234 / 86400, "12:00:01.23"},
      {"yyyy-mm-dd hh:mm", 45000.999999, "2023-03-16 00:00"},
      {"m/d/yy h:mm", 45000.25, "3/15/23 6:00"},
      {"mm:ss", 125.0 / 86400, "02:05"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[mm]:ss", 1.0 / 48, "30:00"},
      {"[ss]", 0.01, "864"},
  });
}

TEST(NumberFormatTest, DatesInThe1904System) {
  ExpectFormats(
      {
          {"yyyy-mm-dd", 0, "1904-01-01"},
          {"yyyy-mm-dd dddd", 43538, "2023-03-15 Wednesday"},
          {"yyyy-mm-dd", 2957003, "9999-12-31"},
          {"yyyy-mm-dd", 2957004, "2957004"},
      },
      true);
}

TEST(NumberFormatTest, BuiltinFormats) {
  const struct {
    int id;
    double value;
    const char* shown;
  } cases[] = {
      {0, 1.5, "1.5"},
      {1, 2.5, "3"},
      {2, 1.5, "1.50"},
      {3, 1234.5, "1,235"},
      {4, 1234.5, "1,234.50"},
      {5, -1234.5, "($1,235)"},
      {8, 1.5, "$1.50 "},
      {9, 0.125, "13%"},
      {10, 0.125, "12.50%"},
      {11, 1234, "1.23E+03"},
      {12, 0.25, " 1/4"},
      {13, 1.25, "1  1/4 "},
      {14, 45000, "03-15-23"},
      {15, 45000, "15-Mar-23"},
      {16, 45000, "15-Mar"},
      {17, 45000, "Mar-23"},
      {18, 0.75, "6:00 PM"},
      {19, 0.5, "12:00:00 PM"},
      {20, 0.25, "6:00"},
      {21, 0.25, "6:00:00"},
      {22, 45000.5, "3/15/23 12:00"},
      {37, -1234, "(1,234)"},
      {38, 1234, "1,234 "},
      {39, -1.5, "(1.50)"},
      {40, 1.5, "1.50"},
      {41, 0, " - "},
      {43, 1234.5, " 1,234.50 "},
      {45, 0.001, "01:26"},
      {46, 2.25, "54:00:00"},
      {47, 0.001, "0126.4"},
      {48, 1234, "1.2E+3"},
      {49, 5, "5"},
      {50, 45000, "45000"},  // no built-in code: General
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFormat::Parse(BuiltinFormatCode(c.id)).Format(c.value, false), c.shown)
        << "id " << c.id;
  }
}

TEST(NumberFormatTest, TextGoesThroughTheTextSection) {
  const struct {
    const char* code;
    const char* text;
    const char* shown;
  } cases[] = {
      {"General", "abc", "abc"},
      {"@", "abc", "abc"},
      {"\"Ref: \"@", "x", "Ref: x"},
      {"0.00;-0.00;0;\"[\"@\"]\"", "x", "[x]"},
      {"0.00", "x", "x"},
      {"0;-0", "x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberFormat::Parse(c.code).FormatText(c.text), c.shown) << "code " << c.code;
  }
}

TEST(NumberFormatTest, OddInputFallsBackWithoutFailing) {
  const std::string long_code(kMaxFormatCode + 1, '0');
  EXPECT_EQ(FormatNumber(5, long_code), "5");
  EXPECT_EQ(FormatNumber(1.0 / 0.0, "0.00"), "#NUM!");
  for (const char* code : {"[",
                           "]",
                           "\\",
                           "_",
                           "*",
                           "\"",
                           ";",
                           "E+",
                           "/",
                           "?/",
                           "0/",
                           "#/#",
                           "[h",
                           "yyyy[",
                           "0.0E+",
                           "##0E+0",
                           "0 0/0000000000000",
                           "?/?????????",
                           "?/999999999",
                           "%%%%0",
                           "mmmmmmm"}) {
    for (double value : {0.0, -1.5, 3.75, 29584659000.0, 1e300, -1e-300, 45000.5}) {
      FormatNumber(value, code);  // must not crash (the sanitizers watch)
    }
  }
}

}  // namespace
}  // namespace tr::xlsx

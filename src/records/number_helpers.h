// The request-text number helpers of the product routes. Each reads a whole text as a number
// (numbers.h) and writes its warning line when the text is not empty and not a number:
//   parseFloat64     "" -> 0,      bad -> 0       "警告: 无法解析float64值 '%s': %v"
//   parseFloat64Ptr  "" -> absent, bad -> absent  "警告: 无法解析float64指针值 '%s': %v"
//   parseFloat32     "" -> 0,      bad -> 0       "警告: 无法解析float32值 '%s': %v"
//   parseInt         "" -> 1,      bad -> 1       "警告: 无法解析int值 '%s': %v"
// getFloat64String writes the shortest plain decimal text of a real, "" for an absent one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tr {

double parseFloat64(std::string_view text);
std::optional<double> parseFloat64Ptr(std::string_view text);
float parseFloat32(std::string_view text);
int64_t parseInt(std::string_view text);
std::string getFloat64String(const std::optional<double>& value);

// Numbers the routes parse themselves (path parameters, received amounts, batch prices). The
// error is the parse failure as the logs have always shown it:
//   ParseIntText       [+-]digits, 64-bit         strconv.ParseInt: parsing "12a": invalid syntax
//   ParseDecimalReal   [+-]digits[.digits][(e|E)[+-]digits] ("." or digits alone on either side
//                      of the point), 64-bit range; no inf, nan or hexadecimal forms, which are
//                      not amounts or prices     strconv.ParseFloat: parsing "1,5": invalid syntax
Result<int64_t> ParseIntText(std::string_view text);
Result<double> ParseDecimalReal(std::string_view text);
// The same notation rounded straight to a 32-bit real (tax rates).
Result<float> ParseDecimalReal32(std::string_view text);

}  // namespace tr

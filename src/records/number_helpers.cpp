#include "records/number_helpers.h"

#include "log/process_log.h"
#include "util/numbers.h"
#include "util/real_text.h"

namespace tr {
namespace {

// The parse failure as the desk's logs have always shown it.
std::string Cause(std::string_view function, std::string_view text, const std::string& why) {
  return fmt::format("strconv.{}: parsing \"{}\": {}", function, text, why);
}

// Whether the text is written in decimal notation: sign, digits with at most one point (at least
// one digit), then an optional exponent.
bool DecimalNotation(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t digits = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (at == text.size()) return true;
  if (text[at] != 'e' && text[at] != 'E') return false;
  ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t exponent = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > exponent && at == text.size();
}

}  // namespace

Result<int64_t> ParseIntText(std::string_view text) {
  std::string why;
  auto v = ParseInt64(text, &why);
  if (!v) return Error(Cause("ParseInt", text, why));
  return *v;
}

Result<double> ParseDecimalReal(std::string_view text) {
  std::string why = "invalid syntax";
  std::optional<double> v = DecimalNotation(text) ? ParseReal(text, &why) : std::nullopt;
  if (!v) return Error(Cause("ParseFloat", text, why));
  return *v;
}

Result<float> ParseDecimalReal32(std::string_view text) {
  std::string why = "invalid syntax";
  std::optional<float> v = DecimalNotation(text) ? ParseReal32(text, &why) : std::nullopt;
  if (!v) return Error(Cause("ParseFloat", text, why));
  return *v;
}

double parseFloat64(std::string_view text) {
  if (text.empty()) return 0;
  std::string why;
  auto v = ParseReal(text, &why);
  if (!v) {
    plog::Printf("警告: 无法解析float64值 '{}': {}", text, Cause("ParseFloat", text, why));
    return 0;
  }
  return *v;
}

std::optional<double> parseFloat64Ptr(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string why;
  auto v = ParseReal(text, &why);
  if (!v)
    plog::Printf("警告: 无法解析float64指针值 '{}': {}", text, Cause("ParseFloat", text, why));
  return v;
}

float parseFloat32(std::string_view text) {
  if (text.empty()) return 0;
  std::string why;
  auto v = ParseReal32(text, &why);
  if (!v) {
    plog::Printf("警告: 无法解析float32值 '{}': {}", text, Cause("ParseFloat", text, why));
    return 0;
  }
  return *v;
}

int64_t parseInt(std::string_view text) {
  if (text.empty()) return 1;
  std::string why;
  auto v = ParseInt64(text, &why);
  if (!v) {
    plog::Printf("警告: 无法解析int值 '{}': {}", text, Cause("Atoi", text, why));
    return 1;
  }
  return *v;
}

std::string getFloat64String(const std::optional<double>& value) {
  return value ? ShortestPlain(*value) : "";
}

}  // namespace tr

/*
 * Decodes and encodes percent-escapes in URLs and splits raw queries into decoded pairs. Both
 * unescape functions share one loop and differ only in how it treats a plus sign. ParseQuery cuts
 * the text before decoding, so an escaped "&" or "=" stays inside its key or value.
 */
#include "url/query.h"

#include "util/text.h"

namespace tr::url {
namespace {

Result<std::string> Unescape(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // The bounds test comes first, so both digits exist before they are read: for "%4", i + 2
      // equals the size and decoding fails.
      if (i + 2 >= s.size() || HexDigitValue(s[i + 1]) < 0 || HexDigitValue(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, 3);
        return Errorf("invalid URL escape \"{}\"", bad);
      }
      out.push_back(static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, true);
}
Result<std::string> PathUnescape(std::string_view s) {
  return Unescape(s, false);
}

std::string PathEscape(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // As a signed char, a byte above 127 would give kHex a negative index; unsigned, 0xE9 yields
    // "%E9".
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/' || c == ':' || c == '@' ||
                c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
                c == '+' || c == ',' || c == ';' || c == '=';
    // "%" is not kept, so an already escaped "%20" comes out as "%2520".
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    // Without this npos case, amp + 1 would wrap to 0 and the last pair would repeat forever.
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty value.
    auto key = QueryUnescape(pair.substr(0, eq));
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key.ok() || !value.ok()) continue;
    out.emplace_back(std::move(key).value(), std::move(value).value());
  }
  return out;
}

std::optional<std::string> FirstValue(const std::vector<std::pair<std::string, std::string>>& q,
                                      std::string_view key) {
  for (const auto& [k, v] : q) {
    if (k == key) return v;
  }
  return std::nullopt;
}

}  // namespace tr::url

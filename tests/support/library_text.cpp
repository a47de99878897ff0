#include "support/library_text.h"

#include <cerrno>
#include <cstring>

namespace tr::testing {
namespace {

constexpr std::string_view kLib = "{lib}", kNumber = "{n}";

// Whether text matches pattern from their starts; placeholders take as many characters as they
// can use, trying every length.
bool MatchFrom(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  const bool lib = pattern.starts_with(kLib);
  if (lib || pattern.starts_with(kNumber)) {
    const std::string_view rest = pattern.substr(lib ? kLib.size() : kNumber.size());
    for (size_t n = 1; n <= text.size(); ++n) {
      const char c = text[n - 1];
      if (lib ? c == '\n' : (c < '0' || c > '9')) break;
      if (MatchFrom(text.substr(n), rest)) return true;
    }
    return false;
  }
  return !text.empty() && text.front() == pattern.front() &&
         MatchFrom(text.substr(1), pattern.substr(1));
}

}  // namespace

bool MatchesLibraryText(std::string_view text, std::string_view pattern) {
  return MatchFrom(text, pattern);
}

std::string ErrnoText(int errnum) {
  return std::strerror(errnum);
}

std::string GoErrnoText(int errnum) {
  std::string text = ErrnoText(errnum);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string AddressInUseText() {
  return GoErrnoText(EADDRINUSE);
}

}  // namespace tr::testing

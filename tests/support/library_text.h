// Comparing error texts that embed a library's own words.
//
// Many errors are our text around a cause that a library reports: "sheet.xml: malformed XML at
// byte 98: mismatched tag" is ours up to the second colon, expat's after it. A library's wording
// and the offsets it reports may change with a security update of the same Debian release, so tests
// compare our part exactly and only the shape of the library's: in the expected text, "{lib}"
// stands for the library's words (one line, not empty) and "{n}" for a number it reports.
#pragma once

#include <string>
#include <string_view>

#include <gmock/gmock.h>

namespace tr::testing {

// True when `text` is `pattern` with its "{lib}" and "{n}" parts filled in.
bool MatchesLibraryText(std::string_view text, std::string_view pattern);

MATCHER_P(IsLibraryText, pattern, std::string("is \"") + pattern + "\"") {
  return MatchesLibraryText(arg, pattern);
}

}  // namespace tr::testing

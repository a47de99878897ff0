// Comparing error texts that embed a library's own words.
//
// Many errors are our text around a cause that a library reports: "sheet.xml: malformed XML at
// byte 98: mismatched tag" is ours up to the second colon, expat's after it. A library's wording
// and the offsets it reports may change with a security update of the same Debian release, so tests
// compare our part exactly and only the shape of the library's: in the expected text, "{lib}"
// stands for the library's words (one line, not empty) and "{n}" for a number it reports.
//
// Where the words come from the C library's table of errno texts, the test can ask this machine's
// C library for them instead and compare the whole text exactly (ErrnoText and its kin below).
#pragma once

#include <string>
#include <string_view>

#include <gmock/gmock.h>

namespace tr::testing {

// True when `text` is `pattern` with its "{lib}" and "{n}" parts filled in.
bool MatchesLibraryText(std::string_view text, std::string_view pattern);

// The C library's words for an errno value, as strerror gives them on this machine, for texts
// that pass them on unchanged ("No space left on device" for ENOSPC).
std::string ErrnoText(int errnum);

// The same with its first letter lowered, as the service words system errors in Go's manner
// ("no such file or directory" for ENOENT).
std::string GoErrnoText(int errnum);

// What binding a port that is already taken reports after "bind: ", in Go's manner:
// GoErrnoText(EADDRINUSE), "address already in use" on glibc.
std::string AddressInUseText();

MATCHER_P(IsLibraryText, pattern, std::string("is \"") + pattern + "\"") {
  return MatchesLibraryText(arg, pattern);
}

}  // namespace tr::testing

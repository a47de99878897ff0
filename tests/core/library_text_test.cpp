/*
 * Checks MatchesLibraryText from one table: {n} takes the digits 98 but not -1, {lib} needs at
 * least one character and no line break, and the rest of the pattern must equal the text.
 */
#include "support/library_text.h"

#include <gtest/gtest.h>

namespace tr::testing {
namespace {

// {b} is no placeholder and regex signs stand for themselves; one trailing space is enough to
// refuse a text.
TEST(LibraryTextTest, ComparesOurPartsExactlyAndTheLibrarysByShape) {
  const struct {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.xml: malformed XML at byte 98: mismatched tag", "a.xml: malformed XML at byte {n}: {lib}",
       true},
      {"a.xml: malformed XML at byte -1: x", "a.xml: malformed XML at byte {n}: {lib}", false},
      {"a.xml: malformed XML at byte 0: ", "a.xml: malformed XML at byte 0: {lib}", false},
      {"b.xml: malformed XML at byte 0: x", "a.xml: malformed XML at byte 0: {lib}", false},
      {"x\ny", "{lib}", false},
      {"(1+1)? [a] {b} $.^|*\\", "(1+1)? [a] {b} $.^|*\\", true},
      {"(1+1)? [a] {b} $.^|*\\ ", "(1+1)? [a] {b} $.^|*\\", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesLibraryText(c.text, c.pattern), c.matches) << c.text << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace tr::testing

/*
 * Checks percent-decoding and query parsing; a plus sign becomes a space in a query but stays in a
 * path.
 */
#include "url/query.h"

#include <gtest/gtest.h>

namespace tr::url {
namespace {

TEST(Query, UnescapeAndParse) {
  EXPECT_EQ(QueryUnescape("a+b%20c%2B").value(), "a b c+");
  EXPECT_EQ(QueryUnescape("%zz").error().text(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(QueryUnescape("x%4").error().text(), "invalid URL escape \"%4\"");
  EXPECT_EQ(QueryUnescape("x%").error().text(), "invalid URL escape \"%\"");
  EXPECT_EQ(PathUnescape("/a+b%2Fc").value(), "/a+b/c");
  // Of six pieces four are kept: the bad escape and the semicolon drop only their own piece, and
  // the repeated url keeps both entries.
  auto q = ParseQuery("url=https%3A%2F%2Fx%3Ffile%3D1&bad=%zz&url=second&semi=a;b&flag&e=");
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(*FirstValue(q, "url"), "https://x?file=1");
  EXPECT_EQ(*FirstValue(q, "flag"), "");
  EXPECT_FALSE(FirstValue(q, "bad").has_value());
  EXPECT_FALSE(FirstValue(q, "semi").has_value());
}

}  // namespace
}  // namespace tr::url

/*
 * Holds AppendPlainFormat to fmt::vformat: either it returns true and has appended the same bytes,
 * or it returns false and leaves the output as it was, so that fmt can still format the whole
 * message.
 */
#include "log/plain_format.h"

#include <gtest/gtest.h>

#include <string>

#include "log/go_format.h"

namespace tr {
namespace {

// The plain path either writes exactly what fmt writes, or nothing.
template <typename... Args>
void ExpectSameAsFmt(bool plain, fmt::string_view format, const Args&... args) {
  const std::string want = fmt::vformat(format, fmt::make_format_args(args...));
  // Text already present shows that the call appends and does not overwrite.
  std::string out = "kept ";
  EXPECT_EQ(AppendPlainFormat(&out, format, fmt::make_format_args(args...)), plain)
      << format.data();
  EXPECT_EQ(out, plain ? "kept " + want : "kept ") << format.data();
}

TEST(PlainFormat, WritesWhatFmtWritesOrLeavesItToFmt) {
  const std::string code = "A100";
  ExpectSameAsFmt(true, "");
  ExpectSameAsFmt(true, "=== 处理扫描商品请求 ===");
  ExpectSameAsFmt(true, "扫描商品请求: UserCode={}", code);
  ExpectSameAsFmt(true, "{}", std::string_view("x"));
  ExpectSameAsFmt(true, "查询商品成功: ID={}, ProductName={}", int64_t{-8237}, "Taza");
  ExpectSameAsFmt(true, "{}{}{}", 'c', true, false);
  ExpectSameAsFmt(true, "{} {} {} {}", 7, 7u, uint64_t{18446744073709551615u}, INT64_MIN);
  ExpectSameAsFmt(true, "{}", std::string());

  // Escaped braces, format specs, numbered fields, and floating, custom and pointer arguments are
  // refused. "ok {} then {:.2f}" fails only at its second field, so what was written for the first
  // must not remain.
  ExpectSameAsFmt(false, "{{literal}}");
  ExpectSameAsFmt(false, "a }} b");
  ExpectSameAsFmt(false, "{:>6}", code);
  ExpectSameAsFmt(false, "{0}", code);
  ExpectSameAsFmt(false, "{}", 1.5);
  ExpectSameAsFmt(false, "ok {} then {:.2f}", code, 2.25);
  ExpectSameAsFmt(false, "{}", GoReal{1.5e6});
  ExpectSameAsFmt(false, "{}", static_cast<const void*>(nullptr));
}

}  // namespace
}  // namespace tr

/*
 * Checks the remark built from purchase lines received short, pairing sets of lines with the exact
 * text expected; lines received in full or in excess add nothing to it.
 */
#include "controllers/purchases/shortfall_remark.h"

#include <gtest/gtest.h>

namespace tr {
namespace {

PurchaseDetailsWithProduct Line(std::optional<std::string> bar_code, double ordered,
                                double received) {
  PurchaseDetailsWithProduct line;
  line.BarCode = std::move(bar_code);
  line.Quantity = ordered;
  line.Entrada = received;
  return line;
}

// The difference is received minus ordered, and each number is rounded separately, halves to even,
// so they need not add up: 12 ordered and 9.5 received differ by -2.5, shown as -2 beside 12 and
// 10.
TEST(ShortfallRemarkTest, OnePiecePerShortLineInOrder) {
  const struct {
    const char* name;
    std::vector<PurchaseDetailsWithProduct> lines;
    // Compared byte for byte, including each piece's leading space and closing " ;".
    std::string remark;
  } cases[] = {
      {"nothing short", {Line("A1", 12, 12), Line("A2", 5, 7)}, ""},
      {"no lines", {}, ""},
      {"each number rounded on its own",
       {Line("A1", 12, 9.5)},
       " 条码：A1 差数：-2 数量：12 收货：10 ;"},
      {"halves to even", {Line("B", 3.5, 0.5)}, " 条码：B 差数：-3 数量：4 收货：0 ;"},
      {"small negative difference", {Line("C", 1, 0.6)}, " 条码：C 差数：-0 数量：1 收货：1 ;"},
      {"pieces in line order, full lines skipped",
       {Line("X", 12, 12), Line("Y", 10, 7), Line("Z", 5, 0)},
       " 条码：Y 差数：-3 数量：10 收货：7 ; 条码：Z 差数：-5 数量：5 收货：0 ;"},
      {"no bar code", {Line(std::nullopt, 2, 1)}, " 条码： 差数：-1 数量：2 收货：1 ;"},
      {"large quantities stay plain",
       {Line("L", 2e7, 0)},
       " 条码：L 差数：-20000000 数量：20000000 收货：0 ;"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortfallRemark(c.lines), c.remark) << c.name;
}

}  // namespace
}  // namespace tr

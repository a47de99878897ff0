// Receiving goods and correcting prices: the single-statement /purchaseDetails routes and the
// settling of a purchase, on a real SQLite database.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Follows goods from counting to settlement: amounts received are added to a purchase line, prices
// are corrected one column at a time, and updateQuantity finally sets the ordered quantities to
// what arrived. Line and Header store the starting rows, and Stored and StoredHeader read them
// back after a request. A line belongs to a purchase when its OrderId equals the purchase's
// AlbaranId, not the purchase's own OrderId, so the tests send the first number and read the
// header back by the second. Answer builds the expected body from a code and a message.
class PurchaseReceivingTest : public testing::ServiceTest {
 protected:
  PurchaseDetails Line(int64_t order, std::string bar, double quantity,
                       std::optional<double> entrada) {
    PurchaseDetails d;
    d.OrderId = order;
    d.ProductId = 1;
    d.BarCode = std::move(bar);
    d.Quantity = quantity;
    d.Entrada = entrada;
    return shop().Insert(d);
  }
  PurchaseDetails Stored(int64_t id) {
    return shop().Read<PurchaseDetails>("SELECT * FROM [Purchase Details] WHERE ID = ?", {id});
  }
  // The OrderId that comes back is generated and differs in meaning from the number passed in. The
  // remark "antes" gives later checks a known text that shows whether it was overwritten.
  Purchase Header(int64_t albaran) {
    Purchase p;
    p.AlbaranId = albaran;
    p.Remark = "antes";
    return shop().Insert(p);
  }
  Purchase StoredHeader(int64_t order) {
    return shop().Read<Purchase>("SELECT * FROM Purchase WHERE OrderID = ?", {order});
  }
  // The code is passed separately from the HTTP status because the two can differ, as in the last
  // test.
  std::string Answer(int code, std::string_view message) {
    return R"({"code":)" + std::to_string(code) + R"(,"message":")" + std::string(message) +
           R"("})";
  }
};

TEST_P(PurchaseReceivingTest, UpdateEntradaAddsTheCountedAmount) {
  PurchaseDetails line = Line(1, "A", 12, std::nullopt);
  const std::string id = std::to_string(line.Id);
  // The amounts add up over the steps: null + 2 = 2, + 1.5 = 3.5, - 1 = 2.5. A negative amount is
  // a valid correction. The comma, the empty text and "NaN" are refused, and the stored 2.5 stays.
  const struct {
    std::string entrada;
    int status;
    std::string message;
    std::optional<double> stored;
  } steps[] = {
      {"2", 200, "Entrada 字段更新成功", 2},    {"1.5", 200, "Entrada 字段更新成功", 3.5},
      {"-1", 200, "Entrada 字段更新成功", 2.5}, {"12,5", 400, "请求参数错误", 2.5},
      {"", 400, "请求参数错误", 2.5},           {"NaN", 400, "请求参数错误", 2.5},
  };
  for (const auto& s : steps) {
    auto r = shop().Post("/purchaseDetails/updateEntrada",
                         R"({"id":")" + id + R"(","entrada":")" + s.entrada + R"("})");
    EXPECT_EQ(r.status, s.status) << s.entrada;
    EXPECT_EQ(r.body, Answer(s.status, s.message)) << s.entrada;
    EXPECT_EQ(Stored(line.Id).Entrada, s.stored) << s.entrada;
  }
  plog::Capture capture;
  EXPECT_EQ(shop().Post("/purchaseDetails/updateEntrada", R"({"id":"9999","entrada":"1"})").body,
            Answer(404, "未找到指定的ID"));
  EXPECT_EQ(shop().Post("/purchaseDetails/updateEntrada", R"({"id":"x1","entrada":"1"})").status,
            400);
  EXPECT_EQ(shop().Post("/purchaseDetails/updateEntrada", R"({"id":"1","entrada":"1,5"})").status,
            400);
  EXPECT_TRUE(capture.Has("错误: Id 类型转换错误:x1"));
  EXPECT_TRUE(capture.Has("错误: entrada 类型转换错误:1,5"));

  // Two scanners counting the same line at once: both amounts count.
  std::vector<std::thread> scanners;
  // Eight additions of 1 to the stored 2.5 must give 10.5. If the route read the value and wrote
  // it back in separate steps, two threads could start from the same amount and one addition would
  // be lost.
  for (int i = 0; i < 8; ++i) {
    scanners.emplace_back([&] {
      shop().Post("/purchaseDetails/updateEntrada", R"({"id":")" + id + R"(","entrada":"1"})");
    });
  }
  for (std::thread& t : scanners) t.join();
  EXPECT_EQ(Stored(line.Id).Entrada, 10.5);
}

TEST_P(PurchaseReceivingTest, SingleColumnCorrections) {
  Products cup;
  cup.UserCode = "C";
  cup = shop().Insert(cup);
  PurchaseDetails line = Line(1, "A", 12, std::nullopt);
  const std::string product = std::to_string(cup.ProductId), id = std::to_string(line.Id);
  // The route names do not match the columns they write. updateProductUnitPrice2 sets the
  // product's UnitPrice4, updateProductUnitPrice its UnitPrice and updateUnitPriceShenHe its
  // PricePurchase, while updateUnitPrice changes the line. updateEntradaById takes no amount and
  // copies the line's quantity into Entrada. A negative price is accepted. Text that is no plain
  // decimal, such as "abc" or "1e3", fails with 500, and an unquoted id is refused with 400.
  const struct {
    const char* route;
    std::string body;
    int status;
    const char* message;
  } cases[] = {
      {"updateProductUnitPrice2", R"({"productId":")" + product + R"(","unitPrice":"4.56789"})",
       200, "unitprice 字段更新成功"},
      {"updateProductUnitPrice", R"({"productId":")" + product + R"(","unitPrice":"-3"})", 200,
       "unitprice 字段更新成功"},
      {"updateUnitPriceShenHe", R"({"productId":")" + product + R"(","unitPrice":"1.25"})", 200,
       "UnitPrice 字段更新成功"},
      {"updateUnitPrice", R"({"id":")" + id + R"(","unitPrice":"0.5"})", 200,
       "unitprice 字段更新成功"},
      {"updateEntradaById", R"({"id":")" + id + R"("})", 200, "Entrada 字段更新成功"},
      {"updateProductUnitPrice2", R"({"productId":"9999","unitPrice":"1"})", 404,
       "未找到指定的 ProductID"},
      {"updateUnitPriceShenHe", R"({"productId":"9999","unitPrice":"1"})", 404,
       "未找到指定的 OrderID"},
      {"updateUnitPrice", R"({"id":"9999","unitPrice":"1"})", 404, "未找到指定的 BarCode"},
      {"updateEntradaById", R"({"id":"9999"})", 404, "未找到指定的 BarCode"},
      {"updateUnitPriceShenHe", R"({"productId":")" + product + R"(","unitPrice":"abc"})", 500,
       "更新失败"},
      {"updateProductUnitPrice", R"({"productId":"x","unitPrice":"1"})", 500, "更新失败"},
      {"updateUnitPrice", R"({"id":")" + id + R"(","unitPrice":"1e3"})", 500, "更新失败"},
      {"updateProductUnitPrice", R"({"productId":1,"unitPrice":"1"})", 400, "请求参数错误"},
  };
  for (const auto& c : cases) {
    auto r = shop().Post(std::string("/purchaseDetails/") + c.route, c.body);
    EXPECT_EQ(r.status, c.status) << c.route << " " << c.body;
    EXPECT_EQ(r.body, Answer(c.status, c.message)) << c.route << " " << c.body;
  }
  // Read after all the cases have run, so it also shows that the refused ones changed nothing.
  Products stored = shop().Read<Products>("SELECT * FROM Products");
  EXPECT_EQ(stored.UnitPrice4, 4.5679);  // the column's four decimals
  EXPECT_EQ(stored.UnitPrice, -3);
  EXPECT_EQ(stored.PricePurchase, 1.25);
  EXPECT_EQ(Stored(line.Id).UnitPrice, 0.5);
  // Was null before; the full quantity of 12 now counts as received.
  EXPECT_EQ(Stored(line.Id).Entrada, 12);
}

TEST_P(PurchaseReceivingTest, UpdateQuantitySettlesToWhatWasReceived) {
  // One line arrived in full, one is three short and one has no count at all.
  Purchase header = Header(57);
  PurchaseDetails full = Line(57, "A1", 12, 12), short_line = Line(57, "B2", 10, 7),
                  none = Line(57, "C3", 5, std::nullopt);
  auto r = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, Answer(200, "Quantity 字段更新成功"));
  Purchase settled = StoredHeader(header.OrderId);
  // Lines with a shortfall are listed with received minus ordered: 7 - 10 = -3 and 0 - 5 = -5, a
  // missing count being taken as 0. The complete line A1 is left out, and the earlier remark
  // "antes" is replaced.
  EXPECT_EQ(settled.Remark,
            " 条码：B2 差数：-3 数量：10 收货：7 ; 条码：C3 差数：-5 数量：5 收货：0 ;");
  EXPECT_EQ(settled.Bloqueado, -1);
  // From here on the quantities are the received amounts: 12, 7 and, for the line without a count,
  // 0.
  EXPECT_EQ(Stored(full.Id).Quantity, 12);
  EXPECT_EQ(Stored(short_line.Id).Quantity, 7);
  EXPECT_EQ(Stored(none.Id).Quantity, 0);

  // A second run finds nothing short: the remark empties, the flag stays.
  EXPECT_EQ(shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})").status, 200);
  // The quantities were lowered to what arrived by the first run, so no difference is left to
  // report.
  EXPECT_EQ(StoredHeader(header.OrderId).Remark, "");
}

TEST_P(PurchaseReceivingTest, UpdateQuantityEdges) {
  // Lines under an OrderID that is no purchase's delivery-note number: only the lines change.
  Purchase other = Header(5);
  // More arrived than was ordered, and the quantity goes up from 4 to 6: settling works in both
  // directions.
  PurchaseDetails line = Line(900, "X", 4, 6);
  EXPECT_EQ(shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"900"})").status, 200);
  EXPECT_EQ(Stored(line.Id).Quantity, 6);
  EXPECT_EQ(StoredHeader(other.OrderId).Remark, "antes");
  EXPECT_EQ(StoredHeader(other.OrderId).Bloqueado, std::nullopt);

  // A header without lines under the number: remark written back unchanged, flag set, 404.
  auto no_lines = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"5"})");
  EXPECT_EQ(no_lines.status, 404);
  EXPECT_EQ(no_lines.body, Answer(404, "未找到指定的 OrderID"));
  EXPECT_EQ(StoredHeader(other.OrderId).Remark, "antes");
  EXPECT_EQ(StoredHeader(other.OrderId).Bloqueado, -1);

  // An order number that is text but no number is reported as an order not found, with 404; an
  // unquoted number is refused as a parameter with 400.
  auto bad = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"cinco"})");
  EXPECT_EQ(bad.status, 404);
  EXPECT_EQ(bad.body, Answer(404, "未找到指定的订单"));
  EXPECT_EQ(shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":5})").status, 400);
}

// Remark, flag and quantities are written in one transaction: a failure of the line update, one of
// the remark's update that ends the whole transaction (the route goes on past a failed remark), or
// one of the commit leaves the header as it was, not half settled.
TEST_P(PurchaseReceivingTest, UpdateQuantityWritesAllOrNothing) {
  Purchase header = Header(57);
  PurchaseDetails line = Line(57, "B2", 10, 7);
  // Taken once the rows are in place; each failed attempt below must leave the database equal to
  // it.
  const std::string before = shop().Snapshot();

  // A trigger's error ends the transaction on SQL Server whatever it raises; SQLite's ABORT fails
  // the one statement, its ROLLBACK the whole transaction.
  const struct {
    // The first fault hits the update of the lines, the second the update of the header, so both
    // writes of the transaction are made to fail in turn.
    const char* table;
    const char* raise;
  } planted[] = {{"[Purchase Details]", "ABORT"}, {"Purchase", "ROLLBACK"}};
  for (const auto& fault : planted) {
    SCOPED_TRACE(fault.table);
    const std::string trigger =
        OnSqlServer() ? fmt::format(
                            "CREATE TRIGGER planted_settle_fault ON {} AFTER UPDATE AS "
                            "THROW 50000, 'planted fault', 1;",
                            fault.table)
                      : fmt::format(
                            "CREATE TRIGGER planted_settle_fault BEFORE UPDATE ON {} "
                            "BEGIN SELECT RAISE({}, 'planted fault'); END",
                            fault.table, fault.raise);
    ASSERT_TRUE(shop().pool().Execute(trigger).ok());
    auto failed = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})");
    // Dropped before anything is checked, because the next round creates a trigger of the same
    // name and the final request must run without one.
    ASSERT_TRUE(shop().pool().Execute("DROP TRIGGER planted_settle_fault").ok());
    EXPECT_EQ(failed.body, Answer(500, "更新失败"));
    EXPECT_EQ(shop().Snapshot(), before);
  }

  // Lets one commit fail. Both updates have gone through by then, so this covers the last point at
  // which the settlement can be lost.
  shop().faults().failing_commits = 1;
  auto failed = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})");
  EXPECT_EQ(failed.body, Answer(500, "更新失败"));
  EXPECT_EQ(shop().Snapshot(), before);

  // The same request succeeds once the faults are gone, which shows that the failed attempts left
  // nothing behind that blocks a new one.
  EXPECT_EQ(shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})").status, 200);
  EXPECT_EQ(StoredHeader(header.OrderId).Bloqueado, -1);
  EXPECT_EQ(Stored(line.Id).Quantity, 7);
}

TEST_P(PurchaseReceivingTest, UpdateQuantityLineReadFailureIs404WithCode500) {
  if (OnSqlServer()) GTEST_SKIP() << "SQL Server keeps no text in a numeric column";
  Header(57);
  Line(57, "A1", 1, 0);
  // A stored quantity the record cannot hold makes the line read fail.
  ASSERT_TRUE(shop().pool().Execute("UPDATE [Purchase Details] SET Quantity = 'x'").ok());
  // SQLite keeps text that it cannot convert even in a numeric column, so the 'x' is still there
  // when the route reads the lines.
  auto r = shop().Post("/purchaseDetails/updateQuantity", R"({"orderId":"57"})");
  EXPECT_EQ(r.status, 404);
  // HTTP status and body disagree in this one case: the status is 404 and the code inside the body
  // is 500. Clients may look at either, so both are pinned down.
  EXPECT_EQ(r.body, Answer(500, "获取明细失败"));
}

INSTANTIATE_TEST_SUITE_P(Backends, PurchaseReceivingTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

// The stock take (POST /inventory/updateProductAndInsertPurchase) and the recent-documents list.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "controllers/purchase_lines.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Drives the stock-take route over HTTP and then reads the database directly, so the answer and
// the stored rows are checked separately. SetUp stores one product with a stock of 10, and the
// tests post counts for it by its user code. An accepted count sets the stock and adds a purchase
// with one line holding the difference, numbered after the highest AlbaranID so far. The last test
// covers the list of recent purchases, which needs no count.
class StockTakeTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the insert
    // below would still run.
    if (IsSkipped()) return;
    Products cup;
    cup.UserCode = "A1";
    cup.BarCode = "841";
    cup.ProductName = "Taza";
    cup.UnitsInStock = 10;
    cup.PricePurchase = 1.5;
    cup.UnitPrice = 3;
    cup.Tax = 21;
    cup.SupplierId = 4;
    // Keeps the stored record, because Stock() and the line checks need the ProductID it carries.
    cup_ = shop().Insert(cup);
  }
  // Both values go out as JSON strings and are pasted in unescaped, so a quote or backslash in
  // either would break the body.
  testing::RawResponse Count(std::string_view code, std::string_view counted) {
    return shop().Post("/inventory/updateProductAndInsertPurchase",
                       R"({"productId":")" + std::string(code) + R"(","unitsInStock":")" +
                           std::string(counted) + R"("})");
  }
  // Reads the row afresh by key; cup_ itself keeps the 10 it was inserted with.
  double Stock() {
    return shop()
        .Read<Products>("SELECT * FROM Products WHERE ProductID = ?", {cup_.ProductId})
        .UnitsInStock;
  }
  // The table name goes into the SQL as it stands, so a name with a space must come with its
  // brackets.
  int64_t Rows(const char* table) {
    return shop()
        .pool()
        .Query(std::string("SELECT COUNT(*) FROM ") + table)
        ->values[0][0]
        .int_value();
  }
  Purchase AddPurchase(std::optional<int64_t> albaran) {
    Purchase p;
    p.AlbaranId = albaran;
    return shop().Insert(p);
  }

  Products cup_;
};

TEST_P(StockTakeTest, SetsTheStockAndRecordsTheCorrection) {
  // The highest number is 120 and the second purchase has none, so the count below must get 121: a
  // missing number neither counts nor upsets the search for the highest.
  AddPurchase(120);
  AddPurchase(std::nullopt);
  auto r = Count("A1", "7");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"更新商品库存成功"})");
  EXPECT_EQ(Stock(), 7);

  Purchase doc = shop().Read<Purchase>("SELECT * FROM Purchase WHERE AlbaranID = 121");
  // The line is looked up by this key, so the test ends here if it is 0.
  ASSERT_NE(doc.OrderId, 0);
  EXPECT_EQ(doc.Status, "已结账");
  EXPECT_EQ(doc.ShipAddress, "PDA");
  EXPECT_EQ(doc.Remark, "仓库盘点： 条码：841 库存: 10 盘点: 7");
  EXPECT_EQ(doc.SupplierId, 4);
  EXPECT_EQ(doc.EmployeeId, 1);
  EXPECT_EQ(doc.FacturaId, 0);
  EXPECT_EQ(doc.TaxInclude, true);
  // Fields the stock take does not fill must stay null, which is different from the explicit 0 in
  // FacturaId.
  EXPECT_EQ(doc.Bloqueado, std::nullopt);
  EXPECT_EQ(doc.Cash, std::nullopt);
  EXPECT_TRUE(doc.OrderDate.has_value());

  PurchaseDetails line = shop().Read<PurchaseDetails>(
      "SELECT * FROM [Purchase Details] WHERE OrderID = ?", {doc.OrderId});
  EXPECT_EQ(line.ProductId, cup_.ProductId);
  EXPECT_EQ(line.UserCode, "A1");
  // The line holds counted minus previous stock, 7 - 10 = -3, so a shortage is negative.
  EXPECT_EQ(line.Quantity, -3);
  EXPECT_EQ(line.UnitPrice, 1.5);
  EXPECT_EQ(line.PriceSale, 3);
  EXPECT_EQ(line.Tax, 21);
  EXPECT_EQ(line.Fjson, kFixedStockText);
  // The comparison above would pass whatever the shared constant held; the length also catches an
  // edit that makes it longer or shorter.
  EXPECT_EQ(line.Fjson.size(), 144u);
  EXPECT_EQ(line.Entrada, 0);
  EXPECT_EQ(line.Bultos, 0);
  EXPECT_EQ(line.Action, std::nullopt);

  // The same count again still makes a document, with a line of 0; a large count reads 1.5e+06.
  EXPECT_EQ(Count("A1", "7").status, 200);
  // The repeated count took 122, so this one is 123, and the stock it replaces is still 7.
  EXPECT_EQ(Count("A1", "1500000").status, 200);
  EXPECT_EQ(shop().Read<Purchase>("SELECT * FROM Purchase WHERE AlbaranID = 123").Remark,
            "仓库盘点： 条码：841 库存: 7 盘点: 1.5e+06");
}

// The cases share one product and run in turn, so each must leave the stock at 10 and both tables
// empty for the next. "inf" and "0x1p3" are there because C's strtod would accept them, the latter
// as 8.
TEST_P(StockTakeTest, RefusalsChangeNothing) {
  const struct {
    const char* code;
    const char* counted;
    int status;
    const char* answer;
  } cases[] = {
      {"A1", "", 400, R"({"code":400,"message":"库存数量格式错误"})"},
      {"A1", "siete", 400, R"({"code":400,"message":"库存数量格式错误"})"},
      {"A1", "inf", 400, R"({"code":400,"message":"库存数量格式错误"})"},
      {"A1", "0x1p3", 400, R"({"code":400,"message":"库存数量格式错误"})"},
      {"ZZ", "7", 500, R"({"code":500,"message":"未查询到该商品"})"},
  };
  for (const auto& c : cases) {
    auto r = Count(c.code, c.counted);
    EXPECT_EQ(r.status, c.status) << c.counted;
    EXPECT_EQ(r.body, c.answer) << c.counted;
    EXPECT_EQ(Stock(), 10);
    EXPECT_EQ(Rows("Purchase"), 0);
    EXPECT_EQ(Rows("[Purchase Details]"), 0);
  }
  // Valid JSON, but an array where the route expects an object.
  EXPECT_EQ(shop().Post("/inventory/updateProductAndInsertPurchase", "[]").status, 400);
}

TEST_P(StockTakeTest, NumbersAreDistinctAndConsecutiveUnderConcurrency) {
  // An empty table starts at 0.
  EXPECT_EQ(Count("A1", "1").status, 200);
  EXPECT_EQ(shop().Read<Purchase>("SELECT * FROM Purchase").AlbaranId, 0);

  std::vector<std::thread> scanners;
  for (int i = 0; i < 20; ++i) {
    // The answers are dropped here; a failed count shows below as a missing number.
    scanners.emplace_back([&, i] { Count("A1", std::to_string(i)); });
  }
  for (std::thread& t : scanners) t.join();
  auto numbers = shop().pool().Query("SELECT AlbaranID FROM Purchase");
  ASSERT_TRUE(numbers.ok());
  std::set<int64_t> seen;
  for (const auto& row : numbers->values) seen.insert(row[0].int_value());
  // One count before the threads and 20 in them make 21. A set drops duplicates, so 21 distinct
  // whole numbers from 0 to 20 leave no room for a repeat or a gap.
  EXPECT_EQ(seen.size(), 21u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 20);
  // Every line belongs to its own document.
  EXPECT_EQ(shop()
                .pool()
                .Query("SELECT COUNT(DISTINCT OrderID) FROM [Purchase Details]")
                ->values[0][0]
                .int_value(),
            21);
}

// Two services on one SQL Server database number their documents under the server's own lock:
// 20 stock takes, half through each, get 20 distinct consecutive numbers.
TEST_P(StockTakeTest, TwoServicesOnOneDatabaseShareTheNumbering) {
  if (!OnSqlServer()) GTEST_SKIP() << "two services share a database here only on SQL Server";
  // Has to come before the insert below: emptying the tables also removes the product from SetUp.
  testing::ServiceFixture other({}, {.backend = "sqlserver"});  // empties the tables again
  Products cup;
  cup.UserCode = "A1";
  cup.UnitsInStock = 10;
  shop().Insert(cup);

  std::vector<std::thread> scanners;
  for (int i = 0; i < 20; ++i) {
    scanners.emplace_back([&, i] {
      const std::string body = R"({"productId":"A1","unitsInStock":")" + std::to_string(i) + "\"}";
      // Even counts go through one service and odd ones through the other, ten each, so a lock
      // held inside one process could not keep the numbers apart.
      auto& service = i % 2 == 0 ? shop() : other;
      EXPECT_EQ(service.Post("/inventory/updateProductAndInsertPurchase", body).status, 200);
    });
  }
  for (std::thread& t : scanners) t.join();
  auto numbers = shop().pool().Query("SELECT AlbaranID FROM Purchase");
  ASSERT_TRUE(numbers.ok());
  std::set<int64_t> seen;
  for (const auto& row : numbers->values) seen.insert(row[0].int_value());
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(*seen.begin(), 0);  // the first document of an empty table
  EXPECT_EQ(*seen.rbegin(), 19);
}

TEST_P(StockTakeTest, RecentDocumentsList) {
  Suppliers acme;
  acme.CompanyName = "Acme 100%";
  acme = shop().Insert(acme);
  // With 35 purchases the list has to cut some off; number 5, the only one with a supplier, falls
  // just outside the newest 30.
  for (int64_t n = 1; n <= 35; ++n) {
    Purchase p;
    p.AlbaranId = n;
    if (n == 5) p.SupplierId = acme.SupplierId;
    shop().Insert(p);
  }
  // A number that cannot be read does not filter or fail: the newest 30 come back, highest first,
  // from 35 down to 6.
  auto all = shop().Get("/inventory/getPurchaseListByNodeCash?albaranId=abc");
  EXPECT_EQ(all.status, 200);
  EXPECT_TRUE(testing::InOrder(all.body, {R"("albaranId":35,)", R"("albaranId":34,)"}));
  EXPECT_NE(all.body.find(R"("albaranId":6,)"), std::string::npos);
  EXPECT_EQ(all.body.find(R"("albaranId":5,)"), std::string::npos);

  // Number 5 is missing from the unfiltered list but found here, so the filter must apply before
  // the limit.
  auto one = shop().Get("/inventory/getPurchaseListByNodeCash?albaranId=5");
  EXPECT_NE(one.body.find(R"("supplierCompanyName":"Acme 100%")"), std::string::npos) << one.body;
  // Part of the name from its middle is enough to match, and purchases without a supplier drop
  // out.
  auto by_name = shop().Get("/inventory/getPurchaseListByNodeCash?supplierCompanyName=cme");
  EXPECT_NE(by_name.body.find(R"("albaranId":5,)"), std::string::npos);
  EXPECT_EQ(by_name.body.find(R"("albaranId":6,)"), std::string::npos);
  // No match is still a success, with an empty array rather than null.
  EXPECT_EQ(shop().Get("/inventory/getPurchaseListByNodeCash?albaranId=99").body,
            R"({"code":200,"data":[],"message":"获取订单列表成功"})");
}

// Runs each test above once per backend name; the two-service test skips itself on those that are
// not SQL Server.
INSTANTIATE_TEST_SUITE_P(Backends, StockTakeTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

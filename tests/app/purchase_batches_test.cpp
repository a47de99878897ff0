// The two batch routes of /purchaseDetails: one transaction each, all or nothing.
#include <gtest/gtest.h>

#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Sends lists to the two batch routes and checks that a list is either written as a whole or
// leaves no trace. SetUp stores two products with stock 10 and 20 and price 1, and one purchase
// with a total of 100; these are the values the tests expect to find again after a refusal.
// products_ and order_ keep the generated ids, which P and O turn into text because the JSON
// carries ids as strings. Product and SubTotal read the rows anew on each call, so comparisons
// after a request see what is really stored.
class PurchaseBatchesTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    // The insertion order fixes the indexes used throughout: product 0 starts with stock 10 and
    // product 1 with 20.
    for (double stock : {10.0, 20.0}) {
      Products p;
      p.UnitsInStock = stock;
      p.PricePurchase = 1;
      products_.push_back(shop().Insert(p).ProductId);
    }
    Purchase order;
    order.SubTotal = 100;
    order_ = shop().Insert(order).OrderId;
  }
  Products Product(size_t i) {
    return shop().Read<Products>("SELECT * FROM Products WHERE ProductID = ?", {products_[i]});
  }
  double SubTotal() {
    return shop().Read<Purchase>("SELECT * FROM Purchase WHERE OrderID = ?", {order_}).SubTotal;
  }
  std::string P(size_t i) { return std::to_string(products_[i]); }
  std::string O() { return std::to_string(order_); }

  std::vector<int64_t> products_;
  int64_t order_ = 0;
};

TEST_P(PurchaseBatchesTest, PricesValidatedThenWrittenTogether) {
  // Several of these lists begin with a valid price of 2 for product 0, so a write made before the
  // whole list was accepted would show up as 2 instead of 1. Price errors number the items from 1.
  // The missing-price answer says [0] although the second item is the one without a price, so that
  // index is not the item's position.
  const struct {
    std::string body;
    int status;
    std::string answer;
  } refused[] = {
      {R"([{"productId":")" + P(0) + R"(","unitPrice":"2"},{"productId":")" + P(1) +
           R"(","unitPrice":"abc"}])",
       400, R"({"code":400,"message":"第2个商品的价格格式错误，必须是有效的数字（支持小数）"})"},
      {R"([{"productId":")" + P(0) + R"(","unitPrice":"-1"}])", 400,
       R"({"code":400,"message":"第1个商品的价格不能为负数"})"},
      {R"([{"productId":")" + P(0) + R"(","unitPrice":"12,5"}])", 400,
       R"({"code":400,"message":"第1个商品的价格格式错误，必须是有效的数字（支持小数）"})"},
      {R"([{"productId":")" + P(0) + R"(","unitPrice":"2"},{"productId":"1"}])", 400,
       "{\"code\":400,\"message\":\"请求参数错误：[0]: Key: 'UnitPrice' Error:Field validation "
       "for 'UnitPrice' failed on the 'required' tag\"}"},
      {"[]", 400, R"({"code":400,"message":"商品列表不能为空"})"},
      {"null", 400, R"({"code":400,"message":"商品列表不能为空"})"},
      {R"({"productId":"1","unitPrice":"2"})", 400, ""},
      {R"([{"productId":"9998","unitPrice":"2"},{"productId":"9999","unitPrice":"3"}])", 404,
       R"({"code":404,"message":"未找到任何指定的商品ID，更新失败"})"},
      {R"([{"productId":")" + P(0) + R"(","unitPrice":"2"},{"productId":"x","unitPrice":"3"}])",
       500,
       R"({"code":500,"message":"更新数据库失败：Conversion failed when converting the nvarchar )"
       R"(value 'x' to data type int."})"},
  };
  for (const auto& c : refused) {
    auto r = shop().Post("/purchaseDetails/updateUnitPriceShenHeBatch", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    // An empty answer means that the status alone is checked, as for the body that is an object
    // and not a list.
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer) << c.body;
    }
    EXPECT_EQ(Product(0).PricePurchase, 1) << c.body;
  }

  // Zero passes, the last price of a product named twice wins, unknown ids are ignored.
  auto r = shop().Post("/purchaseDetails/updateUnitPriceShenHeBatch",
                       R"([{"productId":")" + P(0) + R"(","unitPrice":"1"},{"productId":")" + P(1) +
                           R"(","unitPrice":"0"},{"productId":"9999","unitPrice":"5"},)" +
                           R"({"productId":")" + P(0) + R"(","unitPrice":"2.5"}])");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"批量更新成功"})");
  // Product 0 is listed with 1 and later with 2.5. The unknown id 9999 does no harm here, while a
  // list made up of unknown ids alone gave 404 above.
  EXPECT_EQ(Product(0).PricePurchase, 2.5);
  EXPECT_EQ(Product(1).PricePurchase, 0);
}

TEST_P(PurchaseBatchesTest, StockAndTotalsTogether) {
  auto r = shop().Post("/purchaseDetails/batchUpdateStockAndSubTotal",
                       R"([{"productId":")" + P(0) + R"(","unitsInStock":"5","orderId":")" + O() +
                           R"(","subTotal":"250"},{"productId":")" + P(1) +
                           R"(","unitsInStock":"2","orderId":")" + O() +
                           R"(","subTotal":"260"},{"productId":")" + P(0) +
                           R"(","unitsInStock":"3","orderId":"9999","subTotal":"1"}])");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"count":3,"message":"已成功批量更新3项数据"})");
  // 10 + 5 + 3 = 18: the third item's stock is added even though its purchase 9999 does not exist.
  EXPECT_EQ(Product(0).UnitsInStock, 18);  // every item of a product counts
  EXPECT_EQ(Product(1).UnitsInStock, 22);
  // The second item offers 260 for the same purchase and is passed over.
  EXPECT_EQ(SubTotal(), 250);  // the first item of a purchase counts

  // The count is the number of items sent and not of rows changed: nothing matches here, and it is
  // still 1.
  auto nothing = shop().Post("/purchaseDetails/batchUpdateStockAndSubTotal",
                             R"([{"productId":"9999","unitsInStock":"1","orderId":"9999",)"
                             R"("subTotal":"1"}])");
  EXPECT_EQ(nothing.body, R"({"code":200,"count":1,"message":"已成功批量更新1项数据"})");
}

TEST_P(PurchaseBatchesTest, StockRouteRollsBackEverything) {
  // A failure answer quotes the statement that failed, so its text is part of what is checked.
  // Each item adds a CASE term of its own, which is why two items of one product both count.
  const std::string stock_sql =
      "UPDATE Products SET UnitsInStock = COALESCE(UnitsInStock, 0) + CASE ProductID WHEN ? THEN "
      "? ELSE 0 END + CASE ProductID WHEN ? THEN ? ELSE 0 END WHERE ProductID IN (?, ?)";
  // A single CASE holds the items here and takes the first WHEN that matches, which is why the
  // first total given for a purchase wins.
  const std::string total_sql =
      "UPDATE Purchase SET subTotal = CASE OrderID WHEN ? THEN ? WHEN ? THEN ? ELSE subTotal END "
      "WHERE OrderID IN (?, ?)";
  // The last two lists fail at different points. "cinco" breaks the stock statement. "uno" breaks
  // the totals statement, which comes after the stock has been written, so finding 10 and 20 again
  // proves that the earlier write was undone.
  const struct {
    std::string body;
    int status;
    std::string answer;
  } refused[] = {
      {"[]", 400, R"({"code":400,"message":"请求数组不能为空"})"},
      {R"([{"productId":"1","unitsInStock":"1","orderId":"1"}])", 400,
       "{\"code\":400,\"message\":\"请求参数错误: [0]: Key: 'BatchItem.SubTotal' "
       "Error:Field validation for 'SubTotal' failed on the 'required' tag\"}"},
      {R"([{"productId":")" + P(0) + R"(","unitsInStock":"5","orderId":")" + O() +
           R"(","subTotal":"1"},{"productId":")" + P(1) +
           R"(","unitsInStock":"cinco","orderId":")" + O() + R"(","subTotal":"1"}])",
       500,
       R"({"code":500,"message":"批量更新库存失败: Error converting data type nvarchar to )"
       R"(float.","sql":")" +
           stock_sql + R"("})"},
      {R"([{"productId":")" + P(0) + R"(","unitsInStock":"5","orderId":")" + O() +
           R"(","subTotal":"1"},{"productId":")" + P(1) + R"(","unitsInStock":"1","orderId":")" +
           O() + R"(","subTotal":"uno"}])",
       500,
       R"({"code":500,"message":"批量更新小计失败: Error converting data type nvarchar to )"
       R"(float.","sql":")" +
           total_sql + R"("})"},
  };
  for (const auto& c : refused) {
    auto r = shop().Post("/purchaseDetails/batchUpdateStockAndSubTotal", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
    EXPECT_EQ(Product(0).UnitsInStock, 10) << c.body;
    EXPECT_EQ(Product(1).UnitsInStock, 20) << c.body;
    EXPECT_EQ(SubTotal(), 100) << c.body;
  }
}

// 2,000 items, more than one statement can carry on SQL Server (2,100 parameters): written in
// several statements of one transaction, with the same outcome as one statement, and rolled back
// whole when an item of the last statement fails.
TEST_P(PurchaseBatchesTest, LongListsSpanSeveralStatements) {
  // The two-item stock statement above has six placeholders, three per item; at that rate 2,000
  // items would need 6,000.
  constexpr int kItems = 2000;
  auto list = [&](auto item) {
    std::string body = "[";
    for (int i = 0; i < kItems; ++i) body += (i ? "," : "") + item(i);
    return body + "]";
  };
  // Items alternate between the two products, 1,000 for each. The totals climb from 250 upwards,
  // so 250 can come from the first item alone.
  auto stock_item = [&](int i, std::string_view amount) {
    return R"({"productId":")" + P(i % 2) + R"(","unitsInStock":")" + std::string(amount) +
           R"(","orderId":")" + O() + R"(","subTotal":")" + std::to_string(250 + i) + R"("})";
  };
  // The fault sits in item 1999, the last one, so the earlier statements have already run when it
  // is met.
  auto bad_last = [&](int i) { return stock_item(i, i == kItems - 1 ? "x" : "1"); };
  auto r = shop().Post("/purchaseDetails/batchUpdateStockAndSubTotal", list(bad_last));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Product(0).UnitsInStock, 10);
  EXPECT_EQ(Product(1).UnitsInStock, 20);

  r = shop().Post("/purchaseDetails/batchUpdateStockAndSubTotal",
                  list([&](int i) { return stock_item(i, "1"); }));
  EXPECT_EQ(r.body, R"({"code":200,"count":2000,"message":"已成功批量更新2000项数据"})");
  // 1,000 items of 1 each: 10 becomes 1010 and 20 becomes 1020.
  EXPECT_EQ(Product(0).UnitsInStock, 10 + kItems / 2);
  EXPECT_EQ(Product(1).UnitsInStock, 20 + kItems / 2);
  EXPECT_EQ(SubTotal(), 250);  // still the first item's total

  // Prices run from 0 to 99 and start again, so the final price tells which item was written last.
  auto price_item = [&](int i, std::string_view product) {
    return R"({"productId":")" + std::string(product) + R"(","unitPrice":")" +
           std::to_string(i % 100) + R"("})";
  };
  // The last item names product "x", and the prices sent before it must not stay.
  r = shop().Post("/purchaseDetails/updateUnitPriceShenHeBatch",
                  list([&](int i) { return price_item(i, i == kItems - 1 ? "x" : P(i % 2)); }));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Product(0).PricePurchase, 1);
  r = shop().Post("/purchaseDetails/updateUnitPriceShenHeBatch",
                  list([&](int i) { return price_item(i, P(i % 2)); }));
  EXPECT_EQ(r.body, R"({"code":200,"message":"批量更新成功"})");
  // The last even item is 1998, priced 98, and the last odd one is 1999, priced 99.
  EXPECT_EQ(Product(0).PricePurchase, 98);  // the last price of each product wins
  EXPECT_EQ(Product(1).PricePurchase, 99);
}

INSTANTIATE_TEST_SUITE_P(Backends, PurchaseBatchesTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

// The /purchaseDetails routes that read, look up and maintain lines, on a real SQLite database.
#include <gtest/gtest.h>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Checks the routes that list, look up, add, change and delete purchase lines, comparing JSON
// answers with rows read back from the database. SetUp stores one product and three lines: two in
// order 57, of which the second names a product that does not exist, and one in order 58 with the
// same codes as the first. That mix shows what a line without a product looks like and whether a
// lookup keeps to the order it was asked for. first_ and second_ hold the inserted lines, whose
// ids the expected answers need.
class PurchaseLinesTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    Products cup;
    cup.UserCode = "A100";
    cup.BarCode = "841";
    cup.PricePurchase = 1.25;
    cup.UnitPrice = 2.5;
    cup.UnitPrice4 = 2.25;
    cup_ = shop().Insert(cup);
    // Nothing has been received on this line yet: entrada is null, which some routes answer as
    // null and others as 0.
    first_ = Line(57, cup_.ProductId, "841", "A100", 12, std::nullopt);
    second_ = Line(57, 9999, "777", "A100", 3, 1);  // its product does not exist
    // Shares both codes with first_, so a lookup that disregarded the order would find this line
    // as well.
    Line(58, cup_.ProductId, "841", "A100", 1, 1);
  }
  PurchaseDetails Line(int64_t order, int64_t product, std::string bar, std::string user,
                       double quantity, std::optional<double> entrada) {
    PurchaseDetails d;
    d.OrderId = order;
    d.ProductId = product;
    d.BarCode = std::move(bar);
    d.UserCode = std::move(user);
    d.Quantity = quantity;
    d.Entrada = entrada;
    return shop().Insert(d);
  }
  PurchaseDetails Stored(int64_t id) {
    return shop().Read<PurchaseDetails>("SELECT * FROM [Purchase Details] WHERE ID = ?", {id});
  }

  Products cup_;
  PurchaseDetails first_, second_;
};

TEST_P(PurchaseLinesTest, ListsAllAndByOrder) {
  auto all = shop().Get("/purchaseDetails/all");
  EXPECT_EQ(all.status, 200);
  EXPECT_TRUE(all.body.starts_with(R"({"code":200,"data":[{"id":)" + std::to_string(first_.Id) +
                                   R"(,"orderid":57,"productid":)"))
      << all.body;
  // The full list ends each line with entrada and keeps its null; the list by order below turns
  // the same null into 0 and adds the product's prices.
  EXPECT_NE(all.body.find(R"("entrada":null})"), std::string::npos) << all.body;

  auto by_order = shop().Get("/purchaseDetails/byOrderId?orderId=57");
  EXPECT_EQ(by_order.status, 200);
  // The line's own price, then its product's three prices (0, 0 and null without a product).
  EXPECT_NE(by_order.body.find(
                R"("entrada":0,"pricepurchase":1.25,"pdunitprice":2.5,"unitprice4":2.25})"),
            std::string::npos)
      << by_order.body;
  EXPECT_NE(
      by_order.body.find(R"("entrada":1,"pricepurchase":0,"pdunitprice":0,"unitprice4":null})"),
      std::string::npos)
      << by_order.body;
  EXPECT_EQ(by_order.body.find(R"("orderid":58)"), std::string::npos);

  // No orderId at all gives an empty list and not an error.
  EXPECT_EQ(shop().Get("/purchaseDetails/byOrderId").body,
            R"({"code":200,"data":[],"message":"获取成功"})");
  // The decoded value is " 57 ", and the spaces around the number are tolerated; letters, as in
  // the next request, end in 500.
  EXPECT_EQ(shop().Get("/purchaseDetails/byOrderId?orderId=%2057%20").status, 200);
  auto bad = shop().Get("/purchaseDetails/byOrderId?orderId=abc");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, R"({"code":500,"message":"获取失败"})");
}

TEST_P(PurchaseLinesTest, AddUpdateDelete) {
  auto added = shop().Post("/purchaseDetails/add",
                           R"({"orderid":60,"productid":1,"quantity":4,"unitprice":1.5})");
  EXPECT_EQ(added.body, R"({"code":200,"message":"添加成功"})");
  auto line = shop().Read<PurchaseDetails>("SELECT * FROM [Purchase Details] WHERE OrderID = 60");
  EXPECT_EQ(line.Quantity, 4);
  EXPECT_EQ(line.Option1, 0);  // the column's insert default
  // This route takes numbers as JSON numbers; the quoted "4" is refused.
  EXPECT_EQ(shop().Post("/purchaseDetails/add", R"({"quantity":"4"})").status, 400);

  const std::string id = std::to_string(first_.Id);
  // A quantity of 0 counts as not given. Sent alone it leaves nothing to update and the answer is
  // 404; sent with a price, the price is written and the quantity stays. An empty batchcode, on
  // the other hand, is written. Leaving out the id ends in 500, not in 404.
  const struct {
    std::string body;
    int status;
    std::string answer;
  } updates[] = {
      {R"({"id":)" + id + R"(,"quantity":0})", 404,
       R"({"code":404,"message":"记录未找到或更新失败"})"},
      {R"({"id":)" + id + R"(,"quantity":0,"unitprice":3.5,"batchcode":""})", 200,
       R"({"code":200,"message":"更新成功"})"},
      {R"({"id":999999,"unitprice":1})", 404, R"({"code":404,"message":"记录未找到或更新失败"})"},
      {R"({"unitprice":1})", 500, R"({"code":500,"message":"更新失败"})"},
  };
  for (const auto& u : updates) {
    auto r = shop().Call("PUT", "/purchaseDetails/update", u.body);
    EXPECT_EQ(r.status, u.status) << u.body;
    EXPECT_EQ(r.body, u.answer) << u.body;
  }
  PurchaseDetails stored = Stored(first_.Id);
  // Still the 12 from SetUp, although the accepted update carried a quantity of 0.
  EXPECT_EQ(stored.Quantity, 12);
  EXPECT_EQ(stored.UnitPrice, 3.5);
  EXPECT_EQ(stored.BatchCode, "");

  // A purchase whose total must still be 99 after the line is deleted, to show that deleting does
  // not recalculate totals.
  Purchase header;
  header.SubTotal = 99;
  header = shop().Insert(header);
  auto deleted = shop().Call("DELETE", "/purchaseDetails/delete/" + id);
  EXPECT_EQ(deleted.body, R"({"code":200,"message":"删除成功"})");
  // Read hands back a record with Id 0 when no row matches, so 0 means the line is gone.
  EXPECT_EQ(Stored(first_.Id).Id, 0);
  EXPECT_EQ(shop().Read<Purchase>("SELECT * FROM Purchase").SubTotal, 99);
  EXPECT_EQ(shop().Call("DELETE", "/purchaseDetails/delete/" + id).body,
            R"({"code":404,"message":"记录未找到或删除失败"})");
  EXPECT_EQ(shop().Call("DELETE", "/purchaseDetails/delete/12x").body,
            R"({"code":400,"message":"ID格式错误"})");
}

TEST_P(PurchaseLinesTest, LookUpByBarCode) {
  plog::Capture capture;
  // The order number may carry a sign. The log below shows both forms: 57 once parsed, and +57 as
  // it was sent.
  auto found = shop().Post("/purchaseDetails/getByBarCode", R"({"barCode":"841","orderId":"+57"})");
  EXPECT_EQ(found.status, 200);
  EXPECT_TRUE(found.body.starts_with(R"({"code":200,"data":{"id":)" + std::to_string(first_.Id)))
      << found.body;
  EXPECT_NE(found.body.find(R"("entrada":0,"pricepurchase":1.25,)"), std::string::npos);
  EXPECT_EQ(testing::HandlerLines(capture.Messages(), "=== 处理根据条码获取采购单明细请求 ==="),
            (std::vector<std::string>{
                "=== 处理根据条码获取采购单明细请求 ===", "接收查询请求: BarCode=841, OrderID=57",
                "成功获取采购单明细: BarCode=841, OrderID=+57"}));

  // Order "0" is a valid number that matches nothing, hence 404. "5x" does not parse, an unquoted
  // 57 has the wrong type, and the extra productId field is refused even though its value is well
  // formed; those three give 400.
  const struct {
    const char* body;
    int status;
    const char* message;
  } cases[] = {
      {R"({"barCode":"999","orderId":"57"})", 404, "记录未找到"},
      {R"({"barCode":"841","orderId":"0"})", 404, "记录未找到"},
      {R"({"barCode":"841","orderId":"5x"})", 400, "请求参数错误"},
      {R"({"barCode":"841","orderId":57})", 400, "请求参数错误"},
      {R"({"barCode":"841","orderId":"57","productId":"1"})", 400, "请求参数错误"},
  };
  for (const auto& c : cases) {
    auto r = shop().Post("/purchaseDetails/getByBarCode", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, std::string(R"({"code":)") + std::to_string(c.status) + R"(,"message":")" +
                          c.message + R"("})")
        << c.body;
  }
  EXPECT_TRUE(capture.Has("错误: 查询失败，BarCode=999, OrderID=57, 错误: "));
  EXPECT_TRUE(capture.Has(R"(错误: 请求参数错误: strconv.ParseInt: parsing "5x": invalid syntax)"));
}

TEST_P(PurchaseLinesTest, LookUpByUserCode) {
  // The user code travels in the field called barCode and is matched without regard to letter
  // case. Both lines of order 57 carry it, so the answer is a list.
  auto found =
      shop().Post("/purchaseDetails/getByUserCode", R"({"barCode":"a100","orderId":"57"})");
  EXPECT_EQ(found.status, 200);
  EXPECT_NE(found.body.find(R"({"id":)" + std::to_string(first_.Id)), std::string::npos);
  EXPECT_NE(found.body.find(R"({"id":)" + std::to_string(second_.Id)), std::string::npos);

  // No match is an empty list with 200 here, whereas the lookup by bar code answers 404.
  EXPECT_EQ(
      shop().Post("/purchaseDetails/getByUserCode", R"({"barCode":"Z9","orderId":"57"})").body,
      R"({"code":200,"data":[],"message":"获取成功"})");
  plog::Capture capture;
  // An order number that is no number gives 404 on this route and 400 on the bar code one. The
  // logged reason is the conversion error met by the query.
  auto bad = shop().Post("/purchaseDetails/getByUserCode", R"({"barCode":"A100","orderId":"x"})");
  EXPECT_EQ(bad.status, 404);
  EXPECT_EQ(bad.body, R"({"code":404,"message":"记录未找到"})");
  EXPECT_TRUE(
      capture.Has("错误: 查询失败，BarCode=A100, OrderID=x, 错误: Conversion failed when "
                  "converting the nvarchar value 'x' to data type int."));
}

INSTANTIATE_TEST_SUITE_P(Backends, PurchaseLinesTest, ::testing::Values("sqlite", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

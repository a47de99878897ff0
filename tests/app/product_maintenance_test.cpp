// POST /articulo/add, update, updateUnitsInStock, getClass and supplier.
#include <gtest/gtest.h>

#include <thread>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Posts JSON to the product maintenance routes and checks the answer, the row it leaves in
// Products and, in some tests, the log lines. Stored reads one product back by its user code, and
// Count looks at the whole table, so a request that answers well but writes the wrong thing still
// fails. Tests that need an existing product insert it first and use the ProductId that comes
// back. A log capture has to exist before the request whose lines it is asked about. The suite
// runs once for each back-end name listed at its end.
class ProductMaintenanceTest : public testing::ServiceTest {
 protected:
  Products Stored(std::string_view user_code) {
    return shop().Read<Products>("SELECT * FROM Products WHERE UserCode = ?",
                                 {std::string(user_code)});
  }
  // Counts the table without a filter, so a product created under an unexpected code is noticed
  // too.
  int64_t Count() {
    return shop().pool().Query("SELECT COUNT(*) FROM Products")->values[0][0].int_value();
  }
};

TEST_P(ProductMaintenanceTest, AddCreatesOnceWithTheDatabasesConversions) {
  plog::Capture capture;
  auto r = shop().Post("/articulo/add", R"({"usercode":"A1","barcode":"841","productname":"Taza",)"
                                        R"("pricepurchase":"1.23456","unitprice":"2.5",)"
                                        R"("unitprice2":"2","unitsinstock":" 7 ","discount":"5",)"
                                        R"("tax":"21","observacion":"nota","categoryid":"9",)"
                                        R"("supplierid":"9"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"添加商品成功"})");
  Products p = Stored("A1");
  EXPECT_EQ(p.BarCode, "841");
  // Values arrive as text and are converted on the way in: "1.23456" is rounded to four decimals,
  // and the spaces around " 7 " do not keep it from becoming 7.
  EXPECT_EQ(p.PricePurchase, 1.2346);
  EXPECT_EQ(p.UnitPrice2, 2);
  EXPECT_EQ(p.UnitsInStock, 7);
  EXPECT_EQ(p.Discount, 5);
  EXPECT_EQ(p.Tax, 21);
  EXPECT_EQ(p.Remark, "nota");
  // The request names no quantity per unit; a new product gets 1.
  EXPECT_EQ(p.QuantityPerUnit, 1);
  EXPECT_EQ(p.SupplierId, 0);  // not taken from the request
  EXPECT_EQ(p.CategoryId, 0);
  EXPECT_TRUE(capture.Has("商品创建成功，ID: " + std::to_string(p.ProductId)));

  // "a1" differs from the stored "A1" in letter case alone and still counts as the same code.
  auto again = shop().Post("/articulo/add", R"({"usercode":"a1","productname":"Otra",)"
                                            R"("pricepurchase":"1","unitprice":"1",)"
                                            R"("unitprice2":"1","discount":"0","tax":"0"})");
  EXPECT_EQ(again.body, R"({"code":1,"message":"商品ID已经存在"})");
  EXPECT_TRUE(capture.Has("警告: 商品已存在，UserCode=a1"));

  // A price that is no number is reported inside the body: the HTTP status stays 200 while the
  // body's code is 400 and its message is the conversion error.
  auto refused = shop().Post("/articulo/add", R"({"usercode":"B1","productname":"x",)"
                                              R"("pricepurchase":"uno"})");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body,
            R"({"code":400,"message":"Error converting data type nvarchar to numeric."})");
  EXPECT_TRUE(capture.Has("商品创建失败，err: Error converting data type nvarchar to numeric."));
  // With productname and pricepurchase missing, the request is refused before any conversion. The
  // one above also lacked unitprice, yet it got as far as the conversion error.
  EXPECT_EQ(shop().Post("/articulo/add", R"({"usercode":"B1"})").body,
            R"({"code":400,"message":"请求参数错误"})");
  // The duplicate and both B1 requests left no row behind.
  EXPECT_EQ(Count(), 1);
}

TEST_P(ProductMaintenanceTest, ConcurrentAddsOfOneCodeCreateOneProduct) {
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<std::string> answers(6);
  std::vector<std::thread> desks;
  for (size_t i = 0; i < answers.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run;
    // the rest may be captured by reference since all threads are joined before it goes away.
    desks.emplace_back([&, i] {
      answers[i] = shop()
                       .Post("/articulo/add", R"({"usercode":"SAME","productname":"x",)"
                                              R"("pricepurchase":"1","unitprice":"1",)"
                                              R"("unitprice2":"1","discount":"0","tax":"0"})")
                       .body;
    });
  }
  for (std::thread& t : desks) t.join();
  // Which thread wins is open, so the answers are counted: one creation and five duplicates.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"code":200,"message":"添加商品成功"})"),
            1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"code":1,"message":"商品ID已经存在"})"),
            5);
  EXPECT_EQ(Count(), 1);
}

// Imports create products too: adds and imports of one new code at once create one product.
TEST_P(ProductMaintenanceTest, ConcurrentAddsAndImportsOfOneCodeCreateOneProduct) {
  std::vector<int> statuses(6);
  std::vector<std::thread> desks;
  // Even indexes add and odd ones import, which makes three of each for the same code.
  for (size_t i = 0; i < statuses.size(); ++i) {
    desks.emplace_back([&, i] {
      statuses[i] =
          i % 2 == 0
              ? shop()
                    .Post("/articulo/add", R"({"usercode":"SAME","productname":"x",)"
                                           R"("pricepurchase":"1","unitprice":"1",)"
                                           R"("unitprice2":"1","discount":"0","tax":"0"})")
                    .status
              : shop()
                    .Post("/scan/insertExcelData?supplierId=1&categoryID=1&proType=1",
                          R"([{"userCode":"SAME","barcode":"","productName":"x","quantity":"1",)"
                          R"("unitPrice":"1","subTotal":"1","discount":"0","tax":"0"}])")
                    .status;
    });
  }
  for (std::thread& t : desks) t.join();
  // An add that comes too late still answers 200, so the statuses cannot tell who created the
  // product; the row count below settles it.
  EXPECT_EQ(statuses, std::vector<int>(6, 200));
  EXPECT_EQ(Count(), 1);
}

// Unreadable values do not fail the update. Discount "abc" falls back to 1 and unitprice2 "x"
// becomes null, replacing the stored 4 and 3.
TEST_P(ProductMaintenanceTest, UpdateSetsTheGivenFieldsThroughTheHelpers) {
  Products cup;
  cup.UserCode = "A1";
  cup.BarCode = "841";
  cup.UnitPrice2 = 3;
  cup.Discount = 4;
  cup = shop().Insert(cup);
  const std::string id = std::to_string(cup.ProductId);

  plog::Capture capture;
  auto r = shop().Post("/articulo/update",
                       R"({"productid":")" + id + R"(","tax":"0.21","discount":"abc",)" +
                           R"("unitprice2":"x","unitsinstock":"1500000","barcode":"842",)" +
                           R"("observacion":"ignored"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"更新商品成功"})");
  Products p = Stored("A1");
  EXPECT_EQ(p.BarCode, "842");
  // Compared at float precision because 0.21 has no exact binary value.
  EXPECT_FLOAT_EQ(p.Tax, 0.21f);
  EXPECT_EQ(p.Discount, 1);
  EXPECT_EQ(p.UnitPrice2, std::nullopt);
  EXPECT_EQ(p.UnitsInStock, 1500000);
  // The log lists the columns in alphabetical order, with null as <nil> and 1500000 in exponent
  // form. observacion is missing from it, which shows that this route does not write the remark.
  EXPECT_TRUE(
      capture.Has("更新商品字段: map[BarCode:842 Discount:1 Tax:0.21 UnitPrice2:<nil> "
                  "UnitsInStock:1.5e+06]"));
  EXPECT_TRUE(
      capture.Has(R"(警告: 无法解析int值 'abc': strconv.Atoi: parsing "abc": invalid syntax)"));
  EXPECT_TRUE(capture.Has("商品更新成功，ProductID=" + id));

  // An id with nothing to change is a success with its own message, whereas an unknown id gives
  // 404 and a missing id 400.
  EXPECT_EQ(shop().Post("/articulo/update", R"({"productid":")" + id + R"("})").body,
            R"({"code":200,"message":"没有需要更新的字段"})");
  auto missing = shop().Post("/articulo/update", R"({"productid":"9999","barcode":"1"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":404,"message":"商品不存在"})");
  EXPECT_EQ(shop().Post("/articulo/update", R"({"barcode":"1"})").status, 400);
}

TEST_P(ProductMaintenanceTest, StockAdditionsAndSelectionLists) {
  Products cup;
  cup.UserCode = "A1";
  cup = shop().Insert(cup);
  // Stock starts as null to show that an addition then counts from zero.
  ASSERT_TRUE(shop().pool().Execute("UPDATE Products SET UnitsInStock = NULL").ok());
  const std::string id = std::to_string(cup.ProductId);
  // The steps build on one another: null - 3 = -3, then -3 + 2.5 = -0.5, and the three refused
  // requests leave -0.5 in place. The text "x" gets through the parsing and fails in the update
  // with 500, while the unquoted 5 is refused as a parameter with 400.
  const struct {
    std::string body;
    int status;
    std::string answer;
    double stock;
  } steps[] = {
      {R"({"productId":")" + id + R"(","unitsInStock":"-3"})", 200,
       R"({"code":200,"message":"库存更新成功"})", -3},
      {R"({"productId":")" + id + R"(","unitsInStock":"2.5"})", 200,
       R"({"code":200,"message":"库存更新成功"})", -0.5},
      {R"({"productId":"9999","unitsInStock":"1"})", 404, R"({"code":404,"message":"商品不存在"})",
       -0.5},
      {R"({"productId":")" + id + R"(","unitsInStock":"x"})", 500,
       R"({"code":500,"message":"更新库存失败"})", -0.5},
      {R"({"productId":")" + id + R"(","unitsInStock":5})", 400,
       R"({"code":400,"message":"请求参数错误"})", -0.5},
  };
  for (const auto& s : steps) {
    auto r = shop().Post("/articulo/updateUnitsInStock", s.body);
    EXPECT_EQ(r.status, s.status) << s.body;
    EXPECT_EQ(r.body, s.answer) << s.body;
    EXPECT_EQ(Stored("A1").UnitsInStock, s.stock) << s.body;
  }

  // With no categories stored, data is an empty array and not null.
  EXPECT_EQ(shop().Post("/articulo/getClass", "{}").body,
            R"({"code":200,"data":[],"message":"获取商品类别成功"})");
  Categories cups;
  cups.CategoryName = "Tazas";
  shop().Insert(cups);
  Suppliers acme;
  acme.CompanyName = "Acme";
  shop().Insert(acme);
  EXPECT_NE(shop().Post("/articulo/getClass", "").body.find(R"("categoryname":"Tazas")"),
            std::string::npos);
  auto suppliers = shop().Post("/articulo/supplier", "");
  EXPECT_NE(suppliers.body.find(R"("companyname":"Acme")"), std::string::npos);
  EXPECT_NE(suppliers.body.find(R"("message":"获取商品类别成功")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductMaintenanceTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

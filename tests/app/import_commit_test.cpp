// POST /scan/insertExcelData: committing reviewed rows into products and a purchase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

#include "controllers/purchase_lines.h"
#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Writes one reviewed row as JSON text. The values are not escaped, so they must not contain
// quotes, and extra must begin with a comma because it goes right before the closing brace. The
// field names mislead: unitPrice becomes the product's PricePurchase, while pricePurchase is the
// sale price, as the checks in the first test show.
std::string Row(std::string_view user, std::string_view bar, std::string_view quantity = "2",
                std::string_view price = "1.5", std::string_view sale = "",
                std::string_view extra = "") {
  return fmt::format(
      R"({{"userCode":"{}","barcode":"{}","productName":"N-{}","productName2":"名","quantity":"{}",)"
      R"("unitPrice":"{}","pricePurchase":"{}","subTotal":"3","discount":"5","tax":"10"{}}})",
      user, bar, user, quantity, price, sale, extra);
}

// Today's date, read from the system clock apart from the service's own clock.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Tests seed products with Product, send rows with Commit through the real route, and read the
// tables back with ByUser, Lines and Count, so they check what was stored as well as what was
// answered.
class ImportCommitTest : public testing::ServiceTest {
 protected:
  // Price 9 and supplier 3 are the starting values that later checks compare with, to tell a
  // changed field from one left alone.
  Products Product(std::string user, std::string bar, double stock) {
    Products p;
    p.UserCode = std::move(user);
    p.BarCode = std::move(bar);
    p.UnitsInStock = stock;
    p.UnitPrice = 9;
    p.SupplierId = 3;
    return shop().Insert(p);
  }
  // Joins the rows into a JSON array; no rows give [], which is still a valid import.
  testing::RawResponse Commit(std::string_view query, const std::vector<std::string>& rows) {
    std::string body = "[";
    for (size_t i = 0; i < rows.size(); ++i) body += (i ? "," : "") + rows[i];
    return shop().Post("/scan/insertExcelData?" + std::string(query), body + "]");
  }
  // A code that no product has gives a record with ProductId 0, which is how the tests check that
  // a product is gone.
  Products ByUser(std::string_view code) {
    return shop().Read<Products>("SELECT * FROM Products WHERE UserCode = ?", {std::string(code)});
  }
  std::vector<PurchaseDetails> Lines() {
    return *db::QueryRecords<PurchaseDetails>(shop().pool(),
                                              "SELECT * FROM [Purchase Details] ORDER BY ID");
  }
  // The name goes into the statement as it is, so a name with a space needs its brackets, as in
  // [Purchase Details].
  int64_t Count(const char* table) {
    return shop()
        .pool()
        .Query(std::string("SELECT COUNT(*) FROM ") + table)
        ->values[0][0]
        .int_value();
  }
};

TEST_P(ImportCommitTest, FullModeRecordsThePurchaseAndItsLines) {
  Product("A1", "841", 10);
  plog::Capture capture;
  const std::string before = Today();
  // The second row has no readable number in quantity or prices. It must not stop the import: the
  // product is created with stock 0 and purchase price 0.
  auto r = Commit("supplierId=4&categoryID=2&proType=1&shipAddress=tienda",
                  {Row("A1", "841", "3", "1.25", "2.5"), Row("N1", "999", "x", "y", "z")});
  const std::string after = Today();  // differs from `before` on a run across midnight
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"解析成功"})");

  Purchase header = shop().Read<Purchase>("SELECT * FROM Purchase");
  EXPECT_EQ(header.AlbaranId, 1);  // the first import into an empty table
  // Each row carries a subTotal of 3, so the header sums to 6; the unreadable quantity of the
  // second row does not change that.
  EXPECT_EQ(header.SubTotal, 6);
  EXPECT_EQ(header.Cash, 6);
  EXPECT_EQ(header.ShipAddress, "tienda");
  EXPECT_EQ(header.Status, "已结账");
  EXPECT_EQ(header.PayMode, "Dinero");
  EXPECT_EQ(header.SupplierId, 4);
  ASSERT_TRUE(header.OrderDate.has_value());
  EXPECT_THAT(fmt::format("{:04}-{:02}-{:02}", header.OrderDate->year, header.OrderDate->month,
                          header.OrderDate->day),
              ::testing::AnyOf(before, after));

  Products updated = ByUser("A1");
  // The stock of 10 grows by the row's quantity of 3.
  EXPECT_EQ(updated.UnitsInStock, 13);
  EXPECT_EQ(updated.PricePurchase, 1.25);
  EXPECT_EQ(updated.UnitPrice, 9);  // without isUpdate the sale price stays
  EXPECT_EQ(updated.SupplierId, 4);
  EXPECT_EQ(updated.CategoryId, 2);
  EXPECT_FLOAT_EQ(updated.Tax, 10);

  Products created = ByUser("N1");
  EXPECT_EQ(created.BarCode, "N1");  // mode 1 keys both codes by the article code
  EXPECT_EQ(created.UnitsInStock, 0);
  EXPECT_EQ(created.PricePurchase, 0);
  EXPECT_EQ(created.QuantityPerUnit, 0);
  // A product created by an import carries the day of the import in ProductName3.
  EXPECT_THAT(created.ProductName3, ::testing::AnyOf(before, after));

  std::vector<PurchaseDetails> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].OrderId, header.OrderId);
  EXPECT_EQ(lines[0].Quantity, 3);
  EXPECT_EQ(lines[0].PriceSale, 2.5);
  EXPECT_EQ(lines[0].Discount, 5);
  EXPECT_EQ(lines[0].Bultos, 1);
  EXPECT_EQ(lines[0].Fjson, kFixedStockText);
  EXPECT_EQ(lines[1].Quantity, 0);
  // An unreadable sale price is stored as null in the line, while an unreadable quantity is stored
  // as 0.
  EXPECT_EQ(lines[1].PriceSale, std::nullopt);
  EXPECT_TRUE(capture.Has("条码841商品已存在，原有库存:10.00 新库存：13.00"));
  EXPECT_TRUE(capture.Has("条码999编码N1商品不存在，新增商品"));
  EXPECT_TRUE(capture.Has("使用默认albaranId: 1"));

  // The purchase header is written even when no row is processed, and it takes the next number.
  EXPECT_EQ(Commit("proType=0", {Row("A1", "841")}).status, 200);
  EXPECT_EQ(shop().Read<Purchase>("SELECT * FROM Purchase ORDER BY OrderID DESC").AlbaranId, 2);
  EXPECT_EQ(Lines().size(), 2u);  // proType 0 processes no row
}

TEST_P(ImportCommitTest, MatchModesAndTakeOver) {
  Product("OLD", "841", 1);  // keyed by another code: taken over in mode 1
  Product("777", "777", 1);  // carries the barcode in both columns: left alone
  // A1 finds no product by code, but OLD has its barcode 841, so that product is renamed to A1 and
  // its stock goes from 1 to 3. B1 matches 777 by barcode too, yet that product has 777 as its own
  // article code, so a new product is created instead.
  ASSERT_EQ(Commit("proType=1", {Row("A1", "841", "2"), Row("B1", "777", "2")}).status, 200);
  EXPECT_EQ(ByUser("A1").BarCode, "A1");
  EXPECT_EQ(ByUser("A1").UnitsInStock, 3);
  EXPECT_EQ(ByUser("OLD").ProductId, 0);
  EXPECT_EQ(ByUser("777").UnitsInStock, 1);
  EXPECT_EQ(ByUser("B1").BarCode, "B1");

  ASSERT_EQ(Commit("proType=2", {Row("Z9", "555")}).status, 200);
  EXPECT_EQ(ByUser("555").BarCode, "555");  // mode 2 keys new products by the barcode

  // Mode 3 keeps the two codes apart: a new product stores the article code and the barcode as the
  // row gives them.
  ASSERT_EQ(Commit("proType=3", {Row("C1", "321")}).status, 200);
  EXPECT_EQ(ByUser("C1").BarCode, "321");

  // With isUpdate: products change, the sale price too, but no purchase and no line.
  const int64_t purchases = Count("Purchase"), lines = Count("[Purchase Details]");
  // The barcode x belongs to no product, so A1 is found by its article code alone.
  ASSERT_EQ(Commit("proType=1&isUpdate=true", {Row("A1", "x", "1", "1", "7.5")}).status, 200);
  EXPECT_EQ(ByUser("A1").UnitPrice, 7.5);
  EXPECT_EQ(Count("Purchase"), purchases);
  EXPECT_EQ(Count("[Purchase Details]"), lines);
}

TEST_P(ImportCommitTest, RefusalsLeaveNothingOfTheImport) {
  Product("A1", "841", 10);
  Product("B1", "900", 10);
  // A snapshot of the database taken before the imports; after each refusal it must be identical,
  // which also catches a product, header or line left behind.
  const std::string before = shop().Snapshot();
  const struct {
    std::string query, body;
    int status;
    std::string answer;
  } cases[] = {
      {"proType=3", "[" + Row("N1", "1") + "," + Row("A1", "900") + "]", 500,
       R"({"code":601,"message":"重复率过高，已终止，建议电脑输入"})"},
      {"proType=1", R"({"userCode":"A1"})", 400, R"({"code":400,"message":"请求参数错误"})"},
      {"proType=1", R"([{"userCode":1}])", 400, R"({"code":400,"message":"请求参数错误"})"},
  };
  // In the first case A1 is one product by code and another, B1, by barcode 900, and the import
  // stops. N1 comes first so that there is already work to undo. The answer has HTTP status 500
  // but code 601 in its body. The other two are an object in place of the array and a number in a
  // text field.
  for (const auto& c : cases) {
    auto r = shop().Post("/scan/insertExcelData?" + c.query, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.answer) << c.body;
    EXPECT_EQ(shop().Snapshot(), before) << c.body;
  }
}

TEST_P(ImportCommitTest, SalePriceMode) {
  Product("A1", "841", 10);
  plog::Capture capture;
  // The first row is found by barcode although its code zz is unknown. The second names an
  // existing code but an unknown barcode, so it is logged and skipped. The third finds the
  // product, but abc is no price, so 12.5 from the first row stays.
  auto r = Commit("isOnlyUpdatePrice=true&proType=5&supplierId=0",
                  {Row("zz", "841", "1", "1", "12.5", R"(,"tax":"")"), Row("A1", "nope"),
                   Row("A1", "841", "1", "1", "abc")});
  EXPECT_EQ(r.body, R"({"code":200,"message":"解析成功"})");
  Products p = ByUser("A1");
  EXPECT_EQ(p.UnitPrice, 12.5);
  EXPECT_EQ(p.SupplierId, 3);  // supplierId 0 leaves it
  EXPECT_FLOAT_EQ(p.Tax, 10);  // the last row's tax
  EXPECT_EQ(p.UnitsInStock, 10);
  EXPECT_EQ(Count("Purchase"), 0);
  EXPECT_TRUE(capture.Has("使用默认BarCode查询: 841"));
  EXPECT_TRUE(capture.Has("警告: 未找到商品，UserCode=A1, BarCode=nope"));
  EXPECT_TRUE(capture.Has("条码:841 更新销售价 原销售价为: 9.000000,新销售价为:12.500000"));
  EXPECT_TRUE(capture.Has(
      R"(更新销售价 ParseFloat err: strconv.ParseFloat: parsing "abc": invalid syntax)"));
  // An empty list is enough to tell the modes apart, since the full mode writes a header even
  // without rows.
  EXPECT_EQ(Commit("isOnlyUpdatePrice=True", {}).status, 200);
  EXPECT_EQ(Count("Purchase"), 1);  // not "true": the full mode ran
}

TEST_P(ImportCommitTest, ConcurrentImportsGetTheirOwnNumbers) {
  std::vector<std::thread> desks;
  for (int i = 0; i < 10; ++i) {
    // The index is captured by value because the loop changes it while the threads are running.
    desks.emplace_back([&, i] {
      Commit("proType=1", {Row("C" + std::to_string(i), "B" + std::to_string(i)),
                           Row("D" + std::to_string(i), "E" + std::to_string(i))});
    });
  }
  for (std::thread& t : desks) t.join();
  auto headers = *db::QueryRecords<Purchase>(shop().pool(), "SELECT * FROM Purchase");
  ASSERT_EQ(headers.size(), 10u);
  std::set<int64_t> numbers;
  for (const Purchase& h : headers) {
    // The set drops duplicates, so matching 1 to 10 at the end proves that no number was given
    // twice and none was skipped.
    numbers.insert(*h.AlbaranId);
    auto lines = *db::QueryRecords<PurchaseDetails>(
        shop().pool(), "SELECT * FROM [Purchase Details] WHERE OrderID = ?", {h.OrderId});
    ASSERT_EQ(lines.size(), 2u);
    // Both lines of an import name the same article number.
    EXPECT_EQ(lines[0].UserCode->substr(1), lines[1].UserCode->substr(1));
  }
  EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_P(ImportCommitTest, LargeBodiesAreAnswered) {
  // Rows the import skips (proType 0), so the cost is reading them: 4 MiB of rows are committed,
  // a body beyond the 64 MiB limit is refused before it is read.
  const std::string row = Row("A", "B");
  // The closing bracket is left off and added to a copy at each request, so the same text can grow
  // further for the second one.
  std::string body = "[" + row;
  while (body.size() < (4u << 20)) body += "," + row;
  auto r = shop().Post("/scan/insertExcelData?proType=0", body + "]");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"解析成功"})");
  EXPECT_EQ(Count("[Purchase Details]"), 0);
  while (body.size() <= (64u << 20)) body += "," + row;
  auto over = shop().Post("/scan/insertExcelData?proType=0", body + "]");
  EXPECT_EQ(over.status, 413);
  // The one header comes from the accepted import; the refused body added none.
  EXPECT_EQ(Count("Purchase"), 1);
}

// Runs each test above once per backend name, so statements written here must suit both SQLite and
// SQL Server; both accept the bracketed table names.
INSTANTIATE_TEST_SUITE_P(Backends, ImportCommitTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

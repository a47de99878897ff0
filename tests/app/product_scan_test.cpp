// POST /articulo/scan and GET /articulo/scan6 on both back ends.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Scans products by code through two routes and checks the JSON, the log lines and what happens
// when the database changes underneath the service. SetUp stores two products whose codes cross:
// the pen's user code is the cup's bar code, so one scanned text fits both and shows which column
// is tried first. cup_ and pen_ keep the inserted records, because the expected answers contain
// their generated ids. The last two tests work on the embedded database's file directly, by moving
// it away or by writing through a second connection, and therefore skip SQL Server.
class ProductScanTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    testing::ServiceTest::SetUp();
    // A skip inside the base SetUp returns from that function alone, so this one has to stop by
    // itself before it uses shop().
    if (IsSkipped()) return;
    Products cup;
    cup.UserCode = "A100";
    cup.BarCode = "8412345678901";
    cup.ProductName = "Taza cerámica";
    cup.ProductName2 = "陶瓷杯";
    cup.PricePurchase = 1.25;
    cup.UnitPrice = 2.5;
    cup.Tax = 21;
    cup.Height = 12.5;
    cup.Discount = 5;
    cup.Color = "rojo";
    cup.UnitsInStock = 7;
    cup_ = shop().Insert(cup);
    Products pen;
    pen.UserCode = "8412345678901";  // another product's barcode used as an article code
    pen.BarCode = "B-200";
    pen.ProductName = "Bolígrafo";
    pen.UnitPrice2 = 0.9;
    pen_ = shop().Insert(pen);
  }
  Products cup_, pen_;
};

TEST_P(ProductScanTest, ScanAnswersTheCompactRecord) {
  plog::Capture capture;
  auto r = shop().Post("/articulo/scan", R"({"usercode":"A100"})");
  EXPECT_EQ(r.status, 200);
  // In this compact form the code is the text "200", and ids and height are text as well. Unset
  // columns are filled in: unitprice2 becomes 0 and width an empty string, where scan6 answers
  // null for both.
  EXPECT_EQ(
      r.body,
      R"({"code":"200","data":{"productid":")" + std::to_string(cup_.ProductId) +
          R"(","barcode":"8412345678901","usercode":"A100","productname":"Taza cerámica","productname2":"陶瓷杯","pricepurchase":1.25,"unitprice":2.5,"unitprice2":0,"tax":21,"supplierid":"1","categoryid":"1","discount":5,"height":"12.5","width":"","color":"rojo","unitsinstock":7},"message":"查询成功"})");
  std::vector<std::string> want = {
      "=== 处理扫描商品请求 ===",
      "扫描商品请求: UserCode=A100",
      "通过UserCode查找商品: A100",
      "通过UserCode找到商品: ID=" + std::to_string(cup_.ProductId),
      "检查商品图片: static/img/A100.jpg",
      "商品图片不存在: static/img/A100.jpg",
      "查询商品成功: ID=" + std::to_string(cup_.ProductId) + ", ProductName=Taza cerámica"};
  auto lines = capture.Messages();
  auto at = std::find(lines.begin(), lines.end(), want.front());
  // Has to stop the test here, since the comparison below reads on from this position.
  ASSERT_NE(at, lines.end());
  // The seven lines must follow one another in this order with nothing between them; lines logged
  // before the first one do not matter.
  EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(want.size())), want);
}

// An empty code is looked up like any other and gives 404. An empty body, or a number in place of
// text, cannot be read as a request and gives 400.
TEST_P(ProductScanTest, LookupOrderAndAnswers) {
  struct {
    const char* name;
    std::string body;
    int status;
    std::string want;  // a piece of the body
  } cases[] = {
      {"user code before bar code", R"({"usercode":"8412345678901"})", 200,
       R"("productid":")" + std::to_string(pen_.ProductId) + "\""},
      {"bar code only", R"({"usercode":"B-200"})", 200, R"("usercode":"8412345678901")"},
      {"letter case ignored", R"({"usercode":"a100"})", 200, R"("usercode":"A100")"},
      {"key letter case ignored", R"({"UserCode":"A100"})", 200, R"("usercode":"A100")"},
      {"unitprice2 present", R"({"usercode":"B-200"})", 200, R"("unitprice2":0.9)"},
      {"not found", R"({"usercode":"nope"})", 404, R"({"code":-1,"message":"未找到商品"})"},
      {"empty code", R"({"usercode":""})", 404, R"({"code":-1,"message":"未找到商品"})"},
      {"quotes and percents are just a code", R"({"usercode":"x' OR '1'='1%"})", 404, "未找到商品"},
      {"a very long code", R"({"usercode":")" + std::string(10000, '9') + R"("})", 404,
       "未找到商品"},
      {"number for a text", R"({"usercode":12345})", 400,
       R"({"code":400,"message":"请求参数错误"})"},
      {"empty body", "", 400, R"({"code":400,"message":"请求参数错误"})"},
  };
  for (const auto& c : cases) {
    auto r = shop().Post("/articulo/scan", c.body);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.body.find(c.want), std::string::npos) << c.name << ": " << r.body;
  }
}

TEST_P(ProductScanTest, Scan6AnswersTheWholeRow) {
  auto r = shop().Get("/articulo/scan6?id=A100");
  EXPECT_EQ(r.status, 200);
  // Here the code is a number, unlike the text "200" of the scan route.
  EXPECT_TRUE(r.body.starts_with(R"({"code":200,"data":{"productid":)")) << r.body;
  for (const char* piece : {R"("unitprice2":null)", R"("height":12.5)", R"("width":null)",
                            R"("img":"","suppliersName":""},"message":"扫描成功"})"}) {
    EXPECT_NE(r.body.find(piece), std::string::npos) << piece << ": " << r.body;
  }
  // Started after the first request, so the lines it holds come from the scans below. "B-200" is
  // no product's user code, which forces the second lookup by bar code.
  plog::Capture capture;
  EXPECT_EQ(shop().Get("/articulo/scan6?id=B-200").status, 200);
  EXPECT_TRUE(capture.Has("通过BarCode找到商品: ID=" + std::to_string(pen_.ProductId)));
  auto missing = shop().Get("/articulo/scan6?id=zz");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":-1,"message":"未找到商品"})");
  EXPECT_TRUE(capture.Has("错误: 未找到商品，ID=zz"));
  // A missing id and an empty one are treated alike and refused with 400, whereas the scan route
  // answers 404 to an empty code.
  for (const char* target : {"/articulo/scan6", "/articulo/scan6?id="}) {
    auto bad = shop().Get(target);
    EXPECT_EQ(bad.status, 400) << target;
    EXPECT_EQ(bad.body, R"({"code":400,"message":"ID参数不能为空"})") << target;
  }
}

TEST_P(ProductScanTest, DatabaseGoneAndBack) {
  if (OnSqlServer()) GTEST_SKIP() << "moves the embedded database's file";
  std::filesystem::path db = shop().dir().File("shop.db");
  std::filesystem::path away = shop().dir().File("moved.db");
  std::filesystem::rename(db, away);
  // A database that cannot be reached looks to the client just like an unknown code: 404 with the
  // same body.
  auto gone = shop().Post("/articulo/scan", R"({"usercode":"A100"})");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"code":-1,"message":"未找到商品"})");
  // With the file back in place the same running service must answer again, without a restart.
  std::filesystem::rename(away, db);
  EXPECT_EQ(shop().Post("/articulo/scan", R"({"usercode":"A100"})").status, 200);
}

TEST_P(ProductScanTest, AChangeByAnotherProgramReachesTheNextScan) {
  // Scans answered in one turn of an I/O thread share a read; the next request must not be
  // answered from it.
  if (OnSqlServer()) GTEST_SKIP() << "writes the embedded database's file directly";
  for (int i = 0; i < 4; ++i) {  // on every I/O thread
    EXPECT_NE(shop().Post("/articulo/scan", R"({"usercode":"A100"})").body.find("Taza cerámica"),
              std::string::npos);
  }
  // This second connection bypasses the service, which therefore gets no notice of the change.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(shop().dir().File("shop.db").c_str(), &db), SQLITE_OK);
  // Waits up to 5 seconds for a lock held by the service; without it the update could fail at once
  // as busy.
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(
      sqlite3_exec(db, "UPDATE Products SET ProductName = 'Taza nueva' WHERE UserCode = 'A100'",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  // As many requests as before the change, so that a thread still answering from its old read
  // would show the old name.
  for (int i = 0; i < 4; ++i) {
    auto r = shop().Post("/articulo/scan", R"({"usercode":"A100"})");
    EXPECT_NE(r.body.find(R"("productname":"Taza nueva")"), std::string::npos) << r.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductScanTest, ::testing::Values("sqlite", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr

// An import commit cut short by kill -9 of the real program leaves nothing behind, and the
// database opens cleanly afterwards; two programs on one embedded database number their
// documents apart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "running_service.h"

namespace tr {
namespace {

using testing::RunningService;

size_t Occurrences(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The rows a query on the database file returns, each row's columns joined by "|".
std::vector<std::string> Query(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          const unsigned char* text = sqlite3_column_text(stmt, i);
          row += std::string(i ? "|" : "") + (text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

// Adds the article "A0" with a stock of 10.
testing::RawResponse AddCup(RunningService& service) {
  return service.Send("POST", "/articulo/add",
                      R"({"usercode":"A0","productname":"Taza","pricepurchase":"1",)"
                      R"("unitprice":"2","unitprice2":"2","unitsinstock":"10",)"
                      R"("discount":"0","tax":"21"})");
}

TEST(ImportCrash, KilledMidImportLeavesNothingOfIt) {
  RunningService service;
  ASSERT_EQ(AddCup(service).body, R"({"code":200,"message":"添加商品成功"})");

  std::string rows = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i) rows += ",";
    rows += R"({"userCode":")" + (i % 2 ? "A0" : "N" + std::to_string(i)) + R"(","barcode":"B)" +
            std::to_string(i) +
            R"(","quantity":"1","unitPrice":"1",)"
            R"("subTotal":"1"})";
  }
  std::thread commit([&] { service.Send("POST", "/scan/insertExcelData?proType=1", rows + "]"); });
  // Kill it once a hundred lines are in: well inside the import.
  for (int i = 0; i < 1200 && Occurrences(service.Log(), "新增进货单明细") < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  service.Signal(SIGKILL);
  service.Wait();
  commit.join();
  const std::string log = service.Log();
  ASSERT_GE(Occurrences(log, "新增进货单明细"), 100u);
  ASSERT_LT(Occurrences(log, "新增进货单明细"), 5000u) << "the import finished before the kill";

  const auto file = service.dir().path() / "shop.db";
  EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Query(file, "SELECT COUNT(*) FROM Purchase"), std::vector<std::string>{"0"});
  EXPECT_EQ(Query(file, "SELECT COUNT(*) FROM [Purchase Details]"), std::vector<std::string>{"0"});
  EXPECT_EQ(Query(file, "SELECT UserCode, UnitsInStock FROM Products"),
            std::vector<std::string>{"A0|10.0"});

  // A program started again on the same file serves from it.
  RunningService again(file.string());
  auto scan = again.Send("GET", "/articulo/scan6?id=A0");
  EXPECT_EQ(scan.status, 200) << scan.body;
}

TEST(ImportCrash, TwoProgramsOnOneFileNumberTheirDocumentsApart) {
  RunningService first;
  const auto file = first.dir().path() / "shop.db";
  RunningService second(file.string());
  ASSERT_EQ(AddCup(first).status, 200);
  std::vector<std::thread> scanners;
  for (int i = 0; i < 20; ++i) {
    scanners.emplace_back([&, i] {
      (i % 2 ? first : second)
          .Send("POST", "/inventory/updateProductAndInsertPurchase",
                R"({"productId":"A0","unitsInStock":")" + std::to_string(i) + R"("})");
    });
  }
  for (std::thread& t : scanners) t.join();
  const std::vector<std::string> numbers = Query(file, "SELECT AlbaranID FROM Purchase");
  EXPECT_EQ(numbers.size(), 20u);
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()).size(), 20u);
}

}  // namespace
}  // namespace tr

// Requests a browser sends, with the real program: a page of another site cannot make a browser
// on the shop's network change stock (a cross-site post, a DNS-rebinding page), while the
// scanners' and tools' requests, which carry no Origin or Sec-Fetch-* header, and a desk
// front-end under a listed name are answered as before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "running_service.h"
#include "support/raw_http.h"

namespace tr {
namespace {

using testing::RunningService;

// The units in stock of product 1, straight from the database file.
int64_t Stock(const RunningService& service) {
  sqlite3* db = nullptr;
  int64_t stock = -1;
  if (sqlite3_open((service.dir().path() / "shop.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT UnitsInStock FROM Products WHERE ProductID = 1", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      stock = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return stock;
}

TEST(BrowserOrigins, ABrowserOnlyReachesTheServiceUnderItsOwnNames) {
  RunningService service("shop.db", {}, R"("origins":["desk.shop.lan"])");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((service.dir().path() / "shop.db").c_str(), &db), SQLITE_OK);
  const int added = sqlite3_exec(db,
                                 "INSERT INTO Products (ProductID, UserCode, BarCode, ProductName, "
                                 "UnitsInStock) VALUES (1, 'A1', '841', 'Taza', 175)",
                                 nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(added, SQLITE_OK);
  ASSERT_EQ(Stock(service), 175);
  const std::string port = std::to_string(service.port());
  const std::string local = "127.0.0.1:" + port;
  struct {
    const char* name;
    std::string headers;  // the Host line and what a browser adds
    bool answered;
  } cases[] = {
      {"cross-site post", "Host: " + local + "\r\nOrigin: http://evil.example\r\n", false},
      {"DNS rebinding", "Host: evil.example\r\nOrigin: http://evil.example\r\n", false},
      {"rebinding without Origin",
       "Host: evil.example:" + port + "\r\nSec-Fetch-Site: same-origin\r\n", false},
      {"opaque origin", "Host: " + local + "\r\nOrigin: null\r\n", false},
      {"page of the address itself", "Host: " + local + "\r\nOrigin: http://" + local + "\r\n",
       true},
      {"localhost",
       "Host: localhost:" + port + "\r\nOrigin: http://localhost:" + port +
           "\r\nSec-Fetch-Mode: cors\r\n",
       true},
      {"listed name",
       "Host: Desk.Shop.Lan:" + port + "\r\nOrigin: http://desk.shop.lan:" + port + "\r\n", true},
      {"no browser, any name", "Host: evil.example\r\n", true},
  };
  int64_t stock = 175;
  for (const auto& c : cases) {
    const std::string body = R"({"productId":"1","unitsInStock":"-100"})";
    const testing::RawResponse r = testing::Exchange(
        service.port(), "POST /articulo/updateUnitsInStock HTTP/1.1\r\n" + c.headers +
                            "Content-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    if (c.answered) {
      EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
      stock -= 100;
    } else {
      EXPECT_EQ(r.status, 403) << c.name;
      EXPECT_EQ(r.body, R"({"code":403,"message":"禁止访问: 浏览器请求的来源不在允许的名称中"})")
          << c.name;
    }
    EXPECT_EQ(Stock(service), stock) << c.name;
  }
  EXPECT_TRUE(
      service.AwaitLog("拒绝访问: 127.0.0.1 的浏览器请求 (Origin \"http://evil.example\", "
                       "Host \"evil.example\") 不在 server.origins 允许的名称中"))
      << service.Log();
}

}  // namespace
}  // namespace tr

// An import commit cut short by kill -9 of the real program leaves nothing behind, and the
// database opens cleanly afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::TempDir;

uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Starts the program in `dir` and waits until it serves on `port`.
pid_t StartServing(const TempDir& dir, uint16_t port) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(99);
    if (!std::freopen("stdout.txt", "a", stdout) || !std::freopen("stderr.txt", "a", stderr)) {
      _exit(97);
    }
    ::execl(TALLYRACK_BINARY, TALLYRACK_BINARY, nullptr);
    _exit(98);
  }
  for (int i = 0; i < 600 && testing::Send(port, "GET", "/nowhere").status != 404; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return pid;
}

size_t Occurrences(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// One number a query on the database file returns.
std::string Single(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out = "(failed)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

TEST(ImportCrash, KilledMidImportLeavesNothingOfIt) {
  TempDir dir;
  const uint16_t port = FreePort();
  dir.Write("config.json",
            R"({"database":{"host":"localhost","port":1433,"username":"sa","database":"shop.db",)"
            R"("driver":"sqlite"},"server":{"port":)" +
                std::to_string(port) +
                R"(,"host":"127.0.0.1"},"file":{"upload_path":"./static/img/"},)"
                R"("log":{"file":"./service.log"}})");
  pid_t pid = StartServing(dir, port);
  ASSERT_EQ(testing::Send(port, "POST", "/articulo/add",
                          R"({"usercode":"A0","productname":"Taza","pricepurchase":"1",)"
                          R"("unitprice":"2","unitprice2":"2","unitsinstock":"10",)"
                          R"("discount":"0","tax":"21"})",
                          {{"Content-Type", "application/json"}})
                .body,
            R"({"code":200,"message":"添加商品成功"})");

  std::string rows = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i) rows += ",";
    rows += R"({"userCode":")" + (i % 2 ? "A0" : "N" + std::to_string(i)) + R"(","barcode":"B)" +
            std::to_string(i) +
            R"(","quantity":"1","unitPrice":"1",)"
            R"("subTotal":"1"})";
  }
  std::thread commit([&] {
    testing::Send(port, "POST", "/scan/insertExcelData?proType=1", rows + "]",
                  {{"Content-Type", "application/json"}});
  });
  // Kill it once a hundred lines are in: well inside the import.
  for (int i = 0; i < 1200; ++i) {
    if (Occurrences(TempDir::Read(dir.path() / "service.log"), "新增进货单明细") >= 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  commit.join();
  const std::string log = TempDir::Read(dir.path() / "service.log");
  ASSERT_GE(Occurrences(log, "新增进货单明细"), 100u);
  ASSERT_LT(Occurrences(log, "新增进货单明细"), 5000u) << "the import finished before the kill";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "shop.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(Single(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Single(db, "SELECT COUNT(*) FROM Purchase"), "0");
  EXPECT_EQ(Single(db, "SELECT COUNT(*) FROM [Purchase Details]"), "0");
  EXPECT_EQ(Single(db, "SELECT COUNT(*) FROM Products"), "1");
  EXPECT_EQ(Single(db, "SELECT UnitsInStock FROM Products"), "10.0");
  sqlite3_close(db);

  // It starts again on the same file and serves.
  pid = StartServing(dir, port);
  auto scan = testing::Send(port, "GET", "/articulo/scan6?id=A0");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(scan.status, 200) << scan.body;
}

}  // namespace
}  // namespace tr

// Stopping and log rotation of the real program: SIGTERM/SIGINT stop it cleanly, a second one
// ends it at once, SIGHUP reopens the log files by name.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "running_service.h"
#include "support/fixture_server.h"
#include "support/held_answers.h"

namespace tr {
namespace {

using testing::RunningService;

std::string Rows(int n) {
  std::string rows = "[";
  for (int i = 0; i < n; ++i) {
    rows += std::string(i ? "," : "") + R"({"userCode":"N)" + std::to_string(i) +
            R"(","barcode":"B)" + std::to_string(i) + R"(","quantity":"1","subTotal":"1"})";
  }
  return rows + "]";
}

std::string Count(const std::filesystem::path& db_file, const char* sql) {
  sqlite3* db = nullptr;
  std::string out = "(failed)";
  if (sqlite3_open(db_file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

size_t Occurrences(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The CSV supplier's marker in the service's configuration, and an order export of `rows` lines
// as that supplier writes it.
constexpr char kCsvImportConfig[] = R"("import":{"csv_marker":"held.test"})";
std::string OrderCsv(int rows) {
  std::string csv =
      "Fecha,Pedido,Cliente,Almacen,Linea,Estado,Codigo,Barcode,Nombre,Cantidad,Precio,Dto\n";
  for (int i = 0; i < rows; ++i) {
    csv += fmt::format("2024-05-01,P-1,Tienda,W1,{0},ok,P{0},B{0},Taza {0},1,2.00,0\n", i);
  }
  return csv;
}

// The import of a document address, encoded twice as clients send it.
std::string ImportTarget(const std::string& address) {
  std::string once;
  for (char c : address) once += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
  std::string twice;
  for (char c : once) twice += c == '%' ? "%25" : std::string(1, c);
  return "/scan/getExcelData?url=" + twice;
}

// The import's document, whose answer waits until the test releases it: the import downloading
// it is in flight, before its first row, for as long as the test needs.
struct HeldDocument {
  explicit HeldDocument(std::string body) {
    server.Serve(
        "/held.test/order.csv",
        {.content_type = "text/csv", .body = std::move(body), .before_answer = held.Step()});
  }
  std::string Url() const { return server.Url("/held.test/order.csv"); }

  test::FixtureServer server;
  test::HeldAnswer held;  // after the server: released before the server's threads are joined
};

// SIGTERM comes while an import waits for its document, before its first row: the service stops
// taking connections, lets the import finish and answer in full, then ends with status 0.
TEST(ServiceSignals, TermLetsTheImportInFlightFinish) {
  constexpr int kRows = 2000;
  HeldDocument document(OrderCsv(kRows));
  RunningService service("shop.db", kCsvImportConfig);
  testing::RawResponse answer;
  std::thread import([&] { answer = service.Send("GET", ImportTarget(document.Url())); });
  EXPECT_TRUE(document.held.AwaitRequest());
  service.Signal(SIGTERM);
  const std::string term_line = "收到信号 SIGTERM，停止接受新连接，等待处理中的请求完成...";
  EXPECT_TRUE(service.AwaitLog(term_line));
  document.held.Release();
  import.join();
  EXPECT_EQ(service.Wait(), 0);

  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.body.size()));
  EXPECT_TRUE(answer.body.starts_with(R"({"code":200,"data":[{"userCode":"P0",)"))
      << answer.body.substr(0, 200);
  EXPECT_TRUE(answer.body.ends_with(R"(],"message":"解析成功"})")) << answer.body.size();
  EXPECT_EQ(Occurrences(answer.body, R"("userCode":"P)"), size_t{kRows});

  // The import read its rows after the signal, and wrote its own closing lines before the end.
  const std::string log = service.Log();
  const size_t term = log.find(term_line);
  ASSERT_NE(term, std::string::npos);
  EXPECT_NE(log.find("CSV解析完成，共解析 " + std::to_string(kRows) + " 条记录", term),
            std::string::npos);
  EXPECT_NE(log.find("成功: HTTP请求完成 - 状态码: 200, 路径: /scan/getExcelData", term),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("服务已停止\n")) << log.substr(log.size() - 300);
  EXPECT_NE(service.Log("logs/app.log").find("关闭 - 运行时间"), std::string::npos);
}

// A second signal while the first one's stop waits ends the program at once with status 1. The
// held import keeps the stop waiting, so the second signal always finds it still running; a
// commit running beside it is kept whole or not at all.
TEST(ServiceSignals, ASecondSignalEndsAtOnce) {
  HeldDocument document(OrderCsv(10));
  RunningService service("shop.db", kCsvImportConfig);
  std::thread import([&] { service.Send("GET", ImportTarget(document.Url())); });
  std::thread commit([&] { service.Send("POST", "/scan/insertExcelData?proType=1", Rows(5000)); });
  EXPECT_TRUE(document.held.AwaitRequest());
  EXPECT_TRUE(service.AwaitLog("进入完整数据插入模式"));
  service.Signal(SIGTERM);
  EXPECT_TRUE(service.AwaitLog("收到信号 SIGTERM"));
  service.Signal(SIGINT);
  EXPECT_EQ(service.Wait(), 1);
  import.join();
  commit.join();
  EXPECT_NE(service.Log().find("再次收到信号 SIGINT，立即退出"), std::string::npos);
  const auto db = service.dir().path() / "shop.db";
  EXPECT_EQ(Count(db, "PRAGMA integrity_check"), "ok");
  // All of the import or none of it.
  const std::string lines = Count(db, "SELECT COUNT(*) FROM [Purchase Details]");
  EXPECT_TRUE(lines == "0" || lines == "5000") << lines;
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Purchase"), lines == "0" ? "0" : "1");
}

TEST(ServiceSignals, HupReopensTheLogSoRotationLosesNothing) {
  RunningService service;
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::thread load([&] {
    while (!done) {
      service.Send("GET", "/articulo/scan6?id=R" + std::to_string(sent.load()));
      ++sent;
    }
  });
  while (sent < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::filesystem::rename(service.dir().path() / "service.log",
                          service.dir().path() / "service.log.1");
  service.Signal(SIGHUP);
  const int at_rotation = sent;
  while (sent < at_rotation + 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  load.join();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);

  const std::string old_log = service.Log("service.log.1"), new_log = service.Log();
  EXPECT_NE(new_log.find("GET参数扫描商品: ID=R" + std::to_string(at_rotation + 49)),
            std::string::npos);
  for (int i = 0; i < sent; ++i) {
    const std::string line = "GET参数扫描商品: ID=R" + std::to_string(i) + "\n";
    const bool in_old = old_log.find(line) != std::string::npos;
    const bool in_new = new_log.find(line) != std::string::npos;
    EXPECT_TRUE(in_old != in_new) << "request " << i;
  }
  for (const std::string* log : {&old_log, &new_log}) {
    ASSERT_TRUE(log->ends_with("\n"));
    size_t start = 0;
    for (size_t end = log->find('\n'); end != std::string::npos; end = log->find('\n', start)) {
      EXPECT_TRUE(log->compare(start, 2, "20") == 0) << log->substr(start, end - start);
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace tr

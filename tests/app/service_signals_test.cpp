// Stopping and log rotation of the real program: SIGTERM/SIGINT stop it cleanly, a second one
// ends it at once, SIGHUP reopens the log files by name.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "running_service.h"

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

TEST(ServiceSignals, TermLetsTheImportInFlightFinish) {
  RunningService service;
  testing::RawResponse answer;
  std::thread commit(
      [&] { answer = service.Send("POST", "/scan/insertExcelData?proType=1", Rows(5000)); });
  service.AwaitLog("进入完整数据插入模式");
  service.Signal(SIGTERM);
  commit.join();
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"code":200,"message":"解析成功"})");
  const auto db = service.dir().path() / "shop.db";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Purchase"), "1");
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM [Purchase Details]"), "5000");
  const std::string log = service.Log();
  EXPECT_NE(log.find("收到信号 SIGTERM，停止接受新连接，等待处理中的请求完成..."),
            std::string::npos);
  // The import's own closing lines were written before the process ended.
  EXPECT_NE(log.find("路径: /scan/insertExcelData", log.rfind("=== HTTP请求开始 ===")),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("服务已停止\n")) << log.substr(log.size() - 300);
  EXPECT_NE(service.Log("logs/app.log").find("关闭 - 运行时间"), std::string::npos);
}

TEST(ServiceSignals, ASecondSignalEndsAtOnce) {
  RunningService service;
  std::thread commit([&] { service.Send("POST", "/scan/insertExcelData?proType=1", Rows(5000)); });
  service.AwaitLog("进入完整数据插入模式");
  service.Signal(SIGTERM);
  service.AwaitLog("收到信号 SIGTERM");
  service.Signal(SIGINT);
  EXPECT_EQ(service.Wait(), 1);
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

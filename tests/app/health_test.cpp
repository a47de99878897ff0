// GET /health: 200 while a statement on the database answers within the limit, 503 with the cause
// otherwise; never a request log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "log/process_log.h"
#include "service_fixture.h"
#include "support/library_text.h"

namespace tr {
namespace {

// Runs one statement on the database file from outside the service, as another program would.
void Outside(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(Health, AnswersWhetherTheDatabaseAnswers) {
  testing::ServiceFixture shop;
  plog::Capture capture;
  auto ok = shop.Get("/health");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"code":200,"message":"服务正常"})");

  // The table it reads is gone: the database's own words, whatever they are.
  Outside(shop.dir().File("shop.db"), "ALTER TABLE Purchase RENAME TO PurchaseAway");
  auto failed = shop.Get("/health");
  EXPECT_EQ(failed.status, 503);
  EXPECT_THAT(failed.body,
              testing::IsLibraryText(R"({"code":503,"message":"数据库不可用: {lib}"})"));
  Outside(shop.dir().File("shop.db"), "ALTER TABLE PurchaseAway RENAME TO Purchase");

  // The database does not answer (held here): 503 after the limit, and at once while the same
  // statement still hangs; 200 again once it has answered.
  std::mutex mu;
  std::condition_variable released_cv;
  bool released = false;
  shop.faults().before_statement = [&](std::string_view sql) {
    if (sql.find("WHERE 1 = 0") == std::string_view::npos) return;
    std::unique_lock lock(mu);
    released_cv.wait(lock, [&] { return released; });
  };
  auto slow = shop.Get("/health");
  EXPECT_EQ(slow.status, 503);
  EXPECT_EQ(slow.body, R"({"code":503,"message":"数据库不可用: 2000 毫秒内没有应答"})");
  auto again = shop.Get("/health");
  EXPECT_EQ(again.body, R"({"code":503,"message":"数据库不可用: 上一次检查仍未得到应答"})");
  {
    std::lock_guard lock(mu);
    released = true;
  }
  released_cv.notify_all();
  for (int i = 0; i < 100 && shop.Get("/health").status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(shop.Get("/health").status, 200);
  shop.faults().before_statement = nullptr;

  // Not one line in the process log for all these probes.
  EXPECT_TRUE(capture.Messages().empty()) << ::testing::PrintToString(capture.Messages());
}

}  // namespace
}  // namespace tr

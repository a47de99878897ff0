// Reads that share one connection and read transaction within a turn (SharedReads), on SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "db/open_pool.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "support/temp_dir.h"

namespace tr::db {
namespace {

// Stands in for an event loop: keeps the End a scope hands over until the test runs it.
void (*scheduled)() = nullptr;
int schedules = 0;

bool KeepForLater(void (*end)()) {
  scheduled = end;
  ++schedules;
  return true;
}

bool CannotSchedule(void (*)()) {
  return false;
}

class SharedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduled = nullptr;
    schedules = 0;
    Config config;
    config.Database.Driver = "sqlite";
    config.Database.Database = path_;
    auto pool = OpenPool(config);
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = std::move(*pool);
  }

  void TearDown() override { SharedReads::End(); }

  int64_t Suppliers() {
    auto rows = pool_->Query("SELECT COUNT(*) FROM Suppliers");
    EXPECT_TRUE(rows.ok()) << rows.error().text();
    return rows.ok() ? rows->values[0][0].int_value() : -1;
  }

  int64_t SuppliersInScope() {
    SharedReads share(*pool_, &KeepForLater);
    return Suppliers();
  }

  // A write by another program: straight through SQLite, unseen by this process's count.
  void WriteElsewhere(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  tr::testing::TempDir dir_;
  std::string path_ = dir_.File("shop.db");
  std::unique_ptr<Pool> pool_;
};

TEST_F(SharedReadsTest, ReadsOfATurnShareOneSnapshotUntilItEnds) {
  EXPECT_EQ(SuppliersInScope(), 0);
  EXPECT_EQ(pool_->IdleCount(), 0);  // the thread keeps it for the rest of the turn
  WriteElsewhere("INSERT INTO Suppliers (CompanyName) VALUES ('a')");
  EXPECT_EQ(SuppliersInScope(), 0);  // same turn: same snapshot
  EXPECT_EQ(schedules, 1);           // one End for the turn
  ASSERT_NE(scheduled, nullptr);
  scheduled();
  EXPECT_EQ(pool_->IdleCount(), 1);
  EXPECT_EQ(SuppliersInScope(), 1);  // a new turn: a new snapshot
  EXPECT_EQ(schedules, 2);
  WriteElsewhere("INSERT INTO Suppliers (CompanyName) VALUES ('b')");
  EXPECT_EQ(Suppliers(), 2);  // a read outside a scope stands alone
}

TEST_F(SharedReadsTest, AWriteOfThisProcessIsSeenAtOnce) {
  EXPECT_EQ(SuppliersInScope(), 0);
  // Committed by another thread while this one holds its snapshot, as a worker would.
  std::thread([&] {
    EXPECT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('a')").ok());
  }).join();
  EXPECT_EQ(SuppliersInScope(), 1);
  // Written by this thread inside the scope: the write does not share, the next read sees it.
  SharedReads share(*pool_, &KeepForLater);
  EXPECT_EQ(Suppliers(), 1);
  EXPECT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('b')").ok());
  EXPECT_EQ(Suppliers(), 2);
  auto tx = Transaction::Begin(*pool_);  // a transaction takes a connection of its own
  ASSERT_TRUE(tx.ok()) << tx.error().text();
  EXPECT_TRUE(tx->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('c')").ok());
  EXPECT_TRUE(tx->Commit().ok());
  EXPECT_EQ(Suppliers(), 3);
}

TEST_F(SharedReadsTest, AStatementThatWritesFailsInASharedRead) {
  {
    SharedReads share(*pool_, &KeepForLater);
    auto rows = pool_->Query("INSERT INTO Suppliers (CompanyName) VALUES ('a')");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().text(), "a statement that writes cannot run in a shared read");
  }
  SharedReads::End();
  EXPECT_EQ(Suppliers(), 0);
}

TEST_F(SharedReadsTest, NothingIsKeptWhereNoOneEndsTheTurn) {
  // A scope that cannot hand End over ends the read itself; so does a thread that ends.
  {
    SharedReads share(*pool_, &CannotSchedule);
    EXPECT_EQ(Suppliers(), 0);
  }
  EXPECT_EQ(pool_->IdleCount(), 1);
  std::thread([&] { EXPECT_EQ(SuppliersInScope(), 0); }).join();
  EXPECT_EQ(pool_->IdleCount(), 1);
  // The connection came back outside any read transaction: a write transaction can begin on it.
  auto tx = Transaction::Begin(*pool_);
  ASSERT_TRUE(tx.ok()) << tx.error().text();
  EXPECT_TRUE(tx->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('a')").ok());
  EXPECT_TRUE(tx->Commit().ok());
  EXPECT_EQ(Suppliers(), 1);
}

}  // namespace
}  // namespace tr::db

#include "db/sqlite/sqlite_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "db/field_shape.h"
#include "db/open_pool.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "records/tables.h"
#include "support/library_text.h"
#include "support/temp_dir.h"

namespace tr::db {
namespace {

using tr::testing::IsLibraryText;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.Database.Driver = "sqlite";
    config.Database.Database = path_;
    auto pool = OpenPool(config);
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = std::move(*pool);
  }

  // name -> "type notnull" of each column, as SQLite reports them.
  std::map<std::string, std::string> Columns(const std::string& table) {
    auto rows = pool_->Query("SELECT name, type, [notnull], pk FROM pragma_table_info(?)", {table});
    EXPECT_TRUE(rows.ok()) << rows.error().text();
    std::map<std::string, std::string> out;
    for (const auto& r : rows->values) {
      out[r[0].text()] =
          r[1].text() + (r[2].int_value() ? " NOT NULL" : "") + (r[3].int_value() ? " KEY" : "");
    }
    return out;
  }

  template <typename R>
  void ExpectTableMatches(std::set<std::string> extra, std::set<std::string> missing) {
    std::map<std::string, std::string> columns = Columns(std::string(R::TableName()));
    std::set<std::string> want = std::move(extra);
    for (const auto& f : Describe<R>::kFields) {
      if (!f.column.empty() && !missing.count(std::string(f.column))) {
        want.insert(std::string(f.column));
      }
    }
    std::set<std::string> got;
    for (const auto& [name, type] : columns) got.insert(name);
    EXPECT_EQ(got, want) << R::TableName();
  }

  tr::testing::TempDir dir_;
  std::string path_ = dir_.File("shop.db");
  std::unique_ptr<Pool> pool_;
};

TEST_F(SqliteTest, NewFileGetsEveryTableAndColumn) {
  ExpectTableMatches<Products>({"TaxScheme", "TaxException", "TaxableType"}, {});
  ExpectTableMatches<Purchase>({}, {"Bloqueado"});
  ExpectTableMatches<PurchaseDetails>({}, {"Entrada"});
  ExpectTableMatches<Suppliers>({}, {});
  ExpectTableMatches<Categories>({}, {});

  auto details = Columns("Purchase Details");
  EXPECT_EQ(details["ID"], "INTEGER KEY");
  EXPECT_EQ(details["ProductID"], "INTEGER NOT NULL");
  EXPECT_EQ(details["Quantity"], "REAL NOT NULL");
  EXPECT_EQ(details["UserCode"], "TEXT");  // the collation is not part of the type
  auto products = Columns("Products");
  EXPECT_EQ(products["Image"], "BLOB");
  EXPECT_EQ(products["Discontinued"], "BIT");
  EXPECT_EQ(products["DtoStartDate"], "DATETIME");
  EXPECT_EQ(products["BarCode"], "TEXT");  // not null only where declared so
  EXPECT_EQ(Columns("Categories")["CategoryName"], "TEXT NOT NULL");

  auto mode = pool_->Query("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(mode->values[0][0], Value("wal"));
}

// A new file lacks Bloqueado until the start-up check adds it (tests/app/column_check_test.cpp).
// Until then an absent Bloqueado is left out of inserts, so purchases can still be written.
TEST_F(SqliteTest, PurchasesAreWrittenBeforeBloqueadoIsAdded) {
  auto before = ColumnExists(*pool_, "Purchase", "bloqueado");
  ASSERT_TRUE(before.ok()) << before.error().text();
  EXPECT_FALSE(*before);
  Purchase early;
  Status inserted = InsertRecord(*pool_, &early);
  EXPECT_TRUE(inserted.ok()) << inserted.error().text();
}

TEST_F(SqliteTest, TextsCompareIgnoringCaseAndDoubleQuotesAreNames) {
  ASSERT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES (?)", {"Ñandú SL"}).ok());
  auto rows =
      pool_->Query("SELECT \"CompanyName\" FROM Suppliers WHERE CompanyName = ?", {"ñandú sl"});
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  // ASCII letters fold, others do not (SQLite's NOCASE), unlike SQL Server's collations.
  EXPECT_TRUE(rows->empty());
  rows = pool_->Query("SELECT \"CompanyName\" FROM Suppliers WHERE CompanyName = ?", {"Ñandú sl"});
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->row(0).Find("companyname")->text(), "Ñandú SL");
  EXPECT_FALSE(pool_->Query("SELECT \"NoSuchColumn\" FROM Suppliers").ok());  // DQS off
}

// Statements over long lists of keys differ in text with every length of the list; prepared,
// each takes hundreds of KiB. They are not kept, so a connection does not grow with each length.
TEST_F(SqliteTest, LongKeyListsAreNotKeptPrepared) {
  ASSERT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('Vega')").ok());
  const int64_t before = sqlite3_memory_used();
  for (size_t keys = 1000; keys < 1040; ++keys) {
    Params params(keys, Value(int64_t{1}));
    auto rows = pool_->Query(
        "SELECT CompanyName FROM Suppliers WHERE SupplierID IN (" + Placeholders(keys) + ")",
        params);
    ASSERT_TRUE(rows.ok()) << rows.error().text();
    ASSERT_EQ(rows->size(), 1u);
  }
  EXPECT_LT(sqlite3_memory_used() - before, 4 << 20);
}

// A kept statement remembers its result's columns; after the table changed (here by another
// process's connection), "SELECT *" reads the new column by its name and type.
TEST_F(SqliteTest, KeptStatementsSeeColumnsAddedLater) {
  ASSERT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('Vega')").ok());
  const std::string sql = "SELECT * FROM Suppliers WHERE CompanyName = ?";
  auto before = pool_->Query(sql, {"Vega"});
  ASSERT_TRUE(before.ok()) << before.error().text();
  EXPECT_EQ(FindColumn(before->columns, "Checked"), -1);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE Suppliers ADD Checked BIT NOT NULL DEFAULT 1", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);

  auto after = pool_->Query(sql, {"Vega"});
  ASSERT_TRUE(after.ok()) << after.error().text();
  ASSERT_EQ(after->columns.size(), before->columns.size() + 1);
  int checked = FindColumn(after->columns, "Checked");
  ASSERT_GE(checked, 0);
  EXPECT_EQ(after->values[0][size_t(checked)], Value(true));  // declared BIT: read as true/false
}

TEST_F(SqliteTest, StatementMistakesAreErrors) {
  struct {
    const char* sql;
    Params params;
    const char* want;
  } cases[] = {
      {"SELECT 1; SELECT 2", {}, "one statement at a time: the text holds more than one"},
      {"SELECT ?", {}, "expected 1 parameters, got 0"},
      {"SELECT * FROM Nope", {}, "{lib}"},  // SQLite's words
  };
  for (const auto& c : cases) {
    auto rows = pool_->Query(c.sql, c.params);
    ASSERT_FALSE(rows.ok()) << c.sql;
    EXPECT_THAT(rows.error().text(), IsLibraryText(c.want)) << c.sql;
  }
  auto changed = pool_->Execute("UPDATE Products SET Remark = 'x' WHERE ProductID = 0");
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(*changed, 0);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  const char* insert = "INSERT INTO Suppliers (CompanyName) VALUES (?)";
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok()) << tx.error().text();
    ASSERT_TRUE(tx->Execute(insert, {"dropped"}).ok());
  }  // ends without Commit
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Execute(insert, {"kept"}).ok());
    ASSERT_TRUE(tx->Commit().ok());
    EXPECT_FALSE(tx->Execute(insert, {"late"}).ok());  // finished
  }
  auto rows = pool_->Query("SELECT CompanyName FROM Suppliers");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->values[0][0], Value("kept"));
}

TEST_F(SqliteTest, WritersQueueBehindAnOpenTransaction) {
  auto tx = Transaction::Begin(*pool_);
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('first')").ok());
  std::atomic<bool> committed{false};
  std::thread writer([&] {
    // Waits on the busy timeout for the write lock, then runs: it never fails for being second.
    auto second = pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('second')");
    EXPECT_TRUE(second.ok()) << second.error().text();
    EXPECT_TRUE(committed.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  committed = true;
  ASSERT_TRUE(tx->Commit().ok());
  writer.join();
}

TEST_F(SqliteTest, PoolWaitsForAFreeConnection) {
  pool_->SetMaxOpenConns(1);
  auto held = pool_->Acquire();
  ASSERT_TRUE(held.ok());
  std::atomic<bool> released{false};
  std::thread other([&] {
    auto rows = pool_->Query("SELECT COUNT(*) FROM Products");  // waits for the one connection
    EXPECT_TRUE(rows.ok());
    EXPECT_TRUE(released.load());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pool_->OpenCount(), 1);
  released = true;
  { auto done = std::move(*held); }
  other.join();
  EXPECT_EQ(pool_->OpenCount(), 1);
}

TEST_F(SqliteTest, PoolLimits) {
  struct {
    int max_idle, max_open;
    int idle_after;  // idle connections left after three were used at once and returned
  } cases[] = {{2, 0, 2}, {0, 0, 0}, {-1, 0, 0}, {5, 3, 3}, {2, 1, 1}};
  for (const auto& c : cases) {
    pool_->SetMaxOpenConns(0);
    pool_->SetMaxIdleConns(c.max_idle);
    pool_->SetMaxOpenConns(c.max_open);
    {
      std::vector<Lease> leases;
      int take = c.max_open > 0 ? c.max_open : 3;
      for (int i = 0; i < take; ++i) {
        auto lease = pool_->Acquire();
        ASSERT_TRUE(lease.ok());
        leases.push_back(std::move(*lease));
      }
    }
    EXPECT_EQ(pool_->IdleCount(), c.idle_after) << c.max_idle << "/" << c.max_open;
    EXPECT_EQ(pool_->OpenCount(), c.idle_after);
  }
}

TEST_F(SqliteTest, MovedFileGivesErrorsAndThePoolRecovers) {
  ASSERT_TRUE(pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('a')").ok());
  ASSERT_EQ(pool_->IdleCount(), 1);
  const std::string away = dir_.File("away.db");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::rename(path_ + suffix, away + suffix);
  }
  // The idle connection still holds the moved file: it is dropped before use, and no new one
  // can open while the file is away.
  auto write = pool_->Execute("INSERT INTO Suppliers (CompanyName) VALUES ('b')");
  ASSERT_FALSE(write.ok());
  EXPECT_THAT(write.error().text(), IsLibraryText("{lib}"));  // SQLite's words
  EXPECT_EQ(pool_->OpenCount(), 0);
  auto gone = pool_->Query("SELECT COUNT(*) FROM Suppliers");
  ASSERT_FALSE(gone.ok());
  EXPECT_THAT(gone.error().text(), IsLibraryText("{lib}"));
  EXPECT_FALSE(std::filesystem::exists(path_));  // no empty database made behind our back

  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::rename(away + suffix, path_ + suffix);
  }
  auto back = pool_->Query("SELECT COUNT(*) FROM Suppliers");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->values[0][0], Value(1));
}

TEST_F(SqliteTest, ClosedPoolRefusesWork) {
  pool_->Close();
  auto rows = pool_->Query("SELECT 1");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "sql: database is closed");
  EXPECT_FALSE(pool_->Ping().ok());
}

TEST(SqliteOpen, FailuresNameTheCause) {
  tr::testing::TempDir dir;
  EXPECT_THAT(OpenSqlite(dir.File("missing.db")).error().text(), IsLibraryText("{lib}"));
  Config config;
  config.Database.Driver = "sqlite";
  config.Database.Database = dir.File("no/such/dir/shop.db");
  EXPECT_FALSE(OpenPool(config).ok());
  EXPECT_FALSE(std::filesystem::exists(config.Database.Database));

  // A file that is not a database breaks the connection that reads it.
  std::string junk = dir.Write("junk.db", std::string(4096, 'x'));
  auto conn = OpenSqlite(junk);
  ASSERT_TRUE(conn.ok());
  auto rows = (*conn)->Query("SELECT * FROM Products");
  ASSERT_FALSE(rows.ok());
  EXPECT_THAT(rows.error().text(), IsLibraryText("{lib}"));
  EXPECT_TRUE((*conn)->Broken());
}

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

// Reads that share one connection and read transaction within a turn (SharedReads).
class SharedReadsTest : public SqliteTest {
 protected:
  void SetUp() override {
    scheduled = nullptr;
    schedules = 0;
    SqliteTest::SetUp();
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

// The write gate of the embedded database: writers of one file commit in the order they arrived,
// whether a transaction or a single statement, and readers never wait for it.
#include "db/sqlite/write_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "db/sqlite/sqlite_connection.h"
#include "support/temp_dir.h"

namespace tr::db {
namespace {

using std::chrono::steady_clock;

class WriteGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateSqliteDatabase(path_).ok());
    holder_ = Open();
    ASSERT_TRUE(holder_
                    ->Execute("CREATE TABLE Arrivals (Seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                              "Writer INTEGER, Step INTEGER)")
                    .ok());
  }

  std::unique_ptr<Connection> Open() {
    auto conn = OpenSqlite(path_);
    if (!conn.ok()) ADD_FAILURE() << conn.error().text();
    return conn.ok() ? std::move(conn).value() : nullptr;
  }

  // Waits (at most a minute) until `n` writers wait in line.
  bool AwaitLine(size_t n) {
    const auto deadline = steady_clock::now() + std::chrono::minutes(1);
    while (gate_->waiting() < n) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  tr::testing::TempDir dir_;
  std::string path_ = (dir_.path() / "gate.db").string();
  std::unique_ptr<Connection> holder_;
  std::shared_ptr<WriteGate> gate_ = WriteGateOf(path_);
};

// With the gate held by a transaction, writers queue one by one in a known order, every other one
// a transaction of two statements and the others single statements; once the holder commits they
// must commit in that order, a transaction's two rows side by side.
TEST_F(WriteGateTest, WritersCommitInTheOrderTheyArrived) {
  constexpr int kWriters = 16;
  std::vector<std::unique_ptr<Connection>> conns;
  for (int i = 0; i < kWriters; ++i) conns.push_back(Open());
  ASSERT_TRUE(holder_->Begin().ok());
  ASSERT_TRUE(holder_->Execute("INSERT INTO Arrivals (Writer, Step) VALUES (-1, 0)").ok());

  std::vector<std::jthread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([conn = conns[i].get(), i] {
      const char* insert = "INSERT INTO Arrivals (Writer, Step) VALUES (?, ?)";
      if (i % 2 == 0) {
        EXPECT_TRUE(conn->Execute(insert, {Value(int64_t{i}), Value(int64_t{0})}).ok()) << i;
        return;
      }
      Status begun = conn->Begin();
      EXPECT_TRUE(begun.ok()) << i << ": " << begun.error().text();
      EXPECT_TRUE(conn->Execute(insert, {Value(int64_t{i}), Value(int64_t{0})}).ok()) << i;
      EXPECT_TRUE(conn->Execute(insert, {Value(int64_t{i}), Value(int64_t{1})}).ok()) << i;
      EXPECT_TRUE(conn->Commit().ok()) << i;
    });
    ASSERT_TRUE(AwaitLine(static_cast<size_t>(i) + 1)) << "writer " << i << " never queued";
  }

  // Readers pass while the gate is held and writers wait.
  std::unique_ptr<Connection> reader = Open();
  auto count = reader->Query("SELECT COUNT(*) FROM Arrivals");
  ASSERT_TRUE(count.ok()) << count.error().text();
  EXPECT_EQ(count->values[0][0], Value(int64_t{0}));

  ASSERT_TRUE(holder_->Commit().ok());
  writers.clear();
  auto rows = reader->Query("SELECT Writer, Step FROM Arrivals ORDER BY Seq");
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  std::vector<std::pair<int64_t, int64_t>> got, want = {{-1, 0}};
  for (const auto& row : rows->values) got.emplace_back(row[0].int_value(), row[1].int_value());
  for (int i = 0; i < kWriters; ++i) {
    want.emplace_back(i, 0);
    if (i % 2 == 1) want.emplace_back(i, 1);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(gate_->waiting(), 0u);
}

// A writer whose turn does not come by its deadline leaves the line, and the gate goes on with
// the others; a rolled-back transaction hands the gate on as a commit does.
TEST_F(WriteGateTest, DeadlinesAndRollbacksHandTheGateOn) {
  WriteGate::Pass first = gate_->Enter(steady_clock::now());
  ASSERT_TRUE(first.held());
  EXPECT_FALSE(gate_->Enter(steady_clock::now() + std::chrono::milliseconds(20)).held());
  EXPECT_EQ(gate_->waiting(), 0u);
  first.Release();

  ASSERT_TRUE(holder_->Begin().ok());
  std::unique_ptr<Connection> next = Open();
  std::jthread writer(
      [&] { EXPECT_TRUE(next->Execute("INSERT INTO Arrivals (Writer) VALUES (1)").ok()); });
  ASSERT_TRUE(AwaitLine(1));
  ASSERT_TRUE(holder_->Rollback().ok());
  writer.join();
  EXPECT_TRUE(gate_->Enter(steady_clock::now()).held());
}

// Writers write through one connection the gate keeps: a transaction sees its own rows, and a
// connection closed in the middle of its transaction leaves nothing of it behind, neither its rows
// nor the transaction open for the next writer.
TEST_F(WriteGateTest, AConnectionClosedMidTransactionLeavesNothingBehind) {
  std::unique_ptr<Connection> leaving = Open();
  ASSERT_TRUE(leaving->Begin().ok());
  ASSERT_TRUE(leaving->Execute("INSERT INTO Arrivals (Writer) VALUES (1)").ok());
  auto own = leaving->Query("SELECT COUNT(*) FROM Arrivals");
  ASSERT_TRUE(own.ok()) << own.error().text();
  EXPECT_EQ(own->values[0][0], Value(int64_t{1}));
  leaving.reset();

  ASSERT_TRUE(holder_->Begin().ok()) << "the gate or the writing connection was left taken";
  ASSERT_TRUE(holder_->Execute("INSERT INTO Arrivals (Writer) VALUES (2)").ok());
  ASSERT_TRUE(holder_->Commit().ok());
  auto rows = Open()->Query("SELECT Writer FROM Arrivals");
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  ASSERT_EQ(rows->values.size(), 1u);
  EXPECT_EQ(rows->values[0][0], Value(int64_t{2}));
}

// Single statements queued behind a transaction are run by it as it leaves the gate, together in
// one transaction: each caller still gets its own statement's outcome, a failure or the rows it
// changed, and a failure among them costs the others nothing.
TEST_F(WriteGateTest, QueuedStatementsGetTheirOwnOutcome) {
  ASSERT_TRUE(
      holder_->Execute("INSERT INTO Arrivals (Seq, Writer, Step) VALUES (1, 0, 0), (2, 0, 0)")
          .ok());
  struct Statement {
    const char* sql;
    bool ok;
    int64_t changed;
  };
  const std::vector<std::vector<Statement>> batches = {
      {
          {"UPDATE Arrivals SET Step = Step + 1 WHERE Writer = 0", true, 2},
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (1, 1)", false, 0},  // the key is taken
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (3, 3)", true, 1},
      },
      {
          {"UPDATE Arrivals SET Step = Step + 1 WHERE Writer = 0", true, 2},
          {"DELETE FROM Arrivals WHERE Writer = 99", true, 0},
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (4, 4)", true, 1},
      },
  };
  for (const auto& batch : batches) {
    ASSERT_TRUE(holder_->Begin().ok());
    std::vector<std::unique_ptr<Connection>> conns;
    std::vector<std::jthread> writers;
    for (const Statement& st : batch) {
      conns.push_back(Open());
      writers.emplace_back([conn = conns.back().get(), &st] {
        auto changed = conn->Execute(st.sql);
        EXPECT_EQ(changed.ok(), st.ok) << st.sql;
        if (changed.ok()) {
          EXPECT_EQ(*changed, st.changed) << st.sql;
        }
      });
      ASSERT_TRUE(AwaitLine(writers.size()));
    }
    ASSERT_TRUE(holder_->Commit().ok());
    writers.clear();
    EXPECT_EQ(gate_->waiting(), 0u);
  }
  // Each update ran once, and the rows of the statements that succeeded are there.
  auto rows = Open()->Query("SELECT Seq, Writer, Step FROM Arrivals ORDER BY Seq");
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  std::vector<std::vector<Value>> want = {
      {Value(int64_t{1}), Value(int64_t{0}), Value(int64_t{2})},
      {Value(int64_t{2}), Value(int64_t{0}), Value(int64_t{2})},
      {Value(int64_t{3}), Value(int64_t{3}), Value()},
      {Value(int64_t{4}), Value(int64_t{4}), Value()},
  };
  EXPECT_EQ(rows->values, want);
  EXPECT_TRUE(gate_->Enter(steady_clock::now()).held());
}

}  // namespace
}  // namespace tr::db

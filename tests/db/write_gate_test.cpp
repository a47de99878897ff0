// The write gate of the embedded database: writers of one file commit in the order they arrived,
// whether a transaction or a single statement, and readers never wait for it.
#include "db/sqlite/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "db/sqlite/sqlite_connection.h"
#include "support/planted_faults.h"
#include "support/temp_dir.h"
#include "support/write_lock_elsewhere.h"

namespace tr::db {
namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Rows of a query, or none (with a test failure) when it failed.
std::vector<std::vector<Value>> RowsOf(Connection& conn, std::string_view sql) {
  auto rows = conn.Query(sql);
  if (!rows.ok()) {
    ADD_FAILURE() << sql << ": " << rows.error().text();
    return {};
  }
  return rows->values;
}

// Waits (at most a minute) until `n` writers wait in line at `gate`.
bool AwaitLine(WriteGate& gate, size_t n) {
  const auto deadline = steady_clock::now() + std::chrono::minutes(1);
  while (gate.waiting() < n) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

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

  bool AwaitLine(size_t n) { return tr::db::AwaitLine(*gate_, n); }

  // Runs `write(conn, i)` for each i < n on a connection of its own, queued in that order behind a
  // transaction of holder_ that writes nothing; once all are in line, runs `then` and rolls the
  // holder's transaction back, and returns when every writer is done.
  void QueueBehindTransaction(
      size_t n, const std::function<void(Connection&, size_t)>& write,
      const std::function<void()>& then = [] {}) {
    ASSERT_TRUE(holder_->Begin().ok());
    std::vector<std::unique_ptr<Connection>> conns;
    std::vector<std::jthread> writers;
    for (size_t i = 0; i < n; ++i) {
      conns.push_back(Open());
      writers.emplace_back([&write, conn = conns.back().get(), i] { write(*conn, i); });
      ASSERT_TRUE(AwaitLine(i + 1)) << "writer " << i << " never queued";
    }
    then();
    ASSERT_TRUE(holder_->Rollback().ok());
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
    QueueBehindTransaction(batch.size(), [&](Connection& conn, size_t i) {
      const Statement& st = batch[i];
      auto changed = conn.Execute(st.sql);
      EXPECT_EQ(changed.ok(), st.ok) << st.sql;
      if (changed.ok()) {
        EXPECT_EQ(*changed, st.changed) << st.sql;
      }
    });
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

// The file is moved away from the database path while writers wait behind a transaction, and a
// new database is made at the path (a restore, a shop's own tool): the single statements queued
// behind it, run in a batch of one or of several, land in the file at the path, and a transaction
// whose file moved before its commit is not told it was saved.
TEST_F(WriteGateTest, NoWriteGoesIntoAFileMovedAway) {
  std::vector<std::string> moved;
  const auto move_away = [&] {
    moved.push_back(dir_.File("away" + std::to_string(moved.size()) + ".db"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::rename(path_ + suffix, moved.back() + suffix);
    }
    ASSERT_TRUE(CreateSqliteDatabase(path_).ok());
  };
  const char* insert = "INSERT INTO Suppliers (CompanyName) VALUES (?)";
  const char* count = "SELECT COUNT(*) FROM Suppliers WHERE CompanyName = ?";
  int next_name = 0;
  for (size_t batch : {1u, 3u}) {
    SCOPED_TRACE(batch);
    std::vector<std::string> names;
    for (size_t i = 0; i < batch; ++i) names.push_back("s" + std::to_string(next_name++));
    std::vector<char> saved(batch, 0);
    QueueBehindTransaction(
        batch,
        [&](Connection& conn, size_t i) {
          saved[i] = conn.Execute(insert, {Value(names[i])}).ok();
        },
        move_away);
    std::unique_ptr<Connection> at_path = Open();
    for (size_t i = 0; i < batch; ++i) {
      EXPECT_TRUE(saved[i]) << names[i];
      auto found = at_path->Query(count, {Value(names[i])});
      ASSERT_TRUE(found.ok()) << found.error().text();
      EXPECT_EQ(found->values[0][0], Value(int64_t{saved[i] ? 1 : 0})) << names[i];
    }
  }

  ASSERT_TRUE(holder_->Begin().ok());
  ASSERT_TRUE(holder_->Execute(insert, {Value("late")}).ok());
  move_away();
  EXPECT_FALSE(holder_->Commit().ok());
  (void)holder_->Rollback();
  for (const std::string& file : {moved.back(), path_}) {
    auto found = OpenSqlite(file).value()->Query(count, {Value("late")});
    ASSERT_TRUE(found.ok()) << found.error().text();
    EXPECT_EQ(found->values[0][0], Value(int64_t{0})) << file;
  }
}

// A trigger that raises ROLLBACK ends the whole transaction, after which SQLite would commit each
// later statement alone: the transaction's later statements fail without running, its commit
// fails, and the gate goes on to the next writer at once.
TEST_F(WriteGateTest, NothingRunsOnAfterSqliteEndedTheTransaction) {
  ASSERT_TRUE(holder_
                  ->Execute("CREATE TRIGGER ends_it BEFORE INSERT ON Arrivals WHEN NEW.Writer < 0 "
                            "BEGIN SELECT RAISE(ROLLBACK, 'planted'); END")
                  .ok());
  std::unique_ptr<Connection> conn = Open();
  ASSERT_TRUE(conn->Begin().ok());
  ASSERT_TRUE(conn->Execute("INSERT INTO Arrivals (Writer) VALUES (1)").ok());
  auto ending = conn->Execute("INSERT INTO Arrivals (Writer) VALUES (-1)");
  ASSERT_FALSE(ending.ok());
  EXPECT_EQ(ending.error().text(), "planted");
  EXPECT_TRUE(gate_->Enter(steady_clock::now()).held());

  EXPECT_FALSE(conn->Execute("INSERT INTO Arrivals (Writer) VALUES (2)").ok());
  EXPECT_FALSE(conn->Query("SELECT COUNT(*) FROM Arrivals").ok());
  EXPECT_FALSE(conn->Commit().ok());
  EXPECT_TRUE(RowsOf(*holder_, "SELECT Writer FROM Arrivals").empty());

  // The connection's next transaction is a transaction again.
  ASSERT_TRUE(conn->Begin().ok());
  ASSERT_TRUE(conn->Execute("INSERT INTO Arrivals (Writer) VALUES (3)").ok());
  ASSERT_TRUE(conn->Commit().ok());
  EXPECT_EQ(RowsOf(*holder_, "SELECT Writer FROM Arrivals"),
            std::vector<std::vector<Value>>{{Value(int64_t{3})}});
}

// Statements with RETURNING run in a batch give each caller its own rows, also when one of them
// fails and each is run again alone.
TEST_F(WriteGateTest, ReturnedRowsInABatchAreEachCallersOwn) {
  struct Statement {
    const char* sql;
    std::vector<std::vector<Value>> rows;  // none: it fails
  };
  const auto row = [](int64_t seq, int64_t writer) {
    return std::vector<Value>{Value(seq), Value(writer)};
  };
  const std::vector<std::vector<Statement>> batches = {
      {
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (1, 1) RETURNING Seq, Writer", {row(1, 1)}},
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (2, 2) RETURNING Seq, Writer", {row(2, 2)}},
      },
      {
          {"UPDATE Arrivals SET Step = 1 RETURNING Seq, Writer", {row(1, 1), row(2, 2)}},
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (1, 9) RETURNING Seq, Writer", {}},
          {"INSERT INTO Arrivals (Seq, Writer) VALUES (3, 3) RETURNING Seq, Writer", {row(3, 3)}},
      },
  };
  for (const auto& batch : batches) {
    QueueBehindTransaction(batch.size(), [&](Connection& conn, size_t i) {
      const Statement& st = batch[i];
      auto rows = conn.Query(st.sql);
      ASSERT_EQ(rows.ok(), !st.rows.empty()) << st.sql;
      if (rows.ok()) {
        EXPECT_EQ(rows->values, st.rows) << st.sql;
      }
    });
  }
  EXPECT_EQ(RowsOf(*holder_, "SELECT Seq, Writer FROM Arrivals ORDER BY Seq"),
            (std::vector<std::vector<Value>>{row(1, 1), row(2, 2), row(3, 3)}));
}

// The batch's commit fails: each statement is run again alone in its own turn, so each caller gets
// its own outcome and nothing is applied twice. Driven on a gate of its own, whose writing
// connection plants the failing commit.
TEST_F(WriteGateTest, ABatchWhoseCommitFailsIsRunAgainOneByOne) {
  constexpr int kCallers = 3;
  ASSERT_TRUE(
      holder_->Execute("INSERT INTO Arrivals (Writer, Step) VALUES (0, 0), (1, 0), (2, 0)").ok());
  auto faults = std::make_shared<tr::testing::PlantedFaults>();
  const auto open_writer = [&] {
    return std::make_unique<tr::testing::FaultyConnection>(Open(), faults);
  };
  WriteGate gate;
  WriteGate::Pass first = gate.Enter(steady_clock::now() + 1min);
  gate.writer(first) = open_writer();
  faults->failing_commits = 1;

  std::vector<int64_t> changed(kCallers, -1);
  std::vector<WriteGate::Job> jobs;
  for (int i = 0; i < kCallers; ++i) {
    jobs.emplace_back([i, &changed](Connection& writer) {
      auto done = writer.Execute("UPDATE Arrivals SET Step = Step + 1 WHERE Writer = ?",
                                 {Value(int64_t{i})});
      changed[i] = done.ok() ? *done : -1;
      return done.ok();
    });
  }
  std::vector<char> own_turn(kCallers, 0), told_ok(kCallers, 0);
  std::vector<std::jthread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      bool ran = false;
      WriteGate::Pass pass = gate.Enter(steady_clock::now() + 1min, &jobs[i], &ran);
      own_turn[i] = pass.held();
      if (!pass.held()) {
        told_ok[i] = ran;
        return;
      }
      // What a connection's own turn does: a writing connection the batch closed is opened anew.
      std::unique_ptr<Connection>& writer = gate.writer(pass);
      if (writer == nullptr) writer = open_writer();
      told_ok[i] = jobs[i](*writer);
    });
    ASSERT_TRUE(tr::db::AwaitLine(gate, static_cast<size_t>(i) + 1));
  }
  first.Release();
  callers.clear();
  EXPECT_EQ(faults->failing_commits, 0) << "the batch never reached its commit";
  for (int i = 0; i < kCallers; ++i) {
    EXPECT_TRUE(own_turn[i]) << i;
    EXPECT_TRUE(told_ok[i]) << i;
    EXPECT_EQ(changed[i], 1) << i;
  }
  EXPECT_EQ(RowsOf(*holder_, "SELECT COUNT(*) FROM Arrivals WHERE Step = 1"),
            std::vector<std::vector<Value>>{{Value(int64_t{kCallers})}});
}

// Another process takes the write lock just as the writer ahead leaves the gate with single
// statements behind it: the batch does not wait for that lock (the writer leaving goes on at once),
// and each statement waits for it in its own turn, runs once and is told so.
TEST_F(WriteGateTest, ABatchWaitsForNoOtherProcess) {
  constexpr int kWriters = 3;
  WriteGate::Pass first = gate_->Enter(steady_clock::now());
  ASSERT_TRUE(first.held());
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<char> told_ok(kWriters, 0);
  std::vector<std::jthread> writers;
  for (int i = 0; i < kWriters; ++i) {
    conns.push_back(Open());
    writers.emplace_back([&, i, conn = conns.back().get()] {
      told_ok[i] =
          conn->Execute("INSERT INTO Arrivals (Writer) VALUES (?)", {Value(int64_t{i})}).ok();
    });
    ASSERT_TRUE(AwaitLine(static_cast<size_t>(i) + 1));
  }
  tr::testing::WriteLockElsewhere other(path_);
  ASSERT_TRUE(other.held());
  const auto leaving = steady_clock::now();
  first.Release();
  EXPECT_LT(steady_clock::now() - leaving, 5s) << "the batch waited for the other process";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gate_->waiting(), static_cast<size_t>(kWriters - 1));  // the first waits in its turn
  other.Release();
  writers.clear();
  EXPECT_EQ(told_ok, std::vector<char>(kWriters, 1));
  EXPECT_EQ(RowsOf(*holder_, "SELECT Writer FROM Arrivals ORDER BY Seq"),
            (std::vector<std::vector<Value>>{
                {Value(int64_t{0})}, {Value(int64_t{1})}, {Value(int64_t{2})}}));
}

// Another process holds the write lock for 40 s, and on a second file for 70 s. On each, a
// transaction of this process waits for it in its turn, and single statements and another
// transaction wait in line behind it. Every writer is answered within SQLite's 30 s of its
// arrival (give or take a little), that the database is locked, and none of them is applied when
// the other process lets go.
TEST(WriteGateTimeLimit, EveryWriterIsAnsweredWithinItsTime) {
  constexpr int kWriters = 5;  // the first and the last a transaction, the others single statements
  constexpr auto kLimit = 30s, kMargin = 2s;
  tr::testing::TempDir dir;
  const auto run = [&](std::chrono::seconds hold) {
    SCOPED_TRACE(hold.count());
    const std::string path = dir.File("held" + std::to_string(hold.count()) + ".db");
    ASSERT_TRUE(CreateSqliteDatabase(path).ok());
    std::shared_ptr<WriteGate> gate = WriteGateOf(path);
    std::vector<std::unique_ptr<Connection>> conns;
    for (int i = 0; i < kWriters; ++i) conns.push_back(OpenSqlite(path).value());
    tr::testing::WriteLockElsewhere other(path);
    ASSERT_TRUE(other.held());
    const auto held_since = steady_clock::now();

    struct Answer {
      Status status;
      steady_clock::duration took{};
    };
    std::vector<Answer> answers(kWriters);
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&answers, i, conn = conns[i].get()] {
        const auto arrived = steady_clock::now();
        const Params name = {Value("w" + std::to_string(i))};
        const char* insert = "INSERT INTO Suppliers (CompanyName) VALUES (?)";
        Status s = Ok();
        if (i % 4 != 0) {
          auto done = conn->Execute(insert, name);
          if (!done.ok()) s = std::move(done).error();
        } else if (s = conn->Begin(); s.ok()) {
          auto done = conn->Execute(insert, name);
          s = done.ok() ? conn->Commit() : Status(std::move(done).error());
          (void)conn->Rollback();
        }
        answers[i] = {std::move(s), steady_clock::now() - arrived};
      });
      if (i == 0) {
        std::this_thread::sleep_for(200ms);  // in its turn, waiting for the lock
      } else {
        ASSERT_TRUE(AwaitLine(*gate, static_cast<size_t>(i)));
      }
    }
    writers.clear();
    for (int i = 0; i < kWriters; ++i) {
      ASSERT_FALSE(answers[i].status.ok()) << i;
      EXPECT_EQ(answers[i].status.error().text(), "database is locked") << i;
      EXPECT_LE(answers[i].took, kLimit + kMargin) << i;
    }
    std::this_thread::sleep_until(held_since + hold);
    other.Release();
    EXPECT_EQ(RowsOf(*OpenSqlite(path).value(), "SELECT COUNT(*) FROM Suppliers"),
              std::vector<std::vector<Value>>{{Value(int64_t{0})}});
  };
  std::jthread forty(run, 40s);
  run(70s);
}

}  // namespace
}  // namespace tr::db

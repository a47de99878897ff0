// Pool: the one set of database connections the whole service shares.
//
// Connections are opened on demand by the factory, kept idle for reuse up to the idle limit and
// never retired for age. A caller that finds no idle connection and the open limit reached waits
// until one is returned: the pool never fails because it is busy. A connection that reports
// Broken() (server went away, file moved) is closed instead of being kept, and an idle one that
// no longer looks alive is closed before it would be handed out, so the service recovers by
// itself once the database is back.
//
// Limits, as the configuration gives them: SetMaxIdleConns(n) keeps at most n idle connections
// (n <= 0: none); SetMaxOpenConns(n) allows at most n open ones (n <= 0: no limit) and lowers the
// idle limit to n when it is higher. Before any setting: 2 idle, no open limit.
//
// The pool is an Executor: Query/Execute there run on a free connection, one statement each.
// Statements that must share a connection use a Transaction (db/transaction.h) or Acquire().
// Short reads that a thread runs back to back may share one connection and its read transaction
// (SharedReads, below).
//
// Thread-safe. A caller that holds a lease and waits for a second one can wait forever when the
// open limit is 1: do not mix a transaction with pool statements under such a limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.h"
#include "db/dialect.h"
#include "util/result.h"

namespace tr::db {

class Pool;

// A connection borrowed from the pool; returned (or closed, when broken) when the lease ends.
class Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

 private:
  friend class Pool;
  friend class SharedReads;
  Lease(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  void Return();

  Pool* pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool final : public Executor {
 public:
  using Factory = std::function<Result<std::unique_ptr<Connection>>()>;

  // `dialect` is that of the factory's connections and outlives the pool.
  // REQUIRES (destructor): no Lease or Transaction outlives the pool.
  Pool(Factory factory, const Dialect& dialect);
  ~Pool() override;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A free connection, opened when needed; waits while the open limit is reached. Fails when a
  // new connection cannot be opened (the factory's error) or the pool is closed. A connection
  // this thread shares for reads (SharedReads) is given back first.
  Result<Lease> Acquire();

  void SetMaxIdleConns(int n);
  void SetMaxOpenConns(int n);

  // Borrows a connection and pings the database with it.
  Status Ping();

  // Closes the idle connections; from now on Acquire fails with "sql: database is closed" and
  // returned connections are closed.
  void Close();

  int OpenCount() const;
  int IdleCount() const;

  // What the pool has done so far, for the service's figures.
  struct Figures {
    int open = 0;
    int idle = 0;
    uint64_t waits = 0;                  // callers that found the open limit reached and waited
    std::chrono::nanoseconds waited{0};  // their time waiting, together
  };
  Figures figures() const;

  const Dialect& dialect() const override { return dialect_; }

 protected:
  Result<Rows> DoQuery(std::string_view sql, const Params& params) override;
  Result<int64_t> DoExecute(std::string_view sql, const Params& params) override;

 private:
  friend class Lease;
  friend class SharedReads;
  // Waits while the open limit is reached, or (!wait) fails at once then.
  Result<Lease> Borrow(bool wait = true);
  // Borrows a connection for this thread's shared reads and begins their read transaction;
  // false when none could be had (without waiting, unless `wait`) or begun.
  bool BeginShare(bool wait);
  Connection* SharedConnection();
  void Release(std::unique_ptr<Connection> conn);
  void TrimIdleLocked(std::vector<std::unique_ptr<Connection>>* to_close);

  Factory factory_;
  const Dialect& dialect_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;  // connections open, idle or leased
  int max_idle_ = 2;
  int max_open_ = 0;
  bool closed_ = false;
  uint64_t waits_ = 0;
  std::chrono::nanoseconds waited_{0};
};

// Lets the short reads that an event loop runs in one turn share one connection and, where the
// back end keeps one (SQLite in WAL mode), one read transaction: the read lock (a file lock and
// a mutex), the pool's lock and the moved-file check are then paid once a turn, not once a read.
//
// While a SharedReads lives, Query on its pool from this thread runs on the thread's shared
// connection, borrowed and begun by the first such read. The connection stays with the thread
// after the scope, for the next reads of the same turn, until End() runs on that thread: the
// scope hands End to `schedule` (the loop runs it once the handlers it has ready now have run)
// or, when `schedule` cannot take it, runs End itself as the scope closes.
//
// A shared read never answers from a snapshot older than a write this process has committed
// (CommitCount): when a write was committed since the transaction began, the read begins it
// anew. Execute, Acquire and transactions never share: they give the shared connection back
// first. A statement that writes fails on the shared connection instead of running uncommitted.
// A thread that ends gives back what it holds.
class SharedReads {
 public:
  // Hands `end` to whoever runs it later on this thread; false when it cannot.
  using Schedule = bool (*)(void (*end)());

  SharedReads(Pool& pool, Schedule schedule);
  ~SharedReads();
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;

  // Ends this thread's shared read transaction and gives its connection back to the pool.
  static void End();

  // Makes this thread hold a shared connection of `pool`, inside its read transaction, for the
  // reads of the coming scope, taking one only when it is free now (idle, or room under the open
  // limit to open one): it never waits for another caller to give one back. False when none is
  // free; then the reads must run where waiting does no harm. The connection's End goes to
  // `schedule`, as the scope's would.
  static bool HoldWithoutWaiting(Pool& pool, Schedule schedule);

 private:
  Pool* previous_;
  Schedule schedule_;
};

}  // namespace tr::db

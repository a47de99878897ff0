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
// (SharedReads, db/shared_reads.h).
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
#include "db/shared_reads.h"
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
  // The pool's side of SharedReads, defined in db/shared_reads.cpp beside the thread's share.
  // Gives back the connection this thread shares for reads when it is one of this pool's.
  void GiveBackSharedConnection();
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

}  // namespace tr::db

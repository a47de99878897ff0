// The interfaces statements run through.
//
// Executor: anything a statement can run on: one Connection, a Transaction (its connection) or
// the Pool (a free connection for each statement). Statement texts are written in SQL Server's
// syntax with "?" parameter markers; a back end that speaks another dialect translates the few
// constructs that differ (see Dialect::Translate). Every value reaches the database as a
// parameter.
//
// Connection: one session with the database, used by one thread at a time. Back ends
// (sqlite/sqlite_connection.h, odbc/odbc_connection.h) expose only a factory.
//
// Failures come back as an Error carrying the database's own message.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/value.h"
#include "util/result.h"

namespace tr::db {

class Dialect;

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs a statement that returns rows (the first result set it produces).
  Result<Rows> Query(std::string_view sql, const Params& params = {}) {
    return DoQuery(sql, params);
  }
  // Runs a statement and returns the number of rows it changed (0 when it changes none).
  Result<int64_t> Execute(std::string_view sql, const Params& params = {}) {
    return DoExecute(sql, params);
  }
  // The statement texts of the back end behind this executor.
  virtual const Dialect& dialect() const = 0;

 protected:
  virtual Result<Rows> DoQuery(std::string_view sql, const Params& params) = 0;
  virtual Result<int64_t> DoExecute(std::string_view sql, const Params& params) = 0;
};

// How many writes this process has committed so far, through any connection. A shared read
// compares it with the count when its transaction began: it must never answer from a snapshot
// older than a write whose answer has gone out.
uint64_t CommitCount();
// Told by a back end once a statement or transaction that writes has committed.
void CountCommit();

// How many statements, transactions and connection attempts the database refused or failed so
// far, through any connection (for the service's figures).
uint64_t DatabaseErrorCount();
void CountDatabaseError();

// What the statements and the commit of a transaction fail with once the database itself rolled
// the whole transaction back after the error `cause`.
Error TransactionEnded(const Error& cause);

class Connection : public Executor {
 public:
  // Starts a write transaction (SQLite: BEGIN IMMEDIATE, so writers queue at the start instead
  // of failing half-way; SQL Server: autocommit off). Some errors make the database roll back
  // the whole transaction (SQLite: I/O errors, a full disk, a ROLLBACK raised by a trigger; SQL
  // Server: an error in a trigger, a deadlock) and go on committing each statement alone: from
  // then on every statement of the transaction fails without running (TransactionEnded) and so
  // does Commit, until Rollback.
  virtual Status Begin() = 0;
  // Begins as Begin() does, but only if no other process holds the database's write lock now:
  // otherwise fails at once instead of waiting for it. Until the transaction ends, its
  // statements and its commit do not wait for another process's lock either. Baseline: Begin()
  // (a back end without such waits has nothing to skip).
  virtual Status BeginWithoutWaiting() { return Begin(); }
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;

  // True once a failure showed that the link to the database is gone (server away, file moved
  // or deleted), or that the session must not go on to the next user (settings left behind by a
  // transaction the server ended); the pool then closes the connection instead of keeping it.
  virtual bool Broken() const = 0;
  // A cheap check made before an idle connection is handed out again; baseline: !Broken().
  virtual bool Alive() { return !Broken(); }
  // Runs a trivial statement; fails when the database cannot be reached.
  virtual Status Ping();

  // Begins a read transaction that the following reads on this connection share (see
  // db/shared_reads.h), or returns false when the back end keeps none for this database.
  // Until EndSharedRead() a statement that writes fails instead of running uncommitted.
  virtual bool BeginSharedRead() { return false; }
  virtual void EndSharedRead() {}

 protected:
  Result<Rows> DoQuery(std::string_view sql, const Params& params) final;
  Result<int64_t> DoExecute(std::string_view sql, const Params& params) final;

  // Runs one statement: its rows go to *rows (when not null), the number of rows it changed to
  // *changed (when not null).
  virtual Status Run(std::string_view sql, const Params& params, Rows* rows, int64_t* changed) = 0;
};

}  // namespace tr::db

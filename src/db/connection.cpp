/*
 * Runs each statement through the back end's Run, returning either its rows or its change count,
 * and counts the failures. The process-wide commit and error counters are atomics, since
 * connections on different threads update them.
 */
#include "db/connection.h"

#include <atomic>

namespace tr::db {
namespace {

std::atomic<uint64_t> commits{0};
std::atomic<uint64_t> errors{0};

}  // namespace

uint64_t CommitCount() {
  return commits.load(std::memory_order_acquire);
}

void CountCommit() {
  // Release pairs with the acquire in CommitCount: a thread that sees the new count also sees what
  // the committing thread wrote before it.
  commits.fetch_add(1, std::memory_order_release);
}

uint64_t DatabaseErrorCount() {
  return errors.load(std::memory_order_relaxed);
}

void CountDatabaseError() {
  errors.fetch_add(1, std::memory_order_relaxed);
}

Result<Rows> Connection::DoQuery(std::string_view sql, const Params& params) {
  Rows rows;
  if (Status s = Run(sql, params, &rows, nullptr); !s.ok()) {
    CountDatabaseError();
    return std::move(s).error();
  }
  return rows;
}

Result<int64_t> Connection::DoExecute(std::string_view sql, const Params& params) {
  int64_t changed = 0;
  if (Status s = Run(sql, params, nullptr, &changed); !s.ok()) {
    CountDatabaseError();
    return std::move(s).error();
  }
  return changed;
}

Error TransactionEnded(const Error& cause) {
  return Error("the transaction was rolled back by the database after an error: " + cause.text());
}

Status Connection::Ping() {
  auto rows = Query("SELECT 1");
  if (!rows.ok()) return std::move(rows).error();
  return Ok();
}

}  // namespace tr::db

#include "db/transaction.h"

namespace tr::db {

Result<Transaction> Transaction::Begin(Pool& pool) {
  auto lease = pool.Acquire();
  if (!lease.ok()) return std::move(lease).error();
  Status s = (*lease)->Begin();
  if (!s.ok()) {
    CountDatabaseError();
    return std::move(s).error();
  }
  return Transaction(std::move(*lease));
}

Transaction::~Transaction() {
  // A moved-from transaction has no connection any more.
  if (active_ && lease_.operator->() != nullptr) (void)Rollback();
}

Status Transaction::Commit() {
  if (!active_) return Error("sql: transaction has already been committed or rolled back");
  active_ = false;
  Status s = lease_->Commit();
  if (!s.ok()) CountDatabaseError();
  // A commit that failed leaves nothing open on SQLite (the database rolls back), but a SQL
  // Server connection may still hold the transaction: end it before the connection goes back.
  if (!s.ok()) (void)lease_->Rollback();
  return s;
}

Status Transaction::Rollback() {
  if (!active_) return Ok();
  active_ = false;
  return lease_->Rollback();
}

Result<Rows> Transaction::DoQuery(std::string_view sql, const Params& params) {
  if (!active_) return Error("sql: transaction has already been committed or rolled back");
  return lease_->Query(sql, params);
}

Result<int64_t> Transaction::DoExecute(std::string_view sql, const Params& params) {
  if (!active_) return Error("sql: transaction has already been committed or rolled back");
  return lease_->Execute(sql, params);
}

}  // namespace tr::db

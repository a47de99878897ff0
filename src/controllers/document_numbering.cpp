/*
 * Serialises writers through named database locks and reads the highest purchase numbers under one
 * of them, all on the caller's executor.
 */
#include "controllers/document_numbering.h"

#include "db/record_io.h"

namespace tr {

Status LockArticles(db::Executor& tx) {
  return db::HoldNamedLock(tx, "tallyrack.products");
}

Result<NewestDocument> LockNewestDocument(db::Executor& tx) {
  if (Status locked = db::HoldNamedLock(tx, "tallyrack.documents"); !locked.ok()) {
    return std::move(locked).error();
  }
  auto rows = tx.Query("SELECT COUNT(*), MAX(AlbaranID), MAX(OrderID) FROM Purchase");
  if (!rows.ok()) return std::move(rows).error();
  NewestDocument newest;
  if (rows->empty()) return newest;
  const std::vector<db::Value>& row = rows->values[0];
  int64_t count = 0, albaran_id = 0;
  const db::Value* fields[] = {&row[0], &row[1], &row[2]};
  int64_t* outs[] = {&count, &albaran_id, &newest.order_id};
  for (size_t i = 0; i < 3; ++i) {
    // MAX yields NULL when no row has a value; skipping it leaves that output at 0.
    if (fields[i]->is_null()) continue;
    if (Status s = db::Convert(*fields[i], outs[i]); !s.ok()) return std::move(s).error();
  }
  newest.any = count > 0;
  // Tests the column, not the number, so a highest AlbaranID of 0 still counts as present.
  if (!row[1].is_null()) newest.albaran_id = albaran_id;
  return newest;
}

}  // namespace tr

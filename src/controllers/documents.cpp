/*
 * Offers named locks with the newest purchase numbers read under one of them, a purchase line
 * prefilled from a product, and the local time as a DateTime; the locking functions run on the
 * caller's executor, the other two touch no database.
 */
#include "controllers/documents.h"

#include <chrono>
#include <ctime>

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
    // An empty table gives NULL for both MAX columns, which leaves their outputs at 0.
    if (fields[i]->is_null()) continue;
    if (Status s = db::Convert(*fields[i], outs[i]); !s.ok()) return std::move(s).error();
  }
  newest.any = count > 0;
  if (!row[1].is_null()) newest.albaran_id = albaran_id;
  return newest;
}

// Fields not set here keep their PurchaseDetails defaults, for the caller to fill.
PurchaseDetails LineFor(const Products& product, int64_t order_id) {
  PurchaseDetails line;
  line.OrderId = order_id;
  line.ProductId = product.ProductId;
  line.UserCode = product.UserCode;
  line.BarCode = product.BarCode;
  line.ProductName = product.ProductName;
  line.Tax = product.Tax;
  return line;
}

DateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The part of the current second, from the same reading as the calendar fields: 5.123456 s after
  // the epoch leaves 123456, stored below as 123456000 nanoseconds.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  return DateTime{.year = local.tm_year + 1900,
                  .month = local.tm_mon + 1,
                  .day = local.tm_mday,
                  .hour = local.tm_hour,
                  .minute = local.tm_min,
                  .second = local.tm_sec,
                  .nanos = static_cast<int>(micros) * 1000};
}

}  // namespace tr

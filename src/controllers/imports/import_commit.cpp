/*
 * Applies a list of reviewed import rows to the database in one of two ways, both inside the
 * caller's transaction. The price mode looks products up directly and saves changed copies,
 * skipping rows that match nothing. The full mode takes its locks, numbers and totals a purchase
 * header, then sends each row through ProcessRow, which picks the lookup and leaves the writing to
 * parse. Both end in Commit; an earlier return with a failure leaves the transaction uncommitted.
 */
#include "controllers/imports/import_commit.h"

#include "controllers/document_numbering.h"
#include "controllers/imports/import_rows.h"
#include "controllers/product_lookup.h"
#include "db/record_io.h"
#include "log/process_log.h"
#include "records/local_time.h"
#include "records/number_helpers.h"
#include "util/numbers.h"

namespace tr {
namespace {

// The one total fills Cash, Paid and SubTotal alike. Only the supplier, address, number, total and
// time differ between imports; the rest are fixed values.
Purchase ImportHeader(const CommitOptions& o, int64_t albaran_id, double total) {
  Purchase p;
  p.SupplierId = o.supplier_id;
  p.AlbaranId = albaran_id;
  p.Cash = p.Paid = total;
  p.SubTotal = total;
  p.ExchangeRate = 8;
  p.EmployeeId = 1;
  p.FacturaId = 0;
  p.Final = "1";
  p.OrderDate = LocalNow();
  p.OrderType = 0;
  p.PayMode = "Dinero";
  p.ShipAddress = o.ship_address;
  p.Status = "已结账";
  p.TaxInclude = true;
  return p;
}

// Commits; logs `done_line` (unless empty) once committed.
std::optional<CommitFailure> Commit(db::Transaction& tx, std::string_view done_line) {
  if (Status s = tx.Commit(); !s.ok()) {
    plog::Printf("错误: 提交事务失败: {}", s.error());
    return CommitFailure::kCommit;
  }
  if (!done_line.empty()) plog::Printf("{}", done_line);
  return std::nullopt;
}

// The row's work by match mode (a mode other than 1, 2 or 3 does nothing); match mode 3 first
// checks that its two codes do not lead to two different products. Returns the failure, or
// nothing.
std::optional<CommitFailure> ProcessRow(const ImportContext& import, const ExcelDataRequest& row,
                                        int64_t pro_type) {
  // Used only once pro_type is known to be 1, 2 or 3, so the narrowing cannot change the mode.
  int type_process = static_cast<int>(pro_type);
  // Looks the row up once by each code before anything is written, so a conflict is found while
  // this row has changed nothing.
  if (pro_type == 3) {
    auto by_user = parseBefore(import, row, 1);
    if (!by_user.ok()) return CommitFailure::kRow;
    auto by_bar = parseBefore(import, row, 2);
    if (!by_bar.ok()) return CommitFailure::kRow;
    if (!by_user->empty() && !by_bar->empty() &&
        by_user->front().ProductId != by_bar->front().ProductId) {
      return CommitFailure::kTooManyMatches;
    }
    // Chooses the code that parse works by: 3 when the article code found a product or neither
    // code did, 4 when only the barcode did. For example, no match by article code and one by
    // barcode gives 4.
    type_process = !by_user->empty() || by_bar->empty() ? 3 : 4;
  } else if (pro_type != 1 && pro_type != 2) {
    return std::nullopt;
  }
  if (!parse(import, row, type_process).ok()) return CommitFailure::kRow;
  return std::nullopt;
}

}  // namespace

CommitOptions ReadCommitOptions(const http::Context& c) {
  const std::string supplier = c.Query("supplierId"), is_update = c.Query("isUpdate"),
                    ship_address = c.Query("shipAddress"),
                    only_price = c.Query("isOnlyUpdatePrice"), category = c.Query("categoryID"),
                    pro_type = c.Query("proType");
  plog::Printf(
      "查询参数: supplierId={}, isUpdate={}, shipAddress={}, isOnlyUpdatePrice={}, categoryID={}, "
      "proType={}",
      supplier, is_update, ship_address, only_price, category, pro_type);
  // A missing or unreadable number becomes 0, and a flag is set only by the exact text "true", so
  // "True" or "1" leaves it off. A pro_type of 0 makes the price mode search by barcode, while the
  // full mode then processes no row.
  CommitOptions o{.supplier_id = ParseInt64(supplier).value_or(0),
                  .category_id = ParseInt64(category).value_or(0),
                  .pro_type = ParseInt64(pro_type).value_or(0),
                  .is_update = is_update == "true",
                  .is_only_update_price = only_price == "true",
                  .ship_address = ship_address};
  plog::Printf(
      "解析后的参数: supplierId={}, isUpdate={}, isOnlyUpdatePrice={}, categoryID={}, "
      "proType={}",
      o.supplier_id, o.is_update, o.is_only_update_price, o.category_id, o.pro_type);
  return o;
}

std::optional<CommitFailure> UpdateSalePrices(db::Transaction& tx, const CommitOptions& o,
                                              const std::vector<ExcelDataRequest>& rows) {
  plog::Printf("进入只更新销售价模式");
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExcelDataRequest& row = rows[i];
    plog::Printf("处理第 {} 条数据: UserCode={}, BarCode={}", i + 1, row.UserCode, row.Barcode);
    // Barcode is the starting choice, so mode 2 and unknown modes only log below; modes 1 and 3
    // replace both the condition and its parameters, which must stay in step.
    std::string condition = "BarCode = ?";
    db::Params params = {row.Barcode};
    if (o.pro_type == 1) {
      condition = "UserCode = ?";
      params = {row.UserCode};
      plog::Printf("使用UserCode查询: {}", row.UserCode);
    } else if (o.pro_type == 2) {
      plog::Printf("使用BarCode查询: {}", row.Barcode);
    } else if (o.pro_type == 3) {
      // Both codes must match the same product here, unlike the full mode, which looks each one up
      // separately.
      condition = "UserCode = ? AND BarCode = ?";
      params = {row.UserCode, row.Barcode};
      plog::Printf("使用UserCode和BarCode查询: {}, {}", row.UserCode, row.Barcode);
    } else {
      plog::Printf("使用默认BarCode查询: {}", row.Barcode);
    }
    auto found = ProductsWhere(tx, condition, params);
    if (!found.ok()) plog::Printf("query Find err: {}", found.error());
    // A failed query is logged and then handled like a row without a match: the row is skipped and
    // the import goes on.
    if (!found.ok() || found->empty()) {
      plog::Printf("警告: 未找到商品，UserCode={}, BarCode={}", row.UserCode, row.Barcode);
      continue;
    }
    // When several products match, only the first one returned is changed.
    Products p = found->front();
    plog::Printf("找到商品: ID={}, UserCode={}", p.ProductId, p.UserCode);
    // The price and the tax are read here and not with ReadRowValues: this mode tells an empty
    // text from one that is no number in its log lines.
    if (!row.PricePurchase.empty()) {
      // A price that cannot be read leaves the product's present price in place, and the row's
      // other values are still saved.
      auto price = ParseDecimalReal(row.PricePurchase);
      if (!price.ok()) {
        plog::Printf("更新销售价 ParseFloat err: {}", price.error());
      } else {
        plog::Printf("条码:{} 更新销售价 原销售价为: {:.6f},新销售价为:{:.6f}", p.BarCode,
                     p.UnitPrice, *price);
        p.UnitPrice = *price;
      }
    }
    // An id of 0 or less, which is also what an absent parameter reads as, keeps the product's own
    // supplier; the category below follows the same rule.
    if (o.supplier_id > 0) {
      plog::Printf("更新供应商ID: {}", o.supplier_id);
      p.SupplierId = o.supplier_id;
    }
    if (o.category_id > 0) {
      plog::Printf("更新类别ID: {}", o.category_id);
      p.CategoryId = o.category_id;
    }
    // Unlike the price, the tax is always overwritten: an empty or unreadable text sets 0.21
    // whatever the product had before.
    if (row.Tax.empty()) {
      plog::Printf("使用默认税率: 0.21");
      p.Tax = 0.21f;
    } else if (auto tax = ParseDecimalReal32(row.Tax); tax.ok()) {
      plog::Printf("更新税率: {:.6f}", *tax);
      p.Tax = *tax;
    } else {
      plog::Printf("税率解析失败，使用默认税率: 0.21");
      p.Tax = 0.21f;
    }
    // Returning here skips the commit, so the products saved for earlier rows are undone too.
    if (auto saved = db::SaveRecord(tx, p); !saved.ok()) {
      plog::Printf("错误: 保存商品失败: {}", saved.error());
      return CommitFailure::kProductSave;
    }
    plog::Printf("商品更新成功: ID={}", p.ProductId);
  }
  plog::Printf("提交事务...");
  return Commit(tx, "只更新销售价模式处理完成");
}

std::optional<CommitFailure> CommitPurchase(db::Transaction& tx, const CommitOptions& o,
                                            const std::vector<ExcelDataRequest>& rows) {
  plog::Printf("进入完整数据插入模式");
  // Rows may create products: the article lock, after the document lock, keeps an article added
  // meanwhile from taking a code a row finds free.
  auto newest = LockNewestDocument(tx);
  if (newest.ok()) {
    // A failed article lock is stored in `newest`, so both locking steps share the error path
    // below and are answered as kNumbering.
    if (Status locked = LockArticles(tx); !locked.ok()) newest = std::move(locked).error();
  }
  if (!newest.ok()) {
    plog::Printf("错误: 获取采购单失败: {}", newest.error());
    return CommitFailure::kNumbering;
  }
  int64_t albaran_id = 1;
  // With a highest AlbaranID of 41 the new purchase takes 42; with none it takes 1. The document
  // lock, held until the transaction ends, keeps another import from taking the same number.
  if (newest->albaran_id) {
    albaran_id = *newest->albaran_id + 1;
    plog::Printf("获取最新albaranId: {}", albaran_id);
  } else {
    plog::Printf("使用默认albaranId: 1");
  }
  double total = 0;
  for (const ExcelDataRequest& row : rows) {
    // A subtotal that cannot be read adds nothing and stops nothing: "10.5", "abc" and "4.5" total
    // 15.
    if (auto v = ParseDecimalReal(row.SubTotal); v.ok()) total += *v;
  }
  plog::Printf("计算总金额: {:.6f}", total);
  Purchase header = ImportHeader(o, albaran_id, total);
  // An update inserts no purchase, but the header is still built, because the rows receive it
  // through the import context either way.
  if (!o.is_update) {
    if (Status s = db::InsertRecord(tx, &header); !s.ok()) {
      plog::Printf("错误: 创建采购单失败: {}", s.error());
      return CommitFailure::kHeaderInsert;
    }
  }
  // Rows one after another in request order; the first failure decides the answer and undoes all.
  const ImportContext import{.tx = &tx,
                             .supplier_id = o.supplier_id,
                             .category_id = o.category_id,
                             .is_update = o.is_update,
                             .header = &header};
  for (const ExcelDataRequest& row : rows) {
    if (auto failed = ProcessRow(import, row, o.pro_type)) return failed;
  }
  // The empty line keeps Commit from logging on success; a failed commit is still logged.
  return Commit(tx, "");
}

}  // namespace tr

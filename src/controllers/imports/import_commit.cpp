// Committing reviewed import rows (ScanController::InsertExcelData): the sale-price mode updates
// existing products only; the full mode records a settled purchase and processes every row
// (import_rows.h). Everything one request writes is one transaction.
#include "controllers/documents.h"
#include "controllers/envelope.h"
#include "controllers/imports/import_rows.h"
#include "controllers/imports/scan_controller.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "util/numbers.h"

namespace tr {
namespace {

// The query parameters of a commit, read as the import has always read them.
struct CommitOptions {
  int64_t supplier_id = 0, category_id = 0, pro_type = 0;
  bool is_update = false, is_only_update_price = false;
  std::string ship_address;
};

CommitOptions ReadOptions(const http::Context& c) {
  const std::string supplier = c.Query("supplierId"), is_update = c.Query("isUpdate"),
                    ship_address = c.Query("shipAddress"),
                    only_price = c.Query("isOnlyUpdatePrice"), category = c.Query("categoryID"),
                    pro_type = c.Query("proType");
  plog::Printf(
      "查询参数: supplierId={}, isUpdate={}, shipAddress={}, isOnlyUpdatePrice={}, categoryID={}, "
      "proType={}",
      supplier, is_update, ship_address, only_price, category, pro_type);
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

// Commits, answering either way.
void CommitAndAnswer(http::Context& c, db::Transaction& tx, std::string_view done_line) {
  if (Status s = tx.Commit(); !s.ok()) {
    plog::Printf("错误: 提交事务失败: {}", s.error());
    return Respond(c, 500, {.code = 500, .message = "提交事务失败"});
  }
  if (!done_line.empty()) plog::Printf("{}", done_line);
  Respond(c, 200, {.code = 200, .message = "解析成功"});
}

// Sets the sale price, supplier, category and tax of the products the rows name.
void UpdateSalePrices(http::Context& c, db::Transaction& tx, const CommitOptions& o,
                      const std::vector<ExcelDataRequest>& rows) {
  plog::Printf("进入只更新销售价模式");
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExcelDataRequest& row = rows[i];
    plog::Printf("处理第 {} 条数据: UserCode={}, BarCode={}", i + 1, row.UserCode, row.Barcode);
    std::string condition = "BarCode = ?";
    db::Params params = {row.Barcode};
    if (o.pro_type == 1) {
      condition = "UserCode = ?";
      params = {row.UserCode};
      plog::Printf("使用UserCode查询: {}", row.UserCode);
    } else if (o.pro_type == 2) {
      plog::Printf("使用BarCode查询: {}", row.Barcode);
    } else if (o.pro_type == 3) {
      condition = "UserCode = ? AND BarCode = ?";
      params = {row.UserCode, row.Barcode};
      plog::Printf("使用UserCode和BarCode查询: {}, {}", row.UserCode, row.Barcode);
    } else {
      plog::Printf("使用默认BarCode查询: {}", row.Barcode);
    }
    auto found =
        db::QueryRecords<Products>(tx, "SELECT * FROM Products WHERE " + condition, params);
    if (!found.ok()) plog::Printf("query Find err: {}", found.error());
    if (!found.ok() || found->empty()) {
      plog::Printf("警告: 未找到商品，UserCode={}, BarCode={}", row.UserCode, row.Barcode);
      continue;
    }
    Products p = found->front();
    plog::Printf("找到商品: ID={}, UserCode={}", p.ProductId, p.UserCode);
    if (!row.PricePurchase.empty()) {
      auto price = ParseDecimalReal(row.PricePurchase);
      if (!price.ok()) {
        plog::Printf("更新销售价 ParseFloat err: {}", price.error());
      } else {
        plog::Printf("条码:{} 更新销售价 原销售价为: {:.6f},新销售价为:{:.6f}", p.BarCode,
                     p.UnitPrice, *price);
        p.UnitPrice = *price;
      }
    }
    if (o.supplier_id > 0) {
      plog::Printf("更新供应商ID: {}", o.supplier_id);
      p.SupplierId = o.supplier_id;
    }
    if (o.category_id > 0) {
      plog::Printf("更新类别ID: {}", o.category_id);
      p.CategoryId = o.category_id;
    }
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
    if (auto saved = db::SaveRecord(tx, p); !saved.ok()) {
      plog::Printf("错误: 保存商品失败: {}", saved.error());
      return Respond(c, 500, {.code = 500, .message = "保存商品失败"});
    }
    plog::Printf("商品更新成功: ID={}", p.ProductId);
  }
  plog::Printf("提交事务...");
  CommitAndAnswer(c, tx, "只更新销售价模式处理完成");
}

// The row's work by match mode; match mode 3 first checks that its two codes do not lead to two
// different products.
Status ProcessRow(const ImportContext& import, const ExcelDataRequest& row, int64_t pro_type) {
  if (pro_type == 1 || pro_type == 2) return parse(import, row, static_cast<int>(pro_type));
  if (pro_type != 3) return Ok();
  auto by_user = parseBefore(import, row, 1);
  if (!by_user.ok()) return std::move(by_user).error();
  auto by_bar = parseBefore(import, row, 2);
  if (!by_bar.ok()) return std::move(by_bar).error();
  if (!by_user->empty() && !by_bar->empty() &&
      by_user->front().ProductId != by_bar->front().ProductId) {
    return Error("重复率过高");
  }
  return parse(import, row, !by_user->empty() || by_bar->empty() ? 3 : 4);
}

void CommitPurchase(http::Context& c, db::Transaction& tx, const CommitOptions& o,
                    const std::vector<ExcelDataRequest>& rows) {
  plog::Printf("进入完整数据插入模式");
  // Rows may create products: the article lock, after the document lock, keeps an article added
  // meanwhile from taking a code a row finds free.
  auto newest = LockNewestDocument(tx);
  if (newest.ok()) {
    if (Status locked = LockArticles(tx); !locked.ok()) newest = std::move(locked).error();
  }
  if (!newest.ok()) {
    plog::Printf("错误: 获取采购单失败: {}", newest.error());
    return Respond(c, 500, {.code = 500, .message = "获取采购单失败"});
  }
  int64_t albaran_id = 1;
  if (newest->albaran_id) {
    albaran_id = *newest->albaran_id + 1;
    plog::Printf("获取最新albaranId: {}", albaran_id);
  } else {
    plog::Printf("使用默认albaranId: 1");
  }
  double total = 0;
  for (const ExcelDataRequest& row : rows) {
    if (auto v = ParseDecimalReal(row.SubTotal); v.ok()) total += *v;
  }
  plog::Printf("计算总金额: {:.6f}", total);
  Purchase header = ImportHeader(o, albaran_id, total);
  if (!o.is_update) {
    if (Status s = db::InsertRecord(tx, &header); !s.ok()) {
      plog::Printf("错误: 创建采购单失败: {}", s.error());
      return Respond(c, 500, {.code = 500, .message = "创建采购单失败"});
    }
  }
  // Rows one after another in request order; the first error decides the answer and undoes all.
  const ImportContext import{.tx = &tx,
                             .supplier_id = o.supplier_id,
                             .category_id = o.category_id,
                             .is_update = o.is_update,
                             .header = &header};
  for (const ExcelDataRequest& row : rows) {
    Status s = ProcessRow(import, row, o.pro_type);
    if (s.ok()) continue;
    if (s.error().text() == "重复率过高") {
      return Respond(c, 500, {.code = 601, .message = "重复率过高，已终止，建议电脑输入"});
    }
    return Respond(c, 500, {.code = 500, .message = "解析失败"});
  }
  CommitAndAnswer(c, tx, "");
}

}  // namespace

// No supplier document a shop receives has more rows than this; the cap bounds what one request's
// rows cost (a row's record takes about 400 bytes whatever its JSON holds, `{}` included).
constexpr size_t kMaxImportRows = 200'000;

void ScanController::InsertExcelData(http::Context& c) {
  std::vector<ExcelDataRequest> rows;
  if (Status s = BindListBody(c, &rows, kMaxImportRows); !s.ok()) {
    plog::Printf("错误: Excel数据请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收Excel数据插入请求，数据条数: {}", rows.size());
  const CommitOptions options = ReadOptions(c);
  plog::Printf("开始数据库事务...");
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    plog::Printf("错误: 开启事务失败: {}", tx.error());
    return Respond(c, 500, {.code = 500, .message = "开启事务失败"});
  }
  if (options.is_only_update_price) return UpdateSalePrices(c, *tx, options, rows);
  CommitPurchase(c, *tx, options, rows);
}

}  // namespace tr

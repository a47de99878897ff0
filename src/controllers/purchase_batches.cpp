// The two batch updates of PurchaseDetailsController. Each applies its whole list in one
// transaction, with one update statement per table that carries every item in a CASE expression,
// and rolls back everything on the first failure. The two routes word their messages differently
// (full-width colons in the price route, ASCII colons and a blank in the stock route).
#include <map>

#include "controllers/envelope.h"
#include "controllers/purchase_details_controller.h"
#include "db/column_text.h"
#include "db/dialect.h"
#include "db/pool.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"

namespace tr {
namespace {

// "CASE <column> WHEN ? THEN <then> ... <end>", one WHEN per item.
std::string CaseText(std::string_view column, std::string_view then, size_t items,
                     std::string_view end) {
  std::string text = fmt::format("CASE {} ", column);
  for (size_t i = 0; i < items; ++i) text += fmt::format("WHEN ? THEN {} ", then);
  return text + std::string(end);
}

// "UPDATE <table> SET <column> = <case> WHERE <key> IN (?, ...)".
std::string CaseUpdate(std::string_view table, std::string_view column, std::string_view key,
                       const std::string& case_text, size_t items) {
  return fmt::format("UPDATE {} SET {} = {} WHERE {} IN ({})", table, column, case_text, key,
                     db::Placeholders(items));
}

}  // namespace

void PurchaseDetailsController::UpdateUnitPriceShenHeBatch(http::Context& c) {
  std::vector<UnitPriceShenHeItem> items;
  if (Status s = json::BindBodyList(c.body(), &items); !s.ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误：" + s.error().text()});
  }
  if (items.empty()) return Respond(c, 400, {.code = 400, .message = "商品列表不能为空"});

  // Validated before anything is written; a product named twice takes its last price.
  std::map<std::string, double> price_of;
  for (size_t i = 0; i < items.size(); ++i) {
    auto price = ParseDecimalReal(items[i].UnitPrice);
    if (!price.ok()) {
      return Respond(c, 400,
                     {.code = 400,
                      .message = fmt::format(
                          "第{}个商品的价格格式错误，必须是有效的数字（支持小数）", i + 1)});
    }
    if (*price < 0) {
      return Respond(c, 400,
                     {.code = 400, .message = fmt::format("第{}个商品的价格不能为负数", i + 1)});
    }
    price_of[items[i].ProductId] = *price;
  }

  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    return Respond(c, 500, {.code = 500, .message = "开启事务失败：" + tx.error().text()});
  }
  db::ConvertedParams params;
  for (const UnitPriceShenHeItem& item : items) {
    params.Text<Products>("ProductID", item.ProductId).Add(price_of[item.ProductId]);
  }
  for (const UnitPriceShenHeItem& item : items) params.Text<Products>("ProductID", item.ProductId);
  const std::string sql = CaseUpdate("Products", "PricePurchase", "ProductID",
                                     CaseText("ProductID", "?", items.size(), "END"), items.size());
  auto changed = db::Execute(*tx, sql, params);
  if (!changed.ok()) {
    return Respond(c, 500, {.code = 500, .message = "更新数据库失败：" + changed.error().text()});
  }
  if (*changed == 0) {
    return Respond(c, 404, {.code = 404, .message = "未找到任何指定的商品ID，更新失败"});
  }
  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, {.code = 500, .message = "提交事务失败：" + s.error().text()});
  }
  Respond(c, 200, {.code = 200, .message = "批量更新成功"});
}

void PurchaseDetailsController::BatchUpdateStockAndSubTotal(http::Context& c) {
  std::vector<BatchItem> items;
  if (Status s = json::BindBodyList(c.body(), &items); !s.ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  if (items.empty()) return Respond(c, 400, {.code = 400, .message = "请求数组不能为空"});

  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    return Respond(c, 500, {.code = 500, .message = "开启事务失败: " + tx.error().text()});
  }

  // Stock: the first item of a product adds its amount (CASE takes the first WHEN that matches).
  db::ConvertedParams stock;
  for (const BatchItem& item : items) {
    stock.Text<Products>("ProductID", item.ProductId)
        .Text<Products>("UnitsInStock", item.UnitsInStock);
  }
  for (const BatchItem& item : items) stock.Text<Products>("ProductID", item.ProductId);
  const std::string stock_sql = CaseUpdate(
      "Products", "UnitsInStock", "ProductID",
      CaseText("ProductID", "COALESCE(UnitsInStock, 0) + ?", items.size(), "ELSE UnitsInStock END"),
      items.size());
  if (auto changed = db::Execute(*tx, stock_sql, stock); !changed.ok()) {
    return Respond(
        c, 500,
        {.code = 500, .message = "批量更新库存失败: " + changed.error().text(), .sql = stock_sql});
  }

  // Totals: a purchase named by several items takes the first item's total.
  db::ConvertedParams totals;
  for (const BatchItem& item : items) {
    totals.Text<Purchase>("OrderID", item.OrderId).Text<Purchase>("SubTotal", item.SubTotal);
  }
  for (const BatchItem& item : items) totals.Text<Purchase>("OrderID", item.OrderId);
  const std::string total_sql =
      CaseUpdate("Purchase", "subTotal", "OrderID",
                 CaseText("OrderID", "?", items.size(), "ELSE subTotal END"), items.size());
  if (auto changed = db::Execute(*tx, total_sql, totals); !changed.ok()) {
    return Respond(
        c, 500,
        {.code = 500, .message = "批量更新小计失败: " + changed.error().text(), .sql = total_sql});
  }

  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, {.code = 500, .message = "提交事务失败: " + s.error().text()});
  }
  const auto count = static_cast<int64_t>(items.size());
  Respond(c, 200,
          {.code = 200, .message = fmt::format("已成功批量更新{}项数据", count), .count = count});
}

}  // namespace tr

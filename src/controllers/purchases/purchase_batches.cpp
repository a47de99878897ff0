// The two batch updates of PurchaseDetailsController. Each applies its whole list in one
// transaction, with update statements that carry their items in CASE expressions, and rolls back
// everything on the first failure. The two routes word their messages differently (full-width
// colons in the price route, ASCII colons and a blank in the stock route).
//
// SQL Server takes at most 2,100 parameters a statement, so a long list is written in several
// statements of the one transaction, kItemsPerStatement items (three parameters each) at a time.
#include <map>
#include <span>

#include "controllers/envelope.h"
#include "controllers/purchases/purchase_details_controller.h"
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

constexpr size_t kItemsPerStatement = 600;

// The items of `list` cut into the runs that one statement each writes, in list order.
template <typename T>
std::vector<std::span<const T>> StatementRuns(const std::vector<T>& list) {
  std::vector<std::span<const T>> runs;
  for (size_t from = 0; from < list.size(); from += kItemsPerStatement) {
    runs.emplace_back(list.data() + from, std::min(kItemsPerStatement, list.size() - from));
  }
  return runs;
}

// "CASE <column> WHEN ? THEN <then> ... <end>", one WHEN per item.
std::string CaseText(std::string_view column, std::string_view then, size_t items,
                     std::string_view end) {
  std::string text = fmt::format("CASE {} ", column);
  for (size_t i = 0; i < items; ++i) text += fmt::format("WHEN ? THEN {} ", then);
  return text + std::string(end);
}

// "UPDATE <table> SET <column> = <value> WHERE <key> IN (?, ...)".
std::string CaseUpdate(std::string_view table, std::string_view column, std::string_view key,
                       const std::string& value, size_t items) {
  return fmt::format("UPDATE {} SET {} = {} WHERE {} IN ({})", table, column, value, key,
                     db::Placeholders(items));
}

// The stock after a run of items: every item adds its amount to its product, so a product named
// by several items gains all of them (one CASE per item, each adding 0 to other products).
std::string StockSum(size_t items) {
  std::string text = "COALESCE(UnitsInStock, 0)";
  for (size_t i = 0; i < items; ++i) text += " + CASE ProductID WHEN ? THEN ? ELSE 0 END";
  return text;
}

}  // namespace

void PurchaseDetailsController::UpdateUnitPriceShenHeBatch(http::Context& c) {
  std::vector<UnitPriceShenHeItem> items;
  if (Status s = BindListBody(c, &items); !s.ok()) {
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
  int64_t changed = 0;
  for (std::span<const UnitPriceShenHeItem> run : StatementRuns(items)) {
    db::ConvertedParams params;
    for (const UnitPriceShenHeItem& item : run) {
      params.Text<Products>("ProductID", item.ProductId).Add(price_of[item.ProductId]);
    }
    for (const UnitPriceShenHeItem& item : run) params.Text<Products>("ProductID", item.ProductId);
    const std::string sql = CaseUpdate("Products", "PricePurchase", "ProductID",
                                       CaseText("ProductID", "?", run.size(), "END"), run.size());
    auto run_changed = db::Execute(*tx, sql, params);
    if (!run_changed.ok()) {
      return Respond(c, 500,
                     {.code = 500, .message = "更新数据库失败：" + run_changed.error().text()});
    }
    changed += *run_changed;
  }
  if (changed == 0) {
    return Respond(c, 404, {.code = 404, .message = "未找到任何指定的商品ID，更新失败"});
  }
  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, {.code = 500, .message = "提交事务失败：" + s.error().text()});
  }
  Respond(c, 200, {.code = 200, .message = "批量更新成功"});
}

void PurchaseDetailsController::BatchUpdateStockAndSubTotal(http::Context& c) {
  std::vector<BatchItem> items;
  if (Status s = BindListBody(c, &items); !s.ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  if (items.empty()) return Respond(c, 400, {.code = 400, .message = "请求数组不能为空"});

  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    return Respond(c, 500, {.code = 500, .message = "开启事务失败: " + tx.error().text()});
  }

  for (std::span<const BatchItem> run : StatementRuns(items)) {
    db::ConvertedParams stock;
    for (const BatchItem& item : run) {
      stock.Text<Products>("ProductID", item.ProductId)
          .Text<Products>("UnitsInStock", item.UnitsInStock);
    }
    for (const BatchItem& item : run) stock.Text<Products>("ProductID", item.ProductId);
    const std::string sql =
        CaseUpdate("Products", "UnitsInStock", "ProductID", StockSum(run.size()), run.size());
    if (auto changed = db::Execute(*tx, sql, stock); !changed.ok()) {
      return Respond(
          c, 500,
          {.code = 500, .message = "批量更新库存失败: " + changed.error().text(), .sql = sql});
    }
  }

  // Totals: a purchase named by several items takes the first item's total. CASE takes the first
  // WHEN that matches within a statement; across statements the runs go last to first, so the
  // run holding a purchase's first item writes it last.
  auto runs = StatementRuns(items);
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    db::ConvertedParams totals;
    for (const BatchItem& item : *run) {
      totals.Text<Purchase>("OrderID", item.OrderId).Text<Purchase>("SubTotal", item.SubTotal);
    }
    for (const BatchItem& item : *run) totals.Text<Purchase>("OrderID", item.OrderId);
    const std::string sql =
        CaseUpdate("Purchase", "subTotal", "OrderID",
                   CaseText("OrderID", "?", run->size(), "ELSE subTotal END"), run->size());
    if (auto changed = db::Execute(*tx, sql, totals); !changed.ok()) {
      return Respond(
          c, 500,
          {.code = 500, .message = "批量更新小计失败: " + changed.error().text(), .sql = sql});
    }
  }

  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, {.code = 500, .message = "提交事务失败: " + s.error().text()});
  }
  const auto count = static_cast<int64_t>(items.size());
  Respond(c, 200,
          {.code = 200, .message = fmt::format("已成功批量更新{}项数据", count), .count = count});
}

}  // namespace tr

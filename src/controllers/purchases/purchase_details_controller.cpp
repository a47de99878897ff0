/*
 * Reads and edits purchase lines, and writes the product prices, stock and purchase totals that go
 * with them. Most handlers bind a request, run one statement on the pool and turn a failure or a
 * count of zero rows into an error answer. UpdateQuantity and the two batch updates open a
 * transaction instead, and leaving them before Commit discards what they wrote. Received amounts
 * build up in Entrada until UpdateQuantity copies them over Quantity. Parameters are bound by
 * position, so the order in which a handler adds them must follow the question marks of its SQL.
 */
#include "controllers/purchases/purchase_details_controller.h"

#include <map>
#include <span>

#include "controllers/envelope.h"
#include "controllers/purchases/batch_statements.h"
#include "controllers/purchases/purchase_queries.h"
#include "controllers/purchases/shortfall_remark.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"

namespace tr {
namespace {

// `column` of the product `product` := `price`, both texts as the request gave them. The rows it
// changed.
Result<int64_t> SetProductPrice(db::Pool& pool, std::string_view column, std::string_view price,
                                std::string_view product) {
  // A column name cannot be a bound parameter, so it is formatted into the text. The callers pass
  // literals (UnitPrice, UnitPrice4, PricePurchase), and it must stay that way: request text
  // belongs in the parameters. The same name also tells Text which column the price is meant for.
  return db::Execute(
      pool, fmt::format("UPDATE Products SET {} = ? WHERE ProductID = ?", column),
      db::ConvertedParams().Text<Products>(column, price).Text<Products>("ProductID", product));
}

}  // namespace

std::unique_ptr<PurchaseDetailsController> NewPurchaseDetailsController(
    std::shared_ptr<db::Pool> db) {
  return std::make_unique<PurchaseDetailsController>(std::move(db));
}

void PurchaseDetailsController::GetAllPurchaseDetails(http::Context& c) {
  // There is no filter and no ORDER BY, so the whole table is loaded and the order of the lines is
  // up to the database.
  auto lines = db::QueryRecords<PurchaseDetails>(*db_, "SELECT * FROM [Purchase Details]");
  if (!lines.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

void PurchaseDetailsController::GetByOrderId(http::Context& c) {
  // The order comes from the query string as text and is bound for the OrderID column rather than
  // parsed here. An order without lines is no error: it answers 200 with an empty list.
  auto lines = db::QueryRecords<PurchaseDetailsWithProduct>(
      *db_, LinesWithProductByOrder(),
      db::ConvertedParams().Text<PurchaseDetails>("OrderID", c.Query("orderId")));
  if (!lines.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

void PurchaseDetailsController::AddPurchaseDetails(http::Context& c) {
  PurchaseDetails line;
  if (!json::BindBody(c.body(), &line).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  if (!db::InsertRecord(*db_, &line).ok()) {
    return Respond(c, 500, {.code = 500, .message = "添加失败"});
  }
  Respond(c, 200, {.code = 200, .message = "添加成功"});
}

void PurchaseDetailsController::UpdatePurchaseDetails(http::Context& c) {
  PurchaseDetails line;
  if (!json::BindBody(c.body(), &line).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // Zero values in the body are skipped, so a line's Quantity cannot be set to 0 this way; the
  // other columns sent are still written.
  auto changed = db::UpdateNonZero(*db_, line);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "记录未找到或更新失败"});
  Respond(c, 200, {.code = 200, .message = "更新成功"});
}

void PurchaseDetailsController::DeletePurchaseDetails(http::Context& c) {
  auto id = ParseIntText(c.Param("id"));
  if (!id.ok()) return Respond(c, 400, {.code = 400, .message = "ID格式错误"});
  auto deleted = db_->Execute("DELETE FROM [Purchase Details] WHERE ID = ?", {*id});
  if (!deleted.ok()) return Respond(c, 500, {.code = 500, .message = "删除失败"});
  if (*deleted == 0) return Respond(c, 404, {.code = 404, .message = "记录未找到或删除失败"});
  Respond(c, 200, {.code = 200, .message = "删除成功"});
}

// Finds one line by bar code within one order. Both must match, and because TOP 1 has no ORDER BY,
// which line is returned is not fixed when an order holds the same bar code twice.
void PurchaseDetailsController::GetByBarCode(http::Context& c) {
  plog::Printf("=== 处理根据条码获取采购单明细请求 ===");
  UpdateEntradaRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // The order is parsed up front, so malformed text answers 400 and the query gets a number. The
  // parse error is handed to ErrorAnswer, unlike the binding error above, which is just logged.
  auto order = ParseIntText(req.OrderId);
  if (!order.ok()) return Respond(c, 400, ErrorAnswer(400, "请求参数错误", order.error()));
  plog::Printf("接收查询请求: BarCode={}, OrderID={}", req.BarCode, *order);
  auto line = db::QueryFirst<PurchaseDetailsWithProduct>(
      *db_,
      Select("TOP 1 " + std::string(kLineWithProductColumns), kLineJoinProduct,
             "WHERE pd.BarCode = ? AND pd.OrderID = ?"),
      {req.BarCode, *order});
  // OrderId can be null in this record. value_or(0) treats null like the 0 of a record that was
  // not found, so both end in 404.
  if (!line.ok() || line->OrderId.value_or(0) == 0) {
    plog::Printf("错误: 查询失败，BarCode={}, OrderID={}, 错误: {}", req.BarCode, *order,
                 line.ok() ? "" : line.error().text());
    return Respond(c, 404, {.code = 404, .message = "记录未找到"});
  }
  plog::Printf("成功获取采购单明细: BarCode={}, OrderID={}", req.BarCode, req.OrderId);
  Respond(c, 200, {.code = 200, .message = "获取成功", .data = RecordData(*line)});
}

// Shares its request type with GetByBarCode: the user code to look for travels in the BarCode
// field and is compared with pd.UserCode. The result is a list, so several lines with one code are
// all returned.
void PurchaseDetailsController::GetByUserCode(http::Context& c) {
  plog::Printf("=== 处理根据条码获取采购单明细请求 ===");
  UpdateEntradaRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收查询请求: BarCode={}, OrderID={}", req.BarCode, req.OrderId);
  auto lines = db::QueryRecords<PurchaseDetailsWithProduct>(
      *db_,
      Select(kLineWithProductColumns, kLineJoinProduct, "WHERE pd.UserCode = ? AND pd.OrderID = ?"),
      db::ConvertedParams().Add(req.BarCode).Text<PurchaseDetails>("OrderID", req.OrderId));
  // A failed query is what leads to 404 here. No matching line is a success with an empty list,
  // where GetByBarCode would answer 404.
  if (!lines.ok()) {
    plog::Printf("错误: 查询失败，BarCode={}, OrderID={}, 错误: {}", req.BarCode, req.OrderId,
                 lines.error());
    return Respond(c, 404, {.code = 404, .message = "记录未找到"});
  }
  plog::Printf("成功获取采购单明细: BarCode={}, OrderID={}", req.BarCode, req.OrderId);
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

// Receiving against a purchase and the single price corrections.

void PurchaseDetailsController::UpdateProductUnitPrice2(http::Context& c) {
  // The tr:: picks the request type; without it the name would find the method
  // UpdateProductUnitPrice of this class.
  tr::UpdateProductUnitPrice req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // This is what sets the route apart from UpdateProductUnitPrice: the same request, but the price
  // goes to UnitPrice4 instead of UnitPrice.
  auto changed = SetProductPrice(*db_, "UnitPrice4", req.UnitPrice, req.ProductId);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 ProductID"});
  Respond(c, 200, {.code = 200, .message = "unitprice 字段更新成功"});
}

void PurchaseDetailsController::UpdateProductUnitPrice(http::Context& c) {
  tr::UpdateProductUnitPrice req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto changed = SetProductPrice(*db_, "UnitPrice", req.UnitPrice, req.ProductId);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 ProductID"});
  Respond(c, 200, {.code = 200, .message = "unitprice 字段更新成功"});
}

// Corrects the price on one purchase line, found by its ID. The product keeps its own prices,
// which the handlers using SetProductPrice change.
void PurchaseDetailsController::UpdateUnitPrice(http::Context& c) {
  UpdateEntradaRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto changed = db::Execute(*db_, "UPDATE [Purchase Details] SET UnitPrice = ? WHERE ID = ?",
                             db::ConvertedParams()
                                 .Text<PurchaseDetails>("UnitPrice", req.UnitPrice)
                                 .Text<PurchaseDetails>("ID", req.Id));
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 BarCode"});
  Respond(c, 200, {.code = 200, .message = "unitprice 字段更新成功"});
}

// Adds a received amount to a line instead of replacing it. A line whose Entrada is NULL starts
// from 0, so scans of 3 and then 2 leave 5; without the COALESCE the sum would stay NULL. Sending
// the same request twice counts twice.
void PurchaseDetailsController::UpdateEntrada(http::Context& c) {
  UpdateEntradaRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto id = ParseIntText(req.Id);
  if (!id.ok()) {
    plog::Printf("错误: Id 类型转换错误:{}", req.Id);
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // Both texts are parsed before the statement runs, so a bad amount leaves the line untouched.
  // Decimal amounts are accepted.
  auto amount = ParseDecimalReal(req.Entrada);
  if (!amount.ok()) {
    plog::Printf("错误: entrada 类型转换错误:{}", req.Entrada);
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // Added inside the statement, so two scans of one line arriving at once both count.
  auto changed =
      db_->Execute("UPDATE [Purchase Details] SET Entrada = COALESCE(Entrada, 0) + ? WHERE ID = ?",
                   {*amount, *id});
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的ID"});
  Respond(c, 200, {.code = 200, .message = "Entrada 字段更新成功"});
}

// Settles a purchase at what was received: it reads the header and its lines, writes the remark
// and the flag, sets Quantity to Entrada and commits. An error return before the commit leaves
// none of it in place.
void PurchaseDetailsController::UpdateQuantity(http::Context& c) {
  tr::UpdateQuantity req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // Remark, flag and line quantities are written together or not at all, and the remark lists
  // the lines as they are settled: a scan cannot land between the read and the write.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  // The one number names the header by its delivery-note number and the lines by their OrderID.
  auto header = db::QueryFirst<PurchaseWithSupplier>(
      *tx, Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier, "WHERE p.AlbaranID = ?"),
      db::ConvertedParams().Text<Purchase>("AlbaranID", req.OrderId));
  // This catches a failed query. A header that does not exist passes through as a record with
  // OrderID 0, and the lines are still settled.
  if (!header.ok()) return Respond(c, 404, {.code = 404, .message = "未找到指定的订单"});

  // One parameter list serves both the read of the lines and the final UPDATE, so the remark
  // describes the same lines whose quantities are overwritten.
  const auto order = db::ConvertedParams().Text<PurchaseDetails>("OrderID", req.OrderId);
  auto lines = db::QueryRecords<PurchaseDetailsWithProduct>(*tx, LinesWithProductByOrder(), order);
  if (!lines.ok()) return Respond(c, 404, {.code = 500, .message = "获取明细失败"});

  // The lines must be read before the last UPDATE: a line with Quantity 10 and Entrada 7 has
  // Quantity 7 afterwards, and the missing 3 can no longer be seen. With no lines, the header's
  // Remark stays as it was read and is written back unchanged.
  if (!lines->empty()) header->Remark = ShortfallRemark(*lines);
  // A header that was not found has OrderID 0, which matches no row. These two statements'
  // outcome does not change the answer; the flag is set only when the remark was written.
  if (tx->Execute("UPDATE Purchase SET Remark = ? WHERE OrderID = ?",
                  {header->Remark, header->OrderId})
          .ok()) {
    (void)tx->Execute("UPDATE Purchase SET Bloqueado = -1 WHERE OrderID = ?", {header->OrderId});
  }
  // A line that was never received has Entrada NULL and is settled at 0, not at NULL. Running the
  // request again finds Quantity already equal to the received amount.
  auto changed = db::Execute(
      *tx, "UPDATE [Purchase Details] SET Quantity = COALESCE(Entrada, 0) WHERE OrderID = ?",
      order);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  // A header without lines under the number keeps its new flag: committed before the 404.
  if (!tx->Commit().ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  // The count covers the lines alone; a header updated above does not turn this 404 into a
  // success.
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 OrderID"});
  Respond(c, 200, {.code = 200, .message = "Quantity 字段更新成功"});
}

// Marks one line as fully received, the opposite direction of UpdateQuantity. It replaces whatever
// was scanned so far: with Quantity 10 and Entrada 4 the line ends at 10, and a repeat changes
// nothing, unlike UpdateEntrada.
void PurchaseDetailsController::UpdateEntradaById(http::Context& c) {
  UpdateEntradaRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto changed = db::Execute(*db_, "UPDATE [Purchase Details] SET Entrada = Quantity WHERE ID = ?",
                             db::ConvertedParams().Text<PurchaseDetails>("ID", req.Id));
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 BarCode"});
  Respond(c, 200, {.code = 200, .message = "Entrada 字段更新成功"});
}

void PurchaseDetailsController::UpdateUnitPriceShenHe(http::Context& c) {
  UnitPriceShenHeRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // The price goes to the product's PricePurchase, the column the batch route below also writes;
  // the purchase lines are not touched.
  auto changed = SetProductPrice(*db_, "PricePurchase", req.UnitPrice, req.ProductId);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 OrderID"});
  Respond(c, 200, {.code = 200, .message = "UnitPrice 字段更新成功"});
}

// The two batch updates. Each applies its whole list in one transaction, with update statements
// that carry their items in CASE expressions (batch_statements.h), and rolls back everything on
// the first failure. The two routes word their messages differently (full-width colons in the
// price route, ASCII colons and a blank in the stock route).

void PurchaseDetailsController::UpdateUnitPriceShenHeBatch(http::Context& c) {
  std::vector<UnitPriceShenHeItem> items;
  if (Status s = BindListBody(c, &items); !s.ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误：" + s.error().text()});
  }
  if (items.empty()) return Respond(c, 400, {.code = 400, .message = "商品列表不能为空"});

  // Validated before anything is written; a product named twice takes its last price.
  std::map<std::string, double> price_of;
  // The messages count items from 1, so the item at index 0 is reported as number 1. The first bad
  // item ends the request.
  for (size_t i = 0; i < items.size(); ++i) {
    auto price = ParseDecimalReal(items[i].UnitPrice);
    if (!price.ok()) {
      return Respond(c, 400,
                     {.code = 400,
                      .message = fmt::format(
                          "第{}个商品的价格格式错误，必须是有效的数字（支持小数）", i + 1)});
    }
    // A price of 0 is accepted; just negative ones are refused.
    if (*price < 0) {
      return Respond(c, 400,
                     {.code = 400, .message = fmt::format("第{}个商品的价格不能为负数", i + 1)});
    }
    // Assignment overwrites, which is what makes the last price win. If a product comes with 3 and
    // later with 5, both of its WHEN branches are bound to 5, so it does not matter that CASE
    // takes the first match or that the two items may fall into different runs.
    price_of[items[i].ProductId] = *price;
  }

  // Opened after the checks, so a rejected list never starts a transaction.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    return Respond(c, 500, {.code = 500, .message = "开启事务失败：" + tx.error().text()});
  }
  int64_t changed = 0;
  // With 1,300 items the runs hold 600, 600 and 100. A full run binds 1,800 parameters, below the
  // limit of 2,100.
  for (std::span<const UnitPriceShenHeItem> run : StatementRuns(items)) {
    db::ConvertedParams params;
    // The SET part comes first in the SQL, so its pairs are bound first and the IN list follows.
    // Items A and B give A, price of A, B, price of B, A, B.
    for (const UnitPriceShenHeItem& item : run) {
      params.Text<Products>("ProductID", item.ProductId).Add(price_of[item.ProductId]);
    }
    for (const UnitPriceShenHeItem& item : run) params.Text<Products>("ProductID", item.ProductId);
    // The CASE has no ELSE and would yield NULL for a product it does not name. The IN list holds
    // the same products as the WHEN branches, which keeps other rows out of the UPDATE.
    const std::string sql = CaseUpdate("Products", "PricePurchase", "ProductID",
                                       CaseText("ProductID", "?", run.size(), "END"), run.size());
    auto run_changed = db::Execute(*tx, sql, params);
    if (!run_changed.ok()) {
      return Respond(c, 500,
                     {.code = 500, .message = "更新数据库失败：" + run_changed.error().text()});
    }
    // A product named in two runs is counted in both, so the sum is good for telling zero from
    // non-zero, not as a number of products.
    changed += *run_changed;
  }
  // One known product is enough to go on: unknown IDs beside it are passed over and the answer is
  // still 200.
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

  // One transaction spans both tables, so a failure while writing the totals also undoes the stock
  // changes made before it.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    return Respond(c, 500, {.code = 500, .message = "开启事务失败: " + tx.error().text()});
  }

  // The order of the runs does not matter for sums. A later run reads the stock as the earlier
  // ones left it within the transaction, so a product split over two runs still gains both
  // amounts.
  for (std::span<const BatchItem> run : StatementRuns(items)) {
    db::ConvertedParams stock;
    // StockSum has two question marks per item, product and then amount, and they precede the IN
    // list in the SQL; the parameters are added in that order.
    for (const BatchItem& item : run) {
      stock.Text<Products>("ProductID", item.ProductId)
          .Text<Products>("UnitsInStock", item.UnitsInStock);
    }
    for (const BatchItem& item : run) stock.Text<Products>("ProductID", item.ProductId);
    // A single CASE would stop at the first match and lose the second amount of a product named
    // twice, hence the sum. With stock 10 and amounts 3 and 4 for one product, the expression
    // gives 10 + 3 + 4 = 17; for another product in the run these two terms add 0.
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
  // Take 1,300 items where item 10 gives a purchase the total 50 and item 700 gives it 80. The
  // third run is written first, the second then sets 80, and the first run finally sets 50, the
  // total of the earliest item.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    db::ConvertedParams totals;
    // As with the stock, the pairs of the CASE come before the keys of the IN list. The totals are
    // bound as sent, with no merging of repeated purchases, because the order of the writes
    // settles which one stays.
    for (const BatchItem& item : *run) {
      totals.Text<Purchase>("OrderID", item.OrderId).Text<Purchase>("SubTotal", item.SubTotal);
    }
    for (const BatchItem& item : *run) totals.Text<Purchase>("OrderID", item.OrderId);
    // The ELSE branch gives a row without a matching WHEN its present total instead of NULL.
    const std::string sql =
        CaseUpdate("Purchase", "subTotal", "OrderID",
                   CaseText("OrderID", "?", run->size(), "ELSE subTotal END"), run->size());
    if (auto changed = db::Execute(*tx, sql, totals); !changed.ok()) {
      return Respond(
          c, 500,
          {.code = 500, .message = "批量更新小计失败: " + changed.error().text(), .sql = sql});
    }
  }

  // Nothing is kept until this succeeds, so a failed commit has to answer 500 even though the
  // statements before it went through.
  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, {.code = 500, .message = "提交事务失败: " + s.error().text()});
  }
  // This is the number of items received, not of rows changed: two items for the same product
  // count as 2, and an item whose product or purchase does not exist is counted too.
  const auto count = static_cast<int64_t>(items.size());
  Respond(c, 200,
          {.code = 200, .message = fmt::format("已成功批量更新{}项数据", count), .count = count});
}

}  // namespace tr

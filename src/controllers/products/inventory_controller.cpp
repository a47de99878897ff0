#include "controllers/products/inventory_controller.h"

#include "controllers/document_numbering.h"
#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/purchase_lines.h"
#include "controllers/purchases/purchase_queries.h"
#include "db/dialect.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/go_format.h"
#include "records/local_time.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"
#include "util/numbers.h"

namespace tr {
namespace {

// The settled document that records a stock correction.
Purchase StockTakeHeader(const Products& article, int64_t albaran_id, std::string remark) {
  Purchase p;
  p.SupplierId = article.SupplierId;
  p.AlbaranId = albaran_id;
  p.EmployeeId = 1;
  p.FacturaId = 0;
  p.OrderType = 0;
  p.OrderDate = LocalNow();
  p.Remark = std::move(remark);
  p.ShipAddress = "PDA";
  p.Status = "已结账";
  p.Size = 0;
  return p;
}

// Its one line: the difference between the count and the stock before it.
PurchaseDetails StockTakeLine(const Products& article, int64_t order_id, double difference) {
  PurchaseDetails line = LineFor(article, order_id);
  line.Fjson = std::string(kFixedStockText);
  line.Quantity = difference;
  line.Discount = 0;
  line.UnitPrice = article.PricePurchase;
  line.PriceSale = article.UnitPrice;
  line.QuantityPerUnit = line.Bultos = line.QuantityPerUnit2nd = line.Bultos2nd = 0;
  line.PriceFactory = line.Height = line.Length = line.Weight = line.Width = 0;
  line.Option1 = 0;
  line.Entrada = 0;
  return line;
}

}  // namespace

std::unique_ptr<InventoryController> NewInventoryController(std::shared_ptr<db::Pool> db) {
  return std::make_unique<InventoryController>(std::move(db));
}

void InventoryController::UpdateProductAndInsertPurchase(http::Context& c) {
  ProductStockRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, {.code = 500, .message = "更新商品库存失败"});
  // Leaving early rolls the whole stock take back: the transaction ends with the handler, before
  // the answer is sent.
  auto fail = [&](int status, int64_t code, std::string message) {
    Respond(c, status, {.code = code, .message = std::move(message)});
  };

  // The document lock comes first, before any row lock, so that document writers never wait
  // for each other in opposite orders.
  auto newest = LockNewestDocument(*tx);
  if (!newest.ok()) return fail(400, 500, newest.error().text());
  auto article = ProductBy(*tx, ProductKey::kUserCode, {req.ProductId});
  if (!article.ok() || article->ProductId == 0) return fail(500, 500, "未查询到该商品");
  const double before = article->UnitsInStock;
  // A count is a number in decimal notation: inf, nan or a hexadecimal form is no stock level.
  const auto counted = ParseDecimalReal(req.UnitsInStock);
  if (!counted.ok()) return fail(400, 400, "库存数量格式错误");
  if (!tx->Execute("UPDATE Products SET UnitsInStock = ? WHERE ProductID = ?",
                   {*counted, article->ProductId})
           .ok()) {
    return fail(500, 500, "更新商品库存失败");
  }

  const int64_t albaran_id = newest->any ? newest->albaran_id.value_or(0) + 1 : 0;
  Purchase header =
      StockTakeHeader(*article, albaran_id,
                      fmt::format("仓库盘点： 条码：{} 库存: {} 盘点: {}", article->BarCode,
                                  FormatRealV(before), FormatRealV(*counted)));
  if (!db::InsertRecord(*tx, &header).ok()) return fail(500, 500, "更新商品库存失败");
  PurchaseDetails line = StockTakeLine(*article, header.OrderId, *counted - before);
  if (!db::InsertRecord(*tx, &line).ok()) return fail(500, 500, "更新商品库存失败");
  if (!tx->Commit().ok()) return fail(500, 500, "更新商品库存失败");
  Respond(c, 200, {.code = 200, .message = "更新商品库存成功"});
}

void InventoryController::GetPurchaseListByNodeCash(http::Context& c) {
  const std::string albaran = c.Query("albaranId");
  const std::string supplier = c.Query("supplierCompanyName");
  std::string conditions;
  db::Params params;
  if (auto number = albaran.empty() ? std::nullopt : ParseInt64(albaran)) {
    conditions = "WHERE p.AlbaranID = ?";
    params.push_back(*number);
  }
  if (!supplier.empty()) {
    conditions += conditions.empty() ? "WHERE " : " AND ";
    conditions += "s.CompanyName LIKE ?";
    params.push_back("%" + supplier + "%");
  }
  auto keys = db_->Query(
      Select("TOP 30 p.OrderID", kPurchaseJoinSupplier, conditions + " ORDER BY p.AlbaranID DESC"),
      params);
  if (!keys.ok()) return Respond(c, 500, {.code = 500, .message = "查询订单ID失败"});
  std::vector<PurchaseWithSupplier> purchases;
  if (!keys->empty()) {
    db::Params ids;
    for (const auto& row : keys->values) ids.push_back(row[0]);
    auto read = db::QueryRecords<PurchaseWithSupplier>(
        *db_,
        Select(
            kPurchaseWithSupplierColumns, kPurchaseJoinSupplier,
            "WHERE p.OrderID IN (" + db::Placeholders(ids.size()) + ") ORDER BY p.AlbaranID DESC"),
        ids);
    if (!read.ok()) return Respond(c, 500, {.code = 500, .message = "获取订单列表失败"});
    purchases = std::move(read).value();
  }
  Respond(c, 200,
          {.code = 200, .message = "获取订单列表成功", .data = RecordsData(std::move(purchases))});
}

}  // namespace tr

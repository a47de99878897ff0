// Receiving against a purchase and the single price corrections of PurchaseDetailsController.
#include "controllers/envelope.h"
#include "controllers/purchases/purchase_details_controller.h"
#include "controllers/purchases/purchase_queries.h"
#include "controllers/purchases/shortfall_remark.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"

namespace tr {
namespace {

// Answers an update of one column by its outcome: 500 "更新失败" when the statement failed, the
// route's success message when it changed a row, its miss message (404) when it changed none.
void AnswerUpdate(http::Context& c, const Result<int64_t>& changed, std::string_view success,
                  std::string_view miss) {
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = std::string(miss)});
  Respond(c, 200, {.code = 200, .message = std::string(success)});
}

// The product price routes: `column` of the product `productId` := `price`, both as given.
template <typename Request>
void UpdateProductPrice(http::Context& c, db::Pool& pool, std::string_view column,
                        std::string_view success, std::string_view miss) {
  Request req;
  if (!BindOrAnswer(c, &req)) return;
  const std::string& price = req.UnitPrice;
  const std::string& product = req.ProductId;
  auto changed = db::Execute(
      pool, fmt::format("UPDATE Products SET {} = ? WHERE ProductID = ?", column),
      db::ConvertedParams().Text<Products>(column, price).Text<Products>("ProductID", product));
  AnswerUpdate(c, changed, success, miss);
}

}  // namespace

void PurchaseDetailsController::UpdateProductUnitPrice2(http::Context& c) {
  UpdateProductPrice<tr::UpdateProductUnitPrice>(c, *db_, "UnitPrice4", "unitprice 字段更新成功",
                                                 "未找到指定的 ProductID");
}

void PurchaseDetailsController::UpdateProductUnitPrice(http::Context& c) {
  UpdateProductPrice<tr::UpdateProductUnitPrice>(c, *db_, "UnitPrice", "unitprice 字段更新成功",
                                                 "未找到指定的 ProductID");
}

void PurchaseDetailsController::UpdateUnitPriceShenHe(http::Context& c) {
  UpdateProductPrice<UnitPriceShenHeRequest>(c, *db_, "PricePurchase", "UnitPrice 字段更新成功",
                                             "未找到指定的 OrderID");
}

void PurchaseDetailsController::UpdateUnitPrice(http::Context& c) {
  UpdateEntradaRequest req;
  if (!BindOrAnswer(c, &req)) return;
  auto changed = db::Execute(*db_, "UPDATE [Purchase Details] SET UnitPrice = ? WHERE ID = ?",
                             db::ConvertedParams()
                                 .Text<PurchaseDetails>("UnitPrice", req.UnitPrice)
                                 .Text<PurchaseDetails>("ID", req.Id));
  AnswerUpdate(c, changed, "unitprice 字段更新成功", "未找到指定的 BarCode");
}

void PurchaseDetailsController::UpdateEntradaById(http::Context& c) {
  UpdateEntradaRequest req;
  if (!BindOrAnswer(c, &req)) return;
  auto changed = db::Execute(*db_, "UPDATE [Purchase Details] SET Entrada = Quantity WHERE ID = ?",
                             db::ConvertedParams().Text<PurchaseDetails>("ID", req.Id));
  AnswerUpdate(c, changed, "Entrada 字段更新成功", "未找到指定的 BarCode");
}

void PurchaseDetailsController::UpdateEntrada(http::Context& c) {
  UpdateEntradaRequest req;
  if (!BindOrAnswer(c, &req)) return;
  auto id = ParseIntText(req.Id);
  if (!id.ok()) {
    plog::Printf("错误: Id 类型转换错误:{}", req.Id);
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto amount = ParseDecimalReal(req.Entrada);
  if (!amount.ok()) {
    plog::Printf("错误: entrada 类型转换错误:{}", req.Entrada);
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // Added inside the statement, so two scans of one line arriving at once both count.
  auto changed =
      db_->Execute("UPDATE [Purchase Details] SET Entrada = COALESCE(Entrada, 0) + ? WHERE ID = ?",
                   {*amount, *id});
  AnswerUpdate(c, changed, "Entrada 字段更新成功", "未找到指定的ID");
}

void PurchaseDetailsController::UpdateQuantity(http::Context& c) {
  tr::UpdateQuantity req;
  if (!BindOrAnswer(c, &req)) return;
  // Remark, flag and line quantities are written together or not at all, and the remark lists
  // the lines as they are settled: a scan cannot land between the read and the write.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  // The one number names the header by its delivery-note number and the lines by their OrderID.
  auto header = db::QueryFirst<PurchaseWithSupplier>(
      *tx, Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier, "WHERE p.AlbaranID = ?"),
      db::ConvertedParams().Text<Purchase>("AlbaranID", req.OrderId));
  if (!header.ok()) return Respond(c, 404, {.code = 404, .message = "未找到指定的订单"});

  const auto order = db::ConvertedParams().Text<PurchaseDetails>("OrderID", req.OrderId);
  auto lines = db::QueryRecords<PurchaseDetailsWithProduct>(*tx, LinesWithProductByOrder(), order);
  if (!lines.ok()) return Respond(c, 404, {.code = 500, .message = "获取明细失败"});

  if (!lines->empty()) header->Remark = ShortfallRemark(*lines);
  // A header that was not found has OrderID 0, which matches no row. These two statements'
  // outcome does not change the answer; the flag is set only when the remark was written.
  if (tx->Execute("UPDATE Purchase SET Remark = ? WHERE OrderID = ?",
                  {header->Remark, header->OrderId})
          .ok()) {
    (void)tx->Execute("UPDATE Purchase SET Bloqueado = -1 WHERE OrderID = ?", {header->OrderId});
  }
  auto changed = db::Execute(
      *tx, "UPDATE [Purchase Details] SET Quantity = COALESCE(Entrada, 0) WHERE OrderID = ?",
      order);
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  // A header without lines under the number keeps its new flag: committed before the 404.
  if (!tx->Commit().ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 OrderID"});
  Respond(c, 200, {.code = 200, .message = "Quantity 字段更新成功"});
}

}  // namespace tr

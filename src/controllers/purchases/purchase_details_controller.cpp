#include "controllers/purchases/purchase_details_controller.h"

#include "controllers/envelope.h"
#include "controllers/purchases/purchase_queries.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"

namespace tr {
std::unique_ptr<PurchaseDetailsController> NewPurchaseDetailsController(
    std::shared_ptr<db::Pool> db) {
  return std::make_unique<PurchaseDetailsController>(std::move(db));
}

void PurchaseDetailsController::GetAllPurchaseDetails(http::Context& c) {
  auto lines = db::QueryRecords<PurchaseDetails>(*db_, "SELECT * FROM [Purchase Details]");
  if (!lines.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

void PurchaseDetailsController::GetByOrderId(http::Context& c) {
  auto lines = db::QueryRecords<PurchaseDetailsWithProduct>(
      *db_, LinesWithProductByOrder(),
      db::ConvertedParams().Text<PurchaseDetails>("OrderID", c.Query("orderId")));
  if (!lines.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

void PurchaseDetailsController::AddPurchaseDetails(http::Context& c) {
  PurchaseDetails line;
  if (!BindOrAnswer(c, &line)) return;
  if (!db::InsertRecord(*db_, &line).ok()) {
    return Respond(c, 500, {.code = 500, .message = "添加失败"});
  }
  Respond(c, 200, {.code = 200, .message = "添加成功"});
}

void PurchaseDetailsController::UpdatePurchaseDetails(http::Context& c) {
  PurchaseDetails line;
  if (!BindOrAnswer(c, &line)) return;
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

void PurchaseDetailsController::GetByBarCode(http::Context& c) {
  plog::Printf("=== 处理根据条码获取采购单明细请求 ===");
  UpdateEntradaRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  auto order = ParseIntText(req.OrderId);
  if (!order.ok()) {
    plog::Printf("错误: 请求参数错误: {}", order.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收查询请求: BarCode={}, OrderID={}", req.BarCode, *order);
  auto line = db::QueryFirst<PurchaseDetailsWithProduct>(
      *db_,
      Select("TOP 1 " + std::string(kLineWithProductColumns), kLineJoinProduct,
             "WHERE pd.BarCode = ? AND pd.OrderID = ?"),
      {req.BarCode, *order});
  if (!line.ok() || line->OrderId.value_or(0) == 0) {
    plog::Printf("错误: 查询失败，BarCode={}, OrderID={}, 错误: {}", req.BarCode, *order,
                 line.ok() ? "" : line.error().text());
    return Respond(c, 404, {.code = 404, .message = "记录未找到"});
  }
  plog::Printf("成功获取采购单明细: BarCode={}, OrderID={}", req.BarCode, req.OrderId);
  Respond(c, 200, {.code = 200, .message = "获取成功", .data = RecordData(*line)});
}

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
  if (!lines.ok()) {
    plog::Printf("错误: 查询失败，BarCode={}, OrderID={}, 错误: {}", req.BarCode, req.OrderId,
                 lines.error());
    return Respond(c, 404, {.code = 404, .message = "记录未找到"});
  }
  plog::Printf("成功获取采购单明细: BarCode={}, OrderID={}", req.BarCode, req.OrderId);
  Respond(c, 200,
          {.code = 200, .message = "获取成功", .data = RecordsData(std::move(lines).value())});
}

}  // namespace tr

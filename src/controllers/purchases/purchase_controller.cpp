/*
 * Serves the purchase header routes: a handler takes its input from the path or the JSON body,
 * runs its SQL through the shared pool db_ and answers through Respond. Input that does not parse
 * ends in 400 before the database is touched, a failed write in 500, and an update or delete that
 * changes no row in 404. GetAllPurchases takes two statements, the first picking the keys whose
 * records the second loads. The handlers keep nothing between requests, so they need no order of
 * calls.
 */
#include "controllers/purchases/purchase_controller.h"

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

std::unique_ptr<PurchaseController> NewPurchaseController(std::shared_ptr<db::Pool> db) {
  plog::Printf("创建采购控制器实例");
  return std::make_unique<PurchaseController>(std::move(db));
}

void PurchaseController::GetByOrderId(http::Context& c) {
  plog::Printf("=== 处理根据订单ID获取采购单请求 ===");
  const std::string_view param = c.Param("orderId");
  plog::Printf("获取订单ID参数: {}", param);
  auto number = ParseIntText(param);
  if (!number.ok()) {
    plog::Printf("错误: 订单ID格式错误: {}, 错误: {}", param, number.error());
    return Respond(c, 400, {.code = 400, .message = "订单ID格式错误"});
  }
  plog::Printf("查询订单ID: {}", *number);
  // The path number is matched against AlbaranID here, while DeletePurchase matches the same path
  // parameter against OrderID, so one number can name different headers in the two routes.
  auto found = db::QueryFirst<PurchaseWithSupplier>(
      *db_, Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier, "WHERE p.AlbaranID = ?"),
      {*number});
  // A header that was not found comes back as a record with OrderId 0, so ok() alone does not
  // prove a hit. A failed query and a missing row both answer 404; the log line tells them apart,
  // its error text being empty when the query itself worked.
  if (!found.ok() || found->OrderId == 0) {
    plog::Printf("错误: 订单不存在，OrderID={}, 错误: {}", *number,
                 found.ok() ? "" : found.error().text());
    return Respond(c, 404, {.code = 404, .message = "订单不存在"});
  }
  plog::Printf("成功获取订单: OrderID={}", *number);
  Respond(c, 200, {.code = 200, .message = "获取订单成功", .data = RecordData(*found)});
}

void PurchaseController::GetAllPurchases(http::Context& c) {
  plog::Printf("=== 处理获取所有采购单请求 ===");
  plog::Printf("正在查询所有采购单...");
  // The window is cut before the total is looked at, so the list can hold fewer than 2000
  // purchases: if 300 of the 2000 have a total of 0, 1700 remain. The cap also keeps the next
  // statement, which binds one parameter per key, below SQL Server's limit of 2,100.
  auto window = db_->Query(
      "SELECT TOP 2000 OrderID FROM Purchase WHERE Cash IS NOT NULL ORDER BY AlbaranID DESC");
  // An empty window has to stop here as well, because an IN list without a placeholder is not
  // valid SQL.
  if (!window.ok() || window->empty()) {
    plog::Printf("错误: 获取采购单列表失败: {}", window.ok() ? "" : window.error().text());
    return Respond(c, 500, {.code = 500, .message = "获取订单列表失败"});
  }
  db::Params keys;
  keys.reserve(window->size());
  // OrderID is the one column selected, hence row[0]. The order of the keys does not matter, since
  // the second statement sorts its own result.
  for (const auto& row : window->values) keys.push_back(row[0]);
  // A NULL SubTotal drops out together with 0 and negative totals, because NULL > 0 is not true in
  // SQL.
  auto purchases = db::QueryRecords<PurchaseWithSupplier>(
      *db_,
      Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier,
             "WHERE p.OrderID IN (" + db::Placeholders(keys.size()) +
                 ") AND p.SubTotal > 0 ORDER BY p.OrderID DESC"),
      keys);
  if (!purchases.ok()) {
    plog::Printf("错误: 获取采购单列表失败: {}", purchases.error());
    return Respond(c, 500, {.code = 500, .message = "获取订单列表失败"});
  }
  plog::Printf("成功获取采购单列表，共 {} 条记录", purchases->size());
  Respond(c, 200,
          {.code = 200,
           .message = "获取订单列表成功",
           .data = ScannedRecordsData(std::move(purchases).value())});
}

void PurchaseController::AddPurchase(http::Context& c) {
  plog::Printf("=== 处理添加采购单请求 ===");
  Purchase purchase;
  if (Status s = json::BindBody(c.body(), &purchase); !s.ok()) {
    plog::Printf("错误: 采购单请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收添加采购单请求: OrderID={}", purchase.OrderId);
  plog::Printf("正在创建采购单...");
  if (Status s = db::InsertRecord(*db_, &purchase); !s.ok()) {
    plog::Printf("错误: 创建采购单失败: {}", s.error());
    return Respond(c, 500, {.code = 500, .message = "订单添加失败"});
  }
  plog::Printf("采购单创建成功，ID: {}", purchase.OrderId);
  Respond(c, 200, {.code = 200, .message = "订单添加成功"});
}

void PurchaseController::UpdatePurchase(http::Context& c) {
  plog::Printf("=== 处理更新采购单请求 ===");
  Purchase purchase;
  if (Status s = json::BindBody(c.body(), &purchase); !s.ok()) {
    plog::Printf("错误: 更新采购单请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收更新采购单请求: OrderID={}", purchase.OrderId);
  plog::Printf("正在更新采购单...");
  // A zero value in the body means "leave the column alone", so this route cannot reset a total to
  // 0. UpdateSubTotal names its column outright and does not depend on that rule.
  auto changed = db::UpdateNonZero(*db_, purchase);
  if (!changed.ok()) {
    plog::Printf("错误: 更新采购单失败: {}", changed.error());
    return Respond(c, 500, {.code = 500, .message = "订单更新失败"});
  }
  if (*changed == 0) {
    plog::Printf("警告: 采购单不存在或更新失败，OrderID={}", purchase.OrderId);
    return Respond(c, 404, {.code = 404, .message = "订单不存在或更新失败"});
  }
  plog::Printf("采购单更新成功，影响行数: {}", *changed);
  Respond(c, 200, {.code = 200, .message = "订单更新成功"});
}

void PurchaseController::DeletePurchase(http::Context& c) {
  plog::Printf("=== 处理删除采购单请求 ===");
  const std::string_view param = c.Param("orderId");
  plog::Printf("获取删除订单ID参数: {}", param);
  auto number = ParseIntText(param);
  if (!number.ok()) {
    plog::Printf("错误: 订单ID格式错误: {}, 错误: {}", param, number.error());
    return Respond(c, 400, {.code = 400, .message = "订单ID格式错误"});
  }
  plog::Printf("正在删除订单ID: {}", *number);
  // The count of deleted rows decides the answer below, so deleting the same order a second time
  // gives 404.
  auto deleted = db_->Execute("DELETE FROM Purchase WHERE OrderID = ?", {*number});
  if (!deleted.ok()) {
    plog::Printf("错误: 删除采购单失败: {}", deleted.error());
    return Respond(c, 500, {.code = 500, .message = "订单删除失败"});
  }
  if (*deleted == 0) {
    plog::Printf("警告: 采购单不存在或删除失败，OrderID={}", *number);
    return Respond(c, 404, {.code = 404, .message = "订单不存在或删除失败"});
  }
  plog::Printf("采购单删除成功，影响行数: {}", *deleted);
  Respond(c, 200, {.code = 200, .message = "订单删除成功"});
}

void PurchaseController::UpdateRemark(http::Context& c) {
  plog::Printf("=== 处理更新备注字段请求 ===");
  // The tr:: is needed: inside the class the plain name UpdateRemark finds this method, not the
  // request type.
  tr::UpdateRemark req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 更新备注请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收更新备注请求: OrderID={}, Remark={}", req.OrderId, req.Remark);
  plog::Printf("正在更新备注字段...");
  // UpdateQuantity of PurchaseDetailsController writes -1 to the same flag, so whichever of the
  // two ran last decides its value.
  auto changed = db::Execute(*db_, "UPDATE Purchase SET Bloqueado = 1 WHERE OrderID = ?",
                             db::ConvertedParams().Text<Purchase>("OrderID", req.OrderId));
  if (!changed.ok()) {
    plog::Printf("错误: 更新备注失败: {}", changed.error());
    return Respond(c, 500, {.code = 500, .message = "更新失败"});
  }
  // SQL Server counts the rows that match, not those whose value differs, so a purchase already
  // flagged 1 still counts and answers 200.
  if (*changed == 0) {
    plog::Printf("警告: 未找到指定的OrderID: {}", req.OrderId);
    return Respond(c, 404, {.code = 404, .message = "未找到指定的 OrderID"});
  }
  plog::Printf("备注更新成功，影响行数: {}", *changed);
  Respond(c, 200, {.code = 200, .message = "更新成功"});
}

void PurchaseController::UpdateSubTotal(http::Context& c) {
  SubTotalRequest req;
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  // The values are bound by position: the total fills the first question mark and the order the
  // second, so the two Text calls must keep the order of the SQL.
  auto changed = db::Execute(*db_, "UPDATE Purchase SET subTotal = ? WHERE OrderID = ?",
                             db::ConvertedParams()
                                 .Text<Purchase>("SubTotal", req.SubTotal)
                                 .Text<Purchase>("OrderID", req.OrderId));
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "未找到指定的 OrderID"});
  Respond(c, 200, {.code = 200, .message = "subTotal 字段更新成功"});
}

}  // namespace tr

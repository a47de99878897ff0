// The return listings and the approval flag of ReturnController.
#include "controllers/envelope.h"
#include "controllers/purchases/purchase_queries.h"
#include "controllers/returns/return_controller.h"
#include "controllers/returns/return_documents.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "log/process_log.h"

namespace tr {
namespace {

// The approval flag column is an int as the start-up check adds it.
constexpr std::string_view kFlagType = "int";

// For the approval filters, "-1" means no filter as an empty value does.
bool FlagFilter(const std::string& value) {
  // "0" passes as a real filter, and since SQL does not treat NULL as equal to 0, rows without a
  // flag value are then left out.
  return !value.empty() && value != "-1";
}

}  // namespace

// Lists return documents by appending one condition for each form value that is given; with no
// values it returns them all, highest order number first.
void ReturnController::ReturnGoodsList(http::Context& c) {
  plog::Printf("=== 处理获取退货单列表请求 ===");
  const std::string flag = c.PostForm("Bloqueado"), order = c.PostForm("orderId"),
                    supplier = c.PostForm("supplierId");
  // What marks a return here is a settled Purchase row whose subtotal is zero or negative, so a
  // document with a subtotal of exactly 0 is listed too.
  std::string sql = Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier,
                           "WHERE p.Status = N'已结账' AND p.SubTotal <= 0");
  db::ConvertedParams params;
  // The markers are positional, so each condition must be appended together with its parameter.
  // Flag "1" and supplier "7" give "... AND p.Bloqueado = ? AND p.SupplierID = ?" with the values
  // for 1 and 7 in that order.
  if (FlagFilter(flag)) {
    sql += " AND p.Bloqueado = ?";
    params.As(kFlagType, flag);
  }
  if (!order.empty()) {
    sql += " AND p.OrderID = ?";
    params.Text<Purchase>("OrderID", order);
  }
  if (!supplier.empty()) {
    sql += " AND p.SupplierID = ?";
    params.Text<Purchase>("SupplierID", supplier);
  }
  auto documents =
      db::QueryRecords<PurchaseWithSupplier>(*db_, sql + " ORDER BY p.OrderID DESC", params);
  // A filter text that its column type cannot take, such as "abc" for the flag, also ends here:
  // the statement is not run and the caller gets a 500.
  if (!documents.ok()) {
    plog::Printf("错误: 查询退货单列表失败: {}", documents.error());
    return Respond(c, 500, {.code = 500, .message = "查询退货单列表失败"});
  }
  plog::Printf("成功获取退货单列表，共 {} 条记录", documents->size());
  Respond(c, 200,
          {.code = 200,
           .message = "获取退货单列表成功",
           .data = ScannedRecordsData(std::move(documents).value())});
}

void ReturnController::ReturnGoodsProductList(http::Context& c) {
  plog::Printf("=== 处理获取退货单商品列表请求 ===");
  const std::string document = c.Query("documentoNo"), supplier = c.Query("supplierId"),
                    flag = c.Query("bloqueado");
  // The line's product's supplier, and the line's document for its approval flag.
  std::string sql =
      Select(std::string(kLineWithProductColumns) + ", s.CompanyName AS SupplierCompanyName",
             std::string(kLineJoinProduct) +
                 " LEFT JOIN Suppliers s ON p.SupplierID = s.SupplierID"
                 " LEFT JOIN Purchase pu ON pd.OrderID = pu.OrderID",
             "WHERE 1=1");
  // "WHERE 1=1" lets each filter below start with AND whether or not another came before it.
  db::ConvertedParams params;
  std::vector<std::string> summary;
  if (!document.empty()) {
    sql += " AND pd.OrderID = ?";
    params.Text<PurchaseDetails>("OrderID", document);
    plog::Printf("添加订单号查询条件: {}", document);
    summary.push_back("订单号:" + document);
  }
  if (!supplier.empty()) {
    sql += " AND p.SupplierID = ?";  // the product's supplier
    params.Text<Products>("SupplierID", supplier);
    plog::Printf("添加供应商编号查询条件: {}", supplier);
    summary.push_back("供应商编号:" + supplier);
  }
  // The join to Purchase is a LEFT JOIN, so without this filter a line with no matching document
  // still appears; with it such a line drops out, because its NULL flag equals nothing.
  if (FlagFilter(flag)) {
    sql += " AND pu.Bloqueado = ?";
    params.As(kFlagType, flag);
    plog::Printf("添加审核状态查询条件: {}", flag);
    summary.push_back("审核状态:" + flag);
  }
  auto lines = db::QueryRecords<PurchaseDetailsWithProductAndSupplier>(
      *db_, sql + " ORDER BY pd.OrderID DESC", params);
  if (!lines.ok()) {
    plog::Printf("错误: 查询退货单商品列表失败: {}", lines.error());
    return Respond(c, 500, {.code = 500, .message = "查询退货单商品列表失败"});
  }
  std::string conditions = summary.empty() ? "全部" : "";
  // Order "12" and flag "1" are logged as "订单号:12, 审核状态:1".
  for (size_t i = 0; i < summary.size(); ++i) conditions += (i ? ", " : "") + summary[i];
  // The size is read before the records are moved into the reply.
  plog::Printf("成功获取退货单商品列表，查询条件: {}, 共 {} 条记录", conditions, lines->size());
  Respond(c, 200,
          {.code = 200,
           .message = "获取退货单商品列表成功",
           .data = ScannedRecordsData(std::move(lines).value())});
}

void ReturnController::Bloqueado(http::Context& c) {
  plog::Printf("=== 处理更新退货单审核状态请求 ===");
  const std::string document = c.PostForm("documentoNo");
  if (document.empty()) {
    plog::Printf("错误: 退货单号参数不能为空");
    return Respond(c, 400, {.code = 400, .message = "退货单号参数不能为空"});
  }
  Purchase found;
  // When the lookup returns false this method ends without replying, so that reply is the helper's
  // to make.
  if (!FindReturnDocument(c, *db_, document, &found)) return;
  // Just the exact text "1" sets the flag; "0", "true" and a missing value all clear it.
  const int64_t flag = c.PostForm("bloqueado") == "1" ? 1 : 0;
  auto updated =
      db_->Execute("UPDATE Purchase SET Bloqueado = ? WHERE OrderID = ?", {flag, found.OrderId});
  if (!updated.ok()) {
    plog::Printf("错误: 更新退货单审核状态失败: {}", updated.error());
    return Respond(c, 500, {.code = 500, .message = "更新退货单审核状态失败"});
  }
  plog::Printf("成功更新退货单审核状态: documentoNo={}, bloqueado={}", document, flag);
  Respond(c, 200, {.code = 200, .message = "成功更新退货单审核状态", .data = TextData("")});
}

}  // namespace tr

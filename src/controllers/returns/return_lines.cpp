// Editing the lines of a return document (ReturnController). Each route works on one return
// document in one transaction, every read included, and writes the document's totals back from
// its lines as read inside that transaction. None changes product stock.
#include <algorithm>

#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/returns/return_controller.h"
#include "controllers/returns/return_documents.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"

namespace tr {
namespace {

// Opens the route's transaction; answers 500 and returns nothing when it cannot be had.
std::optional<db::Transaction> Begin(http::Context& c, db::Pool& pool) {
  auto tx = db::Transaction::Begin(pool);
  // Ownership moves to the handler, so the transaction lasts as long as the handler's local
  // variable and is rolled back if the handler returns without a commit.
  if (tx.ok()) return std::move(tx).value();
  plog::Printf("错误: 开启事务失败: {}", tx.error());
  Respond(c, 500, {.code = 500, .message = "开启事务失败"});
  return std::nullopt;
}

// Sets `columns` of the document to its lines' total (made zero or negative) and commits;
// answers the failure and returns false, or returns true with the total in *total. A failed
// read of the lines is answered with `read_failure` (logged as "错误: <read_failure>: <cause>").
bool WriteTotalsAndCommit(http::Context& c, db::Transaction& tx, int64_t order_id,
                          std::initializer_list<std::string_view> columns,
                          std::string_view read_failure, double* total) {
  // Must run after the route's line changes: the lines are read through the same transaction and
  // so include them.
  auto lines = DocumentLines(tx, order_id);
  if (!lines.ok()) {
    plog::Printf("错误: {}: {}", read_failure, lines.error());
    Respond(c, 500, {.code = 500, .message = std::string(read_failure)});
    // Returning false leaves the transaction uncommitted; the caller only has to return, as the
    // answer has already been sent.
    return false;
  }
  *total = ReturnTotal(*lines);
  std::vector<db::ColumnValue> set;
  // One total goes into all the columns the route lists, and the list differs from route to route.
  for (std::string_view column : columns) set.push_back({std::string(column), *total});
  if (auto updated = db::UpdateColumns(tx, "Purchase", set, "OrderID", order_id); !updated.ok()) {
    plog::Printf("错误: 更新退货单总金额失败: {}", updated.error());
    Respond(c, 500, {.code = 500, .message = "更新退货单总金额失败"});
    return false;
  }
  // The total was stored in the caller's variable before the update, so it is meaningful as a
  // saved value only when this function returns true.
  if (Status s = tx.Commit(); !s.ok()) {
    plog::Printf("错误: 提交事务失败: {}", s.error());
    Respond(c, 500, {.code = 500, .message = "提交事务失败"});
    return false;
  }
  return true;
}

}  // namespace

// The document number comes from the query string and the items from the JSON body. Items are
// handled in order within one transaction, so a bad item also undoes the ones before it.
void ReturnController::AddReturnedArticulo(http::Context& c) {
  plog::Printf("=== 处理添加退货商品请求 ===");
  const std::string document_no = c.Query("documentoNo");
  if (document_no.empty()) {
    plog::Printf("错误: 退货单号参数不能为空");
    return Respond(c, 400, {.code = 400, .message = "退货单号参数不能为空"});
  }
  AddReturnedArticuloRequest req;
  // The body is checked before the transaction is opened, so a malformed request does not reach
  // the database.
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数解析失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  auto tx = Begin(c, *db_);
  if (!tx) return;
  Purchase document;
  // From here on the statements use document.OrderId, the key of the record found, and not the
  // text from the request.
  if (!FindReturnDocument(c, *tx, document_no, &document)) return;

  // A missing list is treated as an empty one: the loop is skipped, the totals are still rewritten
  // from the stored lines, and the route answers success.
  for (const ArticuloItem& item : req.ArticuloList.value_or(std::vector<ArticuloItem>{})) {
    // With the value "0" the item is known by its name alone, and its Type is not checked.
    const bool free_text = item.Value == "0";
    Products product = FreeTextProduct(item.Nombre);
    if (!free_text) {
      // Type 0 looks the value up as a user code and type 1 as a bar code. SubmitReturnGoods
      // differs: there type 0 is the numeric product ID.
      if (item.Type != 0 && item.Type != 1) {
        plog::Printf("错误: 无效的商品类型, type={}", item.Type);
        return Respond(c, 400, {.code = 400, .message = "无效的商品类型"});
      }
      // A failed lookup counts as no product.
      auto found = ProductBy(*tx, item.Type == 0 ? ProductKey::kUserCode : ProductKey::kBarCode,
                             {item.Value});
      // The empty record has ProductId 0, so a failed lookup and an unknown code end in the same
      // refusal below.
      product = found.ok() ? std::move(found).value() : Products{};
      if (product.ProductId == 0) {
        plog::Printf("商品不存在, code={}", item.Value);
        return Respond(c, 400, {.code = 400, .message = "无效的商品"});
      }
    }
    // Free-text lines have no product ID to tell them apart, so they are matched by name; matching
    // them by ID would merge unrelated items. The query sees lines inserted earlier in this loop,
    // so an item sent twice is merged into its own first line.
    auto existing =
        free_text
            ? db::QueryFirst<PurchaseDetails>(
                  *tx,
                  "SELECT TOP 1 * FROM [Purchase Details] WHERE OrderID = ? AND ProductName = ?",
                  {document.OrderId, item.Nombre})
            : db::QueryFirst<PurchaseDetails>(
                  *tx, "SELECT TOP 1 * FROM [Purchase Details] WHERE OrderID = ? AND ProductID = ?",
                  {document.OrderId, product.ProductId});
    if (!existing.ok()) return Respond(c, 400, {.code = 400, .message = "查询退货详情表失败"});
    // An ID of 0 means that the document has no such line yet, and the item is inserted as a new
    // one.
    if (existing->Id != 0) {
      // Quantities add up but the price is replaced: a line of -2 at 4 merged with -3 at 5 becomes
      // -5 at 5.
      const double quantity = existing->Quantity + item.Amount;
      // Addressed by the line's own ID, so other lines of the same product or name stay as they
      // are.
      auto merged =
          tx->Execute("UPDATE [Purchase Details] SET Quantity = ?, UnitPrice = ? WHERE ID = ?",
                      {quantity, item.Precio, existing->Id});
      if (!merged.ok()) {
        plog::Printf("错误: 更新商品明细失败: {}", merged.error());
        return Respond(c, 500, {.code = 500, .message = "更新商品明细失败"});
      }
      plog::Printf("商品已存在，合并数量: ProductID={}, 新数量={:.3f}", item.Value, quantity);
    } else {
      // The amount goes into the line with the sign the request gave it.
      PurchaseDetails line = ReturnLine(product, document.OrderId, item.Amount, item.Precio);
      if (Status s = db::InsertRecord(*tx, &line); !s.ok()) {
        plog::Printf("错误: 创建商品明细失败: {}", s.error());
        return Respond(c, 500, {.code = 500, .message = "创建商品明细失败"});
      }
      plog::Printf("新增商品明细: ProductID={}, 数量={:.3f}", item.Value, item.Amount);
    }
  }

  double total = 0;
  // Runs once after the loop, so the total covers merged and new lines alike. On false the failure
  // has been answered, and the handler just returns.
  if (!WriteTotalsAndCommit(c, *tx, document.OrderId, {"SubTotal", "Cash", "Paid"},
                            "查询退货单所有商品明细失败", &total))
    return;
  plog::Printf("成功添加商品到退货单: documentoNo={}, 总金额={:.4f}", document_no, total);
  Respond(c, 200, {.code = 200, .message = "", .data = TextData("成功添加商品到退货单")});
}

// Picks the lines by product or by name, reads them, deletes them and recomputes the totals. A
// code other than "0" takes precedence over a name sent with it; the name decides when the code is
// empty or "0".
void ReturnController::DeleteReturnedArticulo(http::Context& c) {
  plog::Printf("=== 处理删除退货单商品请求 ===");
  const std::string document_no = c.PostForm("documentoNo"), code = c.PostForm("code"),
                    name = c.PostForm("nombre");
  if (document_no.empty()) {
    plog::Printf("错误: 退货单号参数不能为空");
    return Respond(c, 400, {.code = 400, .message = "退货单号参数不能为空"});
  }
  if (code.empty() && name.empty()) {
    plog::Printf("错误: 商品ID或商品名称至少需要提供一个");
    return Respond(c, 400, {.code = 400, .message = "商品ID或商品名称至少需要提供一个"});
  }
  auto tx = Begin(c, *db_);
  if (!tx) return;
  Purchase document;
  if (!FindReturnDocument(c, *tx, document_no, &document)) return;

  // Starts out as the match by name, which the product branch below replaces. The condition and
  // its parameters have to change together, as the placeholders are filled in order.
  std::string condition = "OrderID = ? AND ProductName = ?";
  db::Params params = {document.OrderId, name};
  if (code == "0") {
    // The earlier check lets this through because the code is not empty, yet "0" identifies no
    // product, so a name is required.
    if (name.empty()) {
      return Respond(c, 400, {.code = 400, .message = "当code为0时需要提供商品名称name"});
    }
    plog::Printf("根据商品名称删除商品(code=0): documentoNo={}, ProductName={}", document_no, name);
  } else if (!code.empty()) {
    // The code may be a bar code or a user code; the lines are then matched on the ID of the
    // product it leads to.
    auto product = findProductByValue(*tx, code);
    if (!product.ok()) {
      plog::Printf("错误: 商品不存在, Value={}, 错误: {}", code, product.error());
      return Respond(c, 404, {.code = 404, .message = "商品不存在: " + code});
    }
    condition = "OrderID = ? AND ProductID = ?";
    params = {document.OrderId, product->ProductId};
    plog::Printf("根据商品ID删除商品: documentoNo={}, ProductID={}", document_no,
                 product->ProductId);
  } else {
    plog::Printf("根据商品名称删除商品: documentoNo={}, ProductName={}", document_no, name);
  }

  // The lines are read before the delete to tell an empty match from a real one and to have their
  // count and value for the log.
  auto doomed = db::QueryRecords<PurchaseDetails>(
      *tx, "SELECT * FROM [Purchase Details] WHERE " + condition, params);
  if (!doomed.ok()) {
    plog::Printf("错误: 查询要删除的商品明细失败: {}", doomed.error());
    return Respond(c, 500, {.code = 500, .message = "查询要删除的商品明细失败"});
  }
  // Without this answer a request that matches nothing would rewrite the totals and report
  // success.
  if (doomed->empty()) {
    plog::Printf("错误: 未找到要删除的商品");
    return Respond(c, 404, {.code = 404, .message = "未找到要删除的商品"});
  }
  // Used for the log only. It keeps the sign of the stored quantities, so a line of -2 at 3 is
  // logged as -6.00.
  double deleted_amount = 0;
  for (const PurchaseDetails& line : *doomed) deleted_amount += line.Quantity * line.UnitPrice;
  // Reuses the condition and parameters of the read above. Every matching line goes, not just the
  // first, so a product that stands on two lines loses both.
  if (auto deleted = tx->Execute("DELETE FROM [Purchase Details] WHERE " + condition, params);
      !deleted.ok()) {
    plog::Printf("错误: 删除退货单商品明细失败: {}", deleted.error());
    return Respond(c, 500, {.code = 500, .message = "删除退货单商品明细失败"});
  }
  double remaining = 0;
  // Removing the last line gives a total of 0; the header remains and still meets the return
  // condition, so lines can be added to it again.
  if (!WriteTotalsAndCommit(c, *tx, document.OrderId, {"SubTotal", "Cash"}, "查询剩余商品明细失败",
                            &remaining))
    return;
  plog::Printf(
      "成功删除退货单商品: documentoNo={}, 删除商品数量={}, 删除金额={:.2f}, 剩余金额={:.2f}",
      document_no, doomed->size(), deleted_amount, remaining);
  Respond(c, 200, {.code = 200, .message = "成功删除退货单商品", .data = TextData("")});
}

// Sets the quantity and price of one existing line. Unlike AddReturnedArticulo it replaces the
// quantity instead of adding to it, and it does not create a line that is missing.
void ReturnController::UpdateReturnedArticulo(http::Context& c) {
  plog::Printf("=== 处理修改退货单商品信息请求 ===");
  const std::string document_no = c.PostForm("documentoNo"), code = c.PostForm("code"),
                    name = c.PostForm("nombre"), amount_text = c.PostForm("amount"),
                    price_text = c.PostForm("precio");
  // The checks are listed in order of precedence: with several parameters missing, the answer
  // names the first that fails.
  const struct {
    bool refused;
    const char* line;
    const char* message;
  } checks[] = {
      {document_no.empty(), "错误: 退货单号参数不能为空", "退货单号参数不能为空"},
      {code.empty() && name.empty(), "错误: 商品ID和商品名称参数不能同时为空",
       "商品ID参数不能为空"},
      {amount_text.empty(), "错误: 商品数量参数不能为空", "商品数量参数不能为空"},
      {price_text.empty(), "错误: 进价参数不能为空", "进价参数不能为空"},
  };
  for (const auto& check : checks) {
    if (!check.refused) continue;
    plog::Printf("{}", check.line);
    return Respond(c, 400, {.code = 400, .message = check.message});
  }
  auto tx = Begin(c, *db_);
  if (!tx) return;
  Purchase document;
  if (!FindReturnDocument(c, *tx, document_no, &document)) return;

  // Stays 0 for the code "0", which skips the product lookup.
  int64_t product_id = 0;
  if (code != "0") {
    auto product = findProductByValue(*tx, code);
    if (!product.ok()) {
      plog::Printf("错误: 商品不存在, code={}, 错误: {}", code, product.error());
      return Respond(c, 404, {.code = 404, .message = "商品不存在: " + code});
    }
    product_id = product->ProductId;
  }
  // The match by name needs both the code "0" and a name.
  const bool by_name = code == "0" && !name.empty();
  auto line =
      by_name ? db::QueryFirst<PurchaseDetails>(
                    *tx, "SELECT * FROM [Purchase Details] WHERE OrderID = ? AND ProductName = ?",
                    {document.OrderId, name})
              : db::QueryFirst<PurchaseDetails>(
                    *tx, "SELECT * FROM [Purchase Details] WHERE OrderID = ? AND ProductID = ?",
                    {document.OrderId, product_id});
  // A failed read and a missing line get the same 404; the log tells them apart, since its error
  // text is empty when the line was simply not there.
  if (!line.ok() || line->Id == 0) {
    plog::Printf("错误: 退货单中不存在该商品, OrderID={}, ProductID={}, 错误: {}", document_no,
                 code, line.ok() ? "" : line.error().text());
    return Respond(c, 404, {.code = 404, .message = "退货单中不存在该商品"});
  }

  // The stored quantity is never negative: every "-" of the amount is dropped before it is read.
  std::string unsigned_amount = amount_text;
  // Both "-3.5" and "3.5" are read as 3.5. The document stays a return because ReturnTotal negates
  // a positive sum: as the only line, 3.5 at 2 gives a header total of -7.
  std::erase(unsigned_amount, '-');
  const auto amount = ParseDecimalReal(unsigned_amount);
  if (!amount.ok()) {
    plog::Printf("错误: 数量参数格式错误: {}", amount.error());
    return Respond(c, 400, {.code = 400, .message = "数量参数格式错误"});
  }
  // The price is parsed as sent; the removal of minus signs applies to the amount alone.
  const auto price = ParseDecimalReal(price_text);
  if (!price.ok()) {
    plog::Printf("错误: 进价参数格式错误: {}", price.error());
    return Respond(c, 400, {.code = 400, .message = "进价参数格式错误"});
  }

  // The ID already names the line, and the second condition repeats the key it was found by: the
  // name for the code "0", the product ID otherwise.
  auto updated = by_name || code == "0" ? tx->Execute(
                                              "UPDATE [Purchase Details] SET Quantity = ?, "
                                              "UnitPrice = ? WHERE ID = ? AND ProductName = ?",
                                              {*amount, *price, line->Id, name})
                                        : tx->Execute(
                                              "UPDATE [Purchase Details] SET Quantity = ?, "
                                              "UnitPrice = ? WHERE ID = ? AND ProductID = ?",
                                              {*amount, *price, line->Id, product_id});
  if (!updated.ok()) {
    plog::Printf("错误: 更新商品明细失败: {}", updated.error());
    return Respond(c, 500, {.code = 500, .message = "更新商品明细失败"});
  }
  double total = 0;
  // This route lists the most columns, writing the new total to Amount and AccountPayable as well
  // as to the payment fields.
  if (!WriteTotalsAndCommit(c, *tx, document.OrderId,
                            {"SubTotal", "Amount", "AccountPayable", "Cash", "Paid"},
                            "查询退货单所有商品明细失败", &total)) {
    return;
  }
  // Logs the amount as stored, without its minus sign, and the code as the request sent it.
  plog::Printf("成功修改退货单商品信息: documentoNo={}, ProductID={}, 新数量={:.3f}, 新进价={:.4f}",
               document_no, code, *amount, *price);
  Respond(c, 200, {.code = 200, .message = "成功修改退货单商品信息", .data = TextData("")});
}

}  // namespace tr

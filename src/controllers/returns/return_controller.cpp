// The routes of ReturnController (/returnGoods): creating a return document, its two listings and
// its approval flag, and editing its lines. What they share (the document lookup, the layouts of a
// return's header and lines, writing its totals back) is in return_documents.h.
#include "controllers/returns/return_controller.h"

#include <algorithm>

#include "controllers/document_numbering.h"
#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/purchases/purchase_queries.h"
#include "controllers/returns/return_documents.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/local_time.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "util/numbers.h"

namespace tr {
namespace {

// The approval flag column is an int as the start-up check adds it.
constexpr std::string_view kFlagType = "int";

// For the approval filters, "-1" means no filter as an empty value does.
bool FlagFilter(const std::string& value) {
  return !value.empty() && value != "-1";
}

}  // namespace

std::unique_ptr<ReturnController> NewReturnController(std::shared_ptr<db::Pool> db) {
  plog::Printf("创建退货单实例");
  return std::make_unique<ReturnController>(std::move(db));
}

// ---- creating a return document ----

void ReturnController::SubmitReturnGoods(http::Context& c) {
  plog::Printf("=== 处理退货单请求 ===");
  SubmitReturnGoodsRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数解析失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  // Everything below runs in one transaction; leaving early rolls it back.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, ErrorAnswer(500, "开启事务失败", tx.error()));
  const DateTime now = LocalNow();
  auto newest = LockNewestDocument(*tx);
  if (!newest.ok()) return Respond(c, 400, {.code = 500, .message = newest.error().text()});
  const int64_t latest = newest->albaran_id.value_or(0);
  const int64_t albaran_id = latest > 0 ? latest + 1 : 0;
  // The header's key is given here so that the lines can carry it before the header exists; on
  // an empty table the first return is 1.
  const int64_t order_id = newest->order_id + 1;

  double total = 0;
  for (const ArticuloItem& item : *req.ArticuloList) {
    if (item.Amount >= 0) {
      plog::Printf("错误: 退货数量必须为负数, 商品: {}, 数量: {:.3f}", item.Nombre, item.Amount);
      return Respond(c, 400, {.code = 400, .message = "退货数量必须为负数"});
    }
    const bool free_text = item.Value == "0";
    Result<Products> product = FreeTextProduct(item.Nombre);
    if (!free_text && item.Type == 0) {
      auto id = ParseInt64(item.Value);
      if (!id) {
        std::string why;
        ParseInt64(item.Value, &why);
        plog::Printf(
            "错误: 商品ID格式错误, ProductID={}, 错误: strconv.ParseInt: parsing \"{}\": {}",
            item.Value, item.Value, why);
        return Respond(c, 400, {.code = 400, .message = "商品ID格式错误: " + item.Value});
      }
      product = ProductBy(*tx, ProductKey::kProductId, {*id});
    } else if (!free_text && item.Type == 1) {
      product = ProductBy(*tx, ProductKey::kBarCode, {item.Value});
    } else if (!free_text) {
      plog::Printf("错误: 无效的商品类型, type={}", item.Type);
      return Respond(c, 400, {.code = 400, .message = "无效的商品类型"});
    }
    if (!product.ok()) {
      plog::Printf("错误: err:{}", product.error());
      return Respond(c, 400, {.code = 400, .message = product.error().text()});
    }
    const double sub_total = item.Amount * item.Precio;
    total += sub_total;
    PurchaseDetails line = ReturnLine(*product, order_id, item.Amount, item.Precio);
    if (Status s = db::InsertRecord(*tx, &line); !s.ok()) {
      return Respond(c, 500, ErrorAnswer(500, "创建退货明细失败", s.error()));
    }
    if (!free_text) {
      // The stock as read inside this transaction, so a second item of one product starts from
      // the stock the first one left.
      auto lowered = tx->Execute("UPDATE Products SET UnitsInStock = ? WHERE ProductID = ?",
                                 {product->UnitsInStock + item.Amount, product->ProductId});
      if (!lowered.ok()) {
        return Respond(c, 500, ErrorAnswer(500, "更新商品库存失败", lowered.error()));
      }
    }
    plog::Printf("处理商品: ProductID={}, 名称={}, 数量={:.3f}, 单价={:.4f}, 小计={:.4f}",
                 product->ProductId, product->ProductName, item.Amount, item.Precio, sub_total);
  }

  Purchase header = ReturnHeader(req, order_id, albaran_id, total, now);
  if (Status s = db::InsertRecord(*tx, &header); !s.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "创建退货订单失败", s.error()));
  }
  if (Status s = tx->Commit(); !s.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "提交事务失败", s.error()));
  }
  plog::Printf("退货单创建成功: ReturnOrderId={}, 总金额={:.4f}, 处理商品数量={}", order_id, total,
               req.ArticuloList->size());
  Respond(c, 200, {.code = 200, .message = "退货单创建成功", .data = TextData("")});
}

// ---- the listings and the approval flag ----

void ReturnController::ReturnGoodsList(http::Context& c) {
  plog::Printf("=== 处理获取退货单列表请求 ===");
  const std::string flag = c.PostForm("Bloqueado"), order = c.PostForm("orderId"),
                    supplier = c.PostForm("supplierId");
  std::string sql = Select(kPurchaseWithSupplierColumns, kPurchaseJoinSupplier,
                           "WHERE p.Status = N'已结账' AND p.SubTotal <= 0");
  db::ConvertedParams params;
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
  if (!documents.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "查询退货单列表失败", documents.error()));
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
  if (FlagFilter(flag)) {
    sql += " AND pu.Bloqueado = ?";
    params.As(kFlagType, flag);
    plog::Printf("添加审核状态查询条件: {}", flag);
    summary.push_back("审核状态:" + flag);
  }
  auto lines = db::QueryRecords<PurchaseDetailsWithProductAndSupplier>(
      *db_, sql + " ORDER BY pd.OrderID DESC", params);
  if (!lines.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "查询退货单商品列表失败", lines.error()));
  }
  std::string conditions = summary.empty() ? "全部" : "";
  for (size_t i = 0; i < summary.size(); ++i) conditions += (i ? ", " : "") + summary[i];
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
  const std::optional<Purchase> found = FindReturnDocument(*db_, document);
  if (!found) return Respond(c, 404, {.code = 404, .message = "退货单不存在"});
  const int64_t flag = c.PostForm("bloqueado") == "1" ? 1 : 0;
  auto updated =
      db_->Execute("UPDATE Purchase SET Bloqueado = ? WHERE OrderID = ?", {flag, found->OrderId});
  if (!updated.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "更新退货单审核状态失败", updated.error()));
  }
  plog::Printf("成功更新退货单审核状态: documentoNo={}, bloqueado={}", document, flag);
  Respond(c, 200, {.code = 200, .message = "成功更新退货单审核状态", .data = TextData("")});
}

// ---- editing the lines ----
//
// Each line edit works on one return document in one transaction, every read included, and writes
// the document's totals back from its lines as read inside that transaction. None changes product
// stock.

void ReturnController::AddReturnedArticulo(http::Context& c) {
  plog::Printf("=== 处理添加退货商品请求 ===");
  const std::string document_no = c.Query("documentoNo");
  if (document_no.empty()) {
    plog::Printf("错误: 退货单号参数不能为空");
    return Respond(c, 400, {.code = 400, .message = "退货单号参数不能为空"});
  }
  AddReturnedArticuloRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数解析失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, ErrorAnswer(500, "开启事务失败", tx.error()));
  const std::optional<Purchase> document = FindReturnDocument(*tx, document_no);
  if (!document) return Respond(c, 404, {.code = 404, .message = "退货单不存在"});

  for (const ArticuloItem& item : req.ArticuloList.value_or(std::vector<ArticuloItem>{})) {
    const bool free_text = item.Value == "0";
    Products product = FreeTextProduct(item.Nombre);
    if (!free_text) {
      if (item.Type != 0 && item.Type != 1) {
        plog::Printf("错误: 无效的商品类型, type={}", item.Type);
        return Respond(c, 400, {.code = 400, .message = "无效的商品类型"});
      }
      // A failed lookup counts as no product.
      auto found = ProductBy(*tx, item.Type == 0 ? ProductKey::kUserCode : ProductKey::kBarCode,
                             {item.Value});
      product = found.ok() ? std::move(found).value() : Products{};
      if (product.ProductId == 0) {
        plog::Printf("商品不存在, code={}", item.Value);
        return Respond(c, 400, {.code = 400, .message = "无效的商品"});
      }
    }
    auto existing =
        free_text
            ? db::QueryFirst<PurchaseDetails>(
                  *tx,
                  "SELECT TOP 1 * FROM [Purchase Details] WHERE OrderID = ? AND ProductName = ?",
                  {document->OrderId, item.Nombre})
            : db::QueryFirst<PurchaseDetails>(
                  *tx, "SELECT TOP 1 * FROM [Purchase Details] WHERE OrderID = ? AND ProductID = ?",
                  {document->OrderId, product.ProductId});
    if (!existing.ok()) return Respond(c, 400, {.code = 400, .message = "查询退货详情表失败"});
    if (existing->Id != 0) {
      const double quantity = existing->Quantity + item.Amount;
      auto merged =
          tx->Execute("UPDATE [Purchase Details] SET Quantity = ?, UnitPrice = ? WHERE ID = ?",
                      {quantity, item.Precio, existing->Id});
      if (!merged.ok()) {
        return Respond(c, 500, ErrorAnswer(500, "更新商品明细失败", merged.error()));
      }
      plog::Printf("商品已存在，合并数量: ProductID={}, 新数量={:.3f}", item.Value, quantity);
    } else {
      PurchaseDetails line = ReturnLine(product, document->OrderId, item.Amount, item.Precio);
      if (Status s = db::InsertRecord(*tx, &line); !s.ok()) {
        return Respond(c, 500, ErrorAnswer(500, "创建商品明细失败", s.error()));
      }
      plog::Printf("新增商品明细: ProductID={}, 数量={:.3f}", item.Value, item.Amount);
    }
  }

  const auto total = WriteTotalsAndCommit(*tx, document->OrderId, {"SubTotal", "Cash", "Paid"},
                                          "查询退货单所有商品明细失败");
  if (!total.ok()) return Respond(c, 500, {.code = 500, .message = total.error().text()});
  plog::Printf("成功添加商品到退货单: documentoNo={}, 总金额={:.4f}", document_no, *total);
  Respond(c, 200, {.code = 200, .message = "", .data = TextData("成功添加商品到退货单")});
}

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
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, ErrorAnswer(500, "开启事务失败", tx.error()));
  const std::optional<Purchase> document = FindReturnDocument(*tx, document_no);
  if (!document) return Respond(c, 404, {.code = 404, .message = "退货单不存在"});

  std::string condition = "OrderID = ? AND ProductName = ?";
  db::Params params = {document->OrderId, name};
  if (code == "0") {
    if (name.empty()) {
      return Respond(c, 400, {.code = 400, .message = "当code为0时需要提供商品名称name"});
    }
    plog::Printf("根据商品名称删除商品(code=0): documentoNo={}, ProductName={}", document_no, name);
  } else if (!code.empty()) {
    auto product = findProductByValue(*tx, code);
    if (!product.ok()) {
      plog::Printf("错误: 商品不存在, Value={}, 错误: {}", code, product.error());
      return Respond(c, 404, {.code = 404, .message = "商品不存在: " + code});
    }
    condition = "OrderID = ? AND ProductID = ?";
    params = {document->OrderId, product->ProductId};
    plog::Printf("根据商品ID删除商品: documentoNo={}, ProductID={}", document_no,
                 product->ProductId);
  } else {
    plog::Printf("根据商品名称删除商品: documentoNo={}, ProductName={}", document_no, name);
  }

  auto doomed = db::QueryRecords<PurchaseDetails>(
      *tx, "SELECT * FROM [Purchase Details] WHERE " + condition, params);
  if (!doomed.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "查询要删除的商品明细失败", doomed.error()));
  }
  if (doomed->empty()) {
    plog::Printf("错误: 未找到要删除的商品");
    return Respond(c, 404, {.code = 404, .message = "未找到要删除的商品"});
  }
  double deleted_amount = 0;
  for (const PurchaseDetails& line : *doomed) deleted_amount += line.Quantity * line.UnitPrice;
  if (auto deleted = tx->Execute("DELETE FROM [Purchase Details] WHERE " + condition, params);
      !deleted.ok()) {
    return Respond(c, 500, ErrorAnswer(500, "删除退货单商品明细失败", deleted.error()));
  }
  const auto remaining =
      WriteTotalsAndCommit(*tx, document->OrderId, {"SubTotal", "Cash"}, "查询剩余商品明细失败");
  if (!remaining.ok()) return Respond(c, 500, {.code = 500, .message = remaining.error().text()});
  plog::Printf(
      "成功删除退货单商品: documentoNo={}, 删除商品数量={}, 删除金额={:.2f}, 剩余金额={:.2f}",
      document_no, doomed->size(), deleted_amount, *remaining);
  Respond(c, 200, {.code = 200, .message = "成功删除退货单商品", .data = TextData("")});
}

void ReturnController::UpdateReturnedArticulo(http::Context& c) {
  plog::Printf("=== 处理修改退货单商品信息请求 ===");
  const std::string document_no = c.PostForm("documentoNo"), code = c.PostForm("code"),
                    name = c.PostForm("nombre"), amount_text = c.PostForm("amount"),
                    price_text = c.PostForm("precio");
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
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, ErrorAnswer(500, "开启事务失败", tx.error()));
  const std::optional<Purchase> document = FindReturnDocument(*tx, document_no);
  if (!document) return Respond(c, 404, {.code = 404, .message = "退货单不存在"});

  int64_t product_id = 0;
  if (code != "0") {
    auto product = findProductByValue(*tx, code);
    if (!product.ok()) {
      plog::Printf("错误: 商品不存在, code={}, 错误: {}", code, product.error());
      return Respond(c, 404, {.code = 404, .message = "商品不存在: " + code});
    }
    product_id = product->ProductId;
  }
  const bool by_name = code == "0" && !name.empty();
  auto line =
      by_name ? db::QueryFirst<PurchaseDetails>(
                    *tx, "SELECT * FROM [Purchase Details] WHERE OrderID = ? AND ProductName = ?",
                    {document->OrderId, name})
              : db::QueryFirst<PurchaseDetails>(
                    *tx, "SELECT * FROM [Purchase Details] WHERE OrderID = ? AND ProductID = ?",
                    {document->OrderId, product_id});
  if (!line.ok() || line->Id == 0) {
    plog::Printf("错误: 退货单中不存在该商品, OrderID={}, ProductID={}, 错误: {}", document_no,
                 code, line.ok() ? "" : line.error().text());
    return Respond(c, 404, {.code = 404, .message = "退货单中不存在该商品"});
  }

  // The stored quantity is never negative: every "-" of the amount is dropped before it is read.
  std::string unsigned_amount = amount_text;
  std::erase(unsigned_amount, '-');
  const auto amount = ParseDecimalReal(unsigned_amount);
  if (!amount.ok()) return Respond(c, 400, ErrorAnswer(400, "数量参数格式错误", amount.error()));
  const auto price = ParseDecimalReal(price_text);
  if (!price.ok()) return Respond(c, 400, ErrorAnswer(400, "进价参数格式错误", price.error()));

  auto updated = by_name || code == "0" ? tx->Execute(
                                              "UPDATE [Purchase Details] SET Quantity = ?, "
                                              "UnitPrice = ? WHERE ID = ? AND ProductName = ?",
                                              {*amount, *price, line->Id, name})
                                        : tx->Execute(
                                              "UPDATE [Purchase Details] SET Quantity = ?, "
                                              "UnitPrice = ? WHERE ID = ? AND ProductID = ?",
                                              {*amount, *price, line->Id, product_id});
  if (!updated.ok()) return Respond(c, 500, ErrorAnswer(500, "更新商品明细失败", updated.error()));
  const auto total = WriteTotalsAndCommit(*tx, document->OrderId,
                                          {"SubTotal", "Amount", "AccountPayable", "Cash", "Paid"},
                                          "查询退货单所有商品明细失败");
  if (!total.ok()) return Respond(c, 500, {.code = 500, .message = total.error().text()});
  plog::Printf("成功修改退货单商品信息: documentoNo={}, ProductID={}, 新数量={:.3f}, 新进价={:.4f}",
               document_no, code, *amount, *price);
  Respond(c, 200, {.code = 200, .message = "成功修改退货单商品信息", .data = TextData("")});
}

}  // namespace tr

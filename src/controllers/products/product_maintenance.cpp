// Product maintenance of ProductController: adding and changing articles, adding to their stock,
// and the category and supplier lists the desk offers for selection.
#include <algorithm>

#include "controllers/documents.h"
#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/products/product_controller.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/go_format.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/tables.h"

namespace tr {
namespace {

// A column Update sets, with the value's text as the change log shows it.
struct Change {
  std::string column;
  db::Value value;
  std::string text;
};

// The columns of the non-empty fields of an update request, in request order; numbers go
// through the number helpers, which fall back (and warn) on unreadable texts.
std::vector<Change> ChangesOf(const UpdateProductRequest& req) {
  std::vector<Change> changes;
  auto text = [&](const char* column, const std::string& v) {
    if (!v.empty()) changes.push_back({column, v, v});
  };
  auto real = [&](const char* column, const std::string& v) {
    if (v.empty()) return;
    const double d = parseFloat64(v);
    changes.push_back({column, d, FormatRealV(d)});
  };
  auto integer = [&](const char* column, const std::string& v) {
    if (v.empty()) return;
    const int64_t n = parseInt(v);
    changes.push_back({column, n, std::to_string(n)});
  };
  text("UserCode", req.UserCode);
  text("BarCode", req.BarCode);
  text("ProductName", req.ProductName);
  text("ProductName2", req.ProductName2);
  real("PricePurchase", req.PricePurchase);
  real("UnitPrice", req.UnitPrice);
  if (!req.UnitPrice2.empty()) {
    const std::optional<double> d = parseFloat64Ptr(req.UnitPrice2);
    changes.push_back({"UnitPrice2", d, d ? FormatRealV(*d) : "<nil>"});
  }
  integer("CategoryID", req.CategoryID);
  integer("SupplierID", req.SupplierID);
  real("UnitsInStock", req.UnitsInStock);
  integer("Discount", req.Discount);
  if (!req.Tax.empty()) {
    const float f = parseFloat32(req.Tax);
    changes.push_back({"Tax", f, FormatReal32V(f)});
  }
  return changes;
}

// "map[BarCode:x Tax:21]": the changes in ascending column order.
std::string ChangeMapText(std::vector<Change> changes) {
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.column < b.column; });
  std::string out = "map[";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) out += ' ';
    out += changes[i].column + ":" + changes[i].text;
  }
  return out + "]";
}

// Answers every row of a table (the two selection lists).
template <typename R>
void AnswerAllRows(http::Context& c, db::Pool& pool) {
  auto rows = db::QueryRecords<R>(pool, "SELECT * FROM " + std::string(R::TableName()));
  if (!rows.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(
      c, 200,
      {.code = 200, .message = "获取商品类别成功", .data = RecordsData(std::move(rows).value())});
}

}  // namespace

void ProductController::Add(http::Context& c) {
  plog::Printf("=== 处理添加商品请求 ===");
  AddProductRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收添加商品请求: UserCode={}, BarCode={}, ProductName={}", req.UserCode,
               req.BarCode, req.ProductName);
  plog::Printf("检查商品是否已存在: UserCode={}", req.UserCode);

  // The check and the insert share one write transaction under the article lock, so two adds of
  // one code cannot both find it free.
  auto tx = db::Transaction::Begin(*db_);
  Status locked = tx.ok() ? LockArticles(*tx) : Status(tx.error());
  auto existing = locked.ok() ? ProductBy(*tx, ProductKey::kUserCode, {req.UserCode})
                              : Result<Products>(locked.error());
  if (!existing.ok()) {
    plog::Printf("警告: 查询异常，UserCode={}，err:{}", req.UserCode, existing.error());
    return Respond(c, 200, {.code = -1, .message = "商品查询异常"});
  }
  if (existing->ProductId != 0) {
    plog::Printf("警告: 商品已存在，UserCode={}", req.UserCode);
    return Respond(c, 200, {.code = 1, .message = "商品ID已经存在"});
  }
  plog::Printf("商品不存在，可以添加新商品");

  // The texts as the database would convert them into their columns; SupplierID and CategoryID
  // keep the table's defaults.
  const std::pair<const char*, const std::string*> texts[] = {
      {"UserCode", &req.UserCode},           {"BarCode", &req.BarCode},
      {"ProductName", &req.ProductName},     {"ProductName2", &req.ProductName2},
      {"PricePurchase", &req.PricePurchase}, {"UnitPrice", &req.UnitPrice},
      {"UnitPrice2", &req.UnitPrice2},       {"UnitsInStock", &req.UnitsInStock},
      {"Discount", &req.Discount},           {"Tax", &req.Tax},
      {"Remark", &req.Observacion},
  };
  std::vector<db::ColumnValue> values;
  Status converted = Ok();
  for (const auto& [column, text] : texts) {
    db::Value value;
    Status s = db::TextForSqlType(db::ColumnSqlType<Products>(column), *text, &value);
    if (!s.ok() && converted.ok()) converted = std::move(s);
    values.push_back({column, std::move(value)});
  }
  for (const auto& [column, value] : {std::pair<const char*, db::Value>{"QuantityPerUnit", 1},
                                      {"QuantityPerUnit2nd", 1},
                                      {"InventoryLimit", db::Value::Null(db::Kind::kReal)}}) {
    values.push_back({column, value});
  }
  db::AppendExtraColumns<Products>(values);
  auto key = converted.ok() ? db::InsertRow(*tx, "Products", values, "ProductID", false)
                            : Result<int64_t>(converted.error());
  Status committed = key.ok() ? tx->Commit() : Ok();
  if (!key.ok() || !committed.ok()) {
    const Error& e = key.ok() ? committed.error() : key.error();
    plog::Printf("商品创建失败，err: {}", e);
    return Respond(c, 200, {.code = 400, .message = e.text()});
  }
  plog::Printf("商品创建成功，ID: {}", *key);
  Respond(c, 200, {.code = 200, .message = "添加商品成功"});
}

void ProductController::Update(http::Context& c) {
  UpdateProductRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 更新商品请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收更新商品请求: ProductID={}", req.ProductID);
  auto product = ProductBy(*db_, ProductKey::kProductId,
                           db::ConvertedParams().Text<Products>("ProductID", req.ProductID));
  if (!product.ok() || product->ProductId == 0) {
    plog::Printf("错误: 未找到商品，ProductID={}", req.ProductID);
    return Respond(c, 404, {.code = 404, .message = "商品不存在"});
  }
  std::vector<Change> changes = ChangesOf(req);
  if (changes.empty()) {
    plog::Printf("没有需要更新的字段，ProductID={}", req.ProductID);
    return Respond(c, 200, {.code = 200, .message = "没有需要更新的字段"});
  }
  plog::Printf("更新商品字段: {}", ChangeMapText(changes));
  std::vector<db::ColumnValue> set;
  for (Change& change : changes) set.push_back({change.column, std::move(change.value)});
  auto updated = db::UpdateColumns(*db_, "Products", set, "ProductID", product->ProductId);
  if (!updated.ok()) {
    plog::Printf("错误: 更新商品失败: {}", updated.error());
    return Respond(c, 500, {.code = 500, .message = "更新失败"});
  }
  plog::Printf("商品更新成功，ProductID={}", req.ProductID);
  Respond(c, 200, {.code = 200, .message = "更新商品成功"});
}

void ProductController::UpdateUnitsInStock(http::Context& c) {
  ProductStockRequest req;
  if (!BindOrAnswer(c, &req)) return;
  // Added inside the statement, so two concurrent additions both count.
  auto changed = db::Execute(
      *db_, "UPDATE Products SET UnitsInStock = COALESCE(UnitsInStock, 0) + ? WHERE ProductID = ?",
      db::ConvertedParams()
          .Text<Products>("UnitsInStock", req.UnitsInStock)
          .Text<Products>("ProductID", req.ProductId));
  if (!changed.ok()) return Respond(c, 500, {.code = 500, .message = "更新库存失败"});
  if (*changed == 0) return Respond(c, 404, {.code = 404, .message = "商品不存在"});
  Respond(c, 200, {.code = 200, .message = "库存更新成功"});
}

void ProductController::GetClass(http::Context& c) {
  AnswerAllRows<Categories>(c, *db_);
}

void ProductController::GetSupplier(http::Context& c) {
  AnswerAllRows<Suppliers>(c, *db_);
}

}  // namespace tr

// The routes of ProductController (/articulo): the two scans, maintenance of articles and their
// stock, and the category and supplier lists.
#include "controllers/products/product_controller.h"

#include <sys/stat.h>

#include <filesystem>

#include "controllers/document_numbering.h"
#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/products/product_changes.h"
#include "controllers/products/product_scan.h"
#include "db/column_text.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/scan_answer.h"
#include "records/tables.h"

namespace tr {
namespace {

// The compact answer record of a scanned product.
Product ToScanProduct(const Products& p) {
  return Product{
      .ProductID = std::to_string(p.ProductId),
      .BarCode = p.BarCode,
      .UserCode = p.UserCode,
      .ProductName = p.ProductName,
      .ProductName2 = p.ProductName2,
      .PricePurchase = p.PricePurchase,
      .UnitPrice = p.UnitPrice,
      .UnitPrice2 = p.UnitPrice2.value_or(0),
      .Tax = p.Tax,
      .SupplierID = std::to_string(p.SupplierId),
      .CategoryID = std::to_string(p.CategoryId),
      .Discount = p.Discount,
      .Height = getFloat64String(p.Height),
      .Width = getFloat64String(p.Width),
      .Color = p.Color,
      .UnitsInStock = p.UnitsInStock,
  };
}

// The columns the scan's answer and log lines use: the counter scan reads only these, not the
// product's ninety columns.
const std::string& ScanColumns() {
  static const std::string list = db::ColumnList<Products>(
      {"ProductId", "BarCode", "UserCode", "ProductName", "ProductName2", "PricePurchase",
       "UnitPrice", "UnitPrice2", "Tax", "SupplierId", "CategoryId", "Discount", "Height", "Width",
       "Color", "UnitsInStock"});
  return list;
}

// Logs whether the product's picture file exists; never fails the request.
void CheckPicture(const std::string& user_code) {
  // A code without a slash names a file right in the folder: nothing to normalise.
  std::string path = user_code.find('/') == std::string::npos
                         ? "static/img/" + user_code + ".jpg"
                         : (std::filesystem::path("static") / "img" / (user_code + ".jpg"))
                               .lexically_normal()
                               .string();
  plog::Printf("检查商品图片: {}", path);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    plog::Printf("商品图片存在: {}", "/img/" + user_code + ".jpg");
  } else {
    plog::Printf("商品图片不存在: {}", path);
  }
}

}  // namespace

std::unique_ptr<ProductController> NewProductController(std::shared_ptr<db::Pool> db) {
  plog::Printf("创建产品控制器实例");
  return std::make_unique<ProductController>(std::move(db));
}

void ProductController::Scan(http::Context& c) {
  plog::Printf("=== 处理扫描商品请求 ===");
  ScanRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 扫描请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("扫描商品请求: UserCode={}", req.UserCode);
  plog::Printf("通过UserCode查找商品: {}", req.UserCode);
  auto product = FindProductByCode(*db_, req.UserCode, "barcode",
                                   "错误: 未找到商品，UserCode/BarCode=", ScanColumns());
  if (!product) return Respond(c, 404, {.code = -1, .message = "未找到商品"});
  CheckPicture(product->UserCode);
  ScanResponse answer{.Code = "200", .Data = ToScanProduct(*product), .Message = "查询成功"};
  plog::Printf("查询商品成功: ID={}, ProductName={}", product->ProductId, product->ProductName);
  RespondRecord(c, 200, answer);
}

void ProductController::Scan6(http::Context& c) {
  plog::Printf("=== 处理GET参数扫描商品请求 ===");
  std::string code = c.Query("id");
  if (code.empty()) {
    plog::Printf("错误: ID参数为空");
    return Respond(c, 400, {.code = 400, .message = "ID参数不能为空"});
  }
  plog::Printf("GET参数扫描商品: ID={}", code);
  plog::Printf("通过UserCode查找商品: {}", code);
  auto product = FindProductByCode(*db_, code, "BarCode", "错误: 未找到商品，ID=");
  if (!product) return Respond(c, 404, {.code = -1, .message = "未找到商品"});
  plog::Printf("GET参数扫描商品成功: ID={}, ProductName={}", product->ProductId,
               product->ProductName);
  Respond(c, 200, {.code = 200, .message = "扫描成功", .data = RecordData(*product)});
}

// ---- maintenance: adding and changing articles, adding to their stock, and the category and
// supplier lists the desk offers for selection ----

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
  if (!json::BindBody(c.body(), &req).ok()) {
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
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

// The two selection lists are one route over two tables, and answer with the same message.
template <typename R>
void ProductController::EveryRow(http::Context& c) {
  auto rows = db::QueryRecords<R>(*db_, "SELECT * FROM " + std::string(R::TableName()));
  if (!rows.ok()) return Respond(c, 500, {.code = 500, .message = "获取失败"});
  Respond(
      c, 200,
      {.code = 200, .message = "获取商品类别成功", .data = RecordsData(std::move(rows).value())});
}

void ProductController::GetClass(http::Context& c) {
  EveryRow<Categories>(c);
}

void ProductController::GetSupplier(http::Context& c) {
  EveryRow<Suppliers>(c);
}

}  // namespace tr

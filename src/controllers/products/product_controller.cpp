#include "controllers/products/product_controller.h"

#include <sys/stat.h>

#include <filesystem>

#include "controllers/envelope.h"
#include "controllers/products/product_scan.h"
#include "db/record_io.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/number_helpers.h"
#include "records/requests.h"
#include "records/scan_answer.h"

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

}  // namespace tr

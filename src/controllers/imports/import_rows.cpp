#include "controllers/imports/import_rows.h"

#include <ctime>

#include "controllers/documents.h"
#include "db/record_io.h"
#include "log/process_log.h"
#include "records/number_helpers.h"

namespace tr {
namespace {

// A row text read as a decimal real, or nothing.
std::optional<double> Decimal(const std::string& text) {
  auto v = ParseDecimalReal(text);
  return v.ok() ? std::optional<double>(*v) : std::nullopt;
}

// The row's tax rate: 0.21 when the text is empty or no number.
float TaxRate(const std::string& text) {
  auto v = ParseDecimalReal32(text);
  return v.ok() ? *v : 0.21f;
}

// Today's local date, "2024-05-06".
std::string Today() {
  const DateTime now = LocalNow();
  return fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
}

Result<std::vector<Products>> ProductsWhere(db::Executor& tx, std::string_view condition,
                                            const db::Params& params) {
  return db::QueryRecords<Products>(tx, "SELECT * FROM Products WHERE " + std::string(condition),
                                    params);
}

// Inserts a new product for the row with the code pair; returns it as the line needs it.
Result<Products> CreateProduct(const ImportContext& import, const ExcelDataRequest& row,
                               const CodePair& codes, std::optional<double> new_sale_price) {
  Products p;
  p.BarCode = codes.bar_code;
  p.UserCode = codes.user_code;
  p.ProductName = row.ProductName;
  p.ProductName2 = row.ProductName2;
  p.Tax = TaxRate(row.Tax);
  std::vector<db::ColumnValue> values = {
      {"BarCode", p.BarCode},
      {"UserCode", p.UserCode},
      {"ProductName", p.ProductName},
      {"ProductName2", p.ProductName2},
      {"ProductName3", Today()},
      {"PricePurchase", Decimal(row.UnitPrice).value_or(0)},
      {"UnitPrice", new_sale_price.value_or(0)},
      {"Tax", p.Tax},
      {"SupplierID", import.supplier_id},
      {"CategoryID", import.category_id},
      {"UnitsInStock", Decimal(row.Quantity).value_or(0)},
      {"QuantityPerUnit", 0},
      {"InventoryLimit", db::Value::Null(db::Kind::kReal)},
  };
  db::AppendExtraColumns<Products>(values);
  auto key = db::InsertRow(*import.tx, "Products", values, "ProductID", false);
  if (!key.ok()) return Errorf("插入数据失败: {}", key.error().text());
  p.ProductId = *key;
  return p;
}

// The purchase line of the row for its product.
PurchaseDetails ImportLine(const ImportContext& import, const ExcelDataRequest& row,
                           const Products& product, std::optional<double> new_sale_price) {
  PurchaseDetails line = LineFor(product, import.header->OrderId);
  line.Quantity = Decimal(row.Quantity).value_or(0);
  if (auto discount = ParseInt64(row.Discount)) line.Discount = *discount;
  line.UnitPrice = Decimal(row.UnitPrice).value_or(0);
  line.PriceSale = new_sale_price;
  line.QuantityPerUnit = line.Bultos = line.QuantityPerUnit2nd = 1;
  line.Bultos2nd = 0;
  line.Option1 = 0;
  line.Entrada = 0;
  line.Fjson = std::string(kFixedStockText);
  return line;
}

}  // namespace

Result<std::vector<Products>> parseBefore(const ImportContext& import, const ExcelDataRequest& row,
                                          int type_check) {
  auto found = type_check == 1 ? ProductsWhere(*import.tx, "UserCode = ?", {row.UserCode})
                               : ProductsWhere(*import.tx, "BarCode = ?", {row.Barcode});
  if (!found.ok()) return Errorf("查询重复商品失败: {}", found.error().text());
  return found;
}

Products updatePro(const ImportContext& import, const ExcelDataRequest& row,
                   const std::vector<Products>& found, std::optional<double> new_sale_price,
                   const CodePair& codes) {
  Products p = found.front();
  if (auto quantity = Decimal(row.Quantity)) {
    plog::Printf("条码{}商品已存在，原有库存:{:.2f} 新库存：{:.2f}", p.BarCode, p.UnitsInStock,
                 p.UnitsInStock + *quantity);
    p.UnitsInStock += *quantity;
  }
  p.SupplierId = import.supplier_id;
  p.CategoryId = import.category_id;
  p.BarCode = codes.bar_code;
  p.UserCode = codes.user_code;
  p.ProductName = row.ProductName;
  p.ProductName2 = row.ProductName2;
  if (auto price = Decimal(row.UnitPrice)) p.PricePurchase = *price;
  p.Tax = TaxRate(row.Tax);
  if (import.is_update && new_sale_price) {
    plog::Printf("条码{} 更新销售价 原销售价为：{:.2f} 新销售价为:{:.2f}", p.BarCode, p.UnitPrice,
                 *new_sale_price);
    p.UnitPrice = *new_sale_price;
  }
  if (auto saved = db::SaveRecord(*import.tx, p); !saved.ok()) {
    plog::Printf("更新商品失败: {}", saved.error());
  } else {
    plog::Printf("条码{} 更新信息", p.BarCode);
  }
  return p;
}

Status parse(const ImportContext& import, const ExcelDataRequest& row, int type_process) {
  std::optional<double> new_sale_price;
  if (!row.PricePurchase.empty()) {
    auto price = ParseDecimalReal(row.PricePurchase);
    if (price.ok()) {
      new_sale_price = *price;
    } else {
      plog::Printf("parse ParseFloat err:{}", price.error());
    }
  }
  const bool by_user_code = type_process == 1 || type_process == 3;
  const CodePair codes = type_process == 1   ? CodePair{row.UserCode, row.UserCode}
                         : type_process == 2 ? CodePair{row.Barcode, row.Barcode}
                                             : CodePair{row.Barcode, row.UserCode};
  auto first = by_user_code ? ProductsWhere(*import.tx, "UserCode = ?", {row.UserCode})
                            : ProductsWhere(*import.tx, "BarCode = ?", {row.Barcode});
  if (!first.ok()) return Errorf("查询商品失败: {}", first.error().text());

  std::optional<Products> product;
  if (!first->empty()) {
    product = updatePro(import, row, *first, new_sale_price, codes);
  } else if (type_process == 1 || type_process == 2) {
    // Second chance by the other code: a product keyed otherwise is taken over by the row, unless
    // another product already carries the row's other code in both code columns.
    const std::string& other = type_process == 1 ? row.Barcode : row.UserCode;
    auto by_other =
        ProductsWhere(*import.tx, type_process == 1 ? "BarCode = ?" : "UserCode = ?", {other});
    if (!by_other.ok()) {
      return Errorf("{}: {}", type_process == 1 ? "查询条码重复失败" : "查询编码重复失败",
                    by_other.error().text());
    }
    auto keyed = ProductsWhere(*import.tx, "BarCode = ? AND UserCode = ?", {other, other});
    if (!keyed.ok()) {
      return Errorf("{}: {}", type_process == 1 ? "查询条码编码重复失败" : "查询编码条码重复失败",
                    keyed.error().text());
    }
    if (!by_other->empty() && keyed->empty()) {
      product = updatePro(import, row, *by_other, new_sale_price, codes);
    }
  }
  if (!product) {
    auto created = CreateProduct(import, row, codes, new_sale_price);
    if (!created.ok()) return std::move(created).error();
    product = std::move(created).value();
    plog::Printf("条码{}编码{}商品不存在，新增商品", row.Barcode, row.UserCode);
  }

  if (!import.is_update) {
    PurchaseDetails line = ImportLine(import, row, *product, new_sale_price);
    if (Status s = db::InsertRecord(*import.tx, &line); !s.ok()) {
      return Errorf("创建采购单明细失败: {}", s.error().text());
    }
    plog::Printf("新增进货单明细：条码{}", product->UserCode);
  }
  return Ok();
}

}  // namespace tr

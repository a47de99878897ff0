#include "controllers/imports/import_rows.h"

#include <ctime>

#include "controllers/product_lookup.h"
#include "controllers/purchase_lines.h"
#include "db/record_io.h"
#include "log/process_log.h"
#include "records/local_time.h"
#include "records/number_helpers.h"
#include "util/numbers.h"

namespace tr {
namespace {

// Today's local date, "2024-05-06".
std::string Today() {
  const DateTime now = LocalNow();
  return fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
}

// Inserts a new product for the row with the code pair; returns it as the line needs it.
Result<Products> CreateProduct(const ImportContext& import, const ExcelDataRequest& row,
                               const RowValues& values, const CodePair& codes) {
  Products p;
  p.BarCode = codes.bar_code;
  p.UserCode = codes.user_code;
  p.ProductName = row.ProductName;
  p.ProductName2 = row.ProductName2;
  p.Tax = values.tax;
  std::vector<db::ColumnValue> columns = {
      {"BarCode", p.BarCode},
      {"UserCode", p.UserCode},
      {"ProductName", p.ProductName},
      {"ProductName2", p.ProductName2},
      {"ProductName3", Today()},
      {"PricePurchase", values.unit_price.value_or(0)},
      {"UnitPrice", values.sale_price.value_or(0)},
      {"Tax", p.Tax},
      {"SupplierID", import.supplier_id},
      {"CategoryID", import.category_id},
      {"UnitsInStock", values.quantity.value_or(0)},
      {"QuantityPerUnit", 0},
      {"InventoryLimit", db::Value::Null(db::Kind::kReal)},
  };
  db::AppendExtraColumns<Products>(columns);
  auto key = db::InsertRow(*import.tx, "Products", columns, "ProductID", false);
  if (!key.ok()) return Errorf("插入数据失败: {}", key.error().text());
  p.ProductId = *key;
  return p;
}

// The purchase line of the row for its product.
PurchaseDetails ImportLine(const ImportContext& import, const RowValues& values,
                           const Products& product) {
  PurchaseDetails line = LineFor(product, import.header->OrderId);
  line.Quantity = values.quantity.value_or(0);
  if (values.discount) line.Discount = *values.discount;
  line.UnitPrice = values.unit_price.value_or(0);
  line.PriceSale = values.sale_price;
  line.QuantityPerUnit = line.Bultos = line.QuantityPerUnit2nd = 1;
  line.Bultos2nd = 0;
  line.Option1 = 0;
  line.Entrada = 0;
  line.Fjson = std::string(kFixedStockText);
  return line;
}

}  // namespace

RowValues ReadRowValues(const ExcelDataRequest& row) {
  RowValues v;
  if (auto quantity = ParseDecimalReal(row.Quantity); quantity.ok()) v.quantity = *quantity;
  if (auto price = ParseDecimalReal(row.UnitPrice); price.ok()) v.unit_price = *price;
  if (auto tax = ParseDecimalReal32(row.Tax); tax.ok()) v.tax = *tax;
  v.discount = ParseInt64(row.Discount);
  if (!row.PricePurchase.empty()) {
    auto price = ParseDecimalReal(row.PricePurchase);
    if (price.ok()) {
      v.sale_price = *price;
    } else {
      plog::Printf("parse ParseFloat err:{}", price.error());
    }
  }
  return v;
}

Result<std::vector<Products>> parseBefore(const ImportContext& import, const ExcelDataRequest& row,
                                          int type_check) {
  auto found = type_check == 1 ? ProductsWhere(*import.tx, "UserCode = ?", {row.UserCode})
                               : ProductsWhere(*import.tx, "BarCode = ?", {row.Barcode});
  if (!found.ok()) return Errorf("查询重复商品失败: {}", found.error().text());
  return found;
}

Products updatePro(const ImportContext& import, const ExcelDataRequest& row,
                   const RowValues& values, const std::vector<Products>& found,
                   const CodePair& codes) {
  Products p = found.front();
  if (values.quantity) {
    plog::Printf("条码{}商品已存在，原有库存:{:.2f} 新库存：{:.2f}", p.BarCode, p.UnitsInStock,
                 p.UnitsInStock + *values.quantity);
    p.UnitsInStock += *values.quantity;
  }
  p.SupplierId = import.supplier_id;
  p.CategoryId = import.category_id;
  p.BarCode = codes.bar_code;
  p.UserCode = codes.user_code;
  p.ProductName = row.ProductName;
  p.ProductName2 = row.ProductName2;
  if (values.unit_price) p.PricePurchase = *values.unit_price;
  p.Tax = values.tax;
  if (import.is_update && values.sale_price) {
    plog::Printf("条码{} 更新销售价 原销售价为：{:.2f} 新销售价为:{:.2f}", p.BarCode, p.UnitPrice,
                 *values.sale_price);
    p.UnitPrice = *values.sale_price;
  }
  if (auto saved = db::SaveRecord(*import.tx, p); !saved.ok()) {
    plog::Printf("更新商品失败: {}", saved.error());
  } else {
    plog::Printf("条码{} 更新信息", p.BarCode);
  }
  return p;
}

Status parse(const ImportContext& import, const ExcelDataRequest& row, int type_process) {
  const RowValues values = ReadRowValues(row);
  const bool by_user_code = type_process == 1 || type_process == 3;
  const CodePair codes = type_process == 1   ? CodePair{row.UserCode, row.UserCode}
                         : type_process == 2 ? CodePair{row.Barcode, row.Barcode}
                                             : CodePair{row.Barcode, row.UserCode};
  auto first = by_user_code ? ProductsWhere(*import.tx, "UserCode = ?", {row.UserCode})
                            : ProductsWhere(*import.tx, "BarCode = ?", {row.Barcode});
  if (!first.ok()) return Errorf("查询商品失败: {}", first.error().text());

  std::optional<Products> product;
  if (!first->empty()) {
    product = updatePro(import, row, values, *first, codes);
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
      product = updatePro(import, row, values, *by_other, codes);
    }
  }
  if (!product) {
    auto created = CreateProduct(import, row, values, codes);
    if (!created.ok()) return std::move(created).error();
    product = std::move(created).value();
    plog::Printf("条码{}编码{}商品不存在，新增商品", row.Barcode, row.UserCode);
  }

  if (!import.is_update) {
    PurchaseDetails line = ImportLine(import, values, *product);
    if (Status s = db::InsertRecord(*import.tx, &line); !s.ok()) {
      return Errorf("创建采购单明细失败: {}", s.error().text());
    }
    plog::Printf("新增进货单明细：条码{}", product->UserCode);
  }
  return Ok();
}

}  // namespace tr

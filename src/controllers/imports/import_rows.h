// The per-row work of committing an import in full mode: tying a reviewed row to an existing
// product by article code, barcode or both, bringing that product up to date or creating one,
// and adding the purchase line. Every statement runs on the import's transaction, and rows are
// processed one after another in request order, so a row's lookup-then-insert or
// read-then-update never interleaves with another row's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "records/requests.h"
#include "records/tables.h"
#include "util/result.h"

namespace tr {

// What every row of one import shares.
struct ImportContext {
  db::Executor* tx = nullptr;  // the import's transaction
  int64_t supplier_id = 0;
  int64_t category_id = 0;
  bool is_update = false;            // products only: no header, no lines, sale prices updated
  const Purchase* header = nullptr;  // the new purchase (its OrderID) unless is_update
};

// A row's numbers, each read once from its text. A text that is empty or no number leaves its
// value unset; the tax rate is 0.21 then.
struct RowValues {
  std::optional<double> quantity;    // Quantity: the units received
  std::optional<double> unit_price;  // UnitPrice: the purchase price
  float tax = 0.21f;                 // Tax
  std::optional<double> sale_price;  // PricePurchase: the new sale price
  std::optional<int64_t> discount;   // Discount
};

// Reads the row's values; a sale price that is given but no number is logged ("parse ParseFloat
// err:<cause>") and left unset.
RowValues ReadRowValues(const ExcelDataRequest& row);

// The products whose UserCode (type_check 1) or BarCode (2) is the row's; fails with
// "查询重复商品失败: <cause>".
Result<std::vector<Products>> parseBefore(const ImportContext& import, const ExcelDataRequest& row,
                                          int type_check);

// Matches the row by `type_process` (1 article code, 2 barcode, 3 article code then create, 4
// barcode then create), updates or creates its product and, unless is_update, adds its line.
Status parse(const ImportContext& import, const ExcelDataRequest& row, int type_process);

// The code pair a product ends up with under a match mode.
struct CodePair {
  std::string bar_code, user_code;
};

// Brings the first of `found` up to date with the row and saves it whole; a failed save is only
// logged. Returns the product as updated.
Products updatePro(const ImportContext& import, const ExcelDataRequest& row,
                   const RowValues& values, const std::vector<Products>& found,
                   const CodePair& codes);

}  // namespace tr

// ExcelData: one staged row of a parsed supplier document (spreadsheet, PDF or CSV), as the
// operator reviews it before the import is committed. Every parser fills the fields it knows and
// leaves the others at their empty values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/field.h"

namespace tr {

struct ExcelData {
  std::string UserCode;                 // "userCode": supplier's article reference
  std::string Barcode;                  // "barcode"
  std::string ProductName;              // "productName"
  std::string ProductName2;             // "productName2"
  std::string Lote;                     // "lote": batch
  std::string Quantity;                 // "quantity"
  std::string UnitPrice;                // "unitPrice": before discount
  std::string Discount;                 // "discount": percent
  std::string Tax;                      // "tax"
  std::string FinalPrice;               // "finalPrice": after discount
  std::string SubTotal;                 // "subTotal": line total
  std::optional<double> PricePurchase;  // "pricePurchase": filled by no parser
  std::string ImgPath;                  // "imgPath": picture file name in the picture folder
  double MinY = 0;                      // "minY": PDF rows only (-1)
  double MaxY = 0;                      // "maxY"
  int64_t PageIndex = 0;                // "pageIndex": PDF page counted from 0
};

template <>
struct Describe<ExcelData> {
  using R = ExcelData;
  static constexpr std::string_view kName = "ExcelData";
  static constexpr Field<R> kFields[] = {
      {.name = "UserCode", .json = "userCode", .member = &R::UserCode},
      {.name = "Barcode", .json = "barcode", .member = &R::Barcode},
      {.name = "ProductName", .json = "productName", .member = &R::ProductName},
      {.name = "ProductName2", .json = "productName2", .member = &R::ProductName2},
      {.name = "Lote", .json = "lote", .member = &R::Lote},
      {.name = "Quantity", .json = "quantity", .member = &R::Quantity},
      {.name = "UnitPrice", .json = "unitPrice", .member = &R::UnitPrice},
      {.name = "Discount", .json = "discount", .member = &R::Discount},
      {.name = "Tax", .json = "tax", .member = &R::Tax},
      {.name = "FinalPrice", .json = "finalPrice", .member = &R::FinalPrice},
      {.name = "SubTotal", .json = "subTotal", .member = &R::SubTotal},
      {.name = "PricePurchase", .json = "pricePurchase", .member = &R::PricePurchase},
      {.name = "ImgPath", .json = "imgPath", .member = &R::ImgPath},
      {.name = "MinY", .json = "minY", .member = &R::MinY},
      {.name = "MaxY", .json = "maxY", .member = &R::MaxY},
      {.name = "PageIndex", .json = "pageIndex", .member = &R::PageIndex},
  };
};

// Receives a document's staged rows one at a time, in document order, so that a long document
// never has to be held as rows. The row is only valid during the call.
using RowSink = std::function<void(const ExcelData&)>;

}  // namespace tr

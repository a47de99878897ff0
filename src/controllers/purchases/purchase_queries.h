// The joins of purchases with their suppliers and of purchase lines with their products, written
// once: every route that reads either pair builds its statement from these pieces, so the aliases
// (p, s, pd) and the join conditions are the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace tr {

// Purchase p with its supplier s.
inline constexpr std::string_view kPurchaseJoinSupplier =
    "Purchase p LEFT JOIN Suppliers s ON p.SupplierID = s.SupplierID";

// The columns of PurchaseWithSupplier over kPurchaseJoinSupplier.
inline constexpr std::string_view kPurchaseWithSupplierColumns =
    "p.*, s.CompanyName AS SupplierCompanyName";

// Purchase line pd with its product p.
inline constexpr std::string_view kLineJoinProduct =
    "[Purchase Details] pd LEFT JOIN Products p ON pd.ProductID = p.ProductID";

// The columns of PurchaseDetailsWithProduct over kLineJoinProduct: the line and three prices of
// its product (a line without product reads 0, 0 and null).
inline constexpr std::string_view kLineWithProductColumns =
    "pd.*, p.PricePurchase AS pricepurchase, p.UnitPrice AS pdunitprice, "
    "p.UnitPrice4 AS unitprice4";

// "SELECT <columns> FROM <from> <rest>".
inline std::string Select(std::string_view columns, std::string_view from, std::string_view rest) {
  std::string sql;
  sql.reserve(13 + columns.size() + from.size() + rest.size());
  sql += "SELECT ";
  sql += columns;
  sql += " FROM ";
  sql += from;
  sql += ' ';
  sql += rest;
  return sql;
}

// The lines of one purchase (parameter: its OrderID) with their products' prices, in the order
// they were written, so that the shortfall remark lists them in line order on every database.
inline const std::string& LinesWithProductByOrder() {
  static const std::string sql =
      Select(kLineWithProductColumns, kLineJoinProduct, "WHERE pd.OrderID = ? ORDER BY pd.ID");
  return sql;
}

}  // namespace tr

// The joined reads of purchases and their lines that several routes share, written once.
#pragma once

#include <string_view>

namespace tr {

// A purchase with its supplier's name (PurchaseWithSupplier); the caller adds the condition.
inline constexpr std::string_view kPurchaseWithSupplierSelect =
    "SELECT p.*, s.CompanyName AS SupplierCompanyName FROM Purchase p "
    "LEFT JOIN Suppliers s ON p.SupplierID = s.SupplierID";

// The lines of one purchase (parameter: its OrderID) with three prices of their products
// (PurchaseDetailsWithProduct), in the order they were written, so that the shortfall remark
// lists them in line order on every database.
inline constexpr std::string_view kLinesWithProductByOrder =
    "SELECT pd.*, p.pricepurchase, p.unitprice AS pdunitprice, p.unitprice4 "
    "FROM [Purchase Details] pd LEFT JOIN Products p ON pd.ProductID = p.ProductID "
    "WHERE pd.OrderID = ? ORDER BY pd.ID";

}  // namespace tr

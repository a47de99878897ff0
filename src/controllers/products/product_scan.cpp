#include "controllers/products/product_scan.h"

#include "db/record_io.h"
#include "log/process_log.h"

namespace tr {
namespace {

// Reads one Products row by a condition on the code into *product; false when the read fails
// or finds nothing.
bool ReadOne(db::Pool& pool, std::string_view columns, std::string_view condition,
             const std::string& code, Products* product) {
  std::string sql;
  sql.reserve(48 + columns.size() + condition.size());
  sql += "SELECT TOP 1 ";
  sql += columns;
  sql += " FROM Products WHERE ";
  sql += condition;
  sql += " = ?";
  return db::ReadFirst(pool, sql, {code}, product).ok() && product->ProductId != 0;
}

}  // namespace

std::optional<Products> FindProductByCode(db::Pool& pool, const std::string& code,
                                          std::string_view barcode_condition,
                                          std::string_view not_found_prefix,
                                          std::string_view columns) {
  // One result object throughout, read into in place and returned by every path, so the
  // record (ninety fields) is never moved.
  std::optional<Products> found(std::in_place);
  if (ReadOne(pool, columns, "UserCode", code, &*found)) {
    plog::Printf("通过UserCode找到商品: ID={}", found->ProductId);
    return found;
  }
  plog::Printf("通过UserCode未找到商品，尝试通过BarCode查找: {}", code);
  *found = Products{};  // a failed read may have left part of a row
  if (ReadOne(pool, columns, barcode_condition, code, &*found)) {
    plog::Printf("通过BarCode找到商品: ID={}", found->ProductId);
  } else {
    plog::Printf("{}{}", not_found_prefix, code);
    found.reset();
  }
  return found;
}

}  // namespace tr

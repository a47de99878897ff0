#include "controllers/product_scan.h"

#include "db/record_io.h"
#include "log/process_log.h"

namespace tr {
namespace {

// One Products row by a condition on the code; none when the read fails or finds nothing.
std::optional<Products> ReadOne(db::Pool& pool, std::string_view columns,
                                std::string_view condition, const std::string& code) {
  std::string sql = "SELECT TOP 1 ";
  sql += columns;
  sql += " FROM Products WHERE ";
  sql += condition;
  sql += " = ?";
  auto found = db::QueryFirst<Products>(pool, sql, {code});
  if (!found.ok() || found->ProductId == 0) return std::nullopt;
  return std::move(found).value();
}

}  // namespace

std::optional<Products> FindProductByCode(db::Pool& pool, const std::string& code,
                                          std::string_view barcode_condition,
                                          std::string_view not_found_prefix,
                                          std::string_view columns) {
  // One result object throughout, so the record is not moved again on its way out.
  std::optional<Products> found = ReadOne(pool, columns, "UserCode", code);
  if (found) {
    plog::Printf("通过UserCode找到商品: ID={}", found->ProductId);
    return found;
  }
  plog::Printf("通过UserCode未找到商品，尝试通过BarCode查找: {}", code);
  found = ReadOne(pool, columns, barcode_condition, code);
  if (found) {
    plog::Printf("通过BarCode找到商品: ID={}", found->ProductId);
  } else {
    plog::Printf("{}{}", not_found_prefix, code);
  }
  return found;
}

}  // namespace tr

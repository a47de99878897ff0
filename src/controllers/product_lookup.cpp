#include "controllers/product_lookup.h"

#include <string_view>

#include "db/record_io.h"

namespace tr {
namespace {

std::string_view LookupBy(ProductKey key) {
  switch (key) {
    case ProductKey::kBarCode:
      return "SELECT TOP 1 * FROM Products WHERE BarCode = ?";
    case ProductKey::kUserCode:
      return "SELECT TOP 1 * FROM Products WHERE UserCode = ?";
    case ProductKey::kProductId:
      break;
  }
  return "SELECT TOP 1 * FROM Products WHERE ProductID = ?";
}

}  // namespace

Result<Products> ProductBy(db::Executor& ex, ProductKey key, const db::Params& value) {
  return db::QueryFirst<Products>(ex, LookupBy(key), value);
}

Result<Products> ProductBy(db::Executor& ex, ProductKey key, const db::ConvertedParams& value) {
  return db::QueryFirst<Products>(ex, LookupBy(key), value);
}

Result<std::vector<Products>> ProductsWhere(db::Executor& ex, std::string_view condition,
                                            const db::Params& params) {
  return db::QueryRecords<Products>(ex, "SELECT * FROM Products WHERE " + std::string(condition),
                                    params);
}

}  // namespace tr

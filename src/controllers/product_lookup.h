// One product by one of its keys: the lookup the routes of every folder make, written once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/column_text.h"
#include "db/connection.h"
#include "records/tables.h"
#include "util/result.h"

namespace tr {

// The column a product is looked up by.
enum class ProductKey : uint8_t { kProductId, kBarCode, kUserCode };

// The first product whose `key` column equals the one parameter in `value`; a product with
// ProductId 0 when none does (as db::QueryFirst gives it). With converted parameters, a text the
// column's type does not take fails as the statement would.
Result<Products> ProductBy(db::Executor& ex, ProductKey key, const db::Params& value);
Result<Products> ProductBy(db::Executor& ex, ProductKey key, const db::ConvertedParams& value);

// Every product that meets `condition` ("UserCode = ? AND BarCode = ?") with `params`, in the
// database's order: the import's lookups, which take the first of several or test for none.
Result<std::vector<Products>> ProductsWhere(db::Executor& ex, std::string_view condition,
                                            const db::Params& params);

}  // namespace tr

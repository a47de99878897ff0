// The product lookup shared by the two scan routes: the shop's own article code first, the
// printed barcode second. A failing read counts as not found (the database's text is not shown).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "records/tables.h"

namespace tr {

// The product with that code, or none (after writing the not-found line `not_found_line` with
// the code). `barcode_column` is how the barcode condition is written ("barcode" or "BarCode").
// `columns` is the select list: "*" for the whole record, or the columns an answer needs (the
// other fields stay zero).
std::optional<Products> FindProductByCode(db::Pool& pool, const std::string& code,
                                          std::string_view barcode_condition,
                                          std::string_view not_found_prefix,
                                          std::string_view columns = "*");

}  // namespace tr

// The parts of a purchase line written the same way by every route that adds lines to a new
// document (the stock take, the import commit and the returns).
#pragma once

#include <cstdint>
#include <string_view>

#include "records/tables.h"

namespace tr {

// The stock text every purchase line of the stock take and of the import carries in fjson.
inline constexpr std::string_view kFixedStockText =
    R"({"StockID":1,"StockName":"","OrgQtq":"","SQL_QtyOrg":null,"check":"",)"
    R"("strPanDian":null,"StorageLocation":null,"Moreinfo1":null,"Moreinfo2":null})";

// A line of purchase `order_id` for `product`: its key, codes, name and tax; every other field is
// left for the caller.
PurchaseDetails LineFor(const Products& product, int64_t order_id);

}  // namespace tr

// What the return routes share: the return document check, the layout of a return line and the
// totals written back into a return document.
#pragma once

#include <string>
#include <vector>

#include "db/connection.h"
#include "http/context.h"
#include "records/tables.h"

namespace tr {

// The condition a return document meets, after "WHERE OrderID = ?".
inline constexpr std::string_view kReturnDocumentCondition =
    " AND Status = N'已结账' AND SubTotal <= 0";

// The return document whose OrderID is the text `documento_no`, read on `ex`. When there is none,
// answers 404 "退货单不存在" (after logging a database error) and returns false.
bool FindReturnDocument(http::Context& c, db::Executor& ex, const std::string& documento_no,
                        Purchase* document);

// The record of a free-text line's product: no ProductID, codes "0", the given name.
Products FreeTextProduct(const std::string& name);

// A return line of document `order_id` for `product`: `amount` at `price`, the rest from the
// product.
PurchaseDetails ReturnLine(const Products& product, int64_t order_id, double amount, double price);

// The sum of Quantity x UnitPrice of the lines, made zero or negative (a positive sum is negated).
double ReturnTotal(const std::vector<PurchaseDetails>& lines);

// The lines of a document, read on `ex`.
Result<std::vector<PurchaseDetails>> DocumentLines(db::Executor& ex, int64_t order_id);

}  // namespace tr

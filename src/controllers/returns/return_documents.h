// What the return routes share: the return document and its lookup, the product lookup by code,
// the layout of a return line and of a return header, and the totals written back into a return
// document. Each returns what it found or made; the routes answer.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "records/requests.h"
#include "records/tables.h"
#include "util/result.h"

namespace tr {

namespace db {
class Transaction;
}

// The condition a return document meets, after "WHERE OrderID = ?".
inline constexpr std::string_view kReturnDocumentCondition =
    " AND Status = N'已结账' AND SubTotal <= 0";

// The return document whose OrderID is the text `documento_no`, read on `ex`; none when there is
// no such document or the read failed (a failed read is logged).
std::optional<Purchase> FindReturnDocument(db::Executor& ex, const std::string& documento_no);

// The product with bar code `value`, else the one with user code `value`; "record not found"
// when neither exists (a failed lookup counts as none). Runs on `ex`: the caller's transaction.
Result<Products> findProductByValue(db::Executor& ex, const std::string& value);

// The record of a free-text line's product: no ProductID, codes "0", the given name.
Products FreeTextProduct(const std::string& name);

// A return line of document `order_id` for `product`: `amount` at `price`, the rest from the
// product.
PurchaseDetails ReturnLine(const Products& product, int64_t order_id, double amount, double price);

// The header of a new return document of `total`, keyed `order_id`, numbered `albaran_id`, dated
// `now`, for the supplier the request names.
Purchase ReturnHeader(const SubmitReturnGoodsRequest& req, int64_t order_id, int64_t albaran_id,
                      double total, const DateTime& now);

// The sum of Quantity x UnitPrice of the lines, made zero or negative (a positive sum is negated).
double ReturnTotal(const std::vector<PurchaseDetails>& lines);

// The lines of a document, read on `ex`.
Result<std::vector<PurchaseDetails>> DocumentLines(db::Executor& ex, int64_t order_id);

// Closes a line edit: sets `columns` of the document to its lines' total (made zero or negative),
// as read inside `tx`, and commits. Returns the total, or fails with the text the route answers:
// `read_failure` when the lines cannot be read, "更新退货单总金额失败" when the totals cannot be
// written, "提交事务失败" when the commit fails; each is logged as "错误: <text>: <cause>".
Result<double> WriteTotalsAndCommit(db::Transaction& tx, int64_t order_id,
                                    std::initializer_list<std::string_view> columns,
                                    std::string_view read_failure);

}  // namespace tr

/*
 * Finds and builds the records of a return document and recomputes its totals. The functions keep
 * no state between calls: those that touch the database work on the executor or transaction they
 * are given, so a caller that passes one transaction throughout reads its own uncommitted changes.
 * A product found by code, or made up from a free name, is turned into a line by ReturnLine. The
 * totals step belongs after the last line change, because it sums the stored lines, writes the sum
 * to the header and then commits.
 */
#include "controllers/returns/return_documents.h"

#include <limits>

#include "controllers/product_lookup.h"
#include "controllers/purchase_lines.h"
#include "db/column_text.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "log/process_log.h"
#include "util/numbers.h"

namespace tr {
namespace {

// empresaId as the supplier's number: 0 when it is not a base-10 integer, the nearest 64-bit
// limit when it is one beyond them.
int64_t SupplierNumber(const std::string& text) {
  if (auto n = ParseInt64(text)) return *n;
  std::string why;
  ParseInt64(text, &why);
  // Only an overflow goes on to the limits; text such as "12a" or "abc" ends here as 0.
  if (why != "value out of range") return 0;
  return text.starts_with('-') ? std::numeric_limits<int64_t>::min()
                               : std::numeric_limits<int64_t>::max();
}

// The error `text`, logged with its cause.
Error Logged(std::string_view text, const Error& cause) {
  // The cause goes to the log only, and the returned error carries just the text meant for the
  // answer.
  plog::Printf("错误: {}: {}", text, cause);
  return Error(std::string(text));
}

}  // namespace

// The document number travels as a parameter converted for the OrderID column, and the text joined
// to the SQL is a constant. A purchase with that OrderID but another status or a positive SubTotal
// is not found.
std::optional<Purchase> FindReturnDocument(db::Executor& ex, const std::string& documento_no) {
  auto found = db::QueryFirst<Purchase>(
      ex, "SELECT TOP 1 * FROM Purchase WHERE OrderID = ?" + std::string(kReturnDocumentCondition),
      db::ConvertedParams().Text<Purchase>("OrderID", documento_no));
  if (!found.ok()) {
    plog::Printf("错误: 退货单不存在, documentoNo={}, 错误: {}", documento_no, found.error());
    return std::nullopt;
  }
  // A record with key 0 stands for no document; this case returns without a log line.
  if (found->OrderId == 0) return std::nullopt;
  return std::move(found).value();
}

// The second lookup runs only when the bar code gave no product, so a bar code match takes
// precedence over a user code match.
Result<Products> findProductByValue(db::Executor& ex, const std::string& value) {
  auto by_bar = ProductBy(ex, ProductKey::kBarCode, {value});
  if (by_bar.ok() && by_bar->ProductId != 0) {
    plog::Printf("通过BarCode找到商品: BarCode={}, ProductID={}, 名称={}", value, by_bar->ProductId,
                 by_bar->ProductName);
    return by_bar;
  }
  auto by_user = ProductBy(ex, ProductKey::kUserCode, {value});
  if (by_user.ok() && by_user->ProductId != 0) {
    plog::Printf("通过UserCode找到商品: UserCode={}, ProductID={}, 名称={}", value,
                 by_user->ProductId, by_user->ProductName);
    return by_user;
  }
  plog::Printf("错误: 商品不存在, 查询值={} (已尝试ProductID、BarCode、UserCode)", value);
  return Error("record not found");
}

// ProductId keeps its default, which is why free-text lines have to be told apart by name and not
// by product.
Products FreeTextProduct(const std::string& name) {
  Products p;
  p.ProductName = name;
  p.BarCode.assign(1, '0');
  p.UserCode.assign(1, '0');
  return p;
}

// Starts from LineFor and then sets the fields particular to a return. The amount is stored with
// the sign it is given; nothing is negated here.
PurchaseDetails ReturnLine(const Products& product, int64_t order_id, double amount, double price) {
  PurchaseDetails line = LineFor(product, order_id);
  line.Quantity = amount;
  line.UnitPrice = price;
  // Two prices sit side by side: for a product selling at 5 and returned at 3, PriceSale is 5 and
  // UnitPrice is 3. The totals use UnitPrice.
  line.PriceSale = product.UnitPrice;
  line.QuantityPerUnit = product.QuantityPerUnit;
  line.QuantityPerUnit2nd = product.QuantityPerUnit2nd;
  line.PriceFactory = product.PriceFactory;
  line.Height = product.Height;
  line.Length = product.Length;
  line.Weight = product.Weight;
  line.Width = product.Width;
  line.Option1 = product.Option1;
  return line;
}

// The total is stored as passed, so the caller must supply it zero or negative for the document to
// meet kReturnDocumentCondition.
Purchase ReturnHeader(const SubmitReturnGoodsRequest& req, int64_t order_id, int64_t albaran_id,
                      double total, const DateTime& now) {
  Purchase p;
  p.OrderId = order_id;
  p.SupplierId = SupplierNumber(req.EmpresaId);
  p.EmployeeId = p.SupplierId;
  p.AlbaranId = albaran_id;
  p.SubTotal = total;
  p.Cash = p.Paid = total;
  p.Status = "已结账";
  p.Final = "1";
  p.PayMode = "Dinero";
  p.ShipAddress = "pda";
  p.ExchangeRate = 8;
  p.OrderType = 0;
  p.Remark = "企业ID: " + req.EmpresaId;
  p.OrderDate = p.RequiredDate = p.ShippedDate = now;
  return p;
}

// The sign is settled on the sum, not on each line: 2 x 3 plus 1 x 4 gives 10 and returns -10,
// while -2 x 3 returns -6 unchanged. Without lines the result is 0, which still counts as a
// return.
double ReturnTotal(const std::vector<PurchaseDetails>& lines) {
  double sum = 0;
  for (const PurchaseDetails& line : lines) sum += line.Quantity * line.UnitPrice;
  return sum > 0 ? -sum : sum;
}

// The query sets no order, so callers must not rely on the sequence of the lines.
Result<std::vector<PurchaseDetails>> DocumentLines(db::Executor& ex, int64_t order_id) {
  return db::QueryRecords<PurchaseDetails>(ex, "SELECT * FROM [Purchase Details] WHERE OrderID = ?",
                                           {order_id});
}

Result<double> WriteTotalsAndCommit(db::Transaction& tx, int64_t order_id,
                                    std::initializer_list<std::string_view> columns,
                                    std::string_view read_failure) {
  // Read through the same transaction, so inserts, updates and deletes made just before are part
  // of the sum.
  auto lines = DocumentLines(tx, order_id);
  if (!lines.ok()) return Logged(read_failure, lines.error());
  const double total = ReturnTotal(*lines);
  std::vector<db::ColumnValue> set;
  // Each named column receives the same total; the caller decides which header fields follow the
  // lines.
  for (std::string_view column : columns) set.push_back({std::string(column), total});
  if (auto updated = db::UpdateColumns(tx, "Purchase", set, "OrderID", order_id); !updated.ok()) {
    return Logged("更新退货单总金额失败", updated.error());
  }
  // The failures above return before this point, leaving the line changes uncommitted together
  // with the totals.
  if (Status s = tx.Commit(); !s.ok()) return Logged("提交事务失败", s.error());
  return total;
}

}  // namespace tr

#include "controllers/returns/return_documents.h"

#include "controllers/documents.h"
#include "controllers/envelope.h"
#include "db/column_text.h"
#include "db/record_io.h"
#include "log/process_log.h"

namespace tr {

bool FindReturnDocument(http::Context& c, db::Executor& ex, const std::string& documento_no,
                        Purchase* document) {
  auto found = db::QueryFirst<Purchase>(
      ex, "SELECT TOP 1 * FROM Purchase WHERE OrderID = ?" + std::string(kReturnDocumentCondition),
      db::ConvertedParams().Text<Purchase>("OrderID", documento_no));
  if (!found.ok()) {
    plog::Printf("错误: 退货单不存在, documentoNo={}, 错误: {}", documento_no, found.error());
  }
  if (!found.ok() || found->OrderId == 0) {
    Respond(c, 404, {.code = 404, .message = "退货单不存在"});
    return false;
  }
  *document = std::move(found).value();
  return true;
}

Products FreeTextProduct(const std::string& name) {
  Products p;
  p.ProductName = name;
  p.BarCode.assign(1, '0');
  p.UserCode.assign(1, '0');
  return p;
}

PurchaseDetails ReturnLine(const Products& product, int64_t order_id, double amount, double price) {
  PurchaseDetails line = LineFor(product, order_id);
  line.Quantity = amount;
  line.UnitPrice = price;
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

double ReturnTotal(const std::vector<PurchaseDetails>& lines) {
  double sum = 0;
  for (const PurchaseDetails& line : lines) sum += line.Quantity * line.UnitPrice;
  return sum > 0 ? -sum : sum;
}

Result<std::vector<PurchaseDetails>> DocumentLines(db::Executor& ex, int64_t order_id) {
  return db::QueryRecords<PurchaseDetails>(ex, "SELECT * FROM [Purchase Details] WHERE OrderID = ?",
                                           {order_id});
}

}  // namespace tr

#include "controllers/purchase_lines.h"

namespace tr {

PurchaseDetails LineFor(const Products& product, int64_t order_id) {
  PurchaseDetails line;
  line.OrderId = order_id;
  line.ProductId = product.ProductId;
  line.UserCode = product.UserCode;
  line.BarCode = product.BarCode;
  line.ProductName = product.ProductName;
  line.Tax = product.Tax;
  return line;
}

}  // namespace tr

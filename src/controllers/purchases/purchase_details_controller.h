// PurchaseDetailsController (/purchaseDetails): purchase lines. A line belongs to its purchase by
// OrderID (the purchase's key, not its delivery-note number). Holds only the shared database pool;
// its operations are the handlers of its routes, all in purchase_details_controller.cpp, each
// answering its request itself. The statements of the two batch updates are built in
// batch_statements.h.
#pragma once

#include <memory>

#include "http/context.h"

namespace tr {

namespace db {
class Pool;
}

class PurchaseDetailsController {
 public:
  explicit PurchaseDetailsController(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // GET /purchaseDetails/all: every line.
  void GetAllPurchaseDetails(http::Context& c);
  // GET /purchaseDetails/byOrderId?orderId=: the lines of a purchase with their products' prices.
  void GetByOrderId(http::Context& c);
  // POST /purchaseDetails/add: inserts the line of the body.
  void AddPurchaseDetails(http::Context& c);
  // PUT /purchaseDetails/update: sets the non-zero columns of the body on the line of its id.
  void UpdatePurchaseDetails(http::Context& c);
  // DELETE /purchaseDetails/delete/:id: deletes one line (the header's total is not touched).
  void DeletePurchaseDetails(http::Context& c);
  // POST /purchaseDetails/getByBarCode: the first line of a purchase with a scanned bar code.
  void GetByBarCode(http::Context& c);
  // POST /purchaseDetails/getByUserCode: the lines of a purchase with a user code (given as
  // barCode).
  void GetByUserCode(http::Context& c);

  // POST /purchaseDetails/updateProductUnitPrice2: a product's fourth price level.
  void UpdateProductUnitPrice2(http::Context& c);
  // POST /purchaseDetails/updateProductUnitPrice: a product's sale price.
  void UpdateProductUnitPrice(http::Context& c);
  // POST /purchaseDetails/updateUnitPrice: a line's purchase price.
  void UpdateUnitPrice(http::Context& c);
  // POST /purchaseDetails/updateEntrada: adds a counted amount to a line's received quantity.
  void UpdateEntrada(http::Context& c);
  // POST /purchaseDetails/updateQuantity: settles a purchase to what was received (shortfall
  // remark, Bloqueado -1, every line's quantity := its received quantity).
  void UpdateQuantity(http::Context& c);
  // POST /purchaseDetails/updateEntradaById: a line counts as received in full.
  void UpdateEntradaById(http::Context& c);
  // POST /purchaseDetails/updateUnitPriceShenHe: a product's purchase price.
  void UpdateUnitPriceShenHe(http::Context& c);

  // POST /purchaseDetails/updateUnitPriceShenHeBatch: many products' purchase prices at once.
  void UpdateUnitPriceShenHeBatch(http::Context& c);
  // POST /purchaseDetails/batchUpdateStockAndSubTotal: stock additions and purchase totals at once.
  void BatchUpdateStockAndSubTotal(http::Context& c);

 private:
  std::shared_ptr<db::Pool> db_;
};

// Writes nothing.
std::unique_ptr<PurchaseDetailsController> NewPurchaseDetailsController(
    std::shared_ptr<db::Pool> db);

}  // namespace tr

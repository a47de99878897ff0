// PurchaseController (/purchase): purchase headers: reading one by its delivery-note number,
// listing the recent purchases, adding, updating and deleting a header, the approval flag and the
// total. Holds only the shared database pool; its operations are the handlers of its routes. Each
// statement stands alone; none opens a transaction.
#pragma once

#include <memory>

#include "http/context.h"

namespace tr {

namespace db {
class Pool;
}

class PurchaseController {
 public:
  explicit PurchaseController(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // GET /purchase/:orderId: the purchase whose delivery-note number (AlbaranID) is orderId, with
  // its supplier's name.
  void GetByOrderId(http::Context& c);
  // GET /purchase/all: the purchases among the 2000 with the highest delivery-note numbers (of
  // those with Cash set) whose total is above 0, newest OrderID first.
  void GetAllPurchases(http::Context& c);
  // POST /purchase/add: inserts the Purchase of the body.
  void AddPurchase(http::Context& c);
  // PUT /purchase/update: sets the non-zero columns of the body on the purchase of its orderId.
  void UpdatePurchase(http::Context& c);
  // DELETE /purchase/delete/:orderId: deletes the header with that OrderID (not its lines).
  void DeletePurchase(http::Context& c);
  // POST /purchase/updateRemark: sets the approval flag Bloqueado to 1 (the remark is only
  // logged).
  void UpdateRemark(http::Context& c);
  // POST /purchase/updateSubTotal: sets SubTotal.
  void UpdateSubTotal(http::Context& c);

 private:
  std::shared_ptr<db::Pool> db_;
};

// Writes "创建采购控制器实例".
std::unique_ptr<PurchaseController> NewPurchaseController(std::shared_ptr<db::Pool> db);

}  // namespace tr

// ReturnController (/returnGoods): returns to suppliers. A return document is a Purchase row whose
// Status is "已结账" and whose SubTotal is zero or less; its lines carry its OrderID and negative
// quantities. Holds only the shared database pool; its operations are the handlers of its
// routes, all in return_controller.cpp.
#pragma once

#include <memory>

#include "http/context.h"

namespace tr {

namespace db {
class Pool;
}

class ReturnController {
 public:
  explicit ReturnController(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // POST /returnGoods/submitReturnGoods: a return document with its lines, lowering the stock.
  void SubmitReturnGoods(http::Context& c);
  // POST /returnGoods/listReturnGoods (form: Bloqueado, orderId, supplierId): return documents.
  void ReturnGoodsList(http::Context& c);
  // GET /returnGoods/listReturnedArticulos?documentoNo=&supplierId=&bloqueado=: purchase lines
  // with their product's prices and supplier.
  void ReturnGoodsProductList(http::Context& c);
  // POST /returnGoods/bloqueado (form: documentoNo, bloqueado): the review flag of a return.
  void Bloqueado(http::Context& c);
  // POST /returnGoods/addReturnedArticulo?documentoNo=: adds or merges lines.
  void AddReturnedArticulo(http::Context& c);
  // POST /returnGoods/deleteReturnedArticulo (form: documentoNo, code, nombre).
  void DeleteReturnedArticulo(http::Context& c);
  // POST /returnGoods/updateReturnedArticulo (form: documentoNo, code, nombre, amount, precio).
  void UpdateReturnedArticulo(http::Context& c);

 private:
  std::shared_ptr<db::Pool> db_;
};

// Writes "创建退货单实例".
std::unique_ptr<ReturnController> NewReturnController(std::shared_ptr<db::Pool> db);

}  // namespace tr

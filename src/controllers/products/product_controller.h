// ProductController (/articulo): products: scan lookup, maintenance, classes and suppliers.
// Holds only the shared database pool; its operations are the handlers of its routes.
#pragma once

#include <memory>

#include "http/context.h"

namespace tr {

namespace db {
class Pool;
}

class ProductController {
 public:
  explicit ProductController(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // POST /articulo/scan {"usercode": code}: the compact ScanResponse of the product.
  void Scan(http::Context& c);
  // GET /articulo/scan6?id=code: the whole product row.
  void Scan6(http::Context& c);

  // POST /articulo/add: creates an article unless one has its UserCode.
  void Add(http::Context& c);
  // POST /articulo/update: sets the non-empty fields of the body on the article of productid.
  void Update(http::Context& c);
  // POST /articulo/updateUnitsInStock: adds unitsInStock to the article's stock.
  void UpdateUnitsInStock(http::Context& c);
  // POST /articulo/getClass: every category.
  void GetClass(http::Context& c);
  // POST /articulo/supplier: every supplier.
  void GetSupplier(http::Context& c);

 private:
  // The body of GetClass and GetSupplier: every row of R's table.
  template <typename R>
  void EveryRow(http::Context& c);

  std::shared_ptr<db::Pool> db_;
};

// Writes "创建产品控制器实例".
std::unique_ptr<ProductController> NewProductController(std::shared_ptr<db::Pool> db);

}  // namespace tr

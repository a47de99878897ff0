// InventoryController (/inventory): stock take. Holds only the shared database pool; its
// operations are the handlers of its routes. Neither writes to the process log.
#pragma once

#include <memory>

#include "http/context.h"

namespace tr {

namespace db {
class Pool;
}

class InventoryController {
 public:
  explicit InventoryController(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // POST /inventory/updateProductAndInsertPurchase {"productId": user code, "unitsInStock":
  // counted}: sets the article's stock to the count and records the correction as a settled
  // purchase ("PDA") with one line, all in one transaction.
  void UpdateProductAndInsertPurchase(http::Context& c);
  // GET /inventory/getPurchaseListByNodeCash[?albaranId=&supplierCompanyName=]: the 30 purchase
  // documents with the highest delivery-note numbers, optionally filtered.
  void GetPurchaseListByNodeCash(http::Context& c);

 private:
  std::shared_ptr<db::Pool> db_;
};

// Writes nothing.
std::unique_ptr<InventoryController> NewInventoryController(std::shared_ptr<db::Pool> db);

}  // namespace tr

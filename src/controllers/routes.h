// The route table: every HTTP route of the service and the controller operation that answers
// it. RegisterRoutes creates the six controllers (in the order purchase, purchase details,
// product, inventory, scan, return; each writes its line) and binds each route whose handler
// exists, wrapped in the request chain.
#pragma once

#include <memory>
#include <string_view>

#include "http/router.h"
#include "importers/supplier_parsers.h"

namespace tr {

namespace db {
class Pool;
}

class PurchaseController;
class PurchaseDetailsController;
class ProductController;
class InventoryController;
class ScanController;
class ReturnController;

// The six controllers, created once and alive for the whole run.
struct Controllers {
  Controllers();
  ~Controllers();
  std::unique_ptr<PurchaseController> purchase;
  std::unique_ptr<PurchaseDetailsController> purchase_details;
  std::unique_ptr<ProductController> product;
  std::unique_ptr<InventoryController> inventory;
  std::unique_ptr<ScanController> scan;
  std::unique_ptr<ReturnController> returns;
};

// Where a route's handler runs (see http::Placement).
enum class Runs {
  kShortRead,  // a few short indexed reads: in place, where a read never waits for a writer
  kWorker,     // writes, transactions and long lists: on the workers
  kImport,     // the document import: on the import threads when the address names a document
};

struct RouteEntry {
  std::string_view method;
  std::string_view path;
  std::string_view handler_name;  // "ScanController.GetExcelData", for the start-up listing
  // Makes the handler, or nullptr while the route's handler is not part of the service yet.
  http::Handler (*make)(Controllers&);
  Runs runs;
};

// Every route, in registration order.
extern const RouteEntry kRoutes[41];

// Creates the controllers into `controllers` and registers the routes on `router`. `on_route`
// (may be empty) is told of each registered route, for the debug listing.
void RegisterRoutes(http::Router& router, std::shared_ptr<db::Pool> db, SupplierParsers parsers,
                    Controllers* controllers,
                    const std::function<void(const RouteEntry&)>& on_route = {});

}  // namespace tr

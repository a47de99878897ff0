/*
 * Turns the static route table into live handlers on the router. RegisterRoutes first creates the
 * controllers, then walks the table: each entry's factory binds a controller method, short reads
 * may be wrapped so that they share a database connection, and the result is added with the rule
 * that picks its thread. That rule depends on the route's kind and on whether reads of this
 * database can be held up by writers. Handlers keep raw pointers to the controllers and the pool,
 * so both must outlive the router's use of them.
 */
#include "controllers/routes.h"

#include "controllers/imports/scan_controller.h"
#include "controllers/products/inventory_controller.h"
#include "controllers/products/product_controller.h"
#include "controllers/purchases/purchase_controller.h"
#include "controllers/purchases/purchase_details_controller.h"
#include "controllers/returns/return_controller.h"
#include "db/pool.h"
#include "http/middleware/middleware.h"
#include "http/server.h"

namespace tr {
namespace {

// Binds one controller operation: Bind<&Controllers::scan, &ScanController::GetExcelData>.
template <auto Holder, auto Operation>
http::Handler Bind(Controllers& all) {
  // The pointer is read once, when the handler is made. The controller must therefore exist before
  // this runs, and replacing the one in its holder afterwards would leave the handler with a
  // dangling pointer.
  auto* controller = (all.*Holder).get();
  return [controller](http::Context& c) { (controller->*Operation)(c); };
}

// Whether a route's requests are answered in place, on the I/O thread that read them.
bool InPlace(Runs runs, const db::Pool* db) {
  // Having no database counts as in place, since there is no writer to wait for. On a back end
  // whose reads wait for writers the answer is false even for a short read, which keeps a blocked
  // read off the I/O thread.
  return runs == Runs::kShortRead && (db == nullptr || !db->dialect().ReadsWaitForWriters());
}

// The placement of a route's requests on this database.
http::Placement PlacementOf(Runs runs, const Controllers& all, db::Pool* db) {
  using http::Lane;
  switch (runs) {
    case Runs::kShortRead:
      // The empty placement is the same one that worker routes get at the end of this function, so
      // here a short read is treated like any other worker request.
      if (!InPlace(runs, db)) return {};
      // Without a pool there is no connection to wait for, so the lane needs no check for each
      // request.
      if (db == nullptr) return [](const http::Request&) { return Lane::kInPlace; };
      // In place only with a connection free now: an I/O thread that waited in the pool would
      // hold up every other connection it serves, so a read that would wait goes to a worker.
      return [db](const http::Request&) {
        // This is decided anew for each request, so one route can be answered in place now and by
        // a worker a moment later when the pool is busy. The hook is the same one RegisterRoutes
        // gives to SharedReads around the handler, which ties both to the end of the current turn.
        return db::SharedReads::HoldWithoutWaiting(*db, &http::RunAfterThisTurn) ? Lane::kInPlace
                                                                                 : Lane::kWorker;
      };
    case Runs::kImport:
      // An address that names no supplier's document is answered at once, without a download.
      return [scan = all.scan.get()](const http::Request& r) {
        // The check runs before the handler, on the request alone, and keeps the import threads
        // for requests that really name a document.
        return scan->ReadsDocument(r) ? Lane::kImport : Lane::kInPlace;
      };
    case Runs::kWorker:
      break;
  }
  // Worker routes leave the switch and arrive here, as would a value outside the enum.
  return {};
}

}  // namespace

// The constructor and destructor are defined here because the header just forward-declares the
// controllers, while destroying a unique_ptr needs the complete type. Defaulting them in the
// header would not compile for code that includes the header alone.
Controllers::Controllers() = default;
Controllers::~Controllers() = default;

// clang-format off
const RouteEntry kRoutes[41] = {
    {"POST", "/returnGoods/submitReturnGoods", "ReturnController.SubmitReturnGoods", &Bind<&Controllers::returns, &ReturnController::SubmitReturnGoods>, Runs::kWorker},
    {"POST", "/returnGoods/listReturnGoods", "ReturnController.ReturnGoodsList", &Bind<&Controllers::returns, &ReturnController::ReturnGoodsList>, Runs::kWorker},
    {"GET", "/returnGoods/listReturnedArticulos", "ReturnController.ReturnGoodsProductList", &Bind<&Controllers::returns, &ReturnController::ReturnGoodsProductList>, Runs::kShortRead},
    {"POST", "/returnGoods/addReturnedArticulo", "ReturnController.AddReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::AddReturnedArticulo>, Runs::kWorker},
    {"POST", "/returnGoods/bloqueado", "ReturnController.Bloqueado", &Bind<&Controllers::returns, &ReturnController::Bloqueado>, Runs::kWorker},
    {"POST", "/returnGoods/deleteReturnedArticulo", "ReturnController.DeleteReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::DeleteReturnedArticulo>, Runs::kWorker},
    {"POST", "/returnGoods/updateReturnedArticulo", "ReturnController.UpdateReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::UpdateReturnedArticulo>, Runs::kWorker},
    {"GET", "/purchase/:orderId", "PurchaseController.GetByOrderId", &Bind<&Controllers::purchase, &PurchaseController::GetByOrderId>, Runs::kShortRead},
    {"GET", "/purchase/all", "PurchaseController.GetAllPurchases", &Bind<&Controllers::purchase, &PurchaseController::GetAllPurchases>, Runs::kWorker},
    {"POST", "/purchase/add", "PurchaseController.AddPurchase", &Bind<&Controllers::purchase, &PurchaseController::AddPurchase>, Runs::kWorker},
    {"PUT", "/purchase/update", "PurchaseController.UpdatePurchase", &Bind<&Controllers::purchase, &PurchaseController::UpdatePurchase>, Runs::kWorker},
    {"DELETE", "/purchase/delete/:orderId", "PurchaseController.DeletePurchase", &Bind<&Controllers::purchase, &PurchaseController::DeletePurchase>, Runs::kWorker},
    {"POST", "/purchase/updateRemark", "PurchaseController.UpdateRemark", &Bind<&Controllers::purchase, &PurchaseController::UpdateRemark>, Runs::kWorker},
    {"POST", "/purchase/updateSubTotal", "PurchaseController.UpdateSubTotal", &Bind<&Controllers::purchase, &PurchaseController::UpdateSubTotal>, Runs::kWorker},
    {"GET", "/purchaseDetails/all", "PurchaseDetailsController.GetAllPurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetAllPurchaseDetails>, Runs::kWorker},
    {"GET", "/purchaseDetails/byOrderId", "PurchaseDetailsController.GetByOrderId", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByOrderId>, Runs::kWorker},
    {"POST", "/purchaseDetails/add", "PurchaseDetailsController.AddPurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::AddPurchaseDetails>, Runs::kWorker},
    {"PUT", "/purchaseDetails/update", "PurchaseDetailsController.UpdatePurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdatePurchaseDetails>, Runs::kWorker},
    {"DELETE", "/purchaseDetails/delete/:id", "PurchaseDetailsController.DeletePurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::DeletePurchaseDetails>, Runs::kWorker},
    {"POST", "/purchaseDetails/getByBarCode", "PurchaseDetailsController.GetByBarCode", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByBarCode>, Runs::kShortRead},
    {"POST", "/purchaseDetails/getByUserCode", "PurchaseDetailsController.GetByUserCode", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByUserCode>, Runs::kShortRead},
    {"POST", "/purchaseDetails/updateProductUnitPrice2", "PurchaseDetailsController.UpdateProductUnitPrice2", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateProductUnitPrice2>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateProductUnitPrice", "PurchaseDetailsController.UpdateProductUnitPrice", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateProductUnitPrice>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateUnitPrice", "PurchaseDetailsController.UpdateUnitPrice", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPrice>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateEntrada", "PurchaseDetailsController.UpdateEntrada", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateEntrada>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateQuantity", "PurchaseDetailsController.UpdateQuantity", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateQuantity>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateEntradaById", "PurchaseDetailsController.UpdateEntradaById", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateEntradaById>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateUnitPriceShenHe", "PurchaseDetailsController.UpdateUnitPriceShenHe", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPriceShenHe>, Runs::kWorker},
    {"POST", "/purchaseDetails/updateUnitPriceShenHeBatch", "PurchaseDetailsController.UpdateUnitPriceShenHeBatch", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPriceShenHeBatch>, Runs::kWorker},
    {"POST", "/purchaseDetails/batchUpdateStockAndSubTotal", "PurchaseDetailsController.BatchUpdateStockAndSubTotal", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::BatchUpdateStockAndSubTotal>, Runs::kWorker},
    {"POST", "/articulo/add", "ProductController.Add", &Bind<&Controllers::product, &ProductController::Add>, Runs::kWorker},
    {"POST", "/articulo/scan", "ProductController.Scan", &Bind<&Controllers::product, &ProductController::Scan>, Runs::kShortRead},
    {"GET", "/articulo/scan6", "ProductController.Scan6", &Bind<&Controllers::product, &ProductController::Scan6>, Runs::kShortRead},
    {"POST", "/articulo/update", "ProductController.Update", &Bind<&Controllers::product, &ProductController::Update>, Runs::kWorker},
    {"POST", "/articulo/updateUnitsInStock", "ProductController.UpdateUnitsInStock", &Bind<&Controllers::product, &ProductController::UpdateUnitsInStock>, Runs::kWorker},
    {"POST", "/articulo/getClass", "ProductController.GetClass", &Bind<&Controllers::product, &ProductController::GetClass>, Runs::kShortRead},
    {"POST", "/articulo/supplier", "ProductController.GetSupplier", &Bind<&Controllers::product, &ProductController::GetSupplier>, Runs::kShortRead},
    {"GET", "/inventory/getPurchaseListByNodeCash", "InventoryController.GetPurchaseListByNodeCash", &Bind<&Controllers::inventory, &InventoryController::GetPurchaseListByNodeCash>, Runs::kShortRead},
    {"POST", "/inventory/updateProductAndInsertPurchase", "InventoryController.UpdateProductAndInsertPurchase", &Bind<&Controllers::inventory, &InventoryController::UpdateProductAndInsertPurchase>, Runs::kWorker},
    {"GET", "/scan/getExcelData", "ScanController.GetExcelData", &Bind<&Controllers::scan, &ScanController::GetExcelData>, Runs::kImport},
    {"POST", "/scan/insertExcelData", "ScanController.InsertExcelData", &Bind<&Controllers::scan, &ScanController::InsertExcelData>, Runs::kWorker},
};
// clang-format on

void RegisterRoutes(http::Router& router, std::shared_ptr<db::Pool> db, SupplierParsers parsers,
                    Controllers* c, const std::function<void(const RouteEntry&)>& on_route) {
  // All holders are filled before the loop, because Bind copies the raw pointers out of them.
  // Calling a factory earlier would capture a null controller.
  c->purchase = NewPurchaseController(db);
  c->purchase_details = NewPurchaseDetailsController(db);
  c->product = NewProductController(db);
  c->inventory = NewInventoryController(db);
  // The parsers are moved into the scan controller, so the parameter must not be used after this
  // line.
  c->scan = NewScanController(db, std::move(parsers));
  c->returns = NewReturnController(db);
  for (const RouteEntry& route : kRoutes) {
    // An entry without a factory is skipped altogether: it is neither added to the router nor
    // reported to the callback.
    if (route.make == nullptr) continue;
    http::Handler handler = route.make(*c);
    // The null test has to come first: InPlace also returns true without a database, and the
    // wrapper below dereferences the pool. A short read on a database whose reads wait for writers
    // stays unwrapped and goes to the workers.
    if (db != nullptr && InPlace(route.runs, db.get())) {
      // The short reads an I/O thread answers in one turn share a connection and its read
      // transaction, given back when the turn ends.
      handler = [handler = std::move(handler), pool = db.get()](http::Context& context) {
        // The share is opened before the handler and lives until it returns, so the handler's
        // reads fall within it. The wrapper belongs to the route, not to the lane, so it also runs
        // when the placement sends a request to a worker.
        db::SharedReads share(*pool, &http::RunAfterThisTurn);
        handler(context);
      };
    }
    // The request chain goes around the sharing wrapper, so the shared read begins inside the
    // chain. Routes are added in table order, which means "/purchase/:orderId" reaches the router
    // before "/purchase/all".
    router.Add(route.method, route.path, http::WithRequestChain(std::move(handler)),
               PlacementOf(route.runs, *c, db.get()));
    // Calling an empty std::function would throw, so the callback is tested first. It hears of a
    // route after the route has been added.
    if (on_route) on_route(route);
  }
}

}  // namespace tr

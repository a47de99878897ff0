#include "controllers/routes.h"

#include "controllers/inventory_controller.h"
#include "controllers/product_controller.h"
#include "controllers/purchase_controller.h"
#include "controllers/purchase_details_controller.h"
#include "controllers/return_controller.h"
#include "controllers/scan_controller.h"
#include "http/middleware/middleware.h"

namespace tr {
namespace {

// Binds one controller operation: Bind<&Controllers::scan, &ScanController::GetExcelData>.
template <auto Holder, auto Operation>
http::Handler Bind(Controllers& all) {
  auto* controller = (all.*Holder).get();
  return [controller](http::Context& c) { (controller->*Operation)(c); };
}

}  // namespace

Controllers::Controllers() = default;
Controllers::~Controllers() = default;

// clang-format off
const RouteEntry kRoutes[41] = {
    {"POST", "/returnGoods/submitReturnGoods", "ReturnController.SubmitReturnGoods", &Bind<&Controllers::returns, &ReturnController::SubmitReturnGoods>},
    {"POST", "/returnGoods/listReturnGoods", "ReturnController.ReturnGoodsList", &Bind<&Controllers::returns, &ReturnController::ReturnGoodsList>},
    {"GET", "/returnGoods/listReturnedArticulos", "ReturnController.ReturnGoodsProductList", &Bind<&Controllers::returns, &ReturnController::ReturnGoodsProductList>},
    {"POST", "/returnGoods/addReturnedArticulo", "ReturnController.AddReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::AddReturnedArticulo>},
    {"POST", "/returnGoods/bloqueado", "ReturnController.Bloqueado", &Bind<&Controllers::returns, &ReturnController::Bloqueado>},
    {"POST", "/returnGoods/deleteReturnedArticulo", "ReturnController.DeleteReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::DeleteReturnedArticulo>},
    {"POST", "/returnGoods/updateReturnedArticulo", "ReturnController.UpdateReturnedArticulo", &Bind<&Controllers::returns, &ReturnController::UpdateReturnedArticulo>},
    {"GET", "/purchase/:orderId", "PurchaseController.GetByOrderId", &Bind<&Controllers::purchase, &PurchaseController::GetByOrderId>},
    {"GET", "/purchase/all", "PurchaseController.GetAllPurchases", &Bind<&Controllers::purchase, &PurchaseController::GetAllPurchases>},
    {"POST", "/purchase/add", "PurchaseController.AddPurchase", &Bind<&Controllers::purchase, &PurchaseController::AddPurchase>},
    {"PUT", "/purchase/update", "PurchaseController.UpdatePurchase", &Bind<&Controllers::purchase, &PurchaseController::UpdatePurchase>},
    {"DELETE", "/purchase/delete/:orderId", "PurchaseController.DeletePurchase", &Bind<&Controllers::purchase, &PurchaseController::DeletePurchase>},
    {"POST", "/purchase/updateRemark", "PurchaseController.UpdateRemark", &Bind<&Controllers::purchase, &PurchaseController::UpdateRemark>},
    {"POST", "/purchase/updateSubTotal", "PurchaseController.UpdateSubTotal", &Bind<&Controllers::purchase, &PurchaseController::UpdateSubTotal>},
    {"GET", "/purchaseDetails/all", "PurchaseDetailsController.GetAllPurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetAllPurchaseDetails>},
    {"GET", "/purchaseDetails/byOrderId", "PurchaseDetailsController.GetByOrderId", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByOrderId>},
    {"POST", "/purchaseDetails/add", "PurchaseDetailsController.AddPurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::AddPurchaseDetails>},
    {"PUT", "/purchaseDetails/update", "PurchaseDetailsController.UpdatePurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdatePurchaseDetails>},
    {"DELETE", "/purchaseDetails/delete/:id", "PurchaseDetailsController.DeletePurchaseDetails", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::DeletePurchaseDetails>},
    {"POST", "/purchaseDetails/getByBarCode", "PurchaseDetailsController.GetByBarCode", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByBarCode>},
    {"POST", "/purchaseDetails/getByUserCode", "PurchaseDetailsController.GetByUserCode", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::GetByUserCode>},
    {"POST", "/purchaseDetails/updateProductUnitPrice2", "PurchaseDetailsController.UpdateProductUnitPrice2", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateProductUnitPrice2>},
    {"POST", "/purchaseDetails/updateProductUnitPrice", "PurchaseDetailsController.UpdateProductUnitPrice", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateProductUnitPrice>},
    {"POST", "/purchaseDetails/updateUnitPrice", "PurchaseDetailsController.UpdateUnitPrice", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPrice>},
    {"POST", "/purchaseDetails/updateEntrada", "PurchaseDetailsController.UpdateEntrada", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateEntrada>},
    {"POST", "/purchaseDetails/updateQuantity", "PurchaseDetailsController.UpdateQuantity", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateQuantity>},
    {"POST", "/purchaseDetails/updateEntradaById", "PurchaseDetailsController.UpdateEntradaById", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateEntradaById>},
    {"POST", "/purchaseDetails/updateUnitPriceShenHe", "PurchaseDetailsController.UpdateUnitPriceShenHe", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPriceShenHe>},
    {"POST", "/purchaseDetails/updateUnitPriceShenHeBatch", "PurchaseDetailsController.UpdateUnitPriceShenHeBatch", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::UpdateUnitPriceShenHeBatch>},
    {"POST", "/purchaseDetails/batchUpdateStockAndSubTotal", "PurchaseDetailsController.BatchUpdateStockAndSubTotal", &Bind<&Controllers::purchase_details, &PurchaseDetailsController::BatchUpdateStockAndSubTotal>},
    {"POST", "/articulo/add", "ProductController.Add", &Bind<&Controllers::product, &ProductController::Add>},
    {"POST", "/articulo/scan", "ProductController.Scan", &Bind<&Controllers::product, &ProductController::Scan>},
    {"GET", "/articulo/scan6", "ProductController.Scan6", &Bind<&Controllers::product, &ProductController::Scan6>},
    {"POST", "/articulo/update", "ProductController.Update", &Bind<&Controllers::product, &ProductController::Update>},
    {"POST", "/articulo/updateUnitsInStock", "ProductController.UpdateUnitsInStock", &Bind<&Controllers::product, &ProductController::UpdateUnitsInStock>},
    {"POST", "/articulo/getClass", "ProductController.GetClass", &Bind<&Controllers::product, &ProductController::GetClass>},
    {"POST", "/articulo/supplier", "ProductController.GetSupplier", &Bind<&Controllers::product, &ProductController::GetSupplier>},
    {"GET", "/inventory/getPurchaseListByNodeCash", "InventoryController.GetPurchaseListByNodeCash", &Bind<&Controllers::inventory, &InventoryController::GetPurchaseListByNodeCash>},
    {"POST", "/inventory/updateProductAndInsertPurchase", "InventoryController.UpdateProductAndInsertPurchase", &Bind<&Controllers::inventory, &InventoryController::UpdateProductAndInsertPurchase>},
    {"GET", "/scan/getExcelData", "ScanController.GetExcelData", &Bind<&Controllers::scan, &ScanController::GetExcelData>},
    {"POST", "/scan/insertExcelData", "ScanController.InsertExcelData", &Bind<&Controllers::scan, &ScanController::InsertExcelData>},
};
// clang-format on

void RegisterRoutes(http::Router& router, std::shared_ptr<db::Pool> db, SupplierParsers parsers,
                    Controllers* c, const std::function<void(const RouteEntry&)>& on_route) {
  c->purchase = NewPurchaseController(db);
  c->purchase_details = NewPurchaseDetailsController(db);
  c->product = NewProductController(db);
  c->inventory = NewInventoryController(db);
  c->scan = NewScanController(db, std::move(parsers));
  c->returns = NewReturnController(db);
  for (const RouteEntry& route : kRoutes) {
    if (route.make == nullptr) continue;
    router.Add(route.method, route.path, http::WithRequestChain(route.make(*c)));
    if (on_route) on_route(route);
  }
}

}  // namespace tr

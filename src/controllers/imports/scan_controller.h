// ScanController (/scan): reading supplier documents into staged rows for review, and committing
// reviewed rows into a purchase.
#pragma once

#include <memory>

#include "http/context.h"
#include "importers/supplier_parsers.h"

namespace tr {

namespace db {
class Pool;
}

class ScanController {
 public:
  ScanController(std::shared_ptr<db::Pool> db, SupplierParsers parsers);

  // GET /scan/getExcelData?url=..&scanUrl=..&isSaveImage=..
  void GetExcelData(http::Context& c);
  // Whether GetExcelData would read a document for this request (its address names a parser's
  // marker); every other request it answers at once.
  bool ReadsDocument(const http::Request& request) const;
  // POST /scan/insertExcelData?supplierId=&categoryID=&proType=&isUpdate=&shipAddress=
  // &isOnlyUpdatePrice=, body: the reviewed rows. Commits them in one transaction.
  void InsertExcelData(http::Context& c);

 private:
  // The parser for a decoded document address: the first whose marker it holds, or none.
  const SupplierParser* ParserFor(const std::string& address) const;

  std::shared_ptr<db::Pool> db_;
  SupplierParsers parsers_;
};

// Writes "创建扫描控制器实例".
std::unique_ptr<ScanController> NewScanController(std::shared_ptr<db::Pool> db,
                                                  SupplierParsers parsers);

}  // namespace tr

// The three supplier document parsers and the settings that choose between them.
//
// ParseExcel fetches the invoice workbook named by the address's "file" parameter from the
// spreadsheet store; ParsePdfByImg fetches and reads a delivery-note PDF; ParseCsvWithImages
// fetches an order CSV (GBK) and, when asked, saves the article pictures of the order page.
// Each hands the staged rows to the sink in document order and returns Ok, or returns an error
// text, after which the rows already handed on are to be dropped.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "importers/fetch/http_get.h"
#include "importers/picture/save_pictures.h"
#include "importers/supplier_parsers.h"
#include "records/excel_data.h"
#include "util/result.h"

namespace tr {

// The import section with every empty setting replaced by its built-in value.
struct ImportSettings {
  std::string spreadsheet_storage_base;  // scheme and host, no trailing slash
  std::string spreadsheet_marker;        // "https://" + host
  std::string pdf_marker;                // "https://" + host
  std::string csv_marker;                // bare domain
  std::size_t threads = 0;               // imports at once
  FetchOptions document_fetch;           // documents and the order page: no overall time limit
  PictureBatchLimits pictures;           // each picture (30 s, 20 MiB) and one page's together
  uint64_t max_inflated_bytes = 0;       // what a workbook part may inflate to
  int max_pdf_pages = 0;
};

ImportSettings ResolveImportSettings(const ImportConfig& config);

Status ParseExcel(const ImportSettings& settings, const std::string& url, const RowSink& sink);
Status ParsePdfByImg(const ImportSettings& settings, const std::string& url, const RowSink& sink);
Status ParseCsvWithImages(const ImportSettings& settings, const std::string& url,
                          const std::string& scan_url, const std::string& is_save_image,
                          const RowSink& sink);

// The parsers in the order the dispatcher tries them: spreadsheet, PDF, CSV.
SupplierParsers MakeSupplierParsers(const ImportConfig& config);

}  // namespace tr

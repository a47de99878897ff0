#include "importers/import_parsers.h"

#include "importers/html/web_address.h"

namespace tr {
namespace {

// The suppliers' web identities, used when the configuration leaves them empty.
constexpr char kSpreadsheetStorageBase[] = "https://ficheros.almacenes-vega.es/facturas";
constexpr char kSpreadsheetMarker[] = "https://pedidos.almacenes-vega.es";
constexpr char kPdfMarker[] = "https://portal.distribuciones-sol.es";
constexpr char kCsvMarker[] = "yiwu-pedidos.cn";

std::string Or(const std::string& value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// "https://host" -> "host", for the detection lines.
std::string HostOf(const std::string& marker) {
  auto parsed = ParseWebAddress(marker);
  return parsed.ok() && !parsed->host.empty() ? parsed->host : marker;
}

}  // namespace

ImportSettings ResolveImportSettings(const ImportConfig& c) {
  ImportSettings s{
      .spreadsheet_storage_base = Or(c.SpreadsheetStorageBase, kSpreadsheetStorageBase),
      .spreadsheet_marker = Or(c.SpreadsheetMarker, kSpreadsheetMarker),
      .pdf_marker = Or(c.PdfMarker, kPdfMarker),
      .csv_marker = Or(c.CsvMarker, kCsvMarker),
  };
  while (!s.spreadsheet_storage_base.empty() && s.spreadsheet_storage_base.back() == '/') {
    s.spreadsheet_storage_base.pop_back();
  }
  return s;
}

SupplierParsers MakeSupplierParsers(const ImportConfig& config) {
  ImportSettings s = ResolveImportSettings(config);
  return {
      {.marker = s.spreadsheet_marker,
       .detected_line = "检测到供应商 " + HostOf(s.spreadsheet_marker) + "，使用Excel解析方法",
       .parse = [s](const ImportRequest& r,
                    const RowSink& sink) { return ParseExcel(s, r.url, sink); }},
      {.marker = s.pdf_marker,
       .detected_line = "检测到供应商 " + HostOf(s.pdf_marker) + "，使用PDF解析方法",
       .parse = [](const ImportRequest& r,
                   const RowSink& sink) { return ParsePdfByImg(r.url, sink); }},
      {.marker = s.csv_marker,
       .detected_line = "检测到供应商 " + s.csv_marker + "，使用CSV解析方法",
       .parse =
           [](const ImportRequest& r, const RowSink& sink) {
             return ParseCsvWithImages(r.url, r.scan_url, r.is_save_image, sink);
           }},
  };
}

}  // namespace tr

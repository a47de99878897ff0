#include "importers/import_parsers.h"

#include <algorithm>

#include "importers/html/web_address.h"

namespace tr {
namespace {

// The suppliers' web identities, used when the configuration leaves them empty.
constexpr char kSpreadsheetStorageBase[] = "https://ficheros.almacenes-vega.es/facturas";
constexpr char kSpreadsheetMarker[] = "https://pedidos.almacenes-vega.es";
constexpr char kPdfMarker[] = "https://portal.distribuciones-sol.es";
constexpr char kCsvMarker[] = "yiwu-pedidos.cn";

// Limits a shop would expect of its suppliers, used when the configuration leaves them unset.
constexpr int64_t kImportThreads = 4;
constexpr int64_t kConnectTimeoutSeconds = 15;
constexpr int64_t kLowSpeedBytes = 1024;
constexpr int64_t kLowSpeedSeconds = 30;
constexpr int64_t kMaxDocumentMiB = 64;
constexpr int64_t kMaxInflatedMiB = 64;
constexpr int64_t kMaxPdfPages = 1000;
constexpr int64_t kMaxPictureBatchMiB = 256;
// Each picture, as the picture step fixes it: 30 seconds and 20 MiB.
constexpr std::chrono::seconds kPictureTimeLimit{30};
constexpr uint64_t kMaxPictureBytes = uint64_t{20} << 20;

// The configured value, or the default when the configuration leaves it empty.
std::string ConfiguredOr(const std::string& value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// The configured value, or the default when the configuration leaves it unset (0 or below).
int64_t ConfiguredOr(int64_t value, int64_t fallback) {
  return value > 0 ? value : fallback;
}

uint64_t MiB(int64_t mib) {
  return static_cast<uint64_t>(std::min<int64_t>(mib, int64_t{1} << 20)) << 20;
}

// "https://host" -> "host", for the detection lines.
std::string HostOf(const std::string& marker) {
  auto parsed = ParseWebAddress(marker);
  return parsed.ok() && !parsed->host.empty() ? parsed->host : marker;
}

}  // namespace

ImportSettings ResolveImportSettings(const ImportConfig& c) {
  ImportSettings s{
      .spreadsheet_storage_base = ConfiguredOr(c.SpreadsheetStorageBase, kSpreadsheetStorageBase),
      .spreadsheet_marker = ConfiguredOr(c.SpreadsheetMarker, kSpreadsheetMarker),
      .pdf_marker = ConfiguredOr(c.PdfMarker, kPdfMarker),
      .csv_marker = ConfiguredOr(c.CsvMarker, kCsvMarker),
  };
  s.threads =
      static_cast<std::size_t>(std::min<int64_t>(ConfiguredOr(c.Threads, kImportThreads), 256));
  s.document_fetch = {
      .max_bytes = MiB(ConfiguredOr(c.MaxDocumentMiB, kMaxDocumentMiB)),
      .connect_timeout =
          std::chrono::seconds(ConfiguredOr(c.ConnectTimeoutSeconds, kConnectTimeoutSeconds)),
      .low_speed_bytes = static_cast<long>(ConfiguredOr(c.LowSpeedBytes, kLowSpeedBytes)),
      .low_speed_time = std::chrono::seconds(ConfiguredOr(c.LowSpeedSeconds, kLowSpeedSeconds)),
  };
  s.pictures.fetch = s.document_fetch;
  s.pictures.fetch.timeout = kPictureTimeLimit;
  s.pictures.fetch.max_bytes = kMaxPictureBytes;
  s.pictures.max_total_bytes = MiB(ConfiguredOr(c.MaxPictureBatchMiB, kMaxPictureBatchMiB));
  s.max_inflated_bytes = MiB(ConfiguredOr(c.MaxInflatedMiB, kMaxInflatedMiB));
  s.max_pdf_pages =
      static_cast<int>(std::min<int64_t>(ConfiguredOr(c.MaxPdfPages, kMaxPdfPages), 1 << 30));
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
       .parse = [s](const ImportRequest& r,
                    const RowSink& sink) { return ParsePdfByImg(s, r.url, sink); }},
      {.marker = s.csv_marker,
       .detected_line = "检测到供应商 " + s.csv_marker + "，使用CSV解析方法",
       .parse =
           [s](const ImportRequest& r, const RowSink& sink) {
             return ParseCsvWithImages(s, r.url, r.scan_url, r.is_save_image, sink);
           }},
  };
}

}  // namespace tr

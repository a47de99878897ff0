// ImportRoute: the real service on an ephemeral port for end-to-end tests of the supplier
// document import (GET /scan/getExcelData), with a local FixtureServer standing in for the
// suppliers' web sites and the spreadsheet store.
//
// The supplier markers are plain substrings, so the documents are served from fixture addresses
// that carry a marker somewhere (in the path or a query parameter); the spreadsheet store is the
// fixture server's "/store". The service runs without a database, which this route never uses.
// Header-only because the test program is built from *_test.cpp files alone. Not thread-safe:
// one ImportRoute per test.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/service.h"
#include "config/config.h"
#include "importers/import_parsers.h"
#include "log/process_log.h"
#include "support/fixture_server.h"
#include "support/library_text.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr::testing {

inline constexpr char kSheetMarker[] = "https://facturas.test";
inline constexpr char kPdfMarker[] = "https://albaranes.test";
inline constexpr char kCsvMarker[] = "pedidos.test";

// Percent-encodes every byte except the unreserved ones (letters, digits, "-", ".", "_", "~").
inline std::string Escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// One staged row as the answer writes it, every text field given; the test's own rendering, so
// that expected answers read as tables.
struct WantRow {
  std::string userCode, barcode, productName, productName2, lote, quantity, unitPrice, discount,
      tax, finalPrice, subTotal, imgPath;
  std::string minY = "0", maxY = "0", pageIndex = "0";
};

inline std::string Json(const WantRow& r) {
  return fmt::format(
      R"({{"userCode":"{}","barcode":"{}","productName":"{}","productName2":"{}","lote":"{}",)"
      R"("quantity":"{}","unitPrice":"{}","discount":"{}","tax":"{}","finalPrice":"{}",)"
      R"("subTotal":"{}","pricePurchase":null,"imgPath":"{}","minY":{},"maxY":{},"pageIndex":{}}})",
      r.userCode, r.barcode, r.productName, r.productName2, r.lote, r.quantity, r.unitPrice,
      r.discount, r.tax, r.finalPrice, r.subTotal, r.imgPath, r.minY, r.maxY, r.pageIndex);
}

// The success body for these rows (data null when there are none).
inline std::string SuccessBody(const std::vector<WantRow>& rows) {
  std::string data = "null";
  if (!rows.empty()) {
    data = "[";
    for (const WantRow& r : rows) data += (data.size() > 1 ? "," : "") + Json(r);
    data += "]";
  }
  return R"({"code":200,"data":)" + data + R"(,"message":"解析成功"})";
}

inline constexpr char kParseFailedBody[] = R"({"code":500,"message":"解析异常"})";

// `count` captured messages starting at the first one equal to `first` (fewer when the capture
// ends first; none when `first` never came).
inline std::vector<std::string> LinesFrom(const plog::Capture& capture, std::string_view first,
                                          size_t count) {
  std::vector<std::string> lines = capture.Messages();
  auto at = std::find(lines.begin(), lines.end(), first);
  auto end = at + static_cast<long>(std::min<size_t>(count, lines.end() - at));
  return {at, end};
}

// True when some captured message contains `piece`.
inline bool AnyLineHas(const plog::Capture& capture, std::string_view piece) {
  for (const std::string& line : capture.Messages()) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

// How many captured messages match `pattern` (support/library_text.h: "{lib}" stands for a
// library's words).
inline int CountMatching(const plog::Capture& capture, std::string_view pattern) {
  int n = 0;
  for (const std::string& line : capture.Messages()) n += MatchesLibraryText(line, pattern);
  return n;
}

class ImportRoute {
 public:
  // `limits`: the import section's limits and threads; its markers are the test's own.
  explicit ImportRoute(ImportConfig limits = {}) {
    Config config;
    config.Import = limits;
    config.Import.SpreadsheetStorageBase = files_.Url("/store");
    config.Import.SpreadsheetMarker = kSheetMarker;
    config.Import.PdfMarker = kPdfMarker;
    config.Import.CsvMarker = kCsvMarker;
    service_ = std::make_unique<Service>(config, nullptr, MakeSupplierParsers(config.Import));
    if (!service_->server().Listen("127.0.0.1", 0).ok()) throw std::runtime_error("listen");
    service_->server().Start();
  }
  ~ImportRoute() { service_->server().Stop(); }

  test::FixtureServer& files() { return files_; }

  // GET /scan/getExcelData with the raw query as given.
  RawResponse Get(std::string_view raw_query) {
    return Send(service_->server().port(), "GET", "/scan/getExcelData?" + std::string(raw_query));
  }

  // The addresses encoded twice, as clients send them; an empty scan_url or is_save_image is
  // left out of the query.
  RawResponse Import(std::string_view url, std::string_view scan_url = {},
                     std::string_view is_save_image = {}) {
    std::string query = "url=" + Escape(Escape(url));
    if (!scan_url.empty()) query += "&scanUrl=" + Escape(Escape(scan_url));
    if (!is_save_image.empty()) query += "&isSaveImage=" + Escape(is_save_image);
    return Get(query);
  }

 private:
  test::FixtureServer files_;
  std::unique_ptr<Service> service_;
};

// Makes a temporary directory the working directory for its lifetime (pictures are written to
// "./images"), then goes back.
class InTempDir {
 public:
  InTempDir() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~InTempDir() { std::filesystem::current_path(previous_); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace tr::testing

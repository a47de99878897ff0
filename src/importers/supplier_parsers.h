// The supplier document parsers that GET /scan/getExcelData chooses from, in the order they are
// tried: the first whose marker occurs anywhere in the decoded document address reads it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/excel_data.h"
#include "util/result.h"

namespace tr {

// What the client named: the document address, the order page with the article pictures (may be
// empty) and the isSaveImage text, all decoded.
struct ImportRequest {
  std::string url;
  std::string scan_url;
  std::string is_save_image;
};

struct SupplierParser {
  std::string marker;         // searched anywhere in the document address
  std::string detected_line;  // the process-log line written when this parser is chosen
  // Reads the document, handing its rows to the sink; an error fails the whole document (rows
  // already handed on are then to be dropped).
  std::function<Status(const ImportRequest&, const RowSink&)> parse;
};

using SupplierParsers = std::vector<SupplierParser>;

}  // namespace tr

// Reading a worksheet part into rows of displayed cell texts.
//
// Rows run from row 1 to the last row holding a value; a row missing from the XML or without
// values is an empty list. Each row holds the texts of columns A up to its last non-empty cell,
// so gaps ("B" then "E") come back as empty texts and rows can be shorter than others. Rows and
// cells without an "r" attribute follow the previous one. A cell's text is its value as displayed
// (see cell_renderer.h): numbers through the cell style's number format, booleans as TRUE/FALSE,
// errors ("#N/A") and formula string results as stored, shared and inline strings with their text
// section applied.
//
// The XML is parsed as a stream, piece by piece as it arrives (see xml_stream.h), so neither the
// whole text nor a tree of it is ever held: memory is the parser's buffer plus the rows. Element
// names are compared by their local name ("x:row" reads like "row"). Inline strings (<is>) are
// gathered by the same StringItemReader as the shared string table (see shared_strings.h), so
// they read like shared strings.
//
// Refused with an error: malformed XML (naming the byte where the parser stopped), any DOCTYPE,
// XML nested deeper than kMaxXmlDepth, references beyond row 1048576 or column XFD, a shared
// string index out of range, and rows that would need more than the context's
// Limits::inflated_bytes of memory (a small sheet that references a huge string from every cell,
// say). The first error met in document order wins. Pure, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importers/xlsx/limits.h"
#include "importers/xlsx/styles.h"
#include "importers/xlsx/xml_stream.h"
#include "util/result.h"

namespace tr::xlsx {

using Rows = std::vector<std::vector<std::string>>;

// What the cells of a sheet refer to, owned by the workbook, and the memory its rows may need.
struct SheetContext {
  const std::vector<std::string>& shared_strings;
  const Styles& styles;
  bool date1904 = false;
  Limits limits;
};

// Parses the worksheet part that `source` yields (named `part` in errors) into rows. Fails with
// the source's error when reading the part fails.
Result<Rows> ReadSheetRows(const PieceSource& source, std::string_view part,
                           const SheetContext& context);

// Parses the worksheet part `xml` (named `part` in errors) into rows.
Result<Rows> ReadSheetRows(std::string_view xml, std::string_view part,
                           const SheetContext& context);

}  // namespace tr::xlsx

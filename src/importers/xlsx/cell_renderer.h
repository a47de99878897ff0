// CellRenderer: the displayed text of one worksheet cell, from what its <c> element holds.
//
// Numbers show through the cell style's number format, booleans as TRUE/FALSE, errors ("#N/A")
// and formula string results as stored, shared and inline strings with their text section
// applied, ISO dates ("d" cells) as serials through a date format. A cell with no value shows as
// an empty text. Immutable; thread-safe as long as its context is.
#pragma once

#include <string>
#include <string_view>

#include "importers/xlsx/sheet_reader.h"
#include "util/result.h"

namespace tr::xlsx {

// What a <c> element holds, as plain texts read from the XML.
struct CellXml {
  std::string_view ref;    // attribute "r", empty when absent
  std::string_view type;   // attribute "t"
  std::string_view style;  // attribute "s"
  std::string_view value;  // the text of <v>
  bool has_inline_string = false;
  // The text of <is>: its <t> and run texts joined, "_xHHHH_" escapes not yet decoded.
  std::string_view inline_text;
};

class CellRenderer {
 public:
  explicit CellRenderer(const SheetContext& context) : context_(context) {}

  // The displayed text of `cell`; fails only for a shared string index out of range.
  Result<std::string> Text(const CellXml& cell) const;

 private:
  const SheetContext& context_;
};

}  // namespace tr::xlsx

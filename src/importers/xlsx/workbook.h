// Workbook: our reader of XLSX workbooks held in memory, as supplier invoices arrive.
//
// Open reads the package's structure once: the workbook part (found through the package
// relationships), its sheet list in workbook order and where each sheet lives (relative and
// absolute relationship targets), the 1904 date flag, the shared strings (optional) and the cell
// styles' number formats (optional). ReadRows then inflates and parses one sheet, in one pass, and
// returns its cells as they are displayed (see sheet_reader.h for the row shape and number_format.h
// for how numbers show).
//
// Memory: the workbook keeps a view of the zip bytes, not a copy, plus shared strings and styles;
// reading a sheet streams its XML from the inflater to the parser in 64 KiB pieces, so it adds
// only those buffers and the rows it builds, never the sheet's text or a tree of it. Limits
// against absurd input: zip entries over 1 GiB, more than 1048576 rows or 16384 columns, XML
// nested deeper than 256 levels, rows needing over 512 MiB; each is refused with an error.
//
// Immutable after Open: ReadRows may run on several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importers/xlsx/sheet_reader.h"
#include "importers/xlsx/styles.h"
#include "util/result.h"

namespace tr::xlsx {

class Workbook {
 public:
  // Opens the workbook in `bytes`. Fails with a readable cause: not a zip archive, no workbook
  // part, a malformed workbook, relationships, shared strings or styles part.
  // REQUIRES: `bytes` outlives the workbook.
  static Result<Workbook> Open(std::string_view bytes);

  // The sheet names in workbook order.
  const std::vector<std::string>& SheetNames() const { return sheet_names_; }

  // All rows of the named sheet as displayed texts, from the first row to the last row holding a
  // value. Fails when there is no sheet of that name or its part is missing, malformed or beyond
  // the limits.
  Result<Rows> ReadRows(std::string_view sheet) const;

 private:
  Workbook() = default;

  std::string_view bytes_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_parts_;  // zip entry of each sheet, same order
  std::vector<std::string> shared_strings_;
  Styles styles_;
  bool date1904_ = false;
};

}  // namespace tr::xlsx

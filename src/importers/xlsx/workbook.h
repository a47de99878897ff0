// Workbook: our reader of XLSX workbooks held in memory, as supplier invoices arrive.
//
// Open reads the package's structure once: the workbook part (found through the package
// relationships), its sheet list in workbook order and where each sheet lives (relative and
// absolute relationship targets), the 1904 date flag, the shared strings (optional) and the cell
// styles' number formats (optional). ReadRows then inflates and parses one sheet, in one pass, and
// returns its cells as they are displayed (see sheet_reader.h for the row shape and number_format.h
// for how numbers show).
//
// Memory: the workbook keeps a view of the zip bytes, not a copy, plus shared strings and styles.
// The shared strings and each sheet are streamed from the inflater to the parser in 64 KiB
// pieces, so reading them adds only those buffers and the strings or rows built, never the part's
// text or a tree of it; only the small workbook, relationships and styles parts are read whole
// into a pugixml tree. Limits against hostile or absurd input, each refused with an error (see
// limits.h): a zip entry declared larger than Limits::inflated_bytes (64 MiB by default) is
// refused before it is inflated, and a tree part larger than the smaller of that and 8 MiB;
// shared strings, and the rows of a sheet, that would need more than Limits::inflated_bytes of
// memory; more than 1048576 rows or 16384 columns; XML nested deeper than 256 levels; a DOCTYPE
// in a streamed part. So a workbook's reading needs at most a few times the limit, whatever its
// shared strings and one sheet hold.
//
// Immutable after Open: ReadRows may run on several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "importers/xlsx/limits.h"
#include "importers/xlsx/sheet_reader.h"
#include "importers/xlsx/styles.h"
#include "util/result.h"

namespace tr::xlsx {

class Workbook {
 public:
  // Opens the workbook in `bytes`, within `limits`, which ReadRows keeps to as well. Fails with
  // a readable cause: not a zip archive, no workbook part, a malformed workbook, relationships,
  // shared strings or styles part, or one beyond the limits.
  // REQUIRES: `bytes` outlives the workbook.
  static Result<Workbook> Open(std::string_view bytes, const Limits& limits = {});

  // The sheet names in workbook order.
  const std::vector<std::string>& SheetNames() const { return sheet_names_; }

  // All rows of the named sheet as displayed texts, from the first row to the last row holding a
  // value. Fails when there is no sheet of that name or its part is missing, malformed or beyond
  // the limits.
  Result<Rows> ReadRows(std::string_view sheet) const;

 private:
  Workbook() = default;

  std::string_view bytes_;
  Limits limits_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_parts_;  // zip entry of each sheet, same order
  std::vector<std::string> shared_strings_;
  Styles styles_;
  bool date1904_ = false;
};

}  // namespace tr::xlsx

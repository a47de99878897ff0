// RowsBuilder: collects the displayed cell texts of a sheet into rows and keeps their memory
// within kMaxRowsBytes.
//
// Rows and cells are placed by number, so gaps become empty rows and empty texts. The budget
// counts the row and cell slots and the heap text of long cells; a sheet that would exceed it (a
// few cells at XFD on many rows, say) is refused rather than allocated. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "importers/xlsx/sheet_reader.h"

namespace tr::xlsx {

class RowsBuilder {
 public:
  // Stores `text` at (row, column), both from 1. False when the rows now exceed the budget.
  bool Put(int row, int column, std::string text);

  Rows Take() { return std::move(rows_); }

 private:
  static constexpr size_t kMaxWidthHint = 1024;

  Rows rows_;
  uint64_t bytes_ = 0;
  size_t last_width_ = 0;
};

}  // namespace tr::xlsx

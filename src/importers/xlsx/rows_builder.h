// RowsBuilder: collects the displayed cell texts of a sheet into rows and keeps their memory
// within a budget.
//
// Rows and cells are placed by number, so gaps become empty rows and empty texts. The budget
// counts the row and cell slots and the heap text of long cells; a sheet that would exceed it (a
// few cells at XFD on many rows, say) is refused before its slots are allocated. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "importers/xlsx/sheet_reader.h"

namespace tr::xlsx {

class RowsBuilder {
 public:
  explicit RowsBuilder(uint64_t max_bytes) : max_bytes_(max_bytes) {}

  // Stores `text` at (row, column), both from 1. False when the rows would exceed the budget;
  // the builder is then spent.
  bool Put(int row, int column, std::string text);

  uint64_t max_bytes() const { return max_bytes_; }

  Rows Take() { return std::move(rows_); }

 private:
  static constexpr size_t kMaxWidthHint = 1024;

  const uint64_t max_bytes_;
  Rows rows_;
  uint64_t bytes_ = 0;
  size_t last_width_ = 0;
};

}  // namespace tr::xlsx

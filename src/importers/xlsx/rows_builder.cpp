#include "importers/xlsx/rows_builder.h"

#include <algorithm>
#include <utility>

namespace tr::xlsx {

bool RowsBuilder::Put(int row, int column, std::string text) {
  if (rows_.size() < static_cast<size_t>(row)) {
    if (rows_.capacity() < static_cast<size_t>(row)) {
      const size_t want = std::max(static_cast<size_t>(row), rows_.capacity() * 2);
      bytes_ += (want - rows_.capacity()) * sizeof(std::vector<std::string>);
      if (bytes_ > max_bytes_) return false;
      rows_.reserve(want);
    }
    rows_.resize(row);
  }
  std::vector<std::string>& cells = rows_[row - 1];
  if (cells.size() < static_cast<size_t>(column)) {
    if (cells.capacity() < static_cast<size_t>(column)) {
      // A row is usually as wide as the one before: one allocation instead of several.
      const size_t hint = cells.empty() ? last_width_ : cells.capacity() * 2;
      const size_t want = std::max(static_cast<size_t>(column), hint);
      bytes_ += (want - cells.capacity()) * sizeof(std::string);
      if (bytes_ > max_bytes_) return false;
      cells.reserve(want);
    }
    cells.resize(column);
  }
  // A text too long for the string's own buffer lives on the heap.
  static const size_t inline_capacity = std::string().capacity();
  if (text.capacity() > inline_capacity) bytes_ += text.capacity() + 1;
  cells[column - 1] = std::move(text);
  last_width_ = std::min(cells.size(), kMaxWidthHint);
  return bytes_ <= max_bytes_;
}

}  // namespace tr::xlsx

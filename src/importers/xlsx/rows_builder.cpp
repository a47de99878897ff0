#include "importers/xlsx/rows_builder.h"

#include <algorithm>
#include <utility>

namespace tr::xlsx {

bool RowsBuilder::Put(int row, int column, std::string text) {
  if (rows_.size() < static_cast<size_t>(row)) {
    bytes_ += (row - rows_.size()) * sizeof(std::vector<std::string>);
    rows_.resize(row);
  }
  std::vector<std::string>& cells = rows_[row - 1];
  if (cells.size() < static_cast<size_t>(column)) {
    if (cells.capacity() < static_cast<size_t>(column)) {
      // A row is usually as wide as the one before: one allocation instead of several.
      const size_t hint = cells.empty() ? last_width_ : cells.capacity() * 2;
      const size_t want = std::max(static_cast<size_t>(column), hint);
      bytes_ += (want - cells.capacity()) * sizeof(std::string);
      if (bytes_ > kMaxRowsBytes) return false;
      cells.reserve(want);
    }
    cells.resize(column);
  }
  if (text.size() >= sizeof(std::string)) bytes_ += text.capacity();
  cells[column - 1] = std::move(text);
  last_width_ = std::min(cells.size(), kMaxWidthHint);
  return bytes_ <= kMaxRowsBytes;
}

}  // namespace tr::xlsx

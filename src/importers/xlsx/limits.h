// Limits: how much memory a workbook may make the reader use.
//
// A supplier workbook is a few hundred kilobytes of deflated XML, and deflate expands up to about
// 1000:1, so without a bound a small hostile file could make the reader inflate gigabytes or
// build gigabytes of strings and rows. One number bounds each of those steps: no zip entry is
// inflated past it (its declared size is checked before inflating, and an entry that inflates to
// more than it declares is stopped), and neither the shared strings nor the rows of a sheet may
// need more memory than it. The parts still read into a pugixml tree (workbook, relationships,
// styles), which costs many times their text, are also held to kMaxTreePartBytes.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace tr::xlsx {

struct Limits {
  // The most bytes a zip entry may inflate to, and the most memory the shared strings, and
  // separately the rows of one sheet, may need.
  uint64_t inflated_bytes = uint64_t{64} << 20;
};

// The largest part read into a pugixml tree (when Limits::inflated_bytes is not smaller): real
// workbook, relationships and styles parts hold a few kilobytes.
inline constexpr uint64_t kMaxTreePartBytes = uint64_t{8} << 20;

// A byte count as an error text shows it: "64 MiB" for whole mebibytes, else "1000 bytes".
inline std::string ByteCountText(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bytes != 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace tr::xlsx

// ZipReader: read-only access to the entries of a zip archive held in memory, the container of an
// XLSX workbook.
//
// The reader does not copy the archive: the bytes passed to Open must outlive it. Entries are
// found by name (exactly, then ignoring letter case, as some writers differ in case from the names
// their relationship parts use) and inflated either whole into a string or piece by piece to a
// callback, which lets a large worksheet be parsed without ever holding its text. An entry whose
// declared uncompressed size is over the reader's limit (kMaxEntrySize unless Open is given
// another) is refused before anything of it is inflated, and one that inflates to more or fewer
// bytes than its header declares is stopped, so a small archive cannot make the reader allocate
// or read without bound. Every failure comes back as an Error with the cause.
//
// Not thread-safe: one reader serves one thread; open a second reader on the same bytes to read
// from another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

struct zip;

namespace tr::xlsx {

// Largest uncompressed entry a reader inflates unless it is opened with another limit: 1 GiB.
inline constexpr uint64_t kMaxEntrySize = uint64_t{1} << 30;

class ZipReader {
 public:
  // Opens the archive in `bytes`; no entry larger than `max_entry_bytes` will be inflated. Fails
  // when the bytes are not a readable zip archive.
  // REQUIRES: `bytes` outlives the reader.
  static Result<ZipReader> Open(std::string_view bytes, uint64_t max_entry_bytes = kMaxEntrySize);

  // True when the archive has an entry of that name.
  bool Has(std::string_view name) const;

  // The uncompressed content of the named entry. Fails when there is no such entry, when it is
  // declared larger than the reader's limit or `max_bytes` (the smaller counts), encrypted or
  // corrupt (bad data, CRC or size mismatch).
  Result<std::string> Read(std::string_view name, uint64_t max_bytes = UINT64_MAX) const;

  // Inflates the named entry and hands its content to `piece` in order, in pieces of at most
  // 64 KiB, without holding more than one piece. Fails as Read does, with the same texts; a
  // failure of `piece` stops the reading and comes back unchanged. The size checks apply as the
  // data arrives, so `piece` may have seen data of an entry that then fails (corrupt data, CRC
  // or size mismatch at its end).
  Status ReadInPieces(std::string_view name,
                      const std::function<Status(std::string_view)>& piece) const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipReader(zip* archive, uint64_t max_entry_bytes)
      : archive_(archive), max_entry_bytes_(max_entry_bytes) {}

  // Index of the named entry, or -1.
  int64_t Locate(std::string_view name) const;

  // Reads the named entry to `piece` when it is declared no larger than `max_bytes`; when
  // `reserve` is set, the entry's likely size is reserved in it before the first piece.
  Status Stream(std::string_view name, uint64_t max_bytes, std::string* reserve,
                const std::function<Status(std::string_view)>& piece) const;

  std::unique_ptr<zip, Closer> archive_;
  uint64_t max_entry_bytes_;
};

}  // namespace tr::xlsx

#include "importers/xlsx/zip_reader.h"

#include <zip.h>

#include <algorithm>

namespace tr::xlsx {
namespace {

// Deflate cannot expand data by more than about 1032:1, so an entry's real size is bounded by
// its compressed size; reserving more than that would trust a size field an attacker controls.
constexpr uint64_t kMaxDeflateRatio = 1100;

// The error for bytes libzip cannot open; releases `error`.
Error NotAZip(zip_error_t* error) {
  Error result = Errorf("not a zip archive: {}", zip_error_strerror(error));
  zip_error_fini(error);
  return result;
}

// Reads an opened entry to its end and hands it to `piece` chunk by chunk: exactly `declared`
// bytes, no more and no less. Failures of the archive name the entry; a failure of `piece` comes
// back as it is.
Status Pump(zip_file_t* file, std::string_view name, uint64_t declared,
            const std::function<Status(std::string_view)>& piece) {
  char chunk[64 * 1024];
  uint64_t total = 0;
  for (;;) {
    const int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      return Errorf("zip entry {}: {}", name, zip_error_strerror(zip_file_get_error(file)));
    }
    if (n == 0) break;
    if (total + n > declared) {
      return Errorf("zip entry {}: more data than the {} bytes its header declares", name,
                    declared);
    }
    total += n;
    if (Status taken = piece(std::string_view(chunk, static_cast<size_t>(n))); !taken) return taken;
  }
  if (total != declared) {
    return Errorf("zip entry {}: {} bytes instead of the {} its header declares", name, total,
                  declared);
  }
  return Ok();
}

}  // namespace

void ZipReader::Closer::operator()(zip* archive) const {
  zip_discard(archive);
}

Result<ZipReader> ZipReader::Open(std::string_view bytes, uint64_t max_entry_bytes) {
  // libzip reads zero bytes as an empty archive; for us it is no archive at all.
  if (bytes.empty()) return Errorf("not a zip archive: the file is empty");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return NotAZip(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    return NotAZip(&error);
  }
  zip_error_fini(&error);
  return ZipReader(archive, max_entry_bytes);
}

int64_t ZipReader::Locate(std::string_view name) const {
  const std::string key(name);
  int64_t index = zip_name_locate(archive_.get(), key.c_str(), 0);
  if (index < 0) index = zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_NOCASE);
  return index;
}

bool ZipReader::Has(std::string_view name) const {
  return Locate(name) >= 0;
}

Result<std::string> ZipReader::Read(std::string_view name, uint64_t max_bytes) const {
  std::string content;
  Status read = Stream(name, max_bytes, &content, [&content](std::string_view piece) {
    content.append(piece);
    return Ok();
  });
  if (!read) return std::move(read).error();
  return content;
}

Status ZipReader::ReadInPieces(std::string_view name,
                               const std::function<Status(std::string_view)>& piece) const {
  return Stream(name, UINT64_MAX, nullptr, piece);
}

Status ZipReader::Stream(std::string_view name, uint64_t max_bytes, std::string* reserve,
                         const std::function<Status(std::string_view)>& piece) const {
  const int64_t index = Locate(name);
  if (index < 0) return Errorf("zip entry {} is missing", name);

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return Errorf("zip entry {}: {}", name, zip_strerror(archive_.get()));
  }
  // Checked before inflating: the declared size is all a refusal needs, and Pump holds the entry
  // to it, so one that declares less than it inflates to is stopped there.
  const uint64_t limit = std::min(max_bytes, max_entry_bytes_);
  if (stat.size > limit) {
    return Errorf("zip entry {} inflates to {} bytes, over the limit of {} bytes", name, stat.size,
                  limit);
  }
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (file == nullptr) return Errorf("zip entry {}: {}", name, zip_strerror(archive_.get()));
  if (reserve != nullptr) {
    uint64_t expected = stat.size;
    if (stat.valid & ZIP_STAT_COMP_SIZE) {
      expected = std::min(expected, stat.comp_size * kMaxDeflateRatio + 4096);
    }
    reserve->reserve(expected);
  }
  Status read = Pump(file, name, stat.size, piece);
  zip_fclose(file);
  return read;
}

}  // namespace tr::xlsx

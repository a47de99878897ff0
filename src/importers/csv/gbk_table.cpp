#include "importers/csv/gbk_table.h"

#include <iconv.h>

#include <cstring>
#include <vector>

namespace tr {
namespace {

constexpr unsigned kLeadFirst = 0x81;
constexpr unsigned kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40;
constexpr unsigned kTrailLast = 0xFE;

// Fills *entry with iconv's text for the two bytes, if iconv reads them as one character.
void Convert(iconv_t cd, unsigned char lead, unsigned char trail, GbkPairUtf8* entry) {
  char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char utf8[8];
  char* in = code;
  size_t in_left = sizeof code;
  char* to = utf8;
  size_t to_left = sizeof utf8;
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1)) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  auto size = static_cast<size_t>(to - utf8);
  if (in_left != 0 || size == 0 || size > sizeof entry->bytes) return;
  std::memcpy(entry->bytes, utf8, size);
  entry->size = static_cast<uint8_t>(size);
}

std::vector<GbkPairUtf8> BuildTable() {
  std::vector<GbkPairUtf8> table(size_t{0x80} << 8, GbkPairUtf8{});
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
    for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
      auto l = static_cast<unsigned char>(lead);
      auto t = static_cast<unsigned char>(trail);
      Convert(cd, l, t, &table[GbkPairIndex(l, t)]);
    }
  }
  iconv_close(cd);
  return table;
}

}  // namespace

const GbkPairUtf8* GbkPairTable() {
  static const std::vector<GbkPairUtf8> table = BuildTable();
  return table.data();
}

}  // namespace tr

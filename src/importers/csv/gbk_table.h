// GbkPairTable: the UTF-8 text of every two-byte GB18030 code, for decoding GBK without calling
// iconv per character.
//
// The table has one entry for every pair of a byte 0x80-0xFF and any second byte, taken from the
// C library's own GB18030 converter, so a lookup gives exactly what iconv gives. An entry of size
// 0 is a pair that is no two-byte character to iconv (a lead byte outside 0x81-0xFE, a trail byte
// outside 0x40-0x7E/0x80-0xFE, an unassigned code, the start of a four-byte character) or whose
// text would be longer than three bytes; the caller leaves those to iconv. Without a GB18030
// converter every entry has size 0.
//
// The table is built on the first call (some 24,000 conversions, under a millisecond) and kept for
// the life of the process; calling from several threads at once is safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tr {

struct GbkPairUtf8 {
  char bytes[3];  // UTF-8 text, padded after `size` bytes
  uint8_t size;   // 0: not in the table
};

// Returns the table's first entry; the pair `lead`, `trail` is at GbkPairIndex(lead, trail).
const GbkPairUtf8* GbkPairTable();

// REQUIRES: lead >= 0x80.
inline size_t GbkPairIndex(unsigned char lead, unsigned char trail) {
  return static_cast<size_t>(lead - 0x80) << 8 | trail;
}

}  // namespace tr

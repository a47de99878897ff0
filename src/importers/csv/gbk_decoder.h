// GbkDecoder: streaming conversion of GBK text (the character set of Chinese desktop software
// exports) into UTF-8.
//
// The bytes are read as GB18030, GBK's superset: every GBK text reads the same, and characters
// such as ñ, ¿ or € written by exporters that use GB18030 survive. The single byte 0x80 reads as
// €, as GBK writes it. Input may arrive in pieces of any size; a character split across two
// pieces is joined. Bytes that start no character become U+FFFD: a lead byte (0x81-0xFE)
// followed by a non-ASCII byte is replaced together with it, any other bad byte alone, so an
// ASCII character after a broken lead byte is still read. Finish() turns an unfinished character
// at the end of the input into U+FFFD by the same rule. Decoding itself never fails.
//
// ASCII and two-byte characters are decoded from a table made with iconv at first use (see
// gbk_table.h); everything else (four-byte characters, bad bytes, characters cut off at the end of
// a piece) goes through iconv, so the output is iconv's in every case.
//
// One decoder per document; not thread-safe. Movable, not copyable.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

#include "importers/csv/gbk_table.h"
#include "util/result.h"

namespace tr {

class GbkDecoder {
 public:
  // Fails only when the C library has no GB18030 converter.
  static Result<GbkDecoder> Open();
  // The same decoder without the table: every byte goes through iconv. Slower, same output; the
  // reference the table-driven decoder is tested against.
  static Result<GbkDecoder> OpenIconvOnly();

  GbkDecoder(GbkDecoder&& other) noexcept;
  GbkDecoder& operator=(GbkDecoder&& other) noexcept;
  GbkDecoder(const GbkDecoder&) = delete;
  GbkDecoder& operator=(const GbkDecoder&) = delete;
  ~GbkDecoder();

  // Appends the UTF-8 text of `bytes` to *out. An incomplete character at the end is kept and
  // completed by the next call.
  void Feed(std::string_view bytes, std::string* out);

  // Appends what is left of an incomplete character (as U+FFFD) and readies the decoder for a
  // new document.
  void Finish(std::string* out);

 private:
  GbkDecoder(iconv_t cd, const GbkPairUtf8* table) : cd_(cd), table_(table) {}
  // Converts [data, data+size) and returns how many bytes were used; when `final` is false an
  // incomplete character at the end is left unused.
  size_t Convert(const char* data, size_t size, bool final, std::string* out);
  // Same contract as Convert(..., false, out), with table_ for ASCII and two-byte characters.
  size_t DecodeWithTable(std::string_view bytes, std::string* out);
  // Decodes the characters that start in [*p, block_end) into *o and advances both; a character
  // may run past block_end up to `end`. Returns false when it stopped early, at a character iconv
  // left unused (cut off by `end`).
  bool DecodeBlock(const unsigned char** p, const unsigned char* block_end,
                   const unsigned char* end, char** o);

  iconv_t cd_;
  const GbkPairUtf8* table_;  // null: iconv only
  std::string scratch_;       // iconv's output for one character the table does not cover
  std::string tail_;          // start of a character cut off at the end of the previous piece
};

}  // namespace tr

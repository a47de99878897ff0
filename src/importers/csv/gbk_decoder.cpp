#include "importers/csv/gbk_decoder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tr {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEuro = "\xE2\x82\xAC";         // U+20AC

bool IsLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

// ASCII is copied this many bytes at a time: all are copied and the ASCII ones at the front kept
// (sixteen with SSE2, which every x86-64 has; else eight in a word).
#ifdef __SSE2__
constexpr size_t kAsciiStep = 16;
#else
constexpr size_t kAsciiStep = 8;
#endif
// The table-driven decoder grows the output one block of input at a time, by the most a block can
// produce: three bytes of UTF-8 per byte read (a replacement character for one byte), plus slack
// for a last character or ASCII step that runs past the block.
constexpr size_t kBlock = 16 * 1024;
constexpr size_t kBlockSlack = 4 * kAsciiStep;
// GB18030's longest character; iconv gets at most this much at a time from the table-driven path.
constexpr size_t kLongestCharacter = 4;

// How many of the kAsciiStep bytes at p are ASCII before the first that is not.
size_t AsciiPrefix(const unsigned char* p) {
#ifdef __SSE2__
  const auto mask = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  return mask == 0 ? kAsciiStep : static_cast<size_t>(std::countr_zero(mask));
#else
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  uint64_t high = word & 0x8080808080808080u;
  if (high == 0) return kAsciiStep;
  int bits =
      std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high);
  return static_cast<size_t>(bits) / 8;
#endif
}

}  // namespace

Result<GbkDecoder> GbkDecoder::Open() {
  Result<GbkDecoder> decoder = OpenIconvOnly();
  if (decoder.ok()) decoder->table_ = GbkPairTable();
  return decoder;
}

Result<GbkDecoder> GbkDecoder::OpenIconvOnly() {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == kNoConverter) return Errorf("iconv_open GB18030: {}", std::strerror(errno));
  return GbkDecoder(cd, nullptr);
}

GbkDecoder::GbkDecoder(GbkDecoder&& other) noexcept
    : cd_(std::exchange(other.cd_, kNoConverter)),
      table_(other.table_),
      scratch_(std::move(other.scratch_)),
      tail_(std::move(other.tail_)) {}

GbkDecoder& GbkDecoder::operator=(GbkDecoder&& other) noexcept {
  if (this != &other) {
    if (cd_ != kNoConverter) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kNoConverter);
    table_ = other.table_;
    scratch_ = std::move(other.scratch_);
    tail_ = std::move(other.tail_);
  }
  return *this;
}

GbkDecoder::~GbkDecoder() {
  if (cd_ != kNoConverter) iconv_close(cd_);
}

void GbkDecoder::Feed(std::string_view bytes, std::string* out) {
  if (!tail_.empty()) {
    // Complete the cut-off character from the first bytes of this piece (a character has at most
    // four bytes, so three more always suffice), then go on in the piece itself.
    size_t held = tail_.size();
    tail_.append(bytes.substr(0, 3));
    size_t used = Convert(tail_.data(), tail_.size(), false, out);
    if (used < held) {  // still incomplete: the piece was too short
      tail_.erase(0, used);
      return;
    }
    bytes.remove_prefix(used - held);
    tail_.clear();
  }
  size_t used = table_ != nullptr ? DecodeWithTable(bytes, out)
                                  : Convert(bytes.data(), bytes.size(), false, out);
  tail_.assign(bytes.substr(used));
}

void GbkDecoder::Finish(std::string* out) {
  Convert(tail_.data(), tail_.size(), true, out);
  tail_.clear();
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

size_t GbkDecoder::Convert(const char* data, size_t size, bool final, std::string* out) {
  size_t used_out = out->size();
  // Valid input grows at most by half (two bytes become three); replacements grow more and are
  // written below, after making room.
  out->resize(used_out + size + size / 2 + 16);
  char* in = const_cast<char*>(data);  // iconv's signature; the input is not written
  size_t in_left = size;
  while (in_left > 0) {
    char* to = out->data() + used_out;
    size_t to_left = out->size() - used_out;
    size_t r = iconv(cd_, &in, &in_left, &to, &to_left);
    used_out = static_cast<size_t>(to - out->data());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out->resize(out->size() + in_left + in_left / 2 + 16);
      continue;
    }
    if (errno == EINVAL && !final) break;
    // EILSEQ, or an unfinished character at the very end.
    auto b = static_cast<unsigned char>(in[0]);
    std::string_view text = kReplacement;
    size_t skip = 1;
    if (b == 0x80) {
      text = kEuro;
    } else if (IsLeadByte(b) && in_left >= 2 && static_cast<unsigned char>(in[1]) >= 0x80) {
      skip = 2;
    }
    if (out->size() - used_out < text.size()) out->resize(used_out + text.size() + in_left + 16);
    std::memcpy(out->data() + used_out, text.data(), text.size());
    used_out += text.size();
    in += skip;
    in_left -= skip;
  }
  out->resize(used_out);
  return size - in_left;
}

size_t GbkDecoder::DecodeWithTable(std::string_view bytes, std::string* out) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* p = begin;
  size_t written = out->size();
  // Enough for any valid input (two bytes become at most three); more only for bad bytes.
  out->reserve(written + bytes.size() + bytes.size() / 2 + kBlockSlack);
  bool stopped = false;
  while (p < end && !stopped) {
    const unsigned char* block_end = p + std::min<size_t>(end - p, kBlock);
    out->resize(written + 3 * static_cast<size_t>(block_end - p) + kBlockSlack);
    char* o = out->data() + written;
    stopped = !DecodeBlock(&p, block_end, end, &o);
    written = static_cast<size_t>(o - out->data());
    out->resize(written);
  }
  size_t used = static_cast<size_t>(p - begin);
  // iconv left the character at p unused, so it is cut off by the end of the piece (given four
  // bytes, GB18030's longest, iconv always uses some). Convert on the rest of the piece uses none
  // of it either and it goes to tail_; were that ever otherwise, the rest is still decoded right.
  if (stopped) used += Convert(bytes.data() + used, bytes.size() - used, false, out);
  return used;
}

bool GbkDecoder::DecodeBlock(const unsigned char** p, const unsigned char* block_end,
                             const unsigned char* end, char** o) {
  const GbkPairUtf8* const table = table_;  // kept in a register: the stores below may alias it
  const unsigned char* in = *p;
  char* to = *o;
  bool complete = true;
  while (in < block_end) {
    unsigned char b = *in;
    if (b < 0x80) {
      if (static_cast<size_t>(end - in) < kAsciiStep) {
        *to++ = static_cast<char>(b);
        ++in;
        continue;
      }
      std::memcpy(to, in, kAsciiStep);
      size_t ascii = AsciiPrefix(in);
      in += ascii;
      to += ascii;
      continue;
    }
    if (end - in >= 2) {
      const GbkPairUtf8& pair = table[GbkPairIndex(b, in[1])];
      if (pair.size != 0) {
        std::memcpy(to, &pair, sizeof pair);  // one store; what lands past the text is overwritten
        to += pair.size;
        in += 2;
        continue;
      }
    }
    if (b == 0x80) {
      std::memcpy(to, kEuro.data(), kEuro.size());
      to += kEuro.size();
      ++in;
      continue;
    }
    // Four-byte characters, bad bytes, codes iconv refuses and characters cut off at the end:
    // iconv with the usual replacement rules, one character's worth of input at a time.
    scratch_.clear();
    size_t window = std::min<size_t>(end - in, kLongestCharacter);
    size_t used = Convert(reinterpret_cast<const char*>(in), window, false, &scratch_);
    if (used == 0) {
      complete = false;
      break;
    }
    std::memcpy(to, scratch_.data(), scratch_.size());
    to += scratch_.size();
    in += used;
  }
  *p = in;
  *o = to;
  return complete;
}

}  // namespace tr

#include "json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "util/numbers.h"
#include "util/real_text.h"
#include "util/spare_buffers.h"
#include "util/utf8.h"

namespace tr::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// A document cut into pieces (Writer::CutIntoPieces) is cut once its text passes a megabyte; a
// piece's room holds the record that passes the mark. From kLongTextBytes on it is written in a
// piece's room.
constexpr size_t kPieceBytes = 1 << 20;
constexpr size_t kPieceRoom = kPieceBytes + (kPieceBytes >> 3);
constexpr size_t kLongTextBytes = 128 << 10;

template <typename F>
std::string NumberText(F v, F small, F large) {
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // A whole number that the type holds exactly (below 2^53 for a double) has itself as its
  // shortest text: quantities and most prices take this way.
  constexpr F kExact = static_cast<F>(int64_t{1} << std::numeric_limits<F>::digits);
  if (std::fabs(v) < kExact && std::trunc(v) == v) {
    return fmt::format_int(static_cast<int64_t>(v)).str();
  }
  F a = std::fabs(v);
  if (a < small || a >= large) return ExponentText(Shortest(v), 1);
  if constexpr (std::is_same_v<F, double>) {
    // Rounded to its fewest decimals, the value prints as exactly its shortest digits.
    if (std::optional<FewDecimals> few = AsFewDecimals(v)) return FormatFixed(v, few->decimals);
  }
  if (a < kExact) {
    // Below 2^53 the shortest fixed-point text has the shortest digits: straight from to_chars.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  return PlainText(Shortest(v));
}

// The escape of a character below 0x80 that cannot be written as itself (a control character, a
// quote, a backslash or an HTML-sensitive character).
const char* AsciiEscape(unsigned char c, char (&buf)[7]) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default:
      break;
  }
  buf[0] = '\\';
  buf[1] = 'u';
  buf[2] = '0';
  buf[3] = '0';
  buf[4] = kHex[c >> 4];
  buf[5] = kHex[c & 0xF];
  buf[6] = '\0';
  return buf;
}

// Bytes that are always written as they are: printable ASCII but the quote, the backslash and the
// HTML-sensitive characters.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

// The position of the first byte at or after i that is not plain (s.size() when there is none).
// Sixteen bytes are tested at a time where the processor has SSE2 (every x86-64).
size_t SkipPlain(std::string_view s, size_t i) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i specials[] = {_mm_set1_epi8('"'), _mm_set1_epi8('\\'), _mm_set1_epi8('<'),
                              _mm_set1_epi8('>'), _mm_set1_epi8('&')};
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Signed: control characters and every byte from 0x80 compare below the space.
    __m128i stop = _mm_cmplt_epi8(bytes, space);
    for (const __m128i& special : specials)
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, special));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0)
      return i + std::countr_zero(static_cast<unsigned>(mask));
  }
#endif
  while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

}  // namespace

void AppendQuoted(std::string_view s, std::string* out) {
  out->push_back('"');
  // Text is copied in runs that need no escaping; only the characters that do are looked at one
  // by one.
  size_t run = 0;
  size_t i = 0;
  auto escape = [&](std::string_view text, size_t skip) {
    out->append(s.data() + run, i - run);
    out->append(text);
    i += skip;
    run = i;
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kPlain[c]) {
      i = SkipPlain(s, i + 1);
      continue;
    }
    if (c < 0x80) {
      char buf[7];
      escape(AsciiEscape(c, buf), 1);
      continue;
    }
    // Three-byte characters (Chinese text) whose lead byte rules out overlong forms, surrogates
    // and U+2028/U+2029 need only their continuation bytes checked.
    if (((c >= 0xE3 && c <= 0xEC) || c == 0xEE || c == 0xEF || c == 0xE1) && i + 2 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    size_t n = ValidUtf8Length(s.substr(i));
    if (n == 0) {
      escape("\\ufffd", 1);
    } else if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) break JavaScript string literals.
      escape(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 3);
    } else {
      i += n;
    }
  }
  out->append(s.data() + run, i - run);
  out->push_back('"');
}

std::string RealText(double v) {
  return NumberText<double>(v, 1e-6, 1e21);
}
std::string Real32Text(float v) {
  return NumberText<float>(v, 1e-6f, 1e21f);
}

std::string TimeText(const DateTime& t) {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
  if (t.nanos != 0) {
    std::string frac = fmt::format("{:09d}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  int off = t.offset_minutes.value_or(0);
  if (off == 0) {
    out += 'Z';
  } else {
    int a = std::abs(off);
    out += fmt::format("{}{:02d}:{:02d}", off < 0 ? '-' : '+', a / 60, a % 60);
  }
  return out;
}

void Writer::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    char& first = first_.back();
    if (!first) out_.push_back(',');
    first = false;
  }
}

void Writer::BeginObject() {
  Separate();
  out_.push_back('{');
  first_.push_back(1);
}

void Writer::EndObject() {
  out_.push_back('}');
  first_.pop_back();
  if (cutting_ && out_.size() >= kLongTextBytes) CutLongText();
}

void Writer::BeginArray() {
  Separate();
  out_.push_back('[');
  first_.push_back(1);
}

void Writer::EndArray() {
  out_.push_back(']');
  first_.pop_back();
}

void Writer::CutLongText() {
  if (out_.size() >= kPieceBytes) {
    pieces_.push_back(std::move(out_));
    out_ = TakeSpareBuffer(kPieceRoom);
  } else if (out_.capacity() < kPieceRoom) {
    std::string room = TakeSpareBuffer(kPieceRoom);  // a long document: no more growing
    room.assign(out_);
    out_ = std::move(room);
  }
}

std::string Writer::Take() {
  if (pieces_.empty()) return std::move(out_);
  std::string all;
  size_t size = out_.size();
  for (const std::string& piece : pieces_) size += piece.size();
  all.reserve(size);
  for (const std::string& piece : pieces_) all += piece;
  all += out_;
  pieces_.clear();
  out_.clear();
  return all;
}

std::vector<std::string> Writer::TakePieces() {
  std::vector<std::string> all = std::move(pieces_);
  all.push_back(std::move(out_));
  return all;
}

void Writer::Key(std::string_view key) {
  Separate();
  // Keys are the records' own names, short plain ASCII as a rule: written in one piece.
  char quoted[64];
  if (key.size() + 3 <= sizeof quoted && std::all_of(key.begin(), key.end(), [](char c) {
        return kPlain[static_cast<unsigned char>(c)];
      })) {
    quoted[0] = '"';
    std::memcpy(quoted + 1, key.data(), key.size());
    quoted[key.size() + 1] = '"';
    quoted[key.size() + 2] = ':';
    out_.append(quoted, key.size() + 3);
  } else {
    AppendQuoted(key, &out_);
    out_.push_back(':');
  }
  after_key_ = true;
}

void Writer::KeyText(std::string_view quoted_key) {
  Separate();
  out_.append(quoted_key);
  after_key_ = true;
}

std::string QuotedKey(std::string_view key) {
  std::string text;
  AppendQuoted(key, &text);
  text.push_back(':');
  return text;
}

void Writer::String(std::string_view s) {
  Separate();
  AppendQuoted(s, &out_);
}

void Writer::Int(int64_t v) {
  Separate();
  const fmt::format_int text(v);
  out_.append(text.data(), text.size());
}

void Writer::Real(double v) {
  Separate();
  if (!std::isfinite(v)) {
    if (error_.empty()) error_ = "json: unsupported value: " + ShortestPlain(v);
    out_ += "null";
    return;
  }
  out_ += RealText(v);
}

void Writer::Real32(float v) {
  Separate();
  if (!std::isfinite(v)) {
    if (error_.empty()) error_ = "json: unsupported value: " + ShortestPlain(v);
    out_ += "null";
    return;
  }
  out_ += Real32Text(v);
}

void Writer::Bool(bool v) {
  Separate();
  out_ += v ? "true" : "false";
}

void Writer::Null() {
  Separate();
  out_ += "null";
}

void Writer::Time(const DateTime& t) {
  Separate();
  out_.push_back('"');
  out_ += TimeText(t);
  out_.push_back('"');
}

void Writer::Base64(const Bytes& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Separate();
  out_.push_back('"');
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out_ += kAlphabet[n >> 18];
    out_ += kAlphabet[(n >> 12) & 63];
    out_ += kAlphabet[(n >> 6) & 63];
    out_ += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t n = bytes[i] << 16;
    out_ += kAlphabet[n >> 18];
    out_ += kAlphabet[(n >> 12) & 63];
    out_ += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out_ += kAlphabet[n >> 18];
    out_ += kAlphabet[(n >> 12) & 63];
    out_ += kAlphabet[(n >> 6) & 63];
    out_ += '=';
  }
  out_.push_back('"');
}

void Writer::Raw(std::string_view json) {
  Separate();
  out_ += json;
}

}  // namespace tr::json

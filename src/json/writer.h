// JSON text writer with the service's output rules:
//   - texts in UTF-8 with <, >, & written as \u003c, \u003e, \u0026, U+2028/U+2029 escaped, and
//     invalid UTF-8 replaced by U+FFFD;
//   - 64-bit reals in their shortest round-trip form, with an exponent only below 1e-6 or from
//     1e21 (1e-7, 1e+21); 32-bit reals in the shortest form of the 32-bit value (0.21, not
//     0.20999999344348907);
//   - date-times as 2024-05-06T13:45:01.123Z (fraction only when not zero; host clock times carry
//     their offset, +02:00);
//   - bytes as standard base64 with padding.
// A real that is not finite cannot be written: the writer then reports !ok() with the error text,
// and the caller sends its answer with an empty body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/field.h"

namespace tr::json {

class Writer {
 public:
  // Room for a typical answer up front, so the text is not copied as it grows.
  Writer() { out_.reserve(512); }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Writes an object key; the value written next belongs to it.
  void Key(std::string_view key);
  // The same with the key already written as JSON: quoted and followed by ':' (QuotedKey).
  void KeyText(std::string_view quoted_key);

  void String(std::string_view s);
  void Int(int64_t v);
  void Real(double v);
  void Real32(float v);
  void Bool(bool v);
  void Null();
  void Time(const DateTime& t);
  void Base64(const Bytes& bytes);
  // Already encoded JSON, written as one value.
  void Raw(std::string_view json);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& str() const { return out_; }
  // The whole document as one text (joined when it was cut into pieces).
  std::string Take();

  // From now on a long document is written in kept memory (util/spare_buffers.h) and cut into
  // pieces of about a megabyte at the ends of objects: a list answer of tens of megabytes is
  // never grown and copied as one text, and the next long answer writes into the memory of this
  // one's pieces once they have been sent. str() is then only the text after the last cut.
  void CutIntoPieces() { cutting_ = true; }
  // Whether pieces were cut off (only ever after CutIntoPieces and a megabyte of text).
  bool cut() const { return !pieces_.empty(); }
  // The whole document in order: the pieces cut so far, then the text after them.
  std::vector<std::string> TakePieces();

 private:
  void Separate();
  // Called at the end of an object once the text is long: moves it into kept memory, or cuts it.
  void CutLongText();

  std::string out_;
  std::vector<std::string> pieces_;  // cut off the front of the document, in order
  bool cutting_ = false;
  // Per open container: no element written yet. A text, so the usual few levels need no
  // allocation.
  std::string first_;
  bool after_key_ = false;
  std::string error_;
};

// Appends s as a quoted JSON string to out (the escaping rules above).
void AppendQuoted(std::string_view s, std::string* out);

// `key` as written before its value: "key":
std::string QuotedKey(std::string_view key);

// The JSON number text of a 64-bit / 32-bit real; REQUIRES: finite.
std::string RealText(double v);
std::string Real32Text(float v);

// "2024-05-06T13:45:01.123Z" / "...+02:00".
std::string TimeText(const DateTime& t);

}  // namespace tr::json

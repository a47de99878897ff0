// A parsed JSON document, kept close to the text: numbers keep their literal text so that each
// binding decides how to read them (an integer field refuses "1.0", a real field reads it exactly),
// and object members keep their order and duplicates so that the last duplicate can win.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace tr::json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

struct Member;

struct Value {
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;             // a string's UTF-8 contents, or a number's literal text
  std::vector<Value> items;     // array elements
  std::vector<Member> members;  // object members in text order

  bool is_null() const { return kind == Kind::kNull; }
};

// One object member. A struct of its own rather than a std::pair, which needs a complete Value
// where Value is still being defined (clang refuses it).
struct Member {
  std::string key;
  Value value;
};

// The name a decoding error uses for a kind: "string", "number", "object", ...
std::string_view KindName(Kind kind);

// Reads the first JSON value of `text` and ignores what follows it. Leading blanks are skipped.
// Errors: "EOF" when the text is empty or blank, "unexpected EOF" when it ends inside the value,
// "invalid character 'x' ..." on a syntax error, "exceeded max depth" past 256 levels.
// Invalid UTF-8 inside strings is replaced by U+FFFD, as are lone surrogate escapes.
Result<Value> ParseFirst(std::string_view text);

// Receives a long JSON list one element at a time (ParseList).
class ListSink {
 public:
  virtual ~ListSink() = default;
  // Whether the member `key` of an element object is kept whole; otherwise an array or object
  // given as its value keeps its kind and loses its contents.
  virtual bool KeepsWhole(std::string_view key) const = 0;
  // An element that is an object: BeginObject, one Member per member in text order, EndObject.
  virtual void BeginObject() = 0;
  virtual void Member(std::string_view key, const Value& value) = 0;
  virtual void EndObject() = 0;
  // Any other element; an array or object below it keeps its kind and loses its contents.
  virtual void Element(const Value& value) = 0;
};

// Reads the first JSON value of `text` as ParseFirst does, with the same errors, but in the
// memory of one element at a time: when it is an array, its elements go to `sink` as they are
// read and the result is an array without items; any other value is returned with the contents
// of its arrays and objects left out. A syntax error found after some elements went to the sink
// is still the result: act on the elements only once this returned ok.
Result<Value> ParseList(std::string_view text, ListSink& sink);

// Reads a text that must hold exactly one JSON value (blanks around it allowed); anything after
// the value is an error "invalid character 'x' after top-level value".
Result<Value> ParseWhole(std::string_view text);

}  // namespace tr::json

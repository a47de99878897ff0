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

// Reads a text that must hold exactly one JSON value (blanks around it allowed); anything after
// the value is an error "invalid character 'x' after top-level value".
Result<Value> ParseWhole(std::string_view text);

}  // namespace tr::json

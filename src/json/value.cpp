/*
 * Turns JSON text into a tree of Value nodes, or feeds a long list to a sink one element at a
 * time. One recursive-descent parser serves the three entry points at the end, each building a
 * fresh one over the text. A cursor moves forward through the text while each routine consumes
 * exactly its own construct and leaves the cursor just behind it. Failure travels up as false,
 * with the message held in the parser until the entry method wraps it in a Result. A depth
 * threshold decides whether containers store their contents or are only checked.
 */
#include "json/value.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace tr::json {
namespace {

// Request bodies and configuration files are shallow; a low limit keeps the recursive reader and
// the destructor of a hostile document well inside any thread's stack.
constexpr int kMaxDepth = 256;

// Quotes a character for an error message as the desk's tools have always shown it.
std::string Quote(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  // Unsigned first: where char is signed, a byte from 0x80 up would be negative and pass for a
  // control character in the test below.
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20) return fmt::format("'\\x{:02x}'", u);
  // A byte of a multi-byte sequence is shown as the Latin-1 character of that value ('ï' for the
  // first byte of a byte-order mark), so the message stays valid UTF-8.
  std::string shown;
  AppendCodePoint(u, &shown);
  return "'" + shown + "'";
}

// Serves a single call: the cursor, the error and the threshold are never reset, so a second entry
// call on the same object would continue from the old state.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<Value> First() {
    SkipBlanks();
    // Tested here although ParseValue also checks for the end, because a blank text must give
    // "EOF" and not "unexpected EOF".
    if (pos_ >= s_.size()) return Error("EOF");
    Value v;
    if (!ParseValue(&v, 0)) return Error(error_);
    return v;
  }

  // Elements are numbered from depth 1 and member values of element objects from depth 2, as if
  // First had descended to them, so the nesting limit falls at the same place in both.
  Result<Value> List(ListSink& sink) {
    SkipBlanks();
    if (pos_ >= s_.size()) return Error("EOF");
    Value list;
    if (s_[pos_] != '[') {
      // No depth is below 0, so even the outermost object keeps just its kind; its text is still
      // checked to the end.
      keep_below_ = 0;
      if (!ParseValue(&list, 0)) return Error(error_);
      return list;
    }
    list.kind = Kind::kArray;
    const bool read = Elements([&] {
      // Elements has already skipped blanks and checked for the end of the text, so reading
      // s_[pos_] here is in range.
      if (s_[pos_] == '{') return ParseElementObject(sink);
      Value element;
      keep_below_ = 1;
      if (!ParseValue(&element, 1)) return false;
      sink.Element(element);
      return true;
    });
    if (!read) return Error(error_);
    return list;
  }

  Result<Value> Whole() {
    auto v = First();
    if (!v.ok()) return std::move(v).error();
    // First stops right behind the value, so "1 2" gets here with the cursor on the blank and is
    // refused at '2'.
    SkipBlanks();
    if (pos_ < s_.size())
      return Error("invalid character " + Quote(s_[pos_]) + " after top-level value");
    return v;
  }

 private:
  // Keeps the first message and returns false, so that a caller can fail with a single return
  // statement.
  bool Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }
  // Expects pos_ to be on the offending character; at the end of the text the context gives way to
  // "unexpected EOF", so callers need not tell the two cases apart.
  bool FailAt(std::string_view context) {
    if (pos_ >= s_.size()) return Fail("unexpected EOF");
    return Fail("invalid character " + Quote(s_[pos_]) + " " + std::string(context));
  }

  void SkipBlanks() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Compares byte by byte so that the message names the exact spot: "nux" fails at 'x' with 'l'
  // expected. What follows the word is left to the caller, which refuses "nullx" unless trailing
  // text is ignored.
  bool Literal(std::string_view word) {
    for (char want : word) {
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      if (s_[pos_] != want)
        return FailAt("in literal " + std::string(word) + " (expecting " + Quote(want) + ")");
      ++pos_;
    }
    return true;
  }

  bool ParseValue(Value* v, int depth) {
    // The outermost value has depth 0, so depth 256 is still read and 257 fails.
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    SkipBlanks();
    if (pos_ >= s_.size()) return Fail("unexpected EOF");
    char c = s_[pos_];
    switch (c) {
      case '{':
        return ParseObject(v, depth);
      case '[':
        return ParseArray(v, depth);
      case '"':
        v->kind = Kind::kString;
        return ParseString(&v->text);
      case 't':
        v->kind = Kind::kBool;
        v->boolean = true;
        return Literal("true");
      case 'f':
        // boolean stays at its default of false, which relies on every caller passing a newly made
        // Value.
        v->kind = Kind::kBool;
        return Literal("false");
      case 'n':
        v->kind = Kind::kNull;
        return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          v->kind = Kind::kNumber;
          return ParseNumber(&v->text);
        }
        return FailAt("looking for beginning of value");
    }
  }

  // Reads the object at pos_ ('{'): for each member, on_member(key) reads its value from pos_.
  template <typename OnMember>
  bool Members(OnMember on_member) {
    ++pos_;
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '"')
        return FailAt("looking for beginning of object key string");
      std::string key;
      if (!ParseString(&key)) return false;
      SkipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ':') return FailAt("after object key");
      ++pos_;
      if (!on_member(std::move(key))) return false;
      SkipBlanks();
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      if (s_[pos_] == ',') {
        ++pos_;
        // A comma leads back to the key test, so {"a":1,} fails at '}' for want of a key.
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return FailAt("after object key:value pair");
    }
  }

  // Reads the array at pos_ ('['): for each element, on_element() reads it from pos_ (blanks
  // skipped).
  template <typename OnElement>
  bool Elements(OnElement on_element) {
    ++pos_;
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      if (!on_element()) return false;
      SkipBlanks();
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      if (s_[pos_] == ',') {
        ++pos_;
        // After a comma another element is required: in [1,] the reader meets ']' where a value
        // should begin and fails.
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return FailAt("after array element");
    }
  }

  // An object element of a list (depth 1), handed to the sink member by member.
  bool ParseElementObject(ListSink& sink) {
    sink.BeginObject();
    const bool read = Members([&](std::string key) {
      Value value;
      // The threshold is set anew for each member. A kept value gets one above the deepest level
      // allowed, so nothing in it is dropped; otherwise 2 empties an array or object standing
      // directly as the member's value.
      keep_below_ = sink.KeepsWhole(key) ? kMaxDepth + 1 : 2;
      if (!ParseValue(&value, 2)) return false;
      sink.Member(key, value);
      return true;
    });
    // After a syntax error the sink has seen BeginObject and perhaps some members, but gets no
    // EndObject.
    if (read) sink.EndObject();
    return read;
  }

  bool ParseObject(Value* v, int depth) {
    v->kind = Kind::kObject;
    return Members([&](std::string key) {
      if (depth < keep_below_) {
        v->members.push_back(Member{std::move(key), Value{}});
        // The child is filled in place. The pointer stays valid because nothing is added to this
        // vector until the nested call returns.
        return ParseValue(&v->members.back().value, depth + 1);
      }
      // Contents that are not kept are still parsed in full, so the cursor moves past them and
      // their syntax errors are reported; the memory is freed after each member.
      Value dropped;
      return ParseValue(&dropped, depth + 1);
    });
  }

  bool ParseArray(Value* v, int depth) {
    v->kind = Kind::kArray;
    return Elements([&] {
      if (depth < keep_below_) {
        v->items.emplace_back();
        return ParseValue(&v->items.back(), depth + 1);
      }
      Value dropped;
      return ParseValue(&dropped, depth + 1);
    });
  }

  bool Digits() {
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool ParseNumber(std::string* out) {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return Fail("unexpected EOF");
    // A leading zero ends the integer part: "01" yields the number 0 and leaves '1' for the caller
    // to refuse or ignore.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return FailAt("in numeric literal");
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return FailAt("after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!Digits()) return FailAt("in exponent of numeric literal");
    }
    out->assign(s_.substr(start, pos_ - start));
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads four hex digits after "\u"; -1 on a bad digit (error already set).
  int32_t Hex4() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // The comma operator records the error, drops the false from Fail and returns -1, as 0 would
      // be a valid code.
      if (pos_ >= s_.size()) return Fail("unexpected EOF"), -1;
      int h = Hex(s_[pos_]);
      if (h < 0) return FailAt("in \\u hexadecimal character escape"), -1;
      v = v * 16 + h;
      ++pos_;
    }
    return v;
  }

  bool ParseString(std::string* out) {
    ++pos_;  // opening quote
    for (;;) {
      size_t run = pos_;
      // Copy plain ASCII runs in one go.
      while (pos_ < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out->append(s_.substr(run, pos_ - run));
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return FailAt("in string literal");
      if (c >= 0x80) {
        // The cursor moves by the count returned, since one character may span several bytes.
        pos_ += AppendValidUtf8Char(s_.substr(pos_), out);
        continue;
      }
      // Escape.
      ++pos_;
      if (pos_ >= s_.size()) return Fail("unexpected EOF");
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          int32_t cp = Hex4();
          if (cp < 0) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate must be followed by an escaped low surrogate.
            if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
              size_t save = pos_;
              pos_ += 2;
              int32_t lo = Hex4();
              if (lo < 0) return false;
              if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                pos_ = save;  // the second escape stands on its own
                cp = 0xFFFD;
              }
            } else {
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          AppendCodePoint(static_cast<uint32_t>(cp), out);
          break;
        }
        default:
          // The cursor had already passed the escape letter; stepping back makes the message name
          // it.
          --pos_;
          return FailAt("in string escape code");
      }
    }
  }

  // A view, not a copy: the text must outlive the parser. Strings in the resulting Values are
  // copies and do not depend on it.
  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
  // Arrays and objects at this depth or deeper are read but keep no contents (ParseList).
  int keep_below_ = kMaxDepth + 1;
};

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  // Reached only when kind holds a number outside the enumerators.
  return "value";
}

Result<Value> ParseFirst(std::string_view text) {
  return Parser(text).First();
}
Result<Value> ParseList(std::string_view text, ListSink& sink) {
  // The sink is called during this call, on the caller's thread, and the parser keeps no reference
  // to it afterwards.
  return Parser(text).List(sink);
}
Result<Value> ParseWhole(std::string_view text) {
  return Parser(text).Whole();
}

}  // namespace tr::json

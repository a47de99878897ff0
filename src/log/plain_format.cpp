#include "log/plain_format.h"

#include <cstring>
#include <type_traits>

namespace tr {
namespace {

// Appends one argument in fmt's "{}" form; false for the kinds fmt should write.
struct PlainArg {
  std::string* out;

  bool operator()(fmt::string_view text) const {
    out->append(text.data(), text.size());
    return true;
  }
  bool operator()(const char* text) const {
    if (text == nullptr) return false;
    out->append(text);
    return true;
  }
  bool operator()(bool v) const {
    out->append(v ? "true" : "false");
    return true;
  }
  bool operator()(char c) const {
    out->push_back(c);
    return true;
  }
  template <typename T>
  bool operator()(T v) const {
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
                  std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>) {
      const fmt::format_int digits(v);
      out->append(digits.data(), digits.size());
      return true;
    } else {
      return false;  // reals, pointers, 128-bit integers, custom types, no argument
    }
  }
};

}  // namespace

bool AppendPlainFormat(std::string* out, fmt::string_view format, fmt::format_args args) {
  const size_t start = out->size();
  const char* p = format.data();
  const char* const end = p + format.size();
  int next = 0;
  while (p < end) {
    const auto* open = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)));
    const char* literal_end = open != nullptr ? open : end;
    // A closing brace in the literal text is half of an escaped "}}".
    if (std::memchr(p, '}', static_cast<size_t>(literal_end - p)) != nullptr) break;
    out->append(p, literal_end);
    if (open == nullptr) return true;
    if (open + 1 == end || open[1] != '}') break;  // "{{", an index or a format spec
    if (!fmt::visit_format_arg(PlainArg{out}, args.get(next++))) break;
    p = open + 2;
  }
  if (p == end) return true;
  out->resize(start);
  return false;
}

}  // namespace tr

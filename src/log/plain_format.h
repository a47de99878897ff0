// The common case of a log message, formatted without fmt's general machinery: every
// replacement field is a bare "{}" taking a text, an integer, a character or true/false. The
// text is the same as fmt::format would give; anything else (escaped braces, format specs,
// reals, the service's own value types) is left to fmt.
#pragma once

#include <string>

#include <fmt/format.h>

namespace tr {

// Appends `format` with `args` to *out and returns true; returns false with *out as it was when
// some field or argument is not of the common kind.
bool AppendPlainFormat(std::string* out, fmt::string_view format, fmt::format_args args);

}  // namespace tr

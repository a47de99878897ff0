// Query strings and percent-decoding as web clients and the desk's front-end use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace tr::url {

// Query-component decoding: "+" becomes a blank and "%XX" the byte XX. A "%" not followed by two
// hexadecimal digits fails with `invalid URL escape "%zz"` (the three bytes from the "%").
Result<std::string> QueryUnescape(std::string_view s);

// Path decoding: like QueryUnescape but "+" stays "+".
Result<std::string> PathUnescape(std::string_view s);

// Percent-encodes a path for a Location header: keeps unreserved characters and "/", encodes the
// rest.
std::string PathEscape(std::string_view path);

// The decoded pairs of a raw query, in order. Pairs that cannot be decoded, or hold ";", are
// left out, the others kept.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view raw);

// The first value of a key, absent when the key is missing.
std::optional<std::string> FirstValue(const std::vector<std::pair<std::string, std::string>>& q,
                                      std::string_view key);

}  // namespace tr::url

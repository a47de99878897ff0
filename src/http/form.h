// Form fields of a request body, as browsers and the desk's front-end send them:
//   application/x-www-form-urlencoded   the body decoded as a query ("+" is a blank)
//   multipart/form-data                 the parts without a filename, by their name, their bodies
//                                       as they are
// Any other content type (or none) carries no form fields. The desk's forms hold a handful of
// short fields: a multipart body of more than kMaxFormParts parts, or with a field larger than
// kMaxFormField bytes, is refused whole (no fields), so that a hostile form costs no more than
// its body. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tr::http {

inline constexpr size_t kMaxFormParts = 1000;
inline constexpr size_t kMaxFormField = 1 << 20;

// The fields in body order; a malformed multipart body yields the fields read before the fault.
std::vector<std::pair<std::string, std::string>> ParseFormBody(std::string_view content_type,
                                                               std::string_view body);

}  // namespace tr::http

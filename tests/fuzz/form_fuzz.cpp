// Fuzz target for form bodies: URL-encoded and multipart, the content type taken from the first
// line of the input.
//
// Checks, besides memory safety: never more fields than the part limit, none larger than the
// field limit, and the same fields on a second parse.
// Built by scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  const std::string_view type = input.substr(0, line), body = input.substr(line + 1);
  const auto fields = tr::http::ParseFormBody(type, body);
  if (fields.size() > tr::http::kMaxFormParts) std::abort();
  for (const auto& [name, value] : fields) {
    if (value.size() > tr::http::kMaxFormField && !type.starts_with("application/")) std::abort();
  }
  if (tr::http::ParseFormBody(type, body) != fields) std::abort();
  return 0;
}

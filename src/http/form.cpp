#include "http/form.h"

#include <cctype>
#include <optional>

#include "url/query.h"
#include "util/text.h"

namespace tr::http {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of parameter `name` in a header value such as `form-data; name="a"` (quotes removed),
// or nothing.
std::optional<std::string> HeaderParameter(std::string_view header, std::string_view name) {
  size_t at = header.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = header.substr(at + 1);
    const size_t end = rest.find(';');
    std::string_view param = TrimSpace(rest.substr(0, end));
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && Lower(TrimSpace(param.substr(0, eq))) == name) {
      std::string_view value = TrimSpace(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    at = end == std::string_view::npos ? end : at + 1 + end;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ParseMultipart(std::string_view boundary,
                                                                std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  const std::string delimiter = "--" + std::string(boundary);
  size_t at = body.find(delimiter);
  for (size_t parts = 0; at != std::string_view::npos; ++parts) {
    if (parts == kMaxFormParts) return {};
    at += delimiter.size();
    if (body.substr(at, 2) == "--") break;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") break;
    at += 2;
    const size_t headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string_view::npos) break;
    std::string_view headers = body.substr(at, headers_end - at);
    const size_t content = headers_end + 4;
    const size_t next = body.find("\r\n" + delimiter, content);
    if (next == std::string_view::npos) break;
    std::optional<std::string> name, filename;
    for (size_t line = 0; line <= headers.size();) {
      size_t eol = headers.find("\r\n", line);
      if (eol == std::string_view::npos) eol = headers.size();
      std::string_view header = headers.substr(line, eol - line);
      const size_t colon = header.find(':');
      if (colon != std::string_view::npos &&
          Lower(TrimSpace(header.substr(0, colon))) == "content-disposition") {
        name = HeaderParameter(header.substr(colon + 1), "name");
        filename = HeaderParameter(header.substr(colon + 1), "filename");
      }
      line = eol + 2;
    }
    if (next - content > kMaxFormField) return {};
    if (name && !filename) {
      fields.emplace_back(*name, std::string(body.substr(content, next - content)));
    }
    at = next + 2;
  }
  return fields;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFormBody(std::string_view content_type,
                                                               std::string_view body) {
  const std::string type = Lower(TrimSpace(content_type.substr(0, content_type.find(';'))));
  if (type == "application/x-www-form-urlencoded") return url::ParseQuery(body);
  if (type == "multipart/form-data") {
    if (auto boundary = HeaderParameter(content_type, "boundary"); boundary && !boundary->empty()) {
      return ParseMultipart(*boundary, body);
    }
  }
  return {};
}

}  // namespace tr::http

#include "http/response_head.h"

#include <boost/beast/http/status.hpp>

#include <fmt/format.h>

#include <iterator>

#include "util/text.h"

namespace tr::http {

void ResponseHead::Set(std::string_view name, std::string_view value) {
  std::erase_if(fields_, [name](const auto& field) { return EqualFoldAscii(field.first, name); });
  fields_.emplace_back(name, value);
}

std::string ResponseHead::Text(bool keep_alive, uint64_t content_length) {
  // The Connection field says only what keep-alive asks, whatever was set before.
  std::erase_if(fields_,
                [](const auto& field) { return EqualFoldAscii(field.first, "Connection"); });
  if (version_ >= 11 && !keep_alive) {
    fields_.emplace_back("Connection", "close");
  } else if (version_ < 11 && keep_alive) {
    fields_.emplace_back("Connection", "keep-alive");
  }
  const fmt::format_int length(content_length);  // lives until the text is made
  Set("Content-Length", std::string_view(length.data(), length.size()));

  const std::string_view reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status_));
  std::string text;
  size_t size = 32 + reason.size();
  for (const auto& [name, value] : fields_) size += name.size() + value.size() + 4;
  text.reserve(size);
  fmt::format_to(std::back_inserter(text), "HTTP/{}.{} ", version_ / 10, version_ % 10);
  const fmt::format_int code(status_);
  text.append(code.data(), code.size());
  text += ' ';
  text += reason;
  text += "\r\n";
  for (const auto& [name, value] : fields_) {
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

}  // namespace tr::http

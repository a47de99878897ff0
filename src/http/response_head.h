// The head of an answer as the socket gets it: the status line and the header fields, ending
// with the empty line. Written here rather than by Beast's serializer, whose buffer machinery
// cost more than the rest of a scan's answer; the text is the serializer's, byte for byte:
// fields in the order they were set, a field set again (names compared without case) replacing
// the earlier one at the end, "Connection" only as keep-alive asks (none for HTTP/1.1 kept
// alive and HTTP/1.0 closed, "close" for HTTP/1.1 closed, "keep-alive" for HTTP/1.0 kept alive)
// and "Content-Length" last.
//
// The names and values set are kept as views: they must outlive Text(). Plain value; no
// thread-safety concerns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tr::http {

class ResponseHead {
 public:
  // `version` is 10 or 11, as the request's.
  ResponseHead(unsigned status, unsigned version) : status_(status), version_(version) {
    fields_.reserve(6);
  }

  // Sets a field; one of the same name set before is dropped.
  void Set(std::string_view name, std::string_view value);

  // The text, with the Connection field keep-alive asks for and the body's length.
  std::string Text(bool keep_alive, uint64_t content_length);

 private:
  unsigned status_;
  unsigned version_;
  std::vector<std::pair<std::string_view, std::string_view>> fields_;
};

}  // namespace tr::http

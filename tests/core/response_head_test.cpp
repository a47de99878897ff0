// The answer's head is the text Beast's serializer wrote for the same response.
#include "http/response_head.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tr::http {
namespace {

namespace bhttp = boost::beast::http;

// The head Beast writes for a response with these fields set in order, keep-alive and length.
std::string BeastHead(unsigned status, unsigned version, bool keep_alive,
                      const std::vector<std::pair<std::string, std::string>>& fields,
                      uint64_t length) {
  bhttp::response<bhttp::empty_body> res(static_cast<bhttp::status>(status), version);
  // Beast's set replaces a field whose name differs only in case, so "content-type: a" followed by
  // "Content-Type: b" leaves one field.
  for (const auto& [name, value] : fields) res.set(name, value);
  // Comes after the fields because it edits the Connection value already there: with "Connection:
  // close" set and keep_alive true, the close is taken out again.
  res.keep_alive(keep_alive);
  res.content_length(length);
  bhttp::serializer<false, bhttp::empty_body> sr(res);
  // Serializes the head apart from the body, so the loop below can stop at the end of the head.
  sr.split(true);
  std::string out;
  boost::beast::error_code ec;
  while (!sr.is_header_done()) {
    sr.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      for (const auto& b : boost::beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(b.data()), b.size());
      }
      // Tells the serializer what was copied; without it the same buffers would be offered again
      // and the loop would not end.
      sr.consume(boost::beast::buffer_bytes(buffers));
    });
  }
  return out;
}

TEST(ResponseHeadTest, SameTextAsBeast) {
  const std::vector<std::pair<std::string, std::string>> kFieldSets[] = {
      {{"Date", "Tue, 15 Dec 2026 03:20:23 GMT"},
       {"Content-Type", "application/json; charset=utf-8"}},
      {{"Date", "x"}, {"Content-Type", "text/html"}, {"Location", "/a/"}},
      {{"Date", "x"}, {"Last-Modified", "y"}, {"content-type", "a"}, {"Content-Type", "b"}},
      {{"Date", "x"}, {"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
      {},
  };
  // Beast has no name for 299, so the reason text of an unnamed status is compared too.
  for (unsigned status : {200u, 201u, 301u, 304u, 400u, 404u, 413u, 431u, 500u, 299u}) {
    // HTTP/1.0 closes by default and HTTP/1.1 keeps the connection, so each needs the Connection
    // field in the opposite case.
    for (unsigned version : {10u, 11u}) {
      for (bool keep_alive : {true, false}) {
        for (const auto& fields : kFieldSets) {
          // The last length does not fit in 32 bits.
          for (uint64_t length : {uint64_t{0}, uint64_t{61}, uint64_t{59'000'000'000}}) {
            ResponseHead head(status, version);
            for (const auto& [name, value] : fields) head.Set(name, value);
            EXPECT_EQ(head.Text(keep_alive, length),
                      BeastHead(status, version, keep_alive, fields, length))
                << status << " HTTP " << version << " keep-alive " << keep_alive;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tr::http

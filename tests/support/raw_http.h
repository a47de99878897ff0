// A plain-socket HTTP client for tests: sends exactly the bytes given and reads the answer, so
// tests can also send malformed requests. Not for production use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tr::testing {

struct RawResponse {
  int status = 0;  // 0 when no answer came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string Header(std::string_view name) const;  // case-insensitive; "" when absent
};

// A socket connected to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port);

// Sends `request` to 127.0.0.1:port and reads one answer (up to the announced length, or to the
// end of the connection).
RawResponse Exchange(uint16_t port, std::string_view request);

// A simple request with "Connection: close" and, when given, a body with its length.
RawResponse Send(uint16_t port, std::string_view method, std::string_view target,
                 std::string_view body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace tr::testing

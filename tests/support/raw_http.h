// A plain-socket HTTP client for tests: sends exactly the bytes given and reads the answer, so
// tests can also send malformed requests. Not for production use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// A socket connected to 127.0.0.1:port from `source`, another loopback address ("127.0.0.2"), so
// that a test can be a client of another address; -1 when it cannot connect.
int ConnectLoopbackFrom(const char* source, uint16_t port);

// Sends `request` to 127.0.0.1:port and reads one answer (up to the announced length, or to the
// end of the connection).
RawResponse Exchange(uint16_t port, std::string_view request);

// A simple request with "Connection: close" and, when given, a body with its length.
RawResponse Send(uint16_t port, std::string_view method, std::string_view target,
                 std::string_view body = {},
                 std::vector<std::pair<std::string, std::string>> headers = {});

// As above, with the socket's receive buffer set to `receive_buffer` bytes before connecting: a
// small one keeps the kernel from taking in a long answer the test does not read.
int ConnectLoopback(uint16_t port, int receive_buffer);

// The answers in `bytes`, as a client reads them one after another from one connection; an answer
// cut short, and anything after it, is left out. Bodies go by Content-Length (no answers to HEAD).
std::vector<RawResponse> ParseResponses(std::string_view bytes);

// A connection to 127.0.0.1:port for tests that send requests in pieces or several on one
// connection, and watch what the server sends and when it closes. Closed on destruction.
class RawConnection {
 public:
  // `receive_buffer`: see ConnectLoopback; 0 leaves the system's.
  explicit RawConnection(uint16_t port, int receive_buffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false once the server has closed the connection.
  bool Send(std::string_view bytes);
  // Keeps what the server sends until it closes the connection (true) or `wait` passes (false).
  bool ClosedWithin(std::chrono::milliseconds wait);
  // Keeps what the server sends until `count` whole answers came (true), the server closes the
  // connection or `wait` passes (false).
  bool AnswersWithin(size_t count, std::chrono::milliseconds wait);
  const std::string& received() const { return received_; }

 private:
  // Keeps what the server sends until `done` holds, the connection ends or `wait` passes; whether
  // the connection ended.
  bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds wait);

  int fd_;
  std::string received_;
};

}  // namespace tr::testing

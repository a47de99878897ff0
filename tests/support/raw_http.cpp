#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tr::testing {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string RawResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

int ConnectLoopback(uint16_t port) {
  return ConnectLoopback(port, 0);
}

int ConnectLoopbackFrom(const char* source, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawResponse Exchange(uint16_t port, std::string_view request) {
  RawResponse r;
  int fd = ConnectLoopback(port);
  if (fd < 0) return r;
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;  // a signal (a child of the test ended): go on
    if (n <= 0) break;  // the server may close early (body too large): read what it said
    sent += static_cast<size_t>(n);
  }
  std::string in;
  char buf[65536];
  size_t header_end = std::string::npos;
  long long length = -1;
  for (;;) {
    if (header_end != std::string::npos && length >= 0 &&
        in.size() >= header_end + 4 + static_cast<size_t>(length)) {
      break;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    if (header_end == std::string::npos &&
        (header_end = in.find("\r\n\r\n")) != std::string::npos) {
      std::string_view head(in.data(), header_end);
      size_t line_end = head.find("\r\n");
      std::string_view status_line = head.substr(0, line_end);
      r.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
      while (line_end != std::string_view::npos) {
        size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string_view line = head.substr(
            start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      std::string cl = r.Header("Content-Length");
      if (!cl.empty()) length = std::atoll(cl.c_str());
      if (request.starts_with("HEAD ")) length = 0;
    }
  }
  ::close(fd);
  if (header_end != std::string::npos) r.body = in.substr(header_end + 4);
  return r;
}

RawResponse Send(uint16_t port, std::string_view method, std::string_view target,
                 std::string_view body, std::vector<std::pair<std::string, std::string>> headers) {
  std::string req = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n";
  req += body;
  return Exchange(port, req);
}

int ConnectLoopback(uint16_t port, int receive_buffer) {
  // Close-on-exec: a program a test starts meanwhile must not hold the test's connections open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<RawResponse> ParseResponses(std::string_view bytes) {
  std::vector<RawResponse> answers;
  while (bytes.starts_with("HTTP/")) {
    const size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos || head_end < 12) break;
    RawResponse r;
    std::string_view head = bytes.substr(0, head_end);
    r.status = std::atoi(std::string(head.substr(9, 3)).c_str());
    for (size_t line_end = head.find("\r\n"); line_end != std::string_view::npos;) {
      const size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string_view line = head.substr(
          start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    const size_t length = std::strtoull(r.Header("Content-Length").c_str(), nullptr, 10);
    if (bytes.size() - head_end - 4 < length) break;
    r.body = std::string(bytes.substr(head_end + 4, length));
    bytes.remove_prefix(head_end + 4 + length);
    answers.push_back(std::move(r));
  }
  return answers;
}

RawConnection::RawConnection(uint16_t port, int receive_buffer)
    : fd_(ConnectLoopback(port, receive_buffer)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConnection::ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  char buf[65536];
  do {
    if (done()) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) == 1) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      received_.append(buf, static_cast<size_t>(n));
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds wait) {
  return ReadUntil([] { return false; }, wait);
}

bool RawConnection::AnswersWithin(size_t count, std::chrono::milliseconds wait) {
  ReadUntil([&] { return ParseResponses(received_).size() >= count; }, wait);
  return ParseResponses(received_).size() >= count;
}

}  // namespace tr::testing

// server.allow with the real program: clients are told apart by their loopback source address
// (127.0.0.1 and 127.0.0.2 both reach the listener on 127.0.0.1).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "running_service.h"

namespace tr {
namespace {

using testing::RunningService;

// Sends a GET from `source` (a loopback address) and returns the whole answer as received, or
// what failed.
std::string GetFrom(const char* source, uint16_t port, const std::string& target) {
  const int fd = testing::ConnectLoopbackFrom(source, port);
  if (fd < 0) return "<cannot connect>";
  timeval limit{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: shop\r\nConnection: close\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return "<cannot send>";
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

std::string StatusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

size_t Occurrences(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(ClientNetworks, OnlyListedNetworksGetIn) {
  RunningService service("shop.db", {}, R"("allow":["127.0.0.1/32","::1"])");
  // Allowed: routed as usual (a path no route takes is 404; the health probe answers).
  EXPECT_EQ(StatusLine(GetFrom("127.0.0.1", service.port(), "/nowhere")), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(StatusLine(GetFrom("127.0.0.1", service.port(), "/health")), "HTTP/1.1 200 OK");

  // Refused before routing, the health probe included, and logged once with the address.
  for (const char* target : {"/articulo/scan6?id=A0", "/health"}) {
    const std::string refused = GetFrom("127.0.0.2", service.port(), target);
    EXPECT_EQ(StatusLine(refused), "HTTP/1.1 403 Forbidden") << target;
    EXPECT_EQ(Body(refused), R"({"code":403,"message":"禁止访问: 来源地址不在允许的网络中"})")
        << target;
  }
  // The log is written behind the answers: wait (at most a minute) for both lines.
  constexpr std::string_view kRefused = "拒绝访问: 127.0.0.2 不在 server.allow 允许的网络中";
  for (int i = 0; i < 2400 && Occurrences(service.Log(), kRefused) < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const std::string log = service.Log();
  EXPECT_EQ(Occurrences(log, kRefused), 2u) << log;
  EXPECT_EQ(log.find("/articulo/scan6"), std::string::npos) << "a refused request was routed";

  // A network that holds 127.0.0.2 lets it in.
  RunningService wider("shop.db", {}, R"("allow":["127.0.0.0/8"])");
  EXPECT_EQ(StatusLine(GetFrom("127.0.0.2", wider.port(), "/nowhere")), "HTTP/1.1 404 Not Found");
}

}  // namespace
}  // namespace tr

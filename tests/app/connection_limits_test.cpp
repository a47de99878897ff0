// What clients the service refuses or cannot take cost it, with the real program: a client outside
// server.allow is answered before any byte of its request is read, and the connections one machine
// holds open are capped, so that the shop's other clients are still served.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "running_service.h"
#include "support/raw_http.h"

namespace tr {
namespace {

using std::chrono::steady_clock;
using testing::RunningService;

// What arrives on `fd` until the peer closes it or `wait` passes; *closed tells which.
std::string ReadFor(int fd, std::chrono::milliseconds wait, bool* closed) {
  std::string got;
  *closed = false;
  const auto deadline = steady_clock::now() + wait;
  for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      *closed = true;
      break;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// A client outside the list that promises a 50 MB body and sends part of it, then nothing: the 403
// comes at once, before the body (the service never reads it), and the connection is closed
// within a second.
TEST(ConnectionLimits, ARefusedClientIsAnsweredBeforeItsBody) {
  RunningService service("shop.db", {}, R"("allow":["127.0.0.1/32"])");
  const auto start = steady_clock::now();
  const int fd = testing::ConnectLoopbackFrom("127.0.0.2", service.port());
  ASSERT_GE(fd, 0);
  const std::string head =
      "POST /articulo/updateUnitsInStock HTTP/1.1\r\nHost: shop\r\nContent-Length: "
      "50000000\r\n\r\n";
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const std::string part(64 * 1024, 'x');
  (void)::write(fd, part.data(), part.size());
  bool closed = false;
  const std::string answer = ReadFor(fd, std::chrono::seconds(5), &closed);
  const auto took = steady_clock::now() - start;
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with(R"({"code":403,"message":"禁止访问: 来源地址不在允许的网络中"})"))
      << answer;
  EXPECT_TRUE(closed);
  EXPECT_LT(took, std::chrono::seconds(1));
}

// 300 connections held open from one address, refused or allowed, by a client that sends nothing,
// while the service may open only 256 descriptors: another client's GET /health is still
// answered within 100 ms.
TEST(ConnectionLimits, OneMachineCannotTakeEveryConnection) {
  RunningService service("shop.db", {}, R"("allow":["127.0.0.1/32","127.0.0.3/32"])", {},
                         /*descriptors=*/256);
  for (const char* hog : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(hog);
    std::vector<int> held;
    for (int i = 0; i < 300; ++i) {
      if (const int fd = testing::ConnectLoopbackFrom(hog, service.port()); fd >= 0)
        held.push_back(fd);
    }
    EXPECT_GT(held.size(), 0u);
    const auto start = steady_clock::now();
    const int fd = testing::ConnectLoopbackFrom("127.0.0.3", service.port());
    ASSERT_GE(fd, 0);
    const std::string get = "GET /health HTTP/1.1\r\nHost: shop\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::write(fd, get.data(), get.size()), static_cast<ssize_t>(get.size()));
    bool closed = false;
    const std::string answer = ReadFor(fd, std::chrono::seconds(5), &closed);
    const auto took = steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_LT(took, std::chrono::milliseconds(100));
    for (int h : held) ::close(h);
  }
  // Logged at most once a second, whichever client it was.
  EXPECT_TRUE(
      service.AwaitLog("连接过多: 关闭来自 127.0.0.2 的新连接 (上限: 全部 192, 每个地址 48;"))
      << service.Log();
}

}  // namespace
}  // namespace tr

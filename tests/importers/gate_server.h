// GateServer: an HTTP server on 127.0.0.1 for tests of how many requests a client keeps in flight.
//
// Every request to it gets the same 200 answer, but answers are held back until `hold_until`
// requests are in flight at once: only then does the gate open, for those and every later request.
// So a client that runs that many in parallel is seen doing so whatever the machine's load, with
// no race against a fixed delay. A client that never gets there is answered when the deadline
// passes, and the test finds the lower count rather than hanging.
//
// With `linger`, the gate opens that long after the count was reached, not at once: a client over
// its parallel limit then has time to show it with one more request. A client within its limit
// passes however long that takes.
//
// Each connection is served on its own thread and closed after its answer. Thread-safe; the
// destructor hangs up on every client and joins its threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace tr::test {

class GateServer {
 public:
  GateServer(int hold_until, std::string body,
             std::chrono::milliseconds linger = std::chrono::milliseconds(0),
             std::chrono::seconds deadline = std::chrono::seconds(60))
      : hold_until_(hold_until),
        linger_(linger),
        deadline_(std::chrono::steady_clock::now() + deadline),
        answer_(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                            body.size(), body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("GateServer: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  ~GateServer() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept()
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    accept_thread_.join();
    for (std::thread& t : connections_) t.join();  // no new ones once the accept loop ended
    ::close(listener_);
  }

  GateServer(const GateServer&) = delete;
  GateServer& operator=(const GateServer&) = delete;

  // "http://127.0.0.1:<port>" followed by target.
  std::string Url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, target);
  }

  int Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // Most requests in flight (read, not yet answered) at the same moment.
  int MaxInFlight() const {
    std::lock_guard lock(mu_);
    return max_in_flight_;
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mu_);
      if (stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;  // e.g. a client gave up before being accepted
      open_fds_.push_back(fd);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    if (ReadRequestHead(fd)) {
      std::unique_lock lock(mu_);
      ++requests_;
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
      if (in_flight_ >= hold_until_ && !count_reached_) {
        count_reached_ = true;
        opens_at_ = std::min(deadline_, std::chrono::steady_clock::now() + linger_);
        cv_.notify_all();
      }
      while (!stopping_) {
        const auto until = count_reached_ ? opens_at_ : deadline_;
        if (std::chrono::steady_clock::now() >= until) break;
        cv_.wait_until(lock, until);
      }
      const bool answer = !stopping_;
      lock.unlock();
      if (answer) WriteAll(fd, answer_);
      lock.lock();
      --in_flight_;
    }
    std::lock_guard lock(mu_);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
    ::close(fd);
  }

  // Reads up to the blank line that ends a request head (the client's GET has no body).
  static bool ReadRequestHead(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      head.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  static void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  const int hold_until_;
  const std::chrono::milliseconds linger_;
  const std::chrono::steady_clock::time_point deadline_;
  const std::string answer_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread accept_thread_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool count_reached_ = false;
  std::chrono::steady_clock::time_point opens_at_;
  int requests_ = 0, in_flight_ = 0, max_in_flight_ = 0;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
};

}  // namespace tr::test

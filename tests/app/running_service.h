// The real program running as a child process in a scratch folder, on an embedded database, for
// the tests that stop, kill or signal it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr::testing {

class RunningService {
 public:
  // `database`: the embedded database file, relative to the folder or absolute.
  explicit RunningService(const std::string& database = "shop.db") {
    {
      boost::asio::io_context io;
      boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
      port_ = a.local_endpoint().port();
    }
    dir_.Write("config.json", R"({"database":{"host":"localhost","port":1433,"username":"sa",)"
                              R"("database":")" +
                                  database + R"(","driver":"sqlite"},"server":{"port":)" +
                                  std::to_string(port_) +
                                  R"(,"host":"127.0.0.1"},"file":{"upload_path":"./static/img/"},)"
                                  R"("log":{"file":"./service.log"}})");
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.path().c_str()) != 0) _exit(99);
      if (!std::freopen("stdout.txt", "w", stdout) || !std::freopen("stderr.txt", "w", stderr)) {
        _exit(97);
      }
      ::execl(TALLYRACK_BINARY, TALLYRACK_BINARY, nullptr);
      _exit(98);
    }
    for (int i = 0; i < 600 && Send("GET", "/nowhere").status != 404; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~RunningService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  RawResponse Send(std::string_view method, std::string_view target, std::string_view body = {}) {
    return tr::testing::Send(port_, method, target, body, {{"Content-Type", "application/json"}});
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Waits for the program to end; its exit status, or -1 when it did not end in time.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Log(std::string_view name = "service.log") const {
    return TempDir::Read(dir_.path() / name);
  }
  // Waits until the log holds `piece`.
  void AwaitLog(std::string_view piece) const {
    for (int i = 0; i < 2400 && Log().find(piece) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tr::testing

// The real program running as a child process in a scratch folder, on an embedded database, for
// the tests that start, stop, kill or signal it.
//
// The program serves on a socket the test has already bound and hands over the way systemd's
// socket activation does (fd 3, LISTEN_FDS and LISTEN_PID), so no other process can take the port
// between the test choosing it and the program serving on it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr::testing {

// A port on 127.0.0.1 that the system chose, held by an open socket for as long as this lives or
// until Close(): listening (to hand to the program), or only bound, so that connections to it
// are refused and no one else can take it.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening = true)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && ::listen(fd_, SOMAXCONN) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      Close();
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackPort() { Close(); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int fd() const { return fd_; }           // -1 when the socket could not be made, or closed
  uint16_t port() const { return port_; }  // 0 when the socket could not be made
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Starts the program in `dir`, its standard output and error going to stdout.txt and stderr.txt
// there; returns its process id. With a `listener` (a listening socket), the program serves on it:
// it gets the socket as fd 3 with LISTEN_FDS=1 and LISTEN_PID set to its own id. The caller then
// closes its copy, so the port is the program's alone and is freed when the program ends.
// `more_env`: further environment variables ("NAME=value") beside this process's own. A service
// manager's variables of this process (a test run under one) are not passed on. `descriptors`:
// when above 0, the program's limit on open descriptors (RLIMIT_NOFILE).
inline pid_t StartProgram(const std::filesystem::path& dir, int listener = -1,
                          const std::vector<std::string>& more_env = {}, int descriptors = 0) {
  // The test process has other threads, so between fork and exec only async-signal-safe calls
  // may run: everything the child needs is made here, LISTEN_PID with room for the digits.
  constexpr std::string_view kPidName = "LISTEN_PID=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    if (!var.starts_with("LISTEN_") && !var.starts_with("NOTIFY_SOCKET=") &&
        !var.starts_with("WATCHDOG_")) {
      env.emplace_back(var);
    }
  }
  env.insert(env.end(), more_env.begin(), more_env.end());
  if (listener >= 0) {
    env.emplace_back("LISTEN_FDS=1");
    env.push_back(std::string(kPidName) + std::string(24, '\0'));
  }
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);
  char* pid_digits = listener >= 0 ? env.back().data() + kPidName.size() : nullptr;
  const std::string folder = dir.string();
  char* argv[] = {const_cast<char*>(TALLYRACK_BINARY), nullptr};

  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (listener >= 0) {
    // dup2 leaves the copy open across exec; a socket already at 3 needs its flag cleared.
    if (listener == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(listener, 3) != 3) _exit(96);
    char reversed[24];
    int n = 0;
    for (pid_t self = ::getpid(); self > 0; self /= 10) reversed[n++] = char('0' + self % 10);
    while (n > 0) *pid_digits++ = reversed[--n];
  }
  if (descriptors > 0) {
    const rlimit limit{.rlim_cur = static_cast<rlim_t>(descriptors),
                       .rlim_max = static_cast<rlim_t>(descriptors)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(95);
  }
  if (::chdir(folder.c_str()) != 0) _exit(99);
  const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0 || ::dup2(out, 1) != 1 || ::dup2(err, 2) != 2) _exit(97);
  ::execve(TALLYRACK_BINARY, argv, envp.data());
  _exit(98);
}

class RunningService {
 public:
  // `database`: the embedded database file, relative to the folder or absolute. `more_config`:
  // further members of the configuration's top object, such as R"("import":{...})";
  // `more_server`: further members of its server section, such as R"("allow":["::1"])".
  // `more_env`: further environment variables of the program; `descriptors`: its limit on open
  // descriptors (0: this process's).
  explicit RunningService(const std::string& database = "shop.db",
                          std::string_view more_config = {}, std::string_view more_server = {},
                          const std::vector<std::string>& more_env = {}, int descriptors = 0) {
    LoopbackPort listener;
    port_ = listener.port();
    dir_.Write("config.json", R"({"database":{"host":"localhost","port":1433,"username":"sa",)"
                              R"("database":")" +
                                  database + R"(","driver":"sqlite"},"server":{"port":)" +
                                  std::to_string(port_) + R"(,"host":"127.0.0.1")" +
                                  (more_server.empty() ? "" : ",") + std::string(more_server) +
                                  R"(},"file":{"upload_path":"./static/img/"},)"
                                  R"("log":{"file":"./service.log"})" +
                                  (more_config.empty() ? "" : ",") + std::string(more_config) +
                                  "}");
    pid_ = StartProgram(dir_.path(), listener.fd(), more_env, descriptors);
    listener.Close();
    // Connections wait in the socket's queue until the program takes them.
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
  // Waits up to a minute until the log holds `piece`; whether it came.
  bool AwaitLog(std::string_view piece) const {
    for (int i = 0; i < 2400; ++i) {
      if (Log().find(piece) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  const TempDir& dir() const { return dir_; }
  uint16_t port() const { return port_; }

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tr::testing

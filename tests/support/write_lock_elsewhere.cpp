#include "support/write_lock_elsewhere.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace tr::testing {
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

WriteLockElsewhere::WriteLockElsewhere(const std::string& path) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  // Between fork and exec only async-signal-safe calls: the test process has other threads.
  const char* argv[] = {"sqlite3", "-bail", "-batch", path.c_str(), nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::dup2(in[0], 0) != 0 || ::dup2(out[1], 1) != 1) _exit(97);
    ::execvp("sqlite3", const_cast<char* const*>(argv));
    _exit(98);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_shell_ = in[1];
  // The shell prints "held" once BEGIN IMMEDIATE succeeded; -bail ends it when that fails.
  if (pid_ > 0 && WriteAll(to_shell_, ".timeout 60000\nBEGIN IMMEDIATE;\n.print held\n")) {
    std::string said;
    char c;
    while (said.size() < 16 && ::read(out[0], &c, 1) == 1 && c != '\n') said.push_back(c);
    held_ = said == "held";
  }
  ::close(out[0]);
  if (!held_) Release();
}

void WriteLockElsewhere::Release() {
  if (to_shell_ >= 0) {
    (void)WriteAll(to_shell_, "ROLLBACK;\n.quit\n");
    ::close(to_shell_);
    to_shell_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  held_ = false;
}

}  // namespace tr::testing

// Another process holding the write lock of an embedded database file: the sqlite3 shell (from
// Debian's sqlite3 package) inside a transaction begun with BEGIN IMMEDIATE. What a second copy of
// the service, the backup or a shop's own tool does to the file while it writes.
#pragma once

#include <sys/types.h>

#include <string>

namespace tr::testing {

class WriteLockElsewhere {
 public:
  // Starts the shell on `path` and returns once it holds the lock (it waits for it up to a
  // minute); held() is false when it could not take it.
  explicit WriteLockElsewhere(const std::string& path);
  ~WriteLockElsewhere() { Release(); }
  WriteLockElsewhere(const WriteLockElsewhere&) = delete;
  WriteLockElsewhere& operator=(const WriteLockElsewhere&) = delete;

  bool held() const { return held_; }
  // Rolls the shell's transaction back and waits for the shell to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int to_shell_ = -1;
  bool held_ = false;
};

}  // namespace tr::testing

#include "log/process_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "log/clock_text.h"
#include "log/plain_format.h"

namespace tr::plog {
namespace {

constexpr size_t kFlushAt = 64 * 1024;
constexpr auto kFlushEvery = std::chrono::milliseconds(50);
constexpr size_t kBatchAt = 16 * 1024;
// Written bytes after which the flusher starts their disk writes.
constexpr size_t kWriteBackAt = 1024 * 1024;

// Empties a buffer that is used again; one that an unusually long line made large gives its
// memory back.
void Reset(std::string& buffer) {
  constexpr size_t kKeptCapacity = 1024 * 1024;
  if (buffer.capacity() > kKeptCapacity) {
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
}

// The lines of this thread's open Batch, if any.
thread_local bool batching = false;
thread_local std::string batch;

// Whether the last write to the log failed: a failure is told on standard error once, when it
// starts, and again only after a write has succeeded in between (say the disk was full, space
// was freed and it filled up again). Only touched under the State's write_mu.
bool failing = false;
std::atomic<uint64_t> write_failures{0};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The lines are lost; requests go on being answered.
      if (!failing && fd != 2) {
        const std::string text = "无法写入日志文件: " + std::string(std::strerror(errno)) + "\n";
        (void)!::write(2, text.data(), text.size());
      }
      failing = true;
      CountWriteFailure();
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  failing = false;
}

// The shared state lives for the whole process and is never destroyed, so that threads still
// logging while the process exits never touch a destroyed object.
struct State {
  std::mutex buffer_mu;  // guards buffer, fd
  std::string buffer;
  int fd = 2;
  std::string path;     // the file fd was opened from, for Reopen()
  std::mutex write_mu;  // orders writes: taken before buffer_mu is released
  std::string writing;  // the lines being written; guarded by write_mu
  // Bytes written to the file since the flusher last started their disk writes. The kernel
  // would otherwise hold them until they are 30 s old and then write a busy log's gigabyte in
  // one burst, which took the CPUs from request threads for tens of milliseconds; started a few
  // MiB at a time from the flusher, the disk writes cost the same but evenly, on its thread.
  std::atomic<size_t> unwritten_back{0};
  std::mutex write_back_mu;  // guards write_back_fd; taken after the other two, never before
  int write_back_fd = -1;    // fd once it names a file
  std::condition_variable wake;
  bool flusher_started = false;
  std::atomic<bool> with_location{false};
  // The place a line names, once EnableSourceLocation() was called; none before.
  const std::source_location* Place(const std::source_location& where) const {
    return with_location.load(std::memory_order_relaxed) ? &where : nullptr;
  }

  std::mutex capture_mu;
  std::vector<std::string>* capture = nullptr;
  std::atomic<bool> capturing{false};  // lets the hot path skip capture_mu

  // Takes the buffered lines and writes them; called with buffer_mu held through `lock`. The
  // buffer and the one being written trade places, so both keep their capacity.
  void WriteOut(std::unique_lock<std::mutex>& lock) {
    if (buffer.empty()) return;
    int target = fd;
    std::lock_guard<std::mutex> w(write_mu);
    writing.swap(buffer);
    lock.unlock();
    WriteAll(target, writing);
    unwritten_back.fetch_add(writing.size(), std::memory_order_relaxed);
    Reset(writing);
  }

  // Starts the disk writes of what reached the file since the last call, once that is enough to
  // matter; does not wait for them.
  void StartWriteBack() {
    if (unwritten_back.load(std::memory_order_relaxed) < kWriteBackAt) return;
    unwritten_back.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(write_back_mu);
    if (write_back_fd >= 0) ::sync_file_range(write_back_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  void StartFlusher() {
    flusher_started = true;
    std::thread([this] {
      std::unique_lock<std::mutex> lock(buffer_mu);
      for (;;) {
        wake.wait_for(lock, kFlushEvery);
        WriteOut(lock);
        if (lock.owns_lock()) lock.unlock();
        StartWriteBack();
        lock.lock();
      }
    }).detach();
    std::atexit([] { Flush(); });
  }
};

State& S() {
  static State* s = new State();
  return *s;
}

// Appends finished lines to the shared buffer.
void Append(std::string_view lines) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.buffer_mu);
  if (!s.flusher_started) s.StartFlusher();
  s.buffer += lines;
  if (s.buffer.size() >= kFlushAt) s.WriteOut(lock);
}

// The buffer a line is put together in: the open Batch's, or else this thread's own, which
// keeps its size from line to line.
std::string& LineBuffer() {
  thread_local std::string single;
  return batching ? batch : single;
}

// Hands on what LineBuffer() holds: at once outside a Batch, and inside one when it passes
// kBatchAt.
void LineDone(std::string& out) {
  if (!batching || out.size() >= kBatchAt) {
    Append(out);
    Reset(out);
  }
}

}  // namespace

void WriteLine(std::string_view message, const std::source_location& where) {
  State& s = S();
  if (s.capturing.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> c(s.capture_mu);
    if (s.capture != nullptr) {
      s.capture->emplace_back(
          message.substr(0, message.size() - (message.ends_with('\n') ? 1 : 0)));
    }
  }
  std::string& out = LineBuffer();
  AppendLogLine(&out, "", message, s.Place(where));
  LineDone(out);
}

void WriteFormatted(fmt::string_view format, fmt::format_args args,
                    const std::source_location& where) {
  State& s = S();
  if (s.capturing.load(std::memory_order_relaxed)) {
    // The capture keeps each message on its own.
    WriteLine(fmt::vformat(format, args), where);
    return;
  }
  std::string& out = LineBuffer();
  AppendLogPrefix(&out, "", s.Place(where));
  if (!AppendPlainFormat(&out, format, args)) {
    fmt::vformat_to(std::back_inserter(out), format, args);
  }
  EndLogLine(&out);
  LineDone(out);
}

Batch::Batch() {
  batching = true;
}

Batch::~Batch() {
  batching = false;
  if (!batch.empty()) Append(batch);
  Reset(batch);
}

void EnableSourceLocation() {
  S().with_location = true;
}

void Redirect(int fd, std::string path) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.buffer_mu);
  int old = s.fd;
  s.WriteOut(lock);  // lines written so far belong to the old destination
  if (!lock.owns_lock()) lock.lock();
  s.fd = fd;
  s.path = std::move(path);
  // A write of the old destination may still be under way (WriteOut writes unlocked), and so
  // may the start of its disk writes.
  std::lock_guard<std::mutex> w(s.write_mu);
  std::lock_guard<std::mutex> g(s.write_back_mu);
  s.write_back_fd = fd > 2 ? fd : -1;
  if (old > 2) ::close(old);
}

Status Reopen() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(S().buffer_mu);
    path = S().path;
  }
  if (path.empty()) return Ok();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Errorf("open {}: {}", path, std::strerror(errno));
  Redirect(fd, path);
  return Ok();
}

void Flush() {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.buffer_mu);
  s.WriteOut(lock);
}

void FatalLine(std::string_view message, const std::source_location& where) {
  WriteLine(message, where);
  Flush();
  std::_Exit(1);
}

Capture::Capture() {
  State& s = S();
  std::lock_guard<std::mutex> c(s.capture_mu);
  delete s.capture;
  s.capture = new std::vector<std::string>();
  s.capturing = true;
}

Capture::~Capture() {
  State& s = S();
  std::lock_guard<std::mutex> c(s.capture_mu);
  delete s.capture;
  s.capture = nullptr;
  s.capturing = false;
}

std::vector<std::string> Capture::Messages() const {
  State& s = S();
  std::lock_guard<std::mutex> c(s.capture_mu);
  return s.capture != nullptr ? *s.capture : std::vector<std::string>{};
}

bool Capture::Has(std::string_view text) const {
  auto all = Messages();
  return std::find(all.begin(), all.end(), text) != all.end();
}

uint64_t WriteFailures() {
  return write_failures.load(std::memory_order_relaxed);
}

void CountWriteFailure() {
  write_failures.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace tr::plog

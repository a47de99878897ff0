// The process log: the one process-wide line writer that every part of the service logs to.
//
// A line reads "2024/05/06 13:45:01 scan_controller.cpp:42: message" (local time, then the base
// name and line of the statement that wrote it). Until EnableSourceLocation() is called lines carry
// only date and time. Lines go to standard error until Redirect() names a file.
//
// Messages are fmt format strings: "{}" takes the place of %s, %d and %v, and the arguments are
// shown in the service's text forms (go_format.h): a double as 1.5e+06, a duration as 1.234567ms,
// an Error as its text, an absent optional as <nil>, a list as [a b]. Precision specs such as
// "{:.2f}" still work on doubles.
//
// Thread-safe. Each line (or a Batch of them) is formatted whole and appended to a shared buffer;
// the buffer reaches the file in writes of whole lines (O_APPEND), when it passes 64 KiB, every
// 50 ms, on Flush() and before the process stops through Fatal(). So concurrent lines, and lines
// of the file logger that may share the file, interleave only line by line.
//
// Once a MiB or more has reached a log file, the thread that writes every 50 ms also starts the
// disk writes of it (without waiting for them), so that a busy log goes to disk evenly instead of
// in the kernel's bursts of everything 30 s old.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/go_format.h"
#include "util/result.h"

namespace tr::plog {

// A format string together with the place in the source that uses it.
template <typename... Args>
struct FormatHere {
  template <typename S>
  consteval FormatHere(const S& s,  // NOLINT: implicit so that Printf("...") works
                       std::source_location loc = std::source_location::current())
      : format(s), where(loc) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};

// Writes one finished message as a line.
void WriteLine(std::string_view message, const std::source_location& where);

// Formats the message straight into the line (no text of its own in between) and writes it.
void WriteFormatted(fmt::string_view format, fmt::format_args args,
                    const std::source_location& where);

// Formats and writes one line: plog::Printf("正在加载配置文件: {}", path).
template <typename... Args>
void Printf(FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
  [&f](const auto&... mapped) {
    WriteFormatted(fmt::string_view(f.format), fmt::make_format_args(mapped...), f.where);
  }(LogArg(std::forward<Args>(args))...);
}

// From now on lines carry the source location (start-up step "initLogger").
void EnableSourceLocation();

// Sends lines to the file opened as fd (append mode) from now on; the log owns fd. With `path`,
// Reopen() opens that name again later.
void Redirect(int fd, std::string path = {});

// Opens the file named at the last Redirect again (append mode) and sends lines there from now
// on, after writing what is buffered to the old one: after a log rotation renamed the file, new
// lines go to a new file of the old name. Nothing to do without a name.
Status Reopen();

// Writes everything buffered so far.
void Flush();

// Writes to a log file (this log's or the file logger's) that failed so far, their lines lost;
// told by the writers, read for the service's figures.
uint64_t WriteFailures();
void CountWriteFailure();

// While a Batch lives, the lines its thread writes are kept together and reach the shared buffer
// in one piece when it ends (or passes 16 KiB): one lock per request instead of one per line.
// Meant for the requests answered in a few milliseconds; a long one would hold its lines back.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};

// Writes the message as a line, flushes and ends the process with exit status 1.
template <typename... Args>
[[noreturn]] void Fatal(FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args);

[[noreturn]] void FatalLine(std::string_view message, const std::source_location& where);

template <typename... Args>
[[noreturn]] void Fatal(FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
  FatalLine(FormatMapped(fmt::string_view(f.format), LogArg(std::forward<Args>(args))...), f.where);
}

// Test hook: a copy of every line written from now on also goes to the capture (empty to stop).
// Used by tests that check which lines a behaviour writes.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // The messages (without date, time and location) captured so far, in order.
  std::vector<std::string> Messages() const;
  // True when some captured message equals text.
  bool Has(std::string_view text) const;
};

}  // namespace tr::plog

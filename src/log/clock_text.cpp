#include "log/clock_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace tr {
namespace {

std::tm LocalTm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The clock and place that start a line ("2026/12/15 17:32:55 file.cpp:42: "), made once per
// place, thread and second: a request writes the same few dozen places over and over.
std::string_view ClockAndPlace(const std::source_location& where) {
  struct Place {
    const char* file = nullptr;
    uint_least32_t line = 0;
    std::time_t second = -1;
    std::string text;
  };
  thread_local std::array<Place, 256> places;
  const char* file = where.file_name();
  const std::time_t now = std::time(nullptr);
  Place& p = places[(reinterpret_cast<uintptr_t>(file) / 8 + where.line() * 31) % places.size()];
  if (p.file != file || p.line != where.line() || p.second != now) {
    p.text.clear();
    AppendLogClock(&p.text);
    const size_t length = std::strlen(file);
    const void* slash = ::memrchr(file, '/', length);
    const char* base = slash == nullptr ? file : static_cast<const char*>(slash) + 1;
    p.text.append(base, static_cast<size_t>(file + length - base));
    p.text += ':';
    const fmt::format_int number(where.line());
    p.text.append(number.data(), number.size());
    p.text += ": ";
    p.file = file;
    p.line = where.line();
    p.second = now;
  }
  return p.text;
}

}  // namespace

void AppendLogClock(std::string* out) {
  thread_local std::time_t cached_second = -1;
  thread_local char cached[32];
  thread_local size_t cached_len = 0;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm tm = LocalTm(now);
    auto r = fmt::format_to_n(cached, sizeof cached - 1,
                              "{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_len = r.size;
    cached_second = now;
  }
  out->append(cached, cached_len);
}

void AppendLogPrefix(std::string* out, std::string_view prefix, const std::source_location* where) {
  if (!prefix.empty()) out->append(prefix);
  if (where == nullptr) return AppendLogClock(out);
  out->append(ClockAndPlace(*where));
}

void AppendLogLine(std::string* out, std::string_view prefix, std::string_view message,
                   const std::source_location* where) {
  AppendLogPrefix(out, prefix, where);
  *out += message;
  EndLogLine(out);
}

std::string LogLine(std::string_view prefix, std::string_view message,
                    const std::source_location* where) {
  std::string line;
  line.reserve(prefix.size() + message.size() + 64);
  AppendLogLine(&line, prefix, message, where);
  return line;
}

std::string DashedLocalTime(std::chrono::system_clock::time_point t) {
  // Every request's log shows the time it came in: the text is kept per second and per thread.
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached;
  std::time_t second = std::chrono::system_clock::to_time_t(t);
  if (second != cached_second) {
    std::tm tm = LocalTm(second);
    cached = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                         tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_second = second;
  }
  return cached;
}

}  // namespace tr

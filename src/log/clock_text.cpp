#include "log/clock_text.h"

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
  std::string& line = *out;
  line += prefix;
  AppendLogClock(&line);
  if (where != nullptr) {
    const char* path = where->file_name();
    const size_t length = std::strlen(path);
    const void* slash = ::memrchr(path, '/', length);
    const char* base = slash == nullptr ? path : static_cast<const char*>(slash) + 1;
    line.append(base, static_cast<size_t>(path + length - base));
    line += ':';
    const fmt::format_int number(where->line());
    line.append(number.data(), number.size());
    line += ": ";
  }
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

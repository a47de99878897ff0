// Local clock texts used by the logs and by log lines that show a time, and the line form both
// logs share.
#pragma once

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

namespace tr {

// Appends "2024/05/06 13:45:01 " (local time, now) — the start of every log line. Cached per
// second and per thread, since every request writes a few dozen lines.
void AppendLogClock(std::string* out);

// One log line: prefix, "2024/05/06 13:45:01 ", then "file.cpp:42: " when `where` is given,
// then the message, ending in one line feed.
std::string LogLine(std::string_view prefix, std::string_view message,
                    const std::source_location* where);
// The start of that line (prefix, clock and place), appended to `out`; the message follows.
void AppendLogPrefix(std::string* out, std::string_view prefix, const std::source_location* where);
// Ends a line whose message was appended after AppendLogPrefix: one line feed unless the
// message already ends with one.
inline void EndLogLine(std::string* out) {
  if (out->back() != '\n') *out += '\n';
}
// The same line, appended to `out`.
void AppendLogLine(std::string* out, std::string_view prefix, std::string_view message,
                   const std::source_location* where);

// "2024-05-06 13:45:01" of a point in time, local clock.
std::string DashedLocalTime(std::chrono::system_clock::time_point t);

}  // namespace tr

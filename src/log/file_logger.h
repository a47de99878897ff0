// Logger: the file logger behind logs/app.log. Four line writers (info, error, warning, debug)
// share one file opened in append mode; a line is the writer's prefix ("[INFO] ") followed by the
// process log's line form (date, time, source location, message). The service writes through
// Info only: the start-up summary and the closing line. Info also echoes "[INFO] message" to
// standard output.
//
// Thread-safe: each line is one write on an O_APPEND descriptor. Before writing, the process log
// is flushed, so when both logs share a file their lines keep their order.
#pragma once

#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/process_log.h"
#include "util/result.h"

namespace tr {

class Logger {
 public:
  // Creates logDir (with parents, 0755) and opens logDir/logFile for appending (0666). Fails with
  // "创建日志目录失败: <cause>" or "创建日志文件失败: <cause>".
  static Result<std::unique_ptr<Logger>> NewLogger(const std::string& logDir,
                                                   const std::string& logFile);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  template <typename... Args>
  void Info(plog::FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
    InfoLine(FormatMapped(fmt::string_view(f.format), LogArg(std::forward<Args>(args))...));
  }
  template <typename... Args>
  void Error(plog::FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
    Line("[ERROR] ", FormatMapped(fmt::string_view(f.format), LogArg(std::forward<Args>(args))...),
         f.where);
  }
  template <typename... Args>
  void Warning(plog::FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
    Line("[WARNING] ",
         FormatMapped(fmt::string_view(f.format), LogArg(std::forward<Args>(args))...), f.where);
  }
  template <typename... Args>
  void Debug(plog::FormatHere<std::type_identity_t<LogArgT<Args>>...> f, Args&&... args) {
    Line("[DEBUG] ", FormatMapped(fmt::string_view(f.format), LogArg(std::forward<Args>(args))...),
         f.where);
  }

  // "=== <component> 启动 ===", then one "key: value" line per pair.
  void LogStartup(std::string_view component,
                  const std::vector<std::pair<std::string, std::string>>& details);

  // Opens the file by its name again (after a log rotation renamed it); lines go to the new file
  // from now on. On failure the old file stays in use.
  Status Reopen();

 private:
  Logger(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void InfoLine(const std::string& message);
  void Line(std::string_view prefix, std::string_view message, const std::source_location& where);

  std::mutex mu_;  // guards fd_ against a reopen during a write
  int fd_;
  const std::string path_;
};

}  // namespace tr

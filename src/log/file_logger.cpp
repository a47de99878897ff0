#include "log/file_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "log/clock_text.h"
#include "log/process_log.h"

namespace tr {
namespace {

void WriteWhole(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      plog::CountWriteFailure();  // the line is lost; requests go on being answered
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Result<std::unique_ptr<Logger>> Logger::NewLogger(const std::string& logDir,
                                                  const std::string& logFile) {
  std::error_code ec;
  std::filesystem::create_directories(logDir, ec);
  if (ec) return Errorf("创建日志目录失败: mkdir {}: {}", logDir, ec.message());
  std::string path = (std::filesystem::path(logDir) / logFile).string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Errorf("创建日志文件失败: open {}: {}", path, std::strerror(errno));
  return std::unique_ptr<Logger>(new Logger(fd, path));
}

Logger::~Logger() {
  ::close(fd_);
}

void Logger::Line(std::string_view prefix, std::string_view message,
                  const std::source_location& where) {
  std::string line = LogLine(prefix, message, &where);
  plog::Flush();
  std::lock_guard<std::mutex> lock(mu_);
  WriteWhole(fd_, line);
}

void Logger::InfoLine(const std::string& message) {
  Line("[INFO] ", message, std::source_location::current());
  WriteWhole(1, "[INFO] " + message + "\n");
}

Status Logger::Reopen() {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Errorf("open {}: {}", path_, std::strerror(errno));
  std::lock_guard<std::mutex> lock(mu_);
  ::close(fd_);
  fd_ = fd;
  return Ok();
}

void Logger::LogStartup(std::string_view component,
                        const std::vector<std::pair<std::string, std::string>>& details) {
  Info("=== {} 启动 ===", component);
  for (const auto& [key, value] : details) Info("{}: {}", key, value);
}

}  // namespace tr

#include "log/process_log.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "log/file_logger.h"
#include "support/library_text.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::TempDir;

// Whether `line` has the shape of `pattern`, where 'd' stands for one digit, except that a 'd'
// after ':' or ' ' stands for one or more digits, and a final 'x' for one or more 'x'.
bool MatchesShape(std::string_view line, std::string_view pattern) {
  size_t i = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char want = pattern[p];
    bool many = (want == 'd' && p > 0 && (pattern[p - 1] == ':' || pattern[p - 1] == ' ') &&
                 (p + 1 == pattern.size() || pattern[p + 1] != 'd')) ||
                (want == 'x' && p + 1 == pattern.size());
    auto fits = [&](char c) { return want == 'd' ? (c >= '0' && c <= '9') : c == want; };
    if (i >= line.size() || !fits(line[i])) return false;
    ++i;
    if (many) {
      while (i < line.size() && fits(line[i])) ++i;
    }
  }
  return i == line.size();
}

// The process log and the file logger appending to one file from many threads: every line
// arrives whole, in the line form of its writer.
TEST(ProcessLog, WholeLinesFromManyThreadsIntoOneFile) {
  TempDir dir;
  auto logger = Logger::NewLogger(dir.path().string(), "app.log");
  ASSERT_TRUE(logger.ok());
  int fd = ::open(dir.File("app.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  plog::EnableSourceLocation();
  plog::Redirect(fd);
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (i % 100 == 0) {
          (*logger)->Info("info {} {}", t, i);
        } else {
          plog::Printf("line {} {} {}", t, i, std::string(100 + i % 50, 'x'));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  plog::Flush();
  plog::Redirect(::dup(2));

  std::istringstream in(TempDir::Read(dir.File("app.log")));
  int plain_lines = 0, info_lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (MatchesShape(line, "dddd/dd/dd dd:dd:dd process_log_test.cpp:d: line d d x")) {
      ++plain_lines;
    } else if (MatchesShape(line, "[INFO] dddd/dd/dd dd:dd:dd file_logger.cpp:d: info d d")) {
      ++info_lines;
    } else {
      ADD_FAILURE() << "torn or malformed line: " << line.substr(0, 120);
    }
  }
  EXPECT_EQ(info_lines, kThreads * kLines / 100);
  EXPECT_EQ(plain_lines, kThreads * kLines - info_lines);
}

// A log that cannot be written (a full disk) is told on standard error once per outage; the
// lines are dropped and writing goes on.
TEST(ProcessLog, AFailingLogIsToldOnceOnStandardError) {
  TempDir dir;
  // Start from a log that writes, with nothing of the tests before left in its buffer.
  const std::string good_path = dir.File("log.txt");
  plog::Redirect(::open(good_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666));
  plog::WriteLine("before", std::source_location::current());
  plog::Flush();
  const std::string captured = dir.File("stderr.txt");
  int saved = ::dup(2);
  int err = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(err, 0);
  ::dup2(err, 2);
  ::close(err);
  auto flushed = [](std::string_view text) {
    plog::WriteLine(text, std::source_location::current());
    plog::Flush();
  };

  plog::Redirect(::open("/dev/full", O_WRONLY));
  flushed("lost 1");
  flushed("lost 2");
  plog::Redirect(::open(good_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666));
  flushed("written");
  plog::Redirect(::open("/dev/full", O_WRONLY));
  flushed("lost 3");

  plog::Redirect(::dup(saved));
  ::dup2(saved, 2);
  ::close(saved);
  const std::string told = "无法写入日志文件: " + testing::ErrnoText(ENOSPC) + "\n";
  EXPECT_EQ(TempDir::Read(captured), told + told);
  EXPECT_NE(TempDir::Read(dir.File("log.txt")).find("written"), std::string::npos);
}

TEST(FileLogger, FailsWithItsTexts) {
  TempDir dir;
  std::string blocker = dir.Write("file", "x");
  auto no_dir = Logger::NewLogger(blocker + "/logs", "app.log");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_TRUE(no_dir.error().text().starts_with("创建日志目录失败: ")) << no_dir.error().text();
  std::filesystem::create_directories(dir.path() / "d" / "app.log");
  auto no_file = Logger::NewLogger(dir.File("d"), "app.log");
  ASSERT_FALSE(no_file.ok());
  EXPECT_TRUE(no_file.error().text().starts_with("创建日志文件失败: ")) << no_file.error().text();
}

}  // namespace
}  // namespace tr

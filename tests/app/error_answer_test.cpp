// The answer to a failed step and its log line, which must name the route that failed: a log line
// pointing into the envelope's own file would send whoever reads the log to the wrong place.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "controllers/envelope.h"
#include "log/process_log.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

TEST(ErrorAnswer, LogsTheFailureAtTheCallersPlaceAndAnswersItsText) {
  testing::TempDir dir;
  int fd = ::open(dir.File("process.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  plog::EnableSourceLocation();
  plog::Redirect(fd);
  const int line = __LINE__ + 1;
  const Envelope answer = ErrorAnswer(500, "开启事务失败", Error("database is locked"));
  plog::Flush();
  plog::Redirect(::dup(2));

  EXPECT_EQ(answer.code, 500);
  EXPECT_EQ(answer.message, "开启事务失败");
  EXPECT_FALSE(answer.data);
  const std::string log = testing::TempDir::Read(dir.File("process.log"));
  EXPECT_NE(log.find("error_answer_test.cpp:" + std::to_string(line) +
                     ": 错误: 开启事务失败: database is locked\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tr

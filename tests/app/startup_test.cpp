// Start-up and shutdown of the real program, run as a child process in a scratch folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "running_service.h"
#include "support/library_text.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::LoopbackPort;
using testing::TempDir;

struct ProgramRun {
  int exit_status = -1;  // -1: still running when stopped
  std::string stdout_text, log_text, app_log;
};

// Starts the program in `dir`, waits up to `wait` for it to end (or stops it), and collects its
// outputs. With `serving`, the program serves on that socket and is stopped as soon as it
// answers there.
ProgramRun RunProgram(const TempDir& dir, std::chrono::milliseconds wait,
                      LoopbackPort* serving = nullptr) {
  const pid_t pid = testing::StartProgram(dir.path(), serving ? serving->fd() : -1);
  const uint16_t port = serving ? serving->port() : 0;
  if (serving) serving->Close();  // the program's alone now
  ProgramRun r;
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool probed = port == 0;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      break;
    }
    if (!probed && testing::Send(port, "GET", "/nowhere").status == 404) {
      probed = true;
      deadline = std::chrono::steady_clock::now();  // seen serving: stop it now
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  r.stdout_text = TempDir::Read(dir.path() / "stdout.txt");
  r.log_text = TempDir::Read(dir.path() / "stderr.txt") + TempDir::Read(dir.path() / "service.log");
  r.app_log = TempDir::Read(dir.path() / "logs" / "app.log");
  return r;
}

// The rest of the first log line holding `piece`, from `piece` on ("" when none does).
std::string LineFrom(const std::string& log, std::string_view piece) {
  const size_t at = log.find(piece);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

std::string Config(uint16_t port, const std::string& database_section) {
  return R"({"database":)" + database_section + R"(,"server":{"port":)" + std::to_string(port) +
         R"(,"host":"127.0.0.1","mode":"test-mode"},"file":{"upload_path":"./static/img/"},"log":{"file":"./service.log"}})";
}

constexpr char kSqlite[] =
    R"({"host":"localhost","port":1433,"username":"sa","password":"pw-SECRET","database":"shop.db","driver":"sqlite"})";

TEST(Startup, AddressInUseWritesShutdownLinesAndExits1) {
  LoopbackPort taken;
  const std::string port = std::to_string(taken.port());
  TempDir dir;
  dir.Write("config.json", Config(taken.port(), kSqlite));
  ProgramRun r = RunProgram(dir, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_status, 1);
  for (std::string line : std::vector<std::string>{
           "=== TallyRack版本启动 ===", "配置文件加载完成，服务器模式: test-mode",
           "数据库连接测试成功", "创建采购控制器实例", "API路由注册完成",
           "服务器配置: 主机=127.0.0.1, 端口=" + port + ", 模式=test-mode",
           "服务器运行时间: ", "程序终止: HTTP服务器启动失败"}) {
    EXPECT_NE(r.log_text.find(line), std::string::npos) << line << "\n" << r.log_text;
  }
  EXPECT_EQ(LineFrom(r.log_text, "错误: 服务器启动失败: "),
            "错误: 服务器启动失败: listen tcp 127.0.0.1:" + port +
                ": bind: " + testing::AddressInUseText());
  EXPECT_NE(r.app_log.find("=== TallyRack服务器 启动 ==="), std::string::npos) << r.app_log;
  EXPECT_NE(r.app_log.find("=== TallyRack服务器 关闭 - 运行时间: "), std::string::npos)
      << r.app_log;
  EXPECT_NE(r.stdout_text.find("[INFO] 服务器模式: test-mode"), std::string::npos) << r.stdout_text;
  EXPECT_EQ(r.log_text.find("pw-SECRET"), std::string::npos);
}

TEST(Startup, UnreachableDatabaseStopsWithoutShowingThePassword) {
  LoopbackPort nothing_listens(/*listening=*/false);
  const uint16_t dead = nothing_listens.port();
  TempDir dir;
  dir.Write("config.json",
            Config(dead, R"({"host":"127.0.0.1","port":)" + std::to_string(dead) +
                             R"(,"username":"sa","password":"pw;}=SECRET","database":"shop"})"));
  ProgramRun r = RunProgram(dir, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.log_text.find("错误: 数据库连接失败: "), std::string::npos) << r.log_text;
  EXPECT_NE(r.log_text.find("数据库DSN: server=127.0.0.1;user id=sa;password=***;"),
            std::string::npos)
      << r.log_text;
  EXPECT_TRUE(r.log_text.ends_with("程序终止: 无法连接到数据库\n")) << r.log_text;
  // A password with the connection string's own punctuation shows nowhere, not even in part.
  EXPECT_EQ(r.log_text.find("SECRET"), std::string::npos) << r.log_text;
  EXPECT_EQ(r.app_log.find("SECRET"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("SECRET"), std::string::npos);
}

TEST(Startup, ColumnCheckAddsColumnsOnceOnly) {
  TempDir dir;
  for (int run = 0; run < 2; ++run) {
    LoopbackPort serving;
    dir.Write("config.json", Config(serving.port(), kSqlite));
    std::filesystem::remove(dir.path() / "service.log");
    ProgramRun r = RunProgram(dir, std::chrono::seconds(60), &serving);
    EXPECT_EQ(r.exit_status, -1) << "run " << run << ": " << r.log_text;  // still serving
    EXPECT_NE(r.log_text.find("字段检查完成，不存在则已添加"), std::string::npos) << r.log_text;
    EXPECT_EQ(r.log_text.find("duplicate column"), std::string::npos) << r.log_text;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "shop.db").c_str(), &db), SQLITE_OK);
  for (const char* sql :
       {"SELECT Bloqueado FROM Purchase", "SELECT Entrada FROM [Purchase Details]"}) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

// A list of client networks the program cannot read ends the start with status 1 and a line that
// names the entry, before anything listens; the built-in defaults never stand in for it.
TEST(Startup, UnreadableClientNetworksStopTheStart) {
  LoopbackPort port(/*listening=*/false);
  TempDir dir;
  std::string config = Config(port.port(), kSqlite);
  const std::string mode = R"("mode":"test-mode")";
  config.replace(config.find(mode), mode.size(), mode + R"(,"allow":["::1","10.0.0.0/33"])");
  dir.Write("config.json", config);
  ProgramRun r = RunProgram(dir, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(
      r.log_text.ends_with("程序终止: 配置文件的访问设置无效: 配置验证失败: server.allow "
                           "中的条目无效: \"10.0.0.0/33\"\n"))
      << r.log_text;
  EXPECT_EQ(r.log_text.find("将使用默认配置"), std::string::npos) << r.log_text;
  EXPECT_EQ(r.log_text.find("正在启动HTTP服务器"), std::string::npos) << r.log_text;
}

// A socket handed over by a service manager is served, whatever port the configuration names, and
// the start-up lines name the socket's; a handed descriptor that is not listening fails the start.
TEST(Startup, ServesOnAHandedSocket) {
  TempDir dir;
  dir.Write("config.json", Config(1, kSqlite));
  LoopbackPort listening;
  const std::string port = std::to_string(listening.port());
  ProgramRun served = RunProgram(dir, std::chrono::seconds(60), &listening);
  EXPECT_EQ(served.exit_status, -1) << served.log_text;  // answered, then stopped
  EXPECT_NE(served.log_text.find("服务器配置: 主机=127.0.0.1, 端口=" + port + ", 模式=test-mode"),
            std::string::npos)
      << served.log_text;
  EXPECT_NE(served.stdout_text.find("Listening and serving HTTP on 127.0.0.1:" + port),
            std::string::npos)
      << served.stdout_text;

  std::filesystem::remove(dir.path() / "service.log");
  LoopbackPort bound_only(/*listening=*/false);
  ProgramRun refused = RunProgram(dir, std::chrono::seconds(60), &bound_only);
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(
      refused.log_text.find("错误: 服务器启动失败: listen tcp: fd 3: not a listening TCP socket"),
      std::string::npos)
      << refused.log_text;
}

}  // namespace
}  // namespace tr

// Start-up and shutdown of the real program, run as a child process in a scratch folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::TempDir;

struct ProgramRun {
  int exit_status = -1;  // -1: still running when stopped
  std::string stdout_text, log_text, app_log;
};

// Starts the program in `dir`, waits up to `wait` for it to end (or stops it), and collects its
// outputs. With `probe`, calls it once the port answers.
ProgramRun RunProgram(const TempDir& dir, std::chrono::milliseconds wait,
                      const std::function<void()>& probe = {}, uint16_t port = 0) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(99);
    FILE* out = std::freopen("stdout.txt", "w", stdout);
    FILE* err = std::freopen("stderr.txt", "w", stderr);
    (void)out;
    (void)err;
    ::execl(TALLYRACK_BINARY, TALLYRACK_BINARY, nullptr);
    _exit(98);
  }
  ProgramRun r;
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool probed = !probe;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      break;
    }
    if (!probed && port != 0 && testing::Send(port, "GET", "/nowhere").status == 404) {
      probe();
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

std::string Config(uint16_t port, const std::string& database_section) {
  return R"({"database":)" + database_section + R"(,"server":{"port":)" + std::to_string(port) +
         R"(,"host":"127.0.0.1","mode":"test-mode"},"file":{"upload_path":"./static/img/"},"log":{"file":"./service.log"}})";
}

constexpr char kSqlite[] =
    R"({"host":"localhost","port":1433,"username":"sa","password":"pw-SECRET","database":"shop.db","driver":"sqlite"})";

TEST(Startup, AddressInUseWritesShutdownLinesAndExits1) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  uint16_t port = taken.local_endpoint().port();
  TempDir dir;
  dir.Write("config.json", Config(port, kSqlite));
  ProgramRun r = RunProgram(dir, std::chrono::seconds(60));
  EXPECT_EQ(r.exit_status, 1);
  for (std::string line : std::vector<std::string>{
           "=== TallyRack版本启动 ===", "配置文件加载完成，服务器模式: test-mode",
           "数据库连接测试成功", "创建采购控制器实例", "API路由注册完成",
           "服务器配置: 主机=127.0.0.1, 端口=" + std::to_string(port) + ", 模式=test-mode",
           "错误: 服务器启动失败: listen tcp 127.0.0.1:" + std::to_string(port) +
               ": bind: address already in use",
           "服务器运行时间: ", "程序终止: HTTP服务器启动失败"}) {
    EXPECT_NE(r.log_text.find(line), std::string::npos) << line << "\n" << r.log_text;
  }
  EXPECT_NE(r.app_log.find("=== TallyRack服务器 启动 ==="), std::string::npos) << r.app_log;
  EXPECT_NE(r.app_log.find("=== TallyRack服务器 关闭 - 运行时间: "), std::string::npos)
      << r.app_log;
  EXPECT_NE(r.stdout_text.find("[INFO] 服务器模式: test-mode"), std::string::npos) << r.stdout_text;
  EXPECT_EQ(r.log_text.find("pw-SECRET"), std::string::npos);
}

TEST(Startup, UnreachableDatabaseStopsWithoutShowingThePassword) {
  // A port nothing listens on: bind one, note it, close it.
  uint16_t dead;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    dead = a.local_endpoint().port();
  }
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
  uint16_t port;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  dir.Write("config.json", Config(port, kSqlite));
  for (int run = 0; run < 2; ++run) {
    std::filesystem::remove(dir.path() / "service.log");
    ProgramRun r = RunProgram(
        dir, std::chrono::seconds(60), [] {}, port);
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

}  // namespace
}  // namespace tr

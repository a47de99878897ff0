// The service and its service manager: READY=1 once it serves, STOPPING=1 when a stop begins, and
// WATCHDOG=1 pings only while its event loops and its worker pool take work. A datagram socket of
// the test stands in for systemd's. WATCHDOG_PID is left unset for the real program (the test
// cannot know the child's id before it starts), which sd_watchdog_enabled takes as "this process".
#include "app/system_notify.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "http/dispatch.h"
#include "http/router.h"
#include "http/server.h"
#include "running_service.h"
#include "support/held_answers.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kStopping[] = "STOPPING=1\nSTATUS=正在停止: 等待处理中的请求完成";

// A unix datagram socket in the abstract namespace, standing in for systemd's notification
// socket: what the program sends with sd_notify arrives here, one message a datagram.
class NotifySocket {
 public:
  NotifySocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    static std::atomic<int> made{0};
    name_ = fmt::format("tallyrack-notify-{}-{}", ::getpid(), made++);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name_.data(), name_.size());  // sun_path[0] = 0: abstract
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The variable that points a program here.
  std::string Variable() const { return "NOTIFY_SOCKET=@" + name_; }

  // The next message, waiting up to `limit`; none when none came.
  std::optional<std::string> Next(std::chrono::milliseconds limit) {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }
  // The next message that is not a watchdog ping, waiting up to `limit` in all.
  std::optional<std::string> NextBesidesPings(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      auto message = Next(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max<Clock::duration>(deadline - Clock::now(), 1ms)));
      if (message != "WATCHDOG=1") return message;
    }
    return std::nullopt;
  }
  // Waits up to `limit` for `quiet` to pass without a message; whether it did.
  bool AwaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() + quiet <= deadline) {
      if (!Next(quiet)) return true;
    }
    return false;
  }

 private:
  int fd_;
  std::string name_;
};

// Whether a statement compiles on the database file, as another program opening it would see.
bool Compiles(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    ok = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return ok;
}

// The program binds its port itself here (no socket handed over), so the port refuses
// connections until the program listens: READY=1 must not come before that, nor before the
// start-up's column check. Then pings follow while it serves, and SIGTERM announces the stop.
TEST(SystemNotify, ReadyOnceServingThenPingsThenStopping) {
  NotifySocket manager;
  ASSERT_TRUE(manager.ok());
  testing::TempDir dir;
  testing::LoopbackPort reserved(/*listening=*/false);
  const uint16_t port = reserved.port();
  dir.Write("config.json", R"({"database":{"host":"localhost","port":1433,"username":"sa",)"
                           R"("database":"shop.db","driver":"sqlite"},"server":{"port":)" +
                               std::to_string(port) +
                               R"(,"host":"127.0.0.1"},"file":{"upload_path":"./static/img/"},)"
                               R"("log":{"file":"./service.log"}})");
  reserved.Close();
  // Ended on every way out of the test; -1 once it has ended by itself.
  struct Program {
    pid_t pid;
    ~Program() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } program{testing::StartProgram(dir.path(), -1, {manager.Variable(), "WATCHDOG_USEC=2000000"})};

  const auto ready = manager.Next(60s);
  ASSERT_TRUE(ready) << testing::TempDir::Read(dir.path() / "stderr.txt");
  EXPECT_EQ(*ready, "READY=1\nSTATUS=服务运行中: 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(testing::Send(port, "GET", "/nowhere").status, 404);
  EXPECT_TRUE(Compiles(dir.path() / "shop.db", "SELECT Entrada FROM [Purchase Details]"));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(manager.Next(10s), "WATCHDOG=1") << i;

  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(manager.NextBesidesPings(60s), kStopping);
  int status = -1;
  EXPECT_EQ(::waitpid(program.pid, &status, 0), program.pid);
  program.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// No watchdog for this process, no pings and no timer; readiness and the stop are still told.
TEST(SystemNotify, NoPingsWithoutAWatchdogForThisProcess) {
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"no WATCHDOG_USEC", {}},
      // Meant for the process that started this one.
      {"WATCHDOG_PID of another process", {"WATCHDOG_USEC=2000000", "WATCHDOG_PID=1"}},
  };
  for (const auto& c : cases) {
    NotifySocket manager;
    ASSERT_TRUE(manager.ok());
    std::vector<std::string> env = c.env;
    env.push_back(manager.Variable());
    testing::RunningService service("shop.db", {}, {}, env);
    const auto ready = manager.Next(60s);
    EXPECT_TRUE(ready && ready->starts_with("READY=1\n")) << c.name;
    // A two-second watchdog would have had six pings by now.
    const auto more = manager.Next(3s);
    EXPECT_FALSE(more) << c.name << ": " << more.value_or("");
    service.Signal(SIGTERM);
    EXPECT_EQ(manager.Next(60s), kStopping) << c.name;
    EXPECT_EQ(service.Wait(), 0) << c.name;
  }
}

// Every worker waits for the database file, which another program holds locked for writing: the
// pings stop while they wait (systemd would end the service), and come again once the lock goes.
TEST(SystemNotify, WorkersStuckOnTheDatabaseStopThePings) {
  NotifySocket manager;
  ASSERT_TRUE(manager.ok());
  testing::RunningService service("shop.db", {}, {}, {manager.Variable(), "WATCHDOG_USEC=2000000"});
  const auto ready = manager.Next(60s);
  ASSERT_TRUE(ready && ready->starts_with("READY=1\n"));
  ASSERT_EQ(manager.Next(10s), "WATCHDOG=1");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((service.dir().path() / "shop.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // More writes than the service has workers (8); each waits for the lock, well within the
  // 30 s the service waits for it.
  std::vector<int> statuses(12, 0);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&service, &statuses, i] {
      statuses[i] =
          service.Send("POST", "/purchase/add", fmt::format(R"({{"albaranId":{}}})", 900 + i))
              .status;
    });
  }
  // Pings come every half second while the workers answer.
  EXPECT_TRUE(manager.AwaitQuiet(3s, 20s));
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(manager.Next(10s), "WATCHDOG=1");
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 200) << i;
}

using Gate = tr::test::HandlerGate;

// When a watchdog pinged.
class Pings {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    last_ = Clock::now();
    cv_.notify_all();
  }
  // Waits for a ping later than `after`, until `limit` past the later of `after` and now.
  bool AwaitOneAfter(Clock::time_point after, Clock::duration limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, std::max(after, Clock::now()) + limit,
                          [&] { return last_ > after; });
  }
  // Waits up to `limit` for `quiet` to pass without a ping; whether it did.
  bool AwaitQuiet(Clock::duration quiet, Clock::duration limit) {
    std::unique_lock lock(mu_);
    const auto from = Clock::now();
    const auto deadline = from + limit;
    for (;;) {
      const auto quiet_until = std::max(last_, from) + quiet;
      if (Clock::now() >= quiet_until) return true;
      if (quiet_until > deadline) return false;
      cv_.wait_until(lock, quiet_until);
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Clock::time_point last_{};
};

// A server of one route whose requests run in one lane and wait at the gate. With every thread of
// that lane held past half the interval: a held I/O loop or worker pool stops the pings, busy
// import threads do not (imports legitimately run for minutes). Released, the pings come again.
TEST(Watchdog, PingsOnlyWhileTheLoopsAndWorkersTakeWork) {
  const struct {
    const char* name;
    http::Lane lane;
    int held;  // requests that hold every thread of the lane (one loop of the two suffices)
    bool pings;
  } cases[] = {
      {"one I/O loop held", http::Lane::kInPlace, 1, false},
      {"every worker held", http::Lane::kWorker, 2, false},
      {"every import thread held", http::Lane::kImport, 2, true},
  };
  constexpr auto kInterval = 2s;  // pings every half second; fresh heartbeats within one
  for (const auto& c : cases) {
    http::Router router;
    http::Dispatcher dispatcher(router, [](http::Context&) {});
    http::ServerOptions options;
    options.io_threads = 2;
    options.worker_threads = 2;
    options.import_threads = 2;
    http::Server server(dispatcher, options);
    std::vector<std::jthread> clients;
    auto gate = std::make_shared<Gate>();
    // On every way out the gate opens before the clients are joined and the server stops.
    struct Opener {
      Gate& gate;
      ~Opener() { gate.Open(); }
    } opener{*gate};
    router.Add(
        "GET", "/held",
        [gate](http::Context& context) {
          gate->Pass();
          context.NoBody(200);
        },
        [lane = c.lane](const http::Request&) { return lane; });
    ASSERT_TRUE(server.Listen("127.0.0.1", 0).ok());
    server.Start();
    Pings pings;
    {
      Watchdog watchdog(server, kInterval, [&pings] { pings.Add(); });
      EXPECT_TRUE(pings.AwaitOneAfter(Clock::now(), 10s)) << c.name;

      for (int i = 0; i < c.held; ++i) {
        clients.emplace_back([port = server.port()] { testing::Send(port, "GET", "/held"); });
      }
      ASSERT_TRUE(gate->AwaitArrivals(c.held)) << c.name;
      const auto all_held = Clock::now();
      if (c.pings) {
        // Later than half the interval after the lane filled up.
        EXPECT_TRUE(pings.AwaitOneAfter(all_held + 1500ms, 10s)) << c.name;
      } else {
        EXPECT_TRUE(pings.AwaitQuiet(1500ms, 10s)) << c.name;
      }
      gate->Open();
      EXPECT_TRUE(pings.AwaitOneAfter(Clock::now(), 10s)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tr

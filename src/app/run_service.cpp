#include "app/service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/database_startup.h"
#include "app/signals.h"
#include "app/system_notify.h"
#include "db/pool.h"
#include "importers/import_parsers.h"
#include "log/clock_text.h"
#include "log/file_logger.h"
#include "log/process_log.h"

namespace tr {
namespace {

constexpr std::string_view kServerName = "TallyRack服务器";
// How long a stop waits for the requests in flight.
constexpr std::chrono::seconds kStopGrace{30};

// Prepares the logs (start-up step 5); returns the file logger or the reason there is none.
Result<std::unique_ptr<Logger>> initLogger(const Config& config) {
  const std::string dir = "./logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) plog::Printf("警告: 无法创建日志目录 {}: mkdir {}: {}", dir, dir, ec.message());
  plog::EnableSourceLocation();
  auto logger = Logger::NewLogger(dir, "app.log");
  if (!logger.ok()) {
    plog::Printf("警告: 无法创建日志管理器: {}", logger.error());
    return std::move(logger).error();
  }
  if (!config.Log.File.empty()) {
    int fd = ::open(config.Log.File.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
      plog::Printf("警告: 无法打开日志文件 {}: open {}: {}", config.Log.File, config.Log.File,
                   std::strerror(errno));
    } else {
      plog::Redirect(fd, config.Log.File);
    }
  }
  return logger;
}

// The listening socket a service manager handed over (systemd's socket activation: fd 3 when
// LISTEN_PID names this process and LISTEN_FDS counts at least one), or -1. The variables are
// removed either way, so that no program started from this one takes the socket for its own;
// being unsafe beside other threads, this runs before the first one starts.
int TakeHandedListener() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  const bool handed = pid != nullptr && fds != nullptr &&
                      std::strtoll(pid, nullptr, 10) == static_cast<long long>(::getpid()) &&
                      std::strtoll(fds, nullptr, 10) >= 1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!handed) return -1;
  constexpr int kFirstHandedFd = 3;
  ::fcntl(kFirstHandedFd, F_SETFD, FD_CLOEXEC);
  return kFirstHandedFd;
}

// The port a socket is bound to; 0 when it cannot be told.
int64_t BoundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
  return 0;
}

}  // namespace

int RunService(const std::string& config_path) {
  BlockServiceSignals();  // before the first thread (the process log's flusher) starts
  const int handed = TakeHandedListener();
  const std::chrono::microseconds watchdog_interval = TakeWatchdogInterval();
  plog::Printf("=== TallyRack版本启动 ===");
  plog::Printf("正在加载配置文件...");
  Result<Config> loaded = LoadConfigWithDefault(config_path);
  if (!loaded.ok()) plog::Fatal("程序终止: 配置文件的访问设置无效: {}", loaded.error());
  Config config = std::move(loaded).value();
  plog::Printf("配置文件加载完成，服务器模式: {}", config.Server.Mode);
  // A socket handed over is served where it is bound; the lines below name its port.
  if (handed >= 0) {
    if (int64_t port = BoundPort(handed); port > 0) config.Server.Port = port;
  }

  std::shared_ptr<Logger> logger;
  if (auto l = initLogger(config); l.ok()) {
    logger = std::move(l).value();
  } else {
    plog::Printf("警告: 日志初始化失败: {}", l.error());
  }

  std::shared_ptr<db::Pool> db = ConnectDatabase(config);

  http::ServerOptions server_options;
  server_options.import_threads = ResolveImportSettings(config.Import).threads;
  server_options.max_connections =
      static_cast<size_t>(std::max<int64_t>(config.Server.MaxConnections, 0));
  server_options.max_connections_per_client =
      static_cast<size_t>(std::max<int64_t>(config.Server.MaxConnectionsPerClient, 0));
  // Checked when the configuration was loaded.
  if (Result<AllowList> allow = AllowList::Parse(config.Server.Allow)) {
    server_options.allow = std::move(allow).value();
  }
  if (Result<BrowserOrigins> origins = BrowserOrigins::Parse(config.Server.Origins)) {
    server_options.origins = std::move(origins).value();
  }
  Service service(config, db, MakeSupplierParsers(config.Import), server_options);

  std::string addr = config.GetServerAddr();
  plog::Printf("正在启动HTTP服务器: {}", addr);
  plog::Printf("服务器配置: 主机={}, 端口={}, 模式={}", config.Server.Host, config.Server.Port,
               config.Server.Mode);
  auto started = std::chrono::steady_clock::now();
  plog::Printf("服务器启动时间: {}", DashedLocalTime(std::chrono::system_clock::now()));
  if (logger) {
    logger->LogStartup(kServerName, {{"服务器地址", addr},
                                     {"数据库主机", config.Database.Host},
                                     {"数据库端口", std::to_string(config.Database.Port)},
                                     {"数据库名称", config.Database.Database},
                                     {"服务器模式", config.Server.Mode},
                                     {"文件上传路径", config.File.UploadPath}});
  }

  Status served = handed >= 0 ? service.server().Adopt(handed)
                              : service.server().Listen(config.Server.Host, config.Server.Port);
  std::atomic<bool> stop_returned{false};
  if (served.ok()) {
    // The tables are checked and the port takes connections (they wait in its queue until the
    // loops below run): a service manager may now start what depends on this service. Sent
    // before the signal thread starts, so a STOPPING=1 never comes first.
    if (!NotifyServiceManager("READY=1\nSTATUS=服务运行中: " + addr)) {
      plog::Printf("警告: 无法通知服务管理器服务已就绪");
    }
    std::optional<Watchdog> watchdog;
    if (watchdog_interval.count() > 0) {
      watchdog.emplace(service.server(), watchdog_interval,
                       [] { NotifyServiceManager("WATCHDOG=1"); });
    }
    StartSignalThread({.stop =
                           [&service, &stop_returned] {
                             NotifyServiceManager(
                                 "STOPPING=1\nSTATUS=正在停止: 等待处理中的请求完成");
                             service.server().Shutdown(kStopGrace);
                             stop_returned = true;
                           },
                       .reopen =
                           [logger] {
                             if (Status s = plog::Reopen(); !s.ok()) {
                               plog::Printf("警告: 无法重新打开日志文件: {}", s.error());
                             }
                             if (logger) {
                               if (Status s = logger->Reopen(); !s.ok()) {
                                 plog::Printf("警告: 无法重新打开日志文件: {}", s.error());
                               }
                             }
                           }});
    DebugLine("Listening and serving HTTP on " + addr);
    served = service.server().Run();
    watchdog.reset();  // the loops have stopped: no heartbeat would come back
  }
  if (served.ok()) {
    // Stopped by a signal: every request answered (or cut after the grace period). The stop's
    // thread is done with the server before the server goes away.
    while (!stop_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto ran = std::chrono::steady_clock::now() - started;
    const bool cut = service.server().cut_requests();
    if (cut) plog::Printf("警告: 等待超时，未完成的请求已被中断");
    plog::Printf("服务器运行时间: {}", ran);
    if (logger) logger->Info("=== {} 关闭 - 运行时间: {} ===", kServerName, ran);
    db->Close();
    plog::Printf("服务已停止");
    plog::Flush();
    if (cut) std::_Exit(1);  // a handler still runs: end without waiting for it
    return 0;
  }
  plog::Printf("错误: 服务器启动失败: {}", served.error());
  plog::Printf("服务器运行时间: {}", std::chrono::steady_clock::now() - started);
  if (logger) {
    logger->Info("=== {} 关闭 - 运行时间: {} ===", kServerName,
                 std::chrono::steady_clock::now() - started);
  }
  plog::Fatal("程序终止: HTTP服务器启动失败");
}

}  // namespace tr

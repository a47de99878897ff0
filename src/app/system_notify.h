// Talking to the service manager that started the service (systemd with Type=notify), through
// libsystemd's sd_notify: READY=1 once the service serves, STOPPING=1 when a stop begins, and
// WATCHDOG=1 keep-alive pings that the server's threads must earn (Watchdog). Started any other
// way (no NOTIFY_SOCKET, no WATCHDOG_USEC), the service sends nothing and runs no watchdog.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tr {

namespace http {
class Server;
}

// Sends `state` ("READY=1\nSTATUS=...": newline-separated assignments) to the service manager.
// Returns false only when there is one and the message could not be sent; without one (no
// NOTIFY_SOCKET) nothing is sent and the result is true.
bool NotifyServiceManager(const std::string& state);

// The watchdog interval the service manager expects pings within (WATCHDOG_USEC, when
// WATCHDOG_PID is unset or names this process), or zero when it expects none. Removes both
// variables, so no program started from this one takes them for its own; being unsafe beside
// other threads, this runs before the first one starts.
std::chrono::microseconds TakeWatchdogInterval();

// Pings the watchdog while the server's threads take work. Every quarter of `interval` a thread
// asks the server for heartbeats (http::Server::Beat) and calls `ping` only when every I/O loop
// and the worker pool ran one within half of `interval`. A loop or the pool stuck for longer
// stops the pings, and the service manager ends the service after `interval` without one (and,
// with Restart=on-failure, starts it again). With a stall shorter than half the interval the
// pings go on.
class Watchdog {
 public:
  Watchdog(http::Server& server, std::chrono::microseconds interval, std::function<void()> ping);
  // Stops the thread; no ping follows.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Run(http::Server& server, std::chrono::microseconds interval);

  std::function<void()> ping_;
  std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tr

#include "app/system_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "http/server.h"

namespace tr {

bool NotifyServiceManager(const std::string& state) {
  return sd_notify(0, state.c_str()) >= 0;
}

std::chrono::microseconds TakeWatchdogInterval() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(/*unset_environment=*/1, &usec) <= 0) return {};
  return std::chrono::microseconds(usec);
}

Watchdog::Watchdog(http::Server& server, std::chrono::microseconds interval,
                   std::function<void()> ping)
    : ping_(std::move(ping)), thread_([this, &server, interval] { Run(server, interval); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
}

void Watchdog::Run(http::Server& server, std::chrono::microseconds interval) {
  // Four checks per interval, each wanting heartbeats from the last half of it: a healthy
  // service whose heartbeat comes late once loses a ping, never the service; a part stuck past
  // half the interval stops the pings, and the manager acts within one more interval.
  const auto period =
      std::max<std::chrono::microseconds>(interval / 4, std::chrono::milliseconds(1));
  const auto fresh_within = interval / 2;
  std::unique_lock lock(mu_);
  for (;;) {
    server.Beat();
    if (stop_cv_.wait_for(lock, period, [this] { return stopping_; })) return;
    if (std::chrono::steady_clock::now() - server.OldestBeat() > fresh_within) continue;
    lock.unlock();
    ping_();
    lock.lock();
  }
}

}  // namespace tr

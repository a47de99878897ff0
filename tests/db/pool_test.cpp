#include "db/pool.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/dialect.h"

namespace tr::db {
namespace {

// How long a test waits for something that should happen at once. Only a fault lets it pass.
constexpr std::chrono::seconds kDeadline{30};

class FakeConnection final : public Connection {
 public:
  Status Begin() override { return Ok(); }
  Status Commit() override { return Ok(); }
  Status Rollback() override { return Ok(); }
  bool Broken() const override { return false; }
  const Dialect& dialect() const override { return SqlServerDialect(); }

 protected:
  Status Run(std::string_view, const Params&, Rows*, int64_t*) override { return Ok(); }
};

// Opens fake connections. After HoldNextOpen() the next open stays inside the factory until
// FailHeldOpen() lets it fail.
class FakeFactory {
 public:
  Pool::Factory factory() {
    return [this] { return Open(); };
  }

  void HoldNextOpen() {
    std::lock_guard lock(mu_);
    hold_next_ = true;
  }
  // True once the held open is inside the factory; false at the deadline.
  bool WaitForHeldOpen() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [this] { return holding_; });
  }
  void FailHeldOpen() {
    std::lock_guard lock(mu_);
    fail_now_ = true;
    cv_.notify_all();
  }

 private:
  Result<std::unique_ptr<Connection>> Open() {
    std::unique_lock lock(mu_);
    if (hold_next_) {
      hold_next_ = false;
      holding_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return fail_now_; });
      return Error("open failed");
    }
    return std::unique_ptr<Connection>(std::make_unique<FakeConnection>());
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_next_ = false, holding_ = false, fail_now_ = false;
};

// The state letter of a thread of this process ('S': asleep) and how often it went to sleep.
std::pair<char, std::string> ThreadState(pid_t tid) {
  std::ifstream stat_file(fmt::format("/proc/self/task/{}/stat", tid));
  std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  const size_t name_end = stat.rfind(')');
  const char state =
      name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
  std::ifstream status(fmt::format("/proc/self/task/{}/status", tid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return {state, line};
  }
  return {state, ""};
}

// Waits until the thread sleeps and stays asleep, without waking, across a short pause: it is
// parked in a wait, not passing through a brief lock. False at the deadline.
bool WaitUntilParked(pid_t tid) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto before = ThreadState(tid);
    if (before.first != 'S') {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ThreadState(tid) == before) return true;
  }
  return false;
}

// One caller of Acquire on a thread of its own. The connection it gets stays with it until the
// Waiter ends, so that a waiter woken once cannot hand its connection on to the next.
class Waiter {
 public:
  explicit Waiter(Pool& pool) : outcome_(done_.get_future().share()) {
    std::promise<pid_t> started;
    std::future<pid_t> tid = started.get_future();
    thread_ = std::thread([this, &pool, started = std::move(started)]() mutable {
      started.set_value(::gettid());
      Result<Lease> got = pool.Acquire();
      std::string text = got.ok() ? "" : got.error().text();
      if (got.ok()) lease_.emplace(std::move(*got));
      done_.set_value(std::move(text));
    });
    tid_ = tid.get();
  }
  // REQUIRES: the thread has finished or will without help (see Scene).
  ~Waiter() {
    thread_.join();
    lease_.reset();
  }

  pid_t tid() const { return tid_; }
  // "" for a connection, else the error; "<still waiting>" when `until` passes first.
  std::string Outcome(std::chrono::steady_clock::time_point until) const {
    if (outcome_.wait_until(until) != std::future_status::ready) return "<still waiting>";
    return outcome_.get();
  }

 private:
  std::promise<std::string> done_;
  std::shared_future<std::string> outcome_;
  std::optional<Lease> lease_;
  std::thread thread_;
  pid_t tid_ = 0;
};

// A pool of fake connections with its callers. Whatever a test found, the destructor sets every
// waiter free before the pool goes (closing it, lifting its limit, failing a held open); a waiter
// that still does not finish ends the run instead of hanging it.
struct Scene {
  FakeFactory factory;
  Pool pool{factory.factory(), SqlServerDialect()};
  std::vector<Lease> held;
  std::vector<std::unique_ptr<Waiter>> callers;

  ~Scene() {
    held.clear();
    factory.FailHeldOpen();
    pool.Close();
    pool.SetMaxOpenConns(0);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    for (const auto& caller : callers) {
      if (caller->Outcome(until) == "<still waiting>") {
        std::fprintf(stderr, "a caller of Acquire never returned, even from a closed pool\n");
        std::abort();
      }
    }
  }
};

// A caller waiting at the open limit goes on as soon as anything lets it: a returned connection,
// a raised limit, an open that failed and so freed its place, or the pool closing under it.
TEST(PoolTest, EveryWayOutOfTheWaitWakesTheWaiters) {
  const struct {
    const char* name;
    int held;           // connections taken (limit 1) before the waiters come
    bool failing_open;  // a caller is inside the factory, opening the one connection allowed
    int waiters;
    std::function<void(Scene&)> wake;
    const char* want;  // each waiter's outcome: "" for a connection, else the error
    int open;          // connections open once the waiters have their outcome
  } cases[] = {
      {"returned connection", 1, false, 1, [](Scene& s) { s.held.clear(); }, "", 1},
      {"raised limit", 1, false, 2, [](Scene& s) { s.pool.SetMaxOpenConns(3); }, "", 3},
      {"failed open", 0, true, 1, [](Scene& s) { s.factory.FailHeldOpen(); }, "", 1},
      {"closed pool", 1, false, 2, [](Scene& s) { s.pool.Close(); }, "sql: database is closed", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.pool.SetMaxOpenConns(1);
    for (int i = 0; i < c.held; ++i) {
      auto lease = scene.pool.Acquire();
      ASSERT_TRUE(lease.ok()) << lease.error().text();
      scene.held.push_back(std::move(*lease));
    }
    Waiter* opener = nullptr;
    if (c.failing_open) {
      scene.factory.HoldNextOpen();
      opener = scene.callers.emplace_back(std::make_unique<Waiter>(scene.pool)).get();
      ASSERT_TRUE(scene.factory.WaitForHeldOpen());
    }
    std::vector<Waiter*> waiters;
    for (int i = 0; i < c.waiters; ++i) {
      waiters.push_back(scene.callers.emplace_back(std::make_unique<Waiter>(scene.pool)).get());
      ASSERT_TRUE(WaitUntilParked(waiters.back()->tid())) << "waiter " << i << " never waited";
    }

    c.wake(scene);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    if (opener != nullptr) {
      EXPECT_EQ(opener->Outcome(until), "open failed");
    }
    for (size_t i = 0; i < waiters.size(); ++i) {
      EXPECT_EQ(waiters[i]->Outcome(until), c.want) << "waiter " << i;
    }
    EXPECT_EQ(scene.pool.OpenCount(), c.open);
  }
}

}  // namespace
}  // namespace tr::db

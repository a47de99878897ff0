// Answers a test holds back on a FixtureServer route (FixtureRoute::before_answer), to see a
// client with requests in flight whatever the machine's load, with no race against a delay.
//
// HeldAnswer: every request waits until the test calls Release(); AwaitRequest() waits for the
// first one to arrive.
// CountGate: requests wait until `count` of them are held at once, then, `linger` later (time for
// a client over its limit to show one more), they and every later request pass. A client that
// never gets there passes at the deadline, so the test sees the lower count instead of hanging.
//
// Both let every request pass once they are destroyed, so that the server's threads can end:
// declare them after the server. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tr::test {

class HeldAnswer {
 public:
  ~HeldAnswer() { Release(); }
  // The step for FixtureRoute::before_answer.
  std::function<void()> Step() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      state->requested = true;
      state->cv.notify_all();
      state->cv.wait(lock, [&] { return state->released; });
    };
  }
  // Waits up to a minute for a request; whether one came.
  bool AwaitRequest() {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, std::chrono::minutes(1), [&] { return state_->requested; });
  }
  void Release() {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool requested = false;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CountGate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CountGate(int count, std::chrono::milliseconds linger = std::chrono::milliseconds(0),
                     std::chrono::seconds deadline = std::chrono::seconds(60))
      : state_(std::make_shared<State>(count, linger, Clock::now() + deadline)) {}
  ~CountGate() {
    std::lock_guard lock(state_->mu);
    state_->opens_at = Clock::now();
    state_->cv.notify_all();
  }
  // The step for FixtureRoute::before_answer.
  std::function<void()> Step() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      if (++state->held == state->count) {
        state->opens_at = std::min(state->opens_at, Clock::now() + state->linger);
        state->cv.notify_all();
      }
      while (Clock::now() < state->opens_at) state->cv.wait_until(lock, state->opens_at);
    };
  }

 private:
  struct State {
    State(int c, std::chrono::milliseconds l, Clock::time_point deadline)
        : count(c), linger(l), opens_at(deadline) {}
    std::mutex mu;
    std::condition_variable cv;
    const int count;
    const std::chrono::milliseconds linger;
    Clock::time_point opens_at;  // the deadline until `count` requests are held
    int held = 0;
  };
  std::shared_ptr<State> state_;
};

// HandlerGate: for handlers of a test's own server. Arrive() counts a handler; Pass() counts it
// and holds it until Open(). Open() lets every held and later handler pass.
class HandlerGate {
 public:
  void Arrive() {
    std::lock_guard lock(mu_);
    ++arrived_;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  // Waits up to a minute until `count` handlers arrived; whether they did.
  bool AwaitArrivals(int count = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

}  // namespace tr::test

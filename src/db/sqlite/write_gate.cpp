#include "db/sqlite/write_gate.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace tr::db {

WriteGate::Pass WriteGate::Enter(std::chrono::steady_clock::time_point deadline, const Job* job,
                                 bool* ran) {
  std::unique_lock lock(mu_);
  if (!held_ && line_.empty()) {
    held_ = true;
    return Pass(this);
  }
  Waiter me{.job = job};
  line_.push_back(&me);
  const auto came = [&me] { return me.turn || me.ran; };
  if (!me.turn_came.wait_until(lock, deadline, came)) {
    if (std::erase(line_, &me) > 0) return Pass();
    // Taken from the line by the writer before, which is running the job now: it cannot be
    // called back, so its end is awaited.
    me.turn_came.wait(lock, came);
  }
  if (me.ran) {
    if (ran != nullptr) *ran = true;
    return Pass();
  }
  return Pass(this);
}

void WriteGate::Leave() {
  std::unique_lock lock(mu_);
  for (int n = 0; n < kMostJobsRunForOthers && writer_ != nullptr && !line_.empty() &&
                  line_.front()->job != nullptr;
       ++n) {
    Waiter* next = line_.front();
    line_.pop_front();
    lock.unlock();
    (*next->job)(*writer_);  // still holding the gate
    lock.lock();
    next->ran = true;
    next->turn_came.notify_one();
  }
  if (line_.empty()) {
    held_ = false;
    return;
  }
  // Handed over, never released: no writer arriving now can pass the one whose turn it is.
  Waiter* next = line_.front();
  line_.pop_front();
  next->turn = true;
  next->turn_came.notify_one();
}

std::size_t WriteGate::waiting() {
  std::lock_guard lock(mu_);
  return line_.size();
}

std::shared_ptr<WriteGate> WriteGateOf(const std::string& path) {
  static std::mutex mu;
  static auto* gates = new std::map<std::string, std::weak_ptr<WriteGate>>;  // never destroyed
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  std::lock_guard lock(mu);
  for (auto it = gates->begin(); it != gates->end();) {
    it = it->second.expired() ? gates->erase(it) : std::next(it);
  }
  std::shared_ptr<WriteGate> gate = (*gates)[key].lock();
  if (gate == nullptr) {
    gate = std::make_shared<WriteGate>();
    (*gates)[key] = gate;
  }
  return gate;
}

}  // namespace tr::db

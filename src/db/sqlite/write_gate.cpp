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

bool WriteGate::RunTogether(const std::vector<Waiter*>& jobs) {
  Connection& writer = *writer_;
  if (jobs.size() == 1) {
    (void)(*jobs.front()->job)(writer);  // its outcome, whatever it is, is its own
    return true;
  }
  if (writer.Begin().ok()) {
    bool all_ran = true;
    for (Waiter* w : jobs) {
      if (!(all_ran = (*w->job)(writer))) break;
    }
    if (all_ran && writer.Commit().ok()) return true;
  }
  // Whatever of the batch ran is undone: rolled back here, or already by SQLite (some errors end
  // the transaction themselves). Closing the connection rolls back even what a failed ROLLBACK
  // left open, so the next writer opens a clean one.
  (void)writer.Rollback();
  writer_.reset();
  return false;
}

void WriteGate::Leave() {
  std::unique_lock lock(mu_);
  std::vector<Waiter*> jobs;
  while (writer_ != nullptr && jobs.size() < kMostJobsRunForOthers && !line_.empty() &&
         line_.front()->job != nullptr) {
    jobs.push_back(line_.front());
    line_.pop_front();
  }
  if (!jobs.empty()) {
    lock.unlock();
    const bool ran = RunTogether(jobs);  // still holding the gate
    lock.lock();
    if (ran) {
      for (Waiter* w : jobs) {
        w->ran = true;
        w->turn_came.notify_one();
      }
    } else {
      // Back at the head of the line, each to be handed the gate and run its statement alone.
      for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        (*it)->job = nullptr;
        line_.push_front(*it);
      }
    }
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

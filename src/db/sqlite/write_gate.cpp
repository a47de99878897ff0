#include "db/sqlite/write_gate.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace tr::db {

WriteGate::Pass WriteGate::Enter(Clock::time_point deadline, const Job* job, bool* ran) {
  using State = Waiter::State;
  std::unique_lock lock(mu_);
  if (!held_ && line_.empty()) {
    held_ = true;
    return Pass(this);
  }
  Waiter me{.job = job, .deadline = deadline};
  line_.push_back(&me);
  while (true) {
    switch (me.state) {
      case State::kTurn:
        return Pass(this);
      case State::kRan:
        if (ran != nullptr) *ran = true;
        return Pass();
      case State::kLate:
        return Pass();
      case State::kRunning:
        // Taken into a batch, which cannot be called back: its end is awaited.
        me.changed.wait(lock);
        break;
      case State::kInLine:
        if (Clock::now() >= deadline) {
          std::erase(line_, &me);
          return Pass();
        }
        me.changed.wait_until(lock, deadline);
        break;
    }
  }
}

bool WriteGate::RunTogether(const std::vector<Waiter*>& jobs) {
  Connection& writer = *writer_;
  // A writing connection whose file was moved away from the database path would commit into a
  // file nobody opens again: the statements wait for their own turns, which open the file anew.
  if (!writer.Alive()) {
    writer_.reset();
    return false;
  }
  if (!writer.BeginWithoutWaiting().ok()) return false;
  bool all_ran = true;
  for (Waiter* w : jobs) {
    if (!(all_ran = (*w->job)(writer))) break;
  }
  if (all_ran && writer.Commit().ok()) return true;
  // Whatever of the batch ran is undone: rolled back here, or already by SQLite (some errors end
  // the transaction themselves). Closing the connection rolls back even what a failed ROLLBACK
  // left open, so the next writer opens a clean one.
  if (!writer.Rollback().ok()) writer_.reset();
  return false;
}

void WriteGate::DropLate() {
  const auto now = Clock::now();
  std::erase_if(line_, [now](Waiter* w) {
    if (w->deadline > now) return false;
    w->state = Waiter::State::kLate;
    w->changed.notify_one();
    return true;
  });
}

void WriteGate::Leave() {
  using State = Waiter::State;
  std::unique_lock lock(mu_);
  DropLate();
  std::vector<Waiter*> jobs;
  while (writer_ != nullptr && jobs.size() < kMostJobsRunForOthers && !line_.empty() &&
         line_.front()->job != nullptr) {
    jobs.push_back(line_.front());
    jobs.back()->state = State::kRunning;
    line_.pop_front();
  }
  if (!jobs.empty()) {
    lock.unlock();
    const bool ran = RunTogether(jobs);  // still holding the gate
    lock.lock();
    // Back at the head of the line when the batch did not run, each to be handed the gate and
    // run its statement alone, unless its time runs out first.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
      Waiter* w = *it;
      if (ran) {
        w->state = State::kRan;
      } else {
        w->job = nullptr;
        w->state = State::kInLine;
        line_.push_front(w);
      }
      w->changed.notify_one();
    }
    DropLate();
  }
  if (line_.empty()) {
    held_ = false;
    return;
  }
  // Handed over, never released: no writer arriving now can pass the one whose turn it is.
  Waiter* next = line_.front();
  line_.pop_front();
  next->state = State::kTurn;
  next->changed.notify_one();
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

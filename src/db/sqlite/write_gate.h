// WriteGate: the writers of one embedded database file take turns in the order they arrive.
//
// SQLite lets one writer at a time have a file; the others poll for its lock with sleeps that
// grow while they wait, so a writer that arrives later can take the lock from one that has slept
// for seconds, and a receiving scan now and then waits seconds behind writers that came after it.
// Inside this process the connections of one file therefore pass this gate before they write: a
// write transaction from its BEGIN to its COMMIT or ROLLBACK, a single statement that writes for
// its one step. A writer that finds the gate taken waits in a queue and is handed the gate when
// its turn comes, never woken to race for it. Reads never pass the gate (in WAL mode they wait
// for no writer). Other processes on the same file are not in the queue; against them SQLite's
// busy timeout still applies.
//
// The gate also keeps the connection its holders write through (see writer()): one for the file,
// so that its page cache stays warm from one writer to the next. And a single statement waiting
// in line may be run by the writer before it (see Enter's `job`): a writer leaving the gate runs
// the single statements at the front of the line itself, in their order, in one transaction,
// before it hands the gate on. A burst of receiving scans then costs one change of thread and one
// commit (one sync of the log to disk) instead of one each; every caller is answered only after
// that commit. When one of them fails, or the commit does, the batch is undone and each
// statement is run alone in its writer's own turn, so each caller gets the outcome it would have
// had alone. A batch is run only on a writing connection that still has the file at the
// database path (the check a writer's own turn makes), and only when no other process holds the
// file's write lock: it never waits for one, so neither the writer leaving nor those in the
// batch wait past their time on its account; each statement then waits in its own turn instead.
//
// Every writer has a deadline (Enter's `deadline`): one still in line then leaves it, one whose
// batch was undone after that is not run, so no statement is applied after its caller was told
// it failed.
//
// Thread-safe.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace tr::db {

class WriteGate {
 public:
  using Clock = std::chrono::steady_clock;

  // Holding the gate; leaving it (destruction or Release) hands it to the next writer in line.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Pass& operator=(Pass&& other) noexcept {
      if (this != &other) {
        Release();
        gate_ = std::exchange(other.gate_, nullptr);
      }
      return *this;
    }
    ~Pass() { Release(); }
    void Release() {
      if (gate_ != nullptr) std::exchange(gate_, nullptr)->Leave();
    }
    bool held() const { return gate_ != nullptr; }

   private:
    friend class WriteGate;
    explicit Pass(WriteGate* gate) : gate_(gate) {}
    WriteGate* gate_ = nullptr;
  };

  // Work to run on the writing connection in the caller's turn; true when it succeeded. Run in a
  // batch, it may run again alone after the batch was undone: it must leave what it reports
  // (rows, counts) as if it had run once.
  using Job = std::function<bool(Connection& writer)>;

  // Waits for this caller's turn, at most until `deadline`: a pass not held when the turn did not
  // come by then (the writer ahead waits for another process's lock). With a `job`, the writer
  // leaving before this caller's turn may run the job itself instead of handing the gate over:
  // then the pass is not held and *ran is true, once the job has run and been committed. A job
  // taken into a batch is awaited even past the deadline, but a batch waits for no lock, only
  // for its own statements. REQUIRES: the caller holds no pass of this gate.
  Pass Enter(Clock::time_point deadline, const Job* job = nullptr, bool* ran = nullptr);
  // Writers waiting in line now (not counting the one that holds the gate).
  std::size_t waiting();

  // The connection kept for the holders of the gate to write through, opened by the first of
  // them (empty until then); only the holder of `pass`, a pass of this gate, may use it.
  std::unique_ptr<Connection>& writer(const Pass& pass) {
    assert(pass.gate_ == this);
    (void)pass;
    return writer_;
  }

 private:
  struct Waiter {
    enum class State : uint8_t {
      kInLine,
      kRunning,  // its job is in the batch the writer before it runs now
      kTurn,     // handed the gate
      kRan,      // its job was run and committed by the writer before it
      kLate,     // its deadline passed while it was in line
    };
    const Job* job = nullptr;
    Clock::time_point deadline;
    State state = State::kInLine;
    std::condition_variable changed;
  };
  // Most jobs a leaving writer runs for those behind it before it hands the gate on: its own
  // answer waits meanwhile.
  static constexpr size_t kMostJobsRunForOthers = 32;
  // Runs the jobs on the writing connection in one transaction; false when that could not begin,
  // or failed and was undone: then none of them ran.
  bool RunTogether(const std::vector<Waiter*>& jobs);
  void Leave();
  // Takes the writers whose deadline has passed out of the line, and tells them. REQUIRES: mu_.
  void DropLate();

  std::mutex mu_;
  bool held_ = false;
  std::deque<Waiter*> line_;
  std::unique_ptr<Connection> writer_;
};

// The gate of the database file at `path`, the same for every connection of this process to that
// file (however the path is written), alive while a connection holds it.
std::shared_ptr<WriteGate> WriteGateOf(const std::string& path);

}  // namespace tr::db

// SharedReads and the pool's side of it, around this thread's share. See docs/shared-reads.md.
#include "db/shared_reads.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "db/connection.h"
#include "db/pool.h"

namespace tr::db {
namespace {

// What a thread shares for reads (see SharedReads).
struct ThreadShare {
  Pool* enabled = nullptr;     // the pool whose reads share now: a SharedReads lives
  std::optional<Lease> lease;  // the shared connection, inside its read transaction
  uint64_t commits = 0;        // CommitCount() before that transaction began
  bool end_scheduled = false;  // an End() is on its way

  ~ThreadShare() { End(); }

  void End() {
    end_scheduled = false;
    if (!lease) return;
    (*lease)->EndSharedRead();
    lease.reset();
  }
};

thread_local ThreadShare this_thread_share;

}  // namespace

// Called by Acquire: what this thread borrows for itself (to write, or for a transaction) never
// runs beside a read transaction it still holds.
void Pool::GiveBackSharedConnection() {
  if (this_thread_share.lease && (*this_thread_share.lease).pool_ == this) this_thread_share.End();
}

bool Pool::BeginShare(bool wait) {
  const uint64_t commits = CommitCount();  // read before the snapshot is taken
  auto lease = Borrow(wait);
  if (!lease.ok() || !(*lease)->BeginSharedRead()) return false;
  this_thread_share.lease.emplace(std::move(*lease));
  this_thread_share.commits = commits;
  return true;
}

Connection* Pool::SharedConnection() {
  if (this_thread_share.enabled != this) return nullptr;
  if (this_thread_share.lease &&
      ((*this_thread_share.lease).pool_ != this || (*this_thread_share.lease)->Broken())) {
    this_thread_share.End();
  }
  if (this_thread_share.lease) {
    const uint64_t commits = CommitCount();
    if (commits == this_thread_share.commits) return &**this_thread_share.lease;
    // A write was committed since the snapshot was taken: read from one that has it.
    (*this_thread_share.lease)->EndSharedRead();
    this_thread_share.commits = commits;
    if ((*this_thread_share.lease)->BeginSharedRead()) return &**this_thread_share.lease;
    this_thread_share.End();
    return nullptr;
  }
  if (!BeginShare(/*wait=*/true)) return nullptr;  // the read runs on its own
  return &**this_thread_share.lease;
}

SharedReads::SharedReads(Pool& pool, Schedule schedule)
    : previous_(std::exchange(this_thread_share.enabled, &pool)), schedule_(schedule) {}

SharedReads::~SharedReads() {
  this_thread_share.enabled = previous_;
  if (!this_thread_share.lease || this_thread_share.end_scheduled) return;
  if (schedule_ != nullptr && schedule_(&SharedReads::End)) {
    this_thread_share.end_scheduled = true;
  } else {
    End();
  }
}

void SharedReads::End() {
  this_thread_share.End();
}

bool SharedReads::HoldWithoutWaiting(Pool& pool, Schedule schedule) {
  if (this_thread_share.lease && (*this_thread_share.lease).pool_ == &pool &&
      !(*this_thread_share.lease)->Broken()) {
    return true;
  }
  this_thread_share.End();
  if (!pool.BeginShare(/*wait=*/false)) return false;
  if (schedule != nullptr && schedule(&SharedReads::End)) {
    this_thread_share.end_scheduled = true;
  } else {
    this_thread_share.End();
    return false;
  }
  return true;
}

}  // namespace tr::db

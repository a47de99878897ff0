// SharedReads: the short reads an event loop answers in one turn share one pooled connection and
// its read transaction. Which requests take this path, the snapshot rule, the fallbacks and why
// it is safe: docs/shared-reads.md.
#pragma once

namespace tr::db {

class Pool;

// Lets the short reads that an event loop runs in one turn share one connection and, where the
// back end keeps one (SQLite in WAL mode), one read transaction: the read lock (a file lock and
// a mutex), the pool's lock and the moved-file check are then paid once a turn, not once a read.
//
// While a SharedReads lives, Query on its pool from this thread runs on the thread's shared
// connection, borrowed and begun by the first such read. The connection stays with the thread
// after the scope, for the next reads of the same turn, until End() runs on that thread: the
// scope hands End to `schedule` (the loop runs it once the handlers it has ready now have run)
// or, when `schedule` cannot take it, runs End itself as the scope closes.
//
// A shared read never answers from a snapshot older than a write this process has committed
// (CommitCount): when a write was committed since the transaction began, the read begins it
// anew. Execute, Acquire and transactions never share: they give the shared connection back
// first. A statement that writes fails on the shared connection instead of running uncommitted.
// A thread that ends gives back what it holds.
class SharedReads {
 public:
  // Hands `end` to whoever runs it later on this thread; false when it cannot.
  using Schedule = bool (*)(void (*end)());

  SharedReads(Pool& pool, Schedule schedule);
  ~SharedReads();
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;

  // Ends this thread's shared read transaction and gives its connection back to the pool.
  static void End();

  // Makes this thread hold a shared connection of `pool`, inside its read transaction, for the
  // reads of the coming scope, taking one only when it is free now (idle, or room under the open
  // limit to open one): it never waits for another caller to give one back. False when none is
  // free; then the reads must run where waiting does no harm. The connection's End goes to
  // `schedule`, as the scope's would.
  static bool HoldWithoutWaiting(Pool& pool, Schedule schedule);

 private:
  Pool* previous_;
  Schedule schedule_;
};

}  // namespace tr::db

#include "util/allocator.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace tr {

void TuneAllocator() {
  // Buffers of a megabyte or more (downloaded documents, the answers of large imports) get their
  // own mappings and go back to the system as soon as they are freed. Left to itself, the
  // allocator raises this limit after the first large free and then keeps tens of megabytes per
  // worker thread's arena for the life of the process.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Up to 16 MiB of smaller blocks freed at the end of a request stay with their arena instead
  // of going back at once, so that the next import finds its pages already mapped (an import of
  // 10,000 rows otherwise touches 1,400 fresh pages, which costs more than the work written into
  // them on some machines). What the bins hold goes back a few seconds after the last large
  // request (GiveBackFreedMemory).
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  // One arena per core rather than eight: no more threads than cores run at once, and each arena
  // keeps what its last requests freed (above); with an arena for each of the service's threads
  // (two loops, eight workers and more) each would keep a request's working memory.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

void GiveBackFreedMemory() {
  malloc_trim(0);
}

}  // namespace tr

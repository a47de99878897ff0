// The service's entry point: no arguments; reads config.json from the working directory.
#include <malloc.h>

#include "app/service.h"

int main() {
  // Buffers of a megabyte or more (downloaded documents, the answers of large imports) get their
  // own mappings and go back to the system as soon as they are freed. Left to itself, the
  // allocator raises this limit after the first large free and then keeps tens of megabytes per
  // worker thread's arena for the life of the process.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  return tr::RunService("config.json");
}

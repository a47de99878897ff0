// The service's entry point: no arguments; reads config.json from the working directory.
#include "app/service.h"
#include "util/allocator.h"

int main() {
  tr::TuneAllocator();
  return tr::RunService("config.json");
}

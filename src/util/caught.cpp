#include "util/caught.h"

#include <atomic>

namespace tr {
namespace {

std::atomic<CaughtStep> step{nullptr};

}  // namespace

void SetCaughtStepForTesting(CaughtStep s) {
  step.store(s);
}

void RunCaughtStep(std::string_view work) {
  if (CaughtStep s = step.load(std::memory_order_relaxed)) s(work);
}

}  // namespace tr

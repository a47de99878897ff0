// Work on a thread that an import starts (the delivery note's second page reader, the picture
// workers). An exception that left such a thread would end the whole process, and a hostile
// document can cause one (an allocation that fails, a library that throws), so the work runs
// through Caught, which turns any exception into an Error; the import then fails with its own
// answer and the service goes on.
#pragma once

#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace tr {

// A step run at the start of every piece of work Caught runs, named by `work`; none outside
// tests, which set one to throw and so prove that nothing escapes. Not for concurrent setting.
using CaughtStep = void (*)(std::string_view work);
void SetCaughtStepForTesting(CaughtStep step);
void RunCaughtStep(std::string_view work);

// Runs `body` (returning Status) and returns its Status, or "<work>: <exception text>".
template <typename F>
Status Caught(std::string_view work, F&& body) noexcept {
  try {
    RunCaughtStep(work);
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    return Errorf("{}: 内存不足", work);
  } catch (const std::exception& e) {
    return Errorf("{}: {}", work, e.what());
  } catch (...) {
    return Errorf("{}: 未知异常", work);
  }
}

}  // namespace tr

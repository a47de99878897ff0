// How the service answers the signals a service manager and logrotate send:
//   SIGTERM, SIGINT  the first stops the service cleanly (`stop`, run on the signal thread); a
//                    second one while that runs writes the buffered log lines and ends the
//                    process at once with status 1
//   SIGHUP           reopens the log files by name (`reopen`)
// The signals are blocked in every thread and taken by one thread with sigwait, so no handler
// runs inside other code.
#pragma once

#include <functional>

namespace tr {

// Blocks the three signals in the calling thread and so in every thread it starts afterwards.
// Call before the first thread starts.
void BlockServiceSignals();

struct SignalActions {
  std::function<void()> stop;
  std::function<void()> reopen;
};

// Starts the thread that waits for the signals; it lives until the process ends.
void StartSignalThread(SignalActions actions);

}  // namespace tr

#include "app/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "log/process_log.h"

namespace tr {
namespace {

sigset_t ServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

const char* Name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGHUP";
  }
}

}  // namespace

void BlockServiceSignals() {
  sigset_t set = ServiceSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartSignalThread(SignalActions actions) {
  std::thread([actions = std::move(actions)] {
    const sigset_t set = ServiceSignals();
    bool stopping = false;
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (signal == SIGHUP) {
        plog::Printf("收到信号 SIGHUP，重新打开日志文件");
        if (actions.reopen) actions.reopen();
        continue;
      }
      if (stopping) {
        plog::Printf("再次收到信号 {}，立即退出", Name(signal));
        plog::Flush();
        std::_Exit(1);
      }
      stopping = true;
      plog::Printf("收到信号 {}，停止接受新连接，等待处理中的请求完成...", Name(signal));
      // The stop runs on its own thread, so that this one keeps listening for a second signal.
      std::thread(actions.stop).detach();
    }
  }).detach();
}

}  // namespace tr

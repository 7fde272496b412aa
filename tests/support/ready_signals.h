// Counts the ready signals (SIGUSR1) that one server process sends, on top
// of the harness's own handler: the server sends one when it starts and one
// at every reset.
//
//   ReadySignalCounter ready(server.pid());
//   kill(server.pid(), SIGHUP);
//   EXPECT_TRUE(ready.WaitFor(1));
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace hwtest {

// The signals counted since the counter was made.
inline std::atomic<int> readySignals;

namespace ready_signals_internal {
inline std::atomic<pid_t> countedPid;
inline struct sigaction harnessAction;

inline void CountReadySignal(int sig, siginfo_t* info, void* context) {
  if (info && info->si_pid == countedPid.load()) readySignals++;
  if ((harnessAction.sa_flags & SA_SIGINFO) && harnessAction.sa_sigaction)
    harnessAction.sa_sigaction(sig, info, context);
}
}  // namespace ready_signals_internal

class ReadySignalCounter {
 public:
  explicit ReadySignalCounter(pid_t server) {
    using namespace ready_signals_internal;
    readySignals = 0;
    countedPid = server;
    struct sigaction sa {};
    sa.sa_sigaction = CountReadySignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &harnessAction);
  }
  ~ReadySignalCounter() {
    using namespace ready_signals_internal;
    sigaction(SIGUSR1, &harnessAction, nullptr);
    countedPid = 0;
  }
  ReadySignalCounter(const ReadySignalCounter&) = delete;
  ReadySignalCounter& operator=(const ReadySignalCounter&) = delete;

  // Waits until at least n signals arrived.
  bool WaitFor(int n, int timeoutMs = 10000) const {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      if (readySignals.load() >= n) return true;
      usleep(10000);
    }
    return readySignals.load() >= n;
  }
};

}  // namespace hwtest

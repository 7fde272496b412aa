// Signal handling: the handlers only set flags (and the scheduler's clock)
// and keep errno, so they may interrupt the server anywhere.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <sys/time.h>

#include "dix/dispatch.h"
#include "os/os.h"
#include "os/waitfor.h"

bool SmartScheduleDisable = false;
long SmartScheduleInterval = 20;
long SmartScheduleSlice = 20;
long SmartScheduleMaxSlice = 200;
volatile long SmartScheduleTime = 0;
volatile long SmartScheduleTurnEnd = LONG_MAX;
volatile bool SmartScheduleIdle = false;
volatile bool SmartScheduleTimerStopped = false;

namespace {

int BlockedSignalCount = 0;
sigset_t PreviousSignalMask;

bool SetIntervalTimer(long milliseconds) {
  itimerval timer{};
  timer.it_interval.tv_sec = milliseconds / 1000;
  timer.it_interval.tv_usec = (milliseconds % 1000) * 1000;
  timer.it_value = timer.it_interval;
  return setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

}  // namespace

OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler) {
  struct sigaction act {}, oact{};
  sigemptyset(&act.sa_mask);
  if (handler != SIG_IGN) sigaddset(&act.sa_mask, sig);
  act.sa_flags = 0;
  act.sa_handler = handler;
  if (sigaction(sig, &act, &oact) != 0) return SIG_ERR;
  return oact.sa_handler;
}

void GiveUp(int) {
  int saved = errno;
  dispatchException |= DE_TERMINATE;
  isItTimeToYield = 1;
  WakeWait();
  errno = saved;
}

void AutoResetServer(int) {
  int saved = errno;
  dispatchException |= DE_RESET;
  isItTimeToYield = 1;
  WakeWait();
  errno = saved;
}

void OsBlockSignals() {
  if (BlockedSignalCount++ == 0) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGIO, SIGVTALRM, SIGWINCH}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &PreviousSignalMask);
  }
}

void OsReleaseSignals() {
  if (BlockedSignalCount > 0 && --BlockedSignalCount == 0) sigprocmask(SIG_SETMASK, &PreviousSignalMask, nullptr);
}

void SmartScheduleTimer(int) {
  int saved = errno;
  SmartScheduleTime = SmartScheduleTime + SmartScheduleInterval;
  if (SmartScheduleTime >= SmartScheduleTurnEnd) isItTimeToYield = 1;
  if (SmartScheduleIdle) {
    SetIntervalTimer(0);
    SmartScheduleTimerStopped = true;
  }
  errno = saved;
}

bool SmartScheduleStartTimer() {
  SmartScheduleTimerStopped = false;
  return SetIntervalTimer(SmartScheduleInterval);
}

bool SmartScheduleInit() {
  if (SmartScheduleDisable) return true;
  struct sigaction act {};
  act.sa_handler = SmartScheduleTimer;
  sigemptyset(&act.sa_mask);
  sigaddset(&act.sa_mask, SIGALRM);
  act.sa_flags = 0;
  if (sigaction(SIGALRM, &act, nullptr) < 0) {
    perror("sigaction for smart scheduler");
    return false;
  }
  if (!SmartScheduleStartTimer()) {
    perror("scheduling timer");
    return false;
  }
  // The wait loop starts the timer again when there is work.
  SetIntervalTimer(0);
  SmartScheduleTimerStopped = true;
  return true;
}

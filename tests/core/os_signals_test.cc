#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "dix/dispatch.h"
#include "os/os.h"

namespace {

struct sigaction CurrentAction(int sig) {
  struct sigaction act {};
  sigaction(sig, nullptr, &act);
  return act;
}

bool IsBlocked(int sig) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

bool TimerRunning() {
  itimerval timer{};
  getitimer(ITIMER_REAL, &timer);
  return timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
}

struct HandlerCase {
  int sig;
  OsSigHandlerPtr handler;
  int bit;
};

TEST(Signals, HandlersSetTheirBitAndKeepErrno) {
  const HandlerCase cases[] = {
      {SIGTERM, GiveUp, DE_TERMINATE},
      {SIGINT, GiveUp, DE_TERMINATE},
      {SIGHUP, AutoResetServer, DE_RESET},
  };
  for (const HandlerCase& c : cases) {
    OsSigHandlerPtr previous = OsSignal(c.sig, c.handler);
    dispatchException = 0;
    isItTimeToYield = 0;
    errno = EDOM;
    raise(c.sig);
    EXPECT_EQ(errno, EDOM) << c.sig;
    EXPECT_EQ(dispatchException, c.bit) << c.sig;
    EXPECT_EQ(isItTimeToYield, 1) << c.sig;
    OsSignal(c.sig, previous);
  }
}

TEST(Signals, HandlersAddToPendingBits) {
  dispatchException = DE_PRIORITYCHANGE;
  GiveUp(0);
  AutoResetServer(0);
  EXPECT_EQ(dispatchException, DE_PRIORITYCHANGE | DE_TERMINATE | DE_RESET);
  dispatchException = 0;
  isItTimeToYield = 0;
}

TEST(Signals, OsSignalInstallsWithoutFlagsAndBlocksTheSignalItself) {
  OsSigHandlerPtr original = OsSignal(SIGHUP, AutoResetServer);
  EXPECT_EQ(OsSignal(SIGHUP, GiveUp), AutoResetServer) << "returns the previous handler";
  struct sigaction act = CurrentAction(SIGHUP);
  EXPECT_EQ(act.sa_handler, GiveUp);
  EXPECT_EQ(act.sa_flags & (SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK), 0);
  EXPECT_EQ(sigismember(&act.sa_mask, SIGHUP), 1);

  OsSignal(SIGPIPE, SIG_IGN);
  act = CurrentAction(SIGPIPE);
  EXPECT_EQ(act.sa_handler, SIG_IGN);
  EXPECT_EQ(sigismember(&act.sa_mask, SIGPIPE), 0) << "no mask for an ignored signal";
  raise(SIGPIPE);  // ignored: the test goes on

  OsSignal(SIGHUP, original);
}

TEST(Signals, BlockingNests) {
  const int asyncSignals[] = {SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGIO, SIGVTALRM, SIGWINCH};
  ASSERT_FALSE(IsBlocked(SIGALRM));
  OsBlockSignals();
  for (int sig : asyncSignals) EXPECT_TRUE(IsBlocked(sig)) << sig;
  EXPECT_FALSE(IsBlocked(SIGTERM)) << "termination is never held back";
  OsBlockSignals();
  OsReleaseSignals();
  EXPECT_TRUE(IsBlocked(SIGALRM)) << "an inner release keeps the block";
  OsReleaseSignals();
  for (int sig : asyncSignals) EXPECT_FALSE(IsBlocked(sig)) << sig;
  OsReleaseSignals();  // unbalanced: changes nothing
  EXPECT_FALSE(IsBlocked(SIGALRM));
  OsBlockSignals();
  EXPECT_TRUE(IsBlocked(SIGALRM)) << "the count did not go below zero";
  OsReleaseSignals();
}

void MarkerHandler(int) {}

TEST(SmartSchedule, DisabledInitTouchesNothing) {
  OsSignal(SIGALRM, MarkerHandler);
  SmartScheduleDisable = true;
  EXPECT_TRUE(SmartScheduleInit());
  EXPECT_EQ(CurrentAction(SIGALRM).sa_handler, MarkerHandler);
  SmartScheduleDisable = false;
}

TEST(SmartSchedule, TimerTicksAndStopsWhenIdle) {
  // Real ticks stay pending while the test looks at the clock.
  OsBlockSignals();
  SmartScheduleInterval = 20;
  SmartScheduleIdle = false;
  ASSERT_TRUE(SmartScheduleInit());
  struct sigaction act = CurrentAction(SIGALRM);
  EXPECT_EQ(act.sa_handler, SmartScheduleTimer);
  EXPECT_EQ(sigismember(&act.sa_mask, SIGALRM), 1);
  EXPECT_TRUE(SmartScheduleTimerStopped);
  EXPECT_FALSE(TimerRunning()) << "the wait loop starts it when there is work";

  EXPECT_TRUE(SmartScheduleStartTimer());
  EXPECT_FALSE(SmartScheduleTimerStopped);
  EXPECT_TRUE(TimerRunning());

  SmartScheduleTime = 100;
  errno = ERANGE;
  SmartScheduleTimer(SIGALRM);
  EXPECT_EQ(SmartScheduleTime, 120);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_TRUE(TimerRunning()) << "keeps ticking while the server is busy";

  SmartScheduleIdle = true;
  SmartScheduleTimer(SIGALRM);
  EXPECT_EQ(SmartScheduleTime, 140);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_TRUE(SmartScheduleTimerStopped);
  EXPECT_FALSE(TimerRunning());

  SmartScheduleIdle = false;
  OsReleaseSignals();  // a pending tick, if any, only advances the clock
}

// The tick that reaches the end of the running client's turn tells the
// request loop to yield; ticks before it, and ticks between turns, do not.
TEST(SmartSchedule, TickAtTheEndOfATurnYields) {
  OsBlockSignals();
  SmartScheduleInterval = 20;
  SmartScheduleIdle = false;
  struct Case {
    long now;
    long turnEnd;
    bool yields;
  } cases[] = {{100, 140, false}, {100, 120, true}, {100, 110, true}, {100, LONG_MAX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " to " << c.turnEnd);
    SmartScheduleTime = c.now;
    SmartScheduleTurnEnd = c.turnEnd;
    isItTimeToYield = false;
    SmartScheduleTimer(SIGALRM);
    EXPECT_EQ(isItTimeToYield != 0, c.yields);
  }
  SmartScheduleTurnEnd = LONG_MAX;
  isItTimeToYield = false;
  OsReleaseSignals();
}

}  // namespace

// Server timers against an injected clock, and the wait loop's time-out.
#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>
#include <vector>

#include "dix/dixutils.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace {

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

struct Fired {
  std::string name;
  uint32_t now;
};
std::vector<Fired> fired;

// A timer's argument: its name and the delay its callback answers.
struct Behaviour {
  const char* name;
  uint32_t rearm;
};

uint32_t Record(OsTimerPtr, uint32_t now, void* arg) {
  auto* b = static_cast<Behaviour*>(arg);
  fired.push_back({b->name, now});
  return b->rearm;
}

class ConnTimer : public testing::Test {
 protected:
  void SetUp() override {
    fired.clear();
    SetTimeSourceForTesting(FakeClock);
    fakeNow = 1000;
  }
  void TearDown() override {
    TimerInit();
    SetTimeSourceForTesting(nullptr);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Fired& f : fired) out.push_back(f.name);
    return out;
  }
};

TEST_F(ConnTimer, EqualExpiriesFireInTheOrderSet) {
  Behaviour a{"a", 0}, b{"b", 0}, c{"c", 0}, early{"early", 0};
  OsTimerPtr ta = TimerSet(nullptr, 0, 100, Record, &a);
  OsTimerPtr tb = TimerSet(nullptr, 0, 100, Record, &b);
  OsTimerPtr tc = TimerSet(nullptr, TimerFlagAbsolute, 1100, Record, &c);
  OsTimerPtr te = TimerSet(nullptr, 0, 50, Record, &early);
  fakeNow = 1099;
  TimerCheck();
  EXPECT_EQ(Names(), std::vector<std::string>{"early"});
  fakeNow = 1100;
  TimerCheck();
  EXPECT_EQ(Names(), (std::vector<std::string>{"early", "a", "b", "c"}));
  for (OsTimerPtr t : {ta, tb, tc, te}) TimerFree(t);
}

TEST_F(ConnTimer, OrderHoldsAcrossTheClockWrap) {
  fakeNow = 0xFFFFFF00u;
  Behaviour before{"before", 0}, after{"after", 0}, later{"later", 0};
  OsTimerPtr t1 = TimerSet(nullptr, 0, 0x300, Record, &later);   // wraps to 0x200
  OsTimerPtr t2 = TimerSet(nullptr, 0, 0x80, Record, &before);   // 0xFFFFFF80
  OsTimerPtr t3 = TimerSet(nullptr, 0, 0x180, Record, &after);   // wraps to 0x80
  fakeNow = 0xFFFFFFF0u;
  TimerCheck();
  EXPECT_EQ(Names(), std::vector<std::string>{"before"});
  fakeNow = 0x100;
  TimerCheck();
  EXPECT_EQ(Names(), (std::vector<std::string>{"before", "after"}));
  fakeNow = 0x200;
  TimerCheck();
  EXPECT_EQ(Names(), (std::vector<std::string>{"before", "after", "later"}));
  for (OsTimerPtr t : {t1, t2, t3}) TimerFree(t);
}

TEST_F(ConnTimer, CallbackResultReArmsFromTheMomentOfFiring) {
  Behaviour tick{"tick", 30};
  OsTimerPtr t = TimerSet(nullptr, 0, 100, Record, &tick);
  fakeNow = 1105;  // fires late; the next expiry counts from now
  TimerCheck();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].now, 1105u);
  EXPECT_EQ(t->expires, 1135u);
  fakeNow = 1134;
  TimerCheck();
  EXPECT_EQ(fired.size(), 1u);
  fakeNow = 1135;
  TimerCheck();
  EXPECT_EQ(fired.size(), 2u);
  tick.rearm = 0;
  fakeNow = 1165;
  TimerCheck();
  EXPECT_EQ(fired.size(), 3u);
  fakeNow = 5000;
  TimerCheck();
  EXPECT_EQ(fired.size(), 3u);  // stays inactive
  TimerFree(t);
}

TEST_F(ConnTimer, PastAbsoluteTimeFiresInsideTimerSet) {
  Behaviour late{"late", 250};
  OsTimerPtr t = TimerSet(nullptr, TimerFlagAbsolute, 900, Record, &late);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Names(), std::vector<std::string>{"late"});
  EXPECT_EQ(t->expires, 1250u);
  fakeNow = 1250;
  TimerCheck();
  EXPECT_EQ(fired.size(), 2u);
  TimerFree(t);
}

TEST_F(ConnTimer, CancelDisarmAndFireOld) {
  Behaviour old{"old", 0}, fresh{"fresh", 0};
  OsTimerPtr t = TimerSet(nullptr, 0, 100, Record, &old);
  TimerCancel(t);
  TimerCancel(nullptr);
  fakeNow = 2000;
  TimerCheck();
  EXPECT_TRUE(fired.empty());

  // A delay of 0 disarms; with FireOld the old callback runs once first.
  TimerSet(t, 0, 100, Record, &old);
  EXPECT_EQ(TimerSet(t, TimerFlagFireOld, 0, Record, &fresh), t);
  EXPECT_EQ(Names(), std::vector<std::string>{"old"});
  fakeNow = 3000;
  TimerCheck();
  EXPECT_EQ(fired.size(), 1u);

  // Re-arming an armed timer replaces its callback and time.
  TimerSet(t, 0, 100, Record, &old);
  TimerSet(t, 0, 50, Record, &fresh);
  fakeNow = 3100;
  TimerCheck();
  EXPECT_EQ(Names(), (std::vector<std::string>{"old", "fresh"}));
  TimerFree(t);
  TimerFree(nullptr);
}

TEST_F(ConnTimer, ForceFiresOnlyActiveTimers) {
  Behaviour f{"forced", 0};
  OsTimerPtr t = TimerSet(nullptr, 0, 1000, Record, &f);
  EXPECT_TRUE(TimerForce(t));
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_FALSE(TimerForce(t));
  EXPECT_EQ(fired.size(), 1u);
  TimerFree(t);
}

TEST_F(ConnTimer, InitFreesActiveTimers) {
  Behaviour a{"a", 0};
  TimerSet(nullptr, 0, 100, Record, &a);
  TimerSet(nullptr, 0, 200, Record, &a);
  TimerInit();  // leak-checked: both are freed
  fakeNow = 5000;
  TimerCheck();
  EXPECT_TRUE(fired.empty());
}

TEST_F(ConnTimer, DueTimerEndsTheWait) {
  // Nothing to read; the due timer gives select a zero time-out and the
  // call returns once it has fired.
  Behaviour due{"due", 0};
  OsTimerPtr t = TimerSet(nullptr, 0, 10, Record, &due);
  fakeNow = 1010;
  int ready[MAXCLIENTS];
  EXPECT_EQ(WaitForSomething(ready), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"due"});
  TimerFree(t);
}

TEST(ConnWait, AdjustWaitForDelayOnlyShortens) {
  timeval* none = nullptr;
  AdjustWaitForDelay(&none, 1500);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->tv_sec, 1);
  EXPECT_EQ(none->tv_usec, 500000);

  timeval given{2, 0};
  timeval* wt = &given;
  AdjustWaitForDelay(&wt, 3000);
  EXPECT_EQ(wt, &given);
  EXPECT_EQ(given.tv_sec, 2);
  AdjustWaitForDelay(&wt, 250);
  EXPECT_EQ(given.tv_sec, 0);
  EXPECT_EQ(given.tv_usec, 250000);
}

TEST(ConnWait, Mffs) {
  EXPECT_EQ(mffs(0), 0);
  EXPECT_EQ(mffs(1), 1);
  EXPECT_EQ(mffs(0x80000000u), 32);
  EXPECT_EQ(mffs(0x00F0u), 5);
}

}  // namespace

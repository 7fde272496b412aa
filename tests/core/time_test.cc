#include <gtest/gtest.h>

#include "os/os.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"

// Found by argument-dependent lookup: TimeStamp lives in the global namespace.
static bool operator==(TimeStamp a, TimeStamp b) {
  return a.months == b.months && a.milliseconds == b.milliseconds;
}
static void PrintTo(TimeStamp t, std::ostream* os) { *os << "(" << t.months << ", " << t.milliseconds << ")"; }

namespace {

uint32_t clockNow;
uint32_t FakeClock() { return clockNow; }

class ServerTime : public testing::Test {
 protected:
  void SetUp() override {
    SetTimeSourceForTesting(FakeClock);
    SetInputCheck(nullptr, nullptr);
    currentTime = {0, 0};
  }
  void TearDown() override {
    SetTimeSourceForTesting(nullptr);
    SetInputCheck(nullptr, nullptr);
  }
};


TEST(CompareTimeStamps, OrdersMonthsFirstThenMilliseconds) {
  struct Case {
    TimeStamp a, b;
    int expected;
  } cases[] = {
      {{0, 0}, {0, 0}, SAMETIME},
      {{0, 1}, {0, 2}, EARLIER},
      {{0, 2}, {0, 1}, LATER},
      {{1, 0}, {0, 4294967295u}, LATER},  // a month beats any millisecond count
      {{0, 4294967295u}, {1, 0}, EARLIER},
      {{0, 0x80000000u}, {0, 0x7FFFFFFFu}, LATER},  // unsigned, not signed
      {{4294967295u, 5}, {0, 5}, LATER},
      {{7, 9}, {7, 9}, SAMETIME},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTimeStamps(c.a, c.b), c.expected)
        << "(" << c.a.months << "," << c.a.milliseconds << ") vs (" << c.b.months << "," << c.b.milliseconds
        << ")";
  }
}

TEST_F(ServerTime, ClientTimeNearestToTheServerTime) {
  struct Case {
    TimeStamp now;
    uint32_t client;
    TimeStamp expected;
  } cases[] = {
      {{5, 1000}, 0, {5, 1000}},                 // CurrentTime is the server time itself
      {{5, 1000}, 999, {5, 999}},
      {{5, 1000}, 2000, {5, 2000}},
      // Exactly half a month either way stays in this month.
      {{5, 0x80000000u}, 0, {5, 0x80000000u}},
      {{5, 0x80000001u}, 1, {5, 1}},
      {{5, 0x80000002u}, 1, {6, 1}},             // below by 2^31 + 1: next month
      {{5, 1}, 0x80000001u, {5, 0x80000001u}},
      {{5, 1}, 0x80000002u, {4, 0x80000002u}},   // above by 2^31 + 1: previous month
      {{5, 0xFFFFFFF0u}, 0x10, {6, 0x10}},
      {{5, 0x10}, 0xFFFFFFF0u, {4, 0xFFFFFFF0u}},
  };
  for (const Case& c : cases) {
    currentTime = c.now;
    EXPECT_EQ(ClientTimeToServerTime(c.client), c.expected)
        << "now (" << c.now.months << "," << c.now.milliseconds << ") client " << c.client;
  }
}

TEST_F(ServerTime, ClientTimeZeroIsExactlyTheServerTime) {
  currentTime = {3, 0xFFFFFFFFu};
  EXPECT_EQ(ClientTimeToServerTime(CurrentTime), (TimeStamp{3, 0xFFFFFFFFu}));
}

TEST_F(ServerTime, UpdateFollowsTheClockAndCountsWraps) {
  clockNow = 100;
  UpdateCurrentTime();
  EXPECT_EQ(currentTime, (TimeStamp{0, 100}));
  clockNow = 0xFFFFFFFFu;
  UpdateCurrentTime();
  EXPECT_EQ(currentTime, (TimeStamp{0, 0xFFFFFFFFu}));
  clockNow = 3;  // the 32-bit clock wrapped: a month has passed
  UpdateCurrentTime();
  EXPECT_EQ(currentTime, (TimeStamp{1, 3}));
  UpdateCurrentTime();  // same reading: no change, no extra month
  EXPECT_EQ(currentTime, (TimeStamp{1, 3}));
}

TEST_F(ServerTime, UpdateIfFollowsTheClockAndCountsWraps) {
  currentTime = {2, 0xFFFFFF00u};
  clockNow = 0xFFFFFF80u;
  UpdateCurrentTimeIf();
  EXPECT_EQ(currentTime, (TimeStamp{2, 0xFFFFFF80u}));
  clockNow = 0x10;
  UpdateCurrentTimeIf();
  EXPECT_EQ(currentTime, (TimeStamp{3, 0x10}));
}

TEST_F(ServerTime, UpdateIfLeavesTheTimeWhileInputIsPending) {
  int head = 4, tail = 7;
  SetInputCheck(&head, &tail);
  currentTime = {0, 50};
  clockNow = 90;
  UpdateCurrentTimeIf();
  EXPECT_EQ(currentTime, (TimeStamp{0, 50}));

  // UpdateCurrentTime processes the input first and then moves on.
  UpdateCurrentTime();
  EXPECT_EQ(currentTime, (TimeStamp{0, 90}));

  tail = head;  // ring drained
  clockNow = 120;
  UpdateCurrentTimeIf();
  EXPECT_EQ(currentTime, (TimeStamp{0, 120}));
}

TEST(InputCheck, PendingWhileTheTwoWordsDiffer) {
  SetInputCheck(nullptr, nullptr);
  EXPECT_FALSE(InputCheckPending());
  int head = 0, tail = 0;
  SetInputCheck(&head, nullptr);
  EXPECT_FALSE(InputCheckPending());  // half-installed: never pending
  SetInputCheck(&head, &tail);
  EXPECT_FALSE(InputCheckPending());
  tail = 1;
  EXPECT_TRUE(InputCheckPending());
  head = 1;
  EXPECT_FALSE(InputCheckPending());
  // The server's always-check pair: two different constants.
  static const int alwaysCheck[2] = {0, 1};
  SetInputCheck(&alwaysCheck[0], &alwaysCheck[1]);
  EXPECT_TRUE(InputCheckPending());
  SetInputCheck(nullptr, nullptr);
}

}  // namespace

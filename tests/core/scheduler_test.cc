// The smart scheduler's choice of the next client, its priorities and its
// time slices, driven with a made-up scheduler clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "os/os.h"

namespace {

class SmartScheduler : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(records_, 0, sizeof(records_));
    for (int i = 1; i < kClients; i++) clients[i] = &records_[i];
    for (int i = 1; i < kClients; i++) records_[i].index = i;
    std::memset(SmartLastIndex, 0, sizeof(SmartLastIndex));
    SmartLastClient = nullptr;
    SmartScheduleTime = 0;
    SmartScheduleInterval = 20;
    SmartScheduleSlice = 20;
    SmartScheduleMaxSlice = 200;
  }
  void TearDown() override {
    for (int i = 1; i < kClients; i++) clients[i] = nullptr;
    SmartLastClient = nullptr;
  }
  int Pick(std::vector<int> ready) { return SmartScheduleClient(ready.data(), static_cast<int>(ready.size())); }

  static constexpr int kClients = 8;
  ClientRecord records_[kClients];
};

TEST_F(SmartScheduler, EqualPrioritiesTakeTurns) {
  // The winner is the ready client farthest round the 256 slots from the
  // one served last at its priority: every client gets its turn.
  EXPECT_EQ(Pick({1, 2, 3}), 3);
  EXPECT_EQ(Pick({1, 2, 3}), 2);
  EXPECT_EQ(Pick({1, 2, 3}), 1);
  EXPECT_EQ(Pick({1, 2, 3}), 3);
  // The order of the ready list does not matter.
  EXPECT_EQ(Pick({2, 3, 1}), 2);
}

TEST_F(SmartScheduler, TwoBusyClientsAlternate) {
  int last = Pick({1, 2});
  for (int i = 0; i < 6; i++) {
    const int next = Pick({1, 2});
    EXPECT_NE(next, last);
    last = next;
  }
}

TEST_F(SmartScheduler, HigherPriorityWins) {
  records_[4].schedPriority = 3;
  EXPECT_EQ(Pick({1, 4, 5}), 4);
  EXPECT_EQ(Pick({1, 4, 5}), 4);
}

TEST_F(SmartScheduler, BusyClientAtMinusTenLosesToFreshClient) {
  records_[1].schedPriority = -10;
  records_[1].schedCheckTick = 0;
  EXPECT_EQ(Pick({1, 2}), 2);
}

TEST_F(SmartScheduler, IdleClientRegainsPriority) {
  records_[1].schedPriority = -5;
  records_[1].schedCheckTick = 0;
  SmartScheduleTime = 40;  // two slices of 20 ms
  Pick({1});
  EXPECT_EQ(records_[1].schedPriority, -4);
  EXPECT_EQ(records_[1].schedCheckTick, 40);
  // Seen again at once: no further step.
  Pick({1});
  EXPECT_EQ(records_[1].schedPriority, -4);
}

TEST_F(SmartScheduler, PositivePriorityIsNotRaisedByIdling) {
  records_[1].schedPriority = 2;
  SmartScheduleTime = 1000;
  Pick({1});
  EXPECT_EQ(records_[1].schedPriority, 2);
}

TEST_F(SmartScheduler, SliceGrowsForALoneClientAndResets) {
  EXPECT_EQ(Pick({1}), 1);
  EXPECT_EQ(records_[1].schedStartTick, 0);
  EXPECT_EQ(SmartLastClient, &records_[1]);
  SmartScheduleTime = 1000;  // not yet over a second
  Pick({1});
  EXPECT_EQ(SmartScheduleSlice, 20);
  const long expected[] = {40, 60, 80, 100, 120, 140, 160, 180, 200, 200, 200};
  for (long slice : expected) {
    SmartScheduleTime = SmartScheduleTime + 20;
    Pick({1});
    EXPECT_EQ(SmartScheduleSlice, slice);
  }
  // A second ready client brings the slice back to the interval.
  Pick({1, 2});
  EXPECT_EQ(SmartScheduleSlice, 20);
}

TEST_F(SmartScheduler, StartTickOnlyChangesWhenTheChoiceChanges) {
  SmartScheduleTime = 5;
  Pick({1});
  SmartScheduleTime = 9;
  Pick({1});
  EXPECT_EQ(records_[1].schedStartTick, 5);
  Pick({2});
  EXPECT_EQ(records_[2].schedStartTick, 9);
}

}  // namespace

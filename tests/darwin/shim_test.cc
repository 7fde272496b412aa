// The front end's shim without a server or a front end: port messages
// queued for the main thread from any thread (with a copy of their data).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"

namespace {

TEST(PortMessages, AreQueuedInOrderWithACopyOfTheirData) {
  QuartzTakePortMessages();
  uint32_t index = 7;
  std::thread serverThread([&index] {
    QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
    QuartzMessageMainThread(MainMsgWindowCheck, &index, sizeof index);
    QuartzMessageMainThread(MainMsgActivate, &index, 0);  // no length: no data
  });
  serverThread.join();
  index = 99;  // the message kept its own copy
  ASSERT_TRUE(QuartzWaitForPortMessage(MainMsgActivate, 0));
  const std::vector<QuartzPortMessage> got = QuartzTakePortMessages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, MainMsgServerStarted);
  EXPECT_TRUE(got[0].data.empty());
  EXPECT_EQ(got[1].id, MainMsgWindowCheck);
  EXPECT_EQ(got[1].data, (std::vector<uint8_t>{7, 0, 0, 0}));
  EXPECT_EQ(got[2].id, MainMsgActivate);
  EXPECT_TRUE(got[2].data.empty());
  EXPECT_TRUE(QuartzTakePortMessages().empty());
  EXPECT_FALSE(QuartzWaitForPortMessage(MainMsgServerEnded, 0)) << "nothing queued";
}

TEST(PortMessages, AMainThreadThatNeverReadsKeepsOnlyTheLatest) {
  QuartzTakePortMessages();
  for (int i = 0; i < 5000; i++) QuartzMessageMainThread(MainMsgWindowCheck, &i, sizeof i);
  const std::vector<QuartzPortMessage> got = QuartzTakePortMessages();
  ASSERT_EQ(got.size(), 1024u);
  EXPECT_EQ(got.back().data, (std::vector<uint8_t>{0x87, 0x13, 0, 0})) << "4999 is the last";
}

}  // namespace

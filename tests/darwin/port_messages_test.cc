// Port messages from the X server thread to the main thread: they reach the
// front end in the order sent, each with a copy of its data (none without a
// length); while no front end exists (the headless server) nothing reads
// them, and they are dropped rather than kept for a front end made later.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/darwin/frontend_harness.h"

namespace {

using hwtest::FrontEndTest;
using hwtest::RecordingXServer;
using hwtest::RunUntilAllHandled;

hwtest::PrivateHome home;

TEST_F(FrontEndTest, MessagesArriveInOrderWithACopyOfTheirData) {
  uint32_t index = 7;
  std::thread serverThread([&index] {
    QuartzMessageMainThread(MainMsgWindowCheck, &index, sizeof index);
    QuartzMessageMainThread(MainMsgCanQuit, &index, 0);  // no length: no data
    QuartzMessageMainThread(MainMsgActivate, nullptr, 0);
  });
  serverThread.join();
  index = 99;  // the message kept its own copy
  ASSERT_TRUE(RunUntilAllHandled(*server));
  ASSERT_EQ(server->received.size(), 3u);
  EXPECT_EQ(server->received[0].id, MainMsgWindowCheck);
  EXPECT_EQ(server->received[0].data, (platform::Data{7, 0, 0, 0}));
  EXPECT_EQ(server->received[1].id, MainMsgCanQuit);
  EXPECT_TRUE(server->received[1].data.empty());
  EXPECT_EQ(server->received[2].id, MainMsgActivate);
  EXPECT_TRUE(server->received[2].data.empty());
  EXPECT_EQ(server->checkedWindowItem(), 7);
}

TEST_F(FrontEndTest, WithoutAFrontEndMessagesAreDropped) {
  platform::App().setDelegate(nullptr);
  server = nullptr;
  ASSERT_EQ(XServer::shared(), nullptr);
  const int32_t index = 2;
  std::thread serverThread([&index] {
    for (int i = 0; i < 3; i++) QuartzMessageMainThread(MainMsgWindowCheck, &index, sizeof index);
    QuartzMessageMainThread(MainMsgActivate, nullptr, 0);
  });
  serverThread.join();
  // A front end made afterwards hears only what is sent to it.
  server = platform::makeRef<RecordingXServer>();
  platform::App().setDelegate(server.get());
  const int32_t later = 5;
  QuartzMessageMainThread(MainMsgWindowCheck, &later, sizeof later);
  ASSERT_TRUE(RunUntilAllHandled(*server));
  EXPECT_EQ(server->takeReceivedIds(), std::vector<int>{MainMsgWindowCheck});
  EXPECT_EQ(server->checkedWindowItem(), 5);
}

}  // namespace

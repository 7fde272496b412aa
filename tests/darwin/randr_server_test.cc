// A RANDR size change on the server running on a thread of the test
// process, as the application runs it: the test plays the application's
// main thread, which performs the display-mode switch while the X server
// thread waits for it. A quit of the main thread while the server thread
// waits must leave neither waiting for the other.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"
#include "platform/vmac/display.h"
#include "platform/vmac/executor.h"
#include "platform/vmac/frame.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "darwin/server_thread.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

enum : uint8_t { SetScreenConfig = 2, GetScreenInfo = 5 };
enum : uint8_t { StatusSuccess = 0, StatusFailed = 3 };

// Asks for a size of the screen (at a rate, 0 for any) from a client of its
// own; the status of the reply (-1 without one).
int ChangeSize(int display, uint16_t sizeID, uint16_t rate = 0) {
  RawClient c;
  SetupInfo setup;
  if (!c.connectDisplay(display) || !c.handshake(&setup)) return -1;
  const auto ask = [&c](const Request& r) { return c.readReplyOrError(static_cast<uint16_t>(c.send(r)), 60000); };
  Packet ext = ask(c.request(X_QueryExtension).put16(5).put16(0).putString("RANDR").pad());
  if (!ext.isReply() || ext.card8(8) != 1) return -1;
  const uint8_t major = ext.card8(9);
  const uint32_t root = setup.roots[0].root;
  if (!ask(c.request(major, 0).put32(1).put32(1)).isReply()) return -1;
  Packet info = ask(c.request(major, GetScreenInfo).put32(root));
  if (!info.isReply()) return -1;
  Packet set = ask(c.request(major, SetScreenConfig)
                       .put32(root)
                       .put32(0)
                       .put32(info.card32(16))
                       .put16(sizeID)
                       .put16(1)
                       .put16(rate)
                       .put16(0));
  return set.isReply() ? set.data1() : -1;
}

class RandrServerThread : public ServerThreadSuite {
 protected:
  static void SetUpTestSuite() {
    // The main display offers 1024x768 at 75 Hz twice, at 16 and at 32 bits
    // per pixel, besides its other modes.
    ASSERT_TRUE(vmac::SelectPreset("duplicate-depths"));
    StartSuiteServer({});
  }
  static void TearDownTestSuite() {
    StopSuiteServer();
    vmac::ResetDisplaysForTest();
  }
};

TEST_F(RandrServerThread, TheMainThreadSwitchesAndAQuitWhileTheServerWaitsEndsTheWait) {
  // The main thread serving: the switch is done there, the display
  // captured in the mode asked for.
  const auto switchTo = [](uint16_t sizeID, uint16_t rate = 0) {
    std::future<int> status = std::async(std::launch::async, ChangeSize, display_, sizeID, rate);
    for (int round = 0; round < 1200 && status.wait_for(std::chrono::seconds(0)) != std::future_status::ready; round++)
      vmac::PumpMainThreadFor(50);
    return status.get();
  };
  const vmac::DisplayId main = vmac::MainDisplay();
  const int windowedWidth = vmac::CurrentMode(main).width;
  ASSERT_EQ(switchTo(2), StatusSuccess);
  EXPECT_EQ(vmac::CurrentMode(main).width, 1280);
  EXPECT_TRUE(vmac::IsCaptured(main));
  EXPECT_TRUE(QuartzIsInFullScreenMode());

  // A frame made while the display is captured stays above the shield.
  const std::vector<vmac::FrameId> before = vmac::AllFrames();
  XcbClient client(display_);
  ASSERT_TRUE(client.ok());
  const xcb_window_t w = client.Window(client.root(), 20, 30, 64, 48);
  xcb_map_window(client.c(), w);
  client.Sync();
  vmac::FrameId frame = 0;
  for (vmac::FrameId f : vmac::AllFrames())
    if (std::find(before.begin(), before.end(), f) == before.end()) frame = f;
  ASSERT_NE(frame, 0u);
  const auto level = [frame] {
    vmac::FrameInfo info;
    return vmac::GetFrameInfo(frame, &info) ? info.level : -1;
  };
  EXPECT_EQ(level(), vmac::kShieldingWindowLevel);

  // The application's restore event leaves full-screen mode, and the frame
  // gets its normal level back.
  QuartzMessageServerThread(AppEventRestoreRandR, 0);
  for (int round = 0; round < 1200 && QuartzIsInFullScreenMode(); round++) vmac::PumpMainThreadFor(50);
  EXPECT_FALSE(QuartzIsInFullScreenMode());
  EXPECT_EQ(vmac::CurrentMode(main).width, windowedWidth);
  EXPECT_FALSE(vmac::IsCaptured(main));
  // (A frame locked for drawing gets it when it is unlocked.)
  EXPECT_TRUE(Eventually([&] { return level() == vmac::kNormalWindowLevel; })) << level();

  // Of two modes of one size and rate, the one with more bits per pixel
  // (the sizes: the screen's own, then 1440x900, 1280x800, 1024x640,
  // 800x500 and 1024x768).
  ASSERT_EQ(switchTo(5, 75), StatusSuccess);
  const vmac::DisplayMode mode = vmac::CurrentMode(main);
  EXPECT_EQ(mode.width, 1024);
  EXPECT_EQ(mode.refreshRate, 75);
  EXPECT_EQ(mode.bitsPerPixel, 32);

  // The main thread quits while the server thread waits for it to leave
  // full-screen mode: the server thread gives up, the change fails, and the
  // server goes on (and quits cleanly at the end of the suite).
  std::future<int> racing = std::async(std::launch::async, ChangeSize, display_, 0, 0);
  ASSERT_TRUE(Eventually([] { return QuartzMainThreadWaiters() == 1; }, 30000));
  QuartzMainThreadStopping();
  EXPECT_EQ(racing.get(), StatusFailed);
  EXPECT_EQ(QuartzMainThreadWaiters(), 0);
  keeper_->Sync();
}

}  // namespace
}  // namespace hwtest

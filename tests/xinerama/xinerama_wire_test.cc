// XINERAMA over two headless screens of 1024x768 at (0, 0) and (1024, 0):
// the one root of the combined set-up block, every query from clients of
// either byte order with its errors, what a stock client reads, and the
// servers on which it stays away (off, or one screen).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion, GetState, GetScreenCount, GetScreenSize, IsActive, QueryScreens };

ServerOptions TwoScreens(std::vector<std::string> more) {
  ServerOptions options;
  options.args = {"-headless-screens", "dual"};
  options.args.insert(options.args.end(), more.begin(), more.end());
  return options;
}

// The major opcode a client is told for XINERAMA; 0 when it is absent.
uint8_t XineramaMajor(RawClient& c) {
  const int seq = c.send(c.request(X_QueryExtension).put16(8).put16(0).putString("XINERAMA").pad());
  Packet ext = c.readReplyOrError(static_cast<uint16_t>(seq));
  EXPECT_TRUE(ext.isReply());
  return ext.card8(8) ? ext.card8(9) : 0;
}

class XineramaWire : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() { StartSharedServer(TwoScreens({"+xinerama"})); }

  void SetUp() override {
    ASSERT_TRUE(c_.connectDisplay(server_->display()) && c_.handshake(&setup_)) << c_.error();
    major_ = XineramaMajor(c_);
    ASSERT_NE(major_, 0) << "XINERAMA is present";
  }
  Packet Ask(const Request& r) { return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r))); }
  Request Xin(uint8_t minor) { return c_.request(major_, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }

  RawClient c_{GetParam()};
  SetupInfo setup_;
  uint8_t major_ = 0;
};

TEST_P(XineramaWire, TheSetUpBlockShowsOneRootOverBothScreens) {
  ASSERT_EQ(setup_.roots.size(), 1u);
  const ScreenInfo& root = setup_.roots[0];
  EXPECT_EQ(root.width, 2048);
  EXPECT_EQ(root.height, 768);
  EXPECT_GT(root.mmWidth, 0);
  // The millimetres scale with the pixels: twice as wide, as high as before.
  EXPECT_NEAR(root.mmWidth, 2.0 * root.mmHeight * 1024 / 768, 2.0);
  // The root's visual is among the shared ones, under the root's depth.
  bool rootVisualListed = false;
  for (const DepthInfo& depth : root.depths)
    for (const VisualInfo& visual : depth.visuals)
      if (visual.id == root.rootVisual) rootVisualListed = depth.depth == root.rootDepth;
  EXPECT_TRUE(rootVisualListed);
}

TEST_P(XineramaWire, EveryQueryAnswersTheCombinedScreen) {
  Packet version = Ask(Xin(QueryVersion).put8(1).put8(1).put16(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 1);

  Packet state = Ask(Xin(GetState).put32(Root()));
  ASSERT_TRUE(state.isReply());
  EXPECT_EQ(state.data1(), 1);
  EXPECT_EQ(state.replyLength(), 0u);

  Packet count = Ask(Xin(GetScreenCount).put32(Root()));
  ASSERT_TRUE(count.isReply());
  EXPECT_EQ(count.data1(), 2);

  for (uint32_t screen : {0u, 1u}) {
    Packet size = Ask(Xin(GetScreenSize).put32(Root()).put32(screen));
    ASSERT_TRUE(size.isReply()) << screen;
    EXPECT_EQ(size.card32(8), 1024u) << screen;
    EXPECT_EQ(size.card32(12), 768u) << screen;
    EXPECT_EQ(size.card32(16), 0u) << "nothing else is echoed";
  }

  Packet active = Ask(Xin(IsActive));
  ASSERT_TRUE(active.isReply());
  EXPECT_EQ(active.card32(8), 1u);

  Packet screens = Ask(Xin(QueryScreens));
  ASSERT_TRUE(screens.isReply());
  ASSERT_EQ(screens.card32(8), 2u);
  ASSERT_EQ(screens.replyLength(), 4u);
  const std::vector<uint16_t> expected = {0, 0, 1024, 768, 1024, 0, 1024, 768};
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(screens.card16(32 + 2 * i), expected[i]) << "field " << i;
}

TEST_P(XineramaWire, BadRequestsGetTheirErrors) {
  const uint32_t noWindow = setup_.ridBase + 77;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;  // checked for the errors that carry one
  };
  const Case cases[] = {
      {"version without its client version", Xin(QueryVersion).encode(), BadLength, 0},
      {"version with a word more", Xin(QueryVersion).put32(0x00010001).put32(0).encode(), BadLength, 0},
      {"state of no window", Xin(GetState).put32(noWindow).encode(), BadWindow, noWindow},
      {"state without a window", Xin(GetState).encode(), BadLength, 0},
      {"count of no window", Xin(GetScreenCount).put32(noWindow).encode(), BadWindow, noWindow},
      {"count without a window", Xin(GetScreenCount).encode(), BadLength, 0},
      {"size of no window", Xin(GetScreenSize).put32(noWindow).put32(0).encode(), BadWindow, noWindow},
      {"size of a third screen", Xin(GetScreenSize).put32(Root()).put32(2).encode(), BadValue, 2},
      {"size of a far screen", Xin(GetScreenSize).put32(Root()).put32(0x80000000u).encode(), BadValue, 0x80000000u},
      {"size without a screen", Xin(GetScreenSize).put32(Root()).encode(), BadLength, 0},
      {"is active with a word more", Xin(IsActive).put32(0).encode(), BadLength, 0},
      {"screens with a word more", Xin(QueryScreens).put32(0).encode(), BadLength, 0},
      {"no such request", Xin(6).encode(), BadRequest, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(c_.errorOf(c.bytes, &value), c.error) << c.what;
    if (c.error == BadWindow || c.error == BadValue) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
  // The connection still serves.
  EXPECT_TRUE(Ask(Xin(IsActive)).isReply());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XineramaWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "l" : "B"; });

TEST(XineramaHeadless, XdpyinfoShowsTwoHeadsOnOneRoot) {
  ServerHarness server(TwoScreens({"+xinerama"}));
  ASSERT_TRUE(server.start()) << server.serverOutput();
  CommandResult r = server.run({"xdpyinfo", "-ext", "XINERAMA"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"number of screens:    1", "screen #0:", "dimensions:    2048x768 pixels",
                                 "XINERAMA version 1.1", "head #0: 1024x768 @ 0,0", "head #1: 1024x768 @ 1024,0"}))
      << r.out;
  EXPECT_EQ(r.out.find("screen #1:"), std::string::npos) << r.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// Screens of different sizes, the second lower down: the combined root
// reaches the furthest right and bottom edges. A list that is not one is
// refused at start-up.
TEST(XineramaHeadless, ScreensComeFromTheListGiven) {
  ServerOptions options;
  options.args = {"-headless-screens", "800x600+0+0,640x480+800+200", "+xinerama"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.serverOutput();
  CommandResult r = server.run({"xdpyinfo", "-ext", "XINERAMA"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"dimensions:    1440x680 pixels", "head #0: 800x600 @ 0,0",
                                 "head #1: 640x480 @ 800,200"}))
      << r.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();

  for (const char* bad : {"800x600", "800x600+0+0,", "0x600+0+0", "800x600+0+0;640x480+800+0", "triple"}) {
    ServerOptions refused;
    refused.args = {"-headless-screens", bad};
    refused.readyTimeoutMs = 10000;
    ServerHarness wrong(refused);
    // Its socket may already be there when it stops: wait for the exit.
    wrong.start();
    for (int waited = 0; wrong.running() && waited < 400; waited++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wrong.running()) << bad;
    EXPECT_NE(wrong.serverOutput().find("-headless-screens"), std::string::npos) << bad << wrong.serverOutput();
  }
}

// Without the switch, switched off again, or over a single screen, the
// extension is absent and every screen keeps its own root.
TEST(XineramaHeadless, AbsentWhenOffOrOverOneScreen) {
  struct Case {
    const char* what;
    ServerOptions options;
    size_t roots;
  };
  ServerOptions one;
  one.args = {"+xinerama"};
  const Case cases[] = {
      {"two screens without the switch", TwoScreens({}), 2},
      {"two screens switched on and off", TwoScreens({"+xinerama", "-xinerama"}), 2},
      {"one screen with the switch", one, 1},
  };
  for (const Case& c : cases) {
    ServerHarness server(c.options);
    ASSERT_TRUE(server.start()) << c.what << server.serverOutput();
    RawClient client;
    SetupInfo setup;
    ASSERT_TRUE(client.connectDisplay(server.display()) && client.handshake(&setup)) << c.what << client.error();
    ASSERT_EQ(setup.roots.size(), c.roots) << c.what;
    for (const ScreenInfo& root : setup.roots) {
      EXPECT_EQ(root.width, 1024) << c.what;
      EXPECT_EQ(root.height, 768) << c.what;
    }
    EXPECT_EQ(XineramaMajor(client), 0) << c.what;
    client.close();
    EXPECT_EQ(server.stop(), 0) << c.what << server.serverOutput();
  }
}

}  // namespace
}  // namespace hwtest

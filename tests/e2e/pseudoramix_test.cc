// XINERAMA on a rootless server with one X screen over both displays of the
// side-by-side desktop (a 1440x900 main display with its 22-pixel menu bar,
// a 1280x1024 one to its right, tops level): every request from clients of
// either byte order, its errors, and what a stock client reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion, GetState, GetScreenCount, GetScreenSize, IsActive, QueryScreens };

ServerOptions SideBySide(std::vector<std::string> args) {
  ServerOptions options;
  options.mode = "-rootless";
  options.env = {"HW_VMAC_PRESET=side-by-side"};
  options.args = std::move(args);
  return options;
}

class Xinerama : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() { StartSharedServer(SideBySide({"+xinerama"})); }

  void SetUp() override {
    ASSERT_TRUE(c_.connectDisplay(server_->display()) && c_.handshake(&setup_)) << c_.error();
    Packet ext = Ask(c_.request(X_QueryExtension).put16(8).put16(0).putString("XINERAMA").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "XINERAMA is present";
    major_ = ext.card8(9);
  }
  Packet Ask(const Request& r) { return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r))); }
  Request Xin(uint8_t minor) { return c_.request(major_, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }

  RawClient c_{GetParam()};
  SetupInfo setup_;
  uint8_t major_ = 0;
};

TEST_P(Xinerama, EveryRequestAnswersFromTheDisplays) {
  Packet version = Ask(Xin(QueryVersion).put8(1).put8(1).put16(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 1);

  Packet state = Ask(Xin(GetState).put32(Root()));
  ASSERT_TRUE(state.isReply());
  EXPECT_EQ(state.data1(), 1);
  EXPECT_EQ(state.card32(8), Root());

  Packet count = Ask(Xin(GetScreenCount).put32(Root()));
  ASSERT_TRUE(count.isReply());
  EXPECT_EQ(count.data1(), 2);

  struct Size {
    uint32_t screen, width, height;
  };
  for (Size s : {Size{0, 1440, 878}, Size{1, 1280, 1024}}) {
    Packet size = Ask(Xin(GetScreenSize).put32(Root()).put32(s.screen));
    ASSERT_TRUE(size.isReply()) << s.screen;
    EXPECT_EQ(size.card32(8), s.width);
    EXPECT_EQ(size.card32(12), s.height);
    EXPECT_EQ(size.card32(16), Root());
    EXPECT_EQ(size.card32(20), s.screen);
  }

  Packet active = Ask(Xin(IsActive));
  ASSERT_TRUE(active.isReply());
  EXPECT_EQ(active.card32(8), 1u);

  Packet screens = Ask(Xin(QueryScreens));
  ASSERT_TRUE(screens.isReply());
  ASSERT_EQ(screens.card32(8), 2u);
  ASSERT_EQ(screens.replyLength(), 4u);
  const std::vector<uint16_t> expected = {0, 22, 1440, 878, 1440, 0, 1280, 1024};
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(screens.card16(32 + 2 * i), expected[i]) << "field " << i;
}

TEST_P(Xinerama, BadRequestsGetTheirErrors) {
  const uint32_t noWindow = setup_.ridBase + 77;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
  };
  const Case cases[] = {
      {"version without its client version", Xin(QueryVersion).encode(), BadLength},
      {"state of no window", Xin(GetState).put32(noWindow).encode(), BadWindow},
      {"count of no window", Xin(GetScreenCount).put32(noWindow).encode(), BadWindow},
      {"count without a window", Xin(GetScreenCount).encode(), BadLength},
      {"size of no window", Xin(GetScreenSize).put32(noWindow).put32(0).encode(), BadWindow},
      {"size of a third display", Xin(GetScreenSize).put32(Root()).put32(2).encode(), BadValue},
      {"size without a display", Xin(GetScreenSize).put32(Root()).encode(), BadLength},
      {"is active with a word more", Xin(IsActive).put32(0).encode(), BadLength},
      {"screens with a word more", Xin(QueryScreens).put32(0).encode(), BadLength},
      {"no such request", Xin(6).encode(), BadRequest},
  };
  for (const Case& c : cases) EXPECT_EQ(c_.errorOf(c.bytes), c.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Xinerama, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "l" : "B"; });

TEST(XineramaStock, XdpyinfoListsOneHeadPerDisplay) {
  ServerHarness server(SideBySide({"+xinerama"}));
  ASSERT_TRUE(server.start()) << server.serverOutput();
  CommandResult r = server.run({"xdpyinfo", "-ext", "XINERAMA"});
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"XINERAMA", "head #0: 1440x878 @ 0,22", "head #1: 1280x1024 @ 1440,0"})) << r.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// The Xinerama setting is on until the user turns it off; the command line
// wins over it.
TEST(XineramaStock, TheSettingGivesItByDefaultAndTheCommandLineTakesItAway) {
  struct Case {
    std::vector<std::string> args;
    bool xinerama;
    int screens;
  };
  for (const Case& c : {Case{{}, true, 1}, Case{{"-xinerama"}, false, 2}}) {
    conn_test::TempDir home;
    ServerOptions options = SideBySide(c.args);
    options.env.push_back("HOME=" + home.path());
    ServerHarness server(options);
    ASSERT_TRUE(server.start()) << server.serverOutput();
    CommandResult r = server.run({"xdpyinfo", "-queryExtensions"});
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    EXPECT_NE(r.out.find("number of extensions"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("XINERAMA") != std::string::npos, c.xinerama) << r.out;
    EXPECT_NE(r.out.find("number of screens:    " + std::to_string(c.screens)), std::string::npos) << r.out;
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }
}

}  // namespace
}  // namespace hwtest

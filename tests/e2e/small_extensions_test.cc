// MIT-SUNDRY-NONSTANDARD and TOG-CUP on the wire, from clients of either
// byte order: the bug-compatibility mode, the reserved black and white
// entries, and read-only colours allocated by a list, on an 8-bit
// PseudoColor screen whose default colormap is dynamic.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

class SmallExtensions : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-depth", "8"};
    StartSharedServer(options);
  }

  void SetUp() override {
    c_ = std::make_unique<RawClient>(GetParam());
    ASSERT_TRUE(c_->connectDisplay(server_->display()));
    ASSERT_TRUE(c_->handshake(&setup_));
  }
  RawClient& c() { return *c_; }

  uint8_t Major(const std::string& name) {
    Packet ext = Ask(c().request(X_QueryExtension).put16(name.size()).put16(0).putString(name).pad());
    EXPECT_TRUE(ext.isReply());
    EXPECT_EQ(ext.card8(8), 1) << name << " is present";
    return ext.card8(9);
  }
  Packet Ask(const Request& r) { return c().readReplyOrError(static_cast<uint16_t>(c().send(r))); }

  std::unique_ptr<RawClient> c_;
  SetupInfo setup_;
};

TEST_P(SmallExtensions, BugModeIsSetAndReadBack) {
  const uint8_t mit = Major("MIT-SUNDRY-NONSTANDARD");
  Packet bad = Ask(c().request(mit, 0).put8(2).put8(0).put16(0));
  ASSERT_TRUE(bad.isError());
  EXPECT_EQ(bad.errorCode(), BadValue);
  EXPECT_EQ(bad.badValue(), 2u);
  for (uint8_t mode : {1, 0}) {
    Packet set = Ask(c().request(mit, 0).put8(mode).put8(0).put16(0));
    EXPECT_FALSE(set.isError());
    Packet get = Ask(c().request(mit, 1));
    ASSERT_TRUE(get.isReply());
    EXPECT_EQ(get.data1(), mode);
  }
  Packet unknown = Ask(c().request(mit, 2));
  ASSERT_TRUE(unknown.isError());
  EXPECT_EQ(unknown.errorCode(), BadRequest);
}

TEST_P(SmallExtensions, ReservedEntriesAreTheScreensBlackAndWhite) {
  const uint8_t cup = Major("TOG-CUP");
  Packet version = Ask(c().request(cup, 0).put16(1).put16(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 0);

  Packet entries = Ask(c().request(cup, 1).put32(0));
  ASSERT_TRUE(entries.isReply());
  ASSERT_EQ(entries.replyLength(), 6u);
  const ScreenInfo& screen = setup_.roots[0];
  // black, then white: pixel, red, green, blue, flags
  EXPECT_EQ(entries.card32(32), screen.blackPixel);
  EXPECT_EQ(entries.card16(36), 0);
  EXPECT_EQ(entries.card8(42), 0);
  EXPECT_EQ(entries.card32(44), screen.whitePixel);
  EXPECT_EQ(entries.card16(48), 0xffff);
  EXPECT_EQ(entries.card16(50), 0xffff);
  EXPECT_EQ(entries.card16(52), 0xffff);
  EXPECT_EQ(entries.card8(54), 0);

  Packet noScreen = Ask(c().request(cup, 1).put32(7));
  ASSERT_TRUE(noScreen.isError());
  EXPECT_EQ(noScreen.errorCode(), BadValue);
}

TEST_P(SmallExtensions, StoreColorsAllocatesReadOnlyCells) {
  const uint8_t cup = Major("TOG-CUP");
  const uint32_t cmap = setup_.roots[0].defaultColormap;
  Packet stored = Ask(c().request(cup, 2).put32(cmap).put32(0).put16(0x1234).put16(0x5678).put16(0x9abc).put8(0).put8(0));
  ASSERT_TRUE(stored.isReply());
  ASSERT_EQ(stored.replyLength(), 3u);
  EXPECT_EQ(stored.card8(42), 8) << "allocated";
  const uint32_t pixel = stored.card32(32);
  // The cell is read-only and holds the colour the reply gives back.
  Packet query = Ask(c().request(X_QueryColors).put32(cmap).put32(pixel));
  ASSERT_TRUE(query.isReply());
  EXPECT_EQ(query.card16(32), stored.card16(36));
  EXPECT_EQ(query.card16(34), stored.card16(38));
  EXPECT_EQ(query.card16(36), stored.card16(40));

  Packet empty = Ask(c().request(cup, 2).put32(cmap));
  ASSERT_TRUE(empty.isReply());
  EXPECT_EQ(empty.replyLength(), 0u);

  struct Case {
    uint32_t cmap;
    int extraBytes;
    uint8_t error;
  };
  for (const Case& k : {Case{0x0badbad0, 0, BadColor}, Case{cmap, 4, BadLength}}) {
    Request r = c().request(cup, 2).put32(k.cmap);
    for (int i = 0; i < k.extraBytes; i++) r.put8(0);
    Packet bad = Ask(r);
    ASSERT_TRUE(bad.isError());
    EXPECT_EQ(bad.errorCode(), k.error);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SmallExtensions, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "LSB" : "MSB"; });

}  // namespace
}  // namespace hwtest

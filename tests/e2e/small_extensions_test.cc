// The small extensions on the wire, from clients of either byte order, on
// an 8-bit PseudoColor screen whose default colormap is dynamic:
// MIT-SUNDRY-NONSTANDARD's bug-compatibility mode, TOG-CUP's reserved black
// and white entries and read-only colours allocated by a list, X-Resource's
// clients, resource counts and pixmap bytes, and Extended-Visual-
// Information's description of visuals.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

class SmallExtensions : public RawWireSuite {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-depth", "8"};
    StartSharedServer(options);
  }

  uint8_t Major(const std::string& name) {
    const ExtensionCodes ext = Extension(name);
    EXPECT_TRUE(ext.present()) << name << " is present";
    return ext.major;
  }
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

TEST_P(SmallExtensions, ResourceUsageOfClients) {
  const uint8_t res = Major("X-Resource");
  Packet version = Ask(c().request(res, 0).put8(1).put8(0).put16(0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 0);

  // Two 100x10 pixmaps of 8 bits per pixel (rows of 100 bytes) and a GC.
  const uint32_t root = setup_.roots[0].root;
  uint32_t id = setup_.ridBase;
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(c().errorOf(c().request(X_CreatePixmap, 8).put32(id++).put32(root).put16(100).put16(10).encode()),
              Success);
  EXPECT_EQ(c().errorOf(c().request(X_CreateGC).put32(id++).put32(root).put32(0).encode()), Success);

  Packet listed = Ask(c().request(res, 1));
  ASSERT_TRUE(listed.isReply());
  const uint32_t n = listed.card32(8);
  ASSERT_EQ(listed.replyLength(), 2 * n);
  bool found = false;
  for (uint32_t i = 0; i < n; i++) {
    EXPECT_NE(listed.card32(32 + 8 * i), 0u) << "the server itself is never listed";
    EXPECT_EQ(listed.card32(36 + 8 * i), 0x1fffffu);
    found |= listed.card32(32 + 8 * i) == setup_.ridBase;
  }
  EXPECT_TRUE(found) << "the asking client is listed";

  Packet counts = Ask(c().request(res, 2).put32(setup_.ridBase));
  ASSERT_TRUE(counts.isReply());
  std::map<std::string, uint32_t> byName;
  for (uint32_t i = 0; i < counts.card32(8); i++) {
    Packet name = Ask(c().request(X_GetAtomName).put32(counts.card32(32 + 8 * i)));
    ASSERT_TRUE(name.isReply());
    byName[name.reader().string(32, name.card16(8))] = counts.card32(36 + 8 * i);
  }
  EXPECT_EQ(byName["PIXMAP"], 2u);
  EXPECT_EQ(byName["GC"], 1u);

  Packet bytes = Ask(c().request(res, 3).put32(setup_.ridBase));
  ASSERT_TRUE(bytes.isReply());
  EXPECT_EQ(bytes.card32(8), 2000u);
  EXPECT_EQ(bytes.card32(12), 0u);

  for (uint8_t minor : {2, 3}) {
    Packet server = Ask(c().request(res, minor).put32(0x00000001));
    ASSERT_TRUE(server.isError()) << "the server's own resources are not probed";
    EXPECT_EQ(server.errorCode(), BadValue);
    EXPECT_EQ(server.badValue(), 1u);
  }
}

TEST_P(SmallExtensions, VisualsAreDescribedAsPlainAndOpaque) {
  const uint8_t evi = Major("Extended-Visual-Information");
  Packet version = Ask(c().request(evi, 0));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 1);
  EXPECT_EQ(version.card16(10), 1);

  const uint32_t visual = setup_.roots[0].rootVisual;
  // A visual of the screen, and an ID that is no visual: both echoed.
  Packet info = Ask(c().request(evi, 1).put32(2).put32(visual).put32(0x12345678));
  ASSERT_TRUE(info.isReply());
  ASSERT_EQ(info.card32(8), 2u);
  EXPECT_EQ(info.card32(12), 0u);
  EXPECT_EQ(info.replyLength(), 8u);
  const uint32_t ids[] = {visual, 0x12345678};
  for (int i = 0; i < 2; i++) {
    const size_t at = 32 + 16 * i;
    EXPECT_EQ(info.card32(at), ids[i]);
    EXPECT_EQ(info.card8(at + 4), 0) << "screen";
    EXPECT_EQ(info.card8(at + 5), 0) << "level";
    EXPECT_EQ(info.card8(at + 6), 0) << "transparency";
    EXPECT_EQ(info.card32(at + 8), 0u);
    EXPECT_EQ(info.card8(at + 12), 1) << "min hardware colormaps";
    EXPECT_EQ(info.card8(at + 13), 1) << "max hardware colormaps";
    EXPECT_EQ(info.card16(at + 14), 0) << "conflicts";
  }

  Packet none = Ask(c().request(evi, 1).put32(0));
  ASSERT_TRUE(none.isError());
  EXPECT_EQ(none.errorCode(), BadAlloc);
  Packet shortList = Ask(c().request(evi, 1).put32(3).put32(visual));
  ASSERT_TRUE(shortList.isError());
  EXPECT_EQ(shortList.errorCode(), BadLength);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SmallExtensions, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest

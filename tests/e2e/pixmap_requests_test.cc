// CreatePixmap and FreePixmap through the wire, in both byte orders: what
// is made, the size limits, and each error with its value, in the order the
// checks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

class PixmapRequests : public RawWireSuite {
 protected:
  void SetUp() override {
    RawWireSuite::SetUp();
    base_ = setup_.ridBase;
  }

  int CreatePixmap(uint32_t pid, uint32_t drawable, uint16_t width, uint16_t height, uint8_t depth) {
    return c().send(c().request(X_CreatePixmap, depth).put32(pid).put32(drawable).put16(width).put16(height));
  }
  int FreePixmap(uint32_t pid) { return c().send(c().request(X_FreePixmap).put32(pid)); }

  // The error a request got (its code; the packet in lastError_), or
  // Success once a later round trip came back.
  int ErrorOf(int seq) { return c().errorOfSequence(static_cast<uint16_t>(seq), &lastError_); }

  // The geometry of a drawable, by GetGeometry: depth, width, height.
  struct Geometry {
    int depth = -1, width = -1, height = -1;
  };
  Geometry GeometryOf(uint32_t drawable) {
    int seq = c().send(c().request(X_GetGeometry).put32(drawable));
    Packet p = c().readReplyOrError(static_cast<uint16_t>(seq));
    if (!p.isReply()) return {};
    return {p.data1(), p.card16(16), p.card16(18)};
  }

  uint32_t base_ = 0;
  Packet lastError_;
};

TEST_P(PixmapRequests, CreateAndFree) {
  const int rootDepth = setup_.roots[0].rootDepth;
  ASSERT_EQ(ErrorOf(CreatePixmap(base_ + 1, root_, 10, 7, static_cast<uint8_t>(rootDepth))), Success);
  ASSERT_EQ(ErrorOf(CreatePixmap(base_ + 2, base_ + 1, 3, 3, 1)), Success);  // a pixmap names the screen too
  const Geometry g = GeometryOf(base_ + 1);
  EXPECT_EQ(g.depth, rootDepth);
  EXPECT_EQ(g.width, 10);
  EXPECT_EQ(g.height, 7);
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 2)), Success);
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 1)), Success);
  // Gone: the ID is free for a new pixmap and no longer a pixmap.
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 1)), BadPixmap);
  EXPECT_EQ(lastError_.badValue(), base_ + 1);
  EXPECT_EQ(lastError_.majorOpcode(), X_FreePixmap);
  EXPECT_EQ(ErrorOf(CreatePixmap(base_ + 1, root_, 1, 1, 1)), Success);
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 1)), Success);
}

TEST_P(PixmapRequests, EveryAnnouncedDepthIsAccepted) {
  uint32_t pid = base_ + 10;
  for (const DepthInfo& d : setup_.roots[0].depths) {
    EXPECT_EQ(ErrorOf(CreatePixmap(pid, root_, 4, 4, d.depth)), Success) << "depth " << int(d.depth);
    EXPECT_EQ(ErrorOf(FreePixmap(pid)), Success);
  }
}

TEST_P(PixmapRequests, SizeLimits) {
  // Rows of at most 32767 words and at most 32767 rows.
  EXPECT_EQ(ErrorOf(CreatePixmap(base_ + 20, root_, 32767, 1, 24)), Success);
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 20)), Success);
  EXPECT_EQ(ErrorOf(CreatePixmap(base_ + 20, root_, 32768, 1, 24)), BadAlloc);
  EXPECT_EQ(ErrorOf(CreatePixmap(base_ + 20, root_, 1, 32768, 8)), BadAlloc);
  EXPECT_EQ(ErrorOf(CreatePixmap(base_ + 20, root_, 65535, 1, 1)), Success);  // 8 KB a row at 1 bit
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 20)), Success);
}

TEST_P(PixmapRequests, ErrorsInCheckOrder) {
  ASSERT_EQ(ErrorOf(CreatePixmap(base_ + 30, root_, 2, 2, 1)), Success);
  const uint32_t missing = base_ + 0x777;
  const uint32_t foreign = 0x1fffff;  // in the server's own range
  const struct {
    const char* what;
    uint32_t pid, drawable;
    uint16_t width, height;
    uint8_t depth;
    int error;
    uint32_t value;
  } cases[] = {
      {"ID in use", base_ + 30, root_, 1, 1, 1, BadIDChoice, base_ + 30},
      {"ID of another client", foreign, missing, 0, 1, 7, BadIDChoice, foreign},
      {"no such drawable", base_ + 31, missing, 0, 1, 7, BadDrawable, missing},
      {"zero width", base_ + 31, root_, 0, 1, 7, BadValue, 0},
      {"zero height", base_ + 31, root_, 1, 0, 24, BadValue, 0},
      {"depth the screen lacks", base_ + 31, root_, 1, 1, 7, BadValue, 7},
      {"depth 0", base_ + 31, root_, 1, 1, 0, BadValue, 0},
      {"depth 33", base_ + 31, root_, 1, 1, 33, BadValue, 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(CreatePixmap(c.pid, c.drawable, c.width, c.height, c.depth)), c.error) << c.what;
    EXPECT_EQ(lastError_.badValue(), c.value) << c.what;
    EXPECT_EQ(lastError_.majorOpcode(), X_CreatePixmap) << c.what;
  }
  // FreePixmap of what is not a pixmap.
  for (uint32_t id : {root_, missing, uint32_t{0}}) {
    EXPECT_EQ(ErrorOf(FreePixmap(id)), BadPixmap) << id;
    EXPECT_EQ(lastError_.badValue(), id);
  }
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 30)), Success);
}

TEST_P(PixmapRequests, WrongLengths) {
  // CreatePixmap is exactly 4 units, FreePixmap exactly 2.
  Request longCreate = c().request(X_CreatePixmap, 1).put32(base_ + 40).put32(root_).put16(1).put16(1).put32(0);
  ASSERT_TRUE(c().sendRaw(longCreate.encode(), 1));
  EXPECT_EQ(ErrorOf(static_cast<int>(c().sequence())), BadLength);
  Request shortCreate = c().request(X_CreatePixmap, 1).put32(base_ + 40).put32(root_);
  ASSERT_TRUE(c().sendRaw(shortCreate.encode(), 1));
  EXPECT_EQ(ErrorOf(static_cast<int>(c().sequence())), BadLength);
  Request longFree = c().request(X_FreePixmap).put32(base_ + 40).put32(0);
  ASSERT_TRUE(c().sendRaw(longFree.encode(), 1));
  EXPECT_EQ(ErrorOf(static_cast<int>(c().sequence())), BadLength);
  // Nothing was made.
  EXPECT_EQ(ErrorOf(FreePixmap(base_ + 40)), BadPixmap);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, PixmapRequests, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest

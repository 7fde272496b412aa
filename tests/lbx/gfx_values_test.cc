// The compact values of LBX drawing requests at every boundary of their
// one- and two-byte forms, the items built from them, and the drawable and
// GC caches that name the targets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/client.h"
#include "extensions/lbx/lbxgfx.h"
#include "extensions/lbx/lbxserve.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ValueCase {
  Bytes in;
  int value;
  int consumed;
};

template <typename T, typename Decode>
void CheckValues(const char* form, Decode decode, const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    T v{};
    const int n = decode(c.in.data(), c.in.data() + c.in.size(), &v);
    EXPECT_EQ(n, c.consumed) << form << " first byte 0x" << std::hex << int(c.in[0]);
    EXPECT_EQ(int(v), c.value) << form << " first byte 0x" << std::hex << int(c.in[0]);
    // Every two-byte form cut after its first byte is refused.
    if (c.consumed == 2) {
      EXPECT_EQ(decode(c.in.data(), c.in.data() + 1, &v), -1) << form;
    }
  }
  T v{};
  EXPECT_EQ(decode(nullptr, nullptr, &v), -1) << form << " of no bytes";
}

TEST(LbxGfxValues, CoordinatesAtEveryBoundary) {
  CheckValues<int16_t>("coordinate", LbxDecodeCoordinate,
                       {
                           {{0x00}, 0, 1},
                           {{0x7F}, 127, 1},
                           {{0x90}, -112, 1},
                           {{0xFF}, -1, 1},
                           {{0x80, 0x00}, 128, 2},
                           {{0x80, 0x01}, 129, 2},
                           {{0x87, 0xFF}, 2175, 2},
                           {{0x88, 0x00}, -2160, 2},
                           {{0x8F, 0xFF}, -113, 2},
                       });
}

TEST(LbxGfxValues, DimensionsAtEveryBoundary) {
  CheckValues<uint16_t>("dimension", LbxDecodeDimension,
                        {
                            {{0x00}, 0, 1},
                            {{0xEF}, 239, 1},
                            {{0xF0, 0x00}, 240, 2},
                            {{0xF1, 0x02}, 240 + 0x102, 2},
                            {{0xFF, 0xFF}, 4335, 2},
                        });
}

TEST(LbxGfxValues, PositionsAtEveryBoundary) {
  CheckValues<int16_t>("position", LbxDecodePosition,
                       {
                           {{0x00}, 0, 1},
                           {{0xEF}, 239, 1},
                           {{0xF0, 0x00}, 240, 2},
                           {{0xFD, 0xFF}, 3823, 2},  // 3583, the last positive code
                           {{0xFE, 0x00}, -512, 2},  // 3584
                           {{0xFF, 0xFE}, -2, 2},
                           {{0xFF, 0xFF}, -1, 2},
                       });
}

TEST(LbxGfxValues, AnglesInEveryRange) {
  CheckValues<int16_t>("angle", LbxDecodeAngle,
                       {
                           // 5-degree steps from 0 to 95 and from -5 to -100.
                           {{90}, 0, 1},
                           {{91}, 320, 1},
                           {{109}, 6080, 1},
                           {{0xA5}, -320, 1},   // -91
                           {{0x92}, -6400, 1},  // -110
                           // 15-degree steps from 105 to 360 and -105 to -360.
                           {{110}, 6720, 1},
                           {{127}, 23040, 1},
                           {{0x91}, -6720, 1},   // -111
                           {{0x80}, -23040, 1},  // -128
                           // Two bytes: a 16-bit value whose high byte is -90 to 89.
                           {{0x00, 0x05}, 5, 2},
                           {{89, 0xFF}, 23039, 2},
                           {{0xA6, 0x00}, -23040, 2},  // -90
                           {{0xFF, 0xFF}, -1, 2},
                       });
}

struct ItemCase {
  const char* name;
  int (*decode)(const uint8_t*, const uint8_t*, int16_t*);
  Bytes in;
  std::vector<int16_t> out;
};

TEST(LbxGfxValues, ItemsAreRebuiltAsTheCoreLaysThemOut) {
  const std::vector<ItemCase> cases = {
      // Points stay relative: they are sent with coordinate mode previous.
      {"points", LbxDecodePoints, {0x05, 0xFF, 0x80, 0x00, 0x88, 0x00}, {5, -1, 128, -2160}},
      {"no points", LbxDecodePoints, {}, {}},
      // Each segment's start is relative to the previous start, its end to
      // its own start.
      {"segments",
       LbxDecodeSegment,
       {10, 20, 5, 0xFB, /**/ 0x80, 0x00, 0xFF, 1, 1},
       {10, 20, 15, 15, /**/ 138, 19, 139, 20}},
      // Rectangles: x and y relative to the previous rectangle's, sizes as
      // they are.
      {"rectangles",
       LbxDecodeRectangle,
       {10, 20, 30, 0xF0, 0x00, /**/ 0xFB, 0x05, 0xFF, 0xFF, 0},
       {10, 20, 30, 240, /**/ 5, 25, 4335, 0}},
      {"arcs",
       LbxDecodeArc,
       {1, 2, 3, 4, 90, 127, /**/ 1, 1, 5, 6, 0x00, 0x40, 0x80},
       {1, 2, 3, 4, 0, 23040, /**/ 2, 3, 5, 6, 64, -23040}},
  };
  for (const ItemCase& c : cases) {
    std::vector<int16_t> out(c.in.size() + 8, 0x5555);
    const int n = c.decode(c.in.data(), c.in.data() + c.in.size(), out.data());
    ASSERT_EQ(n, int(c.out.size() * 2)) << c.name;
    out.resize(c.out.size());
    EXPECT_EQ(out, c.out) << c.name;
    // An item cut short anywhere is refused.
    for (size_t cut = 1; cut < c.in.size(); cut++) {
      std::vector<int16_t> scratch(c.in.size() * 2 + 8);
      const int m = c.decode(c.in.data(), c.in.data() + cut, scratch.data());
      if (m >= 0) {
        EXPECT_LT(m, n) << c.name << " cut at " << cut;
      }
    }
  }
}

TEST(LbxGfxValues, ItemsCutInsideTheLastItemAreRefused) {
  const Bytes segment = {1, 2, 3};  // three of the four values
  int16_t out[8];
  EXPECT_EQ(LbxDecodeSegment(segment.data(), segment.data() + segment.size(), out), -1);
  const Bytes point = {0x80};  // the first byte of a two-byte x
  EXPECT_EQ(LbxDecodePoints(point.data(), point.data() + point.size(), out), -1);
  const Bytes arc = {1, 2, 3, 4, 90};  // no angle2
  EXPECT_EQ(LbxDecodeArc(arc.data(), arc.data() + arc.size(), out), -1);
}

// A client behind a proxy, with its caches.
class LbxGfxCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&client_, 0, sizeof(client_));
    client_.index = 7;
    std::memset(&lc_, 0, sizeof(lc_));
    lc_.client = &client_;
    for (int i = 0; i < kLbxCacheSize; i++) {
      lc_.drawableCache[i] = 0x100 + i;
      lc_.gcontextCache[i] = 0x200 + i;
    }
    lbxClients[client_.index] = &lc_;
  }
  void TearDown() override { lbxClients[client_.index] = nullptr; }

  static Bytes Ids(std::initializer_list<uint32_t> ids) {
    Bytes b;
    for (uint32_t id : ids) {
      b.resize(b.size() + 4);
      std::memcpy(b.data() + b.size() - 4, &id, 4);
    }
    return b;
  }
  std::vector<XID> Drawables() const { return {lc_.drawableCache, lc_.drawableCache + kLbxCacheSize}; }
  std::vector<XID> GCs() const { return {lc_.gcontextCache, lc_.gcontextCache + kLbxCacheSize}; }

  ClientRecord client_;
  LbxClientRecord lc_;
};

TEST_F(LbxGfxCache, NewIdsGoToTheFrontAndAreUsedAgainByIndexZero) {
  const Bytes ids = Ids({0xABC, 0xDEF});
  XID d = 0, g = 0;
  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0xFF, ids.data(), ids.data() + ids.size(), &d, &g), 8);
  EXPECT_EQ(d, 0xABCu);
  EXPECT_EQ(g, 0xDEFu);
  std::vector<XID> drawables = {0xABC};
  std::vector<XID> gcs = {0xDEF};
  for (int i = 0; i < kLbxCacheSize - 1; i++) {
    drawables.push_back(0x100 + i);  // the oldest (0x10E) dropped out
    gcs.push_back(0x200 + i);
  }
  EXPECT_EQ(Drawables(), drawables);
  EXPECT_EQ(GCs(), gcs);

  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0x00, nullptr, nullptr, &d, &g), 0);
  EXPECT_EQ(d, 0xABCu);
  EXPECT_EQ(g, 0xDEFu);
  EXPECT_EQ(Drawables(), drawables);
  EXPECT_EQ(GCs(), gcs);
}

TEST_F(LbxGfxCache, AnIndexBringsItsEntryToTheFront) {
  XID d = 0, g = 0;
  // Drawable 14 (the oldest), GC 3.
  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0x3E, nullptr, nullptr, &d, &g), 0);
  EXPECT_EQ(d, 0x10Eu);
  EXPECT_EQ(g, 0x203u);
  std::vector<XID> drawables = {0x10E};
  for (int i = 0; i < 14; i++) drawables.push_back(0x100 + i);
  EXPECT_EQ(Drawables(), drawables);
  EXPECT_EQ(GCs(), (std::vector<XID>{0x203, 0x200, 0x201, 0x202, 0x204, 0x205, 0x206, 0x207, 0x208, 0x209, 0x20A,
                                     0x20B, 0x20C, 0x20D, 0x20E}));
}

TEST_F(LbxGfxCache, ANewGCAloneFollowsAnIndexedDrawable) {
  const Bytes ids = Ids({0x777});
  XID d = 0, g = 0;
  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0xF1, ids.data(), ids.data() + ids.size(), &d, &g), 4);
  EXPECT_EQ(d, 0x101u);
  EXPECT_EQ(g, 0x777u);
  EXPECT_EQ(lc_.drawableCache[1], 0x100u);
}

TEST_F(LbxGfxCache, TheDrawableCacheAloneReadsOnlyTheLowNibble) {
  const Bytes ids = Ids({0x999});
  XID d = 0;
  EXPECT_EQ(LbxDecodeDrawableCache(&client_, 0x0F, ids.data(), ids.data() + ids.size(), &d), 4);
  EXPECT_EQ(d, 0x999u);
  EXPECT_EQ(LbxDecodeDrawableCache(&client_, 0xF2, nullptr, nullptr, &d), 0);
  EXPECT_EQ(d, 0x101u);
  EXPECT_EQ(Drawables()[0], 0x101u);
  EXPECT_EQ(Drawables()[1], 0x999u);
  EXPECT_EQ(GCs()[0], 0x200u);  // the GC cache is left alone
}

TEST_F(LbxGfxCache, IdsPastTheEndAreRefused) {
  const Bytes ids = Ids({0x123});
  XID d = 0, g = 0;
  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0xFF, ids.data(), ids.data() + ids.size(), &d, &g), -1);
  EXPECT_EQ(LbxDecodeGFXCache(&client_, 0x0F, ids.data(), ids.data() + 3, &d, &g), -1);
  EXPECT_EQ(LbxDecodeDrawableCache(&client_, 0x0F, ids.data(), ids.data() + 2, &d), -1);
}

}  // namespace

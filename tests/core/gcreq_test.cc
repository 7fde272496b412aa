// The GC requests in process, from clients of either byte order, with the GC
// state they leave (the protocol has no request that reads a GC back).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dix/resource.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

class GCRequestState : public ScreenFixture, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    client_ = NewClient(GetParam());
    ASSERT_NE(client_, nullptr);
  }
  ByteOrder Order() const { return GetParam() == 'B' ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(Order(), opcode, data); }
  XID Id(uint32_t n) const { return client_->resourceBase | n; }
  GCPtr GCOf(XID id) const { return static_cast<GCPtr>(LookupIDByType(id, RT_GC)); }
  int Run(const Request& r) { return Call(client_, r.encode()); }

  // The error packet the client got last: code and value as the client reads them.
  std::pair<int, uint32_t> LastError() {
    std::vector<uint8_t> out = Output(client_);
    if (out.size() < 32) return {-1, 0};
    WireReader reader(Order(), out.data() + out.size() - 32, 32);
    return {reader.card8(1), reader.card32(4)};
  }

  ClientPtr client_ = nullptr;
};

TEST_P(GCRequestState, RequestsLeaveTheComponentsTheyName) {
  const XID gc = Id(1), copy = Id(2);
  ASSERT_EQ(Run(Req(X_CreateGC)
                    .put32(gc)
                    .put32(root()->drawable.id)
                    .put32(GCForeground | GCLineWidth | GCLineStyle | GCDashOffset | GCArcMode)
                    .put32(0x00abcdef)
                    .put32(3)
                    .put32(LineDoubleDash)
                    .put32(0x1234)
                    .put32(ArcChord)),
            Success);
  GCPtr g = GCOf(gc);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->fgPixel, 0x00abcdefu);
  EXPECT_EQ(g->lineWidth, 3);
  EXPECT_EQ(g->lineStyle, static_cast<unsigned>(LineDoubleDash));
  EXPECT_EQ(g->dashOffset, 0x1234);
  EXPECT_EQ(g->arcMode, static_cast<unsigned>(ArcChord));
  EXPECT_EQ(g->depth, screen()->rootDepth);

  ASSERT_EQ(Run(Req(X_ChangeGC)
                    .put32(gc)
                    .put32(GCPlaneMask | GCClipXOrigin | GCClipYOrigin)
                    .put32(0x00ff00ff)
                    .put32(static_cast<uint32_t>(-7))
                    .put32(300)),
            Success);
  EXPECT_EQ(g->planemask, 0x00ff00ffu);
  EXPECT_EQ(g->clipOrg.x, -7);
  EXPECT_EQ(g->clipOrg.y, 300);

  ASSERT_EQ(Run(Req(X_SetDashes).put32(gc).put16(5).put16(3).put8(1).put8(2).put8(3).pad()), Success);
  ASSERT_EQ(g->numInDashList, 6u);
  EXPECT_EQ(std::vector<uint8_t>(g->dash, g->dash + 6), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(g->dashOffset, 5);

  ASSERT_EQ(Run(Req(X_SetClipRectangles, YXBanded)
                    .put32(gc)
                    .put16(static_cast<uint16_t>(-2))
                    .put16(4)
                    .put16(0).put16(0).put16(10).put16(3)
                    .put16(20).put16(0).put16(5).put16(3)),
            Success);
  EXPECT_EQ(g->clipOrg.x, -2);
  EXPECT_EQ(g->clipOrg.y, 4);
  ASSERT_EQ(g->clientClipType, static_cast<unsigned>(CT_REGION));
  auto* clip = static_cast<RegionPtr>(g->clientClip);
  ASSERT_EQ(miRegionNumRects(clip), 2);
  EXPECT_EQ(miRegionRects(clip)[1].x1, 20);
  EXPECT_EQ(miRegionRects(clip)[1].x2, 25);
  EXPECT_EQ(clip->extents.y2, 3);

  ASSERT_EQ(Run(Req(X_CreateGC).put32(copy).put32(root()->drawable.id).put32(0)), Success);
  ASSERT_EQ(Run(Req(X_CopyGC).put32(gc).put32(copy).put32(GCForeground | GCDashList | GCClipMask)), Success);
  GCPtr c = GCOf(copy);
  EXPECT_EQ(c->fgPixel, 0x00abcdefu);
  EXPECT_EQ(c->numInDashList, 6u);
  EXPECT_EQ(c->lineWidth, 0);  // not in the mask
  ASSERT_EQ(c->clientClipType, static_cast<unsigned>(CT_REGION));
  EXPECT_TRUE(miRegionEqual(static_cast<RegionPtr>(c->clientClip), clip));

  ASSERT_EQ(Run(Req(X_FreeGC).put32(copy)), Success);
  EXPECT_EQ(GCOf(copy), nullptr);
}

TEST_P(GCRequestState, AFailedChangeReportsItsValueAndKeepsLaterComponents) {
  const XID gc = Id(1);
  ASSERT_EQ(Run(Req(X_CreateGC).put32(gc).put32(root()->drawable.id).put32(0)), Success);
  Output(client_);
  EXPECT_EQ(Run(Req(X_ChangeGC)
                    .put32(gc)
                    .put32(GCForeground | GCJoinStyle | GCArcMode)
                    .put32(9)
                    .put32(0x00030000)
                    .put32(ArcChord)),
            BadValue);
  EXPECT_EQ(LastError(), std::make_pair(static_cast<int>(BadValue), 0x00030000u));
  GCPtr g = GCOf(gc);
  EXPECT_EQ(g->fgPixel, 9u);
  EXPECT_EQ(g->arcMode, static_cast<unsigned>(ArcPieSlice));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GCRequestState, testing::Values('l', 'B'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(info.param == 'l' ? "LSBFirst" : "MSBFirst");
                         });

}  // namespace
}  // namespace hwtest

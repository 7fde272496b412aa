// The tables a rootless GC draws through: the accelerated fills and copies
// are the GC's own, laid over the renderer's table for that GC only, so the
// renderer's table (shared by every GC it makes) keeps its own operations
// however many rootless GCs come and go, while a rootless GC's drawing still
// runs through the layer's operations down to the accelerated ones.
#include <gtest/gtest.h>

#include <cstring>

#include "fb/fb.h"
#include "fb/fbgc.h"
#include "fb/fbglyph.h"
#include "rootless/rootlessAccel.h"
#include "rootless/rootless_fixture.h"

namespace hwtest {
namespace {

// The renderer's table as it stood before any screen or GC existed.
const GCOps kRendererAtStart = fbGCOps;

bool SameOps(const GCOps& a, const GCOps& b) { return std::memcmp(&a, &b, sizeof(GCOps)) == 0; }

using RootlessGCTables = RootlessFixture;

TEST_F(RootlessGCTables, TheRenderersTableKeepsItsOwnOperations) {
  const XID w = Framed(10, 10, 40, 30);
  DrawablePtr d = &Win(w)->drawable;
  GCPtr rootless = CreateGC(d);
  ASSERT_NE(rootless, nullptr);
  ValidateGC(d, rootless);
  xRectangle rect{1, 1, 20, 10};
  rootless->ops->PolyFillRect(d, rootless, 1, &rect);

  // Beneath every layer the rootless GC has the accelerated table, over
  // the renderer's.
  const RootlessGCRec* rec = rootlessGCKey.Get(rootless);
  ASSERT_TRUE(IsWrapped(rec->accel));
  EXPECT_EQ(rec->accel.saved, &fbGCOps);
  const GCOps& accel = *rec->accel.mine;
  EXPECT_EQ(accel.FillSpans, rlFillSpans);
  EXPECT_EQ(accel.PolyFillRect, rlPolyFillRect);
  EXPECT_EQ(accel.CopyArea, rlCopyArea);
  EXPECT_EQ(accel.ImageGlyphBlt, rlImageGlyphBlt);
  EXPECT_EQ(accel.PutImage, fbPutImage) << "the others are the renderer's";

  EXPECT_TRUE(SameOps(fbGCOps, kRendererAtStart));
  // A GC the renderer makes itself afterwards draws with its own operations.
  GCPtr plain = AllocateGC(screen());
  ASSERT_NE(plain, nullptr);
  plain->pScreen = screen();
  plain->depth = 24;
  ASSERT_TRUE(fbCreateGC(plain));
  ASSERT_EQ(plain->ops, &fbGCOps);
  EXPECT_EQ(plain->ops->FillSpans, fbFillSpans);
  EXPECT_EQ(plain->ops->PolyFillRect, fbPolyFillRect);
  EXPECT_EQ(plain->ops->CopyArea, fbCopyArea);
  EXPECT_EQ(plain->ops->ImageGlyphBlt, fbImageGlyphBlt);
  FreeGCRecord(plain);

  FreeGC(rootless);
  EXPECT_TRUE(SameOps(fbGCOps, kRendererAtStart)) << "nor is it written when the GC goes";
}

// A large solid fill into a window runs through the layer (the frame locked,
// the box recorded, the alpha byte written opaque) and lands in the frame
// procedures' block fill; into a pixmap it goes straight to the block fill.
TEST_F(RootlessGCTables, DrawingRunsThroughTheLayerDownToTheAcceleratedFill) {
  UseOptional(kFillBytes);
  SetThresholds(0, 0, 0, 0);
  const XID w = Framed(10, 10, 40, 30);
  FakeFrame& f = FrameOf(w);
  DrawablePtr d = &Win(w)->drawable;
  GCPtr gc = CreateGC(d, GCForeground, {0x123456});
  ValidateGC(d, gc);
  xRectangle rect{4, 2, 16, 8};
  gc->ops->PolyFillRect(d, gc, 1, &rect);
  EXPECT_EQ(Calls({"StartDrawing", "FillBytes"}),
            (Strings{"StartDrawing " + std::to_string(f.id), "FillBytes 64 8 4279383126"}));
  EXPECT_EQ(f.Pixel(4, 2), 0xFF123456u);
  EXPECT_EQ(f.Color(20, 2), 0x102030u) << "past the fill";
  EXPECT_EQ(f.DamageExtents().x1, 4);
  EXPECT_EQ(f.DamageExtents().y2, 10);

  ClearCalls();
  PixmapPtr p = CreatePixmap(32, 8, 24);
  GCPtr pgc = CreateGC(&p->drawable, GCForeground, {0x00abcdef});
  ValidateGC(&p->drawable, pgc);
  xRectangle all{0, 0, 32, 8};
  pgc->ops->PolyFillRect(&p->drawable, pgc, 1, &all);
  EXPECT_EQ(Calls(), (Strings{"FillBytes 128 8 11259375"}));
  EXPECT_EQ(ReadPixel(p, 31, 7) & 0xFFFFFF, 0xabcdefu);
  Flush();
}

}  // namespace
}  // namespace hwtest

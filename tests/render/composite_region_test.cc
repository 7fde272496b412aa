// The region a composite touches, the default CompositeRects and the
// default Glyphs, on a screen whose Composite records its calls (and draws
// nothing): what they ask of the compositing engine and, for the filled
// rectangles, the pixels the core fill leaves.
#include <gtest/gtest.h>

#include <vector>

#include "mi/micomposite.h"
#include "os/os.h"
#include "render/mi_render_fixture.h"

namespace hwtest {
namespace {

std::vector<int> BoxOf(const Region& r) { return {r.extents.x1, r.extents.y1, r.extents.x2, r.extents.y2}; }

class CompositeRegion : public MiRenderFixture {
 protected:
  void SetUp() override {
    MiRenderFixture::SetUp();
    dst_ = Picture(20, 10, 32, PICT_a8r8g8b8);
  }
  // The region of a composite of src onto dst_ (no mask), or {} when false.
  std::vector<int> Compute(PicturePtr src, int xSrc, int ySrc, int xDst, int yDst, int width, int height) {
    ValidatePicture(src);
    ValidatePicture(dst_);
    Region region;
    const bool ok = miComputeCompositeRegion(&region, src, nullptr, dst_, int16_t(xSrc), int16_t(ySrc), 0, 0,
                                             int16_t(xDst), int16_t(yDst), uint16_t(width), uint16_t(height));
    std::vector<int> box = ok ? BoxOf(region) : std::vector<int>{};
    EXPECT_EQ(ok, miRegionNotEmpty(&region));
    miRegionUninit(&region);
    return box;
  }
  PicturePtr dst_ = nullptr;
};

TEST_F(CompositeRegion, DestinationAndSourceExtentsCut) {
  PicturePtr src = Picture(5, 5, 32, PICT_a8r8g8b8);
  EXPECT_EQ(Compute(src, 0, 0, 0, 0, 20, 10), (std::vector<int>{0, 0, 5, 5}));
  // The source read from (1, 2) lands at (10, 3).
  EXPECT_EQ(Compute(src, 1, 2, 10, 3, 100, 100), (std::vector<int>{10, 3, 14, 6}));
  // Wholly outside the destination.
  EXPECT_EQ(Compute(src, 0, 0, 30, 0, 5, 5), std::vector<int>{});
  EXPECT_EQ(Compute(src, 0, 0, 0, 0, 0, 5), std::vector<int>{});
  // Far edges clamp to the 16-bit plane instead of wrapping.
  EXPECT_EQ(Compute(src, 0, 0, 32000, 0, 65535, 5), std::vector<int>{});
}

TEST_F(CompositeRegion, RepeatingSourceClipsOnlyByItsClientClip) {
  PicturePtr tile = Picture(2, 2, 32, PICT_a8r8g8b8, CPRepeat, {1});
  EXPECT_EQ(Compute(tile, 0, 0, 0, 0, 20, 10), (std::vector<int>{0, 0, 20, 10}));
  // A clip of (0,0)-(3,3) at clip origin (1,1): source pixels 1..3. Read
  // from the source's origin at the destination's (2, 2), they land at 3..5.
  const xRectangle rect{0, 0, 3, 3};
  ASSERT_EQ(SetPictureClipRects(tile, 1, 1, 1, &rect), Success);
  EXPECT_EQ(Compute(tile, 0, 0, 2, 2, 18, 8), (std::vector<int>{3, 3, 6, 6}));
  EXPECT_EQ(Compute(tile, 4, 0, 2, 2, 18, 8), std::vector<int>{});
}

TEST_F(CompositeRegion, TransformedSourceDoesNotClip) {
  PicturePtr src = Picture(2, 2, 32, PICT_a8r8g8b8);
  PictTransform scale{{{xFixed1 / 4, 0, 0}, {0, xFixed1 / 4, 0}, {0, 0, xFixed1}}};
  ASSERT_EQ(SetPictureTransform(src, &scale), Success);
  EXPECT_EQ(Compute(src, 0, 0, 0, 0, 8, 8), (std::vector<int>{0, 0, 8, 8}));
}

// ---- Filled rectangles ----------------------------------------------------------------

TEST_F(CompositeRegion, RectsWithSrcOpaqueOverAndClearFillThroughTheCore) {
  const xRectangle rects[] = {{1, 1, 3, 2}, {10, 5, 2, 2}};
  const xRenderColor color{0xffff, 0x8080, 0x0000, 0xffff};
  for (uint8_t op : {PictOpSrc, PictOpOver, PictOpClear}) {
    SCOPED_TRACE(int(op));
    PicturePtr dst = Picture(20, 10, 32, PICT_a8r8g8b8);
    std::fill_n(static_cast<uint32_t*>(PixmapOf(dst)->devPrivate.ptr), 20 * 10, 0x11111111u);
    CompositeRects(op, dst, &color, 2, rects);
    EXPECT_TRUE(calls().empty());
    const uint32_t want = op == PictOpClear ? 0 : 0xffff8000;
    EXPECT_EQ(ReadPixel(PixmapOf(dst), 2, 2), want);
    EXPECT_EQ(ReadPixel(PixmapOf(dst), 11, 6), want);
    EXPECT_EQ(ReadPixel(PixmapOf(dst), 0, 0), 0x11111111u);
  }
}

TEST_F(CompositeRegion, RectsHonourTheClientClipAndFillTheAlphaMap) {
  PicturePtr alpha = Picture(20, 10, 8, PICT_a8);
  PicturePtr dst = Picture(20, 10, 32, PICT_x8r8g8b8);
  const xRectangle clip{0, 0, 4, 4};
  ASSERT_EQ(SetPictureClipRects(dst, 2, 0, 1, &clip), Success);
  const PictureValue values[] = {{.ptr = alpha}, {.val = 1}, {.val = 0}};
  ASSERT_EQ(ChangePicture(dst, CPAlphaMap | CPAlphaXOrigin | CPAlphaYOrigin, nullptr, values, serverClient), Success);
  const xRectangle rect{0, 0, 10, 2};
  const xRenderColor color{0, 0xffff, 0, 0xffff};
  CompositeRects(PictOpSrc, dst, &color, 1, &rect);
  // Colour only inside the clip (columns 2..5).
  EXPECT_EQ(ReadPixel(PixmapOf(dst), 1, 0), 0u);
  EXPECT_EQ(ReadPixel(PixmapOf(dst), 2, 0) & 0xffffff, 0x00ff00u);
  EXPECT_EQ(ReadPixel(PixmapOf(dst), 6, 0), 0u);
  // The alpha map sits one pixel right: the clip's columns are 1..4 there.
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 0, 0), 0u);
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 1, 0), 0xffu);
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 4, 1), 0xffu);
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 5, 0), 0u);
}

TEST_F(CompositeRegion, RectsWithOtherOperatorsCompositeASolidPictureRectByRect) {
  const xRectangle rects[] = {{1, 1, 3, 2}, {10, 5, 2, 2}};
  const xRenderColor half{0x8000, 0, 0, 0x8000};
  CompositeRects(PictOpOver, dst_, &half, 2, rects);
  ASSERT_EQ(calls().size(), 2u);
  for (int i = 0; i < 2; i++) {
    const CompositeCall& c = calls()[i];
    EXPECT_EQ(c.op, PictOpOver);
    EXPECT_EQ(c.mask, nullptr);
    EXPECT_EQ((std::vector<int>{c.xDst, c.yDst, c.width, c.height}),
              (std::vector<int>{rects[i].x, rects[i].y, rects[i].width, rects[i].height}));
  }
}

// ---- Glyphs ------------------------------------------------------------------------------

class Glyphs : public CompositeRegion {
 protected:
  void TearDown() override {
    for (GlyphPtr g : glyphs_) Xfree(g);
    CompositeRegion::TearDown();
  }
  // A glyph of the format's depth: width x height, origin (x, y), advance.
  GlyphPtr Glyph(PictFormatPtr format, uint16_t w, uint16_t h, int16_t x, int16_t y, int16_t xOff) {
    const xGlyphInfo info{w, h, x, y, xOff, 0};
    GlyphPtr g = AllocateGlyph(&info, GlyphDepthClass(format->depth));
    std::fill_n(g->Image(), g->ImageBytes(), 0xff);
    glyphs_.push_back(g);
    return g;
  }
  std::vector<GlyphPtr> glyphs_;
};

TEST_F(Glyphs, ThroughAMaskTheTextIsCompositedOnceAtItsVisibleBox) {
  PictFormatPtr a8 = Format(8, PICT_a8);
  PicturePtr src = Solid(32, PICT_a8r8g8b8, 0xff000000);
  GlyphPtr glyphs[] = {Glyph(a8, 4, 5, 0, 4, 5), Glyph(a8, 4, 5, 0, 4, 5), Glyph(a8, 4, 5, 0, 4, 5)};
  // The run starts at (12, 6): glyphs at x 12, 17 and 22, rows 2..6; the
  // destination is 20 wide.
  GlyphListRec list{12, 6, 3, a8};
  CompositeGlyphs(PictOpOver, src, dst_, a8, 3, 4, 1, &list, glyphs);
  ASSERT_EQ(calls().size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(calls()[i].op, PictOpAdd);
    EXPECT_EQ(calls()[i].xDst, 5 * i);
  }
  const CompositeCall& last = calls()[3];
  EXPECT_EQ(last.op, PictOpOver);
  EXPECT_EQ((std::vector<int>{last.xDst, last.yDst, last.width, last.height}), (std::vector<int>{12, 2, 8, 5}));
  EXPECT_EQ((std::vector<int>{last.maskWidth, last.maskHeight}), (std::vector<int>{8, 5}));
  // The source's (3, 4) meets the run's origin.
  EXPECT_EQ((std::vector<int>{last.xSrc, last.ySrc}), (std::vector<int>{3, 0}));

  // Wholly off the destination: nothing, however far the pen went.
  calls().clear();
  GlyphListRec far{30000, 6, 3, a8};
  CompositeGlyphs(PictOpOver, src, dst_, a8, 0, 0, 1, &far, glyphs);
  EXPECT_TRUE(calls().empty());
}

TEST_F(Glyphs, WithoutAMaskEachGlyphIsComposited) {
  PictFormatPtr a8 = Format(8, PICT_a8);
  PicturePtr src = Solid(32, PICT_a8r8g8b8, 0xff000000);
  GlyphPtr glyphs[] = {Glyph(a8, 4, 5, 1, 4, 3), Glyph(a8, 4, 5, 1, 4, 3)};
  GlyphListRec list{2, 6, 2, a8};
  CompositeGlyphs(PictOpOver, src, dst_, nullptr, 10, 20, 1, &list, glyphs);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ((std::vector<int>{calls()[1].xDst, calls()[1].yDst, calls()[1].xSrc, calls()[1].ySrc}),
            (std::vector<int>{4, 2, 12, 16}));
  EXPECT_EQ(calls()[1].op, PictOpOver);
}

// Glyph images are stored as pixmap rows of their depth; a4 is kept at 8
// bits per pixel, and the glyph's picture must read it so.
TEST_F(Glyphs, GlyphPicturesUseTheDepthsRealBitsPerPixel) {
  PictFormatPtr a4 = Format(4, PICT_a4);
  ASSERT_NE(a4, nullptr);
  PicturePtr src = Solid(32, PICT_a8r8g8b8, 0xff000000);
  GlyphPtr glyphs[] = {Glyph(a4, 3, 2, 0, 0, 3)};
  GlyphListRec list{1, 1, 1, a4};
  static int bpp;
  bpp = 0;
  ps_->Composite = [](uint8_t, PicturePtr, PicturePtr mask, PicturePtr, int16_t, int16_t, int16_t, int16_t, int16_t,
                      int16_t, uint16_t, uint16_t) { bpp = mask->pDrawable->bitsPerPixel; };
  CompositeGlyphs(PictOpOver, src, dst_, nullptr, 0, 0, 1, &list, glyphs);
  EXPECT_EQ(bpp, PixmapWidthPaddingInfo[4].bitsPerPixel);
  EXPECT_EQ(bpp, 8);
}

TEST(GlyphExtents, ClampedIntoTheSixteenBitPlane) {
  xGlyphInfo info{10, 4, 0, 4, 20000, 0};
  GlyphRec g{};
  g.info = info;
  GlyphPtr glyphs[] = {&g, &g, &g};
  GlyphListRec list{30000, 10, 3, nullptr};
  Box box;
  miGlyphExtents(1, &list, glyphs, &box);
  EXPECT_EQ((std::vector<int>{box.x1, box.y1, box.x2, box.y2}), (std::vector<int>{30000, 6, 32767, 10}));
}

}  // namespace
}  // namespace hwtest

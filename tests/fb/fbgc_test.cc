// The framebuffer GC on the real screen: what creation installs, and what
// validation derives for the drawable: masks for the bits per pixel,
// padded tiles and stipples, the even-stipple test, the composite clip and
// the dash total.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fb/fb.h"
#include "fb/fbgc.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

class FbGC : public ScreenFixture {
 protected:
  // A GC for the drawable, validated against it.
  FbGCPrivate* Validated(DrawablePtr drawable, GCPtr gc) {
    ::ValidateGC(drawable, gc);
    return fbGetGCPrivate(gc);
  }
  static FbBits FirstWord(PixmapPtr pixmap, int row) {
    FbBits word;
    std::memcpy(&word, static_cast<uint8_t*>(pixmap->devPrivate.ptr) + row * pixmap->devKind, sizeof word);
    return word;
  }
  // What the renderer put in a GC slot, beneath the layers wrapped over it
  // (the chain runs newest first: the last wrap of the slot is the lowest).
  template <class T>
  static T Lowest(GCPtr gc, T& slot) {
    T lowest = slot;
    for (WrapBase* w = gc->wraps.head; w; w = w->next)
      if (w->slot == &slot) lowest = static_cast<Wrap<T>*>(w)->saved;
    return lowest;
  }
  static void SetFirstWord(PixmapPtr pixmap, int row, FbBits word) {
    std::memcpy(static_cast<uint8_t*>(pixmap->devPrivate.ptr) + row * pixmap->devKind, &word, sizeof word);
  }
};

class FbGC8 : public FbGC {
 public:
  FbGC8() { depth_ = 8; }
};

TEST_F(FbGC, CreationInstallsTheRenderersTables) {
  PixmapPtr pixmap = CreatePixmap(4, 4, 24);
  GCPtr gc = CreateGC(&pixmap->drawable);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(Lowest(gc, gc->funcs), &fbGCFuncs);
  EXPECT_EQ(Lowest(gc, gc->ops), &fbGCOps);
  EXPECT_TRUE(gc->miTranslate);
  EXPECT_TRUE(gc->fExpose);
  EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_NONE));
  EXPECT_EQ(fbGetGCPrivate(gc)->validatedBpp, 32);  // depth 24 is kept in 32 bits
  // The screen's scratch GCs are renderer GCs too.
  EXPECT_EQ(Lowest(screen()->GCperDepth[0], screen()->GCperDepth[0]->funcs), &fbGCFuncs);
}

TEST_F(FbGC, MasksForEachRasterOperation) {
  PixmapPtr pixmap = CreatePixmap(4, 4, 24);
  struct Case {
    int alu;
    FbBits fgAnd, fgXor;
  } cases[] = {
      {GXcopy, 0, 0x00123456},
      {GXxor, 0xffffffff, 0x00123456},
      {GXnoop, 0xffffffff, 0},
      {GXset, 0, 0xffffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alu);
    GCPtr gc = CreateGC(&pixmap->drawable, GCFunction | GCForeground | GCBackground,
                        {static_cast<uint32_t>(c.alu), 0x123456, 0xabcdef});
    FbGCPrivate* priv = Validated(&pixmap->drawable, gc);
    EXPECT_EQ(priv->fgAnd, c.fgAnd);
    EXPECT_EQ(priv->fgXor, c.fgXor);
    EXPECT_EQ(priv->fgWord, 0x00123456u);
    EXPECT_EQ(priv->bgWord, 0x00abcdefu);
    const FbAndXor bg = FbReduceRop(c.alu, 0x00abcdef, ~FbBits{0});
    EXPECT_EQ(priv->bgAnd, bg.andMask);
    EXPECT_EQ(priv->bgXor, bg.xorMask);
  }
}

TEST_F(FbGC, APlaneMaskCoveringTheDepthWritesTheWholePixel) {
  PixmapPtr pixmap = CreatePixmap(4, 4, 24);
  struct Case {
    uint32_t planemask;
    FbBits pmWord;
  } cases[] = {
      {0x00ffffff, 0xffffffff},  // every plane of depth 24: the padding byte too
      {0xffffffff, 0xffffffff},
      {0x0000ff00, 0x0000ff00},
      {0xff00ff00, 0xff00ff00},  // not the whole depth: taken as given within 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.planemask);
    GCPtr gc = CreateGC(&pixmap->drawable, GCPlaneMask | GCForeground, {c.planemask, 0x123456});
    FbGCPrivate* priv = Validated(&pixmap->drawable, gc);
    EXPECT_EQ(priv->pmWord, c.pmWord);
    EXPECT_EQ(priv->fgAnd, ~c.pmWord);
    EXPECT_EQ(priv->fgXor, 0x00123456u & c.pmWord);
  }
}

TEST_F(FbGC8, PixelsAreReplicatedAcrossTheWord) {
  PixmapPtr pixmap = CreatePixmap(4, 4, 8);
  // Values in bit order: plane mask, foreground, background.
  GCPtr gc = CreateGC(&pixmap->drawable, GCPlaneMask | GCForeground | GCBackground, {0x0f, 0x12, 0x1234});
  FbGCPrivate* priv = Validated(&pixmap->drawable, gc);
  EXPECT_EQ(priv->validatedBpp, 8);
  EXPECT_EQ(priv->fgWord, 0x12121212u);
  EXPECT_EQ(priv->bgWord, 0x34343434u);  // masked to the pixel first
  EXPECT_EQ(priv->pmWord, 0x0f0f0f0fu);
  EXPECT_EQ(priv->fgXor, 0x02020202u);
}

TEST_F(FbGC8, OnlyAStippleOneWordOfPixelsWideIsEven) {
  PixmapPtr pixmap8 = CreatePixmap(8, 8, 8);
  PixmapPtr bitmap = CreatePixmap(64, 8, 1);
  struct Case {
    DrawablePtr drawable;
    int stippleWidth;
    bool even;
  } cases[] = {
      {&pixmap8->drawable, 4, true},   {&pixmap8->drawable, 2, false}, {&pixmap8->drawable, 8, false},
      {&pixmap8->drawable, 3, false},  {&bitmap->drawable, 32, true},  {&bitmap->drawable, 16, false},
      {&bitmap->drawable, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bpp " << int{c.drawable->bitsPerPixel} << " width " << c.stippleWidth);
    PixmapPtr stipple = CreatePixmap(c.stippleWidth, 2, 1);
    GCPtr gc = CreateGC(c.drawable);
    ChangeGCVal value;
    value.ptr = stipple;
    ASSERT_EQ(::ChangeGC(gc, GCStipple, &value), Success);
    EXPECT_EQ(Validated(c.drawable, gc)->stippleEven, c.even);
  }
}

TEST_F(FbGC, AtThirtyTwoBitsOnlyAOnePixelStippleIsEven) {
  PixmapPtr pixmap = CreatePixmap(8, 8, 24);
  for (int width : {1, 2}) {
    PixmapPtr stipple = CreatePixmap(width, 1, 1);
    ChangeGCVal value;
    value.ptr = stipple;
    GCPtr gc = CreateGC(&pixmap->drawable);
    ASSERT_EQ(::ChangeGC(gc, GCStipple, &value), Success);
    EXPECT_EQ(Validated(&pixmap->drawable, gc)->stippleEven, width == 1) << width;
  }
}

TEST_F(FbGC8, NarrowTilesAndStipplesArePaddedToTheWord) {
  PixmapPtr pixmap = CreatePixmap(16, 4, 8);
  struct Case {
    int width;
    FbBits before, after;
  } cases[] = {
      {2, 0xdead3412, 0x34123412},  // two 8-bit pixels: the pattern twice
      {4, 0x78563412, 0x78563412},  // already fills the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    PixmapPtr tile = CreatePixmap(c.width, 2, 8);
    SetFirstWord(tile, 0, c.before);
    SetFirstWord(tile, 1, c.before);
    ChangeGCVal values[2];
    values[0].val = FillTiled;
    values[1].ptr = tile;
    GCPtr gc = CreateGC(&pixmap->drawable);
    ASSERT_EQ(::ChangeGC(gc, GCFillStyle | GCTile, values), Success);
    Validated(&pixmap->drawable, gc);
    EXPECT_EQ(FirstWord(tile, 0), c.after);
    EXPECT_EQ(FirstWord(tile, 1), c.after);
  }
  // Eight pixels (64 bits) are left for the odd-tile code.
  PixmapPtr wide = CreatePixmap(8, 1, 8);
  SetFirstWord(wide, 0, 0x00000012);
  ChangeGCVal tileValue;
  tileValue.ptr = wide;
  GCPtr gc = CreateGC(&pixmap->drawable);
  ASSERT_EQ(::ChangeGC(gc, GCTile, &tileValue), Success);
  Validated(&pixmap->drawable, gc);
  EXPECT_EQ(FirstWord(wide, 0), 0x00000012u);

  // A 3-pixel stipple drawn at 8 bits per pixel: its 3 bits fill the word.
  PixmapPtr stipple = CreatePixmap(3, 1, 1);
  SetFirstWord(stipple, 0, 0x5);  // 101
  ChangeGCVal stippleValue;
  stippleValue.ptr = stipple;
  GCPtr stippled = CreateGC(&pixmap->drawable);
  ASSERT_EQ(::ChangeGC(stippled, GCStipple, &stippleValue), Success);
  Validated(&pixmap->drawable, stippled);
  EXPECT_EQ(FirstWord(stipple, 0) & 0x3f, 0x2du);  // 101101...
}

TEST_F(FbGC, TheCompositeClipAndItsSingleBoxFlag) {
  PixmapPtr pixmap = CreatePixmap(20, 10, 24);
  GCPtr gc = CreateGC(&pixmap->drawable);
  FbGCPrivate* priv = Validated(&pixmap->drawable, gc);
  ASSERT_NE(gc->compositeClip, nullptr);
  EXPECT_TRUE(priv->singleClipBox);
  EXPECT_EQ(gc->compositeClip->extents.x2, 20);
  EXPECT_EQ(gc->compositeClip->extents.y2, 10);
  const xRectangle two[] = {{0, 0, 2, 2}, {5, 0, 2, 2}};
  ASSERT_EQ(SetClipRects(gc, 0, 0, 2, two, YXBanded), Success);
  priv = Validated(&pixmap->drawable, gc);
  EXPECT_FALSE(priv->singleClipBox);
  EXPECT_EQ(miRegionNumRects(gc->compositeClip), 2);
  // Validating again for the same drawable with nothing changed keeps it.
  RegionPtr before = gc->compositeClip;
  ::ValidateGC(&pixmap->drawable, gc);
  EXPECT_EQ(gc->compositeClip, before);
}

TEST_F(FbGC, AClipMaskBitmapClipsToItsSetBitsAtTheClipOrigin) {
  PixmapPtr target = CreatePixmap(32, 16, 24);
  PixmapPtr mask = CreatePixmap(8, 4, 1);
  // Bits 2..5 of rows 1 and 2.
  SetFirstWord(mask, 1, 0x3c);
  SetFirstWord(mask, 2, 0x3c);
  GCPtr gc = CreateGC(&target->drawable);
  ChangeGCVal values[3];
  values[0].val = 10;  // clip x origin
  values[1].val = 3;   // clip y origin
  values[2].ptr = mask;
  ASSERT_EQ(::ChangeGC(gc, GCClipXOrigin | GCClipYOrigin | GCClipMask, values), Success);
  ASSERT_EQ(gc->clientClipType, static_cast<unsigned>(CT_REGION));
  EXPECT_EQ(mask->refcnt, 1);  // the region replaced the GC's reference
  FbGCPrivate* priv = Validated(&target->drawable, gc);
  EXPECT_TRUE(priv->singleClipBox);
  const Box& box = gc->compositeClip->extents;
  EXPECT_EQ(box.x1, 12);
  EXPECT_EQ(box.y1, 4);
  EXPECT_EQ(box.x2, 16);
  EXPECT_EQ(box.y2, 6);
}

TEST_F(FbGC, TheDashTotalFollowsTheList) {
  PixmapPtr pixmap = CreatePixmap(4, 4, 24);
  GCPtr gc = CreateGC(&pixmap->drawable);
  EXPECT_EQ(Validated(&pixmap->drawable, gc)->dashTotal, 8u);  // the default {4, 4}
  const uint8_t dashes[] = {1, 2, 3};
  ASSERT_EQ(SetDashes(gc, 0, 3, dashes), Success);
  EXPECT_EQ(Validated(&pixmap->drawable, gc)->dashTotal, 12u);  // stored twice
}

}  // namespace
}  // namespace hwtest

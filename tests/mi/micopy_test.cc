// The generic copies and images (built on spans and stipple fills) against
// the framebuffer's own: the same random operation on two identical sets of
// pixmaps, one drawn by each, must leave the same pixels. Also the opaque
// stipple of an image wider than the 16-bit coordinate range.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "mi/micopy.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Word;

class GenericCopies : public ScreenKindFixture {
 protected:
  static Word Get(PixmapPtr p, int x, int y) {
    const auto* row = reinterpret_cast<const Word*>(static_cast<uint8_t*>(p->devPrivate.ptr) + y * p->devKind);
    return oracle::GetPixel(row, x, p->drawable.bitsPerPixel) & oracle::FullMask(p->drawable.depth);
  }
  static void Set(PixmapPtr p, int x, int y, Word v) {
    auto* row = reinterpret_cast<Word*>(static_cast<uint8_t*>(p->devPrivate.ptr) + y * p->devKind);
    oracle::PutPixel(row, x, p->drawable.bitsPerPixel, v);
  }
  static void CopyPixels(PixmapPtr from, PixmapPtr to) {
    std::memcpy(to->devPrivate.ptr, from->devPrivate.ptr, size_t(from->devKind) * from->drawable.height);
  }
  static void Randomize(PixmapPtr p, std::mt19937& rng) {
    for (int y = 0; y < p->drawable.height; y++)
      for (int x = 0; x < p->drawable.width; x++) Set(p, x, y, Word(rng()) & oracle::FullMask(p->drawable.depth));
  }
  static int Differences(PixmapPtr a, PixmapPtr b) {
    int n = 0;
    for (int y = 0; y < a->drawable.height; y++)
      for (int x = 0; x < a->drawable.width; x++)
        if (Get(a, x, y) != Get(b, x, y) && n++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << Get(a, x, y) << " vs " << Get(b, x, y);
    return n;
  }
  GCPtr MakeGC(DrawablePtr d, int alu, Word pm, Word fg, Word bg, const std::vector<xRectangle>& clip) {
    GCPtr gc = CreateGC(d, GCFunction | GCPlaneMask | GCForeground | GCBackground | GCGraphicsExposures,
                        {uint32_t(alu), pm, fg, bg, 0});
    if (!clip.empty()) {
      EXPECT_EQ(SetClipRects(gc, 0, 0, int(clip.size()), clip.data(), Unsorted), Success);
    }
    ValidateGC(d, gc);
    return gc;
  }
};

TEST_P(GenericCopies, CopyAreaAndCopyPlaneMatchTheFramebuffer) {
  std::mt19937 rng(55 + GetParam().depth);
  for (int srcDepth : PixmapDepths())
    for (int dstDepth : PixmapDepths()) {
      SCOPED_TRACE(testing::Message() << "depth " << srcDepth << " to " << dstDepth);
      PixmapPtr src = CreatePixmap(37, 19, srcDepth);
      PixmapPtr fbDst = CreatePixmap(41, 17, dstDepth), miDst = CreatePixmap(41, 17, dstDepth);
      for (int trial = 0; trial < 40; trial++) {
        Randomize(src, rng);
        Randomize(fbDst, rng);
        CopyPixels(fbDst, miDst);
        const bool area = srcDepth == dstDepth && trial % 2 == 0;
        const bool within = area && trial % 4 == 0;  // the overlapping case: one pixmap
        const int alu = int(rng() % 16);
        const Word pm = Word(rng()) & oracle::FullMask(dstDepth);
        const Word fg = Word(rng()), bg = Word(rng());
        const int w = int(rng() % 45), h = int(rng() % 22);
        const int sx = int(rng() % 44) - 4, sy = int(rng() % 24) - 3, dx = int(rng() % 44) - 4,
                  dy = int(rng() % 22) - 3;
        std::vector<xRectangle> clip;
        if (rng() % 2)
          for (int i = 0; i < 3; i++)
            clip.push_back({int16_t(rng() % 40), int16_t(rng() % 16), uint16_t(rng() % 20), uint16_t(rng() % 10)});
        const Word plane = Word{1} << (rng() % srcDepth);
        SCOPED_TRACE(testing::Message() << "trial " << trial << (area ? " area" : " plane") << " alu " << alu);
        for (bool generic : {false, true}) {
          PixmapPtr dst = generic ? miDst : fbDst;
          PixmapPtr from = within ? dst : src;
          GCPtr gc = MakeGC(&dst->drawable, alu, pm, fg, bg, clip);
          RegionPtr r;
          if (area)
            r = generic ? miCopyArea(&from->drawable, &dst->drawable, gc, sx, sy, w, h, dx, dy)
                        : fbCopyArea(&from->drawable, &dst->drawable, gc, sx, sy, w, h, dx, dy);
          else
            r = generic ? miCopyPlane(&src->drawable, &dst->drawable, gc, sx, sy, w, h, dx, dy, plane)
                        : fbCopyPlane(&src->drawable, &dst->drawable, gc, sx, sy, w, h, dx, dy, plane);
          if (r) miRegionDestroy(r);
          FreeGC(gc);
        }
        if (Differences(fbDst, miDst)) return;
      }
    }
}

TEST_P(GenericCopies, PutImageAndGetImageMatchTheFramebuffer) {
  std::mt19937 rng(66 + GetParam().depth);
  for (int depth : PixmapDepths()) {
    PixmapPtr fbDst = CreatePixmap(45, 13, depth), miDst = CreatePixmap(45, 13, depth);
    for (int trial = 0; trial < 45; trial++) {
      const int format = trial % 3;
      Randomize(fbDst, rng);
      CopyPixels(fbDst, miDst);
      const int alu = int(rng() % 16);
      const Word pm = Word(rng()) & oracle::FullMask(depth), fg = Word(rng()), bg = Word(rng());
      const int w = 1 + int(rng() % 50), h = 1 + int(rng() % 15);
      const int x = int(rng() % 50) - 4, y = int(rng() % 16) - 3;
      const int leftPad = format == ZPixmap ? 0 : int(rng() % 32);
      SCOPED_TRACE(testing::Message() << "depth " << depth << " trial " << trial << " format " << format);
      const size_t bytes = format == ZPixmap ? PixmapBytePad(w, depth) * h
                                             : BitmapBytePad(w + leftPad) * h * (format == XYPixmap ? depth : 1);
      std::vector<Word> image(bytes / 4 + 1);
      for (Word& word : image) word = Word(rng());
      for (bool generic : {false, true}) {
        PixmapPtr dst = generic ? miDst : fbDst;
        GCPtr gc = MakeGC(&dst->drawable, alu, pm, fg, bg, {});
        const int imageDepth = format == XYBitmap ? 1 : depth;
        char* bits = reinterpret_cast<char*>(image.data());
        if (generic)
          miPutImage(&dst->drawable, gc, imageDepth, x, y, w, h, leftPad, format, bits);
        else
          fbPutImage(&dst->drawable, gc, imageDepth, x, y, w, h, leftPad, format, bits);
        FreeGC(gc);
      }
      if (Differences(fbDst, miDst)) return;

      // Reading back: both formats, under a plane mask.
      const int gw = 1 + int(rng() % 44), gh = 1 + int(rng() % 12);
      const int gx = int(rng() % (46 - gw)), gy = int(rng() % (14 - gh));
      const Word mask = Word(rng());
      for (unsigned getFormat : {unsigned(ZPixmap), unsigned(XYPixmap)}) {
        const unsigned long m = getFormat == ZPixmap ? mask : (Word{1} << (rng() % depth));
        const size_t size = getFormat == ZPixmap ? PixmapBytePad(gw, depth) * gh : BitmapBytePad(gw) * gh;
        std::vector<uint8_t> a(size, 0), b(size, 0);
        fbGetImage(&fbDst->drawable, gx, gy, gw, gh, getFormat, m, reinterpret_cast<char*>(a.data()));
        miGetImage(&fbDst->drawable, gx, gy, gw, gh, getFormat, m, reinterpret_cast<char*>(b.data()));
        // Compare whole pixels (the pad after each row is not an image).
        const size_t row = size / gh;
        // Client pixels are in the depth's format (32 bits for a packed drawable).
        const int bpp = getFormat == ZPixmap ? PixmapWidthPaddingInfo[depth].bitsPerPixel : 1;
        for (int j = 0; j < gh; j++)
          for (int i = 0; i < gw; i++) {
            const Word pa = oracle::GetPixel(reinterpret_cast<const Word*>(a.data() + row * j), i, bpp) &
                            oracle::FullMask(depth);
            const Word pb = oracle::GetPixel(reinterpret_cast<const Word*>(b.data() + row * j), i, bpp) &
                            oracle::FullMask(depth);
            ASSERT_EQ(pa, pb) << "GetImage format " << getFormat << " pixel " << i << "," << j;
          }
      }
    }
  }
}

// An XYBitmap wider than the 16-bit coordinate range with its pad: the
// generic path paints it in strips, so the pixels far into the image land as
// the framebuffer puts them.
TEST_P(GenericCopies, WideOpaqueStippleIsPaintedInStrips) {
  const int depth = screen()->rootDepth;
  PixmapPtr fbDst = CreatePixmap(300, 3, depth), miDst = CreatePixmap(300, 3, depth);
  const int w = 40000, h = 3, leftPad = 7, x = -39800;
  std::vector<Word> image(BitmapBytePad(w + leftPad) / 4 * h);
  std::mt19937 rng(8);
  for (Word& word : image) word = Word(rng());
  for (bool generic : {false, true}) {
    PixmapPtr dst = generic ? miDst : fbDst;
    GCPtr gc = MakeGC(&dst->drawable, GXcopy, ~Word{0}, 0x5a5a5a & oracle::FullMask(depth), 0x1234 & oracle::FullMask(depth), {});
    char* bits = reinterpret_cast<char*>(image.data());
    if (generic)
      miPutImage(&dst->drawable, gc, 1, x, 0, w, h, leftPad, XYBitmap, bits);
    else
      fbPutImage(&dst->drawable, gc, 1, x, 0, w, h, leftPad, XYBitmap, bits);
    FreeGC(gc);
  }
  EXPECT_EQ(Differences(fbDst, miDst), 0);
  // And the framebuffer's own result is the image's tail.
  const auto* row0 = image.data();
  EXPECT_EQ(Get(fbDst, 5, 0), oracle::GetBit(row0, leftPad + 39805) ? (0x5a5a5a & oracle::FullMask(depth))
                                                                     : (0x1234 & oracle::FullMask(depth)));
}

// A request far larger than its source copies what the source has: the
// row buffer is sized from the piece copied, not from width x height (which
// here would be 16 GiB at 32 bits per pixel, and fail).
TEST_P(GenericCopies, HugeCopyFromASmallSourceCopiesTheSource) {
  const int depth = screen()->rootDepth;
  PixmapPtr src = CreatePixmap(10, 10, depth), dst = CreatePixmap(12, 12, depth);
  std::mt19937 rng(2);
  Randomize(src, rng);
  GCPtr gc = MakeGC(&dst->drawable, GXcopy, ~Word{0}, 0, 0, {});
  RegionPtr r = miCopyArea(&src->drawable, &dst->drawable, gc, 0, 0, 65535, 65535, 1, 1);
  if (r) miRegionDestroy(r);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) ASSERT_EQ(Get(dst, x + 1, y + 1), Get(src, x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, GenericCopies,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);

}  // namespace
}  // namespace hwtest

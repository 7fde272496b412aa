// Images, spans and push pixels on the framebuffer screen against a plain
// per-pixel model: PutImage in its three formats at every depth the screen
// offers (random raster ops, plane masks, left pads, positions across the
// drawable's edges), GetImage of both formats, SetSpans through a clip,
// GetSpans into a buffer at an odd address, and PushPixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dix/screen.h"
#include "fb/fb.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/pixmap_memory.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Word;

Word DepthMask(int depth) { return oracle::FullMask(depth); }
// Bits per pixel of client data (images, spans) at a depth: the depth's
// pixmap format, whatever the drawable stores (a packed 24-bit drawable
// exchanges 32-bit pixels).
int FormatBpp(int depth) { return PixmapWidthPaddingInfo[depth].bitsPerPixel; }

// A client image: rows of rowBytes bytes (whole words).
struct ClientImage {
  int rowBytes = 0, rows = 0;
  std::vector<Word> words;
  ClientImage(int rowBytesIn, int rowsIn)
      : rowBytes(rowBytesIn), rows(rowsIn), words(size_t(rowBytesIn / 4) * rowsIn + 1) {}
  const Word* Row(int y) const { return words.data() + size_t(y) * (rowBytes / 4); }
  Word* Row(int y) { return words.data() + size_t(y) * (rowBytes / 4); }
  char* data() { return reinterpret_cast<char*>(words.data()); }
};

class FbImage : public ScreenKindFixture {
 protected:
  GCPtr MakeGC(DrawablePtr d, int alu, Word pm, Word fg = 0, Word bg = 0) {
    GCPtr gc = CreateGC(d, GCFunction | GCPlaneMask | GCForeground | GCBackground, {uint32_t(alu), pm, fg, bg});
    ValidateGC(d, gc);
    return gc;
  }
  // Compares every pixel with the model: want(x, y, before) gives the
  // expected pixel.
  template <typename Want>
  bool Check(const PixmapMemory& dst, const std::vector<Word>& before, Want want) {
    int wrong = 0;
    for (int y = 0; y < dst.height(); y++)
      for (int x = 0; x < dst.width(); x++) {
        const Word w = want(x, y, before[size_t(y) * dst.width() + x]);
        if (dst.Get(x, y) != w && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << dst.Get(x, y) << ", want " << w;
      }
    return wrong == 0;
  }
};

TEST_P(FbImage, PutImageOfEveryFormatMatchesThePerPixelModel) {
  std::mt19937 rng(4321 + GetParam().depth);
  for (int depth : PixmapDepths()) {
    PixmapMemory dst{CreatePixmap(53, 17, depth)};
    for (int trial = 0; trial < 150; trial++) {
      const int format = trial % 3;  // XYBitmap, XYPixmap, ZPixmap
      if (format == XYBitmap && depth != 1 && trial % 2) continue;
      dst.Randomize(rng);
      const int alu = int(rng() % 16);
      const Word pm = (trial % 4 ? Word(rng()) : ~Word{0}) & DepthMask(depth);
      const Word fg = Word(rng()) & DepthMask(depth), bg = Word(rng()) & DepthMask(depth);
      const int w = int(rng() % 60), h = int(rng() % 20);
      const int x = int(rng() % 60) - 5, y = int(rng() % 22) - 4;
      const int leftPad = format == ZPixmap ? 0 : int(rng() % 32);
      const int imageDepth = format == XYBitmap ? 1 : depth;
      SCOPED_TRACE(testing::Message() << "depth " << depth << " trial " << trial << " format " << format << " alu "
                                      << alu << " pm " << pm << " " << w << "x" << h << " at " << x << "," << y
                                      << " leftPad " << leftPad);
      const int bitmapRow = int(BitmapBytePad(uint64_t(w + leftPad)));
      const int planes = format == XYPixmap ? depth : 1;
      const int rowBytes = format == ZPixmap ? int(PixmapBytePad(uint64_t(w), depth)) : bitmapRow;
      ClientImage image(rowBytes, h * planes);
      for (Word& word : image.words) word = Word(rng());
      // Pixel (i, j) of the image as the protocol defines it.
      auto imagePixel = [&](int i, int j) -> Word {
        if (format == ZPixmap) return oracle::GetPixel(image.Row(j), i, FormatBpp(depth)) & DepthMask(depth);
        if (format == XYBitmap) return oracle::GetBit(image.Row(j), leftPad + i) ? fg : bg;
        Word v = 0;
        for (int plane = 0; plane < depth; plane++)  // the first bitmap is the top plane
          v |= Word(oracle::GetBit(image.Row((depth - 1 - plane) * h + j), leftPad + i)) << plane;
        return v;
      };
      const std::vector<Word> before = dst.Snapshot();
      GCPtr gc = MakeGC(&dst.p->drawable, alu, pm, fg, bg);
      gc->ops->PutImage(&dst.p->drawable, gc, imageDepth, x, y, w, h, leftPad, format, image.data());
      FreeGC(gc);
      if (!Check(dst, before, [&](int px, int py, Word old) {
            if (px < x || py < y || px >= x + w || py >= y + h) return old;
            return oracle::Rop(alu, imagePixel(px - x, py - y), old, pm) & DepthMask(depth);
          }))
        return;
    }
  }
}

TEST_P(FbImage, GetImageReturnsThePixelsUnderThePlaneMask) {
  std::mt19937 rng(8765 + GetParam().depth);
  for (int depth : PixmapDepths()) {
    PixmapMemory src{CreatePixmap(61, 9, depth)};
    for (int trial = 0; trial < 40; trial++) {
      src.Randomize(rng);
      const int w = 1 + int(rng() % 60), h = 1 + int(rng() % 9);
      const int x = int(rng() % (62 - w)), y = int(rng() % (10 - h));
      const Word mask = trial % 3 ? Word(rng()) : ~Word{0};
      SCOPED_TRACE(testing::Message() << "depth " << depth << " trial " << trial << " " << w << "x" << h << " at "
                                      << x << "," << y << " mask " << mask);
      // ZPixmap: all planes at once, planes outside the mask zero.
      const int rowBytes = int(PixmapBytePad(uint64_t(w), depth));
      ClientImage z(rowBytes, h);
      screen()->GetImage(&src.p->drawable, x, y, w, h, ZPixmap, mask, z.data());
      int wrong = 0;
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
          if (oracle::GetPixel(z.Row(j), i, FormatBpp(depth)) != (src.Get(x + i, y + j) & mask & DepthMask(depth)) &&
              wrong++ < 3)
            ADD_FAILURE() << "ZPixmap pixel " << i << "," << j;
      // XYPixmap: one plane per call, 1-bit rows.
      const int plane = int(rng() % depth);
      ClientImage xy(int(BitmapBytePad(uint64_t(w))), h);
      screen()->GetImage(&src.p->drawable, x, y, w, h, XYPixmap, Word{1} << plane, xy.data());
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
          if (oracle::GetBit(xy.Row(j), i) != int((src.Get(x + i, y + j) >> plane) & 1) && wrong++ < 3)
            ADD_FAILURE() << "XYPixmap plane " << plane << " pixel " << i << "," << j;
      if (wrong) return;
    }
  }
}

// SetSpans through a clip of two boxes side by side on the span's row
// writes both pieces and nothing else; GetSpans reads the row back into a
// buffer that starts at an odd address.
TEST_P(FbImage, SpansGoThroughTheClipAndIntoUnalignedBuffers) {
  const int depth = screen()->rootDepth;
  PixmapMemory dst{CreatePixmap(64, 8, depth)};
  const int bpp = FormatBpp(depth);
  GCPtr gc = MakeGC(&dst.p->drawable, GXcopy, ~Word{0});
  const xRectangle clip[] = {{4, 2, 10, 3}, {20, 2, 10, 3}};
  ASSERT_EQ(SetClipRects(gc, 0, 0, 2, clip, YXBanded), Success);
  ValidateGC(&dst.p->drawable, gc);
  std::vector<uint8_t> span(size_t(PixmapBytePad(40, depth)) * 2 + 8, 0);
  for (size_t i = 0; i < span.size(); i++) span[i] = uint8_t(i * 37 + 11);
  // Two spans: one on row 3 (both clip boxes), one on row 0 (above them).
  DDXPointRec points[] = {{0, 3}, {0, 0}};
  int widths[] = {40, 40};
  char* source = reinterpret_cast<char*>(span.data()) + 4;
  const std::vector<Word> before = dst.Snapshot();
  gc->ops->SetSpans(&dst.p->drawable, gc, source, points, widths, 2, true);
  Word* srcRow = reinterpret_cast<Word*>(source);
  EXPECT_TRUE(Check(dst, before, [&](int x, int y, Word old) {
    const bool in = y == 3 && ((x >= 4 && x < 14) || (x >= 20 && x < 30));
    return in ? oracle::GetPixel(srcRow, x, bpp) & DepthMask(depth) : old;
  }));

  // GetSpans of row 3 into a buffer one byte past a word boundary (bytes
  // of whole pixels only: depths of 8 bits or more).
  if (bpp >= 8) {
    std::vector<uint8_t> out(size_t(PixmapBytePad(40, depth)) + 16, 0xa5);
    DDXPointRec at{0, 3};
    int width = 40;
    screen()->GetSpans(&dst.p->drawable, 40, &at, &width, 1, reinterpret_cast<char*>(out.data()) + 1);
    EXPECT_EQ(out[0], 0xa5) << "the byte before the buffer";
    for (int x = 0; x < 40; x++) {
      Word got = 0;
      for (int b = 0; b < bpp / 8; b++) got |= Word(out[size_t(1 + x * (bpp / 8) + b)]) << (8 * b);
      EXPECT_EQ(got & DepthMask(depth), dst.Get(x, 3)) << "pixel " << x;
    }
  }

  // The same for a bitmap: pixel 0 lands in bit 0 of the buffer's first
  // byte, the bits of the word around it are left alone.
  PixmapMemory bits{CreatePixmap(64, 8, 1)};
  std::mt19937 rng(5);
  bits.Randomize(rng);
  for (int offset : {1, 2, 3, 5}) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> out(32, 0xa5);
    DDXPointRec at{3, 2};
    int width = 45;
    screen()->GetSpans(&bits.p->drawable, 45, &at, &width, 1, reinterpret_cast<char*>(out.data()) + offset);
    for (int b = 0; b < offset; b++) EXPECT_EQ(out[size_t(b)], 0xa5) << "byte " << b << " before the buffer";
    for (int x = 0; x < 45; x++)
      EXPECT_EQ(Word((out[size_t(offset + x / 8)] >> (x % 8)) & 1), bits.Get(x + 3, 2)) << "pixel " << x;
  }
}

// PushPixels paints the fill only under set bits: solid in the foreground,
// tiled with the tile anchored at the pattern origin.
TEST_P(FbImage, PushPixelsPaintsTheFillUnderSetBits) {
  const int depth = screen()->rootDepth;
  PixmapMemory dst{CreatePixmap(40, 12, depth)}, mask{CreatePixmap(33, 10, 1)}, tile{CreatePixmap(5, 3, depth)};
  std::mt19937 rng(3);
  mask.Randomize(rng);
  tile.Randomize(rng);
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "solid");
    dst.Randomize(rng);
    const Word fg = Word(rng()) & DepthMask(depth);
    GCPtr gc = tiled ? CreateGC(&dst.p->drawable, GCTileStipXOrigin | GCTileStipYOrigin, {3, 1})
                     : CreateGC(&dst.p->drawable, GCForeground, {fg});
    if (tiled) {
      // The tile by pointer: the fixture's pixmaps have no IDs.
      ChangeGCVal v[2];
      v[0].val = FillTiled;
      v[1].ptr = tile.p;
      ASSERT_EQ(ChangeGC(gc, GCFillStyle | GCTile, v), Success);
    }
    ValidateGC(&dst.p->drawable, gc);
    const std::vector<Word> before = dst.Snapshot();
    gc->ops->PushPixels(gc, mask.p, &dst.p->drawable, 30, 9, 4, 2);
    FreeGC(gc);
    EXPECT_TRUE(Check(dst, before, [&](int x, int y, Word old) {
      if (x < 4 || y < 2 || x >= 34 || y >= 11 || !mask.Get(x - 4, y - 2)) return old;
      if (!tiled) return fg;
      return tile.Get(oracle::Mod(x - 3, 5), oracle::Mod(y - 1, 3));
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbImage,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);

}  // namespace
}  // namespace hwtest

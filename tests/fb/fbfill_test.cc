// Solid, tiled and stippled fills against the plain per-pixel reference:
// the bit-level loops on seeded random cases (every raster op, random plane
// masks, offsets, widths, tile and stipple sizes and origins; destinations
// framed by canaries), and PolyFillRectangle through a GC on the screen's
// pixmaps in every fill style, clipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fb/fb.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/pixmap_memory.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Image;
using oracle::Word;

constexpr int kBpps[] = {1, 4, 8, 16, 24, 32};

int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
int WordsFor(long bits) { return int((bits + 31) / 32) + 1; }

// fbSolid with the pixel pair over `rows` rows of a random destination
// (pad words of slack after each row) against the reference.
void CheckSolid(std::mt19937& rng, int bpp, int dstPix, int pixels, int rows, oracle::AndXor pair, int pad) {
  const Word full = oracle::FullMask(bpp);
  const long dstX = long(dstPix) * bpp;
  Image dst(WordsFor(dstX + long(pixels) * bpp) + pad, rows);
  dst.Randomize(rng);
  Image expect = dst;
  oracle::Solid(expect, dstX, pixels * bpp, rows, bpp, pair.andBits & full, pair.xorBits & full);
  oracle::CanaryImage c(dst);
  fbSolid(c.data(), c.stride(), int(dstX), bpp, pixels * bpp, rows, fbReplicatePixel(pair.andBits, bpp),
          fbReplicatePixel(pair.xorBits, bpp));
  ASSERT_TRUE(c.Check());
  ASSERT_EQ(c.Inner(), expect);
}

TEST(FbSolid, MatchesReference) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 3000; iter++) {
    const int bpp = kBpps[iter % 6];
    const int dstPix = Rand(rng, 0, 64 / bpp + 3), pixels = Rand(rng, 0, 100), rows = Rand(rng, 1, 3);
    const Word full = oracle::FullMask(bpp);
    oracle::AndXor pair = oracle::Reduce(Rand(rng, 0, 15), Word(rng()) & full, iter & 1 ? full : Word(rng()) & full);
    if (iter % 3 == 0) pair.andBits = 0;
    ASSERT_NO_FATAL_FAILURE(CheckSolid(rng, bpp, dstPix, pixels, rows, pair, 0))
        << "bpp " << bpp << " x " << dstPix << " w " << pixels;
  }
}

// Whole rows that follow one another in memory (the row fills its stride).
TEST(FbSolid, WholeRowsFillTheirStrideOnly) {
  std::mt19937 rng(12);
  for (int bpp : kBpps)
    for (int words : {1, 5, 70, 200}) {
      const int rows = 3;
      Image all(words, rows + 2);
      all.Randomize(rng);
      Image expect = all;
      const oracle::AndXor pair = oracle::Reduce(GXcopy, Word(rng()) & oracle::FullMask(bpp), oracle::FullMask(bpp));
      for (int y = 1; y <= rows; y++)
        for (long b = 0; b < long(words) * 32; b++)
          oracle::PutBit(expect.Row(y), b, oracle::PixelBit(pair.xorBits, b, bpp));
      fbSolid(all.Row(1), words, 0, bpp, words * 32, rows, 0, fbReplicatePixel(pair.xorBits, bpp));
      EXPECT_EQ(all, expect) << bpp << " " << words;
    }
}

// Every start and width around the word and byte boundaries, for the raster
// operations that store without reading (copy, clear, set; all planes) and
// those that do not, and for pixels of one repeated byte and of several.
TEST(FbSolid, EveryAlignmentAndWidthMatchesReference) {
  struct Op {
    int rop;
    bool allPlanes;
  };
  constexpr Op kOps[] = {{GXcopy, true}, {GXclear, true}, {GXset, true}, {GXcopy, false}, {GXxor, true}};
  constexpr Word kPixels[] = {0x33333333, 0x12345678};
  constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
  std::mt19937 rng(13);
  for (int bpp : kBpps)
    for (int startPix = 0; startPix < 8; startPix++)
      for (int pixels : kWidths)
        for (const Op& op : kOps)
          for (Word pixel : kPixels) {
            const Word full = oracle::FullMask(bpp);
            const oracle::AndXor pair = oracle::Reduce(op.rop, pixel & full, op.allPlanes ? full : 0x5a5a5a5a & full);
            ASSERT_NO_FATAL_FAILURE(CheckSolid(rng, bpp, startPix, pixels, 3, pair, 1))
                << "bpp " << bpp << " x " << startPix << " w " << pixels << " rop " << op.rop
                << (op.allPlanes ? "" : " some planes") << " pixel " << pixel;
          }
}

// A pair is a word pattern: bit b of a run takes bit b mod 32 of the word,
// whatever the pixel size and however the run starts within a word.
TEST(FbSolid, WordPatternAtEveryByteAlignment) {
  constexpr Word kPattern = 0x12345678;
  std::mt19937 rng(14);
  for (int bpp : {8, 16})
    for (int startByte = 0; startByte < 8; startByte += bpp / 8)
      for (int bytes = 4; bytes <= 40; bytes += bpp / 8) {
        const long dstX = startByte * 8L;
        const int rows = 2;
        Image dst(WordsFor(dstX + bytes * 8L) + 1, rows);
        dst.Randomize(rng);
        Image expect = dst;
        for (int y = 0; y < rows; y++)
          for (long b = dstX; b < dstX + bytes * 8L; b++) oracle::PutBit(expect.Row(y), b, (kPattern >> (b & 31)) & 1);
        oracle::CanaryImage c(dst);
        fbSolid(c.data(), c.stride(), int(dstX), bpp, bytes * 8, rows, 0, kPattern);
        const std::string what = "bpp " + std::to_string(bpp) + " byte " + std::to_string(startByte) + " bytes " +
                                 std::to_string(bytes);
        ASSERT_TRUE(c.Check()) << what;
        ASSERT_EQ(c.Inner(), expect) << what;
      }
}

TEST(FbSolid, TwentyFourBitRunWritesExactlyItsBytes) {
  uint8_t bytes[32];
  std::memset(bytes, 0xee, sizeof bytes);
  fbSolid(reinterpret_cast<FbBits*>(bytes), 8, 24, 24, 5 * 24, 1, 0, fbReplicatePixel(0x123456, 24));
  for (int i = 0; i < 32; i++) {
    const bool inside = i >= 3 && i < 18;
    const uint8_t want = !inside ? 0xee : (i % 3 == 0 ? 0x56 : i % 3 == 1 ? 0x34 : 0x12);
    EXPECT_EQ(bytes[i], want) << i;
  }
}

// A tile of w x h pixels with random pixels, its rows padded across the
// word when the row is narrower than a word (as validation pads GC tiles).
Image MakeTile(std::mt19937& rng, int w, int h, int bpp) {
  Image t(WordsFor(long(w) * bpp) - 1 > 0 ? WordsFor(long(w) * bpp) - 1 : 1, h);
  t.Randomize(rng);
  if (w * bpp < 32) {
    const int bits = w * bpp;
    for (int y = 0; y < h; y++) {
      Word b = t.Row(y)[0] & ((Word{1} << bits) - 1);
      for (int s = bits; s < 32; s *= 2) b |= b << s;
      t.Row(y)[0] = b;
    }
  }
  return t;
}

TEST(FbTile, EvenAndOddTilesMatchReference) {
  std::mt19937 rng(21);
  for (int iter = 0; iter < 2000; iter++) {
    const int bpp = kBpps[iter % 6];
    // Even tiles (a power of two of bits, at most a word) and odd ones.
    int tw;
    if (iter & 1) {
      const int maxLog = bpp == 24 ? 0 : 5 - __builtin_ctz(unsigned(bpp));
      tw = bpp == 24 ? Rand(rng, 1, 5) : 1 << Rand(rng, 0, maxLog);
    } else {
      tw = Rand(rng, 1, 40);
    }
    const int th = Rand(rng, 1, 5);
    Image tile = MakeTile(rng, tw, th, bpp);
    const int dstPix = Rand(rng, 0, 64 / bpp + 3), pixels = Rand(rng, 0, 100), rows = Rand(rng, 1, 7);
    const int alu = Rand(rng, 0, 15);
    const Word pm = iter % 3 ? oracle::FullMask(bpp) : Word(rng()) & oracle::FullMask(bpp);
    const int xRotPix = Rand(rng, -50, 50), yRot = Rand(rng, -10, 10);
    const long dstX = long(dstPix) * bpp;
    Image dst(WordsFor(dstX + long(pixels) * bpp), rows);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::TileFill(expect, dstPix, pixels, rows, tile, tw, th, bpp, alu, pm, xRotPix, yRot);
    oracle::CanaryImage c(dst);
    fbTile(c.data(), c.stride(), int(dstX), pixels * bpp, rows, tile.data(), tile.stride, tw * bpp, th, alu,
           fbReplicatePixel(pm, bpp), bpp, xRotPix * bpp, yRot);
    const std::string what = "bpp " + std::to_string(bpp) + " tile " + std::to_string(tw) + "x" + std::to_string(th) +
                             " x " + std::to_string(dstPix) + " w " + std::to_string(pixels) + " alu " +
                             std::to_string(alu) + " rot " + std::to_string(xRotPix) + "," + std::to_string(yRot);
    ASSERT_TRUE(c.Check()) << what;
    ASSERT_EQ(c.Inner(), expect) << what;
  }
}

TEST(FbStipple, EvenAndOddStipplesMatchReference) {
  std::mt19937 rng(31);
  const int bpps[] = {4, 8, 16, 24, 32};
  for (int iter = 0; iter < 2000; iter++) {
    const int bpp = bpps[iter % 5];
    const bool even = (iter / 5) % 2 && bpp != 24;
    const int sw = even ? 32 / bpp : Rand(rng, 1, 40), sh = Rand(rng, 1, 5);
    Image stip = MakeTile(rng, sw, sh, 1);
    const Word full = oracle::FullMask(bpp);
    oracle::AndXor fg = oracle::Reduce(Rand(rng, 0, 15), Word(rng()) & full, full);
    oracle::AndXor bg = oracle::Reduce(Rand(rng, 0, 15), Word(rng()) & full, full);
    if (iter % 3 == 0) bg = {full, 0};              // transparent
    if (iter % 3 == 0 && rng() & 1) fg.andBits = 0;  // ... storing bytes
    if (iter % 3 == 1) fg.andBits = bg.andBits = 0;  // opaque copy
    const int dstPix = Rand(rng, 0, 64 / bpp + 3), pixels = Rand(rng, 0, 100), rows = Rand(rng, 1, 7);
    const int xRot = Rand(rng, -50, 50), yRot = Rand(rng, -10, 10);
    const long dstX = long(dstPix) * bpp;
    Image dst(WordsFor(dstX + long(pixels) * bpp), rows);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::StippleFill(expect, dstPix, pixels, rows, stip, sw, sh, bpp, fg.andBits, fg.xorBits, bg.andBits,
                        bg.xorBits, xRot, yRot);
    oracle::CanaryImage c(dst);
    auto rep = [bpp](Word v) { return fbReplicatePixel(v, bpp); };
    fbStipple(c.data(), c.stride(), int(dstX), bpp, pixels * bpp, rows, stip.data(), stip.stride, sw, sh, even,
              rep(fg.andBits), rep(fg.xorBits), rep(bg.andBits), rep(bg.xorBits), xRot, yRot);
    const std::string what = "bpp " + std::to_string(bpp) + " stipple " + std::to_string(sw) + "x" +
                             std::to_string(sh) + (even ? " even" : " odd") + " x " + std::to_string(dstPix) + " w " +
                             std::to_string(pixels);
    ASSERT_TRUE(c.Check()) << what;
    ASSERT_EQ(c.Inner(), expect) << what;
  }
}

// ---- Through a GC --------------------------------------------------------------

Word DepthMask(int depth) { return oracle::FullMask(depth); }

int Mod(int a, int m) { return oracle::Mod(a, m); }

class FillGC : public ScreenFixture {
 protected:
  void Change(GCPtr gc, Mask mask, std::vector<ChangeGCVal> values) {
    ASSERT_EQ(ChangeGC(gc, mask, values.data()), Success);
  }
  ChangeGCVal V(uint32_t v) {
    ChangeGCVal c;
    c.val = v;
    return c;
  }
  ChangeGCVal P(void* p) {
    ChangeGCVal c;
    c.ptr = p;
    return c;
  }

  // Draws the rectangles and compares every pixel of the pixmap with the
  // reference: inside a rectangle and the clip the fill style's pixel under
  // the raster op and plane mask, elsewhere unchanged.
  void CheckFill(PixmapPtr pix, GCPtr gc, PixmapPtr tile, PixmapPtr stipple, const std::vector<xRectangle>& rects,
                 const std::vector<xRectangle>& clip, int clipX, int clipY, const std::string& what) {
    PixmapMemory px{pix};
    const int w = pix->drawable.width, h = pix->drawable.height, depth = pix->drawable.depth;
    std::vector<Word> expect(size_t(w) * h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) expect[size_t(y) * w + x] = px.Get(x, y);
    auto inClip = [&](int x, int y) {
      if (clip.empty()) return true;
      for (const xRectangle& r : clip)
        if (x >= r.x + clipX && x < r.x + clipX + r.width && y >= r.y + clipY && y < r.y + clipY + r.height)
          return true;
      return false;
    };
    const Word pm = gc->planemask & DepthMask(depth);
    for (const xRectangle& r : rects)
      for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) {
          if (x < 0 || y < 0 || x >= w || y >= h || !inClip(x, y)) continue;
          Word& d = expect[size_t(y) * w + x];
          Word s;
          bool draw = true;
          const int px0 = x - gc->patOrg.x, py0 = y - gc->patOrg.y;
          switch (gc->fillStyle) {
            case FillTiled:
              s = PixmapMemory{tile}.Get(Mod(px0, tile->drawable.width), Mod(py0, tile->drawable.height));
              break;
            case FillStippled:
            case FillOpaqueStippled: {
              const int bit = PixmapMemory{stipple}.Get(Mod(px0, stipple->drawable.width), Mod(py0, stipple->drawable.height));
              if (!bit && gc->fillStyle == FillStippled) draw = false;
              s = bit ? gc->fgPixel : gc->bgPixel;
              break;
            }
            default: s = gc->fgPixel;
          }
          // Rectangles may overlap: draw them in order.
          if (draw) d = oracle::Rop(gc->alu, s & DepthMask(depth), d, pm) & DepthMask(depth);
        }
    ValidateGC(&pix->drawable, gc);
    gc->ops->PolyFillRect(&pix->drawable, gc, int(rects.size()), const_cast<xRectangle*>(rects.data()));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(px.Get(x, y), expect[size_t(y) * w + x]) << what << " at " << x << "," << y;
  }
};

TEST_F(FillGC, PolyFillRectangleInEveryFillStyleMatchesReference) {
  std::mt19937 rng(77);
  const int depths[] = {1, 8, 24};
  for (int iter = 0; iter < 60; iter++) {
    const int depth = depths[iter % 3];
    const int style = (iter / 3) % 4;
    const int w = Rand(rng, 1, 70), h = Rand(rng, 1, 20);
    PixmapPtr pix = CreatePixmap(w, h, depth);
    ASSERT_NE(pix, nullptr);
    PixmapMemory{pix}.Randomize(rng);
    const int tw = iter % 2 ? std::max(1, 32 / pix->drawable.bitsPerPixel) : Rand(rng, 1, 13);
    PixmapPtr tile = CreatePixmap(std::min(tw, 32), Rand(rng, 1, 6), depth);
    PixmapMemory{tile}.Randomize(rng);
    PixmapPtr stipple = CreatePixmap(iter % 4 < 2 ? std::max(1, 32 / pix->drawable.bitsPerPixel) : Rand(rng, 1, 40),
                                     Rand(rng, 1, 6), 1);
    PixmapMemory{stipple}.Randomize(rng);
    GCPtr gc = CreateGC(&pix->drawable);
    Change(gc, GCFunction | GCPlaneMask | GCForeground | GCBackground | GCFillStyle,
           {V(Rand(rng, 0, 15)), V(iter % 2 ? ~0u : Word(rng())), V(Word(rng())), V(Word(rng())), V(style)});
    Change(gc, GCTile | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin,
           {P(tile), P(stipple), V(Word(Rand(rng, -40, 40))), V(Word(Rand(rng, -40, 40)))});
    std::vector<xRectangle> clip;
    const int clipX = Rand(rng, -3, 3), clipY = Rand(rng, -3, 3);
    if (iter % 2) {
      // Two clip boxes side by side and one below: rectangles over several
      // boxes are drawn piece by piece.
      clip = {{0, 0, uint16_t(w / 2), uint16_t(h / 2)},
              {int16_t(w / 2 + 1), 0, uint16_t(w), uint16_t(h / 2)},
              {2, int16_t(h / 2 + 1), uint16_t(w), uint16_t(h)}};
      ASSERT_EQ(SetClipRects(gc, clipX, clipY, int(clip.size()), clip.data(), Unsorted), Success);
    }
    std::vector<xRectangle> rects;
    for (int n = Rand(rng, 1, 5); n; n--)
      rects.push_back({int16_t(Rand(rng, -10, w)), int16_t(Rand(rng, -5, h)), uint16_t(Rand(rng, 0, w + 10)),
                       uint16_t(Rand(rng, 0, h + 5))});
    CheckFill(pix, gc, tile, stipple, rects, clip, clipX, clipY,
              "depth " + std::to_string(depth) + " style " + std::to_string(style) + " iter " + std::to_string(iter));
    if (HasFatalFailure()) return;
  }
}

// The same pattern from an even tile (4 pixels at 8 bpp, a word) and an odd
// one (5 pixels), anchored at the pattern origin; moving the origin by the
// tile's width changes nothing, by one pixel shifts the pattern.
TEST_F(FillGC, TilesAnchorAtThePatternOrigin) {
  PixmapPtr pix = CreatePixmap(40, 6, 8);
  for (int tw : {4, 5}) {
    PixmapPtr tile = CreatePixmap(tw, 2, 8);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < tw; x++) PixmapMemory{tile}.Set(x, y, Word(16 * y + x + 1));
    GCPtr gc = CreateGC(&pix->drawable);
    Change(gc, GCFillStyle | GCTile, {V(FillTiled), P(tile)});
    auto fillAt = [&](int ox) {
      Change(gc, GCTileStipXOrigin | GCTileStipYOrigin, {V(Word(ox)), V(1)});
      ValidateGC(&pix->drawable, gc);
      xRectangle r{3, 1, 30, 4};
      gc->ops->PolyFillRect(&pix->drawable, gc, 1, &r);
      std::vector<Word> out;
      for (int y = 1; y < 5; y++)
        for (int x = 3; x < 33; x++) out.push_back(PixmapMemory{pix}.Get(x, y));
      return out;
    };
    const std::vector<Word> base = fillAt(2);
    for (int y = 1; y < 5; y++)
      for (int x = 3; x < 33; x++)
        EXPECT_EQ(base[size_t(y - 1) * 30 + (x - 3)], Word(16 * Mod(y - 1, 2) + Mod(x - 2, tw) + 1)) << tw;
    EXPECT_EQ(fillAt(2 + tw), base) << tw;
    EXPECT_NE(fillAt(3), base) << tw;
    const std::vector<Word> shifted = fillAt(3);
    for (int i = 0; i + 1 < 30; i++) EXPECT_EQ(shifted[i + 1], base[i]) << tw;
  }
}

// On a 1-bit pixmap: an opaque stipple with foreground 1, background 0 and
// copy writes the stipple itself; a transparent one with foreground 0
// clears the set bits and leaves the rest.
TEST_F(FillGC, StipplesOnBitmaps) {
  PixmapPtr pix = CreatePixmap(20, 4, 1);
  PixmapPtr stipple = CreatePixmap(3, 2, 1);
  const int pattern[2][3] = {{1, 0, 1}, {0, 1, 1}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) PixmapMemory{stipple}.Set(x, y, pattern[y][x]);
  GCPtr gc = CreateGC(&pix->drawable);
  Change(gc, GCForeground | GCBackground | GCFillStyle | GCStipple, {V(1), V(0), V(FillOpaqueStippled), P(stipple)});
  ValidateGC(&pix->drawable, gc);
  xRectangle r{0, 0, 20, 4};
  gc->ops->PolyFillRect(&pix->drawable, gc, 1, &r);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 20; x++) EXPECT_EQ(PixmapMemory{pix}.Get(x, y), Word(pattern[y % 2][x % 3])) << x << "," << y;

  Change(gc, GCForeground | GCFillStyle, {V(0), V(FillStippled)});
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 20; x++) PixmapMemory{pix}.Set(x, y, 1);
  ValidateGC(&pix->drawable, gc);
  gc->ops->PolyFillRect(&pix->drawable, gc, 1, &r);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 20; x++) EXPECT_EQ(PixmapMemory{pix}.Get(x, y), Word(!pattern[y % 2][x % 3])) << x << "," << y;
}

// Window painting: a region filled solid and with a tile narrower than a
// word, anchored at the window's origin.
TEST_F(FillGC, RegionFillsOnAPixmap) {
  PixmapPtr pix = CreatePixmap(30, 5, 24);
  PixmapPtr tile = CreatePixmap(3, 2, 24);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) PixmapMemory{tile}.Set(x, y, Word(0x100000 * (y + 1) + x));
  Box boxes[] = {{1, 0, 12, 5}};
  Region region;
  miRegionInit(&region, boxes, 1);
  fbFillRegionTiled(&pix->drawable, &region, tile);
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 30; x++)
      EXPECT_EQ(PixmapMemory{pix}.Get(x, y), x >= 1 && x < 12 ? Word(0x100000 * (y % 2 + 1) + x % 3) : 0u) << x << "," << y;
  fbFillRegionSolid(&pix->drawable, &region, 0, fbReplicatePixel(0xabcdef, 24));
  for (int x = 0; x < 30; x++) EXPECT_EQ(PixmapMemory{pix}.Get(x, 2), x >= 1 && x < 12 ? 0xabcdefu : 0u) << x;
  miRegionUninit(&region);
}

}  // namespace
}  // namespace hwtest

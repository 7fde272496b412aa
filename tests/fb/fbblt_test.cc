// The bit-moving inner loops (block transfer, 24-bit block transfer,
// stipple-array transfer, 1-bit expansion, plane extraction) against the
// plain per-pixel reference, on seeded random cases: every raster op, random
// plane masks, widths 0-100 pixels, bit offsets 0-63 (and beyond), both
// directions. Sources end at an inaccessible page (a read past the source
// run faults) and destinations sit between canary words (a write outside
// the run shows).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fb/fb.h"
#include "support/pixel_oracle.h"

namespace {

using oracle::Image;
using oracle::Word;

constexpr int kBpps[] = {1, 4, 8, 16, 24, 32};
constexpr int kExpandBpps[] = {1, 2, 4, 8, 16, 24, 32};

int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Words per row for a run ending at bit `bits`, with a word to spare.
int WordsFor(long bits) { return int((bits + 31) / 32) + 1; }
// Exactly the words up to bit `bits` (at least one): a source whose run ends
// at the end of its row.
int Tight(long bits) { return bits > 0 ? int((bits + 31) / 32) : 1; }

struct BltCase {
  int bpp, srcPix, dstPix, pixels, rows, alu;
  Word pm;
  bool reverse, upsidedown;
  std::string Describe() const {
    return "bpp " + std::to_string(bpp) + " src " + std::to_string(srcPix) + " dst " + std::to_string(dstPix) +
           " w " + std::to_string(pixels) + " h " + std::to_string(rows) + " alu " + std::to_string(alu) + " pm " +
           std::to_string(pm) + (reverse ? " rev" : "") + (upsidedown ? " up" : "");
  }
};

TEST(FbBlt, MatchesReferenceOnRandomCasesWithoutTouchingOutsideTheRuns) {
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 3000; iter++) {
    BltCase c;
    c.bpp = kBpps[iter % 6];
    c.srcPix = Rand(rng, 0, 64 / c.bpp + 2);
    c.dstPix = Rand(rng, 0, 64 / c.bpp + 2);
    c.pixels = Rand(rng, 0, 100);
    c.rows = Rand(rng, 1, 4);
    c.alu = Rand(rng, 0, 15);
    // Half the cases with all planes; at 24 bpp the others mostly differ
    // between the pixel's bytes (the 24-bit path).
    c.pm = iter & 1 ? oracle::FullMask(c.bpp) : Word(rng()) & oracle::FullMask(c.bpp);
    c.reverse = rng() & 1;
    c.upsidedown = rng() & 1;
    const long srcX = long(c.srcPix) * c.bpp, dstX = long(c.dstPix) * c.bpp, width = long(c.pixels) * c.bpp;

    // The source run's last word is the last word of its memory, or (every
    // other case) its first word the first: the run starts in the first
    // word of the row.
    const bool front = (iter / 2) & 1;
    const long srcRunX = front ? srcX % 32 : srcX;
    Image src(Tight(srcRunX + width), c.rows);
    src.Randomize(rng);
    Image dst(WordsFor(dstX + width), c.rows);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::Blt(src, srcRunX, 0, expect, dstX, 0, int(width), c.rows, c.alu, c.pm, c.bpp);

    oracle::GuardedImage gsrc(src, front);
    oracle::CanaryImage cdst(dst);
    fbBlt(gsrc.data(), gsrc.stride, int(srcRunX), cdst.data(), cdst.stride(), int(dstX), int(width), c.rows, c.alu,
          fbReplicatePixel(c.pm, c.bpp), c.bpp, c.reverse, c.upsidedown);
    ASSERT_TRUE(cdst.Check()) << c.Describe();
    ASSERT_EQ(cdst.Inner(), expect) << c.Describe();
  }
}

// A copy within one array onto itself shifted in each of the eight
// directions (and by more than a word), walked in the direction that reads
// each bit before it is overwritten: the shifted picture, not a smear.
TEST(FbBlt, OverlappingCopiesInEveryDirection) {
  std::mt19937 rng(99);
  const int shifts[] = {-1, 0, 1};
  for (int bpp : kBpps) {
    for (int dy : shifts)
      for (int dx : shifts)
        for (int scale : {1, 37}) {
          if (!dx && !dy) continue;
          const int sdx = dx * scale;
          const int w = 60, h = 6, stride = WordsFor(long(w + 2 * 40) * bpp);
          Image img(stride, h + 2);
          img.Randomize(rng);
          const long srcX = long(40) * bpp, dstX = long(40 + sdx) * bpp;
          const int srcY = 1, dstY = 1 + dy;
          Image expect = img;
          oracle::Blt(img, srcX, srcY, expect, dstX, dstY, w * bpp, h, GXcopy, oracle::FullMask(bpp), bpp);
          Word* base = img.data();
          fbBlt(base + srcY * stride, stride, int(srcX), base + dstY * stride, stride, int(dstX), w * bpp, h, GXcopy,
                FbAllOnes, bpp, sdx > 0, dy > 0);
          EXPECT_EQ(img, expect) << "bpp " << bpp << " dx " << sdx << " dy " << dy;
        }
  }
}

// Rows that fill their stride exactly follow one another in memory: a
// scroll of whole rows up or down within one array, in either direction.
TEST(FbBlt, ScrollingWholeRows) {
  std::mt19937 rng(5);
  for (int stride : {1, 3, 64, 100})
    for (int dy : {-3, -1, 1, 3})
      for (bool reverse : {false, true}) {
        const int h = 12, rows = h - 3;
        Image img(stride, h);
        img.Randomize(rng);
        const int srcY = dy < 0 ? 3 : 0, dstY = srcY + dy;
        Image expect = img;
        oracle::Blt(img, 0, srcY, expect, 0, dstY, stride * 32, rows, GXcopy, FbAllOnes, 32);
        fbBlt(img.Row(srcY), stride, 0, img.Row(dstY), stride, 0, stride * 32, rows, GXcopy, FbAllOnes, 32, reverse,
              dy > 0);
        EXPECT_EQ(img, expect) << stride << " " << dy << " " << reverse;
      }
}

TEST(FbBlt, EightBitRunInsideOneWordWritesOnlyItsBytes) {
  Word src = 0x44332211, dst = 0xddccbbaa;
  fbBlt(&src, 1, 8, &dst, 1, 8, 16, 1, GXcopy, FbAllOnes, 8, false, false);
  EXPECT_EQ(dst, 0xdd3322aau);
}

// A plane mask that is not the same for each byte of a 24-bit pixel: only
// the green channel changes, wherever the pixel sits in the words.
TEST(FbBlt, TwentyFourBitPlaneMaskKeepsOtherChannels) {
  const int pixels = 11;
  Image src(WordsFor(pixels * 24), 1), dst(WordsFor(pixels * 24), 1);
  for (int i = 0; i < pixels; i++) {
    oracle::PutPixel(src.Row(0), i, 24, 0x123456);
    oracle::PutPixel(dst.Row(0), i, 24, 0xabcdef);
  }
  for (bool reverse : {false, true}) {
    Image d = dst;
    fbBlt(src.data(), src.stride, 0, d.data(), d.stride, 0, pixels * 24, 1, GXcopy, fbReplicatePixel(0x00ff00, 24),
          24, reverse, false);
    for (int i = 0; i < pixels; i++) EXPECT_EQ(oracle::GetPixel(d.Row(0), i, 24), 0xab34efu) << i << reverse;
  }
}

TEST(FbBltStip, MatchesReference) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 500; iter++) {
    const int srcX = Rand(rng, 0, 63), dstX = Rand(rng, 0, 63), width = Rand(rng, 0, 100), alu = Rand(rng, 0, 15);
    Image src(WordsFor(srcX + width), 2), dst(WordsFor(dstX + width), 2);
    src.Randomize(rng);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::Blt(src, srcX, 0, expect, dstX, 0, width, 2, alu, 1, 1);
    fbBltStip(src.data(), src.stride, srcX, dst.data(), dst.stride, dstX, width, 2, alu, FbAllOnes, 1);
    ASSERT_EQ(dst, expect) << srcX << " " << dstX << " " << width << " " << alu;
  }
}

// A random and/xor pair for one pixel value.
oracle::AndXor RandomPair(std::mt19937& rng, int bpp) {
  return oracle::Reduce(Rand(rng, 0, 15), Word(rng()) & oracle::FullMask(bpp), Word(rng()) & oracle::FullMask(bpp));
}

// 1-bit expansion in its three modes (copy: the destination is not read;
// transparent: clear bits leave it; general), source positions well past
// the first word so that the source position is reduced before shifting.
TEST(FbBltOne, MatchesReferenceInEveryMode) {
  std::mt19937 rng(4242);
  for (int iter = 0; iter < 4000; iter++) {
    const int bpp = kExpandBpps[iter % 7];
    const int mode = (iter / 7) % 3;
    const int srcX = iter % 5 == 0 ? Rand(rng, 32, 300) : Rand(rng, 0, 63);
    const int dstPix = Rand(rng, 0, 64 / bpp + 2);
    const int pixels = Rand(rng, 0, 100);
    const int rows = Rand(rng, 1, 4);
    oracle::AndXor fg = RandomPair(rng, bpp), bg = RandomPair(rng, bpp);
    const Word full = oracle::FullMask(bpp);
    if (mode == 0) fg.andBits = bg.andBits = 0;
    if (mode == 1) {
      bg = {full, 0};
      if (rng() & 1) fg.andBits = 0;
    }
    Image src(Tight(srcX + pixels), rows);
    src.Randomize(rng);
    const long dstX = long(dstPix) * bpp;
    Image dst(WordsFor(dstX + long(pixels) * bpp), rows);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::ExpandOne(src, srcX, expect, dstPix, bpp, pixels, rows, fg.andBits & full, fg.xorBits & full,
                      bg.andBits & full, bg.xorBits & full);
    oracle::GuardedImage gsrc(src);
    oracle::CanaryImage cdst(dst);
    fbBltOne(gsrc.data(), gsrc.stride, srcX, cdst.data(), cdst.stride(), int(dstX), bpp, pixels * bpp, rows,
             fbReplicatePixel(fg.andBits, bpp), fbReplicatePixel(fg.xorBits, bpp), fbReplicatePixel(bg.andBits, bpp),
             fbReplicatePixel(bg.xorBits, bpp));
    const std::string what = "bpp " + std::to_string(bpp) + " mode " + std::to_string(mode) + " srcX " +
                             std::to_string(srcX) + " dst " + std::to_string(dstPix) + " w " + std::to_string(pixels);
    ASSERT_TRUE(cdst.Check()) << what;
    ASSERT_EQ(cdst.Inner(), expect) << what;
  }
}

// Source and destination lined up (srcX mod 32 equal to the destination's
// first pixel in its word) with srcX beyond the first word: the case whose
// shift set-up must not shift by 32.
TEST(FbBltOne, AlignedSourceBeyondTheFirstWord) {
  for (int srcX : {32, 64, 96 + 5}) {
    Image src(4, 1);
    for (int i = 0; i < 4; i++) src.words[i] = 0x0f0f0f0f * Word(i + 1);
    Image dst(2, 1), expect(2, 1);
    const int dstPix = srcX & 31;
    oracle::ExpandOne(src, srcX, expect, dstPix, 1, 32 - dstPix, 1, 0, 0, 0, 1);
    fbBltOne(src.data(), 4, srcX, dst.data(), 2, dstPix, 1, 32 - dstPix, 1, 0, 0, 0, FbAllOnes);
    EXPECT_EQ(dst, expect) << srcX;
  }
}

TEST(FbBltOne, TransparentLeavesClearBitsAndCopyWritesBackground) {
  Word src = 0x5;  // pixels 0 and 2 set
  Word dst[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  fbBltOne(&src, 1, 0, dst, 4, 0, 32, 4 * 32, 1, 0, 0xaaaaaaaa, FbAllOnes, 0);
  EXPECT_EQ(dst[0], 0xaaaaaaaau);
  EXPECT_EQ(dst[1], 0x22222222u);
  EXPECT_EQ(dst[2], 0xaaaaaaaau);
  EXPECT_EQ(dst[3], 0x44444444u);
  fbBltOne(&src, 1, 0, dst, 4, 0, 32, 4 * 32, 1, 0, 0xaaaaaaaa, 0, 0x55555555);
  EXPECT_EQ(dst[1], 0x55555555u);
  EXPECT_EQ(dst[3], 0x55555555u);
}

TEST(FbTransparentSpan, StoresOnlyTheSelectedBytes) {
  Word d[2] = {0x11223344, 0x55667788};
  fbTransparentSpan(d, 0xff00ff00, 0xaabbccdd, 2);
  EXPECT_EQ(d[0], 0xaa22cc44u);
  EXPECT_EQ(d[1], 0xaa66cc88u);
  fbTransparentSpan(d, 0, 0, 2);
  EXPECT_EQ(d[0], 0xaa22cc44u);
}

TEST(FbBltPlane, MatchesReference) {
  std::mt19937 rng(555);
  for (int iter = 0; iter < 3000; iter++) {
    const int bpp = kBpps[iter % 6];
    const int srcPix = Rand(rng, 0, 64 / bpp + 2), dstX = Rand(rng, 0, 63), pixels = Rand(rng, 0, 100);
    const int rows = Rand(rng, 1, 3);
    const Word planeMask = iter & 1 ? Word(1) << Rand(rng, 0, bpp - 1) : Word(rng());
    const Word fgAnd = Word(rng()), fgXor = Word(rng()), bgAnd = Word(rng()), bgXor = Word(rng());
    const long srcX = long(srcPix) * bpp;
    Image src(Tight(srcX + long(pixels) * bpp), rows);
    src.Randomize(rng);
    Image dst(WordsFor(dstX + pixels), rows);
    dst.Randomize(rng);
    Image expect = dst;
    oracle::ExtractPlane(src, srcPix, bpp, expect, dstX, pixels, rows, fgAnd, fgXor, bgAnd, bgXor, planeMask);
    oracle::GuardedImage gsrc(src);
    oracle::CanaryImage cdst(dst);
    fbBltPlane(gsrc.data(), gsrc.stride, int(srcX), bpp, cdst.data(), cdst.stride(), dstX, pixels * bpp, rows, fgAnd,
               fgXor, bgAnd, bgXor, planeMask);
    const std::string what = "bpp " + std::to_string(bpp) + " src " + std::to_string(srcPix) + " dst " +
                             std::to_string(dstX) + " w " + std::to_string(pixels);
    ASSERT_TRUE(cdst.Check()) << what;
    ASSERT_EQ(cdst.Inner(), expect) << what;
  }
}

TEST(FbBltPlane, HighPlaneOfEightBitPixels) {
  Word src = 0x00ff7f80;  // pixels 0x80, 0x7f, 0xff
  Word dst = 0;
  fbBltPlane(&src, 1, 0, 8, &dst, 1, 0, 24, 1, 0, FbAllOnes, 0, 0, 0x80);
  EXPECT_EQ(dst, 0x5u);
}

}  // namespace

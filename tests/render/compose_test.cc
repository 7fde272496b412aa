// The general compositing engine on pictures over plain pixmaps: every
// operator over a table of format pairs, unified and component alpha,
// against a per-pixel reference loop (read one pixel of each picture,
// combine, write back what changed); and repeat, transforms with both
// filters, alpha maps, clips and bounds, with exact expected pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fb/fbaccess.h"
#include "fb/fbcombine.h"
#include "fb/fbcompose.h"
#include "render/combine_oracle.h"
#include "windows/drawing/pixmap.h"

namespace {

// A picture over a pixmap of its own (no screen): the pixels, the pixmap
// header and the picture record, freed together.
class TestPicture {
 public:
  TestPicture(const TestPicture&) = delete;
  TestPicture& operator=(const TestPicture&) = delete;
  TestPicture(uint32_t format, int width, int height) : words_(Stride(format, width) * height + 1) {
    const int bpp = static_cast<int>(PictCodeBpp(format));
    pixmap_.drawable.type = DRAWABLE_PIXMAP;
    pixmap_.drawable.bitsPerPixel = static_cast<uint8_t>(bpp);
    pixmap_.drawable.depth = static_cast<uint8_t>(bpp == 32 ? 32 : bpp);
    pixmap_.drawable.width = static_cast<uint16_t>(width);
    pixmap_.drawable.height = static_cast<uint16_t>(height);
    pixmap_.refcnt = 1;
    pixmap_.devKind = Stride(format, width) * 4;
    pixmap_.devPrivate.ptr = words_.data();
    format_.index.colorTable = table_.get();
    picture_.pDrawable = &pixmap_.drawable;
    picture_.pFormat = &format_;
    picture_.format = format;
    access_ = fbFindAccess(format);
  }

  PicturePtr get() { return &picture_; }
  PictureRec* operator->() { return &picture_; }

  uint32_t Get(int x, int y) const { return access_->fetch(Row(y), x * Bpp(), table_.get()); }
  uint32_t GetMask(int x, int y) const { return access_->fetcha(Row(y), x * Bpp(), table_.get()); }
  void Set(int x, int y, uint32_t v) { access_->store(Row(y), x * Bpp(), v, table_.get()); }
  // Random raw bits everywhere.
  void Randomise(std::mt19937& rng) {
    for (FbBits& w : words_) w = static_cast<FbBits>(rng());
  }
  const std::vector<FbBits>& words() const { return words_; }
  void SetWords(const std::vector<FbBits>& words) { words_ = words; }
  int width() const { return pixmap_.drawable.width; }
  int height() const { return pixmap_.drawable.height; }

 private:
  static int Stride(uint32_t format, int width) { return (width * static_cast<int>(PictCodeBpp(format)) + 31) / 32; }
  int Bpp() const { return pixmap_.drawable.bitsPerPixel; }
  FbBits* Row(int y) const {
    return const_cast<FbBits*>(words_.data()) + static_cast<ptrdiff_t>(y) * (pixmap_.devKind / 4);
  }
  static std::unique_ptr<IndexedColorTable> Table() {
    auto t = std::make_unique<IndexedColorTable>();
    t->color = 1;
    for (uint32_t p = 0; p < 256; ++p) t->rgba[p] = 0xff000000 | ((p * 0x3f1d07u) & 0xffffff);
    for (uint32_t k = 0; k < 32768; ++k) t->ent[k] = static_cast<uint8_t>(k ^ (k >> 7));
    return t;
  }

  std::vector<FbBits> words_;
  std::unique_ptr<IndexedColorTable> table_ = Table();
  PixmapRec pixmap_{};
  PictFormatRec format_{};
  PictureRec picture_{};
  const FbAccessMapEntry* access_;
};

// The reference: one pixel at a time, as the engine's definition reads.
void ReferenceComposite(int op, TestPicture& src, TestPicture* mask, TestPicture& dst, int xs, int ys, int xm, int ym,
                        int xd, int yd, int w, int h) {
  const bool component = mask && mask->get()->componentAlpha;
  const FbCombineFunc f = (component ? fbCombineFuncC : fbCombineFuncU)[op];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t s = src.Get(xs + x, ys + y);
      const uint32_t m = mask ? (component ? mask->GetMask(xm + x, ym + y) : mask->Get(xm + x, ym + y)) : 0;
      const uint32_t d = dst.Get(xd + x, yd + y);
      uint32_t r = d;
      f(&r, &s, mask ? &m : nullptr, 1);
      if (r != d) dst.Set(xd + x, yd + y, r);
    }
}

struct FormatPair {
  const char* name;
  uint32_t src, mask, dst;  // mask 0: none
};

const FormatPair kPairs[] = {
    {"8888_to_8888", PICT_a8r8g8b8, 0, PICT_a8r8g8b8},
    {"x888_a8_0565", PICT_x8r8g8b8, PICT_a8, PICT_r5g6b5},
    {"abgr_8888mask_x888", PICT_a8b8g8r8, PICT_a8r8g8b8, PICT_x8r8g8b8},
    {"rgb24_a1_1555", PICT_r8g8b8, PICT_a1, PICT_a1r5g5b5},
    {"4444_a4_bgr24", PICT_a4r4g4b4, PICT_a4, PICT_b8g8r8},
    {"c8_to_a8", PICT_c8, 0, PICT_a8},
    {"2222_a4byte_g8", PICT_a2r2g2b2, PICT_a4_8bpp, PICT_g8},
    {"a8_to_a4", PICT_a8, 0, PICT_a4},
    {"332_a8_x1bgr555", PICT_r3g3b2, PICT_a8, PICT_x1b5g5r5},
    {"1111_x4444_c4", PICT_a1r1g1b1, PICT_x4r4g4b4, PICT_c4},
    {"b5g6r5_g1_a1b5g5r5", PICT_b5g6r5, PICT_g1, PICT_a1b5g5r5},
    {"a1_to_a1", PICT_a1, 0, PICT_a1},
};

// Each operator over every pair, unified and (with a mask) component alpha.
class EveryOperator : public testing::TestWithParam<int> {};

TEST_P(EveryOperator, EngineMatchesThePixelByPixelReferenceForEveryFormatPair) {
  const int op = GetParam();
  // Wider than one run of the engine, at odd offsets in every picture.
  const int w = 133, h = 3;
  for (const FormatPair& pair : kPairs)
    for (bool component : {false, true}) {
      if (component && !pair.mask) continue;
      std::mt19937 rng(op * 131 + static_cast<unsigned>(pair.dst));
      TestPicture src(pair.src, 140, 6), dst(pair.dst, 150, 7);
      std::unique_ptr<TestPicture> mask;
      if (pair.mask) {
        mask = std::make_unique<TestPicture>(pair.mask, 137, 5);
        mask->Randomise(rng);
        (*mask)->componentAlpha = component;
      }
      src.Randomise(rng);
      dst.Randomise(rng);
      const std::vector<FbBits> before = dst.words();
      ReferenceComposite(op, src, mask.get(), dst, 3, 1, 2, 2, 9, 3, w, h);
      const std::vector<FbBits> want = dst.words();
      dst.SetWords(before);
      fbCompositeGeneral(static_cast<uint8_t>(op), src.get(), mask ? mask->get() : nullptr, dst.get(), 3, 1, 2, 2, 9, 3,
                         w, h);
      ASSERT_EQ(dst.words(), want) << pair.name << (component ? " component alpha" : "");
    }
}

std::vector<int> ValidOperators() {
  std::vector<int> ops;
  for (int op = 0; op < FbCombineSlots; ++op)
    if (oracle::Valid(op)) ops.push_back(op);
  return ops;
}

INSTANTIATE_TEST_SUITE_P(Compose, EveryOperator, testing::ValuesIn(ValidOperators()));

// ---- Features, with exact pixels ------------------------------------------------------

constexpr uint8_t kSrc = 1, kOver = 3, kAdd = 12;

// A picture whose pixel (x, y) is `pattern(x, y)`.
template <class Pattern>
void Fill(TestPicture& p, Pattern pattern) {
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) p.Set(x, y, pattern(x, y));
}

uint32_t Pattern(int x, int y) {
  return 0xff000000 | static_cast<uint32_t>(x * 16 + 1) << 8 | static_cast<uint32_t>(y * 16 + 1);
}

TEST(ComposeRepeat, OneByOneRepeatingPictureIsOnePixelEverywhere) {
  for (uint32_t format : {PICT_a8r8g8b8, PICT_r5g6b5, PICT_a8, PICT_a4, PICT_a1, PICT_c8, PICT_r8g8b8}) {
    TestPicture src(format, 1, 1), dst(PICT_a8r8g8b8, 20, 4);
    src->repeat = 1;
    src.Set(0, 0, 0xfff0a050);
    const uint32_t pixel = src.Get(0, 0);
    // Source positions far past its bounds, negative too.
    fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), -7, 300, 0, 0, 2, 1, 17, 3);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(dst.Get(x, y), (x >= 2 && x < 19 && y >= 1) ? pixel : 0u) << std::hex << format << " " << x;
  }
}

TEST(ComposeBounds, ReadsOutsideThePixmapAreZeroAndWritesOutsideAreDropped) {
  TestPicture src(PICT_a8r8g8b8, 4, 4), dst(PICT_a8r8g8b8, 6, 6);
  Fill(src, Pattern);
  Fill(dst, [](int, int) { return 0x11111111u; });
  // The source sticks out on every side, the destination too: nothing is
  // read or written outside either (the sanitizers watch the memory).
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), -2, -2, 0, 0, -1, -1, 10, 10);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const int sx = x + 1 - 2, sy = y + 1 - 2;  // source pixel of (x, y)
      const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 4;
      ASSERT_EQ(dst.Get(x, y), inside ? Pattern(sx, sy) : 0u) << x << "," << y;
    }
}

TEST(ComposeFormats, UnknownFormatDrawsNothing) {
  TestPicture src(PICT_a8r8g8b8, 4, 4), dst(PICT_a8r8g8b8, 4, 4);
  Fill(src, Pattern);
  src->format = PictCode(32, PICT_TYPE_ARGB, 2, 10, 10, 10);  // no row in the access map
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 4);
  for (FbBits w : dst.words()) EXPECT_EQ(w, 0u);
  // Nor does an operator without a combine function.
  src->format = PICT_a8r8g8b8;
  fbCompositeGeneral(14, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 4);
  fbCompositeGeneral(200, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 4);
  for (FbBits w : dst.words()) EXPECT_EQ(w, 0u);
}

PictTransform Translate(xFixed tx, xFixed ty) {
  PictTransform t{};
  t.matrix[0][0] = t.matrix[1][1] = t.matrix[2][2] = xFixed1;
  t.matrix[0][2] = tx;
  t.matrix[1][2] = ty;
  return t;
}

// A clip region holding one box, owned by the test.
struct Clip {
  explicit Clip(Box b) { miRegionInit(&region, &b, 0); }
  ~Clip() { miRegionUninit(&region); }
  Region region;
};

TEST(ComposeTransform, NearestWholePixelShiftReadsShiftedPixelsAndZeroOutsideTheClip) {
  TestPicture src(PICT_a8r8g8b8, 8, 8), dst(PICT_a8r8g8b8, 8, 8);
  Fill(src, Pattern);
  PictTransform t = Translate(IntToxFixed(2), IntToxFixed(1));
  Clip clip({0, 0, 6, 8});  // columns 6 and 7 of the source are outside
  src->transform = &t;
  src->filter = PictFilterNearest;
  src->pCompositeClip = &clip.region;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sx = x + 2, sy = y + 1;
      const bool in = sx < 6 && sy < 8;
      ASSERT_EQ(dst.Get(x, y), in ? Pattern(sx, sy) : 0u) << x << "," << y;
    }
}

TEST(ComposeTransform, NearestTakesTheFloorOfNegativePositions) {
  TestPicture src(PICT_a8r8g8b8, 4, 1), dst(PICT_a8r8g8b8, 4, 1);
  Fill(src, Pattern);
  PictTransform t = Translate(-0x8000, 0);  // half a pixel left: x - 0.5
  src->transform = &t;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(dst.Get(0, 0), 0u);  // column -1: outside the pixmap
  for (int x = 1; x < 4; ++x) EXPECT_EQ(dst.Get(x, 0), Pattern(x - 1, 0));
}

// The bilinear rule for two columns with weights wa and wb (a row at an
// integral y): (a * wa + b * wb) >> 10, times 0x10000, >> 22.
uint32_t TwoTap(uint32_t a, uint32_t b, uint32_t wa) {
  const uint64_t row = (uint64_t{a} * wa + uint64_t{b} * (0x10000 - wa)) >> 10;
  const uint64_t total = row * 0x10000;
  return total >= 0x40000000 ? 255 : static_cast<uint32_t>(total >> 22);
}

TEST(ComposeTransform, BilinearRowsAreExact) {
  TestPicture src(PICT_a8r8g8b8, 6, 1), dst(PICT_a8r8g8b8, 6, 1);
  const uint32_t values[6] = {0xff000000, 0xff102030, 0xffffffff, 0x80404040, 0x00000000, 0xff0a0b0c};
  for (int x = 0; x < 6; ++x) src.Set(x, 0, values[x]);
  src->filter = PictFilterBilinear;
  for (xFixed frac : {0, 0x4000, 0x8000, 0xc000, 0x0001}) {
    PictTransform t = Translate(frac, 0);
    src->transform = &t;
    fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 6, 1);
    for (int x = 0; x < 6; ++x) {
      const uint32_t a = values[x];
      const uint32_t b = frac && x + 1 < 6 ? values[x + 1] : 0;  // past the edge adds nothing
      uint32_t expect = 0;
      for (int c = 0; c < 32; c += 8)
        expect |= TwoTap((a >> c) & 0xff, (b >> c) & 0xff, 0x10000 - static_cast<uint32_t>(frac)) << c;
      ASSERT_EQ(dst.Get(x, 0), expect) << "frac " << frac << " x " << x;
    }
  }
}

TEST(ComposeTransform, BilinearAtIntegralPositionsReturnsThePixel) {
  TestPicture src(PICT_a8r8g8b8, 5, 5), dst(PICT_a8r8g8b8, 5, 5);
  Fill(src, [](int x, int y) { return x == 2 && y == 2 ? 0xffffffffu : Pattern(x, y); });
  PictTransform t = Translate(IntToxFixed(1), IntToxFixed(1));
  src->transform = &t;
  src->filter = PictFilterBilinear;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(dst.Get(1, 1), 0xffffffffu);  // 255 << 22 per channel, just below the bound
  EXPECT_EQ(dst.Get(0, 0), Pattern(1, 1));
  EXPECT_EQ(dst.Get(3, 2), Pattern(4, 3));
}

TEST(ComposeTransform, BilinearHalfwayInBothDirectionsAveragesFourPixels) {
  TestPicture src(PICT_a8, 2, 2), dst(PICT_a8, 1, 1);
  const uint32_t a[4] = {0x10, 0x30, 0x50, 0xf1};
  for (int i = 0; i < 4; ++i) src.Set(i % 2, i / 2, a[i] << 24);
  PictTransform t = Translate(0x8000, 0x8000);
  src->transform = &t;
  src->filter = PictFilterBilinear;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 1, 1);
  const uint64_t row0 = (a[0] * 0x8000ull + a[1] * 0x8000ull) >> 10, row1 = (a[2] * 0x8000ull + a[3] * 0x8000ull) >> 10;
  EXPECT_EQ(dst.Get(0, 0) >> 24, (row0 * 0x8000 + row1 * 0x8000) >> 22);
}

TEST(ComposeTransform, UnusableTransformGivesTransparentPixels) {
  TestPicture src(PICT_a8r8g8b8, 4, 4), dst(PICT_a8r8g8b8, 4, 4);
  Fill(src, Pattern);
  Fill(dst, [](int, int) { return 0xffffffffu; });
  PictTransform t{};  // all zero: w is 0 everywhere
  src->transform = &t;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 4);
  for (FbBits w : dst.words()) EXPECT_EQ(w, 0u);
}

TEST(ComposeAlphaMap, DestinationGetsColourOpaqueAndAlphaInTheMap) {
  TestPicture dst(PICT_a8r8g8b8, 6, 3), map(PICT_a8, 8, 5);
  TestPicture src(PICT_a8r8g8b8, 6, 3);
  Fill(src, [](int x, int) { return static_cast<uint32_t>(x * 0x20) << 24 | 0x00102030u; });
  dst->alphaMap = map.get();
  dst->alphaOrigin = {-2, -1};  // the map's origin in the picture: picture (x, y) is map (x + 2, y + 1)
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(dst.Get(x, y), 0xff102030u);
      EXPECT_EQ(map.Get(x + 2, y + 1), static_cast<uint32_t>(x * 0x20) << 24) << x;
    }
  EXPECT_EQ(map.Get(0, 0), 0u);
  EXPECT_EQ(map.Get(1, 1), 0u);
}

TEST(ComposeAlphaMap, SourceTakesColourFromItselfAndAlphaFromTheMap) {
  TestPicture src(PICT_x8r8g8b8, 4, 2), map(PICT_a8, 4, 2), dst(PICT_a8r8g8b8, 4, 2);
  Fill(src, [](int, int) { return 0xff404040u; });
  Fill(map, [](int x, int) { return static_cast<uint32_t>(0x40 * x) << 24; });
  src->alphaMap = map.get();
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 4, 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Get(x, 1), static_cast<uint32_t>(0x40 * x) << 24 | 0x404040u);
}

TEST(ComposeAlphaMap, MapSmallerThanThePictureIsNeverReadPastItsEdge) {
  TestPicture src(PICT_a8r8g8b8, 8, 8), map(PICT_a8, 2, 2), dst(PICT_a8r8g8b8, 8, 8);
  Fill(src, Pattern);
  Fill(map, [](int, int) { return 0xff000000u; });
  src->alphaMap = map.get();
  PictTransform t = Translate(0x8000, 0x8000);
  src->transform = &t;
  src->filter = PictFilterBilinear;
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 8, 8);
  // Alpha outside the map is 0: only the first pixel sees opaque alpha
  // all round.
  EXPECT_EQ(dst.Get(0, 0) >> 24, 0xffu);
  EXPECT_EQ(dst.Get(5, 5) >> 24, 0u);
}

TEST(ComposeMask, ComponentAlphaMaskScalesEachChannel) {
  TestPicture src(PICT_a8r8g8b8, 1, 1), mask(PICT_a8r8g8b8, 3, 1), dst(PICT_x8r8g8b8, 3, 1);
  src->repeat = 1;
  src.Set(0, 0, 0xffffffff);
  mask.Set(0, 0, 0x00ff0000);
  mask.Set(1, 0, 0x0000ff80);
  mask.Set(2, 0, 0xffffffff);
  mask->componentAlpha = 1;
  fbCompositeGeneral(kOver, src.get(), mask.get(), dst.get(), 0, 0, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(dst.Get(0, 0), 0xffff0000u);
  EXPECT_EQ(dst.Get(1, 0), 0xff00ff80u);
  EXPECT_EQ(dst.Get(2, 0), 0xffffffffu);
  // The same mask without component alpha: its alpha covers all channels.
  TestPicture dst2(PICT_x8r8g8b8, 3, 1);
  mask->componentAlpha = 0;
  fbCompositeGeneral(kOver, src.get(), mask.get(), dst2.get(), 0, 0, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(dst2.Get(0, 0), 0xff000000u);
  EXPECT_EQ(dst2.Get(2, 0), 0xffffffffu);
}

TEST(ComposeAdd, A8OntoA8Saturates) {
  TestPicture src(PICT_a8, 2, 1), dst(PICT_a8, 2, 1);
  src.Set(0, 0, 200u << 24);
  src.Set(1, 0, 0x80u << 24);
  dst.Set(0, 0, 100u << 24);
  dst.Set(1, 0, 0x10u << 24);
  fbCompositeGeneral(kAdd, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(dst.Get(0, 0), 0xffu << 24);
  EXPECT_EQ(dst.Get(1, 0), 0x90u << 24);
}

TEST(ComposeRuns, TransformedSourceOntoAlphaMappedDestinationAcrossManyRuns) {
  // Wider than two of the engine's runs, so each operand is stepped along
  // and back several times within a row.
  const int w = 300, h = 3;
  TestPicture src(PICT_a8r8g8b8, w + 4, h + 2), dst(PICT_x8r8g8b8, w, h), map(PICT_a8, w + 8, h);
  Fill(src, [](int x, int y) { return static_cast<uint32_t>((x * 7 + y) & 0xff) << 24 | 0x00405060u; });
  PictTransform t = Translate(IntToxFixed(3), IntToxFixed(1));
  src->transform = &t;
  dst->alphaMap = map.get();
  dst->alphaOrigin = {-5, 0};
  fbCompositeGeneral(kSrc, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t s = src.Get(x + 3, y + 1);
      ASSERT_EQ(dst.Get(x, y), (s & 0xffffff) | 0xff000000) << x << "," << y;
      ASSERT_EQ(map.Get(x + 5, y), s & 0xff000000) << x << "," << y;
    }
}

TEST(ComposeOperands, FetchAndStoreOfAnyWidthLeaveThePositionWhereItWas) {
  const int w = 300;
  TestPicture pict(PICT_x8r8g8b8, w, 1), map(PICT_a8, w, 1);
  Fill(pict, [](int x, int) { return 0xff000000u | static_cast<uint32_t>(x); });
  Fill(map, [](int x, int) { return static_cast<uint32_t>(x & 0xff) << 24; });
  pict->alphaMap = map.get();
  FbCompositeOperand op[FbOperandEntries];
  ASSERT_TRUE(fbBuildCompositeOperand(pict.get(), op, 0, 0, true, true));
  std::vector<uint32_t> first(w), second(w);
  fbOperandFetch(op, w, first.data());
  fbOperandStore(op, w, first.data(), std::vector<uint32_t>(w, 0).data());
  fbOperandFetch(op, w, second.data());
  EXPECT_EQ(first, second);
  for (int x = 0; x < w; ++x)
    ASSERT_EQ(first[x], static_cast<uint32_t>(x & 0xff) << 24 | static_cast<uint32_t>(x)) << x;
}

}  // namespace

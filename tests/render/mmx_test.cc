// The MMX routines against the plain ones: every MMX composite path
// against the general engine on the same pictures, over widths 1..17 at
// every alignment of the destination row (so each of the three row phases
// runs alone and with the others), masks of 0, 0xff and mixed bytes, and
// opaque and translucent solid colours. Exact where the arithmetic is
// (Add, the opaque pairs, everything outside the rectangle), within one
// unit per channel elsewhere. And the probe, its seam, and the solid fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fb/fb.h"
#include "fb/fbcompose.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "fb/field_difference.h"
#include "windows/drawing/pixmap.h"

namespace {

constexpr uint8_t kOver = 3, kAdd = 12;

// A picture over a pixmap of its own; pixels read and written raw.
class Pic {
 public:
  Pic(const Pic&) = delete;
  Pic& operator=(const Pic&) = delete;
  Pic(uint32_t format, int width, int height, int depth = 0)
      : stride_((width * static_cast<int>(PictCodeBpp(format)) + 31) / 32), words_(stride_ * height) {
    const int bpp = static_cast<int>(PictCodeBpp(format));
    pixmap_.drawable.type = DRAWABLE_PIXMAP;
    pixmap_.drawable.bitsPerPixel = static_cast<uint8_t>(bpp);
    pixmap_.drawable.depth = static_cast<uint8_t>(depth ? depth : bpp);
    pixmap_.drawable.width = static_cast<uint16_t>(width);
    pixmap_.drawable.height = static_cast<uint16_t>(height);
    pixmap_.refcnt = 1;
    pixmap_.devKind = stride_ * 4;
    pixmap_.devPrivate.ptr = words_.data();
    picture_.pDrawable = &pixmap_.drawable;
    picture_.pFormat = &format_;
    picture_.format = format;
  }
  // Another picture over the same pixmap.
  Pic(Pic& other, uint32_t format) : Pic(format, 1, 1) {
    picture_.pDrawable = other.picture_.pDrawable;
    picture_.format = format;
  }

  PicturePtr get() { return &picture_; }
  DrawablePtr drawable() { return &pixmap_.drawable; }
  int bpp() const { return pixmap_.drawable.bitsPerPixel; }
  int width() const { return pixmap_.drawable.width; }
  int height() const { return pixmap_.drawable.height; }
  uint32_t Get(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, Byte(x, y), static_cast<size_t>(bpp() / 8));
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(Byte(x, y), &v, static_cast<size_t>(bpp() / 8)); }
  std::vector<FbBits>& words() { return words_; }

 private:
  unsigned char* Byte(int x, int y) const {
    return reinterpret_cast<unsigned char*>(const_cast<FbBits*>(words_.data()) + y * stride_) + x * (bpp() / 8);
  }

  int stride_;
  std::vector<FbBits> words_;
  PixmapRec pixmap_{};
  PictFormatRec format_{};
  PictureRec picture_{};
};

using hwtest::FieldDifference;

// ---- The paths and their cases --------------------------------------------------------
enum class Source { Solid, OwnMask, Plain };

struct Path {
  const char* name;
  FbCompositeFunc mmx;
  uint8_t op;
  Source source;
  uint32_t srcFormat, maskFormat;  // mask 0: none
  bool componentAlpha;
  uint32_t dstFormat;
  int dstDepth;
  int tolerance;  // per field, against the general engine
  // Whether an aligned group of opaque results is stored as it is (exactly
  // what the plain path stores).
  bool opaqueGroupsExact;
};
void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

// The tolerances: a single product of the plain paths rounds a * b / 255
// exactly, the MMX one takes (a * b + 0x80) >> 8, at most one below. Over
// without a mask adds one product to the source: one unit at most. Through a
// mask (and for non-premultiplied colour) two products are added, each up to
// one unit off: two units at most (every channel value checked
// exhaustively). Narrowed to 565 fields, two units move a field by one at
// most.

const Path kPaths[] = {
    {"Solid_nx8888", fbCompositeSolid_nx8888mmx, kOver, Source::Solid, PICT_a8r8g8b8, 0, false, PICT_a8r8g8b8, 32, 1,
     false},
    {"Solid_nx8888_x888", fbCompositeSolid_nx8888mmx, kOver, Source::Solid, PICT_a8r8g8b8, 0, false, PICT_x8r8g8b8, 24,
     1, false},
    {"Solid_nx0565", fbCompositeSolid_nx0565mmx, kOver, Source::Solid, PICT_a8r8g8b8, 0, false, PICT_r5g6b5, 16, 1,
     false},
    {"SolidMask_nx8x8888", fbCompositeSolidMask_nx8x8888mmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8, false,
     PICT_a8r8g8b8, 32, 2, true},
    {"SolidMask_nx8x8888_x888src", fbCompositeSolidMask_nx8x8888mmx, kOver, Source::Solid, PICT_x8r8g8b8, PICT_a8,
     false, PICT_x8r8g8b8, 24, 2, true},
    {"SolidMask_nx8x8888_0565src", fbCompositeSolidMask_nx8x8888mmx, kOver, Source::Solid, PICT_r5g6b5, PICT_a8, false,
     PICT_a8r8g8b8, 32, 2, true},
    {"SolidMask_nx8x8888_abgr", fbCompositeSolidMask_nx8x8888mmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8, false,
     PICT_a8b8g8r8, 32, 2, true},
    {"SolidMask_nx8x8888_abgrsrc", fbCompositeSolidMask_nx8x8888mmx, kOver, Source::Solid, PICT_a8b8g8r8, PICT_a8,
     false, PICT_x8r8g8b8, 24, 2, true},
    {"SolidMask_nx8x0565_bgr", fbCompositeSolidMask_nx8x0565mmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8, false,
     PICT_b5g6r5, 16, 1, true},
    {"SolidMask_nx8888x8888C_abgr", fbCompositeSolidMask_nx8888x8888Cmmx, kOver, Source::Solid, PICT_a8r8g8b8,
     PICT_a8b8g8r8, true, PICT_x8b8g8r8, 24, 2, false},
    {"SolidMask_nx8888x0565C_bgr", fbCompositeSolidMask_nx8888x0565Cmmx, kOver, Source::Solid, PICT_a8r8g8b8,
     PICT_a8b8g8r8, true, PICT_b5g6r5, 16, 1, false},
    {"SolidMask_nx8x0565", fbCompositeSolidMask_nx8x0565mmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8, false,
     PICT_r5g6b5, 16, 1, true},
    {"SolidMask_nx8888x8888C", fbCompositeSolidMask_nx8888x8888Cmmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8r8g8b8,
     true, PICT_a8r8g8b8, 32, 2, false},
    {"SolidMask_nx8888x0565C", fbCompositeSolidMask_nx8888x0565Cmmx, kOver, Source::Solid, PICT_a8r8g8b8, PICT_a8r8g8b8,
     true, PICT_r5g6b5, 16, 1, false},
    {"Src_8888RevNPx8888", fbCompositeSrc_8888RevNPx8888mmx, kOver, Source::OwnMask, PICT_x8r8g8b8, PICT_a8r8g8b8,
     false, PICT_a8b8g8r8, 32, 2, true},
    {"Src_8888RevNPx0565", fbCompositeSrc_8888RevNPx0565mmx, kOver, Source::OwnMask, PICT_x8b8g8r8, PICT_a8r8g8b8,
     false, PICT_r5g6b5, 16, 1, true},
    {"SrcAdd_8000x8000", fbCompositeSrcAdd_8000x8000mmx, kAdd, Source::Plain, PICT_a8, 0, false, PICT_a8, 8, 0, false},
    {"SrcAdd_8888x8888", fbCompositeSrcAdd_8888x8888mmx, kAdd, Source::Plain, PICT_a8r8g8b8, 0, false, PICT_a8r8g8b8,
     32, 0, false},
};

// Solid colours, premultiplied: opaque, translucent, and of alpha 0 (with
// colour and without: nothing drawn, as by the plain paths).
const uint32_t kColours[] = {0xff2080f0, 0xffffffff, 0x80402010, 0x20200818, 0x00102030, 0};

// Mask or source values: all of one kind or mixed in runs.
enum class Fill { Zero, Full, Mixed };
const Fill kFills[] = {Fill::Zero, Fill::Full, Fill::Mixed};

uint32_t Value(std::mt19937& rng, Fill fill, int bits) {
  const uint32_t full = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
  if (fill == Fill::Zero) return 0;
  if (fill == Fill::Full) return full;
  switch (rng() % 3) {
    case 0:
      return 0;
    case 1:
      return full;
    default:
      return static_cast<uint32_t>(rng()) & full;
  }
}

// A premultiplied a8r8g8b8 pixel (or an a8 value) of the given kind.
uint32_t Premultiplied(std::mt19937& rng, Fill fill, int bpp) {
  const uint32_t a = Value(rng, fill, 8);
  if (bpp == 8) return a;
  uint32_t p = a << 24;
  for (int i = 0; i < 24; i += 8) p |= (a ? static_cast<uint32_t>(rng()) % (a + 1) : 0) << i;
  return p;
}

uint32_t To565(uint32_t c) { return (c >> 8 & 0xf800) | (c >> 5 & 0x07e0) | (c >> 3 & 0x001f); }

class MmxPath : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!fbHaveMMX()) GTEST_SKIP() << "no MMX on this processor";
  }
};

// One composite of `width` pixels on rows 1..2 at column x0 by both routes;
// the whole destinations compared.
// Rows of kW pixels are whole 64-bit groups at every pixel size, so that x0
// alone sets the phase.
void CheckOne(const Path& p, uint32_t colour, Fill fill, int width, int x0, int tolerance, std::mt19937& rng,
              int* worst) {
  constexpr int kW = 32, kH = 4;
  const int dstBpp = static_cast<int>(PictCodeBpp(p.dstFormat));
  Pic dstA(p.dstFormat, kW, kH, p.dstDepth), dstB(p.dstFormat, kW, kH, p.dstDepth);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      dstA.Set(x, y, dstBpp == 32 ? Premultiplied(rng, Fill::Mixed, 32) : static_cast<uint32_t>(rng()));
  dstB.words() = dstA.words();
  std::vector<uint32_t> before;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) before.push_back(dstA.Get(x, y));

  // The source (solid 1 x 1 repeating, or one as large as the destination)
  // and the mask.
  const bool solid = p.source == Source::Solid;
  Pic src(p.srcFormat, solid ? 1 : kW, solid ? 1 : kH);
  if (solid) {
    src.get()->repeat = 1;
    src.Set(0, 0, PictCodeBpp(p.srcFormat) == 16 ? To565(colour) : colour);
  }
  for (int y = 0; !solid && y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      src.Set(x, y,
              p.source == Source::OwnMask ? (Value(rng, fill, 8) << 24 | (static_cast<uint32_t>(rng()) & 0xffffff))
                                          : Premultiplied(rng, fill, src.bpp()));
  Pic maskOwn(p.maskFormat ? p.maskFormat : PICT_a8, kW, kH);
  maskOwn.get()->componentAlpha = p.componentAlpha;
  for (int y = 0; p.source == Source::Solid && y < kH; ++y)
    for (int x = 0; x < kW; ++x) maskOwn.Set(x, y, Value(rng, fill, maskOwn.bpp()));
  Pic maskOfSource(src, p.maskFormat ? p.maskFormat : PICT_a8);
  PicturePtr mask = !p.maskFormat ? nullptr : p.source == Source::OwnMask ? maskOfSource.get() : maskOwn.get();

  const int16_t xs = solid ? 0 : static_cast<int16_t>(x0), ys = solid ? 0 : 1;
  p.mmx(p.op, src.get(), mask, dstA.get(), xs, ys, static_cast<int16_t>(x0), 1, static_cast<int16_t>(x0), 1,
        static_cast<uint16_t>(width), 2);
  fbCompositeGeneral(p.op, src.get(), mask, dstB.get(), xs, ys, static_cast<int16_t>(x0), 1, static_cast<int16_t>(x0),
                     1, static_cast<uint16_t>(width), 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = y >= 1 && y < 3 && x >= x0 && x < x0 + width;
      const uint32_t a = dstA.Get(x, y), b = dstB.Get(x, y);
      const int diff = FieldDifference(p.dstFormat, inside ? p.dstDepth : 32, a, b);
      // A written pixel holds nothing beyond its depth (a depth-24 pixel gets
      // no alpha byte), as from the plain fast paths.
      if (p.dstDepth < 32 && a != before[static_cast<size_t>(y * kW + x)]) {
        ASSERT_EQ(a >> p.dstDepth, 0u) << std::hex << "pixel " << x << "," << y << " mmx " << a;
      }
      *worst = std::max(*worst, diff);
      ASSERT_LE(diff, inside ? tolerance : 0) << std::hex << "pixel " << x << "," << y << " mmx " << a << " plain " << b
                                              << " colour " << colour << std::dec << " width " << width << " at " << x0;
    }
}

TEST_P(MmxPath, MatchesThePlainPathAtEveryWidthAndAlignment) {
  const Path& p = GetParam();
  std::mt19937 rng(7);
  const bool solid = p.source == Source::Solid;
  const int phases = 8 / (static_cast<int>(PictCodeBpp(p.dstFormat)) / 8);
  const std::vector<uint32_t> colours = p.source == Source::Solid
                                            ? std::vector<uint32_t>(std::begin(kColours), std::end(kColours))
                                            : std::vector<uint32_t>{0};
  int worst = 0;
  for (uint32_t colour : colours)
    for (Fill fill : kFills)
      for (int width = 1; width <= 17; ++width)
        for (int x0 = 0; x0 < phases; ++x0) {
          // Opaque results in whole aligned groups only.
          const bool exact = p.opaqueGroupsExact && fill == Fill::Full && (!solid || colour >> 24 == 0xff) && x0 == 0 &&
                             width % 4 == 0;
          ASSERT_NO_FATAL_FAILURE(CheckOne(p, colour, fill, width, x0, exact ? 0 : p.tolerance, rng, &worst));
        }
  RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(Paths, MmxPath, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

// ---- Cases the arithmetic fixes exactly ---------------------------------------------

class MmxExact : public testing::Test {
 protected:
  void SetUp() override {
    if (!fbHaveMMX()) GTEST_SKIP() << "no MMX on this processor";
  }
};

// An opaque colour under 0xff mask bytes: an aligned pair stores the colour
// itself; a single pixel goes through in-over, where 255 * 255 gives 254
// and the destination adds (d + 0x80) >> 8, 0 below 128. Width 1 at an
// unaligned pixel, and at an aligned one (a pair needs two), is singles
// only.
TEST_F(MmxExact, OpaqueColourIsExactInPairsAndRoundedInSingles) {
  struct Case {
    int x, width;
    uint32_t expect[3];  // pixels 0..2 of the row (0x11223344: untouched)
  };
  const Case cases[] = {
      {0, 3, {0xffff00ff, 0xffff00ff, 0xfefe00fe}},  // a pair, then a single
      {1, 1, {0x11223344, 0xfefe00fe, 0x11223344}},  // one unaligned single
      {0, 1, {0xfefe00fe, 0x11223344, 0x11223344}},  // one aligned single
      {1, 2, {0x11223344, 0xfefe00fe, 0xfefe00fe}},  // two singles across a boundary
  };
  for (const Case& c : cases) {
    Pic dst(PICT_a8r8g8b8, 4, 1), src(PICT_a8r8g8b8, 1, 1), mask(PICT_a8, 4, 1);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(dst.words().data()) & 7, 0u);
    src.get()->repeat = 1;
    src.Set(0, 0, 0xffff00ff);
    for (int x = 0; x < 4; ++x) {
      dst.Set(x, 0, 0x11223344);  // every channel below 128
      mask.Set(x, 0, 0xff);
    }
    fbCompositeSolidMask_nx8x8888mmx(kOver, src.get(), mask.get(), dst.get(), 0, 0, static_cast<int16_t>(c.x), 0,
                                     static_cast<int16_t>(c.x), 0, static_cast<uint16_t>(c.width), 1);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(dst.Get(x, 0), c.expect[x]) << "x " << c.x << " width " << c.width << " pixel " << x;
  }
}

// Add saturates in both routes: 0x80 + 0x90 is 0xff, in the byte groups and
// in the single bytes.
TEST_F(MmxExact, AddOfA8SaturatesLikeThePlainPath) {
  for (FbCompositeFunc f : {fbCompositeSrcAdd_8000x8000mmx, fbCompositeGeneral}) {
    Pic src(PICT_a8, 20, 1), dst(PICT_a8, 20, 1);
    for (int x = 0; x < 20; ++x) {
      src.Set(x, 0, 0x80);
      dst.Set(x, 0, 0x90);
    }
    f(kAdd, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 1, 0, 18, 1);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dst.Get(x, 0), x >= 1 && x < 19 ? 0xffu : 0x90u) << x;
  }
}

// ---- The probe ---------------------------------------------------------------------
// A processor of our own: a flag register whose ID bit may be fixed, and
// leaf 1's EDX.
struct FakeProcessor {
  static inline uint64_t flags = 0;
  static inline bool idFixed = false;
  static inline uint32_t edx = 0;
  static inline int cpuidCalls = 0;
  static uint64_t Read() { return flags; }
  static void Write(uint64_t v) { flags = idFixed ? (v & ~uint64_t{0x200000}) | (flags & 0x200000) : v; }
  static uint32_t Cpuid() {
    ++cpuidCalls;
    return edx;
  }
};

TEST(MmxProbe, AnswersFromTheIdBitAndCpuid) {
  struct Case {
    const char* name;
    bool idFixed;
    uint32_t edx;
    bool mmx;
    int cpuidCalls;
  };
  const Case cases[] = {
      {"no CPUID: the ID bit cannot be toggled", true, 0xffffffff, false, 0},
      {"CPUID with the MMX bit", false, 0x800000, true, 1},
      {"CPUID without the MMX bit", false, 0xff7fffff, false, 1},
  };
  const FbCpuProbe fake = {FakeProcessor::Read, FakeProcessor::Write, FakeProcessor::Cpuid};
  for (const Case& c : cases) {
    FakeProcessor::flags = 0x246;
    FakeProcessor::idFixed = c.idFixed;
    FakeProcessor::edx = c.edx;
    FakeProcessor::cpuidCalls = 0;
    EXPECT_EQ(fbProbeMMX(fake), c.mmx) << c.name;
    EXPECT_EQ(FakeProcessor::cpuidCalls, c.cpuidCalls) << c.name;
    EXPECT_EQ(FakeProcessor::flags, 0x246u) << c.name << ": the flags are restored";
  }
}

TEST(MmxProbe, TheSeamForcesThePlainForms) {
  const bool present = fbHaveMMX();
#if defined(__x86_64__)
  EXPECT_TRUE(present) << "every x86-64 processor has MMX";
#endif
  fbForceNoMMX = true;
  EXPECT_FALSE(fbHaveMMX());
  fbForceNoMMX = false;
  EXPECT_EQ(fbHaveMMX(), present);
}

// ---- The solid fill ------------------------------------------------------------------

// Every start and width around the 4-, 8- and 64-byte boundaries on three
// rows of a larger pixmap, against fbSolid; nothing outside is touched.
TEST_F(MmxExact, SolidFillMatchesThePlainFill) {
  std::mt19937 rng(5);
  for (uint32_t format : {PICT_r5g6b5, PICT_a8r8g8b8})
    for (int x = 0; x < 6; ++x)
      for (int width = 0; width <= 70; ++width) {
        Pic a(format, 80, 5), b(format, 80, 5);
        for (FbBits& w : a.words()) w = static_cast<FbBits>(rng());
        b.words() = a.words();
        const int bpp = a.bpp();
        const FbBits pixel = static_cast<FbBits>(rng()) & FbFullMask(bpp);
        const FbBits value = bpp == 16 ? pixel * 0x10001u : pixel;
        ASSERT_TRUE(fbSolidFillmmx(a.drawable(), x, 1, width, 3, value));
        const FbDrawableBits d = fbGetDrawable(b.drawable());
        fbSolid(d.bits + d.stride, d.stride, x * bpp, bpp, width * bpp, 3, 0, value);
        ASSERT_EQ(a.words(), b.words()) << "bpp " << bpp << " x " << x << " width " << width;
      }
}

// Only 32 bits per pixel, and 16 with the same pixel in both halves of the
// value: anything else is refused with nothing drawn.
TEST_F(MmxExact, SolidFillRefusesWhatItCannotFill) {
  struct Case {
    uint32_t format;
    FbBits value;
  };
  for (const Case& c : {Case{PICT_r5g6b5, 0x1234abcd}, Case{PICT_a8, 0x77777777}, Case{PICT_r8g8b8, 0x00ffffff}}) {
    Pic pic(c.format, 16, 2);
    const std::vector<FbBits> before = pic.words();
    EXPECT_FALSE(fbSolidFillmmx(pic.drawable(), 0, 0, 16, 2, c.value)) << std::hex << c.format;
    EXPECT_EQ(pic.words(), before) << std::hex << c.format;
  }
}

// ---- Choosing ---------------------------------------------------------------------------

// Which function fbComposite takes for each request with an MMX form, with
// MMX and with the plain forms forced.
TEST(MmxChoice, EachRequestWithAnMmxFormTakesIt) {
  if (!fbHaveMMX()) GTEST_SKIP() << "no MMX on this processor";
  enum Kind { kSolid, kSelfMasked, kPlain };
  struct Case {
    const char* name;
    uint8_t op;
    Kind kind;
    uint32_t src, mask;  // mask 0: none
    bool componentAlpha;
    uint32_t dst;
    FbCompositeFunc mmx, plain;
    bool plainIsWider = false;  // the plain form has 128-bit loops: kept where SSE2 is built in
  };
  const Case cases[] = {
      {"solid onto 8888", kOver, kSolid, PICT_a8r8g8b8, 0, false, PICT_x8r8g8b8, fbCompositeSolid_nx8888mmx,
       fbCompositeSolid_nx8888, true},
      {"solid onto 0565", kOver, kSolid, PICT_a8r8g8b8, 0, false, PICT_r5g6b5, fbCompositeSolid_nx0565mmx,
       fbCompositeSolid_nx0565, true},
      {"solid x888 has no MMX form", kOver, kSolid, PICT_x8r8g8b8, 0, false, PICT_x8r8g8b8, fbCompositeSolid_nx8888,
       fbCompositeSolid_nx8888},
      {"solid through a8 onto 8888", kOver, kSolid, PICT_a8r8g8b8, PICT_a8, false, PICT_a8b8g8r8,
       fbCompositeSolidMask_nx8x8888mmx, fbCompositeSolidMask_nx8x8888, true},
      {"solid through a8 onto 0565", kOver, kSolid, PICT_x8r8g8b8, PICT_a8, false, PICT_b5g6r5,
       fbCompositeSolidMask_nx8x0565mmx, fbCompositeSolidMask_nx8x0565, true},
      {"solid through 8888C onto 8888", kOver, kSolid, PICT_a8r8g8b8, PICT_a8r8g8b8, true, PICT_a8r8g8b8,
       fbCompositeSolidMask_nx8888x8888Cmmx, fbCompositeSolidMask_nx8888x8888C},
      {"solid through 8888C onto 0565", kOver, kSolid, PICT_a8r8g8b8, PICT_a8r8g8b8, true, PICT_r5g6b5,
       fbCompositeSolidMask_nx8888x0565Cmmx, fbCompositeSolidMask_nx8888x0565C},
      {"self-masked x888 onto abgr", kOver, kSelfMasked, PICT_x8r8g8b8, PICT_a8r8g8b8, false, PICT_a8b8g8r8,
       fbCompositeSrc_8888RevNPx8888mmx, fbCompositeGeneral},
      {"self-masked x888 onto bgr 565", kOver, kSelfMasked, PICT_x8r8g8b8, PICT_a8b8g8r8, false, PICT_b5g6r5,
       fbCompositeSrc_8888RevNPx0565mmx, fbCompositeGeneral},
      {"self-masked xbgr onto argb", kOver, kSelfMasked, PICT_x8b8g8r8, PICT_a8r8g8b8, false, PICT_x8r8g8b8,
       fbCompositeSrc_8888RevNPx8888mmx, fbCompositeGeneral},
      {"self-masked xbgr onto 565", kOver, kSelfMasked, PICT_x8b8g8r8, PICT_a8r8g8b8, false, PICT_r5g6b5,
       fbCompositeSrc_8888RevNPx0565mmx, fbCompositeGeneral},
      {"self-masked, component alpha", kOver, kSelfMasked, PICT_x8b8g8r8, PICT_a8r8g8b8, true, PICT_r5g6b5,
       fbCompositeGeneral, fbCompositeGeneral},
      {"self-masked, same order", kOver, kSelfMasked, PICT_x8r8g8b8, PICT_a8r8g8b8, false, PICT_a8r8g8b8,
       fbCompositeGeneral, fbCompositeGeneral},
      {"add a8", kAdd, kPlain, PICT_a8, 0, false, PICT_a8, fbCompositeSrcAdd_8000x8000mmx, fbCompositeSrcAdd_8000x8000,
       true},
      {"add 8888", kAdd, kPlain, PICT_a8b8g8r8, 0, false, PICT_a8b8g8r8, fbCompositeSrcAdd_8888x8888mmx,
       fbCompositeSrcAdd_8888x8888, true},
  };
  for (const Case& c : cases) {
    Pic src(c.src, c.kind == kSolid ? 1 : 8, c.kind == kSolid ? 1 : 8), dst(c.dst, 8, 8);
    src.get()->repeat = c.kind == kSolid;
    Pic ownMask(c.mask ? c.mask : PICT_a8, 8, 8), selfMask(src, c.mask ? c.mask : PICT_a8);
    Pic& maskPic = c.kind == kSelfMasked ? selfMask : ownMask;
    maskPic.get()->componentAlpha = c.componentAlpha;
    PicturePtr mask = c.mask ? maskPic.get() : nullptr;
    const bool maskIsSource = c.kind == kSelfMasked;
    EXPECT_EQ(fbChooseComposite(c.op, src.get(), mask, dst.get(), maskIsSource).func,
              c.plainIsWider && fbPlainHasSse2 ? c.plain : c.mmx)
        << c.name;
    // The same picture as its own mask read at another place: nothing to gain.
    if (maskIsSource) {
      EXPECT_EQ(fbChooseComposite(c.op, src.get(), mask, dst.get(), false).func, fbCompositeGeneral) << c.name;
    }
    fbForceNoMMX = true;
    EXPECT_EQ(fbChooseComposite(c.op, src.get(), mask, dst.get(), maskIsSource).func, c.plain) << c.name << ", plain";
    fbForceNoMMX = false;
  }
}

// A self-masked path handed a piece whose mask is read at another place
// leaves it to the general engine: exactly its pixels.
TEST_F(MmxExact, SelfMaskedPathReadAtTwoPlacesIsTheGeneralEngines) {
  std::mt19937 rng(9);
  for (FbCompositeFunc f : {fbCompositeSrc_8888RevNPx8888mmx, fbCompositeSrc_8888RevNPx0565mmx}) {
    const uint32_t dstFormat = f == fbCompositeSrc_8888RevNPx8888mmx ? PICT_a8b8g8r8 : PICT_b5g6r5;
    Pic src(PICT_x8r8g8b8, 16, 4), a(dstFormat, 16, 4), b(dstFormat, 16, 4);
    Pic mask(src, PICT_a8r8g8b8);
    for (FbBits& w : src.words()) w = static_cast<FbBits>(rng());
    for (FbBits& w : a.words()) w = static_cast<FbBits>(rng());
    b.words() = a.words();
    f(kOver, src.get(), mask.get(), a.get(), 0, 0, 3, 1, 0, 0, 12, 3);
    fbCompositeGeneral(kOver, src.get(), mask.get(), b.get(), 0, 0, 3, 1, 0, 0, 12, 3);
    EXPECT_EQ(a.words(), b.words()) << std::hex << dstFormat;
  }
}

}  // namespace

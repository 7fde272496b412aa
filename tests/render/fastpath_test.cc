// The renderer's Composite entry: which function each operator and format
// combination gets, every fast path giving exactly the general engine's
// pixels (the engine forced through its test seam) over offsets, clipped
// destinations and repeating tiles that wrap, and how the region is cut
// into pieces where repeating tiles end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "fb/fb.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "render/mi_render_fixture.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

// The general engine forced for the lifetime of the object.
struct ForceGeneral {
  ForceGeneral() { fbCompositeForceGeneral = true; }
  ~ForceGeneral() { fbCompositeForceGeneral = false; }
};

// A screen whose Composite is the renderer's.
class FastPath : public MiRenderFixture {
 protected:
  void SetUp() override {
    MiRenderFixture::SetUp();
    ps_->Composite = fbComposite;
    fbForceNoMMX = true;  // the plain paths are the subject here; the MMX ones have tests of their own
  }

  // A random pixel that is valid for the format: premultiplied colour
  // (no channel above the alpha) for formats with alpha, runs of clear and
  // opaque pixels among the partial ones, a zero top byte for x8 formats.
  static uint32_t RandomPixel(uint32_t code, std::mt19937& rng, bool componentAlpha) {
    const uint32_t bpp = PictCodeBpp(code), r = rng();
    if (componentAlpha) return r % 4 == 0 ? 0 : r % 4 == 1 ? ~0u : static_cast<uint32_t>(rng());
    if (PictCodeType(code) == PICT_TYPE_A || PictCodeA(code) == 0) {
      const uint32_t all = bpp == 32 ? 0xffffff : (1u << bpp) - 1;
      const uint32_t v = r % 4 == 0 ? 0 : r % 4 == 1 ? all : rng() & all;
      return v;
    }
    const uint32_t a = r % 4 == 0 ? 0 : r % 4 == 1 ? 0xff : (r >> 8) & 0xff;
    uint32_t p = a << 24;
    for (int i = 0; i < 24; i += 8) p |= (a ? static_cast<uint32_t>(rng()) % (a + 1) : 0) << i;
    return p;
  }
  void Fill(PicturePtr p, std::mt19937& rng, bool componentAlpha = false) {
    const int w = p->pDrawable->width, h = p->pDrawable->height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixel(p, x, y, RandomPixel(p->format, rng, componentAlpha));
  }
  void CheckAgainstGeneral(bool packed);

  // A picture of the format on a new pixmap of its depth. Formats the
  // screen does not list (a8b8g8r8, r3g3b2) get a record of the test's own.
  PicturePtr Make(int width, int height, uint32_t code, Mask mask = 0, const std::vector<XID>& values = {}) {
    const int depth = PictFormatDepth(code);
    PictFormatPtr format = Format(depth, code);
    if (!format) {
      PictFormatRec& own = extraFormats_.emplace_back();
      own.format = PictCodeNoBpp(code);
      own.type = PictTypeDirect;
      own.depth = static_cast<uint8_t>(depth);
      format = &own;
    }
    PixmapPtr pixmap = CreatePixmap(width, height, depth);
    int error = 0;
    PicturePtr p = CreatePicture(0, &pixmap->drawable, format, mask, values.data(), serverClient, &error);
    EXPECT_NE(p, nullptr) << error;
    if (p) pictures_.push_back(p);
    return p;
  }
  std::deque<PictFormatRec> extraFormats_;
};

// ---- Selection and equality with the general engine ---------------------------------

struct Operand {
  uint32_t code;  // 0: none
  int width, height;
  bool repeat;
};

struct PathCase {
  const char* name;
  uint8_t op;
  Operand src, mask;
  bool componentAlpha;
  uint32_t dstCode;
  FbCompositeFunc expected;
};

constexpr int kDst = 23;  // the destination's width and height

const PathCase kPaths[] = {
    {"solid over a8 onto 8888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeSolidMask_nx8x8888},
    {"solid over a8 onto x888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_x8r8g8b8, fbCompositeSolidMask_nx8x8888},
    {"solid over a repeating a8 onto abgr", PictOpOver, {PICT_a8b8g8r8, 1, 1, true}, {PICT_a8, 5, 3, true}, false,
     PICT_a8b8g8r8, fbCompositeSolidMask_nx8x8888},
    {"abgr solid over a8 onto argb", PictOpOver, {PICT_a8b8g8r8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeSolidMask_nx8x8888},
    {"565 solid over a8 onto 8888", PictOpOver, {PICT_r5g6b5, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeSolidMask_nx8x8888},
    {"8-bit solid over a8 onto 8888", PictOpOver, {PICT_r3g3b2, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_x8r8g8b8, fbCompositeSolidMask_nx8x8888},
    {"solid over a8 onto 0565", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_r5g6b5, fbCompositeSolidMask_nx8x0565},
    {"solid over a8 onto b5g6r5", PictOpOver, {PICT_x8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_b5g6r5, fbCompositeSolidMask_nx8x0565},
    {"solid over a8 onto 0888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false,
     PICT_r8g8b8, fbCompositeSolidMask_nx8x0888},
    {"solid over a1 onto 8888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a1, 37, 19, false}, false,
     PICT_a8r8g8b8, fbCompositeSolidMask_nx1xn},
    {"opaque solid over a1 onto x888", PictOpOver, {PICT_x8r8g8b8, 1, 1, true}, {PICT_a1, 37, 19, false}, false,
     PICT_x8r8g8b8, fbCompositeSolidMask_nx1xn},
    {"opaque solid over a1 onto 0565", PictOpOver, {PICT_x8r8g8b8, 1, 1, true}, {PICT_a1, 37, 19, false}, false,
     PICT_r5g6b5, fbCompositeSolidMask_nx1xn},
    {"opaque solid over a1 onto 0888", PictOpOver, {PICT_r8g8b8, 1, 1, true}, {PICT_a1, 37, 19, false}, false,
     PICT_r8g8b8, fbCompositeSolidMask_nx1xn},
    {"solid over component alpha onto 8888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8r8g8b8, 19, 17, false},
     true, PICT_a8r8g8b8, fbCompositeSolidMask_nx8888x8888C},
    {"solid over component alpha onto x888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true},
     {PICT_a8r8g8b8, 19, 17, false}, true, PICT_x8r8g8b8, fbCompositeSolidMask_nx8888x8888C},
    {"solid over abgr component alpha onto x8bgr", PictOpOver, {PICT_a8r8g8b8, 1, 1, true},
     {PICT_a8b8g8r8, 19, 17, false}, true, PICT_x8b8g8r8, fbCompositeSolidMask_nx8888x8888C},
    {"solid over component alpha onto 0565", PictOpOver, {PICT_a8r8g8b8, 1, 1, true},
     {PICT_a8r8g8b8, 19, 17, false}, true, PICT_r5g6b5, fbCompositeSolidMask_nx8888x0565C},
    {"solid over abgr component alpha onto b5g6r5", PictOpOver, {PICT_a8r8g8b8, 1, 1, true},
     {PICT_a8b8g8r8, 19, 17, false}, true, PICT_b5g6r5, fbCompositeSolidMask_nx8888x0565C},
    {"8888 over 8888", PictOpOver, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_a8r8g8b8,
     fbCompositeSrc_8888x8888},
    {"repeating 8888 over x888", PictOpOver, {PICT_a8r8g8b8, 4, 3, true}, {}, false, PICT_x8r8g8b8,
     fbCompositeSrc_8888x8888},
    {"abgr over x8bgr", PictOpOver, {PICT_a8b8g8r8, 19, 17, false}, {}, false, PICT_x8b8g8r8,
     fbCompositeSrc_8888x8888},
    {"8888 over 0888", PictOpOver, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_r8g8b8, fbCompositeSrc_8888x0888},
    {"abgr over b8g8r8", PictOpOver, {PICT_a8b8g8r8, 5, 7, true}, {}, false, PICT_b8g8r8, fbCompositeSrc_8888x0888},
    {"8888 over 0565", PictOpOver, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_r5g6b5, fbCompositeSrc_8888x0565},
    {"abgr over b5g6r5", PictOpOver, {PICT_a8b8g8r8, 19, 17, false}, {}, false, PICT_b5g6r5,
     fbCompositeSrc_8888x0565},
    {"0565 over 0565", PictOpOver, {PICT_r5g6b5, 19, 17, false}, {}, false, PICT_r5g6b5, fbCompositeSrc_0565x0565},
    {"repeating b5g6r5 over b5g6r5", PictOpOver, {PICT_b5g6r5, 3, 2, true}, {}, false, PICT_b5g6r5,
     fbCompositeSrc_0565x0565},
    {"src 8888", PictOpSrc, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_a8r8g8b8, fbCompositeSrcCopy},
    {"src repeating 0565", PictOpSrc, {PICT_r5g6b5, 4, 5, true}, {}, false, PICT_r5g6b5, fbCompositeSrcCopy},
    {"src a8", PictOpSrc, {PICT_a8, 19, 17, false}, {}, false, PICT_a8, fbCompositeSrcCopy},
    {"src 0888", PictOpSrc, {PICT_r8g8b8, 19, 17, false}, {}, false, PICT_r8g8b8, fbCompositeSrcCopy},
    {"add 8888", PictOpAdd, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_a8r8g8b8, fbCompositeSrcAdd_8888x8888},
    {"add abgr", PictOpAdd, {PICT_a8b8g8r8, 6, 5, true}, {}, false, PICT_a8b8g8r8, fbCompositeSrcAdd_8888x8888},
    {"add a8", PictOpAdd, {PICT_a8, 19, 17, false}, {}, false, PICT_a8, fbCompositeSrcAdd_8000x8000},
    {"add solid a8", PictOpAdd, {PICT_a8, 1, 1, true}, {}, false, PICT_a8, fbCompositeSrcAdd_8000x8000},
    {"add a1", PictOpAdd, {PICT_a1, 37, 17, false}, {}, false, PICT_a1, fbCompositeSrcAdd_1000x1000},
    {"add repeating a1", PictOpAdd, {PICT_a1, 7, 3, true}, {}, false, PICT_a1, fbCompositeSrcAdd_1000x1000},
    // A source without alpha is opaque: its rows are copied.
    {"x888 over 8888", PictOpOver, {PICT_x8r8g8b8, 19, 17, false}, {}, false, PICT_a8r8g8b8, fbCompositeSrc_x888x8888},
    {"src x888", PictOpSrc, {PICT_x8r8g8b8, 19, 17, false}, {}, false, PICT_x8r8g8b8, fbCompositeSrc_x888x8888},
    {"solid over 8888", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {}, false, PICT_a8r8g8b8, fbCompositeSolid_nx8888},
    {"src 8888 onto x888", PictOpSrc, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_x8r8g8b8,
     fbCompositeSrc_x888x8888},
    {"src solid 8888", PictOpSrc, {PICT_a8r8g8b8, 1, 1, true}, {}, false, PICT_a8r8g8b8, fbCompositeSolidFill},
    // The general engine's.
    {"solid over a8 onto a8", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8, 19, 17, false}, false, PICT_a8,
     fbCompositeGeneral},
    {"alpha solid over a8", PictOpOver, {PICT_a8, 1, 1, true}, {PICT_a8, 19, 17, false}, false, PICT_a8r8g8b8,
     fbCompositeGeneral},
    {"solid over unified 8888 mask", PictOpOver, {PICT_a8r8g8b8, 1, 1, true}, {PICT_a8r8g8b8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeGeneral},
    {"solid over component alpha onto b5g6r5", PictOpOver, {PICT_a8r8g8b8, 1, 1, true},
     {PICT_a8r8g8b8, 19, 17, false}, true, PICT_b5g6r5, fbCompositeGeneral},
    {"8888 over a8 mask", PictOpOver, {PICT_a8r8g8b8, 19, 17, false}, {PICT_a8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeGeneral},
    {"8888 over abgr", PictOpOver, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_a8b8g8r8, fbCompositeGeneral},
    {"0565 over b5g6r5", PictOpOver, {PICT_r5g6b5, 19, 17, false}, {}, false, PICT_b5g6r5, fbCompositeGeneral},
    {"add 8888 onto x888", PictOpAdd, {PICT_a8r8g8b8, 19, 17, false}, {}, false, PICT_x8r8g8b8, fbCompositeGeneral},
    {"add a8 through a mask", PictOpAdd, {PICT_a8, 19, 17, false}, {PICT_a8, 19, 17, false}, false, PICT_a8,
     fbCompositeGeneral},
    {"src a1", PictOpSrc, {PICT_a1, 37, 17, false}, {}, false, PICT_a1, fbCompositeGeneral},
    {"src 8888 through a mask", PictOpSrc, {PICT_a8r8g8b8, 19, 17, false}, {PICT_a8, 19, 17, false}, false,
     PICT_a8r8g8b8, fbCompositeGeneral},
};

// Where the request draws: offsets into the source, mask and destination
// (negative ones on repeating tiles wrap into the tile), and an optional
// client clip of two rectangles on the destination.
struct Geometry {
  int xSrc, ySrc, xMask, yMask, xDst, yDst, width, height;
  bool clip;
};
const Geometry kGeometries[] = {
    {0, 0, 0, 0, 0, 0, kDst, kDst, false},  {3, 2, 1, 4, 2, 5, 15, 11, false},
    {-5, -7, -3, -1, 1, 0, 21, 22, false},  {0, 0, 0, 0, -4, -3, 30, 30, true},
    {7, 1, 2, 9, 6, 3, 9, 12, true},        {-1, -4, -6, -2, 0, 0, kDst, kDst, true},
};

bool Packed(const PathCase& c) {
  for (uint32_t code : {c.src.code, c.mask.code, c.dstCode})
    if (code && PictCodeBpp(code) == 24) return true;
  return false;
}

// Every case of the table whose 24-bit formats this screen stores (a
// packed screen stores depth 24 in 3 bytes, any other in 4).
void FastPath::CheckAgainstGeneral(bool packed) {
  std::mt19937 rng(25);
  for (const PathCase& c : kPaths) {
    if (Packed(c) != packed) continue;
    PicturePtr src = Make(c.src.width, c.src.height, c.src.code, CPRepeat, {c.src.repeat});
    PicturePtr mask = nullptr;
    if (c.mask.code)
      mask = Make(c.mask.width, c.mask.height, c.mask.code, CPRepeat | CPComponentAlpha,
                  {c.mask.repeat, c.componentAlpha});
    PicturePtr dst = Make(kDst, kDst, c.dstCode);
    ASSERT_TRUE(src && dst && (mask || !c.mask.code)) << c.name;
    ASSERT_EQ(src->format, c.src.code) << c.name;
    if (mask) {
      ASSERT_EQ(mask->format, c.mask.code) << c.name;
    }
    ASSERT_EQ(dst->format, c.dstCode) << c.name;
    EXPECT_EQ(fbChooseComposite(c.op, src, mask, dst).func, c.expected) << c.name;

    for (const Geometry& g : kGeometries) {
      const std::string where = std::string(c.name) + " at " + std::to_string(&g - kGeometries);
      if (g.clip) {
        const xRectangle rects[] = {{1, 2, 10, 5}, {4, 9, 15, 12}};
        ASSERT_EQ(SetPictureClipRects(dst, 0, 0, 2, rects), Success);
      } else {
        ASSERT_EQ(SetPictureClipRects(dst, 0, 0, 0, nullptr), Success);
      }
      for (int round = 0; round < 4; ++round) {
        Fill(src, rng);
        if (mask) Fill(mask, rng, c.componentAlpha);
        Fill(dst, rng);
        const std::vector<uint8_t> before = Bytes(dst);
        auto Run = [&] {
          CompositePicture(c.op, src, mask, dst, int16_t(g.xSrc), int16_t(g.ySrc), int16_t(g.xMask),
                           int16_t(g.yMask), int16_t(g.xDst), int16_t(g.yDst), uint16_t(g.width),
                           uint16_t(g.height));
        };
        Run();
        const std::vector<uint8_t> fast = Bytes(dst);
        SetBytes(dst, before);
        {
          ForceGeneral general;
          Run();
        }
        const std::vector<uint8_t> general = Bytes(dst);
        const auto diff = std::mismatch(fast.begin(), fast.end(), general.begin()).first - fast.begin();
        ASSERT_EQ(fast, general) << where << ", round " << round << ", first difference at byte " << diff;
      }
    }
  }
}

TEST_F(FastPath, EveryPathGivesTheGeneralEnginesPixels) { CheckAgainstGeneral(false); }

class FastPathPacked : public FastPath {
 protected:
  FastPathPacked() { fbBpp_ = 24; }
};
TEST_F(FastPathPacked, EveryPathGivesTheGeneralEnginesPixels) { CheckAgainstGeneral(true); }

// A transform on the source or mask, or an alpha map on any picture, leaves
// the general engine whatever the formats.
TEST_F(FastPath, TransformsAndAlphaMapsTakeTheGeneralEngine) {
  PicturePtr src = Picture(8, 8, 32, PICT_a8r8g8b8);
  PicturePtr mask = Picture(8, 8, 8, PICT_a8);
  PicturePtr dst = Picture(8, 8, 32, PICT_a8r8g8b8);
  ASSERT_EQ(fbChooseComposite(PictOpOver, src, nullptr, dst).func, fbCompositeSrc_8888x8888);
  const PictTransform identity{{{xFixed1, 0, 0}, {0, xFixed1, 0}, {0, 0, xFixed1}}};
  PictTransform t = identity;
  src->transform = &t;
  EXPECT_EQ(fbChooseComposite(PictOpOver, src, nullptr, dst).func, fbCompositeGeneral);
  src->transform = nullptr;

  PicturePtr solid = Solid(32, PICT_a8r8g8b8, 0x80402010);
  ASSERT_EQ(fbChooseComposite(PictOpOver, solid, mask, dst).func, fbCompositeSolidMask_nx8x8888);
  mask->transform = &t;
  EXPECT_EQ(fbChooseComposite(PictOpOver, solid, mask, dst).func, fbCompositeGeneral);
  mask->transform = nullptr;

  PicturePtr map = Picture(8, 8, 8, PICT_a8);
  for (PicturePtr p : {solid, mask, dst}) {
    p->alphaMap = map;
    EXPECT_EQ(fbChooseComposite(PictOpOver, solid, mask, dst).func, fbCompositeGeneral);
    p->alphaMap = nullptr;
  }
}

// The pixel arithmetic the paths share.
TEST(FbPixelOps, OverOver24AndIn) {
  EXPECT_EQ(fbOver(0x80000000, 0xffffffff), 0xff7f7f7fu);
  EXPECT_EQ(fbOver24(0x80000000, 0xffffffff), 0x007f7f7fu);
  EXPECT_EQ(fbIn(0xffffffff, 0x80), 0x80808080u);
  EXPECT_EQ(fbOver(0xff102030, 0x12345678), 0xff102030u);
  // Sums saturate channel by channel.
  EXPECT_EQ(fbOver(0x40ff0000, 0xffff00ff), 0xffff00bfu);
  for (uint32_t a = 0; a < 256; a += 17)
    for (uint32_t b = 0; b < 256; b += 5) {
      const uint32_t t = a * b + 0x80, mul = ((t >> 8) + t) >> 8;
      ASSERT_EQ(fbIn(a * 0x01010101u, uint8_t(b)), mul * 0x01010101u) << a << " " << b;
    }
}

TEST_F(FastPath, AddOfA8Saturates) {
  PicturePtr src = Picture(1, 1, 8, PICT_a8);
  PicturePtr dst = Picture(1, 1, 8, PICT_a8);
  SetPixel(src, 0, 0, 200);
  SetPixel(dst, 0, 0, 100);
  CompositePicture(PictOpAdd, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(PixmapPixels(PixmapOf(dst))[0], 255u);
}

// An opaque colour over a depth-24 x8r8g8b8 pixmap keeps the top byte 0.
TEST_F(FastPath, OpaqueOverDepth24LeavesTheTopByteZero) {
  PicturePtr src = Picture(2, 1, 32, PICT_a8r8g8b8);
  PicturePtr dst = Picture(2, 1, 24, PICT_x8r8g8b8);
  SetPixel(src, 0, 0, 0xff112233);
  SetPixel(src, 1, 0, 0x80402010);
  CompositePicture(PictOpOver, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(PixmapPixels(PixmapOf(dst)), (std::vector<uint32_t>{0x112233, 0x402010}));
}

// ---- The walk ---------------------------------------------------------------------

struct Call {
  int xSrc, ySrc, xMask, yMask, xDst, yDst, width, height;
  bool operator==(const Call&) const = default;
};
std::vector<Call>& Recorded() {
  static std::vector<Call> calls;
  return calls;
}
void Record(uint8_t, PicturePtr, PicturePtr, PicturePtr, int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask,
            int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  Recorded().push_back({xSrc, ySrc, xMask, yMask, xDst, yDst, width, height});
}

// Pictures over bare drawables: the walk reads only their position, size,
// kind and repeat flag, and a window's composite clip. Pixmaps unless made
// windows.
struct WalkPicture {
  WalkPicture(int x, int y, int width, int height, bool repeat) {
    drawable.type = DRAWABLE_PIXMAP;
    drawable.x = int16_t(x);
    drawable.y = int16_t(y);
    drawable.width = uint16_t(width);
    drawable.height = uint16_t(height);
    picture.pDrawable = &drawable;
    picture.repeat = repeat;
  }
  DrawableRec drawable{};
  PictureRec picture{};
};

std::vector<Call> Walk(const std::vector<Box>& boxes, WalkPicture& src, WalkPicture* mask, int xSrc, int ySrc,
                       int xMask, int yMask, int xDst, int yDst) {
  Region region;
  miRegionInit(&region, nullptr, 0);
  for (const Box& b : boxes) {
    Region one;
    miRegionInit(&one, &b, 0);
    miUnion(&region, &region, &one);
    miRegionUninit(&one);
  }
  Recorded().clear();
  PicturePtr m = mask ? &mask->picture : nullptr;
  const FbCompositeChoice choice{Record, src.picture.repeat != 0, m && m->repeat};
  fbCompositeWalk(&region, choice, PictOpOver, &src.picture, m, nullptr, xSrc, ySrc, xMask, yMask, xDst, yDst);
  miRegionUninit(&region);
  return Recorded();
}

TEST(FbCompositeWalk, RepeatingTilesCutThePieces) {
  // A 4 x 4 tile over 10 x 10: bands of 4, 4 and 2 rows, each cut into
  // widths 4, 4 and 2.
  WalkPicture tile(0, 0, 4, 4, true);
  std::vector<Call> expected;
  for (int y : {0, 4, 8})
    for (int x : {0, 4, 8}) expected.push_back({0, 0, x, y, x, y, x == 8 ? 2 : 4, y == 8 ? 2 : 4});
  EXPECT_EQ(Walk({{0, 0, 10, 10}}, tile, nullptr, 0, 0, 0, 0, 0, 0), expected);

  // Negative source coordinates wrap into the tile: column -1 is 3, -4 is 0.
  EXPECT_EQ(Walk({{0, 0, 2, 1}}, tile, nullptr, -1, -4, 0, 0, 0, 0),
            (std::vector<Call>{{3, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 1, 0, 1, 0, 1, 1}}));

  // A repeating mask cuts too, the mask first: a 3-wide mask and a 4-wide
  // source over 6 columns.
  WalkPicture wide(0, 0, 4, 1, true), mask(0, 0, 3, 5, true);
  EXPECT_EQ(Walk({{10, 20, 16, 21}}, wide, &mask, 0, 0, 0, 0, 10, 20),
            (std::vector<Call>{{0, 0, 0, 0, 10, 20, 3, 1}, {3, 0, 0, 0, 13, 20, 1, 1}, {0, 0, 1, 0, 14, 20, 2, 1}}));
}

TEST(FbCompositeWalk, EachRectangleOfTheRegionInTurn) {
  WalkPicture plain(0, 0, 50, 50, false);
  EXPECT_EQ(Walk({{0, 0, 5, 2}, {10, 4, 12, 6}}, plain, nullptr, 7, 8, 0, 0, 0, 0),
            (std::vector<Call>{{7, 8, 0, 0, 0, 0, 5, 2}, {17, 12, 10, 4, 10, 4, 2, 2}}));
  EXPECT_TRUE(Walk({}, plain, nullptr, 0, 0, 0, 0, 0, 0).empty());
}

// A repeating window picture is tiled from the window's own position and
// read only inside its composite clip, the pixels it has: all of the window,
// its top two rows (the rest below the screen, say), or none (unmapped).
TEST(FbCompositeWalk, WindowTilesStayOnTheWindowsPixels) {
  const struct {
    const char* what;
    std::vector<Box> clip;
    Box readable;
  } cases[] = {
      {"all of the window", {{100, 50, 104, 53}}, {100, 50, 104, 53}},
      {"its top two rows", {{100, 50, 104, 52}}, {100, 50, 104, 52}},
      {"none", {}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WalkPicture window(100, 50, 4, 3, true);
    window.drawable.type = DRAWABLE_WINDOW;
    Region clip;
    miRegionInit(&clip, nullptr, 0);
    for (const Box& b : c.clip) miRegionInit(&clip, &b, 0);
    window.picture.pCompositeClip = &clip;
    const std::vector<Call> calls = Walk({{0, 0, 9, 7}}, window, nullptr, 100, 50, 0, 0, 0, 0);
    int area = 0;
    for (const Call& call : calls) {
      EXPECT_GE(call.xSrc, c.readable.x1);
      EXPECT_LE(call.xSrc + call.width, c.readable.x2);
      EXPECT_GE(call.ySrc, c.readable.y1);
      EXPECT_LE(call.ySrc + call.height, c.readable.y2);
      // Each destination pixel keeps its place in the tiling.
      EXPECT_EQ((call.xDst - (call.xSrc - 100)) % 4, 0);
      EXPECT_EQ((call.yDst - (call.ySrc - 50)) % 3, 0);
      area += call.width * call.height;
    }
    // The 9 x 7 destination holds the readable rows of the tile 3 times
    // across, in full, two thirds and a quarter.
    const int rows = c.readable.y2 - c.readable.y1;
    int wantRows = 0;
    for (int y = 0; y < 7; y++) wantRows += y % 3 < rows;
    EXPECT_EQ(area, c.clip.empty() ? 0 : 9 * wantRows);
    if (!c.clip.empty()) { EXPECT_EQ(calls.front(), (Call{100, 50, 0, 0, 0, 0, 4, rows})); }
    miRegionUninit(&clip);
  }
}

// A solid source read by a path is drawn in one call per rectangle; the
// general engine also reads it as one colour.
TEST_F(FastPath, SolidSourcesAreNotCut) {
  PicturePtr solid = Solid(32, PICT_a8r8g8b8, 0x80402010);
  PicturePtr mask = Picture(8, 8, 8, PICT_a8);
  PicturePtr dst = Picture(8, 8, 24, PICT_x8r8g8b8);
  const FbCompositeChoice masked = fbChooseComposite(PictOpOver, solid, mask, dst);
  EXPECT_EQ(masked.func, fbCompositeSolidMask_nx8x8888);
  EXPECT_FALSE(masked.srcRepeat);
  const FbCompositeChoice unmasked = fbChooseComposite(PictOpOver, solid, nullptr, dst);
  EXPECT_EQ(unmasked.func, fbCompositeSolid_nx8888);
  EXPECT_FALSE(unmasked.srcRepeat);
  // Add of a solid a8 reads the source pixel by pixel: it is cut.
  PicturePtr a8 = Solid(8, PICT_a8, 0x40);
  PicturePtr alpha = Picture(8, 8, 8, PICT_a8);
  EXPECT_TRUE(fbChooseComposite(PictOpAdd, a8, nullptr, alpha).srcRepeat);
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// Add of an opaque alpha-only solid may rasterise trapezoids straight into
// the destination, but only where that gives what compositing through a
// mask gives: the same shapes through a tiled opaque source (which is not
// solid, so always takes the mask) must leave the same pixels, on plain
// alpha pixmaps of every depth and on destinations a straight rasterising
// would get wrong (a client clip, an alpha map, colour pixels).
TEST_F(FastPath, AddOfSolidAlphaDrawsWhatTheMaskWouldDraw) {
  struct Case {
    const char* what;
    int depth;
    uint32_t code;
    bool clip, alphaMap;
  };
  const Case cases[] = {
      {"a8", 8, PICT_a8, false, false},
      {"a4", 4, PICT_a4, false, false},  // stored a byte a pixel: no straight path
      {"a1", 1, PICT_a1, false, false},
      {"clipped a8", 8, PICT_a8, true, false},
      {"a8 with an alpha map", 8, PICT_a8, false, true},
      {"a8r8g8b8", 32, PICT_a8r8g8b8, false, false},
  };
  // Slanted and fractional edges: partly covered pixels at every depth.
  auto Fx = [](double v) { return static_cast<xFixed>(v * 65536); };
  const xTrapezoid traps[] = {
      {Fx(0.25), Fx(6.5), {{Fx(1.5), 0}, {0, Fx(7)}}, {{Fx(11.2), 0}, {Fx(13), Fx(7)}}},
      {Fx(2), Fx(5), {{Fx(3), 0}, {Fx(3), Fx(7)}}, {{Fx(9.75), 0}, {Fx(9.75), Fx(7)}}},
  };
  PicturePtr solid = Solid(8, PICT_a8, 0xff);
  PicturePtr tiled = Picture(2, 2, 8, PICT_a8, CPRepeat, {1});
  for (int i = 0; i < 4; ++i) SetPixel(tiled, i % 2, i / 2, 0xff);
  for (const Case& c : cases) {
    std::vector<PicturePtr> maps;
    auto Destination = [&] {
      PicturePtr p = Picture(14, 7, c.depth, c.code);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 14; ++x) SetPixel(p, x, y, (x * 5 + y * 3) % 4 == 0 ? 0x11111111 : 0);
      if (c.clip) {
        const xRectangle rect{2, 1, 6, 4};
        EXPECT_EQ(SetPictureClipRects(p, 0, 0, 1, &rect), Success);
      }
      if (c.alphaMap) {
        const PictureValue map{.ptr = Picture(14, 7, 8, PICT_a8)};
        maps.push_back(static_cast<PicturePtr>(map.ptr));
        EXPECT_EQ(ChangePicture(p, CPAlphaMap, nullptr, &map, serverClient), Success);
      }
      return p;
    };
    PicturePtr direct = Destination(), masked = Destination();
    // The mask on the destination's own sample grid, so that the two agree
    // to the bit wherever straight rasterising is right.
    PictFormatPtr maskFormat = PictCodeType(c.code) == PICT_TYPE_A ? direct->pFormat : Format(8, PICT_a8);
    CompositeTrapezoids(PictOpAdd, solid, direct, maskFormat, 0, 0, 2, traps);
    CompositeTrapezoids(PictOpAdd, tiled, masked, maskFormat, 0, 0, 2, traps);
    EXPECT_EQ(Bytes(direct), Bytes(masked)) << c.what;
    if (c.alphaMap) {
      EXPECT_EQ(Bytes(maps[0]), Bytes(maps[1])) << c.what;
    }
  }
}

}  // namespace
}  // namespace hwtest

namespace hwtest {
namespace {

// A window's pictures are addressed through the screen's pixmap at the
// window's position: the paths onto a window, and from a repeating window
// tile, leave what the general engine leaves.
TEST_F(FastPath, WindowsAsDestinationAndAsTiles) {
  int error = 0;
  const XID id = FakeClientID(0);
  WindowPtr w = ::CreateWindow(id, root(), 30, 20, 40, 30, 0, InputOutput, 0, nullptr, 0, serverClient, 0, &error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(AddResource(id, RT_WINDOW, w));
  MapWindow(w, serverClient);
  PicturePtr window = CreatePicture(0, &w->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr, serverClient, &error);
  ASSERT_NE(window, nullptr);
  pictures_.push_back(window);
  const XID repeat[] = {1};
  PicturePtr tile = CreatePicture(0, &w->drawable, Format(24, PICT_x8r8g8b8), CPRepeat, repeat, serverClient, &error);
  ASSERT_NE(tile, nullptr);
  pictures_.push_back(tile);
  PixmapPtr screenPixmap = fbGetWindowPixmap(w);
  auto Screen = [&] {
    const auto* b = static_cast<const uint8_t*>(screenPixmap->devPrivate.ptr);
    return std::vector<uint8_t>(b, b + size_t(screenPixmap->devKind) * screenPixmap->drawable.height);
  };
  auto SetScreen = [&](const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(screenPixmap->devPrivate.ptr));
  };

  std::mt19937 rng(5);
  PicturePtr src = Picture(11, 7, 32, PICT_a8r8g8b8, CPRepeat, {1});
  PicturePtr solid = Solid(32, PICT_a8r8g8b8, 0xc0406080);
  PicturePtr mask = Picture(40, 30, 8, PICT_a8);
  PicturePtr pixmapDst = Picture(50, 40, 32, PICT_a8r8g8b8);
  struct Request {
    const char* what;
    uint8_t op;
    PicturePtr src, mask, dst;
    int xSrc, ySrc;
  };
  const Request requests[] = {
      {"8888 over a window", PictOpOver, src, nullptr, window, -3, 2},
      {"solid through a8 onto a window", PictOpOver, solid, mask, window, 0, 0},
      {"a repeating window onto a pixmap", PictOpSrc, tile, nullptr, pixmapDst, 13, -5},
  };
  for (const Request& r : requests) {
    Fill(src, rng);
    Fill(mask, rng);
    Fill(pixmapDst, rng);
    // The window's pixels, as x8r8g8b8 pixels of the screen are, top byte 0.
    for (int y = 20; y < 50; ++y)
      for (int x = 30; x < 70; ++x) {
        auto* row = static_cast<uint8_t*>(screenPixmap->devPrivate.ptr) + size_t(y) * screenPixmap->devKind;
        const uint32_t v = static_cast<uint32_t>(rng()) & 0xffffff;
        std::memcpy(row + x * 4, &v, 4);
      }
    const std::vector<uint8_t> screenBefore = Screen(), pixmapBefore = Bytes(pixmapDst);
    auto Run = [&] { CompositePicture(r.op, r.src, r.mask, r.dst, r.xSrc, r.ySrc, 0, 0, 2, 3, 45, 40); };
    Run();
    const std::vector<uint8_t> screenFast = Screen(), pixmapFast = Bytes(pixmapDst);
    EXPECT_NE(r.dst == window ? screenFast : pixmapFast, r.dst == window ? screenBefore : pixmapBefore) << r.what;
    SetScreen(screenBefore);
    SetBytes(pixmapDst, pixmapBefore);
    {
      ForceGeneral general;
      Run();
    }
    EXPECT_EQ(screenFast, Screen()) << r.what;
    EXPECT_EQ(pixmapFast, Bytes(pixmapDst)) << r.what;
    if (r.src == tile) {
      // The tile starts at the window's origin: source (13, -5) is the
      // window's pixel (13, 25), at (43, 45) on the screen.
      EXPECT_EQ(PixmapPixels(PixmapOf(pixmapDst), 2, 3, 1, 1)[0], 0xff000000 | ReadPixel(screenPixmap, 43, 45));
      EXPECT_EQ(PixmapPixels(PixmapOf(pixmapDst), 3, 3, 1, 1)[0], 0xff000000 | ReadPixel(screenPixmap, 44, 45));
    }
  }
}

}  // namespace
}  // namespace hwtest

// Compositing and window painting that keep the alpha byte of 32-bit window
// pixels opaque: on windows the pixels are the renderer's with an alpha of
// 0xff, on pixmaps exactly the renderer's; window painting sets the alpha of
// painted pixels and never lets a tile write it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "fb/fb.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "render/mi_render_fixture.h"
#include "rootless/rootless_fixture.h"
#include "rootless/safeAlpha.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

using CompositeProc = void (*)(uint8_t, PicturePtr, PicturePtr, PicturePtr, int16_t, int16_t, int16_t, int16_t,
                               int16_t, int16_t, uint16_t, uint16_t);

class SafeAlpha : public MiRenderFixture {
 protected:
  // A mapped InputOutput window of the screen's depth, with the attributes given.
  WindowPtr Window(WindowPtr parent, int x, int y, int w, int h, int border = 0, Mask mask = 0,
                   std::vector<XID> values = {}) {
    int error = Success;
    const XID id = FakeClientID(0);
    WindowPtr win = ::CreateWindow(id, parent, x, y, w, h, border, InputOutput, mask, values.data(), 0,
                                   serverClient, 0, &error);
    EXPECT_NE(win, nullptr) << error;
    if (!win || !AddResource(id, RT_WINDOW, win)) return nullptr;
    MapWindow(win, serverClient);
    return win;
  }
  PicturePtr WindowPicture(WindowPtr w) {
    int error = 0;
    PicturePtr p = CreatePicture(0, &w->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr, serverClient, &error);
    EXPECT_NE(p, nullptr) << error;
    if (p) pictures_.push_back(p);
    return p;
  }
  // A composite as a request makes it: the pictures validated, then the
  // procedure under test as the screen's Composite.
  void Composite(CompositeProc composite, uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int xSrc,
                 int ySrc, int xMask, int yMask, int xDst, int yDst, int width, int height) {
    ps_->Composite = composite;
    CompositePicture(op, src, mask, dst, int16_t(xSrc), int16_t(ySrc), int16_t(xMask), int16_t(yMask), int16_t(xDst),
                     int16_t(yDst), uint16_t(width), uint16_t(height));
    ps_->Composite = RecordComposite;
  }
  // A pixmap of the fixture's, named so that window attributes can take it.
  XID Named(PixmapPtr pixmap) {
    const XID id = FakeClientID(0);
    pixmap->drawable.id = id;
    ++pixmap->refcnt;  // the resource's reference
    EXPECT_TRUE(AddResource(id, RT_PIXMAP, pixmap));
    return id;
  }
  // A drawable's pixel as stored, drawing coordinates (relative to it).
  static uint32_t Pixel(DrawablePtr d, int x, int y) {
    return ReadPixel(fbGetDrawablePixmap(d), d->x + x, d->y + y);
  }
  static void SetPixelAt(DrawablePtr d, int x, int y, uint32_t v) {
    PixmapPtr p = fbGetDrawablePixmap(d);
    auto* row = static_cast<uint8_t*>(p->devPrivate.ptr) + size_t(d->y + y) * p->devKind;
    const int bpp = p->drawable.bitsPerPixel;
    if (bpp == 32) reinterpret_cast<uint32_t*>(row)[d->x + x] = v;
    if (bpp == 16) reinterpret_cast<uint16_t*>(row)[d->x + x] = static_cast<uint16_t>(v);
  }
  // Every pixel of a drawable as stored, row by row.
  static std::vector<uint32_t> Pixels(DrawablePtr d) {
    std::vector<uint32_t> out;
    for (int y = 0; y < d->height; ++y)
      for (int x = 0; x < d->width; ++x) out.push_back(Pixel(d, x, y));
    return out;
  }
  static void SetPixels(DrawablePtr d, const std::vector<uint32_t>& pixels) {
    for (int y = 0, i = 0; y < d->height; ++y)
      for (int x = 0; x < d->width; ++x) SetPixelAt(d, x, y, pixels[size_t(i++)]);
  }
  static std::vector<uint32_t> RandomPixels(DrawablePtr d, std::mt19937& rng, uint32_t top) {
    std::vector<uint32_t> out(size_t(d->width) * d->height);
    for (uint32_t& p : out) p = (rng() & 0x00ffffffu) | top;
    return out;
  }
  // Premultiplied a8r8g8b8 with all kinds of alpha.
  static uint32_t RandomArgb(std::mt19937& rng) {
    const uint32_t kind = rng() % 4, a = kind == 0 ? 0 : kind == 1 ? 0xff : kind == 2 ? 0x80 : rng() & 0xff;
    uint32_t p = a << 24;
    for (int shift = 0; shift < 24; shift += 8) p |= (a ? uint32_t(rng()) % (a + 1) : 0) << shift;
    return p;
  }
  void FillPicture(PicturePtr p, std::mt19937& rng) {
    const int bpp = p->pDrawable->bitsPerPixel;
    for (int y = 0; y < p->pDrawable->height; ++y)
      for (int x = 0; x < p->pDrawable->width; ++x) {
        uint32_t v = RandomArgb(rng);
        if (bpp == 8) v >>= 24;
        if (bpp == 1) v = rng() & 1;
        SetPixel(p, x, y, v);
      }
  }
};

// ---- Compositing -----------------------------------------------------------------

struct Source {
  uint32_t code;  // 0: none (for a mask)
  int depth;
  bool solid;  // a repeating 1 x 1 picture
  bool componentAlpha = false;
};
struct CompositeCase {
  const char* name;
  uint8_t op;
  Source src, mask;
};
const CompositeCase kComposites[] = {
    {"over 8888", PictOpOver, {PICT_a8r8g8b8, 32, false}, {0, 0, false}},
    {"over solid through a8", PictOpOver, {PICT_a8r8g8b8, 32, true}, {PICT_a8, 8, false}},
    {"over solid through a1", PictOpOver, {PICT_a8r8g8b8, 32, true}, {PICT_a1, 1, false}},
    {"over opaque solid through a1", PictOpOver, {PICT_x8r8g8b8, 24, true}, {PICT_a1, 1, false}},
    {"over solid through component alpha", PictOpOver, {PICT_a8r8g8b8, 32, true}, {PICT_a8r8g8b8, 32, false, true}},
    {"over solid", PictOpOver, {PICT_a8r8g8b8, 32, true}, {0, 0, false}},
    {"over 8888 through a8 (general)", PictOpOver, {PICT_a8r8g8b8, 32, false}, {PICT_a8, 8, false}},
    {"src 8888 (general)", PictOpSrc, {PICT_a8r8g8b8, 32, false}, {0, 0, false}},
    {"src x888", PictOpSrc, {PICT_x8r8g8b8, 24, false}, {0, 0, false}},
    {"over x888", PictOpOver, {PICT_x8r8g8b8, 24, false}, {0, 0, false}},
    {"add 8888 (general)", PictOpAdd, {PICT_a8r8g8b8, 32, false}, {0, 0, false}},
    {"atop 8888 (general)", PictOpAtop, {PICT_a8r8g8b8, 32, false}, {0, 0, false}},
};

// Onto a depth-24 window whose pixels are opaque: the colours of the
// renderer's exact (not MMX) forms, the alpha byte still 0xff, nothing
// outside the rectangle touched; onto a depth-24 pixmap the renderer's
// pixels, top byte and all.
TEST_F(SafeAlpha, WindowsKeepAnOpaqueAlphaAndPixmapsGetTheRenderersPixels) {
  std::mt19937 rng(7);
  WindowPtr w = Window(root(), 30, 20, 24, 18);
  ASSERT_NE(w, nullptr);
  PicturePtr window = WindowPicture(w);
  PicturePtr pixmap = Picture(24, 18, 24, PICT_x8r8g8b8);
  for (const CompositeCase& c : kComposites) {
    const int size = c.src.solid ? 1 : 24;
    PicturePtr src = Picture(size, size, c.src.depth, c.src.code, CPRepeat, {c.src.solid});
    PicturePtr mask = c.mask.code ? Picture(24, 18, c.mask.depth, c.mask.code, CPComponentAlpha,
                                            {c.mask.componentAlpha})
                                  : nullptr;
    ASSERT_TRUE(src && (mask || !c.mask.code)) << c.name;
    for (int round = 0; round < 3; ++round) {
      FillPicture(src, rng);
      if (c.src.solid && round == 0) SetPixel(src, 0, 0, 0x80402010);  // half transparent
      if (mask) FillPicture(mask, rng);
      for (PicturePtr dst : {window, pixmap}) {
        const bool isWindow = dst == window;
        const std::vector<uint32_t> before = RandomPixels(dst->pDrawable, rng, isWindow ? 0xff000000u : 0);
        auto run = [&](CompositeProc composite) {
          SetPixels(dst->pDrawable, before);
          Composite(composite, c.op, src, mask, dst, 1, 2, 3, 1, 2, 3, 19, 13);
          return Pixels(dst->pDrawable);
        };
        // On windows the exact forms draw where the renderer would take an
        // MMX one.
        fbForceNoMMX = isWindow;
        const std::vector<uint32_t> renderer = run(fbComposite);
        fbForceNoMMX = false;
        const std::vector<uint32_t> safe = run(SafeAlphaComposite);
        const std::string where = std::string(c.name) + (isWindow ? " onto a window" : " onto a pixmap") +
                                  ", round " + std::to_string(round);
        EXPECT_EQ(dst->pDrawable->depth, 24) << where;
        if (!isWindow) {
          ASSERT_EQ(safe, renderer) << where;
          continue;
        }
        for (size_t i = 0; i < safe.size(); ++i) {
          const uint32_t expected = (renderer[i] & 0x00ffffffu) | 0xff000000u;
          ASSERT_EQ(safe[i], expected) << where << ", pixel " << i % 24 << "," << i / 24;
        }
      }
    }
  }
}

// Src writes an opaque alpha into a window whatever the source's alpha,
// through the fast path the request takes and through the general engine;
// the renderer's engine writes 0 there.
TEST_F(SafeAlpha, SrcThroughTheGeneralEngineStoresAnOpaqueAlphaInAWindow) {
  WindowPtr w = Window(root(), 5, 6, 8, 8);
  ASSERT_NE(w, nullptr);
  PicturePtr window = WindowPicture(w);
  for (const uint32_t colour : {0x00000000u, 0x40102030u, 0xff808080u}) {
    PicturePtr src = Picture(8, 8, 32, PICT_a8r8g8b8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) SetPixel(src, x, y, colour);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) SetPixelAt(&w->drawable, x, y, 0xff555555u);
    EXPECT_EQ(fbChooseComposite(PictOpSrc, src, nullptr, window).func, fbCompositeSrc_x888x8888);
    Composite(SafeAlphaComposite, PictOpSrc, src, nullptr, window, 0, 0, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(Pixel(&w->drawable, 3, 4), (colour & 0x00ffffffu) | 0xff000000u) << std::hex << colour;
    SafeAlphaCompositeGeneral(PictOpSrc, src, nullptr, window, 0, 0, 0, 0, w->drawable.x, w->drawable.y, 8, 8);
    EXPECT_EQ(Pixel(&w->drawable, 3, 4), (colour & 0x00ffffffu) | 0xff000000u) << std::hex << colour;
  }
}

// The colour part of an alpha-mapped window keeps an opaque alpha byte;
// the alpha goes to the map.
TEST_F(SafeAlpha, AnAlphaMappedWindowKeepsAnOpaqueAlphaByte) {
  WindowPtr w = Window(root(), 5, 6, 8, 8);
  ASSERT_NE(w, nullptr);
  PicturePtr window = WindowPicture(w);
  PicturePtr map = Picture(8, 8, 8, PICT_a8);
  PicturePtr src = Solid(32, PICT_a8r8g8b8, 0x80402010);
  ValidatePicture(map);
  window->alphaMap = map;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetPixelAt(&w->drawable, x, y, 0xff555555u);
  Composite(SafeAlphaComposite, PictOpOver, src, nullptr, window, 0, 0, 0, 0, 0, 0, 8, 8);
  window->alphaMap = nullptr;
  EXPECT_EQ(Pixel(&w->drawable, 1, 1), 0xff6a4a3au);  // 0x80402010 over 0x555555
  EXPECT_EQ(ReadPixel(PixmapOf(map), 1, 1), 0x80u);
}

// The renderer's choices run on pixmaps of every kind give the same pixels
// whether the renderer's Composite or the safe-alpha one draws them.
TEST_F(SafeAlpha, PixmapsGetExactlyTheRenderersPixels) {
  std::mt19937 rng(11);
  const struct {
    uint32_t code;
    int depth;
  } formats[] = {{PICT_a8r8g8b8, 32}, {PICT_x8r8g8b8, 24}, {PICT_r5g6b5, 16}, {PICT_a8, 8}, {PICT_a1, 1}};
  const uint8_t ops[] = {PictOpClear, PictOpSrc,     PictOpOver, PictOpOverReverse, PictOpIn,  PictOpOutReverse,
                         PictOpAtop,  PictOpXor,     PictOpAdd,  PictOpSaturate,    PictOpDst, PictOpInReverse};
  for (int round = 0; round < 150; ++round) {
    const auto& s = formats[rng() % std::size(formats)];
    const auto& d = formats[rng() % std::size(formats)];
    const uint8_t op = ops[rng() % std::size(ops)];
    const bool solid = rng() % 3 == 0, withMask = rng() % 2 == 0, componentAlpha = rng() % 4 == 0;
    PicturePtr src = Picture(solid ? 1 : 13, solid ? 1 : 11, s.depth, s.code, CPRepeat, {solid || rng() % 2 == 0});
    PicturePtr mask = withMask ? Picture(13, 11, componentAlpha ? 32 : 8, componentAlpha ? PICT_a8r8g8b8 : PICT_a8,
                                         CPRepeat | CPComponentAlpha, {XID(rng() % 2), componentAlpha})
                               : nullptr;
    PicturePtr dst = Picture(17, 15, d.depth, d.code);
    ASSERT_TRUE(src && dst && (mask || !withMask));
    FillPicture(src, rng);
    if (mask) FillPicture(mask, rng);
    FillPicture(dst, rng);
    const std::vector<uint8_t> before = Bytes(dst);
    const int16_t xs = int16_t(rng() % 20) - 4, ys = int16_t(rng() % 20) - 4, xd = int16_t(rng() % 8) - 2;
    auto run = [&](CompositeProc composite) {
      SetBytes(dst, before);
      Composite(composite, op, src, mask, dst, xs, ys, ys, xs, xd, 1, 16, 13);
      return Bytes(dst);
    };
    ASSERT_EQ(run(SafeAlphaComposite), run(fbComposite))
        << "round " << round << ": op " << int(op) << " " << std::hex << s.code << " onto " << d.code;
  }
}

// The destination's depth each time a piece is drawn.
std::vector<int> depths;
void RecordDepth(uint8_t, PicturePtr, PicturePtr, PicturePtr dst, int16_t, int16_t, int16_t, int16_t, int16_t,
                 int16_t, uint16_t, uint16_t) {
  depths.push_back(dst->pDrawable->depth);
}

// The depth-24 window is depth 32 while the pieces are drawn, and 24 again
// afterwards; an empty composite never changes it.
TEST_F(SafeAlpha, AWindowsDepthIsWidenedOnlyWhileItsPiecesAreDrawn) {
  WindowPtr w = Window(root(), 30, 20, 10, 10);
  ASSERT_NE(w, nullptr);
  PicturePtr window = WindowPicture(w);
  PicturePtr src = Picture(10, 10, 32, PICT_a8r8g8b8);
  ValidatePicture(src);
  ValidatePicture(window);
  depths.clear();
  const FbCompositePolicy policy{true, [](FbCompositeFunc, PicturePtr) -> FbCompositeFunc { return RecordDepth; }};
  fbCompositeWith(policy, PictOpOver, src, nullptr, window, 0, 0, 0, 0, 0, 0, 10, 10);
  EXPECT_EQ(depths, std::vector<int>{32});
  EXPECT_EQ(w->drawable.depth, 24);
  // Outside the window: nothing to draw.
  fbCompositeWith(policy, PictOpOver, src, nullptr, window, 0, 0, 0, 0, 40, 40, 10, 10);
  EXPECT_EQ(depths, std::vector<int>{32});
  EXPECT_EQ(w->drawable.depth, 24);
  // The renderer's own leaves the depth alone.
  fbCompositeWith(FbCompositePolicy{false, policy.substitute}, PictOpOver, src, nullptr, window, 0, 0, 0, 0, 0, 0, 10,
                  10);
  EXPECT_EQ(depths, (std::vector<int>{32, 24}));
  for (const int16_t x : {0, 40}) {
    Composite(SafeAlphaComposite, PictOpOver, src, nullptr, window, 0, 0, 0, 0, x, 0, 10, 10);
    EXPECT_EQ(w->drawable.depth, 24);
  }
}

// ---- Window painting ------------------------------------------------------------

constexpr Mask kBackgroundPixmap = CWBackPixmap;
constexpr XID kParentRelative = 1;  // ParentRelative as a CWBackPixmap value

// The painted region of a window: its whole inside, or its border.
struct PaintRegion {
  Region region;
  PaintRegion(WindowPtr w, int what) {
    miRegionInit(&region, nullptr, 0);
    if (what == 0)
      miRegionCopy(&region, &w->winSize);
    else
      miSubtract(&region, &w->borderSize, &w->winSize);
  }
  ~PaintRegion() { miRegionUninit(&region); }
};

TEST_F(SafeAlpha, APixelBackgroundOrBorderIsPaintedOpaqueAt32Bits) {
  WindowPtr w = Window(root(), 10, 10, 6, 5, 2, CWBackPixel | CWBorderPixel, {0x00123456, 0x00654321});
  ASSERT_NE(w, nullptr);
  for (int what : {0, 1}) {
    PaintRegion r(w, what);
    SafeAlphaPaintWindow(w, &r.region, what);
  }
  EXPECT_EQ(Pixel(&w->drawable, 2, 2), 0xff123456u);
  EXPECT_EQ(Pixel(&w->drawable, -1, 2), 0xff654321u);
  EXPECT_EQ(Pixel(&w->drawable, 6, 5), 0xff654321u);
}

class SafeAlpha16 : public SafeAlpha {
 protected:
  SafeAlpha16() { depth_ = 15; }
};
TEST_F(SafeAlpha16, APixelBackgroundIsPaintedUnchangedAt16Bits) {
  WindowPtr w = Window(root(), 10, 10, 6, 5, 2, CWBackPixel | CWBorderPixel, {0x7abc, 0x0123});
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->drawable.bitsPerPixel, 16);
  for (int what : {0, 1}) {
    PaintRegion r(w, what);
    SafeAlphaPaintWindow(w, &r.region, what);
  }
  EXPECT_EQ(Pixel(&w->drawable, 2, 2), 0x7abcu);
  EXPECT_EQ(Pixel(&w->drawable, -2, 0), 0x0123u);
}

// A tile of each kind (a word wide once padded, and of odd width) paints
// its colours opaque on a window without alpha, whatever the frame held in
// the alpha byte and the tile in its top byte; the border tile as well.
TEST_F(SafeAlpha, ATiledBackgroundOrBorderIsOpaqueOnADepth24Window) {
  std::mt19937 rng(3);
  for (const int what : {0, 1})
    for (const int tileWidth : {1, 3, 8}) {
      PixmapPtr tile = CreatePixmap(tileWidth, 3, 24);
      ASSERT_NE(tile, nullptr);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < tileWidth; ++x) SetPixelAt(&tile->drawable, x, y, uint32_t(rng()));
      WindowPtr w = Window(root(), 7, 9, 11, 7, 2, kBackgroundPixmap | CWBorderPixmap, {Named(tile), Named(tile)});
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(w->drawable.depth, 24);
      // Any alpha byte over the window and its border, colour 0.
      std::vector<uint32_t> before;
      for (int y = -2; y < 7 + 2; ++y)
        for (int x = -2; x < 11 + 2; ++x) {
          before.push_back((uint32_t(rng()) << 8) & 0xff000000u);
          SetPixelAt(&w->drawable, x, y, before.back());
        }
      PaintRegion r(w, what);
      SafeAlphaPaintWindow(w, &r.region, what);
      auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
      for (int y = -2, i = 0; y < 7 + 2; ++y)
        for (int x = -2; x < 11 + 2; ++x, ++i) {
          const bool inside = x >= 0 && y >= 0 && x < 11 && y < 7;
          const uint32_t want =
              inside == (what == 0)
                  ? 0xff000000u | (ReadPixel(tile, wrap(x, tileWidth), wrap(y, 3)) & 0x00ffffffu)
                  : before[size_t(i)];
          ASSERT_EQ(Pixel(&w->drawable, x, y), want)
              << (what ? "border" : "background") << ", tile width " << tileWidth << " at " << x << "," << y;
        }
    }
}

// The border tile of a window whose background is its parent's lines up
// with the parent's origin.
TEST_F(SafeAlpha, AParentRelativeWindowsBorderTilesFromTheAncestorsOrigin) {
  PixmapPtr tile = CreatePixmap(3, 2, 24);
  ASSERT_NE(tile, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) SetPixelAt(&tile->drawable, x, y, 0x00010203u * uint32_t(1 + x + 3 * y));
  WindowPtr parent = Window(root(), 10, 10, 40, 40, 0, CWBackPixel, {0});
  WindowPtr child = Window(parent, 4, 5, 9, 7, 2, CWBackPixmap | CWBorderPixmap, {kParentRelative, Named(tile)});
  ASSERT_TRUE(parent && child);
  PaintRegion r(child, 1);
  SafeAlphaPaintWindow(child, &r.region, 1);
  const Box* box = miRegionRects(&r.region);
  ASSERT_GT(miRegionNumRects(&r.region), 0);
  for (int n = miRegionNumRects(&r.region); n > 0; --n, ++box)
    for (int y = box->y1; y < box->y2; ++y)
      for (int x = box->x1; x < box->x2; ++x) {
        const int tx = (x - parent->drawable.x) % 3, ty = (y - parent->drawable.y) % 2;
        ASSERT_EQ(Pixel(&root()->drawable, x, y) & 0x00ffffffu, 0x00010203u * uint32_t(1 + tx + 3 * ty))
            << x << "," << y;
      }
}

// A parent-relative background is painted by the nearest ancestor with a
// background of its own, through the screen's procedure.
TEST_F(SafeAlpha, AParentRelativeBackgroundIsPaintedThroughTheScreenForTheAncestor) {
  WindowPtr grand = Window(root(), 10, 10, 40, 40, 0, CWBackPixel, {0x00abcdef});
  WindowPtr parent = Window(grand, 1, 1, 30, 30, 0, CWBackPixmap, {kParentRelative});
  WindowPtr child = Window(parent, 2, 2, 9, 7, 0, CWBackPixmap, {kParentRelative});
  ASSERT_TRUE(grand && parent && child);
  static std::vector<WindowPtr> painted;
  painted.clear();
  const PaintWindowBackgroundProcPtr saved = screen()->PaintWindowBackground;
  screen()->PaintWindowBackground = [](WindowPtr window, RegionPtr region, int what) {
    painted.push_back(window);
    SafeAlphaPaintWindow(window, region, what);
  };
  PaintRegion r(child, 0);
  SafeAlphaPaintWindow(child, &r.region, 0);
  screen()->PaintWindowBackground = saved;
  EXPECT_EQ(painted, std::vector<WindowPtr>{grand});
  EXPECT_EQ(Pixel(&child->drawable, 3, 3), 0xffabcdefu);
}

// ---- On framed windows ----------------------------------------------------------

// The rootless layer over a screen whose Composite and window painting are
// the safe-alpha ones, as the back end lays them out.
class FramedSafeAlpha : public RootlessFixture {
 protected:
  void ScreenReady(ScreenPtr s) override {
    GetPictureScreen(s)->Composite = SafeAlphaComposite;
    s->PaintWindowBackground = SafeAlphaPaintWindow;
    s->PaintWindowBorder = SafeAlphaPaintWindow;
    RootlessFixture::ScreenReady(s);
  }
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    RootlessFixture::TearDown();
  }
  PicturePtr Picture(DrawablePtr drawable, uint32_t code, bool repeat = false) {
    int error = Success;
    const XID values[] = {repeat};
    PicturePtr p = CreatePicture(0, drawable, PictureMatchFormat(screen(), drawable->depth, code), CPRepeat, values,
                                 client_, &error);
    EXPECT_EQ(error, Success);
    if (p) pictures_.push_back(p);
    return p;
  }
  PicturePtr Solid(uint32_t argb) {
    PixmapPtr pixmap = CreatePixmap(1, 1, 32);
    *static_cast<uint32_t*>(pixmap->devPrivate.ptr) = argb;
    return Picture(&pixmap->drawable, PICT_a8r8g8b8, true);
  }
  // An a8 mask of the size, every pixel 0x80.
  PicturePtr HalfMask(int width, int height) {
    PixmapPtr pixmap = CreatePixmap(width, height, 8);
    for (int y = 0; y < height; ++y)
      std::fill_n(static_cast<uint8_t*>(pixmap->devPrivate.ptr) + size_t(y) * pixmap->devKind, width, 0x80);
    return Picture(&pixmap->drawable, PICT_a8);
  }
  // A mapped, painted window and its picture.
  XID MappedWindow(int x, int y, int width, int height, uint32_t pixel) {
    const XID w = CreateWindow(Root(), x, y, width, height, 0, pixel);
    EXPECT_EQ(Map(w), Success);
    Flush();
    return w;
  }
  std::vector<PicturePtr> pictures_;
};

TEST_F(FramedSafeAlpha, PaintedAndCompositedFramePixelsStayOpaque) {
  const XID w = MappedWindow(10, 10, 20, 20, 0x00336699);
  EXPECT_EQ(FrameOf(w).Pixel(5, 5), 0xff336699u) << "the background";
  PicturePtr dst = Picture(&Win(w)->drawable, PICT_x8r8g8b8);
  PicturePtr src = Solid(0x80402010);
  CompositePicture(PictOpOver, src, nullptr, dst, 0, 0, 0, 0, 2, 2, 10, 10);
  CompositePicture(PictOpOver, src, HalfMask(10, 10), dst, 0, 0, 0, 0, 8, 8, 10, 10);
  for (const int at : {2, 9, 15})
    EXPECT_EQ(FrameOf(w).Pixel(at, at) >> 24, 0xffu) << at;
  EXPECT_EQ(Win(w)->drawable.depth, 24);
  Flush();
}

// CompositePixels gets a solid colour through an a8 mask onto a frame when
// the piece has more pixels than the threshold and the procedures offer it;
// the fake declines, so the pixels are drawn here all the same.
TEST_F(FramedSafeAlpha, LargeSolidMaskedOversGoToCompositePixels) {
  const struct {
    int width, height;
    bool offered;
    bool expected;
  } cases[] = {{8, 8, true, false}, {11, 10, true, true}, {10, 10, true, false}, {11, 10, false, false}};
  SetThresholds(0, 0, 100, 0);
  const XID w = MappedWindow(10, 10, 20, 20, 0x00ffffff);
  PicturePtr dst = Picture(&Win(w)->drawable, PICT_x8r8g8b8);
  PicturePtr src = Solid(0x80800000);
  for (const auto& c : cases) {
    UseOptional(c.offered ? unsigned{kCompositePixels} : 0u);
    ClearCalls();
    CompositePicture(PictOpOver, src, HalfMask(c.width, c.height), dst, 0, 0, 0, 0, 1, 1, uint16_t(c.width),
                     uint16_t(c.height));
    const Strings expected =
        c.expected ? Strings{"CompositePixels " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                             std::to_string(0x01010201)}
                   : Strings{};
    EXPECT_EQ(Calls({"CompositePixels"}), expected) << c.width << "x" << c.height;
    // Over white of half red through a half mask: 0x40 of red, white at 0xbf.
    EXPECT_EQ(FrameOf(w).Pixel(1, 1), 0xffffbfbfu) << c.width << "x" << c.height;
    Flush();
    RootlessStartDrawing(Win(w));
    FakeFrame& f = FrameOf(w);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) f.SetPixel(x, y, 0xffffffffu);
  }
  RootlessStopDrawing(Win(w), false);
}

// What an accepting CompositePixels was handed.
struct CompositePixelsCall {
  unsigned width, height;
  uint32_t function;
  uint32_t colour;
  const int* srcRowBytes;
  const void *mask, *dst[2];
  int maskRowBytes, dstRowBytes[2];
};
std::vector<CompositePixelsCall> accepted;
int AcceptCompositePixels(unsigned width, unsigned height, uint32_t function, void* src[2], int srcRowBytes[2],
                          void* mask, int maskRowBytes, void* dst[2], int dstRowBytes[2]) {
  EXPECT_EQ(src[0], src[1]);
  accepted.push_back({width, height, function, *static_cast<uint32_t*>(src[0]), srcRowBytes, mask, {dst[0], dst[1]},
                      maskRowBytes, {dstRowBytes[0], dstRowBytes[1]}});
  return 0;
}

// An accepted composite is not drawn again; the procedure is handed the
// colour, the mask's and the frame's first pixels and their row bytes.
TEST_F(FramedSafeAlpha, CompositePixelsIsHandedTheColourMaskAndFramePixels) {
  SetThresholds(0, 0, 100, 0);
  const XID w = MappedWindow(10, 10, 30, 30, 0x00ffffff);
  PicturePtr dst = Picture(&Win(w)->drawable, PICT_x8r8g8b8);
  PicturePtr src = Solid(0x80800000);
  PicturePtr mask = HalfMask(20, 20);
  procs_.CompositePixels = AcceptCompositePixels;
  accepted.clear();
  CompositePicture(PictOpOver, src, mask, dst, 0, 0, 3, 4, 5, 6, 12, 11);
  ASSERT_EQ(accepted.size(), 1u);
  const CompositePixelsCall& call = accepted[0];
  FakeFrame& f = FrameOf(w);
  EXPECT_EQ(call.width, 12u);
  EXPECT_EQ(call.height, 11u);
  EXPECT_EQ(call.function, 0x01010201u);
  EXPECT_EQ(call.colour, 0x80800000u);
  EXPECT_EQ(call.srcRowBytes, nullptr);
  PixmapPtr maskPixmap = reinterpret_cast<PixmapPtr>(mask->pDrawable);
  EXPECT_EQ(call.mask, static_cast<uint8_t*>(maskPixmap->devPrivate.ptr) + 4 * maskPixmap->devKind + 3);
  EXPECT_EQ(call.maskRowBytes, maskPixmap->devKind);
  EXPECT_EQ(call.dst[0], f.pixels.data() + 6 * f.stride + 5 * 4);
  EXPECT_EQ(call.dst[1], call.dst[0]);
  EXPECT_EQ(call.dstRowBytes[0], f.stride);
  EXPECT_EQ(call.dstRowBytes[1], f.stride);
  EXPECT_EQ(f.Pixel(5, 6), 0xffffffffu) << "drawn again after the procedure took it";
  Flush();
}

}  // namespace
}  // namespace hwtest

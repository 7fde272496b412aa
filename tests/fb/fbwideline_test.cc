// Wide solid lines through the framebuffer GC (its Polylines, PolySegment
// and PolyRectangle): a clip of many rectangles gives exactly the unclipped
// drawing inside the clip; a window whose origin lies far off the screen
// draws what a pixmap draws at the shifted position, also for pieces that
// reach past the 16-bit plane in the window's own coordinates; and points
// at the ends of the plane with widths up to 65535 draw without faults.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dix/resource.h"
#include "fb/fb.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

struct Format {
  int depth, bpp;
};

uint32_t DepthMask(int depth) { return depth >= 32 ? 0xffffffffu : (1u << depth) - 1; }

struct Style {
  int width;
  int cap, join, alu;
};

class FbWideLines : public ScreenFixture {
 protected:
  PixmapPtr NewPixmap(Format f, int width, int height, uint32_t seed) {
    PixmapPtr p = fbCreatePixmapBpp(screen(), width, height, f.depth, f.bpp);
    if (!p) return nullptr;
    own_.push_back(p);
    std::mt19937 rng(seed);
    uint8_t* bytes = static_cast<uint8_t*>(p->devPrivate.ptr);
    for (size_t i = 0; i < static_cast<size_t>(p->devKind) * p->drawable.height; i++)
      bytes[i] = static_cast<uint8_t>(rng());
    return p;
  }
  void TearDown() override {
    for (PixmapPtr p : own_) screen()->DestroyPixmap(p);
    own_.clear();
    ScreenFixture::TearDown();
  }
  GCPtr StyledGC(DrawablePtr d, const Style& s, uint32_t fg) {
    return CreateGC(d, GCFunction | GCForeground | GCLineWidth | GCCapStyle | GCJoinStyle,
                    {static_cast<uint32_t>(s.alu), fg, static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.cap),
                     static_cast<uint32_t>(s.join)});
  }
  // One polyline, one set of segments and one set of outlined rectangles.
  struct Scene {
    std::vector<DDXPointRec> line;
    std::vector<xSegment> segments;
    std::vector<xRectangle> rectangles;
  };
  static Scene RandomScene(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> c(lo, hi), size(0, 20);
    Scene s;
    const int n = 2 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; i++) s.line.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))});
    if (rng() % 3 == 0) s.line.push_back(s.line.front());  // closed
    for (int i = 0; i < 4; i++)
      s.segments.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)),
                            static_cast<int16_t>(c(rng))});
    for (int i = 0; i < 3; i++)
      s.rectangles.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)),
                              static_cast<uint16_t>(size(rng)), static_cast<uint16_t>(size(rng))});
    return s;
  }
  static void DrawScene(DrawablePtr d, GCPtr gc, Scene s, int mode = CoordModeOrigin) {
    ::ValidateGC(d, gc);
    gc->ops->Polylines(d, gc, mode, static_cast<int>(s.line.size()), s.line.data());
    gc->ops->PolySegment(d, gc, static_cast<int>(s.segments.size()), s.segments.data());
    gc->ops->PolyRectangle(d, gc, static_cast<int>(s.rectangles.size()), s.rectangles.data());
  }

  std::vector<PixmapPtr> own_;
};

// Under a clip of many rectangles every pixel inside is what the unclipped
// drawing made of it and every pixel outside is untouched, at 32, 8 and 1
// bits per pixel, with copy and xor, for each cap and join.
TEST_F(FbWideLines, ClippedDrawingIsTheUnclippedDrawingInsideTheClip) {
  std::mt19937 rng(21);
  int changed = 0;
  for (const Format f : {Format{24, 32}, Format{8, 8}, Format{1, 1}}) {
    for (int cap : {CapButt, CapRound, CapProjecting}) {
      for (int join : {JoinMiter, JoinRound, JoinBevel}) {
        for (int alu : {GXcopy, GXxor}) {
          const Style s{2 + static_cast<int>(rng() % 14), cap, join, alu};
          SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " width " << s.width << " cap " << cap << " join "
                                          << join << " alu " << alu);
          const uint32_t seed = rng();
          PixmapPtr whole = NewPixmap(f, 64, 56, seed), clipped = NewPixmap(f, 64, 56, seed);
          ASSERT_TRUE(whole && clipped);
          const uint32_t fg = (static_cast<uint32_t>(rng()) | 1) & DepthMask(f.depth);
          GCPtr gw = StyledGC(&whole->drawable, s, fg), gc = StyledGC(&clipped->drawable, s, fg);
          std::vector<xRectangle> rects;
          std::uniform_int_distribution<int> pos(-6, 60), size(1, 16);
          for (int i = 0; i < 30; i++)
            rects.push_back({static_cast<int16_t>(pos(rng)), static_cast<int16_t>(pos(rng)),
                             static_cast<uint16_t>(size(rng)), static_cast<uint16_t>(size(rng))});
          ASSERT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(rects.size()), rects.data(), Unsorted), Success);
          ::ValidateGC(&clipped->drawable, gc);
          ASSERT_GT(miRegionNumRects(gc->compositeClip), 1);
          const Scene scene = RandomScene(rng, -10, 70);
          const std::vector<uint32_t> before = PixmapPixels(whole);
          DrawScene(&whole->drawable, gw, scene);
          DrawScene(&clipped->drawable, gc, scene);
          const std::vector<uint32_t> w = PixmapPixels(whole), c = PixmapPixels(clipped);
          for (int y = 0; y < 56; y++)
            for (int x = 0; x < 64; x++) {
              const size_t i = static_cast<size_t>(y * 64 + x);
              Box hit;
              const bool in = miPointInRegion(gc->compositeClip, x, y, &hit);
              changed += in && w[i] != before[i];
              ASSERT_EQ(c[i], in ? w[i] : before[i]) << "pixel " << x << "," << y;
            }
        }
      }
    }
  }
  EXPECT_GT(changed, 1000);
}

// A window at x = -32000: its coordinates 32000 further right than the
// screen's. Wide lines drawn in it land where the same lines, shifted,
// land on a pixmap, including pieces that reach past 32767 in the
// window's coordinates (still on the screen) and those reaching far left.
TEST_F(FbWideLines, WindowFarOffTheScreenDrawsAtTheShiftedPosition) {
  int error = 0;
  const XID id = FakeClientID(0);
  WindowPtr w = ::CreateWindow(id, root(), -32000, 10, 40000, 60, 0, InputOutput, 0, nullptr, 0, serverClient, 0,
                               &error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(AddResource(id, RT_WINDOW, w));
  MapWindow(w, serverClient);
  ASSERT_EQ(w->drawable.x, -32000);
  ASSERT_GE(root()->drawable.width, 900);
  ASSERT_GE(root()->drawable.height, 70);
  PixmapPtr screenPixmap = fbGetWindowPixmap(w);
  const int depth = w->drawable.depth;
  std::mt19937 rng(5);
  for (int cap : {CapButt, CapRound, CapProjecting}) {
    for (int join : {JoinMiter, JoinRound, JoinBevel}) {
      for (int alu : {GXcopy, GXxor}) {
        const Style s{1 + static_cast<int>(rng() % 60), cap, join, alu};
        SCOPED_TRACE(testing::Message() << "width " << s.width << " cap " << cap << " join " << join << " alu "
                                        << alu);
        // The scene in screen columns 640..767 (the window's 32640..32767:
        // request coordinates stay 16-bit) and rows 10..70 (the window's
        // rows 0..60); some ends at the window's column 32767, where caps
        // and bodies reach past it.
        Scene screenScene = RandomScene(rng, 0, 60);
        for (auto& p : screenScene.line) p.x = static_cast<int16_t>(p.x * 2 + 640);
        screenScene.line.back().x = 767;
        for (auto& g : screenScene.segments) {
          g.x1 = static_cast<int16_t>(g.x1 * 2 + 640);
          g.x2 = 767;
        }
        for (auto& r : screenScene.rectangles) r.x = static_cast<int16_t>(r.x + 640);
        Scene windowScene = screenScene;
        for (auto& p : windowScene.line) p.x = static_cast<int16_t>(p.x + 32000);
        for (auto& g : windowScene.segments) {
          g.x1 = static_cast<int16_t>(g.x1 + 32000);
          g.x2 = static_cast<int16_t>(g.x2 + 32000);
        }
        for (auto& r : windowScene.rectangles) r.x = static_cast<int16_t>(r.x + 32000);
        // The whole width of the window's plane (65535 long, more with its
        // caps); its left end is off the screen in both forms.
        const int16_t row = static_cast<int16_t>(rng() % 60);
        windowScene.segments.push_back({-32768, row, 32767, row});
        screenScene.segments.push_back({-1000, row, 767, row});

        // Reference: a pixmap holding what the screen holds there.
        PixmapPtr ref = fbCreatePixmapBpp(screen(), 900, 60, depth, screenPixmap->drawable.bitsPerPixel);
        ASSERT_NE(ref, nullptr);
        own_.push_back(ref);
        for (int y = 0; y < 60; y++)
          std::memcpy(static_cast<uint8_t*>(ref->devPrivate.ptr) + static_cast<ptrdiff_t>(y) * ref->devKind,
                      static_cast<uint8_t*>(screenPixmap->devPrivate.ptr) +
                          static_cast<ptrdiff_t>(y + 10) * screenPixmap->devKind,
                      static_cast<size_t>(std::min(ref->devKind, screenPixmap->devKind)));
        ASSERT_EQ(PixmapPixels(ref), PixmapPixels(screenPixmap, 0, 10, 900, 60));
        const uint32_t fg = 0x5a5a5a & DepthMask(depth);
        GCPtr gr = StyledGC(&ref->drawable, s, fg), gw = StyledGC(&w->drawable, s, fg);
        DrawScene(&ref->drawable, gr, screenScene);
        DrawScene(&w->drawable, gw, windowScene);
        ASSERT_EQ(PixmapPixels(screenPixmap, 0, 10, 900, 60), PixmapPixels(ref));
        FreeGC(gr);
        FreeGC(gw);
      }
    }
  }
}

// Ends anywhere in the 16-bit plane and widths up to 65535, on pixmaps of
// several formats and on the root window, absolute and relative: nothing
// faults (the sanitizers watch the arithmetic and the memory).
TEST_F(FbWideLines, ExtremeCoordinatesAndWidths) {
  const int16_t ends[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  std::mt19937 rng(3);
  auto pick = [&] { return ends[rng() % 7]; };
  for (const Format f : {Format{24, 32}, Format{1, 1}}) {
    PixmapPtr p = NewPixmap(f, 40, 30, rng());
    ASSERT_NE(p, nullptr);
    for (int trial = 0; trial < 4; trial++) {
      for (uint32_t width : {1u, 3u, 255u, 32767u, 65535u}) {
        const Style s{static_cast<int>(width), static_cast<int>(rng() % 4), static_cast<int>(rng() % 3),
                      rng() % 2 ? GXxor : GXcopy};
        SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " trial " << trial << " width " << width);
        Scene scene;
        for (int i = 0; i < 3; i++) scene.line.push_back({pick(), pick()});
        scene.segments = {{pick(), pick(), pick(), pick()}, {pick(), 5, pick(), 9}};
        scene.rectangles = {{pick(), pick(), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())}};
        GCPtr gc = StyledGC(&p->drawable, s, 0xffffffu & DepthMask(f.depth));
        DrawScene(&p->drawable, gc, scene, CoordModeOrigin);
        DrawScene(&p->drawable, gc, scene, CoordModePrevious);
        FreeGC(gc);
      }
    }
  }
  GCPtr gc = StyledGC(&root()->drawable, {65535, CapRound, JoinRound, GXxor}, 1);
  Scene scene;
  scene.line = {{-32768, -32768}, {32767, 32767}, {-32768, 32767}, {-32768, -32768}};
  scene.segments = {{0, 0, 32767, -32768}};
  scene.rectangles = {{-32768, -32768, 65535, 65535}};
  DrawScene(&root()->drawable, gc, scene);
}

}  // namespace
}  // namespace hwtest

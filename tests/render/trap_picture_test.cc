// The machine-independent Trapezoids, Triangles, TriStrip and TriFan on a
// screen whose Composite records its calls: the intermediate mask (its box,
// its coverage, where the source is read), the direct path into alpha
// destinations and the bounds of shapes that reach far off the drawable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "dix/resource.h"

#include "mi/mitrap.h"
#include "render/mi_render_fixture.h"

namespace hwtest {
namespace {

xFixed Fx(double v) { return static_cast<xFixed>(v * 65536); }

// A trapezoid between two vertical lines.
xTrapezoid Rect(double x1, double y1, double x2, double y2) {
  return {Fx(y1), Fx(y2), {{Fx(x1), Fx(y1)}, {Fx(x1), Fx(y2)}}, {{Fx(x2), Fx(y1)}, {Fx(x2), Fx(y2)}}};
}

class TrapPicture : public MiRenderFixture {
 protected:
  // A 20 x 10 a8r8g8b8 destination and an opaque source.
  void SetUp() override {
    MiRenderFixture::SetUp();
    dst_ = Picture(20, 10, 32, PICT_a8r8g8b8);
    src_ = Solid(32, PICT_a8r8g8b8, 0xff102030);
  }
  void Trapezoids(std::vector<xTrapezoid> traps, PictFormatPtr format, int xSrc = 0, int ySrc = 0) {
    CompositeTrapezoids(PictOpOver, src_, dst_, format, int16_t(xSrc), int16_t(ySrc), int(traps.size()), traps.data());
  }
  PicturePtr dst_ = nullptr, src_ = nullptr;
};

TEST_F(TrapPicture, MaskCoversTheBoundsAndIsCompositedAtThem) {
  Trapezoids({Rect(2, 3, 6, 5)}, Format(8, PICT_a8), 7, 9);
  ASSERT_EQ(calls().size(), 1u);
  const CompositeCall& c = calls()[0];
  EXPECT_EQ(c.op, PictOpOver);
  EXPECT_EQ((std::vector<int>{c.xDst, c.yDst, c.width, c.height}), (std::vector<int>{2, 3, 4, 2}));
  EXPECT_EQ((std::vector<int>{c.maskWidth, c.maskHeight, c.xMask, c.yMask}), (std::vector<int>{4, 2, 0, 0}));
  // The source's (7, 9) meets the first trapezoid's left point (2, 3).
  EXPECT_EQ(c.xSrc, 7);
  EXPECT_EQ(c.ySrc, 9);
  EXPECT_EQ(c.maskPixels, std::vector<uint32_t>(8, 0xff));
}

// The mask covers what can be seen: a trapezoid reaching far left of the
// drawable (its bounds wider than a 16-bit size) is still drawn, and one
// far off the drawable asks for no mask at all.
TEST_F(TrapPicture, MaskIsCutToTheDestinationsClip) {
  Trapezoids({Rect(-32768, 2, 10, 5)}, Format(8, PICT_a8));
  ASSERT_EQ(calls().size(), 1u);
  const CompositeCall& c = calls()[0];
  EXPECT_EQ((std::vector<int>{c.xDst, c.yDst, c.width, c.height}), (std::vector<int>{0, 2, 10, 3}));
  EXPECT_EQ(c.maskPixels, std::vector<uint32_t>(30, 0xff));

  calls().clear();
  Trapezoids({Rect(0, 0, 30000, 10)}, Format(8, PICT_a8));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].maskWidth * calls()[0].maskHeight, 20 * 10);

  // Wholly off the drawable: nothing at all; two far apart: a mask no
  // larger than the drawable.
  for (const xTrapezoid& off : {Rect(25000, 0, 32000, 10), Rect(0, -5000, 20, -100), Rect(-32768, 0, -10, 10)}) {
    calls().clear();
    Trapezoids({off}, Format(8, PICT_a8));
    EXPECT_TRUE(calls().empty());
  }
  calls().clear();
  Trapezoids({Rect(25000, 0, 32000, 10), Rect(0, -5000, 20, -100)}, Format(8, PICT_a8));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].maskPixels, std::vector<uint32_t>(20 * 10, 0));
}

TEST_F(TrapPicture, InvalidTrapezoidsDrawNothing) {
  xTrapezoid flat = Rect(1, 1, 5, 5);
  flat.left.p2.y = flat.left.p1.y;
  Trapezoids({flat, Rect(1, 5, 5, 5)}, Format(8, PICT_a8));
  EXPECT_TRUE(calls().empty());
}

// Without a mask format each trapezoid is composited on its own through a
// mask of the destination's edge format, the source staying aligned with
// the first trapezoid's reference point.
TEST_F(TrapPicture, WithoutAMaskFormatEachTrapezoidIsCompositedAlone) {
  Trapezoids({Rect(1, 1, 5, 3), Rect(3, 2, 8, 6)}, nullptr, 10, 20);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].maskFormat, Format(1, PICT_a1));
  EXPECT_EQ((std::vector<int>{calls()[0].xSrc, calls()[0].ySrc}), (std::vector<int>{10, 20}));
  EXPECT_EQ((std::vector<int>{calls()[1].xDst, calls()[1].yDst}), (std::vector<int>{3, 2}));
  EXPECT_EQ((std::vector<int>{calls()[1].xSrc, calls()[1].ySrc}), (std::vector<int>{12, 21}));
}

// Add of an opaque alpha source rasterises straight into an alpha-only
// pixmap destination; anything compositing would treat differently goes
// through a mask.
TEST_F(TrapPicture, AddOfSolidAlphaGoesStraightIntoPlainAlphaPixmaps) {
  PicturePtr alpha = Picture(8, 4, 8, PICT_a8);
  PicturePtr opaque = Solid(8, PICT_a8, 0xff);
  const xTrapezoid t = Rect(2, 1, 5, 3);
  CompositeTrapezoids(PictOpAdd, opaque, alpha, Format(8, PICT_a8), 0, 0, 1, &t);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 3, 2), 0xffu);
  EXPECT_EQ(ReadPixel(PixmapOf(alpha), 1, 2), 0u);

  struct Case {
    const char* what;
    PicturePtr src, dst;
  };
  PicturePtr clipped = Picture(8, 4, 8, PICT_a8);
  const xRectangle clip{0, 0, 4, 4};
  ASSERT_EQ(SetPictureClipRects(clipped, 0, 0, 1, &clip), Success);
  PicturePtr mapped = Picture(8, 4, 8, PICT_a8);
  const PictureValue map{.ptr = Picture(8, 4, 8, PICT_a8)};
  ASSERT_EQ(ChangePicture(mapped, CPAlphaMap, nullptr, &map, serverClient), Success);
  const Case cases[] = {
      {"not opaque", Solid(8, PICT_a8, 0xfe), alpha},
      {"a colour destination", opaque, dst_},
      {"a client clip", opaque, clipped},
      {"an alpha map", opaque, mapped},
  };
  for (const Case& c : cases) {
    calls().clear();
    CompositeTrapezoids(PictOpAdd, c.src, c.dst, Format(8, PICT_a8), 0, 0, 1, &t);
    EXPECT_EQ(calls().size(), 1u) << c.what;
  }
}

TEST_F(TrapPicture, TrianglesAndTheirStripsAndFans) {
  const xTriangle tri{{Fx(1), Fx(1)}, {Fx(9), Fx(1)}, {Fx(1), Fx(9)}};
  CompositeTriangles(PictOpOver, src_, dst_, Format(8, PICT_a8), 3, 4, 1, &tri);
  ASSERT_EQ(calls().size(), 1u);
  const CompositeCall& c = calls()[0];
  EXPECT_EQ((std::vector<int>{c.xDst, c.yDst, c.width, c.height, c.xSrc, c.ySrc}),
            (std::vector<int>{1, 1, 8, 8, 3, 4}));
  // Inside full, across the hypotenuse partial, beyond it empty.
  EXPECT_EQ(c.maskPixels[1 * 8 + 1], 0xffu);
  EXPECT_EQ(c.maskPixels[7 * 8 + 7], 0u);

  // Strips and fans become triangles for the screen's Triangles.
  static std::vector<xTriangle> seen;
  ps_->Triangles = [](uint8_t, PicturePtr, PicturePtr, PictFormatPtr, int16_t, int16_t, int n, const xTriangle* t) {
    seen.assign(t, t + n);
  };
  std::vector<xPointFixed> points;
  for (int i = 0; i < 5; i++) points.push_back({Fx(i), Fx(i * i)});
  auto Triple = [&](int a, int b, int c) { return std::vector<xFixed>{points[a].x, points[b].x, points[c].x}; };
  auto Xs = [&]() {
    std::vector<std::vector<xFixed>> v;
    for (const auto& t : seen) v.push_back({t.p1.x, t.p2.x, t.p3.x});
    return v;
  };
  CompositeTriStrip(PictOpOver, src_, dst_, nullptr, 0, 0, 5, points.data());
  EXPECT_EQ(Xs(), (std::vector<std::vector<xFixed>>{Triple(0, 1, 2), Triple(1, 2, 3), Triple(2, 3, 4)}));
  CompositeTriFan(PictOpOver, src_, dst_, nullptr, 0, 0, 5, points.data());
  EXPECT_EQ(Xs(), (std::vector<std::vector<xFixed>>{Triple(0, 1, 2), Triple(0, 2, 3), Triple(0, 3, 4)}));
  seen.clear();
  CompositeTriFan(PictOpOver, src_, dst_, nullptr, 0, 0, 2, points.data());
  EXPECT_TRUE(seen.empty());
}

// A window shares the screen's pixmap: coverage lands only inside its
// composite clip, at its position, however far the shapes (or the window)
// reach past the screen.
class TrapWindow : public MiRenderFixture {
 protected:
  TrapWindow() { depth_ = 8; }
};

TEST_F(TrapWindow, AddTrapsStayInsideTheWindowsClip) {
  int error = 0;
  const XID id = FakeClientID(0);
  WindowPtr w = ::CreateWindow(id, root(), 100, 50, 2000, 2000, 0, InputOutput, 0, nullptr, 0, serverClient, 0, &error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(AddResource(id, RT_WINDOW, w));
  MapWindow(w, serverClient);
  PixmapPtr screenPixmap = fbGetWindowPixmap(w);
  std::fill_n(static_cast<uint8_t*>(screenPixmap->devPrivate.ptr),
              size_t(screenPixmap->devKind) * screenPixmap->drawable.height, 0);
  int err = 0;
  PicturePtr alpha = CreatePicture(0, &w->drawable, Format(8, PICT_a8), 0, nullptr, serverClient, &err);
  ASSERT_NE(alpha, nullptr);
  const xTrap trap{{Fx(-10), Fx(3000), Fx(-10)}, {Fx(-10), Fx(3000), Fx(3000)}};
  AddTraps(alpha, 0, 0, 1, &trap);
  const int sw = screenPixmap->drawable.width, sh = screenPixmap->drawable.height;
  for (auto [x, y, v] : std::vector<std::tuple<int, int, uint32_t>>{
           {99, 60, 0}, {100, 49, 0}, {100, 50, 0xff}, {sw - 1, sh - 1, 0xff}, {500, 400, 0xff}, {0, 0, 0}})
    EXPECT_EQ(ReadPixel(screenPixmap, x, y), v) << x << "," << y;
  FreePicture(alpha, 0);
}

// A pixmap's pixels are all its own, but a clip on its picture keeps the
// shapes inside: traps and triangles added over the whole pixmap land in
// the clip's rectangles only.
TEST_F(TrapWindow, ShapesAddedToAPixmapStayInsideThePicturesClip) {
  PixmapPtr pixmap = CreatePixmap(40, 30, 8);
  ASSERT_NE(pixmap, nullptr);
  int err = 0;
  PicturePtr alpha = CreatePicture(0, &pixmap->drawable, Format(8, PICT_a8), 0, nullptr, serverClient, &err);
  ASSERT_NE(alpha, nullptr);
  const xRectangle clip[] = {{0, 0, 10, 6}, {20, 12, 8, 30}};
  const xTrap trap{{Fx(-10), Fx(100), Fx(-10)}, {Fx(-10), Fx(100), Fx(100)}};
  const xTriangle triangle{{Fx(-50), Fx(-50)}, {Fx(200), Fx(-50)}, {Fx(-50), Fx(200)}};
  const std::function<void()> adds[] = {
      [&] { AddTraps(alpha, 2, 3, 1, &trap); },
      [&] {
        ValidatePicture(alpha);
        ps_->AddTriangles(alpha, 2, 3, 1, &triangle);
      },
  };
  for (const auto& add : adds) {
    std::fill_n(static_cast<uint8_t*>(pixmap->devPrivate.ptr), size_t(pixmap->devKind) * 30, 0);
    ASSERT_EQ(SetPictureClipRects(alpha, 2, 3, 2, clip), Success);
    add();
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) {
        const bool inside = (x >= 2 && x < 12 && y >= 3 && y < 9) || (x >= 22 && x < 30 && y >= 15);
        ASSERT_EQ(ReadPixel(pixmap, x, y), inside ? 0xffu : 0u) << x << "," << y;
      }
  }
  FreePicture(alpha, 0);
  DestroyPixmap(pixmap);
}

// Bounds of shapes whose edges or positions leave the 16-bit plane, or whose
// lines' x at the top or bottom leave 32 bits, are clamped, never wrapped.
TEST(TrapBounds, ClampedIntoTheSixteenBitPlane) {
  struct Case {
    const char* what;
    xTrapezoid trap;
    Box box;
  };
  const xFixed big = 0x7fff0000;
  const Case cases[] = {
      {"plain", Rect(1.5, 2.25, 4.5, 3.75), {1, 2, 5, 4}},
      {"far right", Rect(-2, 0, 32767.5, 1), {-2, 0, 32767, 1}},
      {"a flat left line reaches past 32 bits at the bottom",
       {Fx(0), Fx(100), {{0, 0}, {-big, 1}}, {{Fx(5), 0}, {Fx(5), Fx(1)}}},
       {-32768, 0, 5, 100}},
      {"a flat right line past 32 bits",
       {Fx(0), Fx(100), {{0, 0}, {0, Fx(1)}}, {{0, 0}, {big, 1}}},
       {0, 0, 32767, 100}},
      {"bottom at the top of the range", {Fx(1), 0x7fffffff, {{0, 0}, {0, 1}}, {{Fx(2), 0}, {Fx(2), 1}}},
       {0, 1, 2, 32767}},
  };
  for (const Case& c : cases) {
    Box box;
    miTrapezoidBounds(1, &c.trap, &box);
    EXPECT_EQ((std::vector<int>{box.x1, box.y1, box.x2, box.y2}),
              (std::vector<int>{c.box.x1, c.box.y1, c.box.x2, c.box.y2}))
        << c.what;
  }
  Box box;
  const xTriangle tri{{Fx(-1.5), Fx(2)}, {0x7fffffff, Fx(3)}, {Fx(4), xFixed(-0x80000000)}};
  miTriangleBounds(1, &tri, &box);
  EXPECT_EQ((std::vector<int>{box.x1, box.y1, box.x2, box.y2}), (std::vector<int>{-2, -32768, 32767, 3}));
}

}  // namespace
}  // namespace hwtest

// Wide and dashed arcs against plain references: wide circles against two
// discs, wide ellipses against the distance to the ellipse, the ellipse-row
// cache's keys and replacement order, dash continuity across joined arcs,
// single painting under raster operations that are not idempotent, and a
// sweep of extreme arcs.
//
// Arcs are sampled at integer points: the arc's box runs from x to
// x + width, its centre is (x + width/2, y + height/2), and pixel (px, py)
// belongs to a shape when the point (px, py) does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mi/miarc.h"
#include "os/os.h"
#include "regions/region.h"
#include "support/ref_canvas.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

namespace {

using hwtest::CompositeClip;
using hwtest::RefCanvas;

// Every test runs inside a server generation: the cache registers its
// resource type and the scratch path needs the screen's pixmaps.
class Arcs : public hwtest::ScreenFixture {};

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
          static_cast<int16_t>(a1), static_cast<int16_t>(a2)};
}

std::vector<uint8_t> Painted(const RefCanvas& c) {
  std::vector<uint8_t> out;
  for (int v : c.paints()) out.push_back(v != 0);
  return out;
}

std::string Picture(const std::vector<uint8_t>& px, int width) {
  std::string s;
  for (size_t i = 0; i < px.size(); ++i) {
    s += px[i] ? '#' : '.';
    if ((i + 1) % width == 0) s += '\n';
  }
  return s;
}

// Draws the arcs with miPolyArc on a fresh canvas (GXcopy) and returns the
// painted set.
std::vector<uint8_t> Draw(RefCanvas& c, std::vector<xArc> arcs) {
  c.Clear();
  miPolyArc(c.drawable(), c.gc(), static_cast<int>(arcs.size()), arcs.data());
  EXPECT_EQ(c.badSpans, 0);
  return Painted(c);
}

// ---- Wide circles: the difference of two discs ----------------------------------

// Point (px, py) lies in the disc of diameter d centred at (cx2/2, cy2/2):
// 4·distance² compared with d², exact in integers. A point on the circle
// itself counts as inside on its left half and at its top point, outside
// elsewhere (the rows' spans are half-open to the right), decided below.
int64_t Dist4(int px, int py, int cx2, int cy2) {
  int64_t dx = 2 * static_cast<int64_t>(px) - cx2, dy = 2 * static_cast<int64_t>(py) - cy2;
  return dx * dx + dy * dy;
}

TEST_F(Arcs, WideCirclesAreTheDifferenceOfTwoDiscs) {
  // diameter, line width; both parities of each and lines wider than the
  // circle.
  const struct {
    int d, lw;
  } cases[] = {{10, 2}, {10, 3}, {11, 2}, {11, 3}, {20, 1}, {21, 1}, {30, 7}, {31, 8},
               {6, 10}, {7, 9},  {1, 4},  {2, 5},  {40, 40}, {41, 13}};
  for (const auto& tc : cases) {
    SCOPED_TRACE("diameter " + std::to_string(tc.d) + " width " + std::to_string(tc.lw));
    const int size = tc.d + tc.lw + 8;
    RefCanvas c(size, size);
    c.gc()->lineWidth = static_cast<uint16_t>(tc.lw);
    const int x = (tc.lw + 8) / 2, y = x;
    std::vector<uint8_t> got = Draw(c, {Arc(x, y, tc.d, tc.d, 0, 360 * 64)});
    // The full-ellipse fill and the general piece rasteriser agree.
    c.Clear();
    miArcSegment(c.drawable(), c.gc(), Arc(x, y, tc.d, tc.d, 0, 360 * 64), nullptr, nullptr);
    miArcFillSpans(c.drawable(), c.gc());
    EXPECT_EQ(Painted(c), got) << Picture(got, size) << "\n" << Picture(Painted(c), size);
    EXPECT_EQ(c.MostPaints(), 1);

    const int cx2 = 2 * x + tc.d, cy2 = 2 * y + tc.d;
    const int64_t outer = static_cast<int64_t>(tc.d + tc.lw) * (tc.d + tc.lw);
    const int64_t inner = tc.d > tc.lw ? static_cast<int64_t>(tc.d - tc.lw) * (tc.d - tc.lw) : -1;
    int wrong = 0;
    std::vector<uint8_t> want(got.size());
    for (int py = 0; py < size; py++)
      for (int px = 0; px < size; px++) {
        int64_t d4 = Dist4(px, py, cx2, cy2);
        bool in = d4 < outer && !(d4 < inner);
        // On a circle: the row's span is half-open to the right.
        if (d4 == outer) in = 2 * px < cx2 || (2 * px == cx2 && 2 * py < cy2);
        if (d4 == inner && inner >= 0) in = !(2 * px < cx2 || (2 * px == cx2 && 2 * py < cy2));
        want[static_cast<size_t>(py) * size + px] = in;
        wrong += in != got[static_cast<size_t>(py) * size + px];
      }
    EXPECT_EQ(wrong, 0) << "got\n" << Picture(got, size) << "want\n" << Picture(want, size);
  }
}

// The ring predicate of the test above for any circle: pixel (px, py) of
// the ring of diameter d at (x, y), line width lw.
bool InRing(int64_t px, int64_t py, int64_t x, int64_t y, int64_t d, int64_t lw) {
  const int64_t cx2 = 2 * x + d, cy2 = 2 * y + d;
  const int64_t dx = 2 * px - cx2, dy = 2 * py - cy2, d4 = dx * dx + dy * dy;
  const int64_t outer = (d + lw) * (d + lw);
  const int64_t inner = d > lw ? (d - lw) * (d - lw) : -1;
  const bool leftOrTop = 2 * px < cx2 || (2 * px == cx2 && 2 * py < cy2);
  if (d4 == outer) return leftOrTop;
  if (d4 == inner && inner >= 0) return !leftOrTop;
  return d4 < outer && !(d4 < inner);
}

// Rings far larger than the window, drawn through a composite clip of the
// window (so that only the rows it shows are worked), are still the
// difference of their two discs there: huge lines around small circles,
// huge circles through the window at their top, side or inner edge.
TEST_F(Arcs, HugeRingsOnASmallWindowAreTheDifferenceOfTwoDiscs) {
  constexpr int kW = 64, kH = 48;
  const struct {
    int d, lw;
    int x, y;  // the arc's box
  } cases[] = {
      {20, 32767, 22, 14},           {21, 65535, 10, -3},          {20, 65534, -16000, 20},
      {65000, 128, 32 - 32500, 24},  {65001, 127, 32 - 32500, 24}, {65000, 3, 30, 24 - 32500},
      {65535, 65535, -32768, -32768}, {30000, 4097, 32 - 15000, 24 - 2048 - 30000},
      {30001, 32767, -30000, 24 - 15000}, {4000, 4001, 32 - 2000, 10},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("diameter " + std::to_string(tc.d) + " width " + std::to_string(tc.lw) + " at " +
                 std::to_string(tc.x) + "," + std::to_string(tc.y));
    RefCanvas c(kW, kH);
    c.gc()->lineWidth = static_cast<uint16_t>(tc.lw);
    std::vector<uint8_t> got;
    {
      CompositeClip clip(c, {0, 0, kW, kH});
      got = Draw(c, {Arc(tc.x, tc.y, tc.d, tc.d, 0, 360 * 64)});
    }
    int wrong = 0, in = 0;
    std::vector<uint8_t> want(got.size());
    for (int py = 0; py < kH; py++)
      for (int px = 0; px < kW; px++) {
        const bool ring = InRing(px, py, tc.x, tc.y, tc.d, tc.lw);
        want[static_cast<size_t>(py) * kW + px] = ring;
        in += ring;
        wrong += ring != got[static_cast<size_t>(py) * kW + px];
      }
    EXPECT_GT(in, 0);
    EXPECT_EQ(wrong, 0) << "got\n" << Picture(got, kW) << "want\n" << Picture(want, kW);
  }
}

// The arcs of one case, placed from the canvas's middle (cx, cy).
std::vector<xArc> ClipCaseArcs(int kind, int64_t cx, int64_t cy) {
  auto at = [&](int64_t w, int64_t h, int a1, int a2) {
    return Arc(static_cast<int>(std::clamp<int64_t>(cx - w / 2, -32768, 32767)),
               static_cast<int>(std::clamp<int64_t>(cy - h / 2, -32768, 32767)), static_cast<int>(w),
               static_cast<int>(h), a1, a2);
  };
  switch (kind) {
    case 0:  // a full circle
      return {at(20, 20, 0, 360 * 64)};
    case 1:  // a partial circle
      return {at(30, 30, 30 * 64, 250 * 64)};
    case 2:  // two joined pieces of an ellipse
      return {at(40, 26, 20 * 64, 120 * 64), at(40, 26, 140 * 64, 150 * 64)};
    case 3:  // backwards, on a flat ellipse
      return {at(50, 12, 300 * 64, -200 * 64)};
    default:  // a circle 65000 across, its top through the middle
      return {Arc(static_cast<int>(std::clamp<int64_t>(cx - 32500, -32768, 32767)), static_cast<int>(cy), 65000,
                  65000, 60 * 64, 60 * 64)};
  }
}

// Wide arcs keep only the rows of their rings, caps and joins that the
// composite clip's box shows. Inside the box that must give exactly what
// the unclipped drawing gives there: the same pixels, each painted as
// often, in each colour of a double-dashed arc. Arcs up to 65535 wide are
// placed so that the box sees their middle, an edge or their caps.
TEST_F(Arcs, CompositeClipChangesNoPixelInsideIt) {
  constexpr int kW = 64, kH = 48;
  const Box boxes[] = {{0, 0, kW, kH}, {9, 5, 47, 40}, {30, 20, 33, 22}, {0, 40, kW, kH}, {50, 0, kW, kH}};
  const double placements[][2] = {{0, 0}, {0.49, 0.02}, {-0.3, 0.4}, {0.05, -0.51}, {0.36, 0.36}, {-0.02, 0.47}};
  const int caps[] = {CapButt, CapRound, CapProjecting};
  const int joins[] = {JoinRound, JoinMiter, JoinBevel};
  uint8_t dashes[] = {5, 3, 9, 4};
  int compared = 0, turn = 0;
  for (int width : {1, 2, 7, 64, 255, 4097, 32767, 65535}) {
    for (int style : {LineSolid, LineOnOffDash, LineDoubleDash}) {
      for (int cap : caps) {
        for (int kind = 0; kind < 5; kind++) {
          // The dash pieces of the huge circle are many: thin lines only.
          // The unclipped drawing of the widest arcs is slow to make: each
          // style and cap takes one kind there.
          if (kind == 4 && style != LineSolid && width > 7) continue;
          if (width > 4097 && kind != (cap * 3 + style + width) % 5) continue;
          if (width > 4097 && style != LineSolid && cap != caps[(style + width) % 3]) continue;
          turn++;
          const int join = joins[turn % 3];
          const size_t p = static_cast<size_t>(turn) % std::size(placements);
          const size_t b = static_cast<size_t>(turn / 3) % std::size(boxes);
          const int alu = turn % 4 == 0 ? GXcopyInverted : GXcopy;
          SCOPED_TRACE(testing::Message() << "width " << width << " style " << style << " cap " << cap << " join "
                                          << join << " kind " << kind << " placement " << p << " box " << b
                                          << " alu " << alu);
          const int64_t cx = kW / 2 + static_cast<int64_t>(placements[p][0] * width);
          const int64_t cy = kH / 2 + static_cast<int64_t>(placements[p][1] * width);
          const std::vector<xArc> arcs = ClipCaseArcs(kind, cx, cy);
          RefCanvas whole(kW, kH), clipped(kW, kH);
          for (RefCanvas* c : {&whole, &clipped}) {
            GCPtr gc = c->gc();
            gc->lineWidth = static_cast<uint16_t>(width);
            gc->lineStyle = static_cast<unsigned>(style);
            gc->capStyle = static_cast<unsigned>(cap);
            gc->joinStyle = static_cast<unsigned>(join);
            gc->alu = static_cast<unsigned>(alu);
            gc->fgPixel = 1;
            gc->bgPixel = 2;
            gc->dash = dashes;
            gc->numInDashList = 4;
            gc->dashOffset = static_cast<uint16_t>(p);
            if (p % 2) c->SetOrigin(-3, 2);
            c->SetClip({boxes[b]});
          }
          std::vector<xArc> copy = arcs;
          miPolyArc(whole.drawable(), whole.gc(), static_cast<int>(copy.size()), copy.data());
          {
            CompositeClip clip(clipped, boxes[b]);
            copy = arcs;
            miPolyArc(clipped.drawable(), clipped.gc(), static_cast<int>(copy.size()), copy.data());
          }
          ASSERT_EQ(clipped.paints(), whole.paints()) << "clipped:\n" << clipped.Picture() << "whole:\n"
                                                      << whole.Picture();
          ASSERT_EQ(clipped.pixels(), whole.pixels());
          compared += whole.MostPaints() > 0;
        }
      }
    }
  }
  EXPECT_GT(compared, 150);
}

uint32_t PixelAt(PixmapPtr p, int x, int y);

// Under xor each group goes through a scratch bitmap; a client clip that
// narrows the composite clip still leaves every pixel inside it as the
// pixmap's own clip does.
TEST_F(Arcs, ClientClipChangesNoPixelInsideItUnderXor) {
  constexpr int kW = 64, kH = 48;
  const xRectangle boxes[] = {{9, 5, 38, 35}, {30, 20, 3, 2}, {0, 40, kW, 8}};
  uint8_t dashes[] = {5, 3, 9, 4};
  PixmapPtr pix = CreatePixmap(kW, kH, 24);
  GCPtr gc = CreateGC(&pix->drawable);
  ASSERT_EQ(SetDashes(gc, 0, 4, dashes), Success);
  int turn = 0, compared = 0;
  for (int width : {3, 64, 4097, 65535}) {
    for (int style : {LineSolid, LineOnOffDash, LineDoubleDash}) {
      for (int kind = 0; kind < 5; kind++) {
        if (kind == 4 && style != LineSolid) continue;
        if (width > 4097 && style != LineSolid && kind % 2) continue;
        turn++;
        const int cap = CapButt + turn % 3, join = JoinMiter + turn % 3;
        const xRectangle& box = boxes[turn % 3];
        SCOPED_TRACE(testing::Message() << "width " << width << " style " << style << " kind " << kind << " cap "
                                        << cap << " join " << join << " box " << turn % 3);
        const std::vector<xArc> arcs = ClipCaseArcs(kind, kW / 2 + width / 3, kH / 2 - width / 4);
        std::vector<uint32_t> images[2];
        for (int pass = 0; pass < 2; pass++) {
          ChangeGCVal clear[3];
          clear[0].val = GXcopy;
          clear[1].val = 0;
          clear[2].ptr = nullptr;
          ASSERT_EQ(ChangeGC(gc, GCFunction | GCForeground | GCClipMask, clear), Success);
          ValidateGC(&pix->drawable, gc);
          xRectangle all = {0, 0, kW, kH};
          gc->ops->PolyFillRect(&pix->drawable, gc, 1, &all);
          ASSERT_EQ(hwtest::ChangeLineGC(gc, GXxor, 0x123456, 0x0f0f0f, width, style, cap, join), Success);
          if (pass) {
            ASSERT_EQ(SetClipRects(gc, 0, 0, 1, const_cast<xRectangle*>(&box), Unsorted), Success);
          }
          ValidateGC(&pix->drawable, gc);
          std::vector<xArc> copy = arcs;
          miPolyArc(&pix->drawable, gc, static_cast<int>(copy.size()), copy.data());
          for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) images[pass].push_back(PixelAt(pix, x, y) & 0xffffff);
        }
        int differ = 0, painted = 0;
        for (int y = 0; y < kH; y++)
          for (int x = 0; x < kW; x++) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            differ += images[1][i] != (inside ? images[0][i] : 0u);
            painted += inside && images[0][i] != 0;
          }
        EXPECT_EQ(differ, 0);
        compared += painted > 0;
      }
    }
  }
  EXPECT_GT(compared, 20);
}

// ---- Wide ellipses: the distance to the ellipse ----------------------------------

// Distance from (u, v) to the ellipse with semi-axes a, b (centred at 0).
double EllipseDistance(double u, double v, double a, double b) {
  u = std::fabs(u);
  v = std::fabs(v);
  // The nearest point lies in the same quadrant: a coarse scan of the
  // quarter, then golden-section refinement.
  auto dist2 = [&](double t) {
    double dx = a * std::cos(t) - u, dy = b * std::sin(t) - v;
    return dx * dx + dy * dy;
  };
  const int kSteps = 400;
  int best = 0;
  for (int i = 1; i <= kSteps; i++)
    if (dist2(i * M_PI / 2 / kSteps) < dist2(best * M_PI / 2 / kSteps)) best = i;
  double lo = std::max(0, best - 1) * M_PI / 2 / kSteps, hi = std::min(kSteps, best + 1) * M_PI / 2 / kSteps;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 100; i++) {
    double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (dist2(m1) < dist2(m2))
      hi = m2;
    else
      lo = m1;
  }
  return std::sqrt(dist2((lo + hi) / 2));
}

TEST_F(Arcs, WideEllipsesFollowTheDistanceToTheEllipse) {
  // width, height, line width: the line narrower than the smallest radius
  // of curvature, so the ring is exactly the points within lw/2.
  const struct {
    int w, h, lw;
  } cases[] = {{40, 30, 3}, {41, 30, 4}, {40, 31, 5}, {61, 47, 10}, {30, 40, 2}, {100, 70, 20}, {51, 50, 9}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.w) + "x" + std::to_string(tc.h) + " width " + std::to_string(tc.lw));
    double a = tc.w / 2.0, b = tc.h / 2.0;
    ASSERT_LT(tc.lw / 2.0, std::min(a * a / b, b * b / a));
    const int sw = tc.w + tc.lw + 8, sh = tc.h + tc.lw + 8;
    RefCanvas c(sw, sh);
    c.gc()->lineWidth = static_cast<uint16_t>(tc.lw);
    const int x = (tc.lw + 8) / 2, y = x;
    for (int angle2 : {360 * 64, 359 * 64}) {  // the full-ellipse fill and the pieces
      std::vector<uint8_t> got;
      if (angle2 == 360 * 64) {
        got = Draw(c, {Arc(x, y, tc.w, tc.h, 0, angle2)});
      } else {
        // Two pieces covering the ring, drawn as one paint group.
        c.Clear();
        miArcSegment(c.drawable(), c.gc(), Arc(x, y, tc.w, tc.h, 0, 180 * 64), nullptr, nullptr);
        miArcSegment(c.drawable(), c.gc(), Arc(x, y, tc.w, tc.h, 180 * 64, 180 * 64), nullptr, nullptr);
        miArcFillSpans(c.drawable(), c.gc());
        got = Painted(c);
        EXPECT_EQ(c.MostPaints(), 1);
      }
      int wrong = 0, dontCare = 0;
      std::string where;
      for (int py = 0; py < sh; py++)
        for (int px = 0; px < sw; px++) {
          double d = EllipseDistance(px - (x + a), py - (y + b), a, b) - tc.lw / 2.0;
          if (std::fabs(d) <= 0.05) {
            dontCare++;
            continue;
          }
          bool in = d < 0;
          if (in != static_cast<bool>(got[static_cast<size_t>(py) * sw + px])) {
            wrong++;
            where += " (" + std::to_string(px) + "," + std::to_string(py) + ")";
          }
        }
      EXPECT_EQ(wrong, 0) << "angle2 " << angle2 << where << "\n" << Picture(got, sw);
      EXPECT_LT(dontCare, tc.w + tc.h);
    }
  }
}

TEST_F(Arcs, ArcPiecesTogetherMakeTheRingWithoutOverlap) {
  // Pieces that split the ring at any angles, in one paint group, cover
  // exactly the full ring; drawn each on its own they overlap only where
  // their end faces meet.
  const struct {
    int w, h, lw;
  } shapes[] = {{40, 40, 5}, {41, 30, 4}, {30, 45, 7}, {60, 20, 3}};
  const int cuts[][3] = {{0, 90 * 64, 180 * 64}, {1000, 7000, 20000}, {45 * 64, 135 * 64, 300 * 64}};
  for (const auto& s : shapes)
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " cut at " + std::to_string(cut[0]));
      const int sw = s.w + s.lw + 8, sh = s.h + s.lw + 8;
      RefCanvas c(sw, sh);
      c.gc()->lineWidth = static_cast<uint16_t>(s.lw);
      const int x = (s.lw + 8) / 2, y = x;
      c.Clear();
      miArcSegment(c.drawable(), c.gc(), Arc(x, y, s.w, s.h, 0, 360 * 64), nullptr, nullptr);
      miArcFillSpans(c.drawable(), c.gc());
      std::vector<uint8_t> full = Painted(c);
      c.Clear();
      for (int i = 0; i < 3; i++) {
        int a1 = cut[i], a2 = (i == 2 ? cut[0] + 360 * 64 : cut[i + 1]) - cut[i];
        miArcSegment(c.drawable(), c.gc(), Arc(x, y, s.w, s.h, a1, a2), nullptr, nullptr);
      }
      miArcFillSpans(c.drawable(), c.gc());
      EXPECT_EQ(Painted(c), full) << Picture(full, sw) << "\n" << Picture(Painted(c), sw);
    }
}

// ---- The ellipse-row cache -----------------------------------------------------------

std::vector<WideEllipseCacheView> Cache(int* last = nullptr) {
  std::vector<WideEllipseCacheView> v(kWideEllipseCacheSize);
  int l = miArcCacheSnapshot(v.data());
  if (last) *last = l;
  return v;
}

TEST_F(Arcs, CacheKeepsTwentyFiveRecordsAndReplacesTheLeastRecentlyUsed) {
  bool mustFree;
  std::vector<const WideEllipseSpans*> records;
  for (int i = 0; i < kWideEllipseCacheSize; i++) {
    xArc a = Arc(0, 0, 20 + i, 30, 0, 0);
    records.push_back(miComputeWideEllipse(3, &a, &mustFree));
    ASSERT_NE(records.back(), nullptr);
    EXPECT_FALSE(mustFree);
  }
  int last;
  std::vector<WideEllipseCacheView> v = Cache(&last);
  for (int i = 0; i < kWideEllipseCacheSize; i++) {
    EXPECT_EQ(v[i].width, 20 + i);
    EXPECT_EQ(v[i].spans, records[i]);
  }
  EXPECT_EQ(last, kWideEllipseCacheSize - 1);

  // A hit returns the same record and makes it the most recent.
  xArc first = Arc(5, 7, 20, 30, 0, 0);
  EXPECT_EQ(miComputeWideEllipse(3, &first, &mustFree), records[0]);
  v = Cache(&last);
  EXPECT_EQ(last, 0);
  EXPECT_GT(v[0].lrustamp, v[kWideEllipseCacheSize - 1].lrustamp);

  // The 26th key replaces the least recently used entry: the second.
  xArc fresh = Arc(0, 0, 99, 30, 0, 0);
  miComputeWideEllipse(3, &fresh, &mustFree);
  v = Cache(&last);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(v[1].width, 99);
  EXPECT_EQ(v[0].width, 20);
  for (int i = 2; i < kWideEllipseCacheSize; i++) EXPECT_EQ(v[i].width, 20 + i);
}

TEST_F(Arcs, CacheKeysAndSizes) {
  bool mustFree;
  // Line width 0 is line width 1.
  xArc a = Arc(0, 0, 30, 20, 0, 0);
  const WideEllipseSpans* one = miComputeWideEllipse(1, &a, &mustFree);
  EXPECT_EQ(miComputeWideEllipse(0, &a, &mustFree), one);
  EXPECT_EQ(Cache()[0].lw, 1);
  EXPECT_EQ(Cache()[1].lrustamp, 0u);

  // Height 1500 is cached; 1501 is kept apart (only the last such arc),
  // leaving the cache's entries and their order as they were.
  xArc tall = Arc(0, 0, 40, 1500, 0, 0);
  miComputeWideEllipse(2, &tall, &mustFree);
  EXPECT_FALSE(mustFree);
  EXPECT_EQ(Cache()[1].height, 1500);
  std::vector<WideEllipseCacheView> before = Cache();
  xArc taller = Arc(0, 0, 40, 1501, 0, 0);
  const WideEllipseSpans* big = miComputeWideEllipse(2, &taller, &mustFree);
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(mustFree);
  EXPECT_EQ(big->k, 1501 / 2 + (2 - 1) / 2);
  EXPECT_EQ(miComputeWideEllipse(2, &taller, &mustFree), big);
  std::vector<WideEllipseCacheView> after = Cache();
  for (int i = 0; i < kWideEllipseCacheSize; i++) {
    EXPECT_EQ(after[i].height, before[i].height);
    EXPECT_EQ(after[i].lrustamp, before[i].lrustamp);
    EXPECT_NE(after[i].spans, big);
  }
  // Another tall arc replaces it (the record is reused when the row count
  // is the same), with its own rows.
  xArc wider = Arc(0, 0, 60, 1501, 0, 0);
  const WideEllipseSpans* next = miComputeWideEllipse(2, &wider, &mustFree);
  ASSERT_NE(next, nullptr);
  const int count1 = next->count1, count2 = next->count2;
  const std::vector<WideEllipseRow> rows(next->spans, next->spans + next->k + 2);
  miFreeArcCache(nullptr, 0);
  const WideEllipseSpans* fresh = miComputeWideEllipse(2, &wider, &mustFree);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->count1, count1);
  EXPECT_EQ(fresh->count2, count2);
  ASSERT_EQ(static_cast<size_t>(fresh->k + 2), rows.size());
  EXPECT_EQ(std::memcmp(fresh->spans, rows.data(), sizeof(WideEllipseRow) * rows.size()), 0);

  // Emptying the cache frees every record.
  miFreeArcCache(nullptr, 0);
  for (const WideEllipseCacheView& e : Cache()) EXPECT_EQ(e.spans, nullptr);
}

// A circle's record of the rows that land in a range holds them as the
// record of all rows does, with the same counts and flags, for rings of
// every parity up to the largest, and ranges at the top, across the
// centre, in the lower half, of one row and of none.
TEST_F(Arcs, CircleRowsWithinARangeAreThoseOfTheWholeRing) {
  const struct {
    int d, lw;
  } rings[] = {{20, 1},   {21, 2},    {10, 3},      {300, 7},    {301, 8},     {20, 32767}, {21, 32766},
               {65000, 128}, {65001, 127}, {4000, 4001}, {4001, 4000}, {65535, 65535}, {65534, 3}, {2, 65534}};
  for (const auto& r : rings) {
    const xArc arc = Arc(0, 0, r.d, r.d, 0, 0);
    bool mustFree;
    const WideEllipseSpans* all = miComputeWideEllipse(r.lw, &arc, &mustFree);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->first, 0);
    ASSERT_EQ(all->stored, all->k + 2);
    const std::vector<WideEllipseRow> rows(all->spans, all->spans + all->k + 2);
    const WideEllipseSpans whole = *all;
    const int64_t k = whole.k, top = whole.top;
    const int64_t yorgu = 40000, yorgl = yorgu + (r.d & 1);
    // Windows of screen rows: from the ring's top, around it, a row near
    // the centre, the lower half, below the ring (none).
    const int64_t ringTop = yorgu - k - top;
    const int64_t windows[][2] = {{ringTop - 5, ringTop + 40}, {ringTop + k / 3, ringTop + k / 3 + 1},
                                  {yorgu - 20, yorgl + 30},    {yorgl + k / 2, yorgl + k / 2 + 48},
                                  {yorgu, yorgu + 1},          {yorgl + k + 10, yorgl + k + 60}};
    for (const auto& w : windows) {
      SCOPED_TRACE("diameter " + std::to_string(r.d) + " width " + std::to_string(r.lw) + " rows " +
                   std::to_string(w[0] - yorgu) + ".." + std::to_string(w[1] - yorgu) + " from the centre");
      const WideEllipseSpans* some = miComputeWideEllipseWithin(r.lw, &arc, yorgu, yorgl, w[0], w[1], &mustFree);
      ASSERT_NE(some, nullptr);
      EXPECT_FALSE(mustFree);
      EXPECT_EQ(some->k, whole.k);
      EXPECT_EQ(some->count1, whole.count1);
      EXPECT_EQ(some->count2, whole.count2);
      EXPECT_EQ(some->top, whole.top);
      EXPECT_EQ(some->bot, whole.bot);
      EXPECT_EQ(some->hole, whole.hole);
      int held = 0;
      for (int64_t i = 0; i < k + 2; i++) {
        const int64_t y = k + top - i;
        const bool lands = (yorgu - y >= w[0] && yorgu - y < w[1]) || (yorgl + y >= w[0] && yorgl + y < w[1]);
        const WideEllipseRow* row = some->Row(i);
        if (lands) {
          ASSERT_NE(row, nullptr) << "row " << i;
        }
        if (!row) continue;
        held++;
        ASSERT_EQ(std::memcmp(row, &rows[static_cast<size_t>(i)], sizeof *row), 0) << "row " << i;
      }
      EXPECT_LE(held, 2 * (w[1] - w[0]) + 2);
    }
  }
}

bool failAll(long) { return true; }

TEST_F(Arcs, CacheEntryWithoutMemoryIsFreedAndTheArcSkipped) {
  bool mustFree;
  xArc a = Arc(0, 0, 30, 20, 0, 0);
  SetAllocFailHookForTesting(failAll);
  EXPECT_EQ(miComputeWideEllipse(4, &a, &mustFree), nullptr);
  RefCanvas c(40, 30);
  c.gc()->lineWidth = 4;
  xArc draw = Arc(4, 4, 30, 20, 0, 360 * 64);
  miPolyArc(c.drawable(), c.gc(), 1, &draw);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(c.MostPaints(), 0);
  EXPECT_EQ(Cache()[0].lrustamp, 0u);
  EXPECT_EQ(Cache()[0].lw, 0);
  // With memory back the same key is computed afresh.
  EXPECT_NE(miComputeWideEllipse(4, &a, &mustFree), nullptr);
}

TEST_F(Arcs, EvenCircleWithEvenLineStartsWithOnePixelAboveTheTop) {
  // The first span of the ring of a 10x10 circle with line width 2 is the
  // single pixel above the box's top centre.
  RefCanvas c(30, 30);
  c.gc()->lineWidth = 2;
  Draw(c, {Arc(10, 10, 10, 10, 0, 360 * 64)});
  EXPECT_EQ(c.Paints(15, 9), 1);
  EXPECT_EQ(c.Paints(14, 9), 0);
  EXPECT_EQ(c.Paints(16, 9), 0);
  for (int px = 0; px < 30; px++) EXPECT_EQ(c.Paints(px, 8), 0);
}

// ---- Angles and dash lengths ---------------------------------------------------------

TEST(ArcAngles, ExactOnAxesAndDiagonals) {
  const struct {
    double dy, dx, want;
  } atan[] = {{0, 1, 0}, {0, -1, 180}, {1, 0, 90}, {-1, 0, -90}, {1, 1, 45}, {1, -1, 135}, {-1, 1, 315}, {-1, -1, 225}};
  for (const auto& t : atan) EXPECT_EQ(miDatan2(t.dy, t.dx), t.want) << t.dy << "," << t.dx;
  for (int n = -8; n <= 8; n++) {
    const double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
    EXPECT_EQ(miDcos(90.0 * n), c[((n % 4) + 4) % 4]);
    EXPECT_EQ(miDsin(90.0 * n), s[((n % 4) + 4) % 4]);
  }
  // Angles between two points seen from a centre, in (-180, 180].
  EXPECT_EQ(miAngleBetween({0, 0}, {1, 0}, {0, -1}), 90.0);
  EXPECT_EQ(miAngleBetween({0, 0}, {0, -1}, {1, 0}), -90.0);
  EXPECT_EQ(miAngleBetween({0, 0}, {1, 0}, {-1, 0}), 180.0);
}

TEST(ArcAngles, LengthAndAngleAreInverse) {
  for (xArc a : {Arc(0, 0, 100, 100, 0, 0), Arc(0, 0, 200, 50, 0, 0), Arc(0, 0, 7, 300, 0, 0)}) {
    DashLengthMap map;
    miComputeDashMap(&a, map);
    // A circle's quarter is close to its true length.
    if (a.width == a.height) {
      EXPECT_NEAR(map[90], M_PI * a.width / 4, 0.01);
    }
    for (int angle = -23040; angle <= 2 * 23040; angle += 97) {
      double len = miAngleToLength(angle, map);
      EXPECT_NEAR(miLengthToAngle(len, map), angle, 1.0) << angle;
    }
    // Increasing along the whole ellipse.
    for (int angle = 0; angle < 23040; angle += 64)
      EXPECT_LT(miAngleToLength(angle, map), miAngleToLength(angle + 64, map));
  }
  DashLengthMap flat;
  xArc none = Arc(0, 0, 0, 0, 0, 0);
  miComputeDashMap(&none, flat);
  EXPECT_EQ(miLengthToAngle(5, flat), 2 * 23040);
  EXPECT_EQ(miLengthToAngle(-5, flat), -2 * 23040);
}

// ---- Dashes ---------------------------------------------------------------------------

TEST_F(Arcs, DashesRunOnAcrossJoinedArcs) {
  // A quarter circle split in two joined arcs dashes as the whole quarter
  // does (up to the truncation of the length carried over); drawn in two
  // requests the second half restarts its dashes and differs.
  uint8_t dashes[2] = {7, 5};
  const int size = 120;
  RefCanvas c(size, size);
  c.gc()->lineWidth = 3;
  c.gc()->lineStyle = LineOnOffDash;
  c.gc()->dash = dashes;
  c.gc()->numInDashList = 2;
  const int split = 37 * 64 + 17;
  std::vector<uint8_t> whole = Draw(c, {Arc(10, 10, 100, 100, 0, 180 * 64)});
  std::vector<uint8_t> joined = Draw(c, {Arc(10, 10, 100, 100, 0, split), Arc(10, 10, 100, 100, split, 180 * 64 - split)});
  c.Clear();
  xArc first = Arc(10, 10, 100, 100, 0, split), second = Arc(10, 10, 100, 100, split, 180 * 64 - split);
  miPolyArc(c.drawable(), c.gc(), 1, &first);
  miPolyArc(c.drawable(), c.gc(), 1, &second);
  std::vector<uint8_t> restarted = Painted(c);
  int painted = 0, joinedDiff = 0, restartedDiff = 0;
  for (size_t i = 0; i < whole.size(); i++) {
    painted += whole[i];
    joinedDiff += whole[i] != joined[i];
    restartedDiff += whole[i] != restarted[i];
  }
  EXPECT_GT(painted, 200);
  // Joined, only dash ends move (by the fraction of a pixel of length
  // dropped at the join); restarted, whole dashes move.
  EXPECT_LT(joinedDiff, painted / 6) << Picture(whole, size) << "\n" << Picture(joined, size);
  EXPECT_GT(restartedDiff, 4 * joinedDiff);
}

TEST_F(Arcs, DoubleDashPaintsOffDashesInTheBackground) {
  // With DoubleDash every pixel of the solid arc is painted, in the
  // foreground or the background; OnOffDash paints the foreground ones only.
  uint8_t dashes[2] = {6, 4};
  RefCanvas c(80, 80);
  c.gc()->lineWidth = 5;
  c.gc()->fgPixel = 1;
  c.gc()->bgPixel = 2;
  c.gc()->dash = dashes;
  c.gc()->numInDashList = 2;
  std::vector<xArc> arcs = {Arc(10, 10, 60, 50, 30 * 64, 250 * 64)};
  std::vector<uint8_t> solid = Draw(c, arcs);
  c.gc()->lineStyle = LineDoubleDash;
  std::vector<uint8_t> dd = Draw(c, arcs);
  std::vector<uint32_t> ddPixels = c.pixels();
  c.gc()->lineStyle = LineOnOffDash;
  std::vector<uint8_t> onoff = Draw(c, arcs);
  int fg = 0, bg = 0, mismatched = 0;
  for (size_t i = 0; i < solid.size(); i++) {
    if (ddPixels[i] == 1) fg++;
    if (ddPixels[i] == 2) bg++;
    // Pixels of one colour agree with on-off dashes (at dash boundaries the
    // background pieces may overlap the foreground's edge).
    if (onoff[i] && ddPixels[i] != 1) mismatched++;
    mismatched += solid[i] != dd[i];
  }
  EXPECT_GT(fg, 100);
  EXPECT_GT(bg, 60);
  EXPECT_LT(mismatched, 20) << Picture(solid, 80) << "\n" << Picture(dd, 80);
}

TEST_F(Arcs, HorizontalFlatArcDashesStepInPixels) {
  // A flat arc from 180 degrees through 180 more is a horizontal bar; its
  // dashes [4, 4] are counted in pixels along x.
  uint8_t dashes[2] = {4, 4};
  RefCanvas c(40, 10);
  c.gc()->lineWidth = 1;
  c.gc()->lineStyle = LineOnOffDash;
  c.gc()->dash = dashes;
  c.gc()->numInDashList = 2;
  c.gc()->capStyle = CapButt;
  Draw(c, {Arc(2, 5, 32, 0, 180 * 64, 180 * 64)});
  std::string row;
  for (int px = 0; px < 40; px++) row += c.Paints(px, 5) ? '#' : '.';
  EXPECT_EQ(row, "..####....####....####....####..........");
}

// ---- Caps and joins --------------------------------------------------------------------

TEST_F(Arcs, CapsAndJoinsFollowTheirStyles) {
  // An open chain of three joined arcs: the caps project or round beyond
  // the ends, butt caps do not; joins fill the outside of each corner.
  const int size = 120;
  RefCanvas c(size, size);
  c.gc()->lineWidth = 9;
  // Three quarter arcs of different circles that meet end to start.
  // (20, 40) to (40, 60), on to (60, 80), on to (80, 100).
  std::vector<xArc> chain = {Arc(20, 20, 40, 40, 180 * 64, 90 * 64), Arc(20, 60, 40, 40, 90 * 64, -90 * 64),
                             Arc(60, 60, 40, 40, 180 * 64, 90 * 64)};
  auto count = [](const std::vector<uint8_t>& v) {
    int n = 0;
    for (uint8_t b : v) n += b;
    return n;
  };
  c.gc()->capStyle = CapButt;
  c.gc()->joinStyle = JoinBevel;
  const int butt = count(Draw(c, chain));
  c.gc()->capStyle = CapRound;
  const int round = count(Draw(c, chain));
  c.gc()->capStyle = CapProjecting;
  const int projecting = count(Draw(c, chain));
  // A projecting cap adds a 9x4.5 box at each of the two ends, a round
  // one half a disc of diameter 9.
  EXPECT_NEAR(projecting - butt, 2 * 9 * 4.5, 12);
  EXPECT_NEAR(round - butt, M_PI * 4.5 * 4.5, 12);
  c.gc()->capStyle = CapButt;
  c.gc()->joinStyle = JoinMiter;
  const int miter = count(Draw(c, chain));
  c.gc()->joinStyle = JoinRound;
  const int roundJoin = count(Draw(c, chain));
  EXPECT_GE(miter, roundJoin);
  EXPECT_GE(roundJoin, butt);
}

TEST_F(Arcs, RingsInTheGeneralPathGetNoCaps) {
  // A full ring after an arc that is not one goes through the piece
  // rasteriser; it closes on itself, so its cap is skipped whatever the cap
  // style, and it looks as it does alone (the full-ellipse fill).
  // (A round cap lies within the ring; a projecting one reaches out of a
  // small one.)
  for (int cap : {CapProjecting, CapRound}) {
    for (int size : {12, 40}) {
      const int lw = 9;
      RefCanvas c(100, 60);
      c.gc()->lineWidth = static_cast<uint16_t>(lw);
      c.gc()->capStyle = cap;
      const xArc ring = Arc(55, 10, size + 2, size, 30 * 64, 360 * 64);
      std::vector<uint8_t> alone = Draw(c, {ring});
      // A small arc on the left first.
      std::vector<uint8_t> both = Draw(c, {Arc(5, 20, 20, 20, 0, 90 * 64), ring});
      for (int y = 0; y < 60; y++)
        for (int x = 40; x < 100; x++)
          ASSERT_EQ(both[static_cast<size_t>(y) * 100 + x], alone[static_cast<size_t>(y) * 100 + x])
              << "cap " << cap << " width " << lw << " at " << x << "," << y << "\n"
              << Picture(alone, 100) << "\n" << Picture(both, 100);
    }
  }
}

TEST_F(Arcs, MiterJoinsTurnToBevelsFrom169Degrees) {
  // Two faces meeting at a point with an angle a between the corners: a
  // miter below 169 degrees reaches far out (r / cos(a / 2) from the
  // centre), from 169 on the join is a bevel.
  const double r = 5;
  auto join = [&](double degrees, int style) {
    RefCanvas c(200, 120);
    c.gc()->lineWidth = 10;
    c.gc()->joinStyle = style;
    const double t = degrees * M_PI / 180;
    ArcFace face0{}, face1{};
    face1.center = face0.center = {0, 0};
    face1.clockwise = {r, 0};
    face1.counterClockwise = {-r, 0};
    face0.counterClockwise = {r * std::cos(t), -r * std::sin(t)};
    face0.clockwise = {-r * std::cos(t), r * std::sin(t)};
    miArcJoin(c.drawable(), c.gc(), &face0, &face1, 60, 80, 0, 0, 60, 80, 0, 0);
    int n = 0;
    for (int v : c.paints()) n += v != 0;
    return n;
  };
  const int bevel = join(168.9, JoinBevel);
  EXPECT_GT(join(168.9, JoinMiter), bevel + 20);
  EXPECT_EQ(join(169.0, JoinMiter), join(169.0, JoinBevel));
  // A right angle: the miter is the square's corner, about r² more.
  EXPECT_NEAR(join(90, JoinMiter) - join(90, JoinBevel), r * r / 2, 6);
  EXPECT_GT(join(90, JoinRound), join(90, JoinBevel));
  EXPECT_LT(join(90, JoinRound), join(90, JoinMiter));
}

// ---- Single painting under raster operations that are not idempotent ---------------

uint32_t PixelAt(PixmapPtr p, int x, int y) {
  const auto* row = static_cast<const uint8_t*>(p->devPrivate.ptr) + static_cast<size_t>(y) * p->devKind;
  return reinterpret_cast<const uint32_t*>(row)[x];
}

TEST_F(Arcs, XorPaintsEveryPixelOfAGroupOnce) {
  // xor on a cleared pixmap equals a copy exactly when no pixel was
  // painted twice; overlapping arcs, caps and joins of one request, solid,
  // on-off and double dashes.
  const int w = 160, h = 120;
  PixmapPtr pix = CreatePixmap(w, h, 24);
  ASSERT_NE(pix, nullptr);
  GCPtr gc = CreateGC(&pix->drawable);
  ASSERT_NE(gc, nullptr);
  // Arcs of a request that do not join may overlap each other and paint
  // twice; these only overlap themselves or the arcs they join: a chain of
  // three, an arc whose caps meet, a circle narrower than its line and a
  // ring of two joined halves.
  const std::vector<xArc> arcs = {Arc(20, 20, 40, 40, 180 * 64, 90 * 64), Arc(20, 60, 40, 40, 90 * 64, -90 * 64),
                                  Arc(60, 60, 40, 40, 180 * 64, 90 * 64),  Arc(118, 12, 28, 28, 0, 350 * 64),
                                  Arc(125, 70, 6, 6, 0, 360 * 64),         Arc(120, 90, 20, 20, 0, 180 * 64),
                                  Arc(120, 90, 20, 20, 180 * 64, 180 * 64)};
  uint8_t dashes[3] = {9, 3, 5};
  const struct {
    int style, cap, join, lw;
  } cases[] = {{LineSolid, CapRound, JoinRound, 11}, {LineSolid, CapProjecting, JoinMiter, 7},
               {LineOnOffDash, CapRound, JoinBevel, 6}, {LineOnOffDash, CapButt, JoinMiter, 0},
               {LineDoubleDash, CapProjecting, JoinRound, 5}, {LineDoubleDash, CapRound, JoinMiter, 0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE("style " + std::to_string(tc.style) + " width " + std::to_string(tc.lw));
    std::vector<uint32_t> images[2];
    for (int pass = 0; pass < 2; pass++) {
      ChangeGCVal clear[2];
      clear[0].val = GXcopy;
      clear[1].val = 0;
      ASSERT_EQ(ChangeGC(gc, GCFunction | GCForeground, clear), Success);
      ValidateGC(&pix->drawable, gc);
      xRectangle all = {0, 0, w, h};
      gc->ops->PolyFillRect(&pix->drawable, gc, 1, &all);
      ASSERT_EQ(hwtest::ChangeLineGC(gc, pass ? GXxor : GXcopy, 0x123456, 0x0f0f0f, tc.lw, tc.style, tc.cap, tc.join),
                Success);
      ASSERT_EQ(SetDashes(gc, 0, 3, dashes), Success);
      ValidateGC(&pix->drawable, gc);
      std::vector<xArc> copy = arcs;
      miPolyArc(&pix->drawable, gc, static_cast<int>(copy.size()), copy.data());
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) images[pass].push_back(PixelAt(pix, x, y) & 0xffffff);
    }
    // Double dashes paint the off pieces and then the on pieces, two
    // groups: where they meet at a dash's end a pixel may get both colours
    // (the foreground last), never one colour twice.
    int differ = 0, painted = 0, bothColours = 0;
    for (size_t i = 0; i < images[0].size(); i++) {
      painted += images[0][i] != 0;
      if (tc.style == LineDoubleDash && images[0][i] == 0x123456 && images[1][i] == (0x123456 ^ 0x0f0f0f))
        bothColours++;
      else
        differ += images[0][i] != images[1][i];
    }
    EXPECT_GT(painted, 100);
    EXPECT_EQ(differ, 0);
    EXPECT_LT(bothColours, painted / 10);

  }
}

TEST_F(Arcs, ScratchPathLeavesArcsMovedIntoItsFrame) {
  PixmapPtr pix = CreatePixmap(100, 100, 24);
  GCPtr gc = CreateGC(&pix->drawable, GCFunction | GCLineWidth, {static_cast<uint32_t>(GXxor), 4});
  ValidateGC(&pix->drawable, gc);
  xArc arcs[2] = {Arc(30, 40, 20, 20, 0, 90 * 64), Arc(60, 35, 10, 10, 0, 90 * 64)};
  miPolyArc(&pix->drawable, gc, 2, arcs);
  // The box starts at (30 - 2, 35 - 2).
  EXPECT_EQ(arcs[0].x, 2);
  EXPECT_EQ(arcs[0].y, 7);
  EXPECT_EQ(arcs[1].x, 32);
  EXPECT_EQ(arcs[1].y, 2);
}

// ---- Accumulator ------------------------------------------------------------------------

TEST_F(Arcs, AccumulatedSpansMergeWhenTheyTouch) {
  RefCanvas c(40, 300);
  miArcNewFinalSpan(150, 0, 5);
  miArcNewFinalSpan(150, 5, 9);   // touches: one span [0, 9)
  miArcNewFinalSpan(151, 0, 5);
  miArcNewFinalSpan(151, 6, 9);   // a gap: two spans
  miArcNewFinalSpan(152, 10, 20);
  miArcNewFinalSpan(152, 0, 4);
  miArcNewFinalSpan(152, 3, 11);  // bridges both: one span [0, 20)
  miArcNewFinalSpan(1, 2, 3);     // far above: the row index grows
  miArcFillSpans(c.drawable(), c.gc());
  EXPECT_EQ(c.fillSpansCalls, 1);
  EXPECT_EQ(c.MostPaints(), 1);
  std::string rows;
  for (int y : {150, 151, 152})
    for (int x = 0; x < 21; x++) rows += c.Paints(x, y) ? '#' : '.';
  EXPECT_EQ(rows, std::string("#########............") + "#####.###............" + "####################.");
  EXPECT_EQ(c.Paints(2, 1), 1);
  // The accumulator is empty afterwards.
  miArcFillSpans(c.drawable(), c.gc());
  EXPECT_EQ(c.fillSpansCalls, 1);
}

TEST_F(Arcs, ManyAccumulatedSpansPaintTheirUnionOnce) {
  // Far more spans than the accumulator holds before it merges its store:
  // they paint their union, each pixel once, in one call.
  RefCanvas c(64, 64);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> coord(-8, 70), len(0, 9);
  std::vector<uint8_t> want(64 * 64);
  for (int i = 0; i < 40000; i++) {
    const int y = coord(rng), x = coord(rng), right = x + len(rng);
    miArcNewFinalSpan(y, x, right);
    for (int px = x; px < right; px++)
      if (y >= 0 && y < 64 && px >= 0 && px < 64) want[static_cast<size_t>(y) * 64 + px] = 1;
  }
  miArcFillSpans(c.drawable(), c.gc());
  EXPECT_EQ(c.fillSpansCalls, 1);
  EXPECT_EQ(c.MostPaints(), 1);
  EXPECT_EQ(Painted(c), want);
}

TEST_F(Arcs, DegenerateArcsAreBars) {
  // Width 0: a vertical bar lw wide; height 0: a horizontal one.
  RefCanvas c(40, 40);
  c.gc()->lineWidth = 3;
  Draw(c, {Arc(10, 5, 0, 20, 0, 360 * 64)});
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) EXPECT_EQ(c.Paints(x, y), x >= 9 && x < 12 && y >= 5 && y < 25) << x << "," << y;
  Draw(c, {Arc(5, 10, 20, 0, 0, 180 * 64)});
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) EXPECT_EQ(c.Paints(x, y), x >= 5 && x < 25 && y >= 9 && y < 12) << x << "," << y;
}

// ---- Extreme arcs -----------------------------------------------------------------------

TEST_F(Arcs, ExtremeArcsDrawWithinThePlane) {
  // Boxes at the plane's ends, sizes up to 65535, line widths up to the
  // largest, every style, on both drawing paths (direct, and through the
  // bitmap for xor); nothing may wrap into the canvas from the other side
  // of the plane, nor overflow on the way. Each arc is drawn with a second
  // one that starts where it ends (a join) at a mirrored place.
  const struct {
    int x, y, w, h, a1, a2, lw, style;
  } cases[] = {
      {-32768, -32768, 65535, 65535, 0, 360 * 64, 1, LineSolid},
      {-32768, -32768, 65535, 65535, 0, 360 * 64, 65535, LineSolid},
      {-32768, -32768, 65535, 65535, 45 * 64, -100 * 64, 7, LineSolid},
      {-32768, -32768, 65535, 65535, -32768, 32767, 65535, LineSolid},
      {32767, 32767, 65535, 65535, 0, 360 * 64, 65535, LineSolid},
      {-40, -32768, 65535, 3, 0, 360 * 64, 7, LineSolid},
      {-40, -40, 65535, 3, 10 * 64, 200 * 64, 0, LineSolid},
      {-32768, -40, 2, 65535, 0, 360 * 64, 7, LineSolid},
      {-40, -40, 2, 65535, 300 * 64, 100 * 64, 1, LineSolid},
      {-40, -40, 801, 1501, 0, 360 * 64, 7, LineSolid},
      {-40, -40, 801, 1501, 0, 360 * 64, 4, LineOnOffDash},
      {-40, -40, 801, 1501, -32768, 32767, 1, LineDoubleDash},
      {32767, -32768, 801, 1501, 45 * 64, -100 * 64, 4, LineOnOffDash},
      {-40, -40, 1500, 65535, 0, 90 * 64, 3, LineOnOffDash},
      {-32768, 32767, 0, 0, 0, 360 * 64, 65535, LineSolid},
      {10, 10, 0, 65535, 0, 360 * 64, 300, LineOnOffDash},
      {10, 10, 65535, 0, 180 * 64, 180 * 64, 9, LineDoubleDash},
      {20, 20, 1, 1, 0, 0, 5, LineOnOffDash},
      {20, 20, 1, 1, 0, 360 * 64, 65535, LineSolid},
      {-32768, -32768, 65535, 65535, 0, 90 * 64, 0, LineOnOffDash},
  };
  uint8_t dashes[2] = {200, 55};
  RefCanvas c(64, 48);
  PixmapPtr pix = CreatePixmap(64, 48, 24);
  GCPtr gc = CreateGC(&pix->drawable, GCFunction | GCCapStyle | GCJoinStyle,
                      {static_cast<uint32_t>(GXxor), CapProjecting, JoinMiter});
  ASSERT_EQ(SetDashes(gc, 0, 2, dashes), Success);
  for (const auto& t : cases) {
    SCOPED_TRACE(std::to_string(t.x) + "," + std::to_string(t.y) + " " + std::to_string(t.w) + "x" +
                 std::to_string(t.h) + " lw " + std::to_string(t.lw) + " style " + std::to_string(t.style));
    c.gc()->lineWidth = static_cast<uint16_t>(t.lw);
    c.gc()->lineStyle = t.style;
    c.gc()->dash = dashes;
    c.gc()->numInDashList = 2;
    c.gc()->capStyle = CapRound;
    c.gc()->joinStyle = JoinRound;
    const std::vector<xArc> arcs = {Arc(t.x, t.y, t.w, t.h, t.a1, t.a2),
                                    Arc(-t.x / 2, t.y, t.w, t.h, t.a1 + t.a2, t.a2)};
    Draw(c, arcs);
    ChangeGCVal v[2];
    v[0].val = static_cast<uint32_t>(t.lw);
    v[1].val = static_cast<uint32_t>(t.style);
    ASSERT_EQ(ChangeGC(gc, GCLineWidth | GCLineStyle, v), Success);
    ValidateGC(&pix->drawable, gc);
    std::vector<xArc> copy = arcs;
    miPolyArc(&pix->drawable, gc, 2, copy.data());
  }
}

}  // namespace

// Zero-width arcs: the point generator against the ideal ellipse (every
// point within a pixel of it, no gap along it), its symmetry, partial arcs
// against the full outline, and the PolyArc operation on the reference
// canvas (xor painting, spans for non-solid fills, dashes, extremes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mi/mizerarc.h"
#include "support/ref_canvas.h"

namespace {

using hwtest::RefCanvas;

constexpr int kFull = 360 * 64;
using PointSet = std::set<std::pair<int, int>>;

PointSet Points(xArc arc) {
  std::vector<DDXPointRec> buf(static_cast<size_t>(4 * miZeroArcMaxPoints(&arc) + 8));
  DDXPointPtr end = miZeroArcPts(&arc, buf.data(), buf.data() + buf.size());
  PointSet out;
  for (DDXPointPtr p = buf.data(); p != end; ++p) out.insert({p->x, p->y});
  return out;
}

// The arc sizes checked against the ideal ellipse.
std::vector<std::pair<int, int>> Sizes() {
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 20; w++)
    for (int h = 1; h <= 20; h++) sizes.push_back({w, h});
  for (auto s : {std::pair{64, 64}, {65, 65}, {100, 37}, {37, 100}, {200, 199}, {3, 150}, {150, 2}, {800, 800}})
    sizes.push_back(s);
  return sizes;
}

TEST(ZeroArcs, FullOutlinesFollowTheIdealEllipse) {
  for (auto [w, h] : Sizes()) {
    const xArc arc{10, 20, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, kFull};
    const PointSet pts = Points(arc);
    ASSERT_FALSE(pts.empty()) << w << "x" << h;
    // The ellipse through the box's pixel positions: centre and radii.
    const double cx = 10 + w / 2.0, cy = 20 + h / 2.0, rx = w / 2.0, ry = h / 2.0;
    const int samples = 8 * (w + h) + 64;
    std::vector<std::pair<double, double>> ideal;
    for (int i = 0; i < samples; i++) {
      const double t = 2 * M_PI * i / samples;
      ideal.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    for (auto [x, y] : pts) {
      double best = 1e9;
      for (auto [ex, ey] : ideal) best = std::min(best, std::hypot(x - ex, y - ey));
      EXPECT_LE(best, 1.0 + 1e-2) << w << "x" << h << " point " << x << "," << y;
    }
    // And no gap: every ideal point has an outline pixel within a pixel
    // diagonal.
    for (auto [ex, ey] : ideal) {
      double best = 1e9;
      for (auto [x, y] : pts) best = std::min(best, std::hypot(x - ex, y - ey));
      EXPECT_LE(best, std::sqrt(2.0) + 1e-2) << w << "x" << h << " near " << ex << "," << ey;
    }
    // Four-fold symmetry about the box's centre lines.
    for (auto [x, y] : pts) {
      EXPECT_TRUE(pts.count({2 * 10 + w - x, y})) << w << "x" << h << " " << x << "," << y;
      EXPECT_TRUE(pts.count({x, 2 * 20 + h - y})) << w << "x" << h << " " << x << "," << y;
    }
  }
}

TEST(ZeroArcs, QuadrantsMakeTheFullOutlineAndPartsLieOnIt) {
  std::mt19937 rng(3);
  for (auto [w, h] : Sizes()) {
    const xArc full{10, 20, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, kFull};
    const PointSet outline = Points(full);
    PointSet quadrants;
    for (int q = 0; q < 4; q++) {
      const PointSet part = Points({10, 20, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                    static_cast<int16_t>(q * 90 * 64), 90 * 64});
      quadrants.insert(part.begin(), part.end());
    }
    EXPECT_EQ(quadrants, outline) << w << "x" << h;
    for (int i = 0; i < 8; i++) {
      const xArc part{10, 20, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      static_cast<int16_t>(static_cast<int>(rng() % 46080) - 23040),
                      static_cast<int16_t>(static_cast<int>(rng() % 46080) - 23040)};
      for (auto p : Points(part))
        EXPECT_TRUE(outline.count(p)) << w << "x" << h << " " << part.angle1 << "+" << part.angle2 << " " << p.first
                                      << "," << p.second;
    }
  }
}

TEST(ZeroArcs, OverAndUnderFullTurnsAreTheFullOutline) {
  const xArc full{3, 4, 30, 21, 0, kFull};
  const PointSet outline = Points(full);
  for (auto [a1, a2] : {std::pair{0, 30000}, {0, -kFull}, {0, -30000}, {45 * 64, kFull}, {-1000, 32767}})
    EXPECT_EQ(Points({3, 4, 30, 21, static_cast<int16_t>(a1), static_cast<int16_t>(a2)}), outline) << a1 << " " << a2;
  // A negative extent is the same arc as its mirror spelling.
  EXPECT_EQ(Points({3, 4, 30, 21, 60 * 64, -100 * 64}), Points({3, 4, 30, 21, -40 * 64, 100 * 64}));
}

TEST(ZeroArcs, DegenerateArcs) {
  // Zero by zero: nothing. Zero wide: a vertical run of height + 1 pixels.
  EXPECT_TRUE(Points({5, 5, 0, 0, 0, kFull}).empty());
  PointSet line;
  for (int y = 5; y <= 12; y++) line.insert({5, y});
  EXPECT_EQ(Points({5, 5, 0, 7, 0, kFull}), line);
  EXPECT_EQ(Points({5, 5, 0, 1, 0, kFull}), (PointSet{{5, 5}, {5, 6}}));
}

struct Style {
  const char* name;
  int alu;
  int lineStyle;
  int fillStyle;
};

TEST(ZeroPolyArc, XorPaintsEachPointOnceInEveryStyle) {
  RefCanvas c(120, 110);
  c.SetOrigin(3, 6);
  c.gc()->dash = DefaultDash;
  c.gc()->numInDashList = 2;
  static const Style styles[] = {{"solid", GXxor, LineSolid, FillSolid},
                                 {"spans", GXxor, LineSolid, FillTiled},
                                 {"dashed", GXxor, LineOnOffDash, FillSolid}};
  std::mt19937 rng(9);
  for (const Style& st : styles)
    for (int i = 0; i < 300; i++) {
      xArc arc{static_cast<int16_t>(rng() % 30), static_cast<int16_t>(rng() % 30),
               static_cast<uint16_t>(rng() % 70), static_cast<uint16_t>(rng() % 70),
               static_cast<int16_t>(static_cast<int>(rng() % 46080) - 23040),
               static_cast<int16_t>(static_cast<int>(rng() % 50000) - 25000)};
      c.Clear();
      c.gc()->alu = st.alu;
      c.gc()->lineStyle = st.lineStyle;
      c.gc()->fillStyle = st.fillStyle;
      xArc copy = arc;
      miZeroPolyArc(c.drawable(), c.gc(), 1, &copy);
      ASSERT_LE(c.MostPaints(), 1) << st.name << " " << arc.x << "," << arc.y << " " << arc.width << "x"
                                   << arc.height << " " << arc.angle1 << "+" << arc.angle2 << "\n"
                                   << c.Picture();
      // The drawing is the generator's points moved by the origin.
      if (st.lineStyle == LineSolid) {
        PointSet drawn;
        for (int y = 0; y < c.height(); y++)
          for (int x = 0; x < c.width(); x++)
            if (c.Paints(x, y)) drawn.insert({x - 3, y - 6});
        EXPECT_EQ(drawn, Points(arc)) << st.name;
      }
    }
}

// The on and off pixels of a dashed drawing: double dashes paint the off
// dashes in the background pixel.
std::pair<PointSet, PointSet> Dashed(RefCanvas& c, std::vector<xArc> arcs, std::vector<uint8_t> dashes, int offset) {
  c.Clear();
  c.gc()->lineStyle = LineDoubleDash;
  c.gc()->fgPixel = 1;
  c.gc()->bgPixel = 2;
  c.gc()->dash = dashes.data();
  c.gc()->numInDashList = static_cast<uint32_t>(dashes.size());
  c.gc()->dashOffset = static_cast<uint16_t>(offset);
  miZeroPolyArc(c.drawable(), c.gc(), static_cast<int>(arcs.size()), arcs.data());
  c.gc()->dash = DefaultDash;
  c.gc()->numInDashList = 2;
  c.gc()->dashOffset = 0;
  c.gc()->lineStyle = LineSolid;
  std::pair<PointSet, PointSet> out;
  for (int y = 0; y < c.height(); y++)
    for (int x = 0; x < c.width(); x++) {
      if (c.Pixel(x, y) == 1) out.first.insert({x, y});
      if (c.Pixel(x, y) == 2) out.second.insert({x, y});
    }
  return out;
}

TEST(ZeroPolyArc, DashesSplitTheOutline) {
  RefCanvas c(100, 100);
  struct Case {
    xArc arc;
    std::vector<uint8_t> dashes;
    int offset;
  } cases[] = {
      {{5, 5, 80, 60, 0, kFull}, {4, 4}, 0},
      {{5, 5, 81, 81, 30 * 64, 200 * 64}, {3, 1, 7, 2}, 5},
      {{5, 5, 40, 90, 300 * 64, -250 * 64}, {1, 1}, 1},
      {{5, 5, 64, 64, 0, kFull}, {10, 3}, 100},
  };
  for (const Case& k : cases) {
    auto [on, off] = Dashed(c, {k.arc}, k.dashes, k.offset);
    PointSet all = on;
    all.insert(off.begin(), off.end());
    EXPECT_EQ(all, Points(k.arc)) << k.arc.width << "x" << k.arc.height;
    EXPECT_FALSE(on.empty());
    EXPECT_FALSE(off.empty());
  }
}

TEST(ZeroPolyArc, DashesContinueAcrossJoinedArcs) {
  // An arc split in two where the pieces share their meeting pixel
  // continues one pattern: the same on and off pixels as the arc drawn
  // whole. Pieces that meet on neighbouring pixels (an odd width at the
  // top) each start the pattern afresh.
  RefCanvas c(100, 100);
  struct Case {
    int w, h, a1, d1, d2;
    bool shared;
  } cases[] = {{80, 60, 10 * 64, 100 * 64, 120 * 64, true},
               {60, 90, 200 * 64, 50 * 64, 70 * 64, true},
               {50, 50, 100 * 64, 45 * 64, 45 * 64, true},
               {70, 70, 0, 90 * 64, 90 * 64, true},
               {71, 71, 0, 90 * 64, 90 * 64, false}};
  for (const Case& k : cases) {
    const uint16_t w = static_cast<uint16_t>(k.w), h = static_cast<uint16_t>(k.h);
    const xArc whole{5, 5, w, h, static_cast<int16_t>(k.a1), static_cast<int16_t>(k.d1 + k.d2)};
    const xArc first{5, 5, w, h, static_cast<int16_t>(k.a1), static_cast<int16_t>(k.d1)};
    const xArc second{5, 5, w, h, static_cast<int16_t>(k.a1 + k.d1), static_cast<int16_t>(k.d2)};
    const auto joined = Dashed(c, {first, second}, {5, 3}, 2);
    if (k.shared) {
      EXPECT_EQ(joined, Dashed(c, {whole}, {5, 3}, 2)) << k.w << "x" << k.h << " " << k.a1 / 64 << "+" << k.d1 / 64;
    } else {
      auto apart = Dashed(c, {first}, {5, 3}, 2);
      const auto more = Dashed(c, {second}, {5, 3}, 2);
      apart.first.insert(more.first.begin(), more.first.end());
      apart.second.insert(more.second.begin(), more.second.end());
      EXPECT_EQ(joined, apart) << k.w << "x" << k.h;
    }
  }
}

TEST(ZeroPolyArc, ClosedDashedLoopsPaintEachPixelOnce) {
  // A ring of arcs that ends where it began: the shared pixels, the last
  // one included, are painted once under xor.
  RefCanvas c(100, 100);
  c.gc()->alu = GXxor;
  c.gc()->lineStyle = LineOnOffDash;
  c.gc()->dash = DefaultDash;
  c.gc()->numInDashList = 2;
  for (int parts : {2, 3, 4, 6})
    for (auto [w, h] : {std::pair{80, 60}, {64, 64}, {40, 90}}) {
      std::vector<xArc> arcs;
      for (int i = 0; i < parts; i++)
        arcs.push_back({5, 5, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                        static_cast<int16_t>(30 * 64 + i * kFull / parts), static_cast<int16_t>(kFull / parts)});
      c.Clear();
      miZeroPolyArc(c.drawable(), c.gc(), parts, arcs.data());
      EXPECT_LE(c.MostPaints(), 1) << parts << " parts " << w << "x" << h << "\n" << c.Picture();
    }
}

TEST(ZeroPolyArc, ExtremeCoordinatesNeitherWrapNorOverflow) {
  // Points past the 16-bit plane are dropped, not wrapped to its far side:
  // these arcs lie wholly right of, or below, the canvas.
  RefCanvas c(64, 64);
  c.gc()->dash = DefaultDash;
  c.gc()->numInDashList = 2;
  for (int fill : {FillSolid, FillTiled})
    for (int line : {LineSolid, LineOnOffDash}) {
      c.gc()->fillStyle = fill;
      c.gc()->lineStyle = line;
      // (Circles and arcs up to 800 across: larger ellipses are the wide
      // arc code's.)
      xArc arcs[] = {{32700, 0, 65535, 65535, 0, kFull}, {0, 32700, 65535, 65535, 0, kFull},
                     {32700, 30, 700, 700, 0, kFull},    {32767, 32767, 65535, 65535, 100, 20000},
                     {300, -32768, 800, 2, 0, kFull}};
      miZeroPolyArc(c.drawable(), c.gc(), 5, arcs);
      EXPECT_EQ(c.MostPaints(), 0) << c.Picture();
    }
  // Whole-plane circles and near-edge arcs run without overflow (the
  // sanitizers watch) and draw only inside the plane.
  c.gc()->fillStyle = FillTiled;
  c.gc()->lineStyle = LineSolid;
  for (int16_t x : {int16_t{-32768}, int16_t{-20000}, int16_t{0}, int16_t{32767}})
    for (uint16_t d : {uint16_t{0}, uint16_t{1}, uint16_t{65534}, uint16_t{65535}}) {
      xArc arc{x, x, d, d, 0, kFull};
      miZeroPolyArc(c.drawable(), c.gc(), 1, &arc);
    }
  EXPECT_EQ(c.badSpans, 0);
}

}  // namespace

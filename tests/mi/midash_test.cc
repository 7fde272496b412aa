// Dashed lines. Dash stepping against a walk one pixel at a time; the
// zero-width dash records against the same walk; wide dashed polylines on
// the reference canvas: closed-form dashes of axis-aligned lines for every
// offset and odd dash lists, DoubleDash's two colours making up exactly the
// solid line, each pixel painted once where the raster operation needs it,
// and the dash pattern running on across joints.
#include "mi/midash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mi/miwideline.h"
#include "os/os.h"
#include "support/ref_canvas.h"

namespace {

// A dash position walked one pixel at a time.
struct Walk {
  std::vector<unsigned char> dashes;
  int index = 0, offset = 0;
  void Step(int64_t distance) {
    for (int64_t i = 0; i < distance; i++)
      if (++offset == dashes[static_cast<size_t>(index)]) {
        offset = 0;
        index = (index + 1) % static_cast<int>(dashes.size());
      }
  }
};

struct DashList {
  std::vector<unsigned char> dashes;
};
const DashList kDashLists[] = {
    {{1}}, {{4, 4}}, {{3, 1, 2}}, {{255, 1}}, {{1, 255, 7, 9, 2}}, {{7, 7, 7, 7, 7, 7, 7, 7}}, {{2, 3, 5}},
};

TEST(StepDash, MatchesAPixelWalkFromEveryStartAndDistance) {
  std::mt19937 rng(5);
  for (const DashList& list : kDashLists) {
    const int count = static_cast<int>(list.dashes.size());
    int total = 0;
    for (unsigned char d : list.dashes) total += d;
    for (int round = 0; round < 400; round++) {
      Walk walk{list.dashes};
      walk.index = static_cast<int>(rng() % count);
      walk.offset = static_cast<int>(rng() % list.dashes[static_cast<size_t>(walk.index)]);
      // Short steps within a dash, steps across a few dashes, and steps of
      // many whole turns of the pattern (the remainder is what counts).
      int distance;
      switch (round % 3) {
        case 0: distance = static_cast<int>(rng() % 4); break;
        case 1: distance = static_cast<int>(rng() % (3 * total + 1)); break;
        default: distance = static_cast<int>(rng() % 40000); break;
      }
      int index = walk.index, offset = walk.offset;
      miStepDash(distance, &index, list.dashes.data(), count, &offset);
      walk.Step(distance);
      ASSERT_EQ(index, walk.index) << "distance " << distance << " round " << round;
      ASSERT_EQ(offset, walk.offset) << "distance " << distance << " round " << round;
      ASSERT_LT(offset, list.dashes[static_cast<size_t>(index)]);
    }
  }
}

// The zero-width dash records: each boundary record sits where the pixel
// walk reaches the end of a dash, with the dash that starts there.
TEST(DashLine, BoundariesWhereThePixelWalkEndsADash) {
  struct Case {
    std::vector<DDXPointRec> points;
    std::vector<unsigned char> dashes;
    unsigned offset;
  } cases[] = {
      {{{0, 0}, {20, 0}}, {4, 4}, 0},
      {{{0, 0}, {20, 7}}, {3, 2}, 1},
      {{{5, 5}, {5, 30}, {30, 30}}, {5}, 12},
      {{{0, 0}, {-13, 17}, {4, 2}, {4, 2}, {19, -9}}, {2, 3, 1}, 100},
  };
  for (const Case& c : cases) {
    int n = -1;
    miDashPtr records = miDashLine(static_cast<int>(c.points.size()), c.points.data(),
                                   static_cast<unsigned>(c.dashes.size()), c.dashes.data(), c.offset, &n);
    ASSERT_NE(records, nullptr);
    // Replay: walk every segment pixel by pixel with a plain line stepper
    // (the records' own Bresenham terms) and the pixel-walk dash position.
    // `which` flips at every dash boundary (with an odd-length list the
    // index alone does not tell on from off).
    Walk walk{c.dashes};
    unsigned which = 0;
    for (unsigned i = 0; i < c.offset; i++) {
      walk.Step(1);
      if (walk.offset == 0) which = ~which;
    }
    int r = 0;
    for (size_t p = 1; p < c.points.size(); p++) {
      const DDXPointRec a = c.points[p - 1], b = c.points[p];
      if (a.x == b.x && a.y == b.y) continue;
      ASSERT_LT(r, n);
      EXPECT_EQ(records[r].newLine, 1);
      EXPECT_EQ(records[r].pt.x, a.x);
      EXPECT_EQ(records[r].pt.y, a.y);
      EXPECT_EQ(static_cast<unsigned>(records[r].which), which) << "segment " << p;
      r++;
      const int adx = std::abs(b.x - a.x), ady = std::abs(b.y - a.y);
      const int steps = std::max(adx, ady);
      for (int s = 1; s <= steps; s++) {
        walk.Step(1);
        const bool boundary = walk.offset == 0;
        if (boundary) which = ~which;
        const bool joint = s == steps && p + 1 < c.points.size();
        if (!boundary || joint) continue;
        if (r == n) break;  // the final boundary on the last pixel is dropped
        EXPECT_EQ(records[r].newLine, 0);
        // The point lies on the segment, |s| pixels along its major axis.
        const int along = adx >= ady ? std::abs(records[r].pt.x - a.x) : std::abs(records[r].pt.y - a.y);
        EXPECT_EQ(along, s) << "segment " << p << " step " << s;
        EXPECT_EQ(static_cast<unsigned>(records[r].which), which);
        r++;
      }
    }
    EXPECT_EQ(r, n);
    // The closing record holds the last point.
    EXPECT_EQ(records[n].pt.x, c.points.back().x);
    EXPECT_EQ(records[n].pt.y, c.points.back().y);
    Xfree(records);
  }
}

// ---- Wide dashed lines -------------------------------------------------------

using hwtest::RefCanvas;

constexpr uint32_t kFg = 1, kBg = 2;

// A line style for the canvas's GC. The dash list is kept here, stored
// twice over when odd, as the GC keeps it.
struct Style {
  int lineWidth = 3;
  int lineStyle = LineOnOffDash;
  int capStyle = CapButt;
  int joinStyle = JoinMiter;
  int alu = GXcopy;
  std::vector<unsigned char> dashes = std::vector<unsigned char>(2, 4);
  int dashOffset = 0;
};

class Dashed {
 public:
  Dashed(int width, int height, const Style& s) : canvas(width, height) {
    stored = s.dashes;
    if (stored.size() % 2) stored.insert(stored.end(), s.dashes.begin(), s.dashes.end());
    GCPtr gc = canvas.gc();
    gc->lineWidth = static_cast<uint16_t>(s.lineWidth);
    gc->lineStyle = static_cast<uint8_t>(s.lineStyle);
    gc->capStyle = static_cast<uint8_t>(s.capStyle);
    gc->joinStyle = static_cast<uint8_t>(s.joinStyle);
    gc->alu = static_cast<uint8_t>(s.alu);
    gc->fgPixel = kFg;
    gc->bgPixel = kBg;
    gc->dash = stored.data();
    gc->numInDashList = static_cast<uint32_t>(stored.size());
    gc->dashOffset = static_cast<uint16_t>(s.dashOffset);
  }
  ~Dashed() { canvas.gc()->dash = nullptr; }
  void Draw(std::vector<DDXPointRec> points, int mode = CoordModeOrigin) {
    if (canvas.gc()->lineStyle == LineSolid)
      miWideLine(canvas.drawable(), canvas.gc(), mode, static_cast<int>(points.size()), points.data());
    else
      miWideDash(canvas.drawable(), canvas.gc(), mode, static_cast<int>(points.size()), points.data());
  }
  RefCanvas canvas;
  std::vector<unsigned char> stored;
};

// Is the dash at distance d (offset already added) an even one?
bool OnAt(const std::vector<unsigned char>& dashes, int64_t d) {
  std::vector<unsigned char> list = dashes;
  if (list.size() % 2) list.insert(list.end(), dashes.begin(), dashes.end());
  int64_t total = 0;
  for (unsigned char v : list) total += v;
  d %= total;
  for (size_t i = 0;; i++) {
    if (d < list[i]) return i % 2 == 0;
    d -= list[i];
  }
}

std::string Colours(const RefCanvas& c) {
  std::string out;
  for (int y = 0; y < c.height(); y++) {
    for (int x = 0; x < c.width(); x++) out += static_cast<char>('0' + c.Pixel(x, y));
    out += '\n';
  }
  return out;
}

// Axis-aligned butt-capped dashes have a closed form: the pixel a distance
// t along the line (its near edge, counted from the start point) takes the
// colour of the dash at t + offset; the line's rows are y - lw/2 (rounded
// down) onward, lw of them. Every offset, odd lists, both directions, both
// axes, both dashed styles.
TEST(WideDash, AxisAlignedDashesMatchTheirClosedForm) {
  struct Case {
    std::vector<unsigned char> dashes;
  } lists[] = {{{4, 4}}, {{3}}, {{1, 2, 3}}, {{5, 1}}, {{2, 7, 1, 1}}};
  constexpr int W = 48, H = 48, C = 24;
  for (const Case& list : lists)
    for (int style : {LineOnOffDash, LineDoubleDash})
      for (int lw : {1, 2, 3, 4, 7})
        for (int dir = 0; dir < 4; dir++)
          for (int offset : {0, 1, 5, 13, 300}) {
            Style s;
            s.lineStyle = style;
            s.lineWidth = lw;
            s.dashes = list.dashes;
            s.dashOffset = offset;
            Dashed d(W, H, s);
            const int len = 19;
            const int sx = dir == 0 ? 1 : dir == 1 ? -1 : 0, sy = dir == 2 ? 1 : dir == 3 ? -1 : 0;
            d.Draw({{C, C}, {static_cast<int16_t>(C + sx * len), static_cast<int16_t>(C + sy * len)}});
            RefCanvas want(W, H);
            for (int t = 0; t < len; t++) {
              // The pixel whose near edge is t along the line.
              const int along = sx + sy > 0 ? C + t : C - 1 - t;
              const uint32_t colour = OnAt(list.dashes, t + offset) ? kFg : style == LineDoubleDash ? kBg : 0;
              if (!colour) continue;
              for (int w = 0; w < lw; w++) {
                const int across = C - (lw >> 1) + w;
                want.gc()->fgPixel = colour;
                if (sx)
                  want.Paint(along, across);
                else
                  want.Paint(across, along);
              }
            }
            ASSERT_EQ(Colours(d.canvas), Colours(want))
                << "style " << style << " lw " << lw << " dir " << dir << " offset " << offset;
          }
}

TEST(WideDash, HorizontalDashesOfWidthThree) {
  Style s;
  Dashed d(24, 8, s);
  d.Draw({{0, 4}, {20, 4}});
  for (int x = 0; x < 24; x++)
    for (int y = 0; y < 8; y++) {
      const bool on = (x <= 3 || (x >= 8 && x <= 11) || (x >= 16 && x <= 19)) && y >= 3 && y <= 5;
      ASSERT_EQ(d.canvas.Pixel(x, y), on ? kFg : 0u) << x << "," << y << "\n" << d.canvas.Picture();
    }
}

// With OnOffDash and projecting caps an on dash reaches half the width
// past each of its ends; at the line's ends the line's own projecting cap
// does the same. An even width keeps the half exact.
TEST(WideDash, ProjectingOnOffDashesReachHalfTheWidthPastEachEnd) {
  for (int offset : {0, 2, 5}) {
    Style s;
    s.capStyle = CapProjecting;
    s.lineWidth = 2;
    s.dashes = {3, 5};
    s.dashOffset = offset;
    Dashed d(48, 8, s);
    d.Draw({{10, 4}, {40, 4}});
    for (int x = 0; x < 48; x++) {
      bool on = false;
      for (int t = 0; t < 30; t++)
        if (OnAt(s.dashes, t + offset) && x >= 10 + t - 1 && x <= 10 + t + 1) on = true;
      for (int y = 0; y < 8; y++)
        ASSERT_EQ(d.canvas.Pixel(x, y), on && (y == 3 || y == 4) ? kFg : 0u)
            << "offset " << offset << " at " << x << "," << y << "\n"
            << d.canvas.Picture();
    }
  }
}

// Each colour's pieces paint each pixel once under xor, and where the two
// colours meet the later piece cuts the earlier one out of the other
// colour: every pixel is painted once, in one colour.
void ExpectEachColourOnce(const RefCanvas& c, const std::string& what) {
  for (int y = 0; y < c.height(); y++)
    for (int x = 0; x < c.width(); x++)
      ASSERT_LE(c.Paints(x, y), 1) << what << " at " << x << "," << y << "\n" << Colours(c);
}

// Random polylines in every join and cap style, every dash list: the two
// colours of a DoubleDash line make up the solid line's pixels, for a
// raster operation that paints pieces directly (copy) and one that must
// paint once (xor). Where a dash boundary crosses the line's side, the cut
// and the side are two separately rounded edges, so a pixel on the outline
// may go either way there: a differing pixel must lie on the solid line's
// outline, at most two per dash boundary.
TEST(WideDash, DoubleDashColoursMakeUpTheSolidLine) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coord(8, 72), width(1, 11), npts(2, 5);
  const std::vector<unsigned char> lists[] = {{4, 4}, {3}, {1, 2, 3}, {9, 2}, {1, 1}};
  int differing = 0;
  for (int round = 0; round < 240; round++) {
    Style s;
    s.lineWidth = width(rng);
    s.capStyle = CapButt + round % 3;
    s.joinStyle = (round / 3) % 3;
    s.dashes = lists[round % 5];
    s.dashOffset = static_cast<int>(rng() % 20);
    std::vector<DDXPointRec> pts(static_cast<size_t>(npts(rng)));
    for (DDXPointRec& p : pts) p = {static_cast<int16_t>(coord(rng)), static_cast<int16_t>(coord(rng))};
    if (round % 7 == 0) pts.push_back(pts.front());  // closed
    int boundaries = 0;
    for (size_t i = 1; i < pts.size(); i++)
      boundaries += 1 + static_cast<int>(std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
    for (int alu : {GXcopy, GXxor}) {
      s.alu = alu;
      Style solid = s;
      solid.lineStyle = LineSolid;
      s.lineStyle = LineDoubleDash;
      Dashed a(80, 80, solid), b(80, 80, s);
      a.Draw(pts);
      b.Draw(pts);
      std::string what = "round " + std::to_string(round) + " alu " + std::to_string(alu) + " lw " +
                         std::to_string(s.lineWidth) + " points";
      for (auto p : pts) what += " " + std::to_string(p.x) + "," + std::to_string(p.y);
      auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < 80 && y < 80 && a.canvas.Paints(x, y) > 0; };
      int differ = 0;
      for (int y = 0; y < 80; y++)
        for (int x = 0; x < 80; x++) {
          if ((b.canvas.Paints(x, y) > 0) == in(x, y)) continue;
          differ++;
          const bool inside = in(x, y);
          bool outline = false;
          for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
            outline |= in(nx, ny) != inside;
          ASSERT_TRUE(outline) << what << " at " << x << "," << y << "\nsolid\n"
                               << a.canvas.Picture() << "dashed\n"
                               << b.canvas.Picture();
        }
      ASSERT_LE(differ, 2 * boundaries) << what;
      differing += differ;
      if (alu == GXxor) ExpectEachColourOnce(b.canvas, what);
    }
  }
  // Almost every pixel agrees (2 differ over these 480 drawings).
  EXPECT_LT(differing, 20);
}

// Under xor a dashed line paints each pixel once per colour, also where
// its pieces overlap: joins, round caps of every dash, projecting
// extensions across short gaps, and a two-point line (no joins at all).
TEST(WideDash, EachPixelPaintedOnceUnderXor) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(6, 58), width(2, 12), npts(2, 6);
  const std::vector<unsigned char> lists[] = {{4, 1}, {3}, {1, 2, 3}, {6, 6}};
  for (int round = 0; round < 300; round++) {
    Style s;
    s.alu = GXxor;
    s.lineWidth = width(rng);
    s.lineStyle = round % 2 ? LineOnOffDash : LineDoubleDash;
    s.capStyle = CapButt + (round / 2) % 3;
    s.joinStyle = (round / 6) % 3;
    s.dashes = lists[round % 4];
    s.dashOffset = static_cast<int>(rng() % 10);
    std::vector<DDXPointRec> pts(static_cast<size_t>(npts(rng)));
    for (DDXPointRec& p : pts) p = {static_cast<int16_t>(coord(rng)), static_cast<int16_t>(coord(rng))};
    Dashed d(64, 64, s);
    d.Draw(pts);
    const std::string what = "round " + std::to_string(round) + " style " + std::to_string(s.lineStyle) + " cap " +
                             std::to_string(s.capStyle) + " join " + std::to_string(s.joinStyle);
    if (s.lineStyle == LineOnOffDash)
      ASSERT_LE(d.canvas.MostPaints(), 1) << what << "\n" << d.canvas.Picture();
    else
      ExpectEachColourOnce(d.canvas, what);
  }
}

// The dash position runs on across joints: a straight line drawn as
// several collinear segments (or in relative coordinates) is the single
// segment.
TEST(WideDash, DashPatternRunsOnAcrossJoints) {
  for (int style : {LineOnOffDash, LineDoubleDash})
    for (int cap : {CapButt, CapProjecting, CapRound}) {
      Style s;
      s.lineStyle = style;
      s.capStyle = cap;
      s.lineWidth = 4;
      s.dashes = {5, 3, 2};
      s.dashOffset = 3;
      Dashed whole(64, 32, s), split(64, 32, s), relative(64, 32, s);
      whole.Draw({{4, 10}, {60, 10}});
      split.Draw({{4, 10}, {12, 10}, {12, 10}, {30, 10}, {60, 10}});
      relative.Draw({{4, 10}, {8, 0}, {18, 0}, {30, 0}}, CoordModePrevious);
      EXPECT_EQ(Colours(split.canvas), Colours(whole.canvas)) << "style " << style << " cap " << cap;
      EXPECT_EQ(Colours(relative.canvas), Colours(whole.canvas)) << "style " << style << " cap " << cap;
    }
}

// A dash offset past the pattern's length is taken modulo the length.
TEST(WideDash, OffsetPastThePatternWraps) {
  for (int style : {LineOnOffDash, LineDoubleDash}) {
    Style a, b;
    a.lineStyle = b.lineStyle = style;
    a.lineWidth = b.lineWidth = 5;
    a.dashes = b.dashes = {2, 3, 4};  // stored twice: total 18
    a.dashOffset = 7;
    b.dashOffset = 7 + 18 * 40;
    Dashed da(64, 64, a), db(64, 64, b);
    da.Draw({{5, 5}, {50, 30}, {10, 60}});
    db.Draw({{5, 5}, {50, 30}, {10, 60}});
    EXPECT_EQ(Colours(db.canvas), Colours(da.canvas)) << style;
  }
}

// A closed OnOffDash line that starts in a dash and ends in a gap has no
// join at its start: the start gets the projecting cap there, the same
// half-width extension an open line's projecting start gets, whichever way
// the first segment runs.
TEST(WideDash, ClosedLineEndingInAGapCapsItsStart) {
  struct Case {
    int dx, dy;
  } directions[] = {{30, 0}, {-30, 0}, {0, 30}, {0, -30}, {25, 14}, {-9, 27}, {-20, -20}, {17, -26}};
  for (int lw : {4, 5, 8})
    for (const Case& c : directions) {
      Style s;
      s.capStyle = CapProjecting;
      s.lineWidth = lw;
      s.dashes = {8, 250};  // the first 8 pixels on, the rest of the line off
      const int16_t x0 = 40, y0 = 40;
      const DDXPointRec a{x0, y0}, b{static_cast<int16_t>(x0 + c.dx), static_cast<int16_t>(y0 + c.dy)};
      // Turn left twice to come back: a closed triangle-ish loop.
      const DDXPointRec m{static_cast<int16_t>(b.x - c.dy), static_cast<int16_t>(b.y + c.dx)};
      Dashed closed(80, 80, s), open(80, 80, s);
      closed.Draw({a, b, m, a});
      open.Draw({a, b});
      EXPECT_EQ(Colours(closed.canvas), Colours(open.canvas)) << "lw " << lw << " direction " << c.dx << "," << c.dy;
    }
}

// DoubleDash with a tile or an opaque stipple is the solid line.
TEST(WideDash, DoubleDashWithOpaqueFillIsTheSolidLine) {
  for (int fill : {FillTiled, FillOpaqueStippled}) {
    Style s;
    s.lineStyle = LineDoubleDash;
    s.lineWidth = 6;
    s.capStyle = CapRound;
    s.joinStyle = JoinRound;
    Style solid = s;
    solid.lineStyle = LineSolid;
    Dashed d(64, 64, s), w(64, 64, solid);
    d.canvas.gc()->fillStyle = static_cast<uint8_t>(fill);
    w.canvas.gc()->fillStyle = static_cast<uint8_t>(fill);
    d.Draw({{5, 5}, {50, 30}, {10, 60}});
    w.Draw({{5, 5}, {50, 30}, {10, 60}});
    EXPECT_EQ(Colours(d.canvas), Colours(w.canvas));
  }
}

// Coincident points: a dot in the cap's shape in the colour of the dash
// the offset starts in; nothing for an off dash of OnOffDash.
TEST(WideDash, CoincidentPointsDrawTheCapShape) {
  struct Case {
    int style, cap, offset;
    int painted;  // pixels painted
    uint32_t colour;
  } cases[] = {
      {LineOnOffDash, CapProjecting, 0, 36, kFg},  {LineOnOffDash, CapProjecting, 5, 0, 0},
      {LineDoubleDash, CapProjecting, 5, 36, kBg}, {LineOnOffDash, CapButt, 0, 0, 0},
      {LineDoubleDash, CapRound, 4, -1, kBg},
  };
  for (const Case& c : cases) {
    Style s;
    s.lineStyle = c.style;
    s.capStyle = c.cap;
    s.lineWidth = 6;
    s.dashOffset = c.offset;
    Dashed d(32, 32, s);
    d.Draw({{16, 16}, {16, 16}});
    int painted = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++)
        if (d.canvas.Paints(x, y)) {
          painted++;
          EXPECT_EQ(d.canvas.Pixel(x, y), c.colour);
        }
    if (c.painted >= 0) {
      EXPECT_EQ(painted, c.painted) << "cap " << c.cap << " offset " << c.offset << "\n" << d.canvas.Picture();
    } else {
      EXPECT_GT(painted, 20) << d.canvas.Picture();  // a disc of diameter 6
    }
    // The square starts lw/2 before the point.
    if (c.cap == CapProjecting && c.painted) {
      EXPECT_EQ(d.canvas.Paints(13, 13), 1);
    }
  }
}

}  // namespace

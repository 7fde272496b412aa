// Wide solid lines drawn on the reference canvas (plain per-pixel span,
// rectangle and point operations that count how often each pixel is
// written), checked against geometry: closed forms for axis-aligned lines,
// a distance oracle for slanted ones, single painting under xor for every
// join and cap, translation invariance, relative coordinates, the miter
// limit, outlined rectangles against closed mitered polylines,
// coordinates and widths at the ends of their ranges, and a composite clip
// (whose rows outside are never worked) changing no pixel inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mi/midash.h"
#include "mi/mipoly.h"
#include "mi/miwideline.h"
#include "regions/region.h"
#include "support/ref_canvas.h"

namespace {

using hwtest::CompositeClip;
using hwtest::RefCanvas;

struct Pt {
  int x, y;
};

struct Style {
  int width;
  int cap = CapButt;
  int join = JoinMiter;
  int alu = GXcopy;
};

void Apply(RefCanvas& c, const Style& s) {
  GCPtr gc = c.gc();
  gc->lineWidth = static_cast<uint16_t>(s.width);
  gc->capStyle = static_cast<unsigned>(s.cap);
  gc->joinStyle = static_cast<unsigned>(s.join);
  gc->alu = static_cast<uint8_t>(s.alu);
  gc->lineStyle = LineSolid;
  gc->fillStyle = FillSolid;
}

std::vector<DDXPointRec> Points(const std::vector<Pt>& pts, int dx = 0, int dy = 0) {
  std::vector<DDXPointRec> out;
  for (const Pt& p : pts) out.push_back({static_cast<int16_t>(p.x + dx), static_cast<int16_t>(p.y + dy)});
  return out;
}

void Draw(RefCanvas& c, const Style& s, const std::vector<Pt>& pts, int dx = 0, int dy = 0,
          int mode = CoordModeOrigin) {
  Apply(c, s);
  std::vector<DDXPointRec> p = Points(pts, dx, dy);
  miWideLine(c.drawable(), c.gc(), mode, static_cast<int>(p.size()), p.data());
}

// The painted pixels as 0/1.
std::vector<uint8_t> Coverage(const RefCanvas& c) {
  std::vector<uint8_t> out;
  for (int v : c.paints()) out.push_back(v != 0);
  return out;
}

const char* CapName(int cap) {
  static const char* names[] = {"NotLast", "Butt", "Round", "Projecting"};
  return names[cap & 3];
}
const char* JoinName(int join) {
  static const char* names[] = {"Miter", "Round", "Bevel", "?"};
  return names[join & 3];
}

// Polylines on a 64 x 64 canvas that turn both ways, double back, cross
// themselves, close, and carry zero-length and axis-aligned segments.
const std::vector<std::vector<Pt>> kShapes = {
    {{10, 10}, {50, 14}},
    {{12, 50}, {30, 12}, {52, 48}},
    {{10, 32}, {54, 32}, {14, 34}},  // doubles back: sharp joint
    {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}},  // closed square
    {{20, 8}, {44, 56}, {8, 30}, {56, 30}, {20, 8}},      // closed, self-crossing
    {{30, 30}, {30, 30}, {40, 22}, {40, 22}, {18, 20}},   // zero-length pieces
    {{8, 20}, {30, 21}, {31, 44}, {55, 45}, {56, 10}},    // near-axis turns
    {{32, 10}, {32, 54}},
    {{32, 32}, {32, 32}},  // all points the same
};

// ---- Single painting -------------------------------------------------------------

// Under xor every pixel of a polyline is written once, and the pixels are
// those the same polyline paints with copy, for every join, cap and width.
// One-pixel lines painted directly (copy) leave a joint to the segments
// when one of them already covers its pixel, where the collected form
// fills the joint's polygon: at width 1 the two may differ within a pixel
// of a vertex, and copy never paints more.
TEST(WideLine, XorPaintsEachPixelOnceAndCoversWhatCopyCovers) {
  for (int width : {1, 2, 3, 4, 5, 8, 13}) {
    for (int cap : {CapNotLast, CapButt, CapRound, CapProjecting}) {
      for (int join : {JoinMiter, JoinRound, JoinBevel}) {
        for (size_t i = 0; i < kShapes.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "width " << width << " cap " << CapName(cap) << " join "
                                          << JoinName(join) << " shape " << i);
          RefCanvas copy(64, 64), xored(64, 64);
          Draw(copy, {width, cap, join, GXcopy}, kShapes[i]);
          Draw(xored, {width, cap, join, GXxor}, kShapes[i]);
          EXPECT_LE(xored.MostPaints(), 1) << xored.Picture();
          EXPECT_EQ(xored.badSpans, 0);
          if (width > 1) {
            EXPECT_EQ(Coverage(xored), Coverage(copy)) << "xor:\n" << xored.Picture() << "copy:\n" << copy.Picture();
            continue;
          }
          for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
              if (xored.Paints(x, y) == (copy.Paints(x, y) != 0)) continue;
              EXPECT_TRUE(xored.Paints(x, y)) << "copy only at " << x << "," << y;
              bool nearVertex = false;
              for (const Pt& p : kShapes[i]) nearVertex |= std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1;
              EXPECT_TRUE(nearVertex) << "xor only at " << x << "," << y;
            }
        }
      }
    }
  }
}

// A lone point with round caps is one disc of diameter lw, made of two
// halves that must not overlap (painted under xor): the pixels nearer the
// point than lw / 2 and none further (those exactly at lw / 2 follow the
// fill rule: in on the top and left, out on the bottom and right), in a
// square lw wide.
TEST(WideLine, CoincidentPointsWithRoundCapsDrawOneDisc) {
  for (int width : {1, 2, 3, 5, 6, 9, 16, 21}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    RefCanvas c(48, 48);
    Draw(c, {width, CapRound, JoinMiter, GXxor}, {{24, 24}, {24, 24}, {24, 24}});
    EXPECT_EQ(c.MostPaints(), 1) << c.Picture();
    int x1 = 48, x2 = -1, y1 = 48, y2 = -1;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x)
        if (c.Paints(x, y)) {
          x1 = std::min(x1, x);
          x2 = std::max(x2, x);
          y1 = std::min(y1, y);
          y2 = std::max(y2, y);
        }
    ASSERT_GE(x2, x1);
    EXPECT_EQ(x2 - x1 + 1, width) << c.Picture();
    EXPECT_EQ(y2 - y1 + 1, width) << c.Picture();
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const int d2 = 4 * ((x - 24) * (x - 24) + (y - 24) * (y - 24)), r2 = width * width;
        int want = d2 < r2 ? 1 : d2 > r2 ? 0 : -1;
        if (want < 0 && (x != 24) != (y != 24)) want = x < 24 || y < 24;  // on an axis: the rule decides
        if (want >= 0) {
          EXPECT_EQ(c.Paints(x, y), want) << x << "," << y << "\n" << c.Picture();
        }
      }
  }
}

// ---- Closed forms ----------------------------------------------------------------

// Axis-aligned segments are rectangles: along the line from the first
// point to the last exclusive (butt and not-last caps), or half the width
// further at each end (projecting: lw >> 1 before, (lw + 1) >> 1 after);
// across it lw rows or columns starting lw >> 1 before the centre line.
TEST(WideLine, AxisAlignedSegmentsAreRectangles) {
  struct Case {
    Pt a, b;
  };
  const Case cases[] = {
      {{5, 10}, {15, 10}}, {{15, 10}, {5, 10}}, {{20, 4}, {20, 30}}, {{20, 30}, {20, 4}}, {{8, 8}, {9, 8}},
  };
  for (int width : {1, 2, 3, 4, 5, 7, 10}) {
    for (int cap : {CapNotLast, CapButt, CapProjecting}) {
      for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << width << " cap " << CapName(cap) << " (" << k.a.x << ","
                                        << k.a.y << ")-(" << k.b.x << "," << k.b.y << ")");
        RefCanvas c(48, 48);
        Draw(c, {width, cap}, {k.a, k.b});
        const bool horizontal = k.a.y == k.b.y;
        // Along the line, from the smaller end.
        int lo = horizontal ? std::min(k.a.x, k.b.x) : std::min(k.a.y, k.b.y);
        int hi = horizontal ? std::max(k.a.x, k.b.x) : std::max(k.a.y, k.b.y);  // exclusive
        if (cap == CapProjecting) {
          lo -= width >> 1;
          hi += (width + 1) >> 1;
        }
        const int across = (horizontal ? k.a.y : k.a.x) - (width >> 1);
        for (int y = 0; y < 48; ++y)
          for (int x = 0; x < 48; ++x) {
            const int along = horizontal ? x : y, side = horizontal ? y : x;
            const bool inside = along >= lo && along < hi && side >= across && side < across + width;
            ASSERT_EQ(c.Paints(x, y), inside ? 1 : 0) << x << "," << y << "\n" << c.Picture();
          }
      }
    }
  }
}

// The worked example: (0, 10) to (10, 10), lw 4: butt caps fill x 0 to 9
// on rows 8 to 11; projecting caps x -2 to 11 (drawn 5 pixels right).
TEST(WideLine, HorizontalExample) {
  for (int cap : {CapButt, CapProjecting}) {
    RefCanvas c(24, 16);
    Draw(c, {4, cap}, {{0, 10}, {10, 10}}, 5, 0);
    const int first = cap == CapButt ? 0 : -2, last = cap == CapButt ? 9 : 11;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(c.Paints(x, y), x - 5 >= first && x - 5 <= last && y >= 8 && y <= 11) << c.Picture();
  }
}

// ---- Segments against the ideal shape ----------------------------

// Where pixel centre (x, y) lies relative to the segment (x1, y1)-(x2, y2):
// t along it from the first point, s across it, both in pixels.
struct Frame {
  double t, s;
};
Frame Locate(Pt a, Pt b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  return {((x - a.x) * dx + (y - a.y) * dy) / len, ((x - a.x) * dy - (y - a.y) * dx) / len};
}

// A pixel centre inside the ideal body (half-width l across, [t0, t1]
// along; for round caps also discs of radius l at the ends) is painted and
// one outside is not. The only don't-cares are centres exactly on the
// boundary (within 1e-9), where the fill rule decides. (The line constants
// of the edges are rounded up to whole numbers before stepping; at whole
// pixel centres x*dy - y*dx is whole, so that changes no pixel.)
TEST(WideLine, SegmentsCoverTheirIdealBody) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(6, 58);
  int checkedInside = 0, checkedOutside = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Pt a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    if (trial % 8 == 0) b.y = a.y;  // some axis-aligned ones too
    if (trial % 8 == 1) b.x = a.x;
    if (a.x == b.x && a.y == b.y) continue;
    const int width = 1 + static_cast<int>(rng() % 24);
    const int cap = std::vector<int>{CapButt, CapProjecting, CapRound}[rng() % 3];
    SCOPED_TRACE(testing::Message() << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ") width " << width
                                    << " cap " << CapName(cap));
    RefCanvas c(64, 64);
    Draw(c, {width, cap}, {a, b});
    const double len = std::hypot(b.x - a.x, b.y - a.y), l = width / 2.0;
    constexpr double band = 1e-9;
    const double ext = cap == CapProjecting ? l : 0.0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const Frame f = Locate(a, b, x, y);
        const bool inBody = f.t > -ext + band && f.t < len + ext - band && std::fabs(f.s) < l - band;
        const bool outBody = f.t < -ext - band || f.t > len + ext + band || std::fabs(f.s) > l + band;
        bool in = inBody, out = outBody;
        if (cap == CapRound) {
          const double da = std::hypot(x - a.x, y - a.y), db = std::hypot(x - b.x, y - b.y);
          in = in || std::min(da, db) < l - band;
          out = out && std::min(da, db) > l + band;
        }
        if (in) {
          ++checkedInside;
          ASSERT_GT(c.Paints(x, y), 0) << x << "," << y << "\n" << c.Picture();
        } else if (out) {
          ++checkedOutside;
          ASSERT_EQ(c.Paints(x, y), 0) << x << "," << y << "\n" << c.Picture();
        }
      }
  }
  EXPECT_GT(checkedInside, 10000);
  EXPECT_GT(checkedOutside, 100000);
}

// ---- Joins ------------------------------------------------------------------------

// A join adds to the two bodies only near the joint: every pixel a joined
// polyline paints beyond the two separate segments lies within the miter
// length of the joint; round and bevel joins lie within the miter join.
TEST(WideLine, JoinsStayNearTheJointAndNestInTheMiter) {
  const std::vector<std::vector<Pt>> bends = {
      {{10, 50}, {32, 12}, {54, 50}}, {{8, 20}, {56, 24}, {20, 52}}, {{50, 8}, {14, 30}, {52, 56}},
      {{10, 10}, {40, 40}, {10, 56}}, {{8, 40}, {56, 40}, {56, 8}},
  };
  for (int width : {3, 6, 9}) {
    for (size_t i = 0; i < bends.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "width " << width << " bend " << i);
      const auto& p = bends[i];
      RefCanvas parts(64, 64);
      Draw(parts, {width}, {p[0], p[1]});
      Draw(parts, {width}, {p[1], p[2]});
      std::vector<uint8_t> joined[3];
      for (int join : {JoinMiter, JoinRound, JoinBevel}) {
        RefCanvas c(64, 64);
        Draw(c, {width, CapButt, join}, p);
        joined[join] = Coverage(c);
      }
      // The miter tip is at most width / (2 sin(angle / 2)) from the joint.
      const double ax = p[0].x - p[1].x, ay = p[0].y - p[1].y, bx = p[2].x - p[1].x, by = p[2].y - p[1].y;
      const double angle = std::acos((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by)));
      const double reach = width / (2 * std::sin(angle / 2)) + 1.5;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const size_t k = static_cast<size_t>(y) * 64 + x;
          for (int join : {JoinMiter, JoinRound, JoinBevel}) {
            EXPECT_TRUE(joined[join][k] || !parts.Paints(x, y)) << JoinName(join) << " lost " << x << "," << y;
            if (joined[join][k] && !parts.Paints(x, y)) {
              EXPECT_LE(std::hypot(x - p[1].x, y - p[1].y), reach) << JoinName(join) << " " << x << "," << y;
            }
          }
          EXPECT_TRUE(!joined[JoinBevel][k] || joined[JoinMiter][k]) << "bevel outside miter " << x << "," << y;
        }
    }
  }
}

// Joints sharper than 11 degrees are bevelled even when a miter is asked
// for: at about 10.2 degrees the miter join draws what the bevel draws; at
// about 12.05 degrees it draws more.
TEST(WideLine, MiterLimitTurnsSharpJointsIntoBevels) {
  struct Case {
    int rise;  // the second segment returns over 89 pixels, rising this much
    bool mitered;
  };
  for (const Case k : {Case{16, false}, Case{19, true}}) {
    SCOPED_TRACE(testing::Message() << "rise " << k.rise);
    const std::vector<Pt> pts = {{10, 20}, {100, 20}, {11, 20 + k.rise}};
    RefCanvas miter(128, 64), bevel(128, 64);
    Draw(miter, {6, CapButt, JoinMiter}, pts);
    Draw(bevel, {6, CapButt, JoinBevel}, pts);
    int extra = 0;
    for (size_t i = 0; i < miter.paints().size(); ++i) {
      ASSERT_TRUE(miter.paints()[i] || !bevel.paints()[i]);
      extra += miter.paints()[i] && !bevel.paints()[i];
    }
    if (k.mitered) {
      EXPECT_GT(extra, 5);
    } else {
      EXPECT_EQ(extra, 0);
    }
  }
}

// One-pixel lines painted directly: a bevel or round join adds the joint
// pixel only when neither segment leaves the joint toward the right or
// straight down (else that segment already covers it); a bevel also needs
// the two not to be parallel. Nothing else changes.
TEST(WideLine, OnePixelJoinsAddTheJointPixelOnlyWhereNoSegmentCoversIt) {
  struct Case {
    Pt in, out;  // from the joint back along the previous segment, and on along the next
    int join;
    int extra;   // paints the join adds at the joint
  };
  const Case cases[] = {
      {{-10, 3}, {-4, -10}, JoinBevel, 1},  {{0, -10}, {-10, 0}, JoinBevel, 1},  {{-7, -7}, {-9, 2}, JoinRound, 1},
      {{10, 0}, {-4, -10}, JoinBevel, 0},   {{-4, -10}, {10, 1}, JoinBevel, 0},  {{0, 10}, {-10, 0}, JoinBevel, 0},
      {{-10, 0}, {0, 10}, JoinRound, 0},    {{-10, 0}, {-20, 0}, JoinBevel, 0},  {{-10, 0}, {-20, 0}, JoinRound, 1},
      {{-6, -3}, {-12, -6}, JoinBevel, 0},
  };
  const Pt j{30, 30};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "in " << k.in.x << "," << k.in.y << " out " << k.out.x << "," << k.out.y
                                    << " " << JoinName(k.join));
    const Pt a{j.x + k.in.x, j.y + k.in.y}, b{j.x + k.out.x, j.y + k.out.y};
    RefCanvas joined(64, 64), parts(64, 64);
    Draw(joined, {1, CapButt, k.join}, {a, j, b});
    Draw(parts, {1, CapButt, k.join}, {a, j});
    Draw(parts, {1, CapButt, k.join}, {j, b});
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int extra = x == j.x && y == j.y ? k.extra : 0;
        ASSERT_EQ(joined.Paints(x, y), parts.Paints(x, y) + extra) << x << "," << y;
      }
  }
}

// A closed polyline (last point = first) is joined at its start: no caps,
// so projecting and butt caps draw the same; the open one differs.
TEST(WideLine, ClosedPolylinesAreJoinedNotCapped) {
  const std::vector<Pt> closed = {{12, 12}, {50, 16}, {30, 50}, {12, 12}};
  const std::vector<Pt> open = {{12, 12}, {50, 16}, {30, 50}, {13, 13}};
  for (int join : {JoinMiter, JoinRound, JoinBevel}) {
    SCOPED_TRACE(JoinName(join));
    RefCanvas butt(64, 64), projecting(64, 64), round(64, 64), openButt(64, 64), openProjecting(64, 64);
    Draw(butt, {7, CapButt, join}, closed);
    Draw(projecting, {7, CapProjecting, join}, closed);
    Draw(round, {7, CapRound, join}, closed);
    Draw(openButt, {7, CapButt, join}, open);
    Draw(openProjecting, {7, CapProjecting, join}, open);
    EXPECT_EQ(Coverage(projecting), Coverage(butt));
    EXPECT_EQ(Coverage(round), Coverage(butt));
    EXPECT_NE(Coverage(openProjecting), Coverage(openButt));
  }
}

// ---- Coordinates -----------------------------------------------------------------

// Moving every point, or the drawable's origin, moves the picture by the
// same amount; relative coordinates draw what the absolute list draws.
TEST(WideLine, TranslationAndRelativeCoordinates) {
  const Pt shifts[] = {{3, 0}, {0, 5}, {-4, 7}, {11, -6}};
  for (int width : {1, 2, 5, 8}) {
    for (int cap : {CapButt, CapRound, CapProjecting}) {
      for (int join : {JoinMiter, JoinRound, JoinBevel}) {
        for (int alu : {GXcopy, GXxor}) {
          for (size_t i = 0; i < kShapes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "width " << width << " cap " << CapName(cap) << " join "
                                            << JoinName(join) << " alu " << alu << " shape " << i);
            const Style s{width, cap, join, alu};
            RefCanvas base(80, 80);
            Draw(base, s, kShapes[i], 8, 8);
            // Relative form of the same list.
            std::vector<Pt> rel = kShapes[i];
            for (size_t j = rel.size() - 1; j > 0; --j) rel[j] = {rel[j].x - rel[j - 1].x, rel[j].y - rel[j - 1].y};
            rel[0] = {rel[0].x + 8, rel[0].y + 8};
            RefCanvas relative(80, 80);
            Draw(relative, s, rel, 0, 0, CoordModePrevious);
            EXPECT_EQ(Coverage(relative), Coverage(base));
            for (const Pt& d : shifts) {
              RefCanvas moved(80, 80), origin(80, 80);
              Draw(moved, s, kShapes[i], 8 + d.x, 8 + d.y);
              origin.SetOrigin(d.x, d.y);
              Draw(origin, s, kShapes[i], 8, 8);
              for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 80; ++x) {
                  const int sx = x - d.x, sy = y - d.y;
                  const int want = sx >= 0 && sy >= 0 && sx < 80 && sy < 80 ? base.Paints(sx, sy) : -1;
                  if (want < 0) continue;
                  ASSERT_EQ(moved.Paints(x, y), want) << "moved by " << d.x << "," << d.y;
                  ASSERT_EQ(origin.Paints(x, y), want) << "origin " << d.x << "," << d.y;
                }
            }
          }
        }
      }
    }
  }
}

// ---- Outlined rectangles ---------------------------------------------------------

// A solid mitered PolyRectangle paints exactly the closed five-point
// polyline around the rectangle, for every size (empty sides included)
// and width, with copy and with xor.
TEST(WideLine, RectanglesEqualClosedMiteredPolylines) {
  for (int width : {1, 2, 3, 4, 5, 6, 9}) {
    for (int w = 0; w <= 12; ++w) {
      for (int h = 0; h <= 12; ++h) {
        for (int alu : {GXcopy, GXxor}) {
          SCOPED_TRACE(testing::Message() << "width " << width << " rect " << w << "x" << h << " alu " << alu);
          RefCanvas rect(40, 40), line(40, 40);
          for (RefCanvas* c : {&rect, &line}) {
            Apply(*c, {width, CapButt, JoinMiter, alu});
            c->gc()->ops->Polylines = miWideLine;
          }
          xRectangle r{12, 14, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
          miPolyRectangle(rect.drawable(), rect.gc(), 1, &r);
          std::vector<DDXPointRec> p = Points({{12, 14}, {12 + w, 14}, {12 + w, 14 + h}, {12, 14 + h}, {12, 14}});
          miWideLine(line.drawable(), line.gc(), CoordModeOrigin, 5, p.data());
          ASSERT_EQ(Coverage(rect), Coverage(line)) << "rectangle:\n"
                                                    << rect.Picture() << "polyline:\n"
                                                    << line.Picture();
          if (alu == GXxor) {
            ASSERT_LE(rect.MostPaints(), 1) << rect.Picture();
          }
        }
      }
    }
  }
}

// ---- Ranges ----------------------------------------------------------------------

// Points at the ends of the 16-bit plane and widths up to 65535: every
// span handed on lies in the plane with a width >= 0, xor still paints
// once, and nothing faults (the sanitizers watch the arithmetic).
TEST(WideLine, ExtremeCoordinatesAndWidths) {
  const int coords[] = {-32768, -32767, -1, 0, 3, 7, 32766, 32767};
  std::mt19937 rng(11);
  auto pick = [&] { return coords[rng() % 8]; };
  int painted = 0;
  for (int trial = 0; trial < 16; ++trial) {
    std::vector<Pt> pts;
    const int n = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) pts.push_back({pick(), pick()});
    for (int width : {1, 2, 3, 255, 32767, 65535}) {
      const int cap = static_cast<int>(rng() % 4), join = static_cast<int>(rng() % 3);
      for (int alu : {GXcopy, GXxor}) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " width " << width << " cap " << CapName(cap)
                                        << " join " << JoinName(join) << " alu " << alu);
        RefCanvas c(8, 8);
        if (trial % 2) c.SetOrigin(-3, 2);
        Draw(c, {width, cap, join, alu}, pts);
        EXPECT_EQ(c.badSpans, 0);
        if (alu == GXxor) {
          EXPECT_LE(c.MostPaints(), 1);
        }
        painted += c.MostPaints() > 0;
      }
    }
  }
  EXPECT_GT(painted, 0);
}

// ---- The composite clip -----------------------------------------------------------

// The pieces of a wide line keep only the rows and columns the composite
// clip's box can show, and round caps and joins work only those rows, from
// wherever the clip starts in them. Inside the box that must give exactly
// what the whole pieces give there: the same pixels, each painted as often
// (xor: once), in each colour of a double-dashed line. Lines up to 65535
// wide are placed so that the box sees the middle of their discs, the
// circle's edge, or its top or bottom; dashed lines (up to 4097 wide) put
// round caps on centres off the pixel grid.
TEST(WideLine, CompositeClipChangesNoPixelInsideIt) {
  constexpr int kW = 64, kH = 48;
  const Box boxes[] = {{0, 0, kW, kH}, {9, 5, 47, 40}, {30, 20, 33, 22}};
  struct Placement {
    double ux, uy;  // where the line lies from the canvas, in line widths
  };
  const Placement placements[] = {{0, 0}, {0.49, 0.02}, {-0.3, 0.4}, {0.05, -0.51}, {0.36, 0.36}, {-0.02, 0.47}};
  const std::vector<Pt> shape = {{-14, 3}, {9, -6}, {4, 12}};
  struct Kind {
    int cap, join;
  };
  const Kind kinds[] = {{CapRound, JoinMiter}, {CapRound, JoinRound}, {CapRound, JoinBevel}, {CapButt, JoinRound}};
  std::vector<unsigned char> dashes = {5, 3, 9, 4};
  int compared = 0;
  for (int width : {3, 20, 255, 4097, 32767, 65535}) {
    for (const Kind& k : kinds) {
      for (int lineStyle : {LineSolid, LineOnOffDash, LineDoubleDash}) {
        // Dash caps are the same round pieces off the grid; at the largest
        // widths the unclipped drawing of each is slow to make.
        if (lineStyle != LineSolid && width > 4097) continue;
        for (int alu : {GXcopy, GXxor}) {
          for (size_t p = 0; p < std::size(placements); ++p) {
            // The widest lines take each placement once, in one of the
            // two raster operations.
            if (width > 4097 && (p % 2 == 0) != (alu == GXcopy)) continue;
            const size_t b = (p + static_cast<size_t>(alu)) % std::size(boxes);
            SCOPED_TRACE(testing::Message() << "width " << width << " cap " << CapName(k.cap) << " join "
                                            << JoinName(k.join) << " style " << lineStyle << " alu " << alu
                                            << " placement " << p << " box " << b);
            std::vector<DDXPointRec> pts;
            for (const Pt& q : shape) {
              const double x = kW / 2 + placements[p].ux * width + q.x, y = kH / 2 + placements[p].uy * width + q.y;
              pts.push_back({static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0)),
                             static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0))});
            }
            RefCanvas whole(kW, kH), clipped(kW, kH);
            for (RefCanvas* c : {&whole, &clipped}) {
              Apply(*c, {width, k.cap, k.join, alu});
              GCPtr gc = c->gc();
              gc->lineStyle = static_cast<unsigned>(lineStyle);
              gc->fgPixel = 1;
              gc->bgPixel = 2;
              gc->dash = dashes.data();
              gc->numInDashList = static_cast<uint32_t>(dashes.size());
              gc->dashOffset = static_cast<uint16_t>(p);
              if (p % 2) c->SetOrigin(-3, 2);
              c->SetClip({boxes[b]});
            }
            auto draw = [&](RefCanvas& c) {
              if (lineStyle == LineSolid)
                miWideLine(c.drawable(), c.gc(), CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
              else
                miWideDash(c.drawable(), c.gc(), CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
              c.gc()->dash = nullptr;
            };
            draw(whole);
            {
              CompositeClip clip(clipped, boxes[b]);
              draw(clipped);
            }
            ASSERT_EQ(clipped.paints(), whole.paints()) << "clipped:\n" << clipped.Picture() << "whole:\n"
                                                        << whole.Picture();
            ASSERT_EQ(clipped.pixels(), whole.pixels());
            compared += whole.MostPaints() > 0;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 200);
}

// A lone point with round caps is a disc however wide: on a small window
// that its circle crosses (or that lies inside it, or by its top), the
// pixels nearer the centre than lw / 2 are painted and those further are
// not (ties follow the fill rule and are not checked).
TEST(WideLine, HugeRoundDotsFollowTheirCircleOnASmallWindow) {
  constexpr int kSize = 40;
  struct Case {
    int width;
    int dx, dy;  // the centre from the window's middle
  };
  const Case cases[] = {
      {65535, -32767, 0}, {65535, 0, -32768}, {65535, 23170, -23170}, {65535, 100, -40},
      {32767, 16383, 5},  {32767, -11585, -11590}, {4097, 0, -2060}, {4096, 2048, 0}, {255, -120, 30},
  };
  for (const Case& k : cases) {
    for (int join : {JoinMiter, JoinRound}) {
      SCOPED_TRACE(testing::Message() << "width " << k.width << " centre " << k.dx << "," << k.dy << " join "
                                      << JoinName(join));
      const int cx = kSize / 2 + k.dx, cy = kSize / 2 + k.dy;
      RefCanvas c(kSize, kSize);
      CompositeClip clip(c, {0, 0, kSize, kSize});
      Draw(c, {k.width, CapRound, join}, {{cx, cy}, {cx, cy}});
      int in = 0, out = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const int64_t ddx = x - cx, ddy = y - cy;
          const int64_t d2 = 4 * (ddx * ddx + ddy * ddy), r2 = int64_t{k.width} * k.width;
          if (d2 == r2) continue;
          ASSERT_EQ(c.Paints(x, y) > 0, d2 < r2) << x << "," << y << "\n" << c.Picture();
          (d2 < r2 ? in : out)++;
        }
      EXPECT_GT(in, 0);
      if (std::abs(k.dx) + std::abs(k.dy) > 1000) {
        EXPECT_GT(out, 0);
      }
    }
  }
}

}  // namespace

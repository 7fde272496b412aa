// Filled arcs against plain references. A full ellipse is checked pixel by
// pixel against the pixel-centre rule in exact integer arithmetic: pixel
// (i, j) is filled when the point (i, j) lies inside the ellipse inscribed
// in the arc's box, and a point exactly on the outline is filled when the
// inside lies to its right (at the top and bottom points: below it).
// Slices are checked by how they combine: complementary pie slices
// partition the ellipse, and every slice lies within it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mi/mifillarc.h"
#include "support/ref_canvas.h"

namespace {

using hwtest::CompositeClip;
using hwtest::RefCanvas;

constexpr int kFull = 360 * 64;

// The pixel-centre rule with its tie rule for the ellipse in the box
// (x, y, w, h), in doubled coordinates so that everything is an integer.
bool InEllipse(int64_t x, int64_t y, int64_t w, int64_t h, int64_t i, int64_t j) {
  const int64_t X = 2 * i - (2 * x + w), Y = 2 * j - (2 * y + h);
  // X^2 / w^2 + Y^2 / h^2 against 1, scaled by w^2 h^2 (fits: 2^34 * 2^32).
  const __int128 v = static_cast<__int128>(X * X) * (h * h) + static_cast<__int128>(Y * Y) * (w * w);
  const __int128 r = static_cast<__int128>(w * w) * (h * h);
  if (v != r) return v < r;
  if (X != 0) return X < 0;  // the inside lies to the right of the left half
  return Y < 0;              // top point: the inside lies below
}

// Draws one arc on a fresh canvas; the canvas is larger than any arc here.
std::vector<int> Fill(RefCanvas& c, xArc arc, int arcMode = ArcPieSlice) {
  c.Clear();
  c.gc()->arcMode = arcMode;
  miPolyFillArc(c.drawable(), c.gc(), 1, &arc);
  return c.paints();
}

std::string Diff(const RefCanvas& c, const std::vector<int>& want) {
  std::string out;
  for (int y = 0; y < c.height(); y++) {
    bool any = false;
    std::string row;
    for (int x = 0; x < c.width(); x++) {
      const int got = c.Paints(x, y), w = want[static_cast<size_t>(y) * c.width() + x];
      row += got == w ? (got ? '#' : '.') : (got ? '+' : '-');
      any |= got != w;
    }
    if (any) out += std::to_string(y) + ": " + row + "\n";
  }
  return out;
}

TEST(FilledEllipses, EqualThePixelCentreRule) {
  RefCanvas c(180, 180);
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 24; w++)
    for (int h = 1; h <= 24; h++) sizes.push_back({w, h});
  for (int d : {31, 32, 63, 64, 100, 101, 150}) sizes.push_back({d, d});
  sizes.push_back({170, 7});
  sizes.push_back({9, 170});
  sizes.push_back({160, 121});
  for (auto [w, h] : sizes) {
    xArc arc{5, 3, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, kFull};
    Fill(c, arc);
    std::vector<int> want(c.paints().size());
    // A width-1 arc with an odd height is drawn as nothing.
    if (!(w == 1 && (h & 1)))
      for (int y = 0; y < c.height(); y++)
        for (int x = 0; x < c.width(); x++) want[static_cast<size_t>(y) * c.width() + x] = InEllipse(5, 3, w, h, x, y);
    ASSERT_EQ(c.paints(), want) << w << "x" << h << "\n" << Diff(c, want);
  }
}

TEST(FilledEllipses, LargeEllipsesAndCirclesEqualThePixelCentreRule) {
  // 801 wide takes the double-precision stepping, 800 the integer one;
  // circles always step in integers.
  RefCanvas c(1100, 520);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{800, 10}, {801, 10}, {1001, 500}, {1000, 37}, {12, 505}, {505, 505}}) {
    xArc arc{2, 4, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, kFull};
    Fill(c, arc);
    int wrong = 0;
    for (int y = 0; y < c.height(); y++)
      for (int x = 0; x < c.width(); x++) wrong += c.Paints(x, y) != (InEllipse(2, 4, w, h, x, y) ? 1 : 0);
    EXPECT_EQ(wrong, 0) << w << "x" << h;
  }
}

struct Slice {
  int width, height, angle1, angle2;
};

// Slices of various shapes: both ends in one half, ends on the axes, the
// end before the start, thin and odd sizes.
const std::vector<Slice> kSlices = {
    {40, 40, 0, 90 * 64},       {40, 40, 30 * 64, 60 * 64},    {41, 41, 45 * 64, 200 * 64},
    {41, 27, 60 * 64, 330 * 64}, {60, 21, 10 * 64, 170 * 64},  {60, 21, 190 * 64, 160 * 64},
    {33, 58, 90 * 64, 180 * 64}, {33, 58, 180 * 64, 90 * 64},  {33, 58, 270 * 64, 45 * 64},
    {17, 9, 1, 23000},          {2, 31, 100 * 64, 100 * 64},  {31, 2, 355 * 64, 10 * 64},
    {50, 50, 89 * 64, 2 * 64},  {50, 51, 359 * 64, 2 * 64},   {7, 8, 12 * 64, 77 * 64},
    {64, 40, 135 * 64, 90 * 64}, {64, 40, 315 * 64, 90 * 64},
};

TEST(FilledSlices, ComplementaryPiesPartitionTheEllipse) {
  RefCanvas c(80, 80);
  std::vector<Slice> slices = kSlices;
  std::mt19937 rng(11);
  for (int i = 0; i < 400; i++)
    slices.push_back({1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 70),
                      static_cast<int>(rng() % kFull), 1 + static_cast<int>(rng() % (kFull - 1))});
  for (const Slice& s : slices) {
    const xArc full{3, 5, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), 0, kFull};
    const std::vector<int> whole = Fill(c, full);
    c.Clear();
    c.gc()->arcMode = ArcPieSlice;
    xArc parts[2] = {{3, 5, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                      static_cast<int16_t>(s.angle1), static_cast<int16_t>(s.angle2)},
                     {3, 5, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                      static_cast<int16_t>((s.angle1 + s.angle2) % kFull), static_cast<int16_t>(kFull - s.angle2)}};
    miPolyFillArc(c.drawable(), c.gc(), 2, parts);
    EXPECT_EQ(c.paints(), whole) << s.width << "x" << s.height << " " << s.angle1 / 64.0 << "+" << s.angle2 / 64.0
                                 << "\n" << Diff(c, whole);
  }
}

TEST(FilledSlices, ChordsLieInTheEllipseAndCoverAtLeastTheirPie) {
  RefCanvas c(80, 80);
  for (const Slice& s : kSlices) {
    const xArc arc{3, 5, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                   static_cast<int16_t>(s.angle1), static_cast<int16_t>(s.angle2)};
    xArc full = arc;
    full.angle1 = 0;
    full.angle2 = kFull;
    const std::vector<int> whole = Fill(c, full);
    const std::vector<int> chord = Fill(c, arc, ArcChord);
    const std::vector<int> pie = Fill(c, arc, ArcPieSlice);
    int outside = 0, twice = 0, pieMissing = 0;
    for (size_t i = 0; i < whole.size(); i++) {
      outside += chord[i] && !whole[i];
      twice += chord[i] > 1;
      // A chord of less than half a turn lies within its pie, of more
      // than half a turn contains it.
      if (s.angle2 > kFull / 2) pieMissing += pie[i] && !chord[i];
      if (s.angle2 < kFull / 2) pieMissing += chord[i] && !pie[i];
    }
    EXPECT_EQ(outside, 0) << s.width << "x" << s.height << " " << s.angle1 / 64.0 << "+" << s.angle2 / 64.0;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(pieMissing, 0) << s.width << "x" << s.height << " " << s.angle1 / 64.0 << "+" << s.angle2 / 64.0
                             << "\n" << c.Picture();
  }
}

TEST(FilledSlices, AnglesNormalise) {
  // Each row: an arc and another spelling of the same arc.
  struct Case {
    xArc arc, same;
  } cases[] = {
      {{2, 2, 40, 30, 30 * 64, -60 * 64}, {2, 2, 40, 30, -30 * 64, 60 * 64}},
      {{2, 2, 40, 30, 400 * 64, 50 * 64}, {2, 2, 40, 30, 40 * 64, 50 * 64}},
      {{2, 2, 40, 30, -300 * 64, 50 * 64}, {2, 2, 40, 30, 60 * 64, 50 * 64}},
      {{2, 2, 40, 30, 10 * 64, 500 * 64}, {2, 2, 40, 30, 0, kFull}},
      {{2, 2, 40, 30, 10 * 64, -360 * 64}, {2, 2, 40, 30, 0, kFull}},
      {{2, 2, 41, 41, 123, -500 * 64}, {2, 2, 41, 41, 0, kFull}},
  };
  RefCanvas c(50, 40);
  for (int mode : {ArcPieSlice, ArcChord})
    for (const Case& k : cases) {
      const std::vector<int> want = Fill(c, k.same, mode);
      const std::vector<int> got = Fill(c, k.arc, mode);
      EXPECT_EQ(got, want) << k.arc.angle1 << " " << k.arc.angle2 << " mode " << mode << "\n" << Diff(c, want);
    }
}

TEST(FilledSlices, NothingForEmptyArcs) {
  RefCanvas c(40, 40);
  for (xArc arc : {xArc{2, 2, 30, 30, 45 * 64, 0}, xArc{2, 2, 0, 30, 0, kFull}, xArc{2, 2, 30, 0, 0, kFull},
                   xArc{2, 2, 1, 1, 0, kFull}, xArc{2, 2, 1, 7, 0, kFull}, xArc{2, 2, 1, 7, 0, 90 * 64}}) {
    Fill(c, arc);
    EXPECT_EQ(c.MostPaints(), 0) << arc.width << "x" << arc.height << " " << arc.angle2;
  }
  // A width-1 arc of even height draws.
  Fill(c, xArc{2, 2, 1, 6, 0, kFull});
  EXPECT_EQ(c.MostPaints(), 1);
}

TEST(FilledSlices, HalfChordOfAnEvenHeightIsTheUpperHalf) {
  // Both ends exact and on one row: no edges, only rows.
  RefCanvas c(40, 40);
  const xArc full{2, 2, 30, 20, 0, kFull};
  const std::vector<int> whole = Fill(c, full);
  Fill(c, xArc{2, 2, 30, 20, 0, 180 * 64}, ArcChord);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++)
      EXPECT_EQ(c.Paints(x, y), y < 2 + 10 ? whole[static_cast<size_t>(y) * 40 + x] : 0) << x << "," << y;
}

TEST(FilledArcs, XorPaintsEachPixelOnceAndTranslates) {
  RefCanvas c(120, 100);
  c.SetOrigin(7, 9);
  c.gc()->alu = GXxor;
  std::mt19937 rng(5);
  for (int i = 0; i < 300; i++) {
    xArc arc{static_cast<int16_t>(rng() % 40), static_cast<int16_t>(rng() % 30), static_cast<uint16_t>(rng() % 60),
             static_cast<uint16_t>(rng() % 60), static_cast<int16_t>(static_cast<int>(rng() % 46080) - 23040),
             static_cast<int16_t>(static_cast<int>(rng() % 50000) - 25000)};
    for (int mode : {ArcPieSlice, ArcChord}) {
      c.Clear();
      c.gc()->arcMode = mode;
      miPolyFillArc(c.drawable(), c.gc(), 1, &arc);
      ASSERT_LE(c.MostPaints(), 1) << arc.x << "," << arc.y << " " << arc.width << "x" << arc.height << " "
                                   << arc.angle1 << " " << arc.angle2 << " mode " << mode << "\n" << c.Picture();
      // Nothing above or left of the arc's box (moved by the origin).
      for (int y = 0; y < c.height(); y++)
        for (int x = 0; x < c.width(); x++)
          if (c.Paints(x, y)) {
            ASSERT_GE(x, arc.x + 7);
            ASSERT_GE(y, arc.y + 9);
            ASSERT_LE(x, arc.x + 7 + arc.width);
            ASSERT_LE(y, arc.y + 9 + arc.height);
          }
    }
  }
}

// Arcs far larger than the window, drawn through a composite clip of the
// window: the rows it cannot show are skipped over in one move of the
// stepper and its slice edges, and what shows is what stepping every row
// draws. The window shows rows from the arc's top to its bottom, the centre
// row and both halves of flat ellipses at once, with the outline in view.
TEST(FilledArcs, RowsSkippedOverAreThoseSteppingWouldGiveTheClip) {
  constexpr int kW = 64, kH = 48;
  RefCanvas c(kW, kH);
  CompositeClip clip(c, {0, 0, kW, kH});
  struct Size {
    int w, h;
  };
  // Circles step in integers, other ellipses over 800 in doubles.
  const Size sizes[] = {{65535, 65535}, {65000, 65000}, {40001, 40001}, {65534, 30001},
                        {30000, 801},   {1001, 65535},  {801, 800},     {65000, 40}};
  const double rows[] = {0, 0.0004, 0.3, 0.5, 0.7, 0.9996, 1};
  struct Angles {
    int a1, a2;
  };
  const Angles angles[] = {{0, kFull}, {30 * 64, 100 * 64}, {200 * 64, 120 * 64}, {350 * 64, 20 * 64}, {-45 * 64, 270 * 64}};
  int fills = 0, painted = 0;
  for (const Size& size : sizes)
    for (double f : rows)
      for (bool outline : {false, true}) {
        // The row at fraction f of the arc's height in the window's middle
        // row, and the outline there at its middle column (or the centre
        // column there).
        const double h2 = size.h / 2.0, w2 = size.w / 2.0, dy = f * size.h - h2;
        const double half = dy * dy < h2 * h2 ? w2 * std::sqrt(1 - dy * dy / (h2 * h2)) : 0;
        const int y = kH / 2 - static_cast<int>(std::lround(f * size.h));
        const int x = kW / 2 - static_cast<int>(std::lround(outline ? w2 - half : w2));
        if (y < INT16_MIN || x < INT16_MIN) continue;  // the plane cannot place that row in the window
        for (const Angles& a : angles)
          for (int mode : {ArcPieSlice, ArcChord}) {
            if (a.a2 == kFull && mode == ArcChord) continue;
            const xArc arc{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(size.w),
                           static_cast<uint16_t>(size.h), static_cast<int16_t>(a.a1), static_cast<int16_t>(a.a2)};
            miFillArcStepEveryRow = true;
            const std::vector<int> want = Fill(c, arc, mode);
            miFillArcStepEveryRow = false;
            const std::vector<int> got = Fill(c, arc, mode);
            ASSERT_EQ(got, want) << size.w << "x" << size.h << " at " << x << "," << y << " angles " << a.a1 << " "
                                 << a.a2 << " mode " << mode << "\n"
                                 << Diff(c, want);
            if (a.a2 == kFull) {
              for (int j = 0; j < kH; j++)
                for (int i = 0; i < kW; i++)
                  ASSERT_EQ(c.Paints(i, j), InEllipse(x, y, size.w, size.h, i, j) ? 1 : 0)
                      << size.w << "x" << size.h << " at " << x << "," << y << " pixel " << i << "," << j;
            }
            fills++;
            for (int v : got) painted += v;
          }
      }
  EXPECT_GT(painted, fills * 100);  // the placements do show the arcs
}

TEST(FilledArcs, ExtremeCoordinatesStayInThePlane) {
  // Arcs at and beyond the edges of the 16-bit plane, up to 65535 across:
  // every span handed on lies within the plane.
  RefCanvas c(64, 64);
  const int16_t xs[] = {-32768, -32000, -100, 0, 32000, 32767};
  const uint16_t sizes[] = {0, 1, 2, 801, 40000, 65535};
  for (int16_t x : xs)
    for (uint16_t w : sizes)
      for (uint16_t h : {uint16_t{3}, uint16_t{65535}, w})
        for (int16_t a2 : {int16_t{23040}, int16_t{5000}, int16_t{-17000}})
          for (int mode : {ArcPieSlice, ArcChord}) {
            xArc arc{x, static_cast<int16_t>(-x / 2), w, h, 1000, a2};
            c.gc()->arcMode = mode;
            miPolyFillArc(c.drawable(), c.gc(), 1, &arc);
          }
  EXPECT_EQ(c.badSpans, 0);
}

}  // namespace

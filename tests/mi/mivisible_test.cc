// Wide and dashed lines and arcs whose pieces reach far outside what can
// show: clipped to a part of the drawable they paint there exactly what
// they paint unclipped, whether their pieces are painted at once or
// gathered and merged first (raster operations that must not paint a pixel
// twice); and requests whose pieces cover the drawable thousands of times
// over finish, painting each pixel once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mi/miarc.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

namespace {

constexpr uint32_t kFg = 0x123456, kBg = 0x0f0f0f;

class Visible : public hwtest::ScreenFixture {
 protected:
  struct Style {
    int lineStyle, alu, lineWidth, cap, join;
    std::vector<uint8_t> dashes;
  };

  // Clears the pixmap and sets the GC's style and clip (none when empty).
  void Prepare(PixmapPtr pix, GCPtr gc, const Style& s, const std::vector<xRectangle>& clip) {
    ChangeGCVal clear[3];
    clear[0].val = GXcopy;
    clear[1].val = 0;
    clear[2].ptr = nullptr;  // no clip mask
    ASSERT_EQ(ChangeGC(gc, GCFunction | GCForeground | GCClipMask, clear), Success);
    ValidateGC(&pix->drawable, gc);
    xRectangle all = {0, 0, pix->drawable.width, pix->drawable.height};
    gc->ops->PolyFillRect(&pix->drawable, gc, 1, &all);
    ASSERT_EQ(hwtest::ChangeLineGC(gc, s.alu, kFg, kBg, s.lineWidth, s.lineStyle, s.cap, s.join), Success);
    ASSERT_EQ(SetDashes(gc, 0, static_cast<unsigned>(s.dashes.size()), s.dashes.data()), Success);
    if (!clip.empty()) {
      ASSERT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(clip.size()), const_cast<xRectangle*>(clip.data()), Unsorted),
                Success);
    }
    ValidateGC(&pix->drawable, gc);
  }

  static bool InClip(const std::vector<xRectangle>& clip, int x, int y) {
    for (const xRectangle& r : clip)
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
    return false;
  }
};

struct Shape {
  const char* name;
  std::vector<DDXPointRec> points;  // a polyline, or
  std::vector<xArc> arcs;           // arcs
};

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
          static_cast<int16_t>(a1), static_cast<int16_t>(a2)};
}

void Draw(PixmapPtr pix, GCPtr gc, const Shape& shape) {
  if (!shape.arcs.empty()) {
    std::vector<xArc> copy = shape.arcs;  // the scratch path moves them
    gc->ops->PolyArc(&pix->drawable, gc, static_cast<int>(copy.size()), copy.data());
    return;
  }
  std::vector<DDXPointRec> copy = shape.points;
  gc->ops->Polylines(&pix->drawable, gc, CoordModeOrigin, static_cast<int>(copy.size()), copy.data());
}

TEST_F(Visible, ClippedPiecesPaintWhatTheWholeDrawingPaintsThere) {
  const Shape shapes[] = {
      {"line far out both ways", {{-300, 10}, {400, 50}, {30, 500}}, {}},
      {"closed path", {{5, 5}, {60, 20}, {20, 60}, {5, 5}}, {}},
      {"long flat line", {{-30000, 30}, {30000, 34}}, {}},
      {"axis-aligned corner", {{-500, 12}, {40, 12}, {40, 900}}, {}},
      {"circle larger than the drawable", {}, {Arc(-48, 20, 160, 160, 0, 360 * 64)}},
      {"joined arcs partly out",
       {},
       {Arc(-20, 10, 80, 60, 30 * 64, 150 * 64), Arc(-20, 10, 80, 60, 180 * 64, 120 * 64)}},
      {"small arc", {}, {Arc(10, 12, 40, 30, 10 * 64, 300 * 64)}},
  };
  const std::vector<std::vector<xRectangle>> clips = {
      {{8, 16, 40, 30}},                     // one box inside
      {{-4, -4, 30, 20}, {34, 40, 40, 40}},  // two boxes over the edges
  };
  constexpr int kSize = 64;
  PixmapPtr pix = CreatePixmap(kSize, kSize, 24);
  ASSERT_NE(pix, nullptr);
  GCPtr gc = CreateGC(&pix->drawable);
  int round = 0;
  for (const Shape& shape : shapes)
    for (int lineStyle : {LineOnOffDash, LineDoubleDash})
      for (int alu : {GXcopy, GXxor}) {
        ++round;
        const bool arcs = !shape.arcs.empty();
        Style s{lineStyle, alu, arcs ? 3 + 9 * (round % 3) : 1 + 5 * (round % 4), CapButt + round % 3,
                (round / 3) % 3, round % 2 ? std::vector<uint8_t>{5, 3} : std::vector<uint8_t>{1, 2, 4}};
        SCOPED_TRACE(std::string(shape.name) + " style " + std::to_string(lineStyle) + " alu " +
                     std::to_string(alu) + " width " + std::to_string(s.lineWidth) + " cap " +
                     std::to_string(s.cap) + " join " + std::to_string(s.join));
        Prepare(pix, gc, s, {});
        Draw(pix, gc, shape);
        const std::vector<uint32_t> whole = hwtest::PixmapPixels(pix);
        int painted = 0;
        for (uint32_t p : whole) painted += p != 0;
        EXPECT_GT(painted, 20);
        for (const auto& clip : clips) {
          Prepare(pix, gc, s, clip);
          Draw(pix, gc, shape);
          const std::vector<uint32_t> clipped = hwtest::PixmapPixels(pix);
          int differ = 0;
          for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
              const size_t i = static_cast<size_t>(y) * kSize + x;
              differ += clipped[i] != (InClip(clip, x, y) ? whole[i] : 0u);
            }
          EXPECT_EQ(differ, 0) << "clip of " << clip.size() << " boxes";
        }
      }
}

// Requests whose pieces reach thousands of times past the drawable: only
// what the clip shows is worked on, and each pixel there is painted once.
TEST_F(Visible, HugePiecesFinishAndPaintEachPixelOnce) {
  constexpr int kSize = 48;
  PixmapPtr pix = CreatePixmap(kSize, kSize, 24);
  ASSERT_NE(pix, nullptr);
  GCPtr gc = CreateGC(&pix->drawable);
  const std::vector<xRectangle> clip = {{4, 6, 36, 30}};
  struct Case {
    const char* name;
    Style style;
    Shape shape;
    bool rectangle;   // drawn by PolyRectangle from the shape's first arc's box
    int top, bottom;  // rows [top, bottom) of the drawing wholly covered by the line
    // Arcs paint each colour once, the background first; where pieces of
    // both colours overlap a pixel gets both (lines cut the earlier one).
    bool bothColours;
  } cases[] = {
      // A 1000x1000 circle of line width 8000: 1500 dash pieces, each a
      // wedge thousands of pixels long; the ring covers the whole pixmap.
      {"dashed wide circle", {LineOnOffDash, GXcopy, 8000, CapButt, JoinMiter, {1}},
       {"", {}, {Arc(-300, -300, 1000, 1000, 0, 360 * 64)}}, false, 0, 0, false},
      {"double-dashed wide circle, xor", {LineDoubleDash, GXxor, 8000, CapButt, JoinMiter, {1}},
       {"", {}, {Arc(-300, -300, 1000, 1000, 0, 360 * 64)}}, false, 0, kSize, true},
      // A 32767x10 rectangle, line width 16: 65000 double dashes whose
      // pieces overlap where the two long sides meet.
      {"double-dashed long rectangle, xor", {LineDoubleDash, GXxor, 16, CapButt, JoinMiter, {1}},
       {"", {}, {Arc(-20, 20, 32767, 10, 0, 0)}}, true, 12, 38, false},
      // Width 65535: every piece is 65535 rows tall.
      {"double-dashed line of the largest width, xor", {LineDoubleDash, GXxor, 65535, CapRound, JoinRound, {1}},
       {"", {{-200, 10}, {300, 40}, {20, -90}}, {}}, false, 0, kSize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(pix, gc, c.style, clip);
    if (c.rectangle) {
      xRectangle r{c.shape.arcs[0].x, c.shape.arcs[0].y, c.shape.arcs[0].width, c.shape.arcs[0].height};
      gc->ops->PolyRectangle(&pix->drawable, gc, 1, &r);
    } else {
      Draw(pix, gc, c.shape);
    }
    const std::vector<uint32_t> px = hwtest::PixmapPixels(pix);
    int painted = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint32_t p = px[static_cast<size_t>(y) * kSize + x];
        if (!InClip(clip, x, y)) {
          ASSERT_EQ(p, 0u) << x << "," << y;
          continue;
        }
        painted += p != 0;
        // Never one colour twice; both colours only where arcs allow it.
        ASSERT_TRUE(p == 0 || p == kFg || p == kBg || (c.bothColours && p == (kFg ^ kBg)))
            << x << "," << y << " " << std::hex << p;
        if (y >= c.top && y < c.bottom) {
          ASSERT_NE(p, 0u) << x << "," << y;
        }
      }
    EXPECT_GT(painted, 100);
  }
}

}  // namespace

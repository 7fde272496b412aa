// The machine-independent polygon and line code run through the frame
// buffer: random polygons, outlined rectangles, wide segments and wide
// solid and dashed polylines drawn on pixmaps of every depth by the
// framebuffer GC's operations must leave the pixels the reference canvas
// (the same code over a plain per-pixel GC) leaves. Also: clipped drawing
// through many boxes is the unclipped drawing inside them (dashes run on
// as if unclipped), and a zero-width DoubleDash line's two colours make up
// the solid line without overlapping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fb/fb.h"
#include "mi/midash.h"
#include "mi/mipoly.h"
#include "mi/miwideline.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/ref_canvas.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Word;

constexpr int W = 70, H = 56;

// One random drawing: which operation and the GC state it runs with.
struct Drawing {
  enum Kind { Polygon, Rectangles, Segments, Lines } kind;
  int alu, lineWidth, lineStyle, capStyle, joinStyle, fillRule, shape, mode;
  Word fg, bg;
  std::vector<uint8_t> dashes;
  int dashOffset;
  std::vector<DDXPointRec> points;
  std::vector<xRectangle> rects;
  std::vector<xSegment> segs;

  std::string Describe() const {
    std::string s = "kind " + std::to_string(kind) + " alu " + std::to_string(alu) + " lw " +
                    std::to_string(lineWidth) + " style " + std::to_string(lineStyle) + " cap " +
                    std::to_string(capStyle) + " join " + std::to_string(joinStyle);
    return s;
  }
};

Drawing RandomDrawing(std::mt19937& rng, Word depthMask) {
  Drawing d{};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto coord = [&](int lo, int hi) { return static_cast<int16_t>(lo + pick(hi - lo + 1)); };
  d.kind = static_cast<Drawing::Kind>(pick(4));
  // Copy, xor (painted once) and a few others.
  const int alus[] = {GXcopy, GXxor, GXor, GXinvert, GXandReverse, GXequiv};
  d.alu = alus[pick(6)];
  d.lineWidth = 1 + pick(9);
  d.lineStyle = pick(3);
  d.capStyle = CapButt + pick(3);
  d.joinStyle = pick(3);
  d.fillRule = pick(2);
  d.shape = pick(2) ? Complex : Convex;
  d.mode = CoordModeOrigin;
  d.fg = static_cast<Word>(rng()) & depthMask;
  d.bg = static_cast<Word>(rng()) & depthMask;
  const int nd = 1 + pick(3);
  for (int i = 0; i < nd; i++) d.dashes.push_back(static_cast<uint8_t>(1 + pick(7)));
  d.dashOffset = pick(30);
  const int n = 2 + pick(5);
  for (int i = 0; i < n; i++) d.points.push_back({coord(-6, W + 6), coord(-6, H + 6)});
  if (d.kind == Drawing::Polygon) {
    d.points.push_back({coord(-6, W + 6), coord(-6, H + 6)});
    if (d.shape == Convex) {  // a slanted box: convex
      const int x = coord(-4, W - 10), y = coord(-4, H - 10), w = coord(3, 30), h = coord(3, 30);
      auto pt = [](int px, int py) { return DDXPointRec{static_cast<int16_t>(px), static_cast<int16_t>(py)}; };
      d.points = {pt(x, y), pt(x + w, y + 1), pt(x + w - 1, y + h), pt(x - 1, y + h - 2)};
    }
  }
  if (d.kind == Drawing::Rectangles)
    for (int i = 0; i < 3; i++)
      d.rects.push_back({coord(-4, W), coord(-4, H), static_cast<uint16_t>(pick(30)), static_cast<uint16_t>(pick(30))});
  if (d.kind == Drawing::Segments)
    for (int i = 0; i < 3; i++)
      d.segs.push_back({coord(-6, W + 6), coord(-6, H + 6), coord(-6, W + 6), coord(-6, H + 6)});
  if (d.kind == Drawing::Lines && pick(4) == 0) d.points.push_back(d.points.front());  // closed
  return d;
}

// The drawing on the reference canvas, through the same machine-
// independent entry points the framebuffer GC reaches.
void DrawOnCanvas(RefCanvas& c, const Drawing& d, std::vector<uint8_t>* storedDashes) {
  GCPtr gc = c.gc();
  gc->alu = static_cast<uint8_t>(d.alu);
  gc->fgPixel = d.fg;
  gc->bgPixel = d.bg;
  gc->lineWidth = static_cast<uint16_t>(d.lineWidth);
  gc->lineStyle = static_cast<uint8_t>(d.lineStyle);
  gc->capStyle = static_cast<uint8_t>(d.capStyle);
  gc->joinStyle = static_cast<uint8_t>(d.joinStyle);
  gc->fillRule = static_cast<uint8_t>(d.fillRule);
  *storedDashes = d.dashes;
  if (d.dashes.size() % 2) storedDashes->insert(storedDashes->end(), d.dashes.begin(), d.dashes.end());
  gc->dash = storedDashes->data();
  gc->numInDashList = static_cast<uint32_t>(storedDashes->size());
  gc->dashOffset = static_cast<uint16_t>(d.dashOffset);
  auto lines = [&](int mode, std::vector<DDXPointRec> pts) {
    if (gc->lineStyle == LineSolid)
      miWideLine(c.drawable(), gc, mode, static_cast<int>(pts.size()), pts.data());
    else
      miWideDash(c.drawable(), gc, mode, static_cast<int>(pts.size()), pts.data());
  };
  switch (d.kind) {
    case Drawing::Polygon: {
      std::vector<DDXPointRec> pts = d.points;
      miFillPolygon(c.drawable(), gc, d.shape, d.mode, static_cast<int>(pts.size()), pts.data());
      break;
    }
    case Drawing::Rectangles:
    case Drawing::Segments: {
      // The generic code hands outlines and segments to Polylines, which
      // the canvas records: replay them through the wide-line code.
      std::vector<xRectangle> rects = d.rects;
      std::vector<xSegment> segs = d.segs;
      if (d.kind == Drawing::Rectangles)
        miPolyRectangle(c.drawable(), gc, static_cast<int>(rects.size()), rects.data());
      else
        miPolySegment(c.drawable(), gc, static_cast<int>(segs.size()), segs.data());
      std::vector<RefCanvas::LineCall> calls = std::move(c.lineCalls);
      for (const RefCanvas::LineCall& call : calls) lines(call.mode, call.points);
      break;
    }
    case Drawing::Lines: lines(d.mode, d.points); break;
  }
  gc->dash = nullptr;
}

class FbMi : public ScreenKindFixture {
 protected:
  static Word Get(PixmapPtr p, int x, int y) {
    const auto* row = reinterpret_cast<const Word*>(static_cast<uint8_t*>(p->devPrivate.ptr) + y * p->devKind);
    return oracle::GetPixel(row, x, p->drawable.bitsPerPixel) & oracle::FullMask(p->drawable.depth);
  }
  static void Fill(PixmapPtr p, Word v) {
    auto* bytes = static_cast<uint8_t*>(p->devPrivate.ptr);
    std::memset(bytes, 0, static_cast<size_t>(p->devKind) * p->drawable.height);
    for (int y = 0; y < p->drawable.height; y++) {
      auto* row = reinterpret_cast<Word*>(bytes + y * p->devKind);
      for (int x = 0; x < p->drawable.width; x++) oracle::PutPixel(row, x, p->drawable.bitsPerPixel, v);
    }
  }
  GCPtr GCFor(PixmapPtr p, const Drawing& d) {
    GCPtr gc = CreateGC(
        &p->drawable,
        GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle | GCFillRule |
            GCDashOffset,
        {static_cast<uint32_t>(d.alu), d.fg, d.bg, static_cast<uint32_t>(d.lineWidth),
         static_cast<uint32_t>(d.lineStyle), static_cast<uint32_t>(d.capStyle), static_cast<uint32_t>(d.joinStyle),
         static_cast<uint32_t>(d.fillRule), static_cast<uint32_t>(d.dashOffset)});
    EXPECT_EQ(
        SetDashes(gc, static_cast<unsigned>(d.dashOffset), static_cast<unsigned>(d.dashes.size()), d.dashes.data()),
        Success);
    return gc;
  }
  static void DrawOnFb(PixmapPtr p, GCPtr gc, const Drawing& d) {
    ValidateGC(&p->drawable, gc);
    DrawablePtr dr = &p->drawable;
    std::vector<DDXPointRec> pts = d.points;
    std::vector<xRectangle> rects = d.rects;
    std::vector<xSegment> segs = d.segs;
    switch (d.kind) {
      case Drawing::Polygon:
        gc->ops->FillPolygon(dr, gc, d.shape, d.mode, static_cast<int>(pts.size()), pts.data());
        break;
      case Drawing::Rectangles: gc->ops->PolyRectangle(dr, gc, static_cast<int>(rects.size()), rects.data()); break;
      case Drawing::Segments: gc->ops->PolySegment(dr, gc, static_cast<int>(segs.size()), segs.data()); break;
      case Drawing::Lines: gc->ops->Polylines(dr, gc, d.mode, static_cast<int>(pts.size()), pts.data()); break;
    }
  }
};

TEST_P(FbMi, PolygonsAndWideLinesMatchTheReferenceCanvas) {
  std::mt19937 rng(17 + GetParam().depth + GetParam().fbBpp);
  for (int depth : PixmapDepths()) {
    SCOPED_TRACE(testing::Message() << "pixmap depth " << depth);
    const Word mask = oracle::FullMask(depth);
    PixmapPtr p = CreatePixmap(W, H, depth);
    ASSERT_NE(p, nullptr);
    int changed = 0;
    for (int round = 0; round < 60; round++) {
      const Drawing d = RandomDrawing(rng, mask);
      const Word background = static_cast<Word>(rng()) & mask;
      Fill(p, background);
      GCPtr gc = GCFor(p, d);
      DrawOnFb(p, gc, d);
      FreeGC(gc);
      RefCanvas c(W, H, depth);
      c.Clear(background);
      std::vector<uint8_t> stored;
      DrawOnCanvas(c, d, &stored);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          ASSERT_EQ(Get(p, x, y), c.Pixel(x, y))
              << "round " << round << " " << d.Describe() << " at " << x << "," << y << "\n"
              << c.Picture();
          changed += c.Pixel(x, y) != background;
        }
    }
    EXPECT_GT(changed, 0);
  }
}

// A clip of many boxes: every piece is what the unclipped drawing has
// inside the clip; dashes stand where the whole line's pattern puts them.
TEST_P(FbMi, ClippedDrawingIsTheUnclippedDrawingInsideTheClip) {
  std::mt19937 rng(23 + GetParam().depth);
  const int depth = screen()->rootDepth;
  const Word mask = oracle::FullMask(depth);
  PixmapPtr whole = CreatePixmap(W, H, depth), clipped = CreatePixmap(W, H, depth);
  for (int round = 0; round < 60; round++) {
    Drawing d = RandomDrawing(rng, mask);
    if (round % 2) d.kind = Drawing::Lines;  // the dashed ones most of all
    const Word background = static_cast<Word>(rng()) & mask;
    Fill(whole, background);
    Fill(clipped, background);
    GCPtr gw = GCFor(whole, d), gc = GCFor(clipped, d);
    std::vector<xRectangle> rects;
    for (int i = 0; i < 30; i++)
      rects.push_back({static_cast<int16_t>(rng() % W - 3), static_cast<int16_t>(rng() % H - 3),
                       static_cast<uint16_t>(1 + rng() % 12), static_cast<uint16_t>(1 + rng() % 12)});
    ASSERT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(rects.size()), rects.data(), Unsorted), Success);
    DrawOnFb(whole, gw, d);
    DrawOnFb(clipped, gc, d);
    ASSERT_GT(miRegionNumRects(gc->compositeClip), 1);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        Box hit;
        const bool in = miPointInRegion(gc->compositeClip, x, y, &hit);
        ASSERT_EQ(Get(clipped, x, y), in ? Get(whole, x, y) : background)
            << "round " << round << " " << d.Describe() << " at " << x << "," << y;
      }
    FreeGC(gw);
    FreeGC(gc);
  }
}

// Zero-width DoubleDash: the foreground and background dashes of a line
// light exactly the solid line's pixels, none of them twice (or-ing the two
// colours would show a pixel lit by both).
TEST_P(FbMi, ZeroWidthDoubleDashColoursMakeUpTheSolidLine) {
  std::mt19937 rng(29);
  const int depth = screen()->rootDepth;
  PixmapPtr solid = CreatePixmap(W, H, depth), dashed = CreatePixmap(W, H, depth);
  const std::vector<uint8_t> lists[] = {{4, 4}, {3}, {1, 2, 3}, {1, 1}, {9, 2}};
  for (int round = 0; round < 100; round++) {
    Drawing d{};
    d.kind = Drawing::Segments;
    d.lineWidth = 0;
    d.capStyle = round % 2 ? CapButt : CapNotLast;
    d.fg = 1;
    d.bg = 2;
    d.dashes = lists[round % 5];
    d.dashOffset = static_cast<int>(rng() % 20);
    d.segs = {{static_cast<int16_t>(rng() % (W + 20) - 10), static_cast<int16_t>(rng() % (H + 20) - 10),
               static_cast<int16_t>(rng() % (W + 20) - 10), static_cast<int16_t>(rng() % (H + 20) - 10)}};
    Fill(solid, 0);
    Fill(dashed, 0);
    d.alu = GXcopy;
    d.lineStyle = LineSolid;
    GCPtr gs = GCFor(solid, d);
    DrawOnFb(solid, gs, d);
    d.alu = GXor;
    d.lineStyle = LineDoubleDash;
    GCPtr gd = GCFor(dashed, d);
    DrawOnFb(dashed, gd, d);
    int fg = 0, bg = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const Word s = Get(solid, x, y), v = Get(dashed, x, y);
        ASSERT_TRUE(s ? (v == 1 || v == 2) : v == 0) << "round " << round << " at " << x << "," << y << ": " << v;
        fg += v == 1;
        bg += v == 2;
      }
    if (d.segs[0].x1 >= 0 && d.segs[0].x1 < W && d.segs[0].y1 >= 0 && d.segs[0].y1 < H &&
        (d.segs[0].x1 != d.segs[0].x2 || d.segs[0].y1 != d.segs[0].y2)) {
      EXPECT_GT(fg + bg, 0);
    }
    FreeGC(gs);
    FreeGC(gd);
  }
}

// Dashed wide lines at the ends of the 16-bit plane and widths up to the
// largest: every piece is computed in wide enough arithmetic and narrowed
// only when stored, so nothing overflows (the sanitizers watch) and a
// double-dashed line through the pixmap still paints all of it.
// One screen kind is enough here: the arithmetic is the machine-
// independent code's.
class FbMiEdges : public FbMi {};

TEST_P(FbMiEdges, DashedLinesAtTheEdgesOfThePlane) {
  const int depth = screen()->rootDepth;
  PixmapPtr p = CreatePixmap(32, 32, depth);
  const int16_t far[] = {-32768, -20000, 0, 16, 32767};
  struct Width {
    int lineWidth;
    std::vector<uint8_t> dashes;
  } widths[] = {{1, {1, 1}}, {7, {3, 5}}, {3000, {255, 255}}, {65535, {255}}};
  int round = 0;
  for (const Width& w : widths)
    for (int style : {LineOnOffDash, LineDoubleDash})
      for (int cap : {CapButt, CapRound, CapProjecting}) {
        Drawing d{};
        d.kind = Drawing::Lines;
        // Painted directly (single painting through span groups costs the
        // square of the pieces, which these lines have thousands of).
        d.alu = GXcopy;
        d.lineWidth = w.lineWidth;
        d.lineStyle = style;
        d.capStyle = cap;
        d.joinStyle = round % 3;
        d.fg = 1;
        d.bg = 2;
        d.dashes = w.dashes;
        d.dashOffset = round * 37;
        d.mode = round % 4 == 3 ? CoordModePrevious : CoordModeOrigin;
        for (int i = 0; i < 3; i++) d.points.push_back({far[(round + 2 * i) % 5], far[(round * 3 + i) % 5]});
        round++;
        Fill(p, 0);
        GCPtr gc = GCFor(p, d);
        DrawOnFb(p, gc, d);
        FreeGC(gc);
        // A horizontal line through the pixmap from far outside it.
        d.points = {{-32768, 16}, {32767, 16}};
        d.mode = CoordModeOrigin;
        Fill(p, 0);
        gc = GCFor(p, d);
        DrawOnFb(p, gc, d);
        FreeGC(gc);
        int lit = 0;
        for (int x = 0; x < 32; x++) lit += Get(p, x, 16) != 0;
        // Every pixel of a double-dashed line gets one colour or the other.
        if (style == LineDoubleDash && d.alu == GXcopy) {
          EXPECT_EQ(lit, 32) << "lw " << w.lineWidth << " cap " << cap;
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbMi,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);
INSTANTIATE_TEST_SUITE_P(Depth24, FbMiEdges, testing::Values(ScreenKind{24, 0}), ScreenKindName);

}  // namespace
}  // namespace hwtest

// Zero-width segments, polylines and points drawn by the frame buffer,
// checked pixel by pixel against a plain model: the closed-form pixels of
// each line, painted one at a time with the raster operation's truth table
// and the plane mask, on pixmaps of every bits per pixel the renderer
// draws (the per-depth paths at 8, 16, 24 and 32, the mask writer at 1 and
// 4). Also: the per-depth paths equal the general path, clipped drawing
// equals unclipped drawing inside the clip (dash pattern included), and
// coordinates at the edges of the 16-bit plane draw without faults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "fb/fbline.h"
#include "dix/resource.h"
#include "mi/miscrinit.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "support/zeroline_oracle.h"

namespace hwtest {
namespace {

struct Format {
  int depth, bpp;
};
constexpr Format kFormats[] = {{24, 32}, {24, 24}, {16, 16}, {8, 8}, {4, 4}, {1, 1}};

uint32_t DepthMask(int depth) { return depth >= 32 ? 0xffffffffu : (1u << depth) - 1; }

// The raster operation bit by bit from its truth table.
uint32_t ApplyRop(int rop, uint32_t src, uint32_t dst) {
  uint32_t out = 0;
  for (int i = 0; i < 32; i++) {
    const int s = (src >> i) & 1, d = (dst >> i) & 1;
    const int index = (s ? 0 : 2) + (d ? 0 : 1);
    out |= static_cast<uint32_t>((rop >> index) & 1) << i;
  }
  return out;
}

void Scribble(PixmapPtr p, uint32_t seed) {
  std::mt19937 rng(seed);
  uint8_t* bytes = static_cast<uint8_t*>(p->devPrivate.ptr);
  for (size_t i = 0; i < static_cast<size_t>(p->devKind) * p->drawable.height; i++)
    bytes[i] = static_cast<uint8_t>(rng());
}

// The model: pixels painted one at a time.
struct Model {
  int width, height, depth;
  std::vector<uint32_t> pixels;
  int rop = GXcopy;
  uint32_t planes = ~0u;
  std::function<bool(int64_t, int64_t)> visible = [](int64_t, int64_t) { return true; };

  explicit Model(PixmapPtr p) : width(p->drawable.width), height(p->drawable.height), depth(p->drawable.depth) {
    pixels = PixmapPixels(p);
  }
  void Paint(int64_t x, int64_t y, uint32_t pixel) {
    if (x < 0 || y < 0 || x >= width || y >= height || !visible(x, y)) return;
    uint32_t& d = pixels[static_cast<size_t>(y * width + x)];
    const uint32_t r = ApplyRop(rop, pixel, d);
    d = ((r & planes) | (d & ~planes)) & DepthMask(depth);
  }
};

// Which pixels of a dashed line are drawn: pixel index g (from the start
// of the pattern) is in an even element or an odd one.
bool EvenDash(const std::vector<uint8_t>& dashes, uint64_t g) {
  uint64_t total = 0;
  for (uint8_t d : dashes) total += d;
  g %= total;
  for (size_t i = 0;; i = (i + 1) % dashes.size()) {
    if (g < dashes[i]) return i % 2 == 0;
    g -= dashes[i];
  }
}

struct Style {
  int rop = GXcopy;
  uint32_t planes = ~0u;
  uint32_t fg = 1, bg = 0;
  int lineStyle = LineSolid;
  int capStyle = CapButt;
  std::vector<uint8_t> dashes;  // as SetDashes takes them (odd lists doubled)
  int dashOffset = 0;
};

// Paints line pixels 0 .. n-1 of o into the model, dash index starting at
// offset.
void ModelLine(Model& m, const Style& s, const ZeroLineOracle& o, int64_t n, uint64_t offset) {
  std::vector<uint8_t> dashes = s.dashes;
  if (dashes.size() % 2) dashes.insert(dashes.end(), s.dashes.begin(), s.dashes.end());
  // Only the pixels that can land on the pixmap (lines may be 65535 long).
  int64_t first = 0, last = -1;
  if (!o.InBox(0, 0, m.width - 1, m.height - 1, &first, &last)) return;
  for (int64_t k = first; k < n && k <= last; k++) {
    const LinePixel p = o.At(k);
    if (s.lineStyle == LineSolid || EvenDash(dashes, offset + k))
      m.Paint(p.x, p.y, s.fg);
    else if (s.lineStyle == LineDoubleDash)
      m.Paint(p.x, p.y, s.bg);
  }
}

class FbLines : public ScreenFixture {
 protected:
  PixmapPtr NewPixmap(Format f, int width, int height, uint32_t seed) {
    PixmapPtr p = fbCreatePixmapBpp(screen(), width, height, f.depth, f.bpp);
    if (p) {
      own_.push_back(p);
      Scribble(p, seed);
    }
    return p;
  }
  void TearDown() override {
    for (PixmapPtr p : own_) screen()->DestroyPixmap(p);
    own_.clear();
    if (biasChanged_) miSetZeroLineBias(screen(), miDefaultZeroLineBias);
    ScreenFixture::TearDown();
  }
  void SetBias(unsigned bias) {
    miSetZeroLineBias(screen(), bias);
    biasChanged_ = true;
  }
  unsigned Bias() { return fbZeroLineBias(&root()->drawable); }

  GCPtr StyledGC(PixmapPtr p, const Style& s) {
    const uint32_t mask = GCFunction | GCPlaneMask | GCForeground | GCBackground | GCLineStyle | GCCapStyle;
    GCPtr gc = CreateGC(&p->drawable, mask,
                        {static_cast<uint32_t>(s.rop), s.planes, s.fg, s.bg, static_cast<uint32_t>(s.lineStyle),
                         static_cast<uint32_t>(s.capStyle)});
    if (gc && !s.dashes.empty()) {
      EXPECT_EQ(SetDashes(gc, static_cast<unsigned>(s.dashOffset), static_cast<unsigned>(s.dashes.size()),
                          s.dashes.data()),
                Success);
    }
    return gc;
  }

  std::vector<PixmapPtr> own_;
  bool biasChanged_ = false;
};

std::vector<xSegment> RandomSegments(std::mt19937& rng, int n, int lo, int hi) {
  std::uniform_int_distribution<int> c(lo, hi);
  std::vector<xSegment> out;
  for (int i = 0; i < n; i++)
    out.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)),
                   static_cast<int16_t>(c(rng))});
  return out;
}

void ModelSegments(Model& m, const Style& s, const std::vector<xSegment>& segs, unsigned bias) {
  for (const xSegment& g : segs) {
    const ZeroLineOracle o(g.x1, g.y1, g.x2, g.y2, bias);
    ModelLine(m, s, o, o.Major() + (s.capStyle != CapNotLast ? 1 : 0), static_cast<uint64_t>(s.dashOffset));
  }
}

// Segments at every format, with raster operations that read and that do
// not read the destination, a partial plane mask, both cap styles and
// three bias words; some segments leave the pixmap (clipped) and some stay
// in it (the per-depth path).
TEST_F(FbLines, SegmentsMatchTheModel) {
  std::mt19937 rng(7);
  const int rops[] = {GXcopy, GXxor, GXinvert, GXand, GXorReverse};
  for (const Format f : kFormats) {
    for (unsigned bias : {0u, 0xffu, 0xd8u}) {
      SetBias(bias);
      for (int rop : rops) {
        for (int cap : {CapNotLast, CapButt}) {
          SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " bias " << bias << " rop " << rop << " cap " << cap);
          PixmapPtr p = NewPixmap(f, 37, 29, rng());
          ASSERT_NE(p, nullptr);
          Style s;
          s.rop = rop;
          s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
          s.planes = rop == GXxor ? static_cast<uint32_t>(rng()) : ~0u;
          s.capStyle = cap;
          GCPtr gc = StyledGC(p, s);
          ASSERT_NE(gc, nullptr);
          Model m(p);
          m.rop = rop;
          m.planes = s.planes;
          std::vector<xSegment> segs = RandomSegments(rng, 40, -10, 45);
          ::ValidateGC(&p->drawable, gc);
          gc->ops->PolySegment(&p->drawable, gc, static_cast<int>(segs.size()), segs.data());
          ModelSegments(m, s, segs, bias);
          ASSERT_EQ(PixmapPixels(p), m.pixels);
        }
      }
    }
  }
}

// Polylines in both coordinate modes: each joint is painted once, the end
// point by the cap; dashes run on across joints.
TEST_F(FbLines, PolylinesMatchTheModel) {
  std::mt19937 rng(11);
  for (const Format f : kFormats) {
    for (int lineStyle : {LineSolid, LineOnOffDash, LineDoubleDash}) {
      for (int mode : {CoordModeOrigin, CoordModePrevious}) {
        SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " style " << lineStyle << " mode " << mode);
        PixmapPtr p = NewPixmap(f, 41, 33, rng());
        Style s;
        s.rop = GXxor;
        s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
        s.bg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
        s.lineStyle = lineStyle;
        s.dashes = {3, 1, 4};
        s.dashOffset = 5;
        GCPtr gc = StyledGC(p, s);
        Model m(p);
        m.rop = s.rop;
        std::uniform_int_distribution<int> c(-8, 48);
        std::vector<DDXPointRec> abs;
        for (int i = 0; i < 12; i++) abs.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))});
        std::vector<DDXPointRec> given = abs;
        if (mode == CoordModePrevious)
          for (size_t i = abs.size() - 1; i > 0; i--)
            given[i] = {static_cast<int16_t>(abs[i].x - abs[i - 1].x), static_cast<int16_t>(abs[i].y - abs[i - 1].y)};
        ::ValidateGC(&p->drawable, gc);
        gc->ops->Polylines(&p->drawable, gc, mode, static_cast<int>(given.size()), given.data());
        uint64_t offset = static_cast<uint64_t>(s.dashOffset);
        for (size_t i = 0; i + 1 < abs.size(); i++) {
          const ZeroLineOracle o(abs[i].x, abs[i].y, abs[i + 1].x, abs[i + 1].y, Bias());
          const bool last = i + 2 == abs.size();
          ModelLine(m, s, o, o.Major() + (last ? 1 : 0), offset);
          offset += static_cast<uint64_t>(o.Major() + (last ? 1 : 0));
        }
        ASSERT_EQ(PixmapPixels(p), m.pixels);
      }
    }
  }
}

// The per-depth paths (one clip box, solid) and the general path draw the
// same pixels, whether segments stay inside the box or cross it, for
// diagonals at exactly 45 degrees too.
TEST_F(FbLines, PerDepthPathsEqualTheGeneralPath) {
  std::mt19937 rng(3);
  for (const Format f : kFormats) {
    if (f.bpp < 8) continue;
    for (int rop : {GXcopy, GXxor}) {
      SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rop " << rop);
      const uint32_t seed = rng();
      PixmapPtr fast = NewPixmap(f, 50, 40, seed), general = NewPixmap(f, 50, 40, seed);
      Style s;
      s.rop = rop;
      s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      GCPtr gcFast = StyledGC(fast, s), gcGeneral = StyledGC(general, s);
      std::vector<xSegment> segs = RandomSegments(rng, 60, -20, 70);
      for (int16_t i = 0; i < 30; i += 3) segs.push_back({i, 0, static_cast<int16_t>(i + 25), 25});
      for (int16_t i = 0; i < 10; i++) segs.push_back({static_cast<int16_t>(2 + i), static_cast<int16_t>(3 * i), 45,
                                                       static_cast<int16_t>(3 * i)});  // horizontal spans
      ::ValidateGC(&fast->drawable, gcFast);
      ::ValidateGC(&general->drawable, gcGeneral);
      fbPolySegment(&fast->drawable, gcFast, static_cast<int>(segs.size()), segs.data());
      fbZeroSegment(&general->drawable, gcGeneral, static_cast<int>(segs.size()), segs.data());
      ASSERT_EQ(PixmapPixels(fast), PixmapPixels(general));

      // An open polyline (a closed one differs by design: the per-depth
      // path paints the shared start once).
      std::vector<DDXPointRec> pts;
      std::uniform_int_distribution<int> c(-10, 60);
      for (int i = 0; i < 20; i++) pts.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))});
      pts.push_back({static_cast<int16_t>(pts.front().x + 1), pts.front().y});
      std::vector<DDXPointRec> copy = pts;
      fbPolyLine(&fast->drawable, gcFast, CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
      fbZeroLine(&general->drawable, gcGeneral, CoordModeOrigin, static_cast<int>(copy.size()), copy.data());
      ASSERT_EQ(PixmapPixels(fast), PixmapPixels(general));
    }
  }
}

// Each per-depth stepper draws what the mask writer draws for the same
// walk, solid and dashed, for every octant, with raster operations that
// store and that read the destination.
TEST_F(FbLines, PerDepthSteppersEqualTheMaskWriter) {
  struct Pair {
    int bpp;
    FbBres solid, dash;
  } pairs[] = {{8, fbBresSolid8, fbBresDash8},
               {16, fbBresSolid16, fbBresDash16},
               {24, fbBresSolid24, fbBresDash24},
               {32, fbBresSolid32, fbBresDash32}};
  std::mt19937 rng(5);
  for (const Pair& pair : pairs) {
    for (int rop : {GXcopy, GXxor, GXandInverted}) {
      SCOPED_TRACE(testing::Message() << "rop " << rop);
      const Format f{pair.bpp == 32 ? 24 : pair.bpp, pair.bpp};
      const uint32_t seed = rng();
      PixmapPtr a = NewPixmap(f, 40, 40, seed), b = NewPixmap(f, 40, 40, seed);
      Style s;
      s.rop = rop;
      s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      s.bg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      s.lineStyle = LineDoubleDash;
      s.dashes = {2, 5, 1, 3};
      GCPtr ga = StyledGC(a, s), gb = StyledGC(b, s);
      ::ValidateGC(&a->drawable, ga);
      ::ValidateGC(&b->drawable, gb);
      for (int octant = 0; octant < 8; octant++) {
        const int sdx = (octant & 4) ? -1 : 1, sdy = (octant & 2) ? -1 : 1, axis = (octant & 1) ? Y_AXIS : X_AXIS;
        const int major = 15, minor = 4 + octant;
        for (int dash = 0; dash < 2; dash++) {
          FbBres unit = dash ? pair.dash : pair.solid, general = dash ? fbBresDash : fbBresSolid;
          unit(&a->drawable, ga, 3 * octant, sdx, sdy, axis, 20, 20, -major, 2 * minor, -2 * major, major + 1);
          general(&b->drawable, gb, 3 * octant, sdx, sdy, axis, 20, 20, -major, 2 * minor, -2 * major, major + 1);
          ASSERT_EQ(PixmapPixels(a), PixmapPixels(b)) << "bpp " << pair.bpp << " octant " << octant << " dashed " << dash;
        }
      }
    }
  }
}

// A clip of many rectangles: every piece of every line is what the
// unclipped line has inside the clip, the dash pattern included (pieces
// start where the whole line's pattern stands).
TEST_F(FbLines, ClippedDrawingIsTheUnclippedDrawingInsideTheClip) {
  std::mt19937 rng(9);
  for (const Format f : {Format{24, 32}, Format{8, 8}, Format{1, 1}}) {
    for (int lineStyle : {LineSolid, LineOnOffDash, LineDoubleDash}) {
      SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " style " << lineStyle);
      const uint32_t seed = rng();
      PixmapPtr whole = NewPixmap(f, 60, 50, seed), clipped = NewPixmap(f, 60, 50, seed);
      Style s;
      s.rop = GXxor;
      s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      s.bg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      s.fg |= 1;  // xor with 0 would show nothing
      s.lineStyle = lineStyle;
      s.dashes = {4, 2, 1};
      s.dashOffset = 2;
      GCPtr gw = StyledGC(whole, s), gc = StyledGC(clipped, s);
      std::vector<xRectangle> rects;
      std::uniform_int_distribution<int> pos(-5, 58), size(1, 14);
      for (int i = 0; i < 25; i++)
        rects.push_back({static_cast<int16_t>(pos(rng)), static_cast<int16_t>(pos(rng)),
                         static_cast<uint16_t>(size(rng)), static_cast<uint16_t>(size(rng))});
      ASSERT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(rects.size()), rects.data(), Unsorted), Success);
      ::ValidateGC(&whole->drawable, gw);
      ::ValidateGC(&clipped->drawable, gc);
      ASSERT_GT(miRegionNumRects(gc->compositeClip), 1);
      std::vector<xSegment> segs = RandomSegments(rng, 30, -30, 90);
      std::vector<DDXPointRec> pts;
      for (int i = 0; i < 8; i++) pts.push_back({static_cast<int16_t>(pos(rng)), static_cast<int16_t>(pos(rng))});
      std::vector<DDXPointRec> pts2 = pts;
      std::vector<uint32_t> before = PixmapPixels(whole);
      gw->ops->PolySegment(&whole->drawable, gw, static_cast<int>(segs.size()), segs.data());
      gc->ops->PolySegment(&clipped->drawable, gc, static_cast<int>(segs.size()), segs.data());
      gw->ops->Polylines(&whole->drawable, gw, CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
      gc->ops->Polylines(&clipped->drawable, gc, CoordModeOrigin, static_cast<int>(pts2.size()), pts2.data());
      std::vector<uint32_t> w = PixmapPixels(whole), c = PixmapPixels(clipped);
      int inside = 0, changed = 0;
      for (int y = 0; y < 50; y++)
        for (int x = 0; x < 60; x++) {
          const size_t i = static_cast<size_t>(y * 60 + x);
          Box hit;
          const bool in = miPointInRegion(gc->compositeClip, x, y, &hit);
          inside += in;
          changed += in && w[i] != before[i];
          ASSERT_EQ(c[i], in ? w[i] : before[i]) << "pixel " << x << "," << y;
        }
      EXPECT_GT(changed, 0);
      EXPECT_GT(inside, 0);
    }
  }
}

// Dash lists as the GC keeps them: [3] behaves as [3, 3]; an offset past
// the total wraps.
TEST_F(FbLines, DashListsAndOffsets) {
  struct Case {
    std::vector<uint8_t> dashes;
    int offset;
  } cases[] = {{{3}, 0}, {{3}, 7}, {{2, 5}, 100}, {{1, 1, 6}, 13}};
  std::mt19937 rng(2);
  for (const Case& dc : cases) {
    PixmapPtr p = NewPixmap({24, 32}, 64, 8, rng());
    Style s;
    s.fg = 0x123456;
    s.lineStyle = LineOnOffDash;
    s.dashes = dc.dashes;
    s.dashOffset = dc.offset;
    GCPtr gc = StyledGC(p, s);
    Model m(p);
    xSegment seg{1, 2, 60, 5};
    ::ValidateGC(&p->drawable, gc);
    gc->ops->PolySegment(&p->drawable, gc, 1, &seg);
    ModelSegments(m, s, {seg}, Bias());
    ASSERT_EQ(PixmapPixels(p), m.pixels) << "offset " << dc.offset;
  }
}

// The cap: not-last leaves the end point out; a closed polyline drawn with
// xor on the per-depth path paints its start once.
TEST_F(FbLines, CapAndClosedPolyline) {
  PixmapPtr p = NewPixmap({24, 32}, 20, 20, 1);
  std::memset(p->devPrivate.ptr, 0, static_cast<size_t>(p->devKind) * 20);
  for (int cap : {CapNotLast, CapButt}) {
    Style s;
    s.capStyle = cap;
    s.fg = 0xff;
    GCPtr gc = StyledGC(p, s);
    ::ValidateGC(&p->drawable, gc);
    const int16_t row = static_cast<int16_t>(3 + cap * 5);
    xSegment seg{2, row, 9, row};
    gc->ops->PolySegment(&p->drawable, gc, 1, &seg);
    int count = 0;
    for (int x = 0; x < 20; x++) count += ReadPixel(p, x, seg.y1) != 0;
    EXPECT_EQ(count, cap == CapNotLast ? 7 : 8);
    FreeGC(gc);
  }
  std::memset(p->devPrivate.ptr, 0, static_cast<size_t>(p->devKind) * 20);
  Style s;
  s.rop = GXxor;
  s.fg = 0xff;
  GCPtr gc = StyledGC(p, s);
  ::ValidateGC(&p->drawable, gc);
  DDXPointRec square[] = {{4, 4}, {12, 4}, {12, 12}, {4, 12}, {4, 4}};
  gc->ops->Polylines(&p->drawable, gc, CoordModeOrigin, 5, square);
  EXPECT_EQ(ReadPixel(p, 4, 4), 0xffu);
  EXPECT_EQ(ReadPixel(p, 12, 4), 0xffu);
  EXPECT_EQ(ReadPixel(p, 8, 12), 0xffu);
}

// Points: relative coordinates, points outside the clip skipped, any format.
TEST_F(FbLines, PointsMatchTheModel) {
  std::mt19937 rng(4);
  for (const Format f : kFormats) {
    for (int mode : {CoordModeOrigin, CoordModePrevious}) {
      SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " mode " << mode);
      PixmapPtr p = NewPixmap(f, 30, 20, rng());
      Style s;
      s.rop = GXxor;
      s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      GCPtr gc = StyledGC(p, s);
      const xRectangle clip[] = {{0, 0, 10, 20}, {15, 5, 10, 10}};
      ASSERT_EQ(SetClipRects(gc, 0, 0, 2, clip, Unsorted), Success);
      Model m(p);
      m.rop = s.rop;
      m.visible = [](int64_t x, int64_t y) { return x < 10 || (x >= 15 && x < 25 && y >= 5 && y < 15); };
      std::uniform_int_distribution<int> c(-5, 34);
      std::vector<xPoint> abs, given;
      for (int i = 0; i < 200; i++) abs.push_back({static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))});
      given = abs;
      if (mode == CoordModePrevious)
        for (size_t i = abs.size() - 1; i > 0; i--)
          given[i] = {static_cast<int16_t>(abs[i].x - abs[i - 1].x), static_cast<int16_t>(abs[i].y - abs[i - 1].y)};
      ::ValidateGC(&p->drawable, gc);
      gc->ops->PolyPoint(&p->drawable, gc, mode, static_cast<int>(given.size()), given.data());
      for (const xPoint& q : abs) m.Paint(q.x, q.y, s.fg);
      ASSERT_EQ(PixmapPixels(p), m.pixels);
    }
  }
}

// Lines with a tile or stipple paint each pixel through the GC's span fill;
// a double-dashed stippled line paints its odd dashes with the background
// as foreground and leaves the foreground as it was.
struct Painted {
  int x, y;
  Pixel fg;
  bool operator==(const Painted&) const = default;
};
std::vector<Painted>* recording = nullptr;
void RecordSpans(DrawablePtr, GCPtr gc, int count, DDXPointPtr points, int* widths, int) {
  for (int i = 0; i < count; i++)
    for (int w = 0; w < widths[i]; w++) recording->push_back({points[i].x + w, points[i].y, gc->fgPixel});
}

TEST_F(FbLines, FilledLinesPaintThroughTheSpanFill) {
  PixmapPtr p = NewPixmap({24, 32}, 40, 10, 1);
  PixmapPtr stipple = CreatePixmap(4, 4, 1);
  struct Case {
    int fillStyle, lineStyle;
  } cases[] = {{FillStippled, LineDoubleDash}, {FillStippled, LineOnOffDash}, {FillTiled, LineDoubleDash},
               {FillStippled, LineSolid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fillStyle << " line " << c.lineStyle);
    Style s;
    s.fg = 5;
    s.bg = 9;
    s.lineStyle = c.lineStyle;
    s.dashes = {2, 3};
    GCPtr gc = StyledGC(p, s);
    ChangeGCVal v[2];
    v[0].val = static_cast<uint32_t>(c.fillStyle);
    v[1].ptr = stipple;
    ASSERT_EQ(ChangeGC(gc, GCFillStyle | GCStipple, v), Success);
    ::ValidateGC(&p->drawable, gc);
    // Recorded in the renderer's own table, under any layer that wraps
    // the GC (such a layer puts its own table back on the GC each time the
    // line code changes the colours and validates).
    const auto fillSpans = fbGCOps.FillSpans;
    fbGCOps.FillSpans = RecordSpans;
    std::vector<Painted> painted;
    recording = &painted;
    xSegment seg{3, 4, 14, 4};
    fbPolySegment(&p->drawable, gc, 1, &seg);
    fbGCOps.FillSpans = fillSpans;
    recording = nullptr;
    std::vector<Painted> expected;
    for (int k = 0; k <= 11; k++) {
      const bool even = k % 5 < 2;
      if (c.lineStyle == LineSolid || even)
        expected.push_back({3 + k, 4, 5});
      else if (c.lineStyle == LineDoubleDash)
        expected.push_back({3 + k, 4, c.fillStyle == FillTiled ? Pixel{5} : Pixel{9}});
    }
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(gc->fgPixel, 5u);
    FreeGC(gc);
  }
}

// A window whose origin lies near the left end of the plane: its
// drawable-relative coordinates plus the origin go past 16 bits and must
// stay there (off screen), not wrap around onto the screen.
TEST_F(FbLines, WindowsNearThePlanesEdgeDrawAtTheirTruePosition) {
  int error = 0;
  const XID id = FakeClientID(0);
  WindowPtr w = ::CreateWindow(id, root(), -32000, 10, 40000, 30, 0, InputOutput, 0, nullptr, 0, serverClient, 0,
                               &error);
  ASSERT_NE(w, nullptr) << error;
  ASSERT_TRUE(AddResource(id, RT_WINDOW, w));
  MapWindow(w, serverClient);
  ASSERT_EQ(w->drawable.x, -32000);
  ASSERT_TRUE(miRegionNotEmpty(&w->clipList));
  PixmapPtr screenPixmap = fbGetWindowPixmap(w);
  Style s;
  s.rop = GXxor;
  s.fg = 0xffffff;
  GCPtr gc = CreateGC(&w->drawable, GCFunction | GCForeground, {static_cast<uint32_t>(GXxor), 0xffffff});
  Model m(screenPixmap);
  m.rop = GXxor;
  m.visible = [w](int64_t x, int64_t y) {
    Box hit;
    return miPointInRegion(&w->clipList, static_cast<int>(x), static_cast<int>(y), &hit);
  };
  // -32768 + -32000 is -64768: past the plane, 768 once wrapped to 16
  // bits.
  ASSERT_GT(root()->drawable.width, 900);
  std::vector<xSegment> segs = {{-32768, 5, -32700, 5},  // one clip box: the per-depth path
                                {-32768, 5, 32050, 20},  // from far off screen onto it
                                {-32768, 25, -32690, 2}};
  xPoint points[] = {{-32768, 6}, {-32750, 7}, {32010, 8}};
  ::ValidateGC(&w->drawable, gc);
  gc->ops->PolySegment(&w->drawable, gc, static_cast<int>(segs.size()), segs.data());
  gc->ops->PolyPoint(&w->drawable, gc, CoordModeOrigin, 3, points);
  DDXPointRec line[] = {{-32768, 9}, {-32600, 9}, {32040, 12}};
  gc->ops->Polylines(&w->drawable, gc, CoordModeOrigin, 3, line);
  for (const xSegment& g : segs) {
    const ZeroLineOracle o(g.x1 - 32000, g.y1 + 10, g.x2 - 32000, g.y2 + 10, Bias());
    ModelLine(m, s, o, o.Major() + 1, 0);
  }
  for (const xPoint& q : points) m.Paint(q.x - 32000, q.y + 10, s.fg);
  for (int i = 0; i < 2; i++) {
    const ZeroLineOracle o(line[i].x - 32000, line[i].y + 10, line[i + 1].x - 32000, line[i + 1].y + 10, Bias());
    ModelLine(m, s, o, o.Major() + (i == 1), 0);
  }
  EXPECT_EQ(PixmapPixels(screenPixmap), m.pixels);
}

// Ends anywhere in the 16-bit plane, on the screen's root window and on
// pixmaps: no fault, and the pixels inside equal the model's.
TEST_F(FbLines, EndsAtTheEdgesOfThePlane) {
  std::mt19937 rng(8);
  const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  std::vector<xSegment> segs;
  for (int16_t a : extremes)
    for (int16_t b : extremes) {
      segs.push_back({a, b, b, a});
      segs.push_back({a, 3, b, 17});
      segs.push_back({5, a, 20, b});
    }
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int i = 0; i < 300; i++)
    segs.push_back({static_cast<int16_t>(any(rng)), static_cast<int16_t>(any(rng)), static_cast<int16_t>(any(rng)),
                    static_cast<int16_t>(any(rng))});
  for (const Format f : kFormats) {
    for (int lineStyle : {LineSolid, LineDoubleDash}) {
      SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " style " << lineStyle);
      PixmapPtr p = NewPixmap(f, 70, 50, rng());
      Style s;
      s.rop = GXxor;
      s.fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      s.lineStyle = lineStyle;
      s.dashes = {7, 2};
      GCPtr gc = StyledGC(p, s);
      Model m(p);
      m.rop = s.rop;
      ::ValidateGC(&p->drawable, gc);
      gc->ops->PolySegment(&p->drawable, gc, static_cast<int>(segs.size()), segs.data());
      ModelSegments(m, s, segs, Bias());
      ASSERT_EQ(PixmapPixels(p), m.pixels);
      std::vector<DDXPointRec> pts;
      for (const xSegment& g : segs) pts.push_back({g.x1, g.y1});
      gc->ops->Polylines(&p->drawable, gc, CoordModePrevious, static_cast<int>(pts.size()), pts.data());
      gc->ops->Polylines(&p->drawable, gc, CoordModeOrigin, static_cast<int>(pts.size()), pts.data());
    }
  }
  // The root window: drawing coordinates are screen coordinates.
  GCPtr gc = CreateGC(&root()->drawable, GCFunction, {static_cast<uint32_t>(GXxor)});
  ::ValidateGC(&root()->drawable, gc);
  gc->ops->PolySegment(&root()->drawable, gc, static_cast<int>(segs.size()), segs.data());
}

}  // namespace
}  // namespace hwtest

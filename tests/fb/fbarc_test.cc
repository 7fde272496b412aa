// Zero-width arcs in the frame buffer: the direct per-depth drawers give
// the same pixels as the generic zero-width code at every bits per pixel
// and raster operation, arcs that leave the clip are drawn by the generic
// code with the same pixels inside it, and xor paints each pixel once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "fb/fb.h"
#include "fb/fbarc.h"
#include "mi/mizerarc.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

struct Format {
  int depth, bpp;
};
constexpr Format kFormats[] = {{24, 32}, {24, 24}, {16, 16}, {8, 8}, {4, 4}, {1, 1}};

uint32_t DepthMask(int depth) { return depth >= 32 ? 0xffffffffu : (1u << depth) - 1; }

void Fill(PixmapPtr p, uint32_t seed) {
  std::mt19937 rng(seed);
  auto* bytes = static_cast<uint8_t*>(p->devPrivate.ptr);
  for (size_t i = 0; i < static_cast<size_t>(p->devKind) * p->drawable.height; i++)
    bytes[i] = seed ? static_cast<uint8_t>(rng()) : 0;
}

std::vector<xArc> RandomArcs(std::mt19937& rng, int n, int lo, int hi, int maxSize) {
  std::uniform_int_distribution<int> pos(lo, hi), size(0, maxSize), angle(-23040, 23040), extent(-25000, 25000);
  std::vector<xArc> out;
  for (int i = 0; i < n; i++) {
    const int w = size(rng);
    // A third are circles, some are full turns.
    const int h = i % 3 == 0 ? w : size(rng);
    out.push_back({static_cast<int16_t>(pos(rng)), static_cast<int16_t>(pos(rng)), static_cast<uint16_t>(w),
                   static_cast<uint16_t>(h), static_cast<int16_t>(angle(rng)),
                   static_cast<int16_t>(i % 4 == 0 ? 23040 : extent(rng))});
  }
  return out;
}

class FbArcs : public ScreenFixture {
 protected:
  PixmapPtr NewPixmap(Format f, int width, int height, uint32_t seed) {
    PixmapPtr p = fbCreatePixmapBpp(screen(), width, height, f.depth, f.bpp);
    if (p) {
      own_.push_back(p);
      Fill(p, seed);
    }
    return p;
  }
  void TearDown() override {
    for (PixmapPtr p : own_) screen()->DestroyPixmap(p);
    own_.clear();
    ScreenFixture::TearDown();
  }
  GCPtr SolidGC(PixmapPtr p, int rop, uint32_t fg, uint32_t planes = 0xffffffff) {
    GCPtr gc = CreateGC(&p->drawable, GCFunction | GCPlaneMask | GCForeground, {static_cast<uint32_t>(rop), planes, fg});
    ::ValidateGC(&p->drawable, gc);
    return gc;
  }
  std::vector<PixmapPtr> own_;
};

TEST_F(FbArcs, DirectDrawersEqualTheGenericCode) {
  std::mt19937 rng(21);
  for (const Format f : kFormats)
    for (int rop : {GXcopy, GXxor, GXandInverted}) {
      SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rop " << rop);
      const uint32_t seed = rng();
      PixmapPtr fast = NewPixmap(f, 90, 80, seed), generic = NewPixmap(f, 90, 80, seed);
      ASSERT_TRUE(fast && generic);
      const uint32_t fg = static_cast<uint32_t>(rng()) & DepthMask(f.depth);
      GCPtr gcFast = SolidGC(fast, rop, fg, 0xfff0ff), gcGeneric = SolidGC(generic, rop, fg, 0xfff0ff);
      // Mostly inside (the direct path), some across the edges (the
      // generic path for those arcs within the same request).
      std::vector<xArc> arcs = RandomArcs(rng, 80, -10, 60, 40);
      std::vector<xArc> copy = arcs;
      fbPolyArc(&fast->drawable, gcFast, static_cast<int>(arcs.size()), arcs.data());
      miZeroPolyArc(&generic->drawable, gcGeneric, static_cast<int>(copy.size()), copy.data());
      ASSERT_EQ(PixmapPixels(fast), PixmapPixels(generic));
    }
}

TEST_F(FbArcs, ClippedArcsAreTheUnclippedArcsInsideTheClip) {
  std::mt19937 rng(4);
  const xRectangle clip[] = {{10, 12, 30, 25}, {50, 5, 20, 60}};
  for (const Format f : {Format{24, 32}, Format{16, 16}, Format{24, 24}, Format{8, 8}}) {
    SCOPED_TRACE(testing::Message() << "bpp " << f.bpp);
    PixmapPtr clipped = NewPixmap(f, 90, 80, 0), whole = NewPixmap(f, 90, 80, 0);
    GCPtr gcClipped = SolidGC(clipped, GXcopy, 0x5a5a5a & DepthMask(f.depth));
    GCPtr gcWhole = SolidGC(whole, GXcopy, 0x5a5a5a & DepthMask(f.depth));
    ASSERT_EQ(SetClipRects(gcClipped, 0, 0, 2, clip, Unsorted), Success);
    ::ValidateGC(&clipped->drawable, gcClipped);
    std::vector<xArc> arcs = RandomArcs(rng, 40, -5, 70, 50);
    std::vector<xArc> copy = arcs;
    fbPolyArc(&clipped->drawable, gcClipped, static_cast<int>(arcs.size()), arcs.data());
    fbPolyArc(&whole->drawable, gcWhole, static_cast<int>(copy.size()), copy.data());
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 90; x++) {
        bool in = false;
        for (const xRectangle& r : clip) in |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        ASSERT_EQ(ReadPixel(clipped, x, y), in ? ReadPixel(whole, x, y) : 0u) << x << "," << y;
      }
  }
}

TEST_F(FbArcs, XorPaintsTheOutlineOnce) {
  // On a cleared pixmap, xor with all ones leaves exactly the generator's
  // points set: a pixel painted twice would be clear again.
  std::mt19937 rng(8);
  for (const Format f : {Format{24, 32}, Format{16, 16}, Format{24, 24}, Format{8, 8}}) {
    PixmapPtr p = NewPixmap(f, 120, 120, 0);
    GCPtr gc = SolidGC(p, GXxor, DepthMask(f.depth));
    std::vector<xArc> arcs = RandomArcs(rng, 60, 0, 20, 95);
    for (int w : {0, 1, 2, 3, 4, 64, 65}) arcs.push_back({3, 3, static_cast<uint16_t>(w), static_cast<uint16_t>(w), 0, 23040});
    for (xArc arc : arcs) {
      Fill(p, 0);
      xArc drawn = arc;
      fbPolyArc(&p->drawable, gc, 1, &drawn);
      std::vector<DDXPointRec> pts(static_cast<size_t>(4 * miZeroArcMaxPoints(&arc) + 8));
      DDXPointPtr end = miZeroArcPts(&arc, pts.data(), pts.data() + pts.size());
      std::set<std::pair<int, int>> want;
      for (DDXPointPtr q = pts.data(); q != end; ++q)
        if (q->x >= 0 && q->x < 120 && q->y >= 0 && q->y < 120) want.insert({q->x, q->y});
      std::set<std::pair<int, int>> got;
      for (int y = 0; y < 120; y++)
        for (int x = 0; x < 120; x++)
          if (ReadPixel(p, x, y)) got.insert({x, y});
      ASSERT_EQ(got, want) << "bpp " << f.bpp << " " << arc.x << "," << arc.y << " " << arc.width << "x"
                           << arc.height << " " << arc.angle1 << "+" << arc.angle2;
    }
  }
}

TEST_F(FbArcs, ArcsAtThePlanesEdgeTakeTheClippedPath) {
  // Boxes reaching past 32766 and from -32768 must not be walked straight
  // through memory; the pixmap sees only what lies inside it.
  PixmapPtr p = NewPixmap({24, 32}, 64, 64, 0);
  GCPtr gc = SolidGC(p, GXcopy, 0xffffff);
  std::vector<xArc> arcs = {{-32768, -32768, 65535, 65535, 0, 23040}, {32000, 0, 800, 800, 0, 23040},
                            {0, 32766, 2, 2, 0, 23040},               {-32768, 10, 32800, 32800, 0, 23040},
                            {32767, 32767, 65535, 65535, 0, 23040},   {-10, -10, 700, 20, 45 * 64, 300 * 64}};
  std::vector<xArc> copy = arcs;
  fbPolyArc(&p->drawable, gc, static_cast<int>(arcs.size()), arcs.data());
  PixmapPtr q = NewPixmap({24, 32}, 64, 64, 0);
  GCPtr gcq = SolidGC(q, GXcopy, 0xffffff);
  miZeroPolyArc(&q->drawable, gcq, static_cast<int>(copy.size()), copy.data());
  EXPECT_EQ(PixmapPixels(p), PixmapPixels(q));
}

}  // namespace
}  // namespace hwtest

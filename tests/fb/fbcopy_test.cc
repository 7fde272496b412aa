// CopyArea, CopyPlane and window moves on the framebuffer screen, against a
// per-pixel model written plainly here: random drawables, raster ops, plane
// masks, positions (overlapping within one drawable in every direction,
// sticking out of either drawable) and clip rectangles. Also the exposure
// results of copies whose source is not all there.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fb/fb.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/pixel_oracle.h"
#include "support/pixmap_memory.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Word;

Word DepthMask(int depth) { return oracle::FullMask(depth); }

bool Inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

class FbCopy : public ScreenKindFixture {
 protected:
  // A GC for the drawable with the raster op, plane mask and colours given,
  // validated for it; the clip rectangles when any.
  GCPtr MakeGC(DrawablePtr d, int alu, Word pm, Word fg, Word bg, const std::vector<xRectangle>& clip) {
    GCPtr gc = CreateGC(d, GCFunction | GCPlaneMask | GCForeground | GCBackground, {uint32_t(alu), pm, fg, bg});
    if (!clip.empty()) {
      EXPECT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(clip.size()), clip.data(), Unsorted), Success);
    }
    ValidateGC(d, gc);
    return gc;
  }
};

bool InClip(const std::vector<xRectangle>& clip, int x, int y) {
  if (clip.empty()) return true;
  for (const xRectangle& r : clip)
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
  return false;
}

std::vector<xRectangle> RandomClip(std::mt19937& rng, int w, int h) {
  std::vector<xRectangle> clip;
  const int n = int(rng() % 4);
  for (int i = 0; i < n; i++)
    clip.push_back({int16_t(rng() % w - 4), int16_t(rng() % h - 4), uint16_t(rng() % w), uint16_t(rng() % h)});
  return clip;
}

// Copies between pixmaps of one depth, and within one pixmap (the overlapping
// cases), in every raster op under random plane masks and clips.
TEST_P(FbCopy, CopyAreaMatchesThePerPixelModel) {
  std::mt19937 rng(1234 + GetParam().depth);
  for (int depth : PixmapDepths()) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    const int W = 70, H = 23;
    PixmapMemory a{CreatePixmap(W, H, depth)}, b{CreatePixmap(W - 9, H + 5, depth)};
    for (int trial = 0; trial < 300; trial++) {
      const bool same = trial % 2 == 0;
      PixmapMemory src = a, dst = same ? a : b;
      src.Randomize(rng);
      dst.Randomize(rng);
      const int alu = int(rng() % 16);
      const Word pm = (trial % 3 == 0 ? ~Word{0} : Word(rng())) & DepthMask(depth);
      const int sw = src.p->drawable.width, sh = src.p->drawable.height;
      const int dw = dst.p->drawable.width, dh = dst.p->drawable.height;
      const int w = int(rng() % 50), h = int(rng() % 20);
      const int sx = int(rng() % (sw + 8)) - 4, sy = int(rng() % (sh + 8)) - 4;
      // Within one pixmap, destinations close to the source, in all eight
      // directions of overlap.
      const int dx = same ? sx + int(rng() % 17) - 8 : int(rng() % (dw + 8)) - 4;
      const int dy = same ? sy + int(rng() % 9) - 4 : int(rng() % (dh + 8)) - 4;
      const std::vector<xRectangle> clip = rng() % 2 ? RandomClip(rng, dw, dh) : std::vector<xRectangle>{};
      SCOPED_TRACE(testing::Message() << "trial " << trial << " alu " << alu << " pm " << std::hex << pm << std::dec
                                      << " " << w << "x" << h << " from " << sx << "," << sy << " to " << dx << ","
                                      << dy << " clip rects " << clip.size());
      const std::vector<Word> before = dst.Snapshot(), srcBefore = src.Snapshot();
      GCPtr gc = MakeGC(&dst.p->drawable, alu, pm, 0, 0, clip);
      RegionPtr exposed = gc->ops->CopyArea(&src.p->drawable, &dst.p->drawable, gc, sx, sy, w, h, dx, dy);
      const bool sourceInside = sx >= 0 && sy >= 0 && sx + w <= sw && sy + h <= sh;
      if (sourceInside && !same) { EXPECT_EQ(exposed, nullptr); }
      if (exposed) miRegionDestroy(exposed);
      FreeGC(gc);

      int wrong = 0;
      for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
          Word want = before[size_t(y) * dw + x];
          const int fromX = x - dx + sx, fromY = y - dy + sy;
          if (x >= dx && y >= dy && x < dx + w && y < dy + h && Inside(fromX, fromY, sw, sh) && InClip(clip, x, y))
            want = oracle::Rop(alu, srcBefore[size_t(fromY) * sw + fromX], want, pm) & DepthMask(depth);
          if (dst.Get(x, y) != want && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << dst.Get(x, y) << ", want " << want;
        }
      if (wrong) return;
    }
  }
}

// CopyPlane: one plane of the source drawn as foreground where set and
// background where clear, between every pair of depths.
TEST_P(FbCopy, CopyPlaneMatchesThePerPixelModel) {
  std::mt19937 rng(99 + GetParam().depth);
  for (int srcDepth : PixmapDepths())
    for (int dstDepth : PixmapDepths()) {
      SCOPED_TRACE(testing::Message() << "depth " << srcDepth << " to " << dstDepth);
      PixmapMemory src{CreatePixmap(45, 12, srcDepth)}, dst{CreatePixmap(52, 14, dstDepth)};
      for (int trial = 0; trial < 60; trial++) {
        src.Randomize(rng);
        dst.Randomize(rng);
        const int alu = int(rng() % 16);
        const Word pm = (trial % 2 ? Word(rng()) : ~Word{0}) & DepthMask(dstDepth);
        const Word fg = Word(rng()) & DepthMask(dstDepth), bg = Word(rng()) & DepthMask(dstDepth);
        const Word plane = Word{1} << (rng() % srcDepth);
        const int w = int(rng() % 40), h = int(rng() % 12);
        const int sx = int(rng() % 50) - 3, sy = int(rng() % 14) - 2, dx = int(rng() % 50) - 3,
                  dy = int(rng() % 14) - 2;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " alu " << alu << " plane " << plane);
        const std::vector<Word> before = dst.Snapshot(), srcBefore = src.Snapshot();
        GCPtr gc = MakeGC(&dst.p->drawable, alu, pm, fg, bg, {});
        RegionPtr exposed =
            gc->ops->CopyPlane(&src.p->drawable, &dst.p->drawable, gc, sx, sy, w, h, dx, dy, plane);
        if (exposed) miRegionDestroy(exposed);
        FreeGC(gc);
        int wrong = 0;
        for (int y = 0; y < 14; y++)
          for (int x = 0; x < 52; x++) {
            Word want = before[size_t(y) * 52 + x];
            const int fromX = x - dx + sx, fromY = y - dy + sy;
            if (x >= dx && y >= dy && x < dx + w && y < dy + h && Inside(fromX, fromY, 45, 12)) {
              const bool set = srcBefore[size_t(fromY) * 45 + fromX] & plane;
              want = oracle::Rop(alu, set ? fg : bg, want, pm) & DepthMask(dstDepth);
            }
            if (dst.Get(x, y) != want && wrong++ < 3)
              ADD_FAILURE() << "pixel " << x << "," << y << " is " << dst.Get(x, y) << ", want " << want;
          }
        if (wrong) return;
      }
    }
}

// A 1-bit source has only plane 1: any other plane copies nothing.
TEST_P(FbCopy, CopyPlaneOfAMissingPlaneOfABitmapCopiesNothing) {
  PixmapMemory src{CreatePixmap(8, 8, 1)}, dst{CreatePixmap(8, 8, 1)};
  std::mt19937 rng(5);
  src.Randomize(rng);
  const std::vector<Word> before = dst.Snapshot();
  GCPtr gc = MakeGC(&dst.p->drawable, GXcopy, 1, 1, 0, {});
  RegionPtr exposed = gc->ops->CopyPlane(&src.p->drawable, &dst.p->drawable, gc, 0, 0, 8, 8, 0, 0, 2);
  if (exposed) miRegionDestroy(exposed);
  EXPECT_EQ(dst.Snapshot(), before);
}

// The exposure answer of pixmap copies: none when the whole source is there;
// the destination area without source otherwise, including when the source
// rectangle runs past the 16-bit coordinate range (computed in 32 bits, not
// wrapped to an empty box).
TEST_P(FbCopy, CopiesReportTheAreaWithoutSource) {
  const int depth = screen()->rootDepth;
  PixmapPtr src = CreatePixmap(40, 40, depth), dst = CreatePixmap(40, 40, depth);
  GCPtr gc = CreateGC(&dst->drawable);
  ValidateGC(&dst->drawable, gc);
  struct Case {
    int sx, sy, w, h;
    bool exposed;
  } cases[] = {
      {0, 0, 40, 40, false},    // the whole source
      {10, 10, 5, 5, false},    // inside
      {30, 0, 20, 10, true},    // past the right edge
      {-5, -5, 10, 10, true},   // before the top-left corner
      {32000, 0, 2000, 10, true},  // 32000 + 2000 passes 32767
      {0, 32000, 10, 2000, true},
      {0, 0, 0, 10, false},     // nothing to copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << c.w << "x" << c.h);
    RegionPtr exposed = gc->ops->CopyArea(&src->drawable, &dst->drawable, gc, c.sx, c.sy, c.w, c.h, 0, 0);
    EXPECT_EQ(exposed != nullptr && miRegionNotEmpty(exposed), c.exposed);
    if (exposed) miRegionDestroy(exposed);
  }
}

// Window moves: a region of the screen moved by (dx, dy) within the screen
// pixmap, every direction, with regions of several boxes and bands, so that
// the order of boxes and rows decides whether sources are read before they
// are overwritten.
TEST_P(FbCopy, CopyWindowMovesEveryBoxInEveryDirection) {
  PixmapPtr pixmap = static_cast<PixmapPtr>(screen()->devPrivate);
  PixmapMemory screenPixels{pixmap};
  std::mt19937 rng(77);
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      if (!dx && !dy) continue;
      for (int trial = 0; trial < 6; trial++) {
        // Only the top-left corner of the screen is compared.
        const int W = 90, H = 60;
        for (int y = 0; y < H + 20; y++)
          for (int x = 0; x < W + 20; x++) screenPixels.Set(x, y, Word(rng()) & DepthMask(pixmap->drawable.depth));
        std::vector<Word> before(size_t(W + 20) * (H + 20));
        for (int y = 0; y < H + 20; y++)
          for (int x = 0; x < W + 20; x++) before[size_t(y) * (W + 20) + x] = screenPixels.Get(x, y);
        // Source boxes, at the old position of the contents.
        const int mx = dx * int(1 + rng() % 9), my = dy * int(1 + rng() % 9);
        std::vector<xRectangle> rects;
        for (int i = 0; i < 4; i++)
          rects.push_back({int16_t(10 + rng() % 50), int16_t(10 + rng() % 30), uint16_t(1 + rng() % 25),
                           uint16_t(1 + rng() % 15)});
        RegionPtr source = miRectsToRegion(static_cast<int>(rects.size()), rects.data(), CT_UNSORTED);
        ASSERT_NE(source, nullptr);
        // The root's contents were at (root + m - (mx, my))... moved so that
        // the pixel at (x, y) goes to (x - mx, y - my).
        DDXPointRec oldOrigin{int16_t(root()->drawable.x + mx), int16_t(root()->drawable.y + my)};
        screen()->CopyWindow(root(), oldOrigin, source);
        miRegionDestroy(source);
        int wrong = 0;
        for (int y = 0; y < H; y++)
          for (int x = 0; x < W; x++) {
            Word want = before[size_t(y) * (W + 20) + x];
            if (InClip(rects, x + mx, y + my)) want = before[size_t(y + my) * (W + 20) + x + mx];
            if (screenPixels.Get(x, y) != want && wrong++ < 3)
              ADD_FAILURE() << "move " << mx << "," << my << ": pixel " << x << "," << y;
          }
        if (wrong) return;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbCopy,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);

}  // namespace
}  // namespace hwtest

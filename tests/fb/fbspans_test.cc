// Solid FillSpans against the general per-piece fill it stands in for: every
// depth, raster op and a full and a partial plane mask, with no clip, one
// clip box and several, over spans of every width 0..70 at every alignment
// within a word and beyond, partly and wholly outside the clip. The two
// pixmaps start as the same random bytes and must end as the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fb/fb.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

// The general path: each clipped piece through the per-rectangle fill.
void PlainSolid(ScreenPtr, FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits andBits,
                FbBits xorBits) {
  fbSolid(dst, dstStride, dstX, bpp, width, height, andBits, xorBits);
}

class SolidSpans : public ScreenFixture {};

TEST_F(SolidSpans, MatchTheGeneralFillByteForByte) {
  constexpr int kWidth = 90, kMaxSpan = 70, kAligns = 40;
  // One span to a row, so no span paints over another.
  std::vector<DDXPointRec> points;
  std::vector<int> widths;
  for (int w = 0; w <= kMaxSpan; w++)
    for (int a = 0; a < kAligns; a++) {
      points.push_back({int16_t(a - 6), int16_t(points.size())});
      widths.push_back(w);
    }
  const int height = int(points.size());
  struct ClipCase {
    const char* name;
    std::vector<xRectangle> rects;
  };
  const int half = height / 2;
  const ClipCase clips[] = {
      {"none", {}},
      {"one box", {{3, 5, 61, uint16_t(height - 9)}}},
      // Boxes side by side, a one-pixel box, a gap, and another band below
      // (some spans fall wholly in a gap).
      {"several boxes",
       {{0, 0, 9, uint16_t(half)},
        {12, 0, 1, uint16_t(half)},
        {17, 0, 40, uint16_t(half)},
        {70, 0, 30, uint16_t(half)},
        {5, int16_t(half + 2), 50, uint16_t(height)}}},
  };
  std::mt19937 rng(5);
  for (int depth : {1, 8, 16, 24, 32}) {
    PixmapPtr fast = CreatePixmap(kWidth, height, depth);
    PixmapPtr plain = CreatePixmap(kWidth, height, depth);
    ASSERT_NE(fast, nullptr) << depth;
    ASSERT_NE(plain, nullptr) << depth;
    const size_t bytes = size_t(fast->devKind) * height;
    ASSERT_EQ(plain->devKind, fast->devKind);
    for (const ClipCase& clip : clips)
      for (int alu = 0; alu < 16; alu++)
        for (bool fullMask : {true, false}) {
          const std::string what = "depth " + std::to_string(depth) + " clip " + clip.name + " alu " +
                                   std::to_string(alu) + (fullMask ? " full mask" : " partial mask");
          auto* words = static_cast<uint32_t*>(fast->devPrivate.ptr);
          for (size_t i = 0; i < bytes / 4; i++) words[i] = uint32_t(rng());
          std::memcpy(plain->devPrivate.ptr, fast->devPrivate.ptr, bytes);
          const uint32_t values[] = {uint32_t(alu), fullMask ? ~0u : uint32_t(rng()), uint32_t(rng())};
          GCPtr gcFast = CreateGC(&fast->drawable, GCFunction | GCPlaneMask | GCForeground,
                                  {values[0], values[1], values[2]});
          GCPtr gcPlain = CreateGC(&plain->drawable, GCFunction | GCPlaneMask | GCForeground,
                                   {values[0], values[1], values[2]});
          if (!clip.rects.empty()) {
            auto* rects = const_cast<xRectangle*>(clip.rects.data());
            ASSERT_EQ(SetClipRects(gcFast, 0, 0, int(clip.rects.size()), rects, Unsorted), Success);
            ASSERT_EQ(SetClipRects(gcPlain, 0, 0, int(clip.rects.size()), rects, Unsorted), Success);
          }
          ValidateGC(&fast->drawable, gcFast);
          ValidateGC(&plain->drawable, gcPlain);
          fbFillSpans(&fast->drawable, gcFast, height, points.data(), widths.data(), 1);
          fbFillSpansWith(&plain->drawable, gcPlain, height, points.data(), widths.data(), PlainSolid);
          const auto* got = static_cast<const uint8_t*>(fast->devPrivate.ptr);
          const auto* want = static_cast<const uint8_t*>(plain->devPrivate.ptr);
          if (std::memcmp(got, want, bytes) != 0) {
            size_t at = 0;
            while (got[at] == want[at]) at++;
            const int row = int(at / size_t(fast->devKind));
            FAIL() << what << ": first difference at row " << row << " (span x " << points[row].x << " width "
                   << widths[row] << "), byte " << at % size_t(fast->devKind);
          }
          FreeGC(gcFast);
          FreeGC(gcPlain);
        }
  }
}

}  // namespace
}  // namespace hwtest

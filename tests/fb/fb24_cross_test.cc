// Packed 24-bit screens draw exactly what 32-bit ones do: one seeded random
// drawing script (ZPixmap and XYPixmap images in; solid, tiled and stippled
// fills; copies within and between drawables and copies of a bitmap plane;
// every raster op, random plane masks and clips, rectangles crossing the
// edges) runs on a screen stored at 24 bits per pixel and on one stored at
// 32, and every drawable reads back the same through GetImage: ZPixmap
// whole and through a plane mask, and single planes as XYPixmap.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fb/fb.h"
#include "regions/region.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

class Packed24Cross : public ScreenFixture {
 public:
  Packed24Cross() : ScreenFixture(24, 24) {}

 protected:
  struct Result {
    std::vector<std::vector<uint8_t>> images;
    std::vector<bool> pixels;  // ZPixmap (32-bit pixels) rather than a plane
    bool anyInk = false;
  };

  // Draws the script of `seed` into two pixmaps and the root window and
  // reads all three back.
  Result RunScript(uint32_t seed) {
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    PixmapPtr a = CreatePixmap(67, 45, 24);
    PixmapPtr b = CreatePixmap(40, 33, 24);
    DrawablePtr drawables[3] = {&a->drawable, &b->drawable, &root()->drawable};
    const int widths[3] = {67, 40, 90};
    const int heights[3] = {45, 33, 70};
    GCPtr gc = CreateGC(&a->drawable, GCGraphicsExposures, {0});
    // A tile of the screen's depth-24 layout (odd width: no word repeat),
    // and a stipple and a bitmap for copies of one plane.
    PixmapPtr tile = CreatePixmap(5, 3, 24);
    PixmapPtr stipple = CreatePixmap(7, 5, 1);
    PixmapPtr bitmap = CreatePixmap(40, 30, 1);
    {
      GCPtr fill = CreateGC(&tile->drawable);
      ValidateGC(&tile->drawable, fill);
      std::vector<uint32_t> t(5 * 3);
      for (auto& p : t) p = static_cast<uint32_t>(rng());
      fill->ops->PutImage(&tile->drawable, fill, 24, 0, 0, 5, 3, 0, ZPixmap, reinterpret_cast<char*>(t.data()));
      GCPtr bits = CreateGC(&stipple->drawable);
      for (PixmapPtr p : {stipple, bitmap}) {
        std::vector<uint32_t> rows(static_cast<size_t>(p->drawable.height) * ((p->drawable.width + 31) / 32));
        for (auto& r : rows) r = static_cast<uint32_t>(rng());
        ValidateGC(&p->drawable, bits);
        bits->ops->PutImage(&p->drawable, bits, 1, 0, 0, p->drawable.width, p->drawable.height, 0, XYBitmap,
                            reinterpret_cast<char*>(rows.data()));
      }
    }

    // Defined contents to start with.
    for (int d = 0; d < 3; d++) {
      uint32_t values[] = {GXcopy, 0xffffffff, 0};
      DoChangeGC(gc, GCFunction | GCPlaneMask | GCForeground, values, false);
      uint32_t noClip = None;
      DoChangeGC(gc, GCClipMask, &noClip, false);
      ValidateGC(drawables[d], gc);
      xRectangle all{0, 0, static_cast<uint16_t>(widths[d]), static_cast<uint16_t>(heights[d])};
      gc->ops->PolyFillRect(drawables[d], gc, 1, &all);
    }

    for (int step = 0; step < 60; step++) {
      const int d = rnd(0, 2);
      DrawablePtr dst = drawables[d];
      const uint32_t pm = rng() % 3 == 0 ? 0xffffffff : static_cast<uint32_t>(rng());
      uint32_t values[] = {static_cast<uint32_t>(rnd(0, 15)), pm, static_cast<uint32_t>(rng()) & 0xffffff};
      DoChangeGC(gc, GCFunction | GCPlaneMask | GCForeground, values, false);
      if (rng() % 3 == 0) {
        const xRectangle clips[2] = {
            {static_cast<int16_t>(rnd(-5, 30)), static_cast<int16_t>(rnd(-5, 20)), static_cast<uint16_t>(rnd(1, 40)),
             static_cast<uint16_t>(rnd(1, 30))},
            {static_cast<int16_t>(rnd(-5, 30)), static_cast<int16_t>(rnd(-5, 20)), static_cast<uint16_t>(rnd(1, 40)),
             static_cast<uint16_t>(rnd(1, 30))}};
        SetClipRects(gc, rnd(-3, 3), rnd(-3, 3), 2, clips, Unsorted);
      } else {
        uint32_t noClip = None;
        DoChangeGC(gc, GCClipMask, &noClip, false);
      }
      ValidateGC(dst, gc);
      const int x = rnd(-10, widths[d]), y = rnd(-10, heights[d]);
      const int w = rnd(0, 50), h = rnd(0, 30);
      // Fills are solid, tiled or (opaquely) stippled.
      ChangeGCVal style[5];
      style[0].val = static_cast<uint32_t>(rnd(0, 3));
      style[1].ptr = tile;
      style[2].ptr = stipple;
      style[3].val = static_cast<uint32_t>(rnd(-4, 4));
      style[4].val = static_cast<uint32_t>(rnd(-4, 4));
      DoChangeGC(gc, GCFillStyle | GCTile | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin, style, true);
      ValidateGC(dst, gc);
      switch (rnd(0, 4)) {
        case 0: {  // image in
          std::vector<uint32_t> image(static_cast<size_t>(w) * h);
          for (auto& p : image) p = static_cast<uint32_t>(rng());
          gc->ops->PutImage(dst, gc, 24, x, y, w, h, 0, ZPixmap, reinterpret_cast<char*>(image.data()));
          break;
        }
        case 1: {  // fill
          xRectangle r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                       static_cast<uint16_t>(h)};
          gc->ops->PolyFillRect(dst, gc, 1, &r);
          break;
        }
        case 3: {  // image of planes
          const int planeBytes = ((w + 31) / 32) * 4 * h;
          std::vector<uint8_t> image(static_cast<size_t>(planeBytes) * 24);
          for (auto& b : image) b = static_cast<uint8_t>(rng());
          gc->ops->PutImage(dst, gc, 24, x, y, w, h, 0, XYPixmap, reinterpret_cast<char*>(image.data()));
          break;
        }
        case 4: {  // one plane of a bitmap
          RegionPtr exposed = gc->ops->CopyPlane(&bitmap->drawable, dst, gc, rnd(-5, 40), rnd(-5, 30), w, h, x, y, 1);
          if (exposed) miRegionDestroy(exposed);
          break;
        }
        default: {  // copy, often overlapping
          const int s = rnd(0, 2);
          RegionPtr exposed = gc->ops->CopyArea(drawables[s], dst, gc, rnd(-10, widths[s]), rnd(-10, heights[s]), w,
                                                h, x, y);
          if (exposed) miRegionDestroy(exposed);
          break;
        }
      }
    }

    Result result;
    for (int d = 0; d < 3; d++) {
      for (unsigned long mask : {0xfffffffful, 0x00a5c3f0ul}) {
        std::vector<uint8_t> out(static_cast<size_t>(widths[d]) * heights[d] * 4, 0xee);
        screen()->GetImage(drawables[d], 0, 0, widths[d], heights[d], ZPixmap, mask,
                           reinterpret_cast<char*>(out.data()));
        // One plane read as a bitmap: the same bits whatever the storage.
        std::vector<uint8_t> plane(static_cast<size_t>((widths[d] + 31) / 32) * 4 * heights[d], 0xee);
        screen()->GetImage(drawables[d], 0, 0, widths[d], heights[d], XYPixmap, 1ul << (mask & 0xf ? 3 : 17),
                           reinterpret_cast<char*>(plane.data()));
        result.images.push_back(std::move(plane));
        result.pixels.push_back(false);
        for (size_t i = 0; i < out.size(); i++)
          if (i % 4 != 3 && out[i]) result.anyInk = true;
        result.images.push_back(std::move(out));
        result.pixels.push_back(true);
      }
    }
    return result;
  }
};

TEST_F(Packed24Cross, SameScriptSamePixels) {
  ASSERT_NE(screen()->GetImage, nullptr) << "the screen reads images";
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    fbBpp_ = 24;
    TearDown();
    SetUp();
    ASSERT_EQ(screen()->GetScreenPixmap(screen())->drawable.bitsPerPixel, 24);
    const Result packed = RunScript(seed);
    fbBpp_ = 0;
    TearDown();
    SetUp();
    ASSERT_EQ(screen()->GetScreenPixmap(screen())->drawable.bitsPerPixel, 32);
    const Result plain = RunScript(seed);
    EXPECT_TRUE(plain.anyInk);
    ASSERT_EQ(packed.images.size(), plain.images.size());
    for (size_t i = 0; i < plain.images.size(); i++) {
      // The top byte of a depth-24 pixel is outside the depth: only the
      // three low bytes count.
      const auto& p = packed.images[i];
      const auto& q = plain.images[i];
      size_t differing = 0, first = 0;
      for (size_t j = 0; j < q.size(); j++)
        if ((!plain.pixels[i] || j % 4 != 3) && p[j] != q[j] && differing++ == 0) first = j;
      EXPECT_EQ(differing, 0u) << "image " << i << ", first difference at byte " << first;
    }
  }
}

}  // namespace
}  // namespace hwtest

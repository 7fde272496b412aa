// A screen with Render's machine-independent defaults and the renderer's
// rasterisers, whose Composite is a test double that records every call
// (with a copy of the mask's pixels, which callers free right after) and
// draws nothing, so the machine-independent routines are tested on what
// they ask the compositing engine to do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/picture.h"
#include "fb/fbtrap.h"
#include "mi/mipict.h"
#include "support/screen_fixture.h"

namespace hwtest {

// The depth of the pixmaps a picture format is made on: the formats with
// unused bits (x888, the 565 pair) by their colour bits, the rest by all.
inline int PictFormatDepth(uint32_t code) {
  switch (code) {
    case PICT_x8r8g8b8:
    case PICT_x8b8g8r8:
      return 24;
    case PICT_r5g6b5:
    case PICT_b5g6r5:
      return 16;
    default:
      return static_cast<int>(PictCodeA(code) + PictCodeR(code) + PictCodeG(code) + PictCodeB(code));
  }
}

struct CompositeCall {
  uint8_t op;
  PicturePtr src, mask, dst;
  int xSrc, ySrc, xMask, yMask, xDst, yDst, width, height;
  PictFormatPtr maskFormat;           // the mask's (the mask itself is gone)
  int maskWidth = 0, maskHeight = 0;  // the mask's drawable
  std::vector<uint32_t> maskPixels;   // row by row
};

class MiRenderFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    ps_ = GetPictureScreen(screen());
    ASSERT_NE(ps_, nullptr);
    ps_->RasterizeTrapezoid = fbRasterizeTrapezoid;
    ps_->AddTraps = fbAddTraps;
    ps_->AddTriangles = fbAddTriangles;
    ps_->Composite = RecordComposite;
    calls().clear();
  }
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    pictures_.clear();
    ScreenFixture::TearDown();
  }

  static std::vector<CompositeCall>& calls() {
    static std::vector<CompositeCall> recorded;
    return recorded;
  }
  static void RecordComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                              int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                              uint16_t width, uint16_t height) {
    CompositeCall c{op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height, nullptr, 0, 0, {}};
    if (mask) {
      auto* pixmap = reinterpret_cast<PixmapPtr>(mask->pDrawable);
      c.maskFormat = mask->pFormat;
      c.maskWidth = pixmap->drawable.width;
      c.maskHeight = pixmap->drawable.height;
      c.maskPixels = PixmapPixels(pixmap);
    }
    calls().push_back(c);
  }

  PictFormatPtr Format(int depth, uint32_t code) { return PictureMatchFormat(screen(), depth, code); }
  // A picture on a new pixmap, freed at the end of the test.
  PicturePtr Picture(int width, int height, int depth, uint32_t code, Mask mask = 0,
                     const std::vector<XID>& values = {}) {
    PictFormatPtr format = Format(depth, code);
    EXPECT_NE(format, nullptr);
    PixmapPtr pixmap = CreatePixmap(width, height, depth);
    int error = 0;
    PicturePtr p = CreatePicture(0, &pixmap->drawable, format, mask, values.data(), serverClient, &error);
    EXPECT_NE(p, nullptr);
    if (p) pictures_.push_back(p);
    return p;
  }
  // A repeating 1 x 1 picture holding the pixel.
  PicturePtr Solid(int depth, uint32_t code, uint32_t pixel) {
    PicturePtr p = Picture(1, 1, depth, code, CPRepeat, {1});
    SetPixel(p, 0, 0, pixel);
    return p;
  }
  static PixmapPtr PixmapOf(PicturePtr p) { return reinterpret_cast<PixmapPtr>(p->pDrawable); }
  // A picture's pixel memory, all its rows, as bytes; and put back.
  static std::vector<uint8_t> Bytes(PicturePtr p) {
    PixmapPtr pixmap = PixmapOf(p);
    const auto* b = static_cast<const uint8_t*>(pixmap->devPrivate.ptr);
    return {b, b + size_t(pixmap->devKind) * pixmap->drawable.height};
  }
  static void SetBytes(PicturePtr p, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(PixmapOf(p)->devPrivate.ptr));
  }
  static void SetPixel(PicturePtr p, int x, int y, uint32_t v) {
    PixmapPtr pixmap = PixmapOf(p);
    auto* row = static_cast<uint8_t*>(pixmap->devPrivate.ptr) + size_t(y) * pixmap->devKind;
    const int bpp = pixmap->drawable.bitsPerPixel;
    const long bit = long(x) * bpp;
    auto* word = reinterpret_cast<uint32_t*>(row) + bit / 32;
    const uint32_t mask = bpp == 32 ? ~0u : ((1u << bpp) - 1) << (bit % 32);
    *word = (*word & ~mask) | ((v << (bit % 32)) & mask);
  }

  PictureScreenPtr ps_ = nullptr;
  std::vector<PicturePtr> pictures_;
};

}  // namespace hwtest

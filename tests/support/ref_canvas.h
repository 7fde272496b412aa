// A reference canvas for testing the machine-independent drawing code on
// its own: a drawable and a GC whose span, rectangle and point operations
// are written plainly, one pixel at a time (the raster operation from a
// 16-case table, the plane mask, the composite clip as a list of boxes),
// and which counts how often each pixel was written. Polylines calls are
// recorded (the line code is tested on its own).
//
//   hwtest::RefCanvas c(64, 48);
//   c.gc()->alu = GXxor;
//   miFillPolygon(c.drawable(), c.gc(), Complex, CoordModeOrigin, n, pts);
//   EXPECT_EQ(c.Paints(3, 4), 1);
//
// Coordinates of the canvas are screen coordinates: the drawable's origin
// (SetOrigin) is where its pixel (0, 0) lies, and the GC translates by it
// as it does for windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regions/region.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace hwtest {

// The 16 raster operations on one pixel value, written out case by case.
uint32_t RefRasterOp(int alu, uint32_t source, uint32_t destination);

class RefCanvas {
 public:
  RefCanvas(int width, int height, int depth = 32);
  ~RefCanvas();
  RefCanvas(const RefCanvas&) = delete;
  RefCanvas& operator=(const RefCanvas&) = delete;

  DrawablePtr drawable() { return &canvas_.drawable; }
  GCPtr gc() { return &gc_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The drawable's pixel (0, 0) lies at (x, y); the GC translates.
  void SetOrigin(int x, int y);
  // Only these boxes (screen coordinates) are drawn; none set: the canvas.
  void SetClip(const std::vector<Box>& boxes);
  // Every pixel set to the value, every counter to 0.
  void Clear(uint32_t value = 0);

  uint32_t Pixel(int x, int y) const { return pixels_[Index(x, y)]; }
  int Paints(int x, int y) const { return paints_[Index(x, y)]; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  const std::vector<int>& paints() const { return paints_; }
  // The largest count over all pixels.
  int MostPaints() const;
  // Spans the code handed to FillSpans outside the 16-bit plane or with a
  // negative width; they must never appear.
  int badSpans = 0;
  // Each Polylines call: its mode and points.
  struct LineCall {
    int mode;
    std::vector<DDXPointRec> points;
  };
  std::vector<LineCall> lineCalls;
  int fillSpansCalls = 0;
  int fillRectCalls = 0;

  // Rows as text, '#' for painted pixels, '.' for others (for messages).
  std::string Picture() const;

  // Writes one pixel through the GC's raster op, plane mask and clip.
  void Paint(int64_t x, int64_t y);

 private:
  struct CanvasDrawable {
    DrawableRec drawable;
    RefCanvas* owner;
  };
  static RefCanvas* Of(DrawablePtr drawable);
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  bool InClip(int64_t x, int64_t y) const;

  static void FillSpans(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int);
  static void PolyFillRect(DrawablePtr, GCPtr, int, xRectangle*);
  static void PolyPoint(DrawablePtr, GCPtr, int, int, xPoint*);
  static void Polylines(DrawablePtr, GCPtr, int, int, DDXPointPtr);

  int width_, height_;
  uint32_t depthMask_;
  CanvasDrawable canvas_{};
  GCRec gc_{};
  GCOps ops_{};
  bool clipped_ = false;
  std::vector<Box> clip_;
  std::vector<uint32_t> pixels_;
  std::vector<int> paints_;
};

// Sets the GC's composite clip (which the drawing code reads to skip what
// cannot show) to one box, in screen coordinates, while it lives; the
// canvas draws only inside the box either way.
class CompositeClip {
 public:
  CompositeClip(RefCanvas& c, const Box& box) : gc_(c.gc()), region_(miRegionCreate(&box, 1)) {
    gc_->compositeClip = region_;
  }
  ~CompositeClip() {
    gc_->compositeClip = nullptr;
    miRegionDestroy(region_);
  }
  CompositeClip(const CompositeClip&) = delete;
  CompositeClip& operator=(const CompositeClip&) = delete;

 private:
  GCPtr gc_;
  Region* region_;
};

}  // namespace hwtest

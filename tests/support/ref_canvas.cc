#include "support/ref_canvas.h"

#include <algorithm>

namespace hwtest {

uint32_t RefRasterOp(int alu, uint32_t s, uint32_t d) {
  switch (alu & 15) {
    case 0: return 0;            // clear
    case 1: return s & d;        // and
    case 2: return s & ~d;       // andReverse
    case 3: return s;            // copy
    case 4: return ~s & d;       // andInverted
    case 5: return d;            // noop
    case 6: return s ^ d;        // xor
    case 7: return s | d;        // or
    case 8: return ~(s | d);     // nor
    case 9: return ~s ^ d;       // equiv
    case 10: return ~d;          // invert
    case 11: return s | ~d;      // orReverse
    case 12: return ~s;          // copyInverted
    case 13: return ~s | d;      // orInverted
    case 14: return ~(s & d);    // nand
    default: return 0xffffffffu;  // set
  }
}

RefCanvas::RefCanvas(int width, int height, int depth)
    : width_(width),
      height_(height),
      depthMask_(depth >= 32 ? 0xffffffffu : (1u << depth) - 1),
      pixels_(static_cast<size_t>(width) * height),
      paints_(static_cast<size_t>(width) * height) {
  canvas_.owner = this;
  DrawableRec& d = canvas_.drawable;
  d.type = DRAWABLE_PIXMAP;
  d.depth = static_cast<uint8_t>(depth);
  d.bitsPerPixel = 32;
  d.width = static_cast<uint16_t>(width);
  d.height = static_cast<uint16_t>(height);
  ops_.FillSpans = FillSpans;
  ops_.PolyFillRect = PolyFillRect;
  ops_.PolyPoint = PolyPoint;
  ops_.Polylines = Polylines;
  gc_.depth = static_cast<uint8_t>(depth);
  gc_.alu = GXcopy;
  gc_.planemask = ~0u;
  gc_.fgPixel = 1;
  gc_.lineStyle = LineSolid;
  gc_.joinStyle = JoinMiter;
  gc_.capStyle = 1;  // butt
  gc_.ops = &ops_;
}

RefCanvas::~RefCanvas() = default;

RefCanvas* RefCanvas::Of(DrawablePtr drawable) { return reinterpret_cast<CanvasDrawable*>(drawable)->owner; }

void RefCanvas::SetOrigin(int x, int y) {
  canvas_.drawable.x = static_cast<int16_t>(x);
  canvas_.drawable.y = static_cast<int16_t>(y);
  canvas_.drawable.type = DRAWABLE_WINDOW;
  gc_.miTranslate = 1;
}

void RefCanvas::SetClip(const std::vector<Box>& boxes) {
  clip_ = boxes;
  clipped_ = true;
}

void RefCanvas::Clear(uint32_t value) {
  std::fill(pixels_.begin(), pixels_.end(), value & depthMask_);
  std::fill(paints_.begin(), paints_.end(), 0);
  lineCalls.clear();
  badSpans = fillSpansCalls = fillRectCalls = 0;
}

int RefCanvas::MostPaints() const { return paints_.empty() ? 0 : *std::max_element(paints_.begin(), paints_.end()); }

bool RefCanvas::InClip(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  if (!clipped_) return true;
  for (const Box& b : clip_)
    if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2) return true;
  return false;
}

void RefCanvas::Paint(int64_t x, int64_t y) {
  if (!InClip(x, y)) return;
  size_t i = Index(static_cast<int>(x), static_cast<int>(y));
  uint32_t d = pixels_[i];
  uint32_t r = RefRasterOp(gc_.alu, gc_.fgPixel, d);
  uint32_t mask = gc_.planemask & depthMask_;
  pixels_[i] = ((r & mask) | (d & ~mask)) & depthMask_;
  ++paints_[i];
}

std::string RefCanvas::Picture() const {
  std::string s;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) s += paints_[Index(x, y)] ? '#' : '.';
    s += '\n';
  }
  return s;
}

void RefCanvas::FillSpans(DrawablePtr drawable, GCPtr, int count, DDXPointPtr points, int* widths, int) {
  RefCanvas* c = Of(drawable);
  ++c->fillSpansCalls;
  for (int i = 0; i < count; ++i) {
    if (widths[i] < 0) ++c->badSpans;
    if (points[i].y < 0 || points[i].y >= c->height_) continue;  // no pixel of the row is on the canvas
    // Spans are already in screen coordinates.
    for (int64_t x = std::max(0, int{points[i].x}); x < int64_t{points[i].x} + widths[i]; ++x) {
      if (x >= c->width_) break;
      c->Paint(x, points[i].y);
    }
  }
}

void RefCanvas::PolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  RefCanvas* c = Of(drawable);
  ++c->fillRectCalls;
  int64_t ox = gc->miTranslate ? drawable->x : 0;
  int64_t oy = gc->miTranslate ? drawable->y : 0;
  for (int i = 0; i < count; ++i) {
    const xRectangle& r = rectangles[i];
    // Only the part over the canvas is walked; Paint checks the rest.
    int64_t y1 = std::max<int64_t>(r.y + oy, 0), y2 = std::min<int64_t>(r.y + oy + r.height, c->height_);
    int64_t x1 = std::max<int64_t>(r.x + ox, 0), x2 = std::min<int64_t>(r.x + ox + r.width, c->width_);
    for (int64_t y = y1; y < y2; ++y)
      for (int64_t x = x1; x < x2; ++x) c->Paint(x, y);
  }
}

void RefCanvas::PolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points) {
  RefCanvas* c = Of(drawable);
  int64_t ox = gc->miTranslate ? drawable->x : 0;
  int64_t oy = gc->miTranslate ? drawable->y : 0;
  int64_t x = 0, y = 0;
  for (int i = 0; i < count; ++i) {
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    c->Paint(x + ox, y + oy);
  }
}

void RefCanvas::Polylines(DrawablePtr drawable, GCPtr, int mode, int count, DDXPointPtr points) {
  Of(drawable)->lineCalls.push_back({mode, std::vector<DDXPointRec>(points, points + count)});
}

}  // namespace hwtest

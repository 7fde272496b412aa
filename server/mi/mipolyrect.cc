// Outlined rectangles and segments, drawn through the GC's own filled
// rectangles and polylines.
#include <algorithm>

#include "mi/mipoly.h"
#include "os/os.h"

namespace {

// Rectangle edges are computed in 32 bits and narrowed once: a position
// past the plane stays at its edge, a size at the largest the wire holds.
int16_t Low(int v) { return Clamp16(v); }
uint16_t Size(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }

// The filled rectangles of one wide mitered outline (one or four).
int WideOutline(const xRectangle& r, int w, xRectangle* out) {
  int h1 = w / 2;
  int h2 = w - h1;
  int x = r.x, y = r.y, width = r.width, height = r.height;
  // Too small for a hole: the outline is one solid block. Four pieces
  // only when they are disjoint (each side at least w apart), so that the
  // outline paints each pixel once, as the closed polyline around the
  // rectangle does.
  if (height < w || width < w) {
    xRectangle& o = out[0];
    o.x = Low(height == 0 ? x : x - h1);
    o.width = Size(height == 0 ? width : width + w);
    o.y = Low(width == 0 ? y : y - h1);
    o.height = Size(width == 0 ? height : height + w);
    return 1;
  }
  out[0] = {Low(x - h1), Low(y - h1), Size(width + w), Size(w)};               // top
  out[1] = {Low(x - h1), Low(y + h2), Size(w), Size(height - w)};              // left
  out[2] = {Low(x + width - h1), Low(y + h2), Size(w), Size(height - w)};      // right
  out[3] = {Low(x - h1), Low(y + height - h1), Size(width + w), Size(w)};      // bottom
  return 4;
}

}  // namespace

void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  if (count <= 0) return;
  int w = gc->lineWidth;
  if (gc->lineStyle == LineSolid && gc->joinStyle == JoinMiter && w > 0) {
    long bytes = XallocArraySize(4L * count, sizeof(xRectangle));
    auto* fills = bytes < 0 ? nullptr : static_cast<xRectangle*>(Xalloc(bytes));
    if (!fills) return;
    int n = 0;
    for (int i = 0; i < count; ++i) {
      const xRectangle& r = rectangles[i];
      if (r.width == 0 && r.height == 0) {
        // A point outline: a zero-length wide line draws its square.
        DDXPointRec p[2] = {{r.x, r.y}, {r.x, r.y}};
        gc->ops->Polylines(drawable, gc, CoordModeOrigin, 2, p);
        continue;
      }
      n += WideOutline(r, w, fills + n);
    }
    if (n > 0) gc->ops->PolyFillRect(drawable, gc, n, fills);
    Xfree(fills);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const xRectangle& r = rectangles[i];
    int16_t right = Low(r.x + r.width);
    int16_t bottom = Low(r.y + r.height);
    DDXPointRec p[5] = {{r.x, r.y}, {right, r.y}, {right, bottom}, {r.x, bottom}, {r.x, r.y}};
    gc->ops->Polylines(drawable, gc, CoordModeOrigin, 5, p);
  }
}

void miPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
  for (int i = 0; i < count; ++i) {
    DDXPointRec p[2] = {{segments[i].x1, segments[i].y1}, {segments[i].x2, segments[i].y2}};
    gc->ops->Polylines(drawable, gc, CoordModeOrigin, 2, p);
  }
}

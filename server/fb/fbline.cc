// Zero-width polylines: the general path (each segment through fbSegment,
// the dash pattern running on across joints) and the per-depth path for a
// solid line in one clip box, which steps segments inside the box straight
// through memory and sends the others to fbSegment.
#include <cstdlib>

#include "fb/fblinepriv.h"
#include "mi/midash.h"
#include "mi/miwideline.h"
#include "mi/mizerline.h"

using namespace fbline;

void fbFixCoordModePrevious(int count, DDXPointPtr points) {
  for (int i = 1; i < count; i++) {
    points[i].x = static_cast<int16_t>(points[i].x + points[i - 1].x);
    points[i].y = static_cast<int16_t>(points[i].y + points[i - 1].y);
  }
}

void fbZeroLine(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
  if (count < 2) return;
  const int dx = drawable->x, dy = drawable->y;
  const bool capLast = gc->capStyle != CapNotLast;
  int dashOffset = gc->dashOffset;
  int16_t x1 = points[0].x, y1 = points[0].y;
  for (int i = 1; i < count; i++) {
    int16_t x2 = points[i].x, y2 = points[i].y;
    if (mode == CoordModePrevious) {
      x2 = static_cast<int16_t>(x2 + x1);
      y2 = static_cast<int16_t>(y2 + y1);
    }
    fbSegment(drawable, gc, x1 + dx, y1 + dy, x2 + dx, y2 + dy, capLast && i == count - 1, &dashOffset);
    x1 = x2;
    y1 = y2;
  }
}

namespace {

template <int Bpp>
void PolylineUnits(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
  if (count < 2) return;
  if (mode == CoordModePrevious) fbFixCoordModePrevious(count, points);
  const FastLine<Bpp> line(drawable, gc);
  const bool capLast = gc->capStyle != CapNotLast;
  int dashOffset = 0;
  bool lastInside = false;
  for (int i = 0; i + 1 < count; i++) {
    const int x1 = points[i].x, y1 = points[i].y, x2 = points[i + 1].x, y2 = points[i + 1].y;
    const bool last = i + 2 == count;
    if (!line.Inside(x1, y1) || !line.Inside(x2, y2)) {
      fbSegment(drawable, gc, x1 + line.ox, y1 + line.oy, x2 + line.ox, y2 + line.oy, last && capLast, &dashOffset);
      continue;
    }
    if (last) lastInside = true;
    // The segment's own end is the next one's start: drawn there.
    line.Line(x1, y1, x2, y2, 0);
  }
  // The polyline's end point, unless the cap leaves it out or it closes
  // the polyline on its first point (drawn already).
  const DDXPointRec first = points[0], end = points[count - 1];
  if (lastInside && capLast && (end.x != first.x || end.y != first.y)) line.Run(end.x, end.y, 1);
}

}  // namespace

void fbPolyline8(DrawablePtr dr, GCPtr gc, int m, int n, DDXPointPtr p) { PolylineUnits<8>(dr, gc, m, n, p); }
void fbPolyline16(DrawablePtr dr, GCPtr gc, int m, int n, DDXPointPtr p) { PolylineUnits<16>(dr, gc, m, n, p); }
void fbPolyline24(DrawablePtr dr, GCPtr gc, int m, int n, DDXPointPtr p) { PolylineUnits<24>(dr, gc, m, n, p); }
void fbPolyline32(DrawablePtr dr, GCPtr gc, int m, int n, DDXPointPtr p) { PolylineUnits<32>(dr, gc, m, n, p); }

void fbPolyLine(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
  if (count < 2 || !gc->compositeClip) return;
  // Wide lines belong to the machine-independent wide-line code.
  if (gc->lineWidth != 0) {
    if (gc->lineStyle == LineSolid)
      miWideLine(drawable, gc, mode, count, points);
    else
      miWideDash(drawable, gc, mode, count, points);
    return;
  }
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  if (gc->lineStyle != LineSolid || gc->fillStyle != FillSolid || !priv->singleClipBox) {
    fbZeroLine(drawable, gc, mode, count, points);
    return;
  }
  switch (drawable->bitsPerPixel) {
    case 8: fbPolyline8(drawable, gc, mode, count, points); break;
    case 16: fbPolyline16(drawable, gc, mode, count, points); break;
    case 24: fbPolyline24(drawable, gc, mode, count, points); break;
    case 32: fbPolyline32(drawable, gc, mode, count, points); break;
    default: fbZeroLine(drawable, gc, mode, count, points); break;
  }
}

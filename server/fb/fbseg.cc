// Zero-width segments: fbSegment clips one line against each box of the
// composite clip and steps every visible piece from where the whole line's
// walk would stand there (error term and dash position), so the pieces
// light exactly the pixels of the unclipped line. The per-depth segment
// routines handle the one-box solid case in place.
#include <algorithm>
#include <cstdlib>

#include "fb/fblinepriv.h"
#include "mi/mipoly.h"
#include "mi/mizerline.h"

using namespace fbline;

void fbSegment(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, bool drawLast, int* dashOffset) {
  const FbBres bres = fbSelectBres(drawable, gc);
  const unsigned bias = fbZeroLineBias(drawable);
  const int dx = x2 - x1, dy = y2 - y1;
  const unsigned adx = static_cast<unsigned>(std::abs(dx)), ady = static_cast<unsigned>(std::abs(dy));
  const int signdx = dx < 0 ? -1 : 1, signdy = dy < 0 ? -1 : 1;
  const int octant = miZeroLineOctant(dx, dy);
  const int axis = (octant & YMAJOR) ? Y_AXIS : X_AXIS;
  const int major = static_cast<int>(axis == X_AXIS ? adx : ady);
  const int minor = static_cast<int>(axis == X_AXIS ? ady : adx);
  const int e1 = 2 * minor, e3 = -2 * major;
  const int e = -major - miZeroLineBiasBit(bias, octant);
  const int len = major + (drawLast ? 1 : 0);

  const int d0 = *dashOffset;
  const uint32_t total = fbGetGCPrivate(gc)->dashTotal;
  // The offset only matters modulo the pattern; keeping it small keeps
  // long polylines from overflowing it.
  *dashOffset = total ? static_cast<int>((static_cast<int64_t>(d0) + len) % total) : 0;

  const Region* clip = gc->compositeClip;
  if (!clip) return;
  const Box* box = miRegionRects(clip);
  for (int n = miRegionNumRects(clip); n > 0; n--, box++) {
    const int xmin = box->x1, ymin = box->y1, xmax = box->x2 - 1, ymax = box->y2 - 1;
    const int oc1 = miOutcode(x1, y1, xmin, ymin, xmax, ymax);
    const int oc2 = miOutcode(x2, y2, xmin, ymin, xmax, ymax);
    if (!(oc1 | oc2)) {
      bres(drawable, gc, d0, signdx, signdy, axis, x1, y1, e, e1, e3, len);
      return;
    }
    if (oc1 & oc2) continue;
    int cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2, clip1 = 0, clip2 = 0;
    if (miZeroClipLine(xmin, ymin, xmax, ymax, &cx1, &cy1, &cx2, &cy2, adx, ady, &clip1, &clip2, octant, bias, oc1,
                       oc2) == -1)
      continue;
    int pieceLen = axis == X_AXIS ? std::abs(cx2 - cx1) : std::abs(cy2 - cy1);
    if (clip2 || drawLast) pieceLen++;
    if (!pieceLen) continue;
    int pieceDash = d0;
    int pieceErr = e;
    if (clip1) {
      const int64_t majorMoved = axis == X_AXIS ? std::abs(cx1 - x1) : std::abs(cy1 - y1);
      const int64_t minorMoved = axis == X_AXIS ? std::abs(cy1 - y1) : std::abs(cx1 - x1);
      // The error after that many steps lies in [e3, 0) again, but the
      // products on the way reach 2^34: formed in 64 bits.
      pieceErr = static_cast<int>(int64_t{e} + int64_t{e3} * minorMoved + int64_t{e1} * majorMoved);
      pieceDash = total ? static_cast<int>((int64_t{d0} + majorMoved) % total) : 0;
    }
    bres(drawable, gc, pieceDash, signdx, signdy, axis, cx1, cy1, pieceErr, e1, e3, pieceLen);
  }
}

void fbZeroSegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
  const int dx = drawable->x, dy = drawable->y;
  const bool drawLast = gc->capStyle != CapNotLast;
  for (int i = 0; i < count; i++) {
    const xSegment& s = segments[i];
    int dashOffset = gc->dashOffset;
    fbSegment(drawable, gc, s.x1 + dx, s.y1 + dy, s.x2 + dx, s.y2 + dy, drawLast, &dashOffset);
  }
}

namespace {

template <int Bpp>
void PolySegmentUnits(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
  const FastLine<Bpp> line(drawable, gc);
  const bool drawLast = gc->capStyle != CapNotLast;
  for (int i = 0; i < count; i++) {
    const int x1 = segments[i].x1, y1 = segments[i].y1, x2 = segments[i].x2, y2 = segments[i].y2;
    if (!line.Inside(x1, y1) || !line.Inside(x2, y2)) {
      int dashOffset = 0;
      fbSegment(drawable, gc, x1 + line.ox, y1 + line.oy, x2 + line.ox, y2 + line.oy, drawLast, &dashOffset);
      continue;
    }
    if (y1 == y2 && std::abs(x2 - x1) > 3) {
      // A horizontal run: from its left end, the right end included unless
      // the cap leaves the last point out (then the run stops short of
      // (x2, y2) on whichever side it lies).
      int from = std::min(x1, x2), to = std::max(x1, x2);
      if (!drawLast) {
        if (x2 > x1)
          to--;
        else
          from++;
      }
      line.Run(from, y1, to - from + 1);
      continue;
    }
    line.Line(x1, y1, x2, y2, drawLast ? 1 : 0);
  }
}

}  // namespace

void fbPolySegment8(DrawablePtr dr, GCPtr gc, int n, xSegment* s) { PolySegmentUnits<8>(dr, gc, n, s); }
void fbPolySegment16(DrawablePtr dr, GCPtr gc, int n, xSegment* s) { PolySegmentUnits<16>(dr, gc, n, s); }
void fbPolySegment24(DrawablePtr dr, GCPtr gc, int n, xSegment* s) { PolySegmentUnits<24>(dr, gc, n, s); }
void fbPolySegment32(DrawablePtr dr, GCPtr gc, int n, xSegment* s) { PolySegmentUnits<32>(dr, gc, n, s); }

void fbPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
  if (count <= 0 || !gc->compositeClip) return;
  if (gc->lineWidth != 0) {
    miPolySegment(drawable, gc, count, segments);
    return;
  }
  const FbGCPrivate* priv = fbGetGCPrivate(gc);
  if (gc->lineStyle != LineSolid || gc->fillStyle != FillSolid || !priv->singleClipBox) {
    fbZeroSegment(drawable, gc, count, segments);
    return;
  }
  switch (drawable->bitsPerPixel) {
    case 8: fbPolySegment8(drawable, gc, count, segments); break;
    case 16: fbPolySegment16(drawable, gc, count, segments); break;
    case 24: fbPolySegment24(drawable, gc, count, segments); break;
    case 32: fbPolySegment32(drawable, gc, count, segments); break;
    default: fbZeroSegment(drawable, gc, count, segments); break;
  }
}

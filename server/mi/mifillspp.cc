// The convex fill of polygons with fractional vertices.
#include <algorithm>
#include <cmath>

#include "mi/mipoly.h"
#include "mi/mispans.h"
#include "os/os.h"

namespace {

constexpr double kEpsilon = 0.000001;

bool Equal(double a, double b) { return std::fabs(a - b) <= kEpsilon; }

// Rounds up (whole values stay); held within a range that converts to an
// integer without overflow, far outside any drawable.
int64_t Ceiling(double v) {
  if (!(v > -1e12)) return -1000000000000;  // also NaN
  if (v > 1e12) return 1000000000000;
  double t = std::trunc(v);
  return static_cast<int64_t>(t) + (t != v && v >= 0 ? 1 : 0);
}

}  // namespace

void miFillSppPoly(DrawablePtr drawable, GCPtr gc, int count, const FloatPoint* pts, int xOffset, int yOffset,
                   double xFraction, double yFraction) {
  if (count < 3) return;
  int64_t xTrans = xOffset, yTrans = yOffset;
  if (gc->miTranslate) {
    xTrans += drawable->x;
    yTrans += drawable->y;
  }
  int imin = 0;
  double ymin = pts[0].y, ymax = pts[0].y, xmin = pts[0].x, xmax = pts[0].x;
  for (int i = 1; i < count; ++i) {
    if (pts[i].y < ymin) {
      ymin = pts[i].y;
      imin = i;
    }
    ymax = std::max(ymax, pts[i].y);
    xmin = std::min(xmin, pts[i].x);
    xmax = std::max(xmax, pts[i].x);
  }
  int64_t first = Ceiling(ymin + yFraction);
  int64_t last = Ceiling(ymax + yFraction - 1);
  if (last - first + 1 <= 0) return;
  SpanBuffer spans;
  spans.ClipTo(miVisibleBox(gc));
  // A polygon wholly outside the clip's box (a pixel of slack for the
  // rounding of the edges) paints nothing: its rows are not walked.
  if (first + yTrans >= spans.clipY2 || last + yTrans < spans.clipY1 ||
      Ceiling(xmin + xFraction) + xTrans > spans.clipX2 || Ceiling(xmax + xFraction) + xTrans < spans.clipX1)
    return;
  // Times each vertex was passed; the start is marked so neither chain
  // takes it again as its next vertex.
  if (!spans.Reserve(std::min<int64_t>(last - first + 1, 65536))) return;
  auto* marked = static_cast<int*>(Xcalloc(static_cast<long>(count) * static_cast<long>(sizeof(int))));
  if (!marked) return;
  marked[imin] = -1;

  int nextLeft = imin, nextRight = imin;
  double xl = 0, xr = 0, ml = 0, mr = 0;
  int64_t y = Ceiling(pts[imin].y + yFraction);
  // Rows past the clip's bottom (at most the plane's) cannot show.
  while (y <= last && y + yTrans < spans.clipY2) {
    bool advanced = false;
    double fy = static_cast<double>(y);
    if ((fy > pts[nextLeft].y + yFraction || Equal(fy, pts[nextLeft].y + yFraction)) && marked[nextLeft] != 1) {
      ++marked[nextLeft];
      int left = nextLeft;
      if (++nextLeft >= count) nextLeft = 0;
      double dy = pts[nextLeft].y - pts[left].y;
      if (dy != 0.0) {
        ml = (pts[nextLeft].x - pts[left].x) / dy;
        xl = pts[left].x + xFraction + ml * std::max(fy - (pts[left].y + yFraction), 0.0);
      }
      advanced = true;
    }
    if (fy > pts[nextRight].y + yFraction || (Equal(fy, pts[nextRight].y + yFraction) && marked[nextRight] != 1)) {
      ++marked[nextRight];
      int right = nextRight;
      if (--nextRight < 0) nextRight = count - 1;
      double dy = pts[nextRight].y - pts[right].y;
      if (dy != 0.0) {
        mr = (pts[nextRight].x - pts[right].x) / dy;
        xr = pts[right].x + xFraction + mr * std::max(fy - (pts[right].y + yFraction), 0.0);
      }
      advanced = true;
    }
    double i = std::min(pts[nextLeft].y, pts[nextRight].y) + yFraction - fy;
    if (i < kEpsilon) {
      if (marked[nextLeft] && marked[nextRight]) break;
      // A polygon that is not convex can leave both chains stuck; stop
      // rather than spin.
      if (!advanced) break;
      continue;
    }
    int64_t rows = std::max<int64_t>(1, static_cast<int64_t>(std::min(i, 1e12)));
    // Rows above the clip only carry the edges down (the same sums, so the
    // rows that show get the same ends).
    for (; rows > 0 && y <= last && y + yTrans < spans.clipY1; --rows, ++y) {
      xl += ml;
      xr += mr;
    }
    for (; rows > 0 && y <= last; --rows, ++y) {
      int64_t cl = Ceiling(xl), cr = Ceiling(xr);
      bool ok = xl < xr ? spans.Add(cl + xTrans, y + yTrans, cr - cl) : spans.Add(cr + xTrans, y + yTrans, cl - cr);
      if (!ok) {
        Xfree(marked);
        return;
      }
      xl += ml;
      xr += mr;
    }
  }
  Xfree(marked);
  spans.Flush(drawable, gc, true);
}

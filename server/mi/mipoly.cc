// Polygon fills: a convex fill that walks the two chains from the top
// vertex, and a general fill with an edge table and an active edge list
// for the even-odd and winding rules. Both step their edges with integer
// arithmetic only.
#include "mi/mipoly.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "mi/mispans.h"
#include "os/os.h"

namespace mi {
namespace {

// Vertices are kept within this distance of the origin. Request points
// plus a window origin stay far inside; only relative-mode sums can go
// further, and those are held at the limit (far outside the drawable)
// instead of wrapping round. It also bounds the rows a fill steps through.
constexpr int64_t kVertexLimit = int64_t{1} << 20;

int32_t ClampVertex(int64_t v) {
  return static_cast<int32_t>(std::clamp(v, -kVertexLimit, kVertexLimit));
}

// One edge stepped a row at a time: x is the crossing of the current row
// rounded up. The error terms are 64-bit: with 32-bit vertices their
// products with dy do not fit 32 bits.
struct EdgeStep {
  int64_t x;
  int64_t d;
  int64_t m;
  int64_t m1;
  int64_t incr1;
  int64_t incr2;

  // From the upper vertex (x1, y) to the lower (x2, y + dy), dy > 0.
  void Setup(int64_t dy, int64_t x1, int64_t x2) {
    int64_t dx = x2 - x1;
    x = x1;
    m = dx / dy;
    if (dx < 0) {
      m1 = m - 1;
      incr1 = -2 * dx + 2 * dy * m1;
      incr2 = -2 * dx + 2 * dy * m;
      d = 2 * m * dy - 2 * dx - 2 * dy;
    } else {
      m1 = m + 1;
      incr1 = 2 * dx - 2 * dy * m1;
      incr2 = 2 * dx - 2 * dy * m;
      d = -2 * m * dy + 2 * dx;
    }
  }

  void Step() {
    bool big = m1 > 0 ? d > 0 : d >= 0;
    if (big) {
      x += m1;
      d += incr1;
    } else {
      x += m;
      d += incr2;
    }
  }
};

}  // namespace

bool FillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, const IntPoint* pts) {
  if (count < 3) return true;
  int imin = 0;
  int32_t ymin = pts[0].y, ymax = pts[0].y;
  for (int i = 1; i < count; ++i) {
    if (pts[i].y < ymin) {
      ymin = pts[i].y;
      imin = i;
    }
    ymax = std::max(ymax, pts[i].y);
  }
  SpanBuffer spans;
  // Only rows inside the clip's box (at most the 16-bit plane) are kept.
  spans.ClipTo(miVisibleBox(gc));
  int64_t visible = std::min<int64_t>(ymax, spans.clipY2 - 1) - std::max<int64_t>(ymin, spans.clipY1) + 1;
  if (visible > 0 && !spans.Reserve(visible)) return false;

  EdgeStep left{}, right{};
  int nextLeft = imin, nextRight = imin;
  int64_t y = pts[imin].y;
  do {
    if (pts[nextLeft].y == y) {
      int l = nextLeft;
      if (++nextLeft >= count) nextLeft = 0;
      if (pts[nextLeft].y != pts[l].y) left.Setup(pts[nextLeft].y - pts[l].y, pts[l].x, pts[nextLeft].x);
    }
    if (pts[nextRight].y == y) {
      int r = nextRight;
      if (--nextRight < 0) nextRight = count - 1;
      if (pts[nextRight].y != pts[r].y) right.Setup(pts[nextRight].y - pts[r].y, pts[r].x, pts[nextRight].x);
    }
    int64_t rows = std::min(pts[nextLeft].y, pts[nextRight].y) - y;
    // A chain that turns back upward: the polygon was not convex.
    if (rows < 0) return true;
    if (y >= spans.clipY2) break;  // nothing further down can show
    for (; rows > 0; --rows, ++y) {
      int64_t xl = left.x, xr = right.x;
      if (!spans.Add(std::min(xl, xr), y, xl < xr ? xr - xl : xl - xr)) return false;
      left.Step();
      right.Step();
    }
  } while (y != ymax);
  spans.Flush(drawable, gc, true);
  return true;
}

namespace {

struct PolyEdge {
  int64_t ytop;   // first row
  int64_t ymax;   // last row on which the edge is active
  EdgeStep step;
  bool clockwise;  // runs downward from the previous vertex to this one
};

}  // namespace

bool FillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, const IntPoint* pts) {
  if (count < 3) return true;
  long bytes = XallocArraySize(count, sizeof(PolyEdge));
  auto* edges = bytes < 0 ? nullptr : static_cast<PolyEdge*>(Xalloc(bytes));
  if (!edges) return false;
  long activeBytes = XallocArraySize(count, sizeof(PolyEdge*));
  auto* active = activeBytes < 0 ? nullptr : static_cast<PolyEdge**>(Xalloc(activeBytes * 2));
  if (!active) {
    Xfree(edges);
    return false;
  }
  PolyEdge** winding = active + count;

  int nedges = 0;
  int32_t ymin = pts[0].y, ymax = pts[0].y;
  for (int i = 0; i < count; ++i) {
    const IntPoint& prev = pts[i == 0 ? count - 1 : i - 1];
    const IntPoint& cur = pts[i];
    ymin = std::min(ymin, prev.y);
    ymax = std::max(ymax, prev.y);
    if (prev.y == cur.y) continue;
    PolyEdge& e = edges[nedges++];
    const IntPoint& top = prev.y < cur.y ? prev : cur;
    const IntPoint& bottom = prev.y < cur.y ? cur : prev;
    e.clockwise = prev.y < cur.y;
    e.ytop = top.y;
    e.ymax = bottom.y - 1;
    e.step.Setup(bottom.y - top.y, top.x, bottom.x);
  }
  // The edge table: edges by first row, then by x (stable keeps the walk's
  // order among equal ones).
  std::stable_sort(edges, edges + nedges, [](const PolyEdge& a, const PolyEdge& b) {
    return a.ytop != b.ytop ? a.ytop < b.ytop : a.step.x < b.step.x;
  });

  SpanBuffer spans;
  spans.ClipTo(miVisibleBox(gc));
  constexpr int kBatch = 200;
  bool ok = spans.Reserve(kBatch);
  int nactive = 0;
  int nextEdge = 0;
  bool windingRule = gc->fillRule == WindingRule;
  int nwinding = 0;
  auto computeWinding = [&] {
    nwinding = 0;
    int counter = 0;
    bool inside = true;
    for (int k = 0; k < nactive; ++k) {
      counter += active[k]->clockwise ? 1 : -1;
      if ((inside && counter != 0) || (!inside && counter == 0)) {
        winding[nwinding++] = active[k];
        inside = !inside;
      }
    }
  };
  for (int64_t y = ymin; ok && y < ymax; ++y) {
    bool added = false;
    while (nextEdge < nedges && edges[nextEdge].ytop == y) {
      PolyEdge* e = &edges[nextEdge++];
      int k = 0;
      while (k < nactive && active[k]->step.x < e->step.x) ++k;
      std::copy_backward(active + k, active + nactive, active + nactive + 1);
      active[k] = e;
      ++nactive;
      added = true;
    }
    if (windingRule && added) computeWinding();
    // Rows outside the clip's box are stepped but not kept; below it
    // nothing more can show.
    if (y >= spans.clipY2) break;
    PolyEdge** list = windingRule ? winding : active;
    int n = windingRule ? nwinding : nactive;
    for (int k = 0; ok && k + 1 < n; k += 2) {
      if (spans.count == spans.size) spans.Flush(drawable, gc, true);
      ok = spans.Add(list[k]->step.x, y, list[k + 1]->step.x - list[k]->step.x);
    }
    bool removed = false;
    int kept = 0;
    for (int k = 0; k < nactive; ++k) {
      if (active[k]->ymax == y) {
        removed = true;
        continue;
      }
      active[k]->step.Step();
      active[kept++] = active[k];
    }
    nactive = kept;
    bool moved = false;
    for (int k = 1; k < nactive; ++k) {
      PolyEdge* e = active[k];
      int j = k;
      while (j > 0 && active[j - 1]->step.x > e->step.x) {
        active[j] = active[j - 1];
        --j;
      }
      if (j != k) {
        active[j] = e;
        moved = true;
      }
    }
    if (windingRule && (moved || removed)) computeWinding();
  }
  if (ok) spans.Flush(drawable, gc, true);
  Xfree(active);
  Xfree(edges);
  return ok;
}

namespace {

// The request's points made absolute and moved to screen coordinates, in
// a copy (the request buffer is left as the client sent it).
IntPoint* AbsolutePoints(DrawablePtr drawable, GCPtr gc, int mode, int count, const DDXPointRec* points) {
  long bytes = XallocArraySize(count, sizeof(IntPoint));
  auto* out = bytes < 0 ? nullptr : static_cast<IntPoint*>(Xalloc(bytes));
  if (!out) return nullptr;
  int64_t ox = gc->miTranslate ? drawable->x : 0;
  int64_t oy = gc->miTranslate ? drawable->y : 0;
  int64_t x = 0, y = 0;
  for (int i = 0; i < count; ++i) {
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x + ox;
      y = points[i].y + oy;
    }
    x = ClampVertex(x);  // keeps the running sum bounded too
    y = ClampVertex(y);
    out[i] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
  return out;
}

IntPoint* WidenPoints(int count, const DDXPointRec* points) {
  long bytes = XallocArraySize(count, sizeof(IntPoint));
  auto* out = bytes < 0 ? nullptr : static_cast<IntPoint*>(Xalloc(bytes));
  if (!out) return nullptr;
  for (int i = 0; i < count; ++i) out[i] = {points[i].x, points[i].y};
  return out;
}

}  // namespace
}  // namespace mi

void miFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points) {
  if (count <= 0) return;
  mi::IntPoint* pts = mi::AbsolutePoints(drawable, gc, mode, count, points);
  if (!pts) return;
  if (shape == Convex)
    mi::FillConvexPoly(drawable, gc, count, pts);
  else
    mi::FillGeneralPoly(drawable, gc, count, pts);
  Xfree(pts);
}

bool miFillConvexPoly(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points) {
  if (count < 3) return true;
  mi::IntPoint* pts = mi::WidenPoints(count, points);
  if (!pts) return false;
  bool ok = mi::FillConvexPoly(drawable, gc, count, pts);
  Xfree(pts);
  return ok;
}

bool miFillGeneralPoly(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points) {
  if (count < 3) return true;
  mi::IntPoint* pts = mi::WidenPoints(count, points);
  if (!pts) return false;
  bool ok = mi::FillGeneralPoly(drawable, gc, count, pts);
  Xfree(pts);
  return ok;
}

// Wide solid lines and the pieces they are made of (see miwideline.h).
#include "mi/miwideline.h"

#include <algorithm>
#include <cmath>

#include "os/os.h"

namespace {

// (mx^2 + my^2) * 4 above this times lw^2 turns a miter into a bevel: the
// miter limit of 11 degrees between the two segments.
constexpr double kMiterLimit = 108.856472512142;

// A row no span reaches: marks a clip edge or row bound that is not in use.
constexpr int64_t kNoRow = int64_t{1} << 40;

// Sets the GC's foreground (and revalidates) when it is not already pixel.
// Returns the pixel to restore, equal to pixel when nothing changed.
Pixel SetForeground(DrawablePtr drawable, GCPtr gc, Pixel pixel) {
  Pixel old = gc->fgPixel;
  if (pixel != old) {
    uint32_t value = static_cast<uint32_t>(pixel);
    DoChangeGC(gc, GCForeground, &value, false);
    ValidateGC(drawable, gc);
  }
  return old;
}

// Spans outside the composite clip's extents cannot show, so they are
// neither stored, merged nor painted. A line 65535 wide has pieces over
// 100000 rows tall, and a long dashed line thousands of pieces; each costs
// only the rows and columns that can show (the edges step past the others).

// The rows (drawing coordinates, [top, bottom)) whose spans are kept.
struct RowRange {
  int64_t top, bottom;
  // Room to ask for ahead of n rows (the buffers grow past it if needed).
  long Room(int64_t n) const { return static_cast<long>(std::max<int64_t>(0, std::min(n, bottom - top))); }
};

// The visible rows; the buffer is clipped to the visible box.
RowRange VisibleRows(GCPtr gc, SpanBuffer* spans) {
  const Box* box = miVisibleBox(gc);
  spans->ClipTo(box);
  if (box) return {box->y1, box->y2};
  return {INT16_MIN, int64_t{INT16_MAX} + 1};
}

}  // namespace

int64_t miCeiling(double v) {
  if (!(v > -1e12)) return -1000000000000;
  if (v > 1e12) return 1000000000000;
  double t = std::trunc(v);
  return static_cast<int64_t>(t) + (t != v && v >= 0 ? 1 : 0);
}

namespace {
int64_t Floor(double v) {
  if (!(v > -1e12)) return -1000000000000;
  if (v > 1e12) return 1000000000000;
  return static_cast<int64_t>(std::floor(v));
}
}  // namespace

bool miSpansNeedSinglePaint(int alu) { return (alu & 0xC) == 0x8 || (alu & 0x3) == 0x2; }

// ---- Painting ------------------------------------------------------------------
void miPaintSpans(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, SpanBuffer* spans) {
  if (spans->count == 0) return;
  if (!spanData) {
    Pixel old = SetForeground(drawable, gc, pixel);
    spans->Flush(drawable, gc, true);
    SetForeground(drawable, gc, old);
    return;
  }
  SpanList list;
  spans->Release(&list.points, &list.widths, &list.count);
  if (pixel == gc->fgPixel)
    miAppendSpans(&spanData->fgGroup, gc->lineStyle == LineDoubleDash ? &spanData->bgGroup : nullptr, &list);
  else
    miAppendSpans(&spanData->bgGroup, &spanData->fgGroup, &list);
}

SpanGroupPair* miSetupSpanData(GCPtr gc, SpanGroupPair* pair, int npt) {
  if ((npt < 3 && gc->capStyle != CapRound) || !miSpansNeedSinglePaint(gc->alu)) return nullptr;
  if (gc->lineStyle == LineDoubleDash) miInitSpanGroup(&pair->bgGroup);
  miInitSpanGroup(&pair->fgGroup);
  return pair;
}

void miCleanupSpanData(DrawablePtr drawable, GCPtr gc, SpanGroupPair* pair) {
  if (gc->lineStyle == LineDoubleDash) {
    Pixel old = SetForeground(drawable, gc, gc->bgPixel);
    miFillUniqueSpanGroup(drawable, gc, &pair->bgGroup);
    miFreeSpanGroup(&pair->bgGroup);
    SetForeground(drawable, gc, old);
  }
  miFillUniqueSpanGroup(drawable, gc, &pair->fgGroup);
  miFreeSpanGroup(&pair->fgGroup);
}

void miMiter() {}
void miNotMiter() {}

void miLineOnePoint(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int x, int y) {
  if (gc->fillStyle == FillSolid && !spanData) {
    xPoint point{Clamp16(x), Clamp16(y)};
    Pixel old = SetForeground(drawable, gc, pixel);
    gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, 1, &point);
    SetForeground(drawable, gc, old);
    return;
  }
  int64_t px = x, py = y;
  if (gc->miTranslate) {
    px += drawable->x;
    py += drawable->y;
  }
  SpanBuffer spans;
  if (!spans.Add(px, py, 1)) return;
  miPaintSpans(drawable, gc, pixel, spanData, &spans);
}

void miFillRectPolyHelper(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int64_t x, int64_t y,
                          int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return;
  // One filled rectangle when the wire form holds it; otherwise (a piece
  // starting before the 16-bit plane or longer than 65535) rows of spans,
  // which are narrowed as they are stored.
  bool fits = x >= INT16_MIN && x <= INT16_MAX && y >= INT16_MIN && y <= INT16_MAX && w <= UINT16_MAX &&
              h <= UINT16_MAX;
  if (!spanData && fits) {
    xRectangle rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h)};
    Pixel old = SetForeground(drawable, gc, pixel);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
    SetForeground(drawable, gc, old);
    return;
  }
  if (gc->miTranslate) {
    x += drawable->x;
    y += drawable->y;
  }
  SpanBuffer spans;
  const RowRange rows = VisibleRows(gc, &spans);
  int64_t top = std::max(y, rows.top), bottom = std::min(y + h, rows.bottom);
  if (bottom <= top) return;
  if (!spans.Reserve(static_cast<long>(bottom - top))) return;
  for (int64_t row = top; row < bottom; ++row) spans.Add(x, row, w);
  miPaintSpans(drawable, gc, pixel, spanData, &spans);
}

void miFillPolyHelper(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int64_t y,
                      int64_t overallHeight, EdgeStepper* left, EdgeStepper* right, int nleft, int nright) {
  if (overallHeight <= 0) return;
  SpanBuffer spans;
  const RowRange visible = VisibleRows(gc, &spans);
  if (!spans.Reserve(visible.Room(overallHeight))) return;
  int64_t xorg = 0;
  if (gc->miTranslate) {
    y += drawable->y;
    xorg = drawable->x;
  }
  EdgeStepper l{}, r{};
  int64_t leftHeight = 0, rightHeight = 0;
  while ((nleft > 0 || leftHeight > 0) && (nright > 0 || rightHeight > 0)) {
    if (leftHeight <= 0 && nleft > 0) {
      l = *left++;
      --nleft;
      leftHeight = l.height;
    }
    if (rightHeight <= 0 && nright > 0) {
      r = *right++;
      --nright;
      rightHeight = r.height;
    }
    int64_t rows = std::min(leftHeight, rightHeight);
    leftHeight -= rows;
    rightHeight -= rows;
    if (y < visible.top) {  // rows above the clip: stepped past at once
      int64_t skip = std::min(rows, visible.top - y);
      miStepEdgeRows(&l, skip);
      miStepEdgeRows(&r, skip);
      y += skip;
      rows -= skip;
    }
    for (; rows > 0; --rows) {
      // Nothing further down can show.
      if (y >= visible.bottom) {
        miPaintSpans(drawable, gc, pixel, spanData, &spans);
        return;
      }
      if (r.x >= l.x && !spans.Add(l.x + xorg, y, r.x - l.x + 1)) return;
      ++y;
      miStepEdge(&l);
      miStepEdge(&r);
    }
  }
  miPaintSpans(drawable, gc, pixel, spanData, &spans);
}

// ---- Edges and polygons --------------------------------------------------------
int64_t miPolyBuildEdge(double /*x0*/, double y0, double k, int64_t dx, int64_t dy, int xi, int yi, bool left,
                        EdgeStepper* edge) {
  if (dy < 0) {
    dy = -dy;
    dx = -dx;
    k = -k;
  }
  int64_t y = miCeiling(y0);
  int64_t xady = miCeiling(k) + y * dx;
  int64_t x = xady <= 0 ? -((-xady) / dy) - 1 : (xady - 1) / dy;
  int64_t e = xady - x * dy;
  if (dx >= 0) {
    edge->signdx = 1;
    edge->stepx = dx / dy;
    edge->dx = dx % dy;
  } else {
    edge->signdx = -1;
    edge->stepx = -((-dx) / dy);
    edge->dx = (-dx) % dy;
    e = dy - e + 1;
  }
  edge->dy = dy;
  edge->x = x + (left ? 1 : 0) + xi;
  edge->e = e - dy;
  edge->height = 0;
  return y + yi;
}

int64_t miPolyBuildPoly(const PolyCorner* vertices, const EdgeSlope* slopes, int count, int xi, int yi,
                        EdgeStepper* left, EdgeStepper* right, int* nleft, int* nright, int64_t* height) {
  auto around = [count](int i, int step) { return ((i + step) % count + count) % count; };
  int top = 0, bottom = 0;
  double ymin = vertices[0].y, ymax = vertices[0].y;
  for (int i = 1; i < count; ++i) {
    if (vertices[i].y < ymin) {
      top = i;
      ymin = vertices[i].y;
    }
    if (vertices[i].y >= ymax) {
      bottom = i;
      ymax = vertices[i].y;
    }
  }
  int clockwise = 1, slopeOffset = 0;
  int j = around(top, -1);
  if (slopes[j].dy * slopes[top].dx > slopes[top].dy * slopes[j].dx) {
    clockwise = -1;
    slopeOffset = -1;
  }
  int64_t bottomY = miCeiling(ymax) + yi;
  int64_t topY = bottomY, lastY = 0;

  auto chain = [&](int direction, int offset, bool isLeft, EdgeStepper* edges) {
    int n = 0;
    int s = around(top, offset);
    for (int i = top; i != bottom; i = around(i, direction), s = around(s, direction)) {
      if (slopes[s].dy == 0) continue;
      int64_t y = miPolyBuildEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx, slopes[s].dy, xi, yi,
                                  isLeft, &edges[n]);
      if (n != 0)
        edges[n - 1].height = y - lastY;
      else if (!isLeft)
        topY = y;
      ++n;
      lastY = y;
    }
    if (n != 0) edges[n - 1].height = bottomY - lastY;
    return n;
  };
  *nright = chain(clockwise, slopeOffset, false, right);
  *nleft = chain(-clockwise, slopeOffset == 0 ? -1 : 0, true, left);
  *height = bottomY - topY;
  return topY;
}

// ---- Segments ------------------------------------------------------------------
void miWideSegment(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, int x1, int y1, int x2,
                   int y2, bool projectLeft, bool projectRight, LineEndFace* leftFace, LineEndFace* rightFace) {
  const int64_t lw = gc->lineWidth;
  // Drawn top to bottom.
  if (y2 < y1 || (y2 == y1 && x2 < x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    std::swap(projectLeft, projectRight);
    std::swap(leftFace, rightFace);
  }
  const int32_t dx = x2 - x1, dy = y2 - y1;
  leftFace->x = x1;
  leftFace->y = y1;
  leftFace->dx = dx;
  leftFace->dy = dy;
  rightFace->x = x2;
  rightFace->y = y2;
  rightFace->dx = -dx;
  rightFace->dy = -dy;

  if (dy == 0) {
    rightFace->xa = 0;
    rightFace->ya = static_cast<double>(lw) / 2.0;
    rightFace->k = -static_cast<double>(lw * dx) / 2.0;
    leftFace->xa = 0;
    leftFace->ya = -rightFace->ya;
    leftFace->k = rightFace->k;
    int64_t x = x1 - (projectLeft ? lw >> 1 : 0);
    int64_t width = x2 - x + (projectRight ? (lw + 1) >> 1 : 0);
    miFillRectPolyHelper(drawable, gc, pixel, spanData, x, y1 - (lw >> 1), width, lw);
    return;
  }
  if (dx == 0) {
    leftFace->xa = static_cast<double>(lw) / 2.0;
    leftFace->ya = 0;
    leftFace->k = static_cast<double>(lw * dy) / 2.0;
    rightFace->xa = -leftFace->xa;
    rightFace->ya = 0;
    rightFace->k = leftFace->k;
    int64_t y = y1 - (projectLeft ? lw >> 1 : 0);
    int64_t height = y2 - y + (projectRight ? (lw + 1) >> 1 : 0);
    miFillRectPolyHelper(drawable, gc, pixel, spanData, x1 - (lw >> 1), y, lw, height);
    return;
  }

  const double l = static_cast<double>(lw) / 2.0;
  const double L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  const double r = l / L;
  double xa = r * dy, ya = -r * dx;
  // The half-width vector along the segment, for projecting ends.
  const double px = -ya, py = xa;
  double k = l * L;
  leftFace->xa = xa;
  leftFace->ya = ya;
  leftFace->k = k;
  rightFace->xa = -xa;
  rightFace->ya = -ya;
  rightFace->k = k;

  EdgeStepper rightEdge{}, leftEdge{}, topEdge{}, bottomEdge{};
  int64_t rightY = projectLeft ? miPolyBuildEdge(xa - px, ya - py, k, dx, dy, x1, y1, false, &rightEdge)
                               : miPolyBuildEdge(xa, ya, k, dx, dy, x1, y1, false, &rightEdge);
  xa = -xa;
  ya = -ya;
  k = -k;
  int64_t leftY = projectLeft ? miPolyBuildEdge(xa - px, ya - py, k, dx, dy, x1, y1, true, &leftEdge)
                              : miPolyBuildEdge(xa, ya, k, dx, dy, x1, y1, true, &leftEdge);
  // The end faces: C is the corner on the upper side.
  if (dx > 0) {
    xa = -xa;
    ya = -ya;
  }
  int64_t topY;
  if (projectLeft) {
    double xap = xa - px, yap = ya - py;
    topY = miPolyBuildEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x1, y1, dx > 0, &topEdge);
  } else {
    topY = miPolyBuildEdge(xa, ya, 0.0, -dy, dx, x1, y1, dx > 0, &topEdge);
  }
  int64_t bottomY;
  double maxY;
  if (projectRight) {
    double xap = xa + px, yap = ya + py;
    bottomY = miPolyBuildEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x2, y2, dx < 0, &bottomEdge);
    maxY = -ya + py;
  } else {
    bottomY = miPolyBuildEdge(xa, ya, 0.0, -dy, dx, x2, y2, dx < 0, &bottomEdge);
    maxY = -ya;
  }
  const int64_t finalY = miCeiling(maxY) + y2;

  EdgeStepper lefts[2], rights[2];
  if (dx < 0) {
    leftEdge.height = bottomY - leftY;
    rightEdge.height = finalY - rightY;
    topEdge.height = rightY - topY;
    bottomEdge.height = finalY - bottomY;
    lefts[0] = leftEdge;
    lefts[1] = bottomEdge;
    rights[0] = topEdge;
    rights[1] = rightEdge;
  } else {
    rightEdge.height = bottomY - rightY;
    leftEdge.height = finalY - leftY;
    topEdge.height = leftY - topY;
    bottomEdge.height = finalY - bottomY;
    lefts[0] = topEdge;
    lefts[1] = leftEdge;
    rights[0] = rightEdge;
    rights[1] = bottomEdge;
  }
  miFillPolyHelper(drawable, gc, pixel, spanData, topY, finalY - topY, lefts, rights, 2, 2);
}

// ---- Joins ---------------------------------------------------------------------
void miLineJoin(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, LineEndFace* left,
                LineEndFace* right) {
  const double lw = gc->lineWidth;
  int joinStyle = gc->joinStyle;
  double denom = 0;
  if (gc->lineWidth == 1 && !spanData) {
    // One of the one-pixel segments already covers the joint.
    if (left->dx > 0 || (left->dx == 0 && left->dy > 0)) return;
    if (right->dx > 0 || (right->dx == 0 && right->dy > 0)) return;
    if (joinStyle != JoinRound) {
      denom = -left->dx * static_cast<double>(right->dy) + right->dx * static_cast<double>(left->dy);
      if (denom == 0) return;
    }
    if (joinStyle != JoinMiter) {
      miLineOnePoint(drawable, gc, pixel, spanData, left->x, left->y);
      return;
    }
  } else {
    if (joinStyle == JoinRound) {
      miLineArc(drawable, gc, pixel, spanData, left, right, 0.0, 0.0, true);
      return;
    }
    denom = -left->dx * static_cast<double>(right->dy) + right->dx * static_cast<double>(left->dy);
    if (denom == 0) return;  // parallel: nothing to fill
  }

  bool swapSlopes = false;
  if (denom > 0) {
    left->xa = -left->xa;
    left->ya = -left->ya;
    left->dx = -left->dx;
    left->dy = -left->dy;
  } else {
    swapSlopes = true;
    right->xa = -right->xa;
    right->ya = -right->ya;
    right->dx = -right->dx;
    right->dy = -right->dy;
  }

  PolyCorner vertices[4];
  EdgeSlope slopes[4];
  vertices[0] = {right->xa, right->ya};
  slopes[0] = {-right->dy, right->dx, 0.0};
  vertices[1] = {0.0, 0.0};
  slopes[1] = {left->dy, -left->dx, 0.0};
  vertices[2] = {left->xa, left->ya};

  double mx = 0, my = 0;
  if (joinStyle == JoinMiter) {
    my = (left->dy * (right->xa * right->dy - right->ya * right->dx) -
          right->dy * (left->xa * left->dy - left->ya * left->dx)) /
         denom;
    if (left->dy != 0)
      mx = left->xa + (my - left->ya) * static_cast<double>(left->dx) / static_cast<double>(left->dy);
    else
      mx = right->xa + (my - right->ya) * static_cast<double>(right->dx) / static_cast<double>(right->dy);
    if ((mx * mx + my * my) * 4 > kMiterLimit * lw * lw) joinStyle = JoinBevel;
  }

  int edgeCount;
  if (joinStyle == JoinMiter) {
    double sign = swapSlopes ? -1.0 : 1.0;
    int64_t s = swapSlopes ? -1 : 1;
    slopes[2] = {s * left->dx, s * left->dy, sign * left->k};
    slopes[3] = {s * right->dx, s * right->dy, sign * right->k};
    vertices[3] = {mx, my};
    edgeCount = 4;
  } else {
    double ddx = right->xa - left->xa, ddy = right->ya - left->ya;
    double scale = std::max(std::fabs(ddx), std::fabs(ddy));
    if (!(scale > 0)) return;  // the corners coincide: no area
    slopes[2].dx = static_cast<int64_t>(ddx * 65536 / scale);
    slopes[2].dy = static_cast<int64_t>(ddy * 65536 / scale);
    slopes[2].k = ((left->xa + right->xa) * static_cast<double>(slopes[2].dy) -
                   (left->ya + right->ya) * static_cast<double>(slopes[2].dx)) /
                  2.0;
    edgeCount = 3;
  }
  EdgeStepper lefts[4], rights[4];
  int nleft, nright;
  int64_t height;
  int64_t y = miPolyBuildPoly(vertices, slopes, edgeCount, left->x, left->y, lefts, rights, &nleft, &nright, &height);
  miFillPolyHelper(drawable, gc, pixel, spanData, y, height, lefts, rights, nleft, nright);
}

// ---- Round pieces --------------------------------------------------------------
namespace {

void InertEdge(EdgeStepper* edge) {
  edge->x = -32767;
  edge->stepx = 0;
  edge->signdx = 0;
  edge->e = -1;
  edge->dy = 0;
  edge->dx = 0;
  edge->height = 0;
}

// A clip edge along a face, through the corner (xa, ya) with constant k.
int64_t FaceClipEdge(const LineEndFace* face, double xa, double ya, double k, bool negateCorner, EdgeStepper* edge,
                     bool* leftEdge) {
  int64_t dx = -face->dy, dy = face->dx;
  bool left = true;
  if (dy < 0 || (dy == 0 && dx > 0)) {
    dx = -dx;
    dy = -dy;
    if (negateCorner) {
      xa = -xa;
      ya = -ya;
    }
    left = false;
  }
  if (dx == 0 && dy == 0) dy = 1;
  int64_t y;
  if (dy == 0) {
    y = miCeiling(face->ya) + face->y;
    InertEdge(edge);
  } else {
    y = miPolyBuildEdge(xa, ya, k, dx, dy, face->x, face->y, !left, edge);
    edge->height = 32767;
  }
  *leftEdge = !left;
  return y;
}

}  // namespace

int64_t miRoundJoinFace(const LineEndFace* face, EdgeStepper* edge, bool* leftEdge) {
  double xa = face->xa, ya = face->ya;
  if (ya > 0) xa = ya = 0.0;
  return FaceClipEdge(face, xa, ya, 0.0, false, edge, leftEdge);
}

void miRoundJoinClip(LineEndFace* left, LineEndFace* right, EdgeStepper* edge1, EdgeStepper* edge2, int64_t* y1,
                     int64_t* y2, bool* left1, bool* left2) {
  double denom = -left->dx * static_cast<double>(right->dy) + right->dx * static_cast<double>(left->dy);
  if (denom >= 0) {
    left->xa = -left->xa;
    left->ya = -left->ya;
  } else {
    right->xa = -right->xa;
    right->ya = -right->ya;
  }
  *y1 = miRoundJoinFace(left, edge1, left1);
  *y2 = miRoundJoinFace(right, edge2, left2);
}

int64_t miRoundCapClip(const LineEndFace* face, bool isInt, EdgeStepper* edge, bool* leftEdge) {
  return FaceClipEdge(face, face->xa, face->ya, isInt ? 0.0 : face->k, true, edge, leftEdge);
}

namespace {

// The round pieces work row by row from closed forms, each row on its own,
// so that only the rows the clip can show are worked: a disc 65535 wide on
// a small window costs its few visible rows, not its height.

// Half the width of the row y rows from the centre of a disc centred on a
// pixel: the smallest x >= 0 with 4x(x + 2) > e, where e = e0 + 4(Y0² - y²)
// is the midpoint error term of stepping down from the row Y0 above the
// top. One x more is one pixel more on either side.
int64_t DiscHalfWidth(int64_t e) {
  if (e < 0) return 0;
  auto over = [e](int64_t x) { return 4 * x * (x + 2) > e; };
  int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(e) / 4.0 + 1.0)) - 1;
  x = std::max<int64_t>(x, 0);
  while (!over(x)) ++x;
  while (x > 0 && over(x - 1)) --x;
  return x;
}

// The disc of diameter lw centred on a pixel, as spans in drawing
// coordinates, top to bottom, on the rows given.
bool LineArcInt(DrawablePtr drawable, GCPtr gc, int64_t xorg, int64_t yorg, const RowRange& rows, SpanBuffer* spans) {
  if (gc->miTranslate) {
    xorg += drawable->x;
    yorg += drawable->y;
  }
  const int64_t lw = gc->lineWidth;
  if (lw == 1) return spans->Add(xorg, yorg, 1);
  // Rows yorg - (top - 1) to yorg + (top - 1).
  const int64_t top = (lw >> 1) + 1;
  const int64_t e0 = (lw & 1) ? -(4 * top + 3) : -(8 * top);
  const int64_t first = std::max(yorg - (top - 1), rows.top), last = std::min(yorg + (top - 1), rows.bottom - 1);
  for (int64_t row = first; row <= last; ++row) {
    const int64_t y = row < yorg ? yorg - row : row - yorg;
    const int64_t e = e0 + 4 * (top * top - y * y);
    const int64_t x = DiscHalfWidth(e);
    // Where the error term was 0 one step before, the circle runs exactly
    // through the outer pixels: the right one is left out, and a row of
    // the lower half that would hold only such a pixel is left out whole.
    const bool onEdge = e == 4 * (x * x - 1);
    int64_t width = 2 * x + 1;
    if (onEdge && width > 1) --width;
    if (row > yorg && width == 1 && onEdge) continue;
    if (!spans->Add(xorg - x, row, width)) return false;
  }
  return true;
}

struct ClipEdge {
  EdgeStepper edge;
  int64_t row;  // the row the edge is on now; kNoRow when unused
  bool left;
};

// A disc of diameter lw centred at (xorg, yorg), less what lies beyond the
// clip edges (those with dy >= 0 are in use), on the rows given.
//
// Pixel (x, -y) relative to (xbase, ybase) lies inside when (x - x0)² +
// (y + y0)² - r² is <= 0 for the left end of a row and < 0 for the right
// end. The ends of a row of the upper half never come in past the pixel
// nearest the centre (left) and 0 (right), so that each such row holds a
// pixel; those of the lower half never past 1 and -1.
bool LineArcDouble(DrawablePtr drawable, GCPtr gc, double xorg, double yorg, ClipEdge* c1, ClipEdge* c2,
                   const RowRange& rows, SpanBuffer* spans) {
  int64_t xbase = Floor(xorg);
  const double x0 = xorg - static_cast<double>(xbase);
  int64_t ybase = miCeiling(yorg);
  const double y0 = yorg - static_cast<double>(ybase);
  if (gc->miTranslate) {
    xbase += drawable->x;
    ybase += drawable->y;
    for (ClipEdge* c : {c1, c2}) {
      c->edge.x += drawable->x;
      if (c->row != kNoRow) c->row += drawable->y;
    }
  }
  const double radius = static_cast<double>(gc->lineWidth) / 2.0;
  const double r2 = radius * radius;
  // Row ybase - y for y from topY down to bottomY; the upper half down to
  // splitY.
  const int64_t topY = Floor(radius - y0 + 1.0) - 1;
  const int64_t splitY = y0 < -0.5 ? 1 : 0;
  const int64_t bottomY = Floor(-y0 - radius + 1.0);
  int64_t ymin = ybase - topY - 1, ymax = kNoRow;
  bool haveMin = false;
  for (ClipEdge* c : {c1, c2}) {
    if (c->edge.dy < 0) continue;
    int64_t row = c->row;
    bool isMin = false;
    if (c->edge.dy == 0) {
      if (c->left)
        isMin = true;
      else
        ymax = row;
      c->row = kNoRow;
    } else {
      isMin = (c->edge.signdx < 0) == c->left;
    }
    if (isMin) {
      ymin = haveMin ? std::min(ymin, row) : row;
      haveMin = true;
    }
  }
  // The rows painted: the disc's from the first one ymin lets through, to
  // ymax; of those, the visible ones.
  const int64_t from = std::max(ybase - topY, ymin), to = std::min(ybase - bottomY, ymax);
  const int64_t first = std::max(from, rows.top), last = std::min(to, rows.bottom - 1);
  if (first > last) return true;
  // A clip edge is in use from its first row on, when that row is painted;
  // one starting on a row above the visible ones is moved down to them.
  for (ClipEdge* c : {c1, c2}) {
    if (c->row >= from && c->row < first) {
      miStepEdgeRows(&c->edge, first - c->row);
      c->row = first;
    }
  }
  const int64_t nearest = x0 < 0.5 ? 0 : 1;
  const double s0 = x0 * x0 + y0 * y0;
  for (int64_t row = first; row <= last; ++row) {
    const int64_t y = ybase - row;
    // (x - x0)² + (y + y0)² - r², its whole part apart from the small one:
    // exact with the centre on the pixel grid, off it within rounding of
    // the fractions alone (not of squares the size of the disc).
    const double yy = static_cast<double>(y * y) - r2, my = 2.0 * static_cast<double>(y) * y0;
    auto outside = [yy, my, s0, x0](int64_t x) {
      const double dx = static_cast<double>(x);
      return (dx * dx + yy) + ((my - 2.0 * dx * x0) + s0);
    };
    const bool upper = y >= splitY;
    int64_t xl = upper ? nearest : 1, xr = upper ? 0 : -1;
    const double d = static_cast<double>(y) + y0;
    const double s = std::sqrt(std::max(r2 - d * d, 0.0));
    if (outside(nearest) <= 0.0) {
      int64_t l = std::min(nearest, miCeiling(x0 - s));
      while (l < nearest && outside(l) > 0.0) ++l;
      while (outside(l - 1) <= 0.0) --l;
      xl = std::min(xl, l);
    }
    if (outside(nearest) < 0.0) {
      int64_t r = std::max(nearest, Floor(x0 + s));
      while (r > nearest && outside(r) >= 0.0) --r;
      while (outside(r + 1) < 0.0) ++r;
      xr = std::max(xr, r);
    }
    int64_t xcl = xl + xbase, xcr = xr + xbase;
    for (ClipEdge* c : {c1, c2}) {
      if (row != c->row) continue;
      if (c->left)
        xcl = std::max(xcl, c->edge.x);
      else
        xcr = std::min(xcr, c->edge.x);
      ++c->row;
      miStepEdge(&c->edge);
    }
    if (xcr >= xcl && !spans->Add(xcl, row, xcr - xcl + 1)) return false;
  }
  return true;
}

}  // namespace

void miLineArc(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, LineEndFace* leftFace,
               LineEndFace* rightFace, double xorg, double yorg, bool isInt) {
  int64_t xorgi = 0, yorgi = 0;
  if (isInt) {
    const LineEndFace* face = leftFace ? leftFace : rightFace;
    if (!face) return;
    xorgi = face->x;
    yorgi = face->y;
  }
  ClipEdge c1{}, c2{};
  c1.edge.dy = c2.edge.dy = -1;
  c1.row = c2.row = kNoRow;
  if ((gc->lineStyle != LineSolid || gc->lineWidth > 2) &&
      ((gc->capStyle == CapRound && gc->joinStyle != JoinRound) ||
       (gc->joinStyle == JoinRound && gc->capStyle == CapButt))) {
    if (isInt) {
      xorg = static_cast<double>(xorgi);
      yorg = static_cast<double>(yorgi);
    }
    if (leftFace && rightFace)
      miRoundJoinClip(leftFace, rightFace, &c1.edge, &c2.edge, &c1.row, &c2.row, &c1.left, &c2.left);
    else if (leftFace)
      c1.row = miRoundCapClip(leftFace, isInt, &c1.edge, &c1.left);
    else if (rightFace)
      c2.row = miRoundCapClip(rightFace, isInt, &c2.edge, &c2.left);
    isInt = false;
  }
  SpanBuffer spans;
  const RowRange rows = VisibleRows(gc, &spans);
  // A disc wholly outside the clip's box paints nothing: its rows are not
  // walked (a line with thousands of round joins far outside costs little).
  const double reach = gc->lineWidth / 2.0 + 2;
  const double cx = (isInt ? static_cast<double>(xorgi) : xorg) + (gc->miTranslate ? drawable->x : 0);
  const double cy = (isInt ? static_cast<double>(yorgi) : yorg) + (gc->miTranslate ? drawable->y : 0);
  if (cx + reach < spans.clipX1 || cx - reach > spans.clipX2 || cy + reach < rows.top || cy - reach > rows.bottom)
    return;
  if (!spans.Reserve(rows.Room(gc->lineWidth))) return;
  bool ok = isInt ? LineArcInt(drawable, gc, xorgi, yorgi, rows, &spans)
                  : LineArcDouble(drawable, gc, xorg, yorg, &c1, &c2, rows, &spans);
  if (!ok) return;
  miPaintSpans(drawable, gc, pixel, spanData, &spans);
}

// ---- Polylines -----------------------------------------------------------------
bool miPolylineIsClosed(bool relative, int npt, const DDXPointRec* points) {
  if (npt <= 1) return false;
  int16_t x = points[0].x, y = points[0].y;
  if (!relative) return points[npt - 1].x == x && points[npt - 1].y == y;
  for (int i = 1; i < npt; ++i) {
    x = miPolylineNext(true, x, points[i].x);
    y = miPolylineNext(true, y, points[i].y);
  }
  return x == points[0].x && y == points[0].y;
}

void miWideLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
  if (npt <= 0) return;
  SpanGroupPair pair;
  SpanGroupPair* spanData = miSetupSpanData(gc, &pair, npt);
  const Pixel pixel = gc->fgPixel;
  const int lw = gc->lineWidth;
  const bool relative = mode == CoordModePrevious;
  auto next = [relative](int16_t prev, int16_t delta) { return miPolylineNext(relative, prev, delta); };
  int16_t x2 = points[0].x, y2 = points[0].y;
  const bool selfJoin = miPolylineIsClosed(relative, npt, points);
  bool projectLeft = gc->capStyle == CapProjecting && !selfJoin;
  bool projectRight = false;
  bool first = true, somethingDrawn = false;
  LineEndFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};
  for (int i = 1; i < npt; ++i) {
    int16_t x1 = x2, y1 = y2;
    x2 = next(x1, points[i].x);
    y2 = next(y1, points[i].y);
    const bool last = i == npt - 1;
    if (x1 != x2 || y1 != y2) {
      somethingDrawn = true;
      if (last && gc->capStyle == CapProjecting && !selfJoin) projectRight = true;
      miWideSegment(drawable, gc, pixel, spanData, x1, y1, x2, y2, projectLeft, projectRight, &leftFace, &rightFace);
      if (first) {
        if (selfJoin) {
          firstFace = leftFace;
        } else if (gc->capStyle == CapRound) {
          if (lw == 1 && !spanData)
            miLineOnePoint(drawable, gc, pixel, spanData, x1, y1);
          else
            miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
        }
      } else {
        miLineJoin(drawable, gc, pixel, spanData, &leftFace, &prevRightFace);
      }
      prevRightFace = rightFace;
      first = false;
      projectLeft = false;
    }
    if (last && somethingDrawn) {
      if (selfJoin) {
        miLineJoin(drawable, gc, pixel, spanData, &firstFace, &rightFace);
      } else if (gc->capStyle == CapRound) {
        if (lw == 1 && !spanData)
          miLineOnePoint(drawable, gc, pixel, spanData, x2, y2);
        else
          miLineArc(drawable, gc, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, true);
      }
    }
  }
  // Every point the same: a square for projecting caps, a disc for round.
  if (!somethingDrawn) {
    projectLeft = gc->capStyle == CapProjecting;
    miWideSegment(drawable, gc, pixel, spanData, x2, y2, x2, y2, projectLeft, projectLeft, &leftFace, &rightFace);
    if (gc->capStyle == CapRound) {
      miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
      rightFace.dx = -1;  // so that the second half is the other side
      miLineArc(drawable, gc, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, true);
    }
  }
  if (spanData) miCleanupSpanData(drawable, gc, spanData);
}

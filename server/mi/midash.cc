// Dash stepping and the zero-width dash records.
#include "mi/midash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "os/os.h"

void miStepDash(int distance, int* index, const unsigned char* dashes, int count, int* offset) {
  if (count <= 0) return;
  int i = *index;
  const int rest = dashes[i] - *offset;
  if (distance < rest) {
    *offset += distance;
    return;
  }
  distance -= rest;
  if (++i == count) i = 0;
  // Whole turns of the pattern leave the position where it was.
  int64_t total = 0;
  for (int d = 0; d < count; d++) total += dashes[d];
  if (distance >= total) distance = static_cast<int>(distance % total);
  while (distance >= dashes[i]) {
    distance -= dashes[i];
    if (++i == count) i = 0;
  }
  *index = i;
  *offset = distance;
}

namespace {

// The four corners (and the edges leaving them) of one dash piece.
enum { V_TOP = 0, V_RIGHT = 1, V_BOTTOM = 2, V_LEFT = 3 };

inline int NextDash(int index, int count) { return index + 1 == count ? 0 : index + 1; }

// The clip whose rows alone need scan-converting, or null. A wide line much
// longer than the drawable is cut into thousands of pieces, and a piece of
// a very wide one may be tens of thousands of rows tall; pieces wholly
// outside the GC's clip are skipped, and only the rows of the others that
// the clip can show are stored (their spans would all be clipped away).
// This holds for pieces gathered in span groups too: what a piece leaves
// painted depends only on the pieces covering the same pixels.
const Region* VisibleRows(GCPtr gc) { return gc->compositeClip; }

// Whether a piece within this box (drawable coordinates, relative to the
// origin) can show through the clip.
bool MayShow(DrawablePtr drawable, GCPtr gc, int64_t xorg, int64_t yorg, double minx, double miny, double maxx,
             double maxy) {
  const Region* clip = VisibleRows(gc);
  if (!clip) return true;
  if (gc->miTranslate) {
    xorg += drawable->x;
    yorg += drawable->y;
  }
  const Box& e = clip->extents;
  return xorg + maxx >= e.x1 - 1 && xorg + minx <= e.x2 + 1 && yorg + maxy >= e.y1 - 1 && yorg + miny <= e.y2 + 1;
}

// Builds and fills the polygon of one piece (vertices relative to the
// origin). A piece of an axis-aligned segment is a rectangle: its rows and
// columns are those the polygon fill gives (from the rounded-up top and
// left to the rounded-up bottom and right, exclusive), filled as one
// rectangle instead of row by row.
void FillPiece(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, const PolyCorner* vertices,
               const EdgeSlope* slopes, int xorg, int yorg, bool axisAligned) {
  double minx = vertices[0].x, maxx = minx, miny = vertices[0].y, maxy = miny;
  for (int i = 1; i < 4; i++) {
    minx = std::min(minx, vertices[i].x);
    maxx = std::max(maxx, vertices[i].x);
    miny = std::min(miny, vertices[i].y);
    maxy = std::max(maxy, vertices[i].y);
  }
  if (!MayShow(drawable, gc, xorg, yorg, minx, miny, maxx, maxy)) return;
  if (axisAligned) {
    const int64_t x = xorg + miCeiling(minx);
    int64_t y = yorg + miCeiling(miny);
    const int64_t w = xorg + miCeiling(maxx) - x;
    int64_t bottom = yorg + miCeiling(maxy);
    if (const Region* clip = VisibleRows(gc)) {  // only rows the clip can show
      const int64_t ty = gc->miTranslate ? drawable->y : 0;
      y = std::max<int64_t>(y, clip->extents.y1 - 1 - ty);
      bottom = std::min<int64_t>(bottom, clip->extents.y2 + 1 - ty);
    }
    if (w > 0 && bottom > y) miFillRectPolyHelper(drawable, gc, pixel, spanData, x, y, w, bottom - y);
    return;
  }
  EdgeStepper left[4], right[4];
  int nleft = 0, nright = 0;
  int64_t height = 0;
  int64_t y = miPolyBuildPoly(vertices, slopes, 4, xorg, yorg, left, right, &nleft, &nright, &height);
  // The rows outside the clip are passed over by the fill.
  miFillPolyHelper(drawable, gc, pixel, spanData, y, height, left, right, nleft, nright);
}

// The line constant of an edge through a vertex.
inline double LineConstant(const PolyCorner& v, const EdgeSlope& s) {
  return v.x * static_cast<double>(s.dy) - v.y * static_cast<double>(s.dx);
}

// A round cap of an on dash inside a segment: a disc at `centre` clipped by
// a face through `corner` (relative to the face point (px, py)).
void DashRoundCap(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, bool start, int px, int py,
                  int dx, int dy, PolyCorner corner, double k, double cx, double cy) {
  const double r = gc->lineWidth / 2.0 + 1;
  if (!MayShow(drawable, gc, 0, 0, cx - r, cy - r, cx + r, cy + r)) return;
  LineEndFace face{};
  face.x = px;
  face.y = py;
  face.dx = start ? dx : -dx;
  face.dy = start ? dy : -dy;
  face.xa = corner.x;
  face.ya = corner.y;
  face.k = k;
  if (start)
    miLineArc(drawable, gc, pixel, spanData, &face, nullptr, cx, cy, false);
  else
    miLineArc(drawable, gc, pixel, spanData, nullptr, &face, cx, cy, false);
}

// The dash pieces of one segment from the dash position (*dashIndex,
// *dashOffset), which is left where the segment ends; the segment's two
// faces come back for joins and caps.
void WideDashSegment(DrawablePtr drawable, GCPtr gc, SpanGroupPair* spanData, int* dashIndex, int* dashOffset, int x1,
                     int y1, int x2, int y2, bool projectLeft, bool projectRight, LineEndFace* leftFace,
                     LineEndFace* rightFace) {
  const unsigned char* dashes = gc->dash;
  const int count = static_cast<int>(gc->numInDashList);
  const bool doubleDash = gc->lineStyle == LineDoubleDash;
  const bool onOffProjecting = !doubleDash && gc->capStyle == CapProjecting;
  const bool onOffRound = !doubleDash && gc->capStyle == CapRound;
  int index = *dashIndex;
  double remain = dashes[index] - *dashOffset;
  const int dx = x2 - x1, dy = y2 - y1;
  const double l = gc->lineWidth / 2.0;
  double L, rdx, rdy;
  if (dx == 0) {
    L = std::abs(dy);
    rdx = 0;
    rdy = dy < 0 ? -l : l;
  } else if (dy == 0) {
    L = std::abs(dx);
    rdx = dx < 0 ? -l : l;
    rdy = 0;
  } else {
    L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double r = l / L;
    rdx = r * dx;
    rdy = r * dy;
  }
  const double k = l * L;
  double lRemain = L;

  PolyCorner v[4];
  EdgeSlope s[4];
  v[V_TOP] = v[V_RIGHT] = {rdy, -rdx};
  v[V_BOTTOM] = v[V_LEFT] = {-rdy, rdx};
  s[V_TOP] = {dx, dy, k};
  s[V_RIGHT] = {-dy, dx, 0};
  s[V_BOTTOM] = {-dx, -dy, k};
  s[V_LEFT] = {dy, -dx, 0};
  if (projectLeft) {
    v[V_TOP].x -= rdx;
    v[V_TOP].y -= rdy;
    v[V_LEFT].x -= rdx;
    v[V_LEFT].y -= rdy;
    s[V_LEFT].k = rdx * dx + rdy * dy;
  }

  double lcx = x1, lcy = y1;  // centre of the current piece's start
  bool first = true;
  auto pixelOf = [gc](int i) { return (i & 1) ? gc->bgPixel : gc->fgPixel; };
  while (lRemain > remain) {
    const double ddx = remain * dx / L, ddy = remain * dy / L;
    const double rcx = lcx + ddx, rcy = lcy + ddy;
    v[V_RIGHT].x += ddx;
    v[V_RIGHT].y += ddy;
    v[V_BOTTOM].x += ddx;
    v[V_BOTTOM].y += ddy;
    s[V_RIGHT].k = v[V_RIGHT].x * dx + v[V_RIGHT].y * dy;
    if (doubleDash || !(index & 1)) {
      const PolyCorner savedRight = v[V_RIGHT], savedBottom = v[V_BOTTOM];
      const double savedRightK = s[V_RIGHT].k;
      if (onOffProjecting) {
        // An on dash inside a segment is extended by half the width at
        // each end that is not the segment's own.
        if (!first) {
          v[V_TOP].x -= rdx;
          v[V_TOP].y -= rdy;
          v[V_LEFT].x -= rdx;
          v[V_LEFT].y -= rdy;
          s[V_LEFT].k = LineConstant(v[V_LEFT], s[V_LEFT]);
        }
        v[V_RIGHT].x += rdx;
        v[V_RIGHT].y += rdy;
        v[V_BOTTOM].x += rdx;
        v[V_BOTTOM].y += rdy;
        s[V_RIGHT].k = LineConstant(v[V_RIGHT], s[V_RIGHT]);
      }
      FillPiece(drawable, gc, pixelOf(index), spanData, v, s, x1, y1, dx == 0 || dy == 0);
      if (onOffProjecting) {
        v[V_RIGHT] = savedRight;
        v[V_BOTTOM] = savedBottom;
        s[V_RIGHT].k = savedRightK;
      } else if (onOffRound) {
        if (!first) {
          const bool neg = dx < 0;
          DashRoundCap(drawable, gc, pixelOf(index), spanData, true, x1, y1, dx, dy,
                       neg ? PolyCorner{-v[V_LEFT].x, -v[V_LEFT].y} : v[V_TOP], neg ? s[V_LEFT].k : -s[V_LEFT].k, lcx,
                       lcy);
        }
        const bool neg = dx < 0;
        DashRoundCap(drawable, gc, pixelOf(index), spanData, false, x1, y1, dx, dy,
                     neg ? v[V_BOTTOM] : PolyCorner{-v[V_RIGHT].x, -v[V_RIGHT].y}, neg ? s[V_RIGHT].k : -s[V_RIGHT].k,
                     rcx, rcy);
      }
    }
    lRemain -= remain;
    index = NextDash(index, count);
    remain = dashes[index];
    lcx = rcx;
    lcy = rcy;
    v[V_TOP] = v[V_RIGHT];
    v[V_LEFT] = v[V_BOTTOM];
    s[V_LEFT].k = -s[V_RIGHT].k;
    first = false;
  }

  if (doubleDash || !(index & 1)) {
    // The last piece, now relative to the segment's end.
    v[V_TOP].x -= dx;
    v[V_TOP].y -= dy;
    v[V_LEFT].x -= dx;
    v[V_LEFT].y -= dy;
    v[V_RIGHT] = {rdy, -rdx};
    v[V_BOTTOM] = {-rdy, rdx};
    if (projectRight) {
      v[V_RIGHT].x += rdx;
      v[V_RIGHT].y += rdy;
      v[V_BOTTOM].x += rdx;
      v[V_BOTTOM].y += rdy;
      s[V_RIGHT].k = LineConstant(v[V_RIGHT], s[V_RIGHT]);
    } else {
      s[V_RIGHT].k = 0;
    }
    if (!first && onOffProjecting) {
      v[V_TOP].x -= rdx;
      v[V_TOP].y -= rdy;
      v[V_LEFT].x -= rdx;
      v[V_LEFT].y -= rdy;
      s[V_LEFT].k = LineConstant(v[V_LEFT], s[V_LEFT]);
    } else {
      s[V_LEFT].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    }
    FillPiece(drawable, gc, pixelOf(index), spanData, v, s, x2, y2, dx == 0 || dy == 0);
    if (!first && onOffRound) {
      const bool neg = dx < 0;
      DashRoundCap(drawable, gc, pixelOf(index), spanData, true, x2, y2, dx, dy,
                   neg ? PolyCorner{-v[V_LEFT].x, -v[V_LEFT].y} : v[V_TOP], neg ? s[V_LEFT].k : -s[V_LEFT].k, lcx, lcy);
    }
  }

  // Where the segment's end leaves the dash position.
  int left = static_cast<int>(remain - lRemain);
  if (left == 0) {
    index = NextDash(index, count);
    left = dashes[index];
  }
  *dashIndex = index;
  *dashOffset = dashes[index] - left;

  leftFace->x = x1;
  leftFace->y = y1;
  leftFace->dx = dx;
  leftFace->dy = dy;
  leftFace->xa = rdy;
  leftFace->ya = -rdx;
  leftFace->k = k;
  rightFace->x = x2;
  rightFace->y = y2;
  rightFace->dx = -dx;
  rightFace->dy = -dy;
  rightFace->xa = -rdy;
  rightFace->ya = rdx;
  rightFace->k = k;
}

// Grows the record array 16 entries at a time; false (array freed) when
// storage fails.
bool CheckDashStorage(miDashPtr* records, int used, int* size) {
  if (used < *size) return true;
  const int newSize = *size + 16;
  auto* grown = static_cast<miDashPtr>(Xrealloc(*records, static_cast<long>(sizeof(miDashRec)) * newSize));
  if (!grown) {
    Xfree(*records);
    *records = nullptr;
    return false;
  }
  *records = grown;
  *size = newSize;
  return true;
}

}  // namespace

miDashPtr miDashLine(int npt, const DDXPointRec* points, unsigned count, const unsigned char* dashes, unsigned offset,
                     int* nseg) {
  *nseg = 0;
  if (npt < 1 || count == 0) return nullptr;
  unsigned which = 0;  // 0 for an even dash, all bits for an odd one
  unsigned dashIndex = 0;
  // Whole turns of the pattern change nothing; only the rest is walked.
  unsigned total = 0;
  for (unsigned d = 0; d < count; d++) total += dashes[d];
  if (total) offset %= total;
  while (offset >= dashes[dashIndex]) {
    offset -= dashes[dashIndex];
    if (++dashIndex == count) dashIndex = 0;
    which = ~which;
  }
  int used = static_cast<int>(offset);  // length used within the current dash

  miDashPtr records = nullptr;
  int size = 0, n = 0;
  int x = points[0].x, y = points[0].y, e = 0, e1 = 0, e2 = 0;
  auto record = [&](int px, int py, int pe, unsigned w, int newLine) {
    if (!CheckDashStorage(&records, n, &size)) return false;
    records[n].pt.x = static_cast<int16_t>(px);
    records[n].pt.y = static_cast<int16_t>(py);
    records[n].e1 = e1;
    records[n].e2 = e2;
    records[n].e = pe;
    records[n].which = static_cast<int>(w);
    records[n].newLine = newLine;
    n++;
    return true;
  };

  int segStartE = 0;
  for (int p = 1; p < npt; p++) {
    const int x1 = points[p - 1].x, y1 = points[p - 1].y;
    const int x2 = points[p].x, y2 = points[p].y;
    if (x1 == x2 && y1 == y2) continue;
    const int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const bool xMajor = adx >= ady;
    const int du = xMajor ? adx : ady, dv = xMajor ? ady : adx;
    e1 = 2 * dv;
    e2 = e1 - 2 * du;
    e = e1 - du;
    x = x1;
    y = y1;
    segStartE = e;
    if (!record(x, y, e, which, 1)) return nullptr;
    const bool lastSegment = p == npt - 1;
    for (int step = 0; step < du; step++) {
      if (xMajor)
        x += sx;
      else
        y += sy;
      if (sx > 0 ? e > 0 : e >= 0) {
        if (xMajor)
          y += sy;
        else
          x += sx;
        e += e2;
      } else {
        e += e1;
      }
      used++;
      if (used == dashes[dashIndex]) {
        which = ~which;
        if (++dashIndex == count) dashIndex = 0;
        used = 0;
        // A boundary on a joint is not recorded twice: the next segment's
        // starting record carries the new dash.
        if (!(step == du - 1 && !lastSegment) && !record(x, y, e, which, 0)) return nullptr;
      }
    }
  }
  // A boundary that fell exactly on the last pixel starts no dash.
  if (used == 0 && n > 0) {
    n--;
    which = ~which;
  }
  *nseg = n;
  // The closing record: the last point, the last segment's starting error
  // term and the dash in force there.
  if (!record(x, y, segStartE, which, 0)) return nullptr;
  return records;
}

void miLineProjectingCap(DrawablePtr drawable, GCPtr gc, Pixel pixel, SpanGroupPair* spanData, const LineEndFace* face,
                         bool /*isLeft*/, double /*xorg*/, double /*yorg*/, bool /*isInt*/) {
  // The strip between the face and the face moved back by half the width,
  // between the segment's two sides: corners (xa, ya) and (-xa, -ya) at the
  // face, the same minus P behind it.
  const double xa = face->xa, ya = face->ya;
  const double px = -ya, py = xa;  // half the width along the segment, one way or the other
  const int64_t dx = face->dx, dy = face->dy;
  const bool along = px * static_cast<double>(dx) + py * static_cast<double>(dy) > 0;
  const double bx = along ? px : -px, by = along ? py : -py;  // P pointing into the segment
  // A side of the face in the direction from (xa, ya) to (-xa, -ya).
  const bool corner = xa * static_cast<double>(dy) - ya * static_cast<double>(dx) > 0;
  const EdgeSlope across = corner ? EdgeSlope{-dy, dx, 0} : EdgeSlope{dy, -dx, 0};
  PolyCorner v[4] = {{xa, ya}, {-xa, -ya}, {-xa - bx, -ya - by}, {xa - bx, ya - by}};
  EdgeSlope s[4] = {across, {-dx, -dy, 0}, {-across.dx, -across.dy, 0}, {dx, dy, 0}};
  for (int i = 0; i < 4; i++) s[i].k = LineConstant(v[i], s[i]);
  FillPiece(drawable, gc, pixel, spanData, v, s, face->x, face->y, false);
}

void miWideDash(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
  if (npt <= 0) return;
  // Odd dashes painted with the tile or opaque stipple look just like the
  // even ones: the line is drawn solid.
  if (gc->lineStyle == LineDoubleDash && (gc->fillStyle == FillOpaqueStippled || gc->fillStyle == FillTiled)) {
    miWideLine(drawable, gc, mode, npt, points);
    return;
  }
  SpanGroupPair pair;
  // Projecting on dashes reach half the width past their ends, over short
  // gaps and into each other even on a single segment, so they need single
  // painting whatever the number of points.
  const bool overlapping = gc->lineStyle == LineOnOffDash && gc->capStyle == CapProjecting;
  SpanGroupPair* spanData = miSetupSpanData(gc, &pair, overlapping && npt < 3 ? 3 : npt);
  const bool doubleDash = gc->lineStyle == LineDoubleDash;
  const bool relative = mode == CoordModePrevious;
  auto next = [relative](int16_t prev, int16_t delta) { return miPolylineNext(relative, prev, delta); };
  int16_t x2 = points[0].x, y2 = points[0].y;
  const bool selfJoin = miPolylineIsClosed(relative, npt, points);
  const int count = static_cast<int>(gc->numInDashList);
  int dashIndex = 0, dashOffset = 0;
  miStepDash(gc->dashOffset, &dashIndex, gc->dash, count, &dashOffset);
  const Pixel fg = gc->fgPixel, bg = gc->bgPixel;

  bool projectLeft = gc->capStyle == CapProjecting && !selfJoin, projectRight = false;
  bool first = true, somethingDrawn = false;
  bool firstIsFg = false, prevIsFg = false, endIsFg = false;
  LineEndFace leftFace{}, rightFace{}, prevRightFace{}, firstFace{};
  for (int i = 1; i < npt; ++i) {
    const int16_t x1 = x2, y1 = y2;
    x2 = next(x1, points[i].x);
    y2 = next(y1, points[i].y);
    const bool last = i == npt - 1;
    if (x1 != x2 || y1 != y2) {
      somethingDrawn = true;
      // The end projects unless it is joined to the start: a closed line
      // joins there when its first piece is drawn (always for DoubleDash).
      if (last && gc->capStyle == CapProjecting && !(selfJoin && (doubleDash || firstIsFg))) projectRight = true;
      const int startIndex = dashIndex;
      WideDashSegment(drawable, gc, spanData, &dashIndex, &dashOffset, x1, y1, x2, y2, projectLeft, projectRight,
                      &leftFace, &rightFace);
      const bool startIsFg = !(startIndex & 1);
      // The end is on when it lies inside an even dash or exactly where an
      // odd one begins.
      endIsFg = ((dashIndex & 1) != 0) != (dashOffset != 0);
      if (doubleDash || startIsFg) {
        const Pixel pixel = startIsFg ? fg : bg;
        if (first || (!doubleDash && !prevIsFg)) {
          if (first && selfJoin) {
            firstFace = leftFace;
            firstIsFg = startIsFg;
          } else if (gc->capStyle == CapRound) {
            miLineArc(drawable, gc, pixel, spanData, &leftFace, nullptr, 0.0, 0.0, true);
          }
        } else {
          miLineJoin(drawable, gc, pixel, spanData, &leftFace, &prevRightFace);
        }
      }
      prevRightFace = rightFace;
      prevIsFg = endIsFg;
      first = false;
      projectLeft = false;
    }
    if (last && somethingDrawn) {
      if (doubleDash || endIsFg) {
        const Pixel pixel = endIsFg ? fg : bg;
        if (selfJoin && (doubleDash || firstIsFg))
          miLineJoin(drawable, gc, pixel, spanData, &firstFace, &rightFace);
        else if (gc->capStyle == CapRound)
          miLineArc(drawable, gc, pixel, spanData, nullptr, &rightFace, 0.0, 0.0, true);
      } else if (selfJoin && firstIsFg) {
        // The closed line ends in a gap: its start, which waited for a
        // join, gets its cap now.
        if (gc->capStyle == CapProjecting)
          miLineProjectingCap(drawable, gc, fg, spanData, &firstFace, true, 0.0, 0.0, true);
        else if (gc->capStyle == CapRound)
          miLineArc(drawable, gc, fg, spanData, &firstFace, nullptr, 0.0, 0.0, true);
      }
    }
  }
  // Every point the same: a dot in the cap's shape, in the dash at the
  // starting position.
  if (!somethingDrawn && (doubleDash || !(dashIndex & 1))) {
    const Pixel pixel = (dashIndex & 1) ? bg : fg;
    const int lw = gc->lineWidth;
    if (gc->capStyle == CapRound)
      miLineArc(drawable, gc, pixel, spanData, nullptr, nullptr, x2, y2, false);
    else if (gc->capStyle == CapProjecting)
      miFillRectPolyHelper(drawable, gc, pixel, spanData, x2 - (lw >> 1), y2 - (lw >> 1), lw, lw);
  }
  if (spanData) miCleanupSpanData(drawable, gc, spanData);
}

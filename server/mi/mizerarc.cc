#include "mi/mizerarc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "mi/miarc.h"
#include "mi/midash.h"
#include "os/os.h"
#include "windows/gc/gc.h"

namespace {

constexpr int kFullCircle = 360 * 64;
constexpr int kQuadrant = 90 * 64;
constexpr int kOctant = 45 * 64;
constexpr int kHalfCircle = 180 * 64;
constexpr int kThreeQuarters = 270 * 64;
// One 1/64 degree in radians, as a literal so that every build agrees.
constexpr double kAngleUnit = 0.000272707695624114;

// Exact on the axes; the sides of the points derived from these must not
// depend on rounding.
double ArcSin(int angle) {
  switch (angle) {
    case 0:
    case kHalfCircle:
      return 0.0;
    case kQuadrant:
      return 1.0;
    case kThreeQuarters:
      return -1.0;
    default:
      return std::sin(angle * kAngleUnit);
  }
}

double ArcCos(int angle) {
  switch (angle) {
    case 0:
      return 1.0;
    case kQuadrant:
    case kThreeQuarters:
      return 0.0;
    case kHalfCircle:
      return -1.0;
    default:
      return std::cos(angle * kAngleUnit);
  }
}

int NormaliseAngle(int angle) {
  if (angle < 0) angle = kFullCircle - ((-angle) % kFullCircle);
  if (angle >= kFullCircle) angle %= kFullCircle;
  return angle;
}

bool Near45(int angle) {
  const int r = (angle + kOctant) % kOctant;
  return r < 64 || r > kOctant - 64;
}

// The row offset from the ellipse's top at which an angle's point lies.
int RowOfAngle(const xArc* arc, int h, int angle) {
  return h - std::abs(static_cast<int>(arc->height / 2.0 * ArcSin(angle)));
}

// A point a 16-bit point can hold; others are dropped rather than wrapped
// to the far side of the plane.
bool InPlane(int x, int y) { return x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767; }

// Appends points up to a limit; points past it are dropped.
struct PointWriter {
  DDXPointPtr p;
  DDXPointPtr limit;
  void operator()(int x, int y) {
    if (p < limit && InPlane(x, y)) {
      p->x = static_cast<int16_t>(x);
      p->y = static_cast<int16_t>(y);
      ++p;
    }
  }
};

}  // namespace

bool miZeroArcSetup(const xArc* arc, ZeroArcState* info, bool ok360) {
  const int W = arc->width, H = arc->height;
  const int l = W & 1;
  if (W == H) {
    info->alpha = 4;
    info->beta = 4;
    info->k1 = -8;
    info->k3 = -16;
    info->b = 12;
    info->a = (int64_t{W} << 2) - 12;
    info->d = 17 - (int64_t{W} << 1);
    if (l) {
      info->b -= 4;
      info->a += 4;
      info->d -= 7;
    }
  } else if (!W || !H) {
    info->alpha = info->beta = info->k1 = info->k3 = 0;
    info->a = -int64_t{H};
    info->b = 0;
    info->d = -1;
  } else {
    const int64_t w64 = W, h64 = H;
    info->alpha = (w64 * w64) << 2;
    info->beta = (h64 * h64) << 2;
    info->k1 = info->beta << 1;
    info->k3 = info->k1 + (info->alpha << 1);
    int64_t b0, a0, d0;
    a0 = h64 * info->alpha;
    if (l) {
      b0 = 0;
      d0 = -(a0 >> 1) - (info->alpha >> 2) - (info->beta >> 2);
    } else {
      b0 = -info->beta;
      d0 = -info->beta - (a0 >> 1) - (info->alpha >> 2);
    }
    info->a = a0 - b0;
    info->b = b0 - info->k1;
    info->a += info->k1;
    info->d = d0 + info->b;
    info->k1 = -info->k1;
    info->k3 = -info->k3;
    info->b = -info->b;
    info->d = info->b - info->a - info->d;
    info->a = info->a - (info->b << 1);
  }
  info->dx = 1;
  info->dy = 0;
  info->w = (W + 1) >> 1;
  info->h = H >> 1;
  info->xorg = arc->x + (W >> 1);
  info->yorg = arc->y;
  info->xorgo = info->xorg + l;
  info->yorgo = info->yorg + H;
  if (!W) {
    if (!H) {
      info->x = info->y = 0;
      info->initialMask = 0;
      info->startAngle = info->endAngle = 0;
      info->start = info->end = info->altstart = info->altend = kZeroArcOutOfBounds;
      info->firstx = info->firsty = 65536;
      return false;
    }
    info->x = 0;
    info->y = 1;
  } else {
    info->x = 1;
    info->y = 0;
  }

  int angle1 = arc->angle1, angle2 = arc->angle2;
  int startAngle, endAngle;
  if (angle1 == 0 && angle2 >= kFullCircle) {
    startAngle = endAngle = 0;
  } else {
    if (angle2 > kFullCircle)
      angle2 = kFullCircle;
    else if (angle2 < -kFullCircle)
      angle2 = -kFullCircle;
    if (angle2 < 0) {
      startAngle = angle1 + angle2;
      endAngle = angle1;
    } else {
      startAngle = angle1;
      endAngle = angle1 + angle2;
    }
    startAngle = NormaliseAngle(startAngle);
    endAngle = NormaliseAngle(endAngle);
  }
  info->startAngle = startAngle;
  info->endAngle = endAngle;
  info->altstart = info->altend = kZeroArcOutOfBounds;
  if (ok360 && startAngle == endAngle && angle2 && W && H) {
    info->initialMask = 0xf;
    info->start = info->end = kZeroArcOutOfBounds;
    info->firstx = info->firsty = 65536;
    return true;
  }

  const int startseg = startAngle / kOctant, endseg = endAngle / kOctant;
  auto byRow = [&](int seg) { return H && (!W || seg == 0 || seg == 3 || seg == 4 || seg == 7); };
  int startx, starty, endx, endy;
  if (byRow(startseg)) {
    starty = RowOfAngle(arc, info->h, startAngle);
    startx = 65536;
  } else {
    startx = std::abs(static_cast<int>((W + 1) / 2.0 * ArcCos(startAngle)));
    starty = -1;
  }
  if (byRow(endseg)) {
    endy = RowOfAngle(arc, info->h, endAngle);
    endx = 65536;
  } else {
    endx = std::abs(static_cast<int>((W + 1) / 2.0 * ArcCos(endAngle)));
    endy = -1;
  }
  info->firstx = startx;
  info->firsty = starty;

  bool overlap = angle2 && endAngle <= startAngle;
  int initialMask = 0;
  for (int i = 0; i < 4; i++) {
    const bool afterStart = startAngle < kQuadrant * (i + 1), beforeEnd = endAngle >= kQuadrant * i;
    if (overlap ? (beforeEnd || afterStart) : (beforeEnd && afterStart)) initialMask |= 1 << i;
  }
  int startMask = initialMask, endMask = initialMask;
  const int startq = startseg >> 1, endq = endseg >> 1;
  overlap = overlap && startq == endq;
  const bool samePoint = startx == endx && starty == endy;
  if (!(samePoint && overlap)) {
    const bool startBefore = startx < endx || starty < endy;
    const bool startAfter = startx > endx || starty > endy;
    if (startq & 1) {
      if (!overlap) initialMask &= ~(1 << startq);
      if (startAfter) endMask &= ~(1 << startq);
    } else {
      startMask &= ~(1 << startq);
      if ((startBefore || (samePoint && (endq & 1))) && !overlap) endMask &= ~(1 << startq);
    }
    if (endq & 1) {
      endMask &= ~(1 << endq);
      if ((startAfter || (samePoint && !(startq & 1))) && !overlap) startMask &= ~(1 << endq);
    } else {
      if (!overlap) initialMask &= ~(1 << endq);
      if (startBefore) startMask &= ~(1 << endq);
    }
  }
  if (startAngle && ((starty < 0) != (endy < 0)) && Near45(startAngle) && Near45(endAngle)) {
    if (starty < 0) {
      if (RowOfAngle(arc, info->h, startAngle) == endy) startMask = endMask;
    } else if (RowOfAngle(arc, info->h, endAngle) == starty) {
      endMask = startMask;
    }
  }

  if (startq & 1) {
    info->start = {startx, starty, startMask};
    info->end = kZeroArcOutOfBounds;
  } else {
    info->end = {startx, starty, startMask};
    info->start = kZeroArcOutOfBounds;
  }
  if (!(endq & 1)) {
    info->altstart = {endx, endy, endMask};
    if (info->altstart.x < info->start.x || info->altstart.y < info->start.y) std::swap(info->altstart, info->start);
    info->altend = kZeroArcOutOfBounds;
  } else {
    info->altend = {endx, endy, endMask};
    if (info->altend.x < info->end.x || info->altend.y < info->end.y) std::swap(info->altend, info->end);
    info->altstart = kZeroArcOutOfBounds;
  }
  if (!info->start.x || !info->start.y) {
    initialMask = info->start.mask;
    info->start = info->altstart;
  }
  if (!W && H == 1) {
    // A one-row vertical arc: both of its pixels in every drawn quadrant.
    initialMask |= info->end.mask;
    initialMask |= initialMask << 1;
    info->end.x = 0;
    info->end.mask = 0;
  }
  info->initialMask = initialMask;
  return false;
}

int64_t miZeroArcMaxPoints(const xArc* arc) {
  const int64_t w = arc->width, h = arc->height;
  return std::max(w, h) + (std::min(w, h) >> 1);
}


DDXPointPtr miZeroArcPts(const xArc* arc, DDXPointPtr points, DDXPointPtr limit) {
  PointWriter out{points, limit};
  miZeroArcWalk(arc, [&out](int x, int y) { out(x, y); });
  return out.p;
}

namespace {

// The dash state carried from arc to arc within one request.
struct DashInfo {
  DDXPointRec startPt{}, endPt{};
  bool haveStart = false, haveLast = false;
  bool skipStart = false, skipLast = false;
  int dashIndex = 0, dashOffset = 0;
  int dashIndexInit = 0, dashOffsetInit = 0;
};

bool SamePoint(const DDXPointRec& a, const DDXPointRec& b) { return a.x == b.x && a.y == b.y; }

// The points of one dashed arc: on points from *evenPts upwards, off
// points from *oddPts downwards. `quadrants` holds four arrays of maxPts
// points.
void ZeroArcDashPts(GCPtr gc, const xArc* arc, DashInfo* dinfo, DDXPointPtr quadrants, int maxPts,
                    DDXPointPtr* evenPts, DDXPointPtr* oddPts) {
  ZeroArcState s;
  miZeroArcSetup(arc, &s, false);
  DDXPointPtr base[4], pts[4];
  for (int i = 0; i < 4; i++) base[i] = pts[i] = quadrants + static_cast<ptrdiff_t>(i) * maxPts;
  const int startseg = s.startAngle / kQuadrant;
  DDXPointPtr startPt = pts[startseg];
  auto put = [&](int q, int x, int y) {
    if (pts[q] < base[q] + maxPts && InPlane(x, y)) {
      pts[q]->x = static_cast<int16_t>(x);
      pts[q]->y = static_cast<int16_t>(y);
      ++pts[q];
    }
  };
  auto pass = [&](const ZeroArcState& st) {
    if (st.x == st.firstx || st.y == st.firsty) startPt = pts[startseg];
  };
  miZeroArcWalkPartial(s, arc, put, pass);

  // Five segments in angle order from the start: the start quadrant from
  // the start point, the other three, then the start quadrant up to it.
  DDXPointPtr first[5], end[5];
  int dir[5];
  for (int i = 0; i < 4; i++) {
    const int seg = (startseg + i) & 3;
    if (seg & 1) {
      first[i] = base[seg];
      end[i] = pts[seg];
      dir[i] = 1;
    } else {
      first[i] = pts[seg] - 1;
      end[i] = base[seg] - 1;
      dir[i] = -1;
    }
  }
  first[4] = first[0];
  end[4] = startPt;
  first[0] = startPt;
  if (startseg & 1) {
    if (end[4] != first[4]) end[4]--;
    dir[4] = 1;
  } else {
    if (startPt > first[4]) first[0]--;
    if (first[4] < end[4]) end[4]--;
    dir[4] = -1;
  }
  if (arc->angle2 < 0) {
    // Clockwise: the same points walked the other way.
    auto reversed = [&](int i, DDXPointPtr& f, DDXPointPtr& e, int& d) {
      f = end[i] - dir[i];
      e = first[i] - dir[i];
      d = -dir[i];
    };
    DDXPointPtr f[5], e[5];
    int d[5];
    reversed(4, f[0], e[0], d[0]);
    reversed(3, f[1], e[1], d[1]);
    reversed(2, f[2], e[2], d[2]);
    reversed(1, f[3], e[3], d[3]);
    reversed(0, f[4], e[4], d[4]);
    for (int i = 0; i < 5; i++) {
      first[i] = f[i];
      end[i] = e[i];
      dir[i] = d[i];
    }
  }
  int i = 0;
  while (i < 5 && first[i] == end[i]) i++;
  if (i == 5) return;
  DDXPointPtr pt = first[i];
  int j = 4;
  while (j > i && first[j] == end[j]) j--;
  DDXPointPtr lastPt = end[j] - dir[j];
  if (dinfo->haveLast && SamePoint(*pt, dinfo->endPt)) {
    // Carries on from the arc before: its end point is not drawn twice.
    first[i] += dir[i];
  } else {
    dinfo->dashIndex = dinfo->dashIndexInit;
    dinfo->dashOffset = dinfo->dashOffsetInit;
  }
  const bool differ = s.startAngle != s.endAngle;
  if (dinfo->skipStart) {
    if (differ) {
      dinfo->startPt = *pt;
      dinfo->haveStart = true;
    }
  } else if (dinfo->skipLast && dinfo->haveStart) {
    if (SamePoint(*lastPt, dinfo->startPt) && lastPt != first[j]) end[j] -= dir[j];
  }
  if (differ) {
    dinfo->endPt = *lastPt;
    dinfo->haveLast = true;
  }

  const unsigned char* dash = gc->dash;
  const int numInDashList = static_cast<int>(gc->numInDashList);
  int dashIndex = dinfo->dashIndex;
  int remaining = dash[dashIndex] - dinfo->dashOffset;
  DDXPointPtr even = *evenPts, odd = *oddPts;
  for (; i <= j; i++) {
    for (DDXPointPtr p = first[i]; p != end[i]; p += dir[i]) {
      if (dashIndex & 1)
        *odd-- = *p;
      else
        *even++ = *p;
      if (--remaining <= 0) {
        if (++dashIndex == numInDashList) dashIndex = 0;
        remaining = dash[dashIndex];
      }
    }
  }
  dinfo->dashIndex = dashIndex;
  dinfo->dashOffset = dash[dashIndex] - remaining;
  *evenPts = even;
  *oddPts = odd;
}

// Draws the points as points, or as one-pixel spans when `widths` is given.
void DrawArcPoints(DrawablePtr drawable, GCPtr gc, DDXPointPtr points, int n, int* widths) {
  if (n <= 0) return;
  if (!widths) {
    gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, n, reinterpret_cast<xPoint*>(points));
    return;
  }
  for (int i = 0; i < n; i++) widths[i] = 1;
  if (gc->miTranslate) {
    for (int i = 0; i < n; i++) {
      points[i].x = static_cast<int16_t>(points[i].x + drawable->x);
      points[i].y = static_cast<int16_t>(points[i].y + drawable->y);
    }
  }
  gc->ops->FillSpans(drawable, gc, n, points, widths, false);
}

bool IsLargeEllipse(const xArc& arc) { return arc.width != arc.height && (arc.width > 800 || arc.height > 800); }

}  // namespace

void miZeroPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
  int64_t maxPts = 0;
  for (int i = 0; i < count; i++) {
    if (IsLargeEllipse(arcs[i]))
      miPolyArc(drawable, gc, 1, &arcs[i]);
    else
      maxPts = std::max(maxPts, miZeroArcMaxPoints(&arcs[i]));
  }
  if (!maxPts) return;
  int64_t numPts = maxPts << 2;
  int* widths = nullptr;
  const bool dospans = gc->fillStyle != FillSolid;
  if (dospans) {
    widths = static_cast<int*>(Xalloc(static_cast<size_t>(numPts) * sizeof(int)));
    if (!widths) return;
  }
  const bool dashed = gc->lineStyle != LineSolid;
  DashInfo dinfo;
  if (dashed) {
    numPts <<= 1;
    miStepDash(gc->dashOffset, &dinfo.dashIndexInit, gc->dash, static_cast<int>(gc->numInDashList),
               &dinfo.dashOffsetInit);
  }
  auto* points = static_cast<DDXPointPtr>(Xalloc(static_cast<size_t>(numPts) * sizeof(DDXPointRec)));
  if (!points) {
    Xfree(widths);
    return;
  }
  const DDXPointPtr middle = points + (numPts >> 1);
  for (int i = 0; i < count; i++) {
    const xArc* arc = &arcs[i];
    if (IsLargeEllipse(*arc)) continue;
    DDXPointPtr pts, oddPts = nullptr;
    if (!dashed) {
      pts = miZeroArcPts(arc, points, points + numPts);
    } else {
      pts = points;
      oddPts = middle - 1;
      dinfo.skipStart = i == 0;
      dinfo.skipLast = i == count - 1;
      ZeroArcDashPts(gc, arc, &dinfo, middle, static_cast<int>(maxPts), &pts, &oddPts);
    }
    DrawArcPoints(drawable, gc, points, static_cast<int>(pts - points), widths);
    if (gc->lineStyle != LineDoubleDash) continue;
    const bool swapFg = gc->fillStyle == FillSolid || gc->fillStyle == FillStippled;
    const Pixel fg = gc->fgPixel;
    if (swapFg) {
      ChangeGCVal v;
      v.val = gc->bgPixel;
      ChangeGC(gc, GCForeground, &v);
      ValidateGC(drawable, gc);
    }
    oddPts++;
    DrawArcPoints(drawable, gc, oddPts, static_cast<int>(middle - oddPts), widths);
    if (swapFg) {
      ChangeGCVal v;
      v.val = fg;
      ChangeGC(gc, GCForeground, &v);
      ValidateGC(drawable, gc);
    }
  }
  Xfree(points);
  Xfree(widths);
}

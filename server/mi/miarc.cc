// Wide and dashed arcs: the piece builder (dash pieces, joins between
// consecutive arcs, caps), the drawing of caps and joins as polygons, the
// angle functions and the dash-length map, and miPolyArc tying them
// together.
#include "mi/miarc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mi/mipoly.h"
#include "mi/mispans.h"
#include "mi/miwindow.h"
#include "windows/drawing/pixmap.h"
#include "os/os.h"

namespace {

constexpr int kFullCircle = 360 * 64;
constexpr int kQuarter = 90 * 64;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

double DegToRadians(double a) { return a * kPi / 180.0; }

double Dasin(double v) {
  if (v == 0) return 0.0;
  if (v == 1.0) return 90.0;
  if (v == -1.0) return -90.0;
  return std::asin(v) * kRadToDeg;
}

// Two end points are the same when both coordinates agree to 1e-6.
constexpr double kEpsilon = 0.000001;
bool Unequal(double a, double b) { return (a - b) > kEpsilon || (a - b) < -kEpsilon; }

// ---- Pieces, caps and joins ---------------------------------------------------

struct ArcPiece {
  xArc arc;
  int paint;   // paint the accumulated spans after this piece
  int join;    // joins of its list drawn once it is painted
  int cap;     // caps likewise
  int closed;  // closes on itself: its first pending cap is skipped
  ArcFace faces[2];  // [0] at the start angle, [1] at the end angle
};

struct ArcCap {
  int piece, end;
};

struct ArcJoin {
  int piece0, piece1;
  int phase0, phase1;
  int end0, end1;
};

constexpr int kStartEnd = 0;
constexpr int kEndEnd = 1;

struct ArcPieceList {
  int pieceCount = 0, pieceSize = 0;
  ArcPiece* pieces = nullptr;
  int capCount = 0, capSize = 0;
  ArcCap* caps = nullptr;
  int joinCount = 0, joinSize = 0;
  ArcJoin* joins = nullptr;
};

// Grows *array (count used, *size allocated) to room for one more element,
// doubling (at least 20) with every size checked. False when it cannot.
template <typename T>
bool GrowForOne(T** array, int count, int* size) {
  if (count < *size) return true;
  long grown = *size < 20 ? 20 : 2L * *size;
  if (grown > 0x3fffffff) return false;
  long bytes = XallocArraySize(grown, sizeof(T));
  if (bytes < 0) return false;
  T* bigger = static_cast<T*>(Xrealloc(*array, bytes));
  if (!bigger) return false;
  *array = bigger;
  *size = static_cast<int>(grown);
  return true;
}

ArcPiece* AddArc(ArcPieceList* list, const xArc& arc) {
  if (!GrowForOne(&list->pieces, list->pieceCount, &list->pieceSize)) return nullptr;
  ArcPiece* piece = &list->pieces[list->pieceCount++];
  std::memset(piece, 0, sizeof *piece);
  piece->arc = arc;
  return piece;
}

void AddCap(ArcPieceList* list, int end, int piece) {
  if (!GrowForOne(&list->caps, list->capCount, &list->capSize)) return;
  list->caps[list->capCount++] = {piece, end};
}

void AddJoin(ArcPieceList* list, int end0, int piece0, int phase0, int end1, int piece1, int phase1) {
  if (!GrowForOne(&list->joins, list->joinCount, &list->joinSize)) return;
  list->joins[list->joinCount++] = {piece0, piece1, phase0, phase1, end0, end1};
}

void FreeArcs(ArcPieceList* lists, int listCount) {
  for (int i = listCount - 1; i >= 0; i--) {
    Xfree(lists[i].pieces);
    Xfree(lists[i].joins);
    Xfree(lists[i].caps);
  }
  Xfree(lists);
}

// ---- Dash lengths ----------------------------------------------------------------

// One dash from `startAngle` towards `endAngle`: the angle where a length
// of *lenp ends, or endAngle with *lenp keeping what is left.
int ComputeAngleFromPath(int startAngle, int endAngle, const DashLengthMap map, int* lenp, bool backwards) {
  int a0 = startAngle, a1 = endAngle;
  int len = *lenp;
  if (backwards) {
    a0 = kFullCircle - a0;
    a1 = kFullCircle - a1;
  }
  if (a1 < a0) a1 += kFullCircle;
  double len0 = miAngleToLength(a0, map);
  int a = miLengthToAngle(len0 + len, map);
  if (a > a1) {
    a = a1;
    double left = len - (miAngleToLength(a1, map) - len0);
    len = std::isfinite(left) ? static_cast<int>(left) : 0;
  } else {
    len = 0;
  }
  if (backwards) a = kFullCircle - a;
  *lenp = len;
  return a;
}

int NormaliseAngle(int a) {
  if (a < 0) a = kFullCircle - (-a) % kFullCircle;
  if (a >= kFullCircle) a %= kFullCircle;
  return a;
}

struct ArcEndPoints {
  double x0, y0, x1, y1;
  int closed;
};

struct DashState {
  int index, left, phase;
};

// The pieces of the request, one list per dash phase (two for
// LineDoubleDash). Null when storage fails.
ArcPieceList* ComputeArcs(const xArc* parcs, int narcs, GCPtr gc) {
  const bool isDashed = gc->lineStyle != LineSolid;
  const bool isDoubleDash = gc->lineStyle == LineDoubleDash;
  const int listCount = isDoubleDash ? 2 : 1;
  long bytes = XallocArraySize(narcs, sizeof(ArcEndPoints));
  if (bytes < 0) return nullptr;
  auto* data = static_cast<ArcEndPoints*>(Xalloc(bytes));
  if (!data) return nullptr;
  auto* lists = static_cast<ArcPieceList*>(Xalloc(sizeof(ArcPieceList) * listCount));
  if (!lists) {
    Xfree(data);
    return nullptr;
  }
  for (int i = 0; i < listCount; i++) new (&lists[i]) ArcPieceList();

  for (int i = 0; i < narcs; i++) {
    double a0 = parcs[i].angle1 / 64.0;
    int angle2 = parcs[i].angle2;
    if (angle2 > kFullCircle)
      angle2 = kFullCircle;
    else if (angle2 < -kFullCircle)
      angle2 = -kFullCircle;
    data[i].closed = angle2 == kFullCircle || angle2 == -kFullCircle;
    double a1 = (parcs[i].angle1 + angle2) / 64.0;
    data[i].x0 = parcs[i].x + static_cast<double>(parcs[i].width) / 2 * (1 + miDcos(a0));
    data[i].y0 = parcs[i].y + static_cast<double>(parcs[i].height) / 2 * (1 - miDsin(a0));
    data[i].x1 = parcs[i].x + static_cast<double>(parcs[i].width) / 2 * (1 + miDcos(a1));
    data[i].y1 = parcs[i].y + static_cast<double>(parcs[i].height) / 2 * (1 - miDsin(a1));
  }

  // The dash state after the offset, and the start state it restarts from.
  const int dashCount = static_cast<int>(gc->numInDashList);
  DashState dash{0, 0, 0};
  if (isDashed) {
    dash.left = gc->dash[0];
    int offset = gc->dashOffset;
    while (offset > 0) {
      if (offset >= dash.left) {
        offset -= dash.left;
        dash.phase ^= 1;
        if (++dash.index == dashCount) dash.index = 0;
        dash.left = gc->dash[dash.index];
      } else {
        dash.left -= offset;
        offset = 0;
      }
    }
  }
  const DashState startState = dash;
  auto nextDash = [&] {
    if (++dash.index == dashCount) dash.index = 0;
    dash.phase ^= 1;
    dash.left = gc->dash[dash.index];
  };

  int i;
  for (i = narcs - 1; i >= 0; i--) {
    int j = i + 1 == narcs ? 0 : i + 1;
    if (data[i].closed || i == j || Unequal(data[i].x1, data[j].x0) || Unequal(data[i].y1, data[j].y0)) {
      if (dash.phase == 0 || isDoubleDash) AddCap(&lists[dash.phase], kStartEnd, 0);
      break;
    }
  }
  const int start = i + 1 == narcs ? 0 : i + 1;
  i = start;
  int k = 0, nextk = 0, prevphase = 0;
  for (;;) {
    const int j = i + 1 == narcs ? 0 : i + 1;
    const int nexti = j;
    ArcPiece* arc = nullptr;
    if (isDashed) {
      enum { kOther, kHorizontal, kVertical } type = kOther;
      if (parcs[i].height == 0 && parcs[i].angle1 % kFullCircle == 2 * kQuarter && parcs[i].angle2 == 2 * kQuarter)
        type = kHorizontal;
      else if (parcs[i].width == 0 && parcs[i].angle1 % kFullCircle == kQuarter && parcs[i].angle2 == 2 * kQuarter)
        type = kVertical;
      DashLengthMap map;
      xArc xarc = parcs[i];
      int startAngle, endAngle;
      bool backwards = false;
      if (type == kOther) {
        miComputeDashMap(&parcs[i], map);
        int span = parcs[i].angle2;
        if (span > kFullCircle)
          span = kFullCircle;
        else if (span < -kFullCircle)
          span = -kFullCircle;
        startAngle = NormaliseAngle(parcs[i].angle1);
        endAngle = startAngle + span;
        backwards = span < 0;
      } else if (type == kVertical) {
        xarc.angle1 = kQuarter;
        startAngle = parcs[i].y;
        endAngle = startAngle + parcs[i].height;
      } else {
        xarc.angle1 = 2 * kQuarter;
        startAngle = parcs[i].x;
        endAngle = startAngle + parcs[i].width;
      }
      int dashAngle = startAngle;
      const int closed = data[i].closed && (dash.phase == 0 || isDoubleDash);
      while (dashAngle != endAngle) {
        const int prevDashAngle = dashAngle;
        if (type == kOther) {
          dashAngle = ComputeAngleFromPath(prevDashAngle, endAngle, map, &dash.left, backwards);
          // Huge arcs and small dashes: always move on.
          if (dashAngle == prevDashAngle) dashAngle += backwards ? -1 : 1;
        } else {
          const int length = dashAngle + dash.left <= endAngle ? dash.left : endAngle - dashAngle;
          if (type == kVertical) {
            xarc.y = static_cast<int16_t>(dashAngle);
            xarc.height = static_cast<uint16_t>(length);
          } else {
            xarc.x = static_cast<int16_t>(dashAngle);
            xarc.width = static_cast<uint16_t>(length);
          }
          dashAngle += length;
          dash.left -= length;
        }
        if (dash.phase == 0 || isDoubleDash) {
          if (type == kOther) {
            xarc = parcs[i];
            xarc.angle1 = static_cast<int16_t>(NormaliseAngle(prevDashAngle));
            int span = dashAngle - prevDashAngle;
            if (backwards) {
              if (dashAngle > prevDashAngle) span = -kFullCircle + span;
            } else {
              if (dashAngle < prevDashAngle) span = kFullCircle + span;
            }
            if (span > kFullCircle) span = kFullCircle;
            if (span < -kFullCircle) span = -kFullCircle;
            xarc.angle2 = static_cast<int16_t>(span);
          }
          ArcPieceList* list = &lists[dash.phase];
          arc = AddArc(list, xarc);
          if (!arc) goto fail;
          if (!isDoubleDash) {
            const int index = list->pieceCount - 1;
            if (prevDashAngle != startAngle) AddCap(list, kStartEnd, index);
            if (dashAngle != endAngle) AddCap(list, kEndEnd, index);
          }
          arc->cap = list->capCount;
          arc->join = list->joinCount;
          arc->paint = 0;
          arc->closed = dashAngle == endAngle ? closed : 0;
        }
        prevphase = dash.phase;
        if (dash.left <= 0) nextDash();
      }
      // A zero-length arc still needs a piece for its faces.
      if (startAngle == endAngle) {
        prevphase = dash.phase;
        if (!isDoubleDash && dash.phase == 1) prevphase = 0;
        ArcPieceList* list = &lists[prevphase];
        arc = AddArc(list, parcs[i]);
        if (!arc) goto fail;
        arc->join = list->joinCount;
        arc->cap = list->capCount;
        arc->closed = data[i].closed;
      }
    } else {
      ArcPieceList* list = &lists[dash.phase];
      arc = AddArc(list, parcs[i]);
      if (!arc) goto fail;
      arc->join = list->joinCount;
      arc->cap = list->capCount;
      arc->closed = data[i].closed;
      prevphase = dash.phase;
    }
    if (prevphase == 0 || isDoubleDash) k = lists[prevphase].pieceCount - 1;
    if (dash.phase == 0 || isDoubleDash) nextk = lists[dash.phase].pieceCount;
    if (nexti == start) {
      nextk = 0;
      if (isDashed) dash = startState;
    }
    const bool arcsJoin = narcs > 1 && i != j && !Unequal(data[i].x1, data[j].x0) &&
                          !Unequal(data[i].y1, data[j].y0) && !data[i].closed && !data[j].closed;
    if (arc) arc->paint = arcsJoin ? 0 : 1;
    if (arcsJoin && (prevphase == 0 || isDoubleDash) && (dash.phase == 0 || isDoubleDash)) {
      int joinphase = dash.phase;
      if (isDoubleDash) {
        if (nexti == start) joinphase = startState.phase;
        // A join right at a dash boundary is drawn in the foreground, whose
        // pieces are drawn last.
        if (joinphase != prevphase) joinphase = 0;
      }
      if (joinphase == 0 || isDoubleDash) {
        AddJoin(&lists[joinphase], kEndEnd, k, prevphase, kStartEnd, nextk, dash.phase);
        if (arc) arc->join = lists[prevphase].joinCount;
      }
    } else {
      if ((prevphase == 0 || isDoubleDash) && arc && !arc->closed) {
        AddCap(&lists[prevphase], kEndEnd, k);
        arc->cap = lists[prevphase].capCount;
      }
      if (isDashed && !arcsJoin) dash = startState;
      // Only the phases that have a list name a next piece (an off dash of
      // LineOnOffDash has none).
      if (dash.phase == 0 || isDoubleDash) nextk = lists[dash.phase].pieceCount;
      if (nexti == start) {
        nextk = 0;
        dash = startState;
      }
      // The start of the next arc gets its cap; when the next is the first
      // arc it has one already, unless the last dash of an on-off chain
      // joining it was off.
      if ((dash.phase == 0 || isDoubleDash) && (nexti != start || (arcsJoin && isDashed)))
        AddCap(&lists[dash.phase], kStartEnd, nextk);
    }
    i = nexti;
    if (i == start) break;
  }
  for (int p = 0; p < listCount; p++) {
    ArcPieceList* list = &lists[p];
    if (list->pieceCount > 0) {
      ArcPiece* last = &list->pieces[list->pieceCount - 1];
      last->paint = 1;
      last->join = list->joinCount;
      last->cap = list->capCount;
    }
  }
  Xfree(data);
  return lists;
fail:
  FreeArcs(lists, listCount);
  Xfree(data);
  return nullptr;
}

// ---- Caps and joins ----------------------------------------------------------------

double LineWidthOrOne(GCPtr gc) { return gc->lineWidth ? static_cast<double>(gc->lineWidth) : 1.0; }

// The rows of a round cap's or join's polygon worth its points: its arc
// points, about a pixel apart, are kept only within two rows of the
// composite clip's box (and next to those), yShift taking a point's y to
// the screen's. A dropped run lies wholly above or wholly below the box,
// so the edge left across it does too, and every edge on the rows that
// show keeps both its ends: those rows fill as before, and a cap 65535
// wide fills its few points near the box rather than 100000.
struct PointBand {
  double top, bottom;
};
PointBand VisibleBand(GCPtr gc, double yShift) {
  const Box* box = miVisibleBox(gc);
  if (!box) return {-HUGE_VAL, HUGE_VAL};
  return {box->y1 - 2.0 - yShift, box->y2 + 2.0 - yShift};
}

void RoundCap(DrawablePtr drawable, GCPtr gc, FloatPoint center, FloatPoint corner, FloatPoint otherCorner, int xOrg,
              int yOrg, double xFtrans, double yFtrans) {
  const double width = LineWidthOrOne(gc);
  SppArc arc;
  arc.x = center.x - width / 2;
  arc.y = center.y - width / 2;
  arc.width = width;
  arc.height = width;
  arc.angle1 = -miDatan2(corner.y - center.y, corner.x - center.x);
  arc.angle2 = -miDatan2(otherCorner.y - center.y, otherCorner.x - center.x) - arc.angle1;
  if (arc.angle2 < 0) arc.angle2 += 360.0;
  FloatPoint* points = nullptr;
  const PointBand band = VisibleBand(gc, yOrg + yFtrans + (gc->miTranslate ? drawable->y : 0));
  int count = miGetArcPts(&arc, 0, &points, band.top, band.bottom);
  if (count) miFillSppPoly(drawable, gc, count, points, xOrg, yOrg, xFtrans, yFtrans);
  Xfree(points);
}

void ArcCapDraw(DrawablePtr drawable, GCPtr gc, const ArcFace* face, int xOrg, int yOrg, double xFtrans,
                double yFtrans) {
  const FloatPoint corner = face->clockwise;
  const FloatPoint otherCorner = face->counterClockwise;
  const FloatPoint center = face->center;
  switch (gc->capStyle) {
    case CapProjecting: {
      FloatPoint poly[5];
      poly[0] = otherCorner;
      poly[1] = corner;
      poly[2] = {corner.x - (center.y - corner.y), corner.y + (center.x - corner.x)};
      poly[3] = {otherCorner.x - (otherCorner.y - center.y), otherCorner.y + (otherCorner.x - center.x)};
      poly[4] = otherCorner;
      miFillSppPoly(drawable, gc, 5, poly, xOrg, yOrg, xFtrans, yFtrans);
      break;
    }
    case CapRound:
      RoundCap(drawable, gc, center, corner, otherCorner, xOrg, yOrg, xFtrans, yFtrans);
      break;
    default:  // CapButt, CapNotLast
      break;
  }
}

void TranslateFace(ArcFace* face, int x, int y, double fx, double fy) {
  fx += x;
  fy += y;
  for (FloatPoint* p : {&face->clockwise, &face->center, &face->counterClockwise}) {
    p->x -= fx;
    p->y -= fy;
  }
}

}  // namespace

// ---- Angles ------------------------------------------------------------------------

double miDcos(double a) {
  if (std::floor(a / 90) == a / 90 && std::fabs(a) < 1e15) {
    long n = static_cast<long>(a / 90.0) % 4;
    if (n < 0) n += 4;
    static constexpr double kValues[4] = {1, 0, -1, 0};
    return kValues[n];
  }
  return std::cos(DegToRadians(a));
}

double miDsin(double a) {
  if (std::floor(a / 90) == a / 90 && std::fabs(a) < 1e15) {
    long n = static_cast<long>(a / 90.0) % 4;
    if (n < 0) n += 4;
    static constexpr double kValues[4] = {0, 1, 0, -1};
    return kValues[n];
  }
  return std::sin(DegToRadians(a));
}

double miDatan2(double dy, double dx) {
  if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
  if (dx == 0) return dy > 0 ? 90.0 : -90.0;
  if (std::fabs(dy) == std::fabs(dx)) {
    if (dy > 0) return dx > 0 ? 45.0 : 135.0;
    return dx > 0 ? 315.0 : 225.0;
  }
  return std::atan2(dy, dx) * kRadToDeg;
}

double miAngleBetween(FloatPoint c, FloatPoint p1, FloatPoint p2) {
  // Back from the screen's y (down) to the ellipse's (up).
  double a1 = miDatan2(-(p1.y - c.y), p1.x - c.x);
  double a2 = miDatan2(-(p2.y - c.y), p2.x - c.x);
  double a = a2 - a1;
  if (a <= -180.0)
    a += 360.0;
  else if (a > 180.0)
    a -= 360.0;
  return a;
}

int miGetArcPts(const SppArc* parc, int cpt, FloatPoint** ppPts, double keepTop, double keepBottom) {
  // Positive angles run counter-clockwise; the screen's y points down.
  const double st = -parc->angle1;
  const double et = -parc->angle2;
  double cdt = parc->width;
  if (parc->height > cdt) cdt = parc->height;
  cdt /= 2.0;
  if (!(cdt > 0)) return 0;
  if (cdt < 1.0) cdt = 1.0;
  if (!std::isfinite(st) || !std::isfinite(et) || !std::isfinite(cdt)) return 0;
  // A step of about half a pixel that divides the sweep evenly.
  double dt = Dasin(1.0 / cdt);
  double steps = std::trunc(et / dt);
  if (std::fabs(steps) > 1e7) return 0;
  int count = std::abs(static_cast<int>(steps)) + 1;
  dt = et / count;
  count++;
  cdt = 2 * miDcos(dt);
  long bytes = XallocArraySize(static_cast<long>(cpt) + count, sizeof(FloatPoint));
  if (bytes < 0) return 0;
  auto* poly = static_cast<FloatPoint*>(Xrealloc(*ppPts, bytes));
  if (!poly) return 0;
  *ppPts = poly;
  double xc = parc->width / 2.0;
  double yc = parc->height / 2.0;
  double x0 = xc * miDcos(st);
  double y0 = yc * miDsin(st);
  double x1 = xc * miDcos(st + dt);
  double y1 = yc * miDsin(st + dt);
  xc += parc->x;
  yc += parc->y;
  // The points in order, the first and last always kept, the others when
  // they or a neighbour lie within the band. Every point is stepped to, so
  // those kept are the same numbers.
  auto shows = [keepTop, keepBottom](const FloatPoint& p) { return p.y >= keepTop && p.y <= keepBottom; };
  int kept = 0;
  FloatPoint cur = {xc + x0, yc + y0};
  bool prevShows = true, curShows = shows(cur);
  for (int i = 1; i < count; i++) {
    FloatPoint next;
    if (i == count - 1) {
      if (std::abs(static_cast<int>(parc->angle2)) >= 360)
        next = cpt == 0 && kept == 0 ? cur : poly[0];  // the ring closes on the polygon's first point
      else
        next = {miDcos(st + et) * parc->width / 2.0 + xc, miDsin(st + et) * parc->height / 2.0 + yc};
    } else if (i == 1) {
      next = {xc + x1, yc + y1};
    } else {
      double x2 = cdt * x1 - x0;
      double y2 = cdt * y1 - y0;
      next = {xc + x2, yc + y2};
      x0 = x1;
      y0 = y1;
      x1 = x2;
      y1 = y2;
    }
    const bool nextShows = shows(next);
    if (prevShows || curShows || nextShows) poly[cpt + kept++] = cur;
    prevShows = curShows;
    cur = next;
    curShows = nextShows;
  }
  poly[cpt + kept++] = cur;
  return kept;
}

void miComputeDashMap(const xArc* arc, DashLengthMap map) {
  // The cosines and sines of the whole degrees, and the last map made: the
  // arcs of a request are often of one size.
  struct Degrees {
    double cos[91], sin[91];
  };
  static const Degrees degrees = [] {
    Degrees d;
    for (int di = 0; di <= 90; di++) {
      d.cos[di] = miDcos(di);
      d.sin[di] = miDsin(di);
    }
    return d;
  }();
  static struct {
    bool valid = false;
    int width = 0, height = 0;
    DashLengthMap map;
  } last;
  if (last.valid && last.width == arc->width && last.height == arc->height) {
    std::memcpy(map, last.map, sizeof last.map);
    return;
  }
  double prevx = 0.0, prevy = 0.0;
  for (int di = 0; di <= 90; di++) {
    double x = (static_cast<double>(arc->width) / 2.0) * degrees.cos[di];
    double y = (static_cast<double>(arc->height) / 2.0) * degrees.sin[di];
    map[di] = di == 0 ? 0.0 : map[di - 1] + std::hypot(x - prevx, y - prevy);
    prevx = x;
    prevy = y;
  }
  last.valid = true;
  last.width = arc->width;
  last.height = arc->height;
  std::memcpy(last.map, map, sizeof last.map);
}

double miAngleToLength(int angle, const DashLengthMap map) {
  const double sidelen = map[90];
  double totallen = 0;
  bool oddSide = false;
  if (angle >= 0) {
    while (angle >= kQuarter) {
      angle -= kQuarter;
      totallen += sidelen;
      oddSide = !oddSide;
    }
  } else {
    while (angle < 0) {
      angle += kQuarter;
      totallen -= sidelen;
      oddSide = !oddSide;
    }
  }
  if (oddSide) angle = kQuarter - angle;
  const int di = angle / 64;
  const int excess = angle - di * 64;
  double len = map[di];
  if (excess > 0) len += (map[di + 1] - map[di]) * static_cast<double>(excess) / 64.0;
  return oddSide ? totallen + (sidelen - len) : totallen + len;
}

int miLengthToAngle(double len, const DashLengthMap map) {
  const double sidelen = map[90];
  int angle = 0;
  bool oddSide = false;
  if (!std::isfinite(len)) return len < 0 ? -2 * kFullCircle : 2 * kFullCircle;
  if (len >= 0) {
    if (sidelen == 0) return 2 * kFullCircle;
    while (len >= sidelen) {
      angle += kQuarter;
      len -= sidelen;
      oddSide = !oddSide;
    }
  } else {
    if (sidelen == 0) return -2 * kFullCircle;
    while (len < 0) {
      angle -= kQuarter;
      len += sidelen;
      oddSide = !oddSide;
    }
  }
  if (oddSide) len = sidelen - len;
  // The last whole degree a0 (0 to 89) whose length is below len. The map
  // only grows and is close to a straight line, so a guess in proportion
  // lands on it or next to it.
  static double guessSide = 1.0, degreesPerLength = 90.0;  // of the last quadrant length seen
  if (sidelen != guessSide) {
    guessSide = sidelen;
    degreesPerLength = 90.0 / sidelen;
  }
  int a0 = std::clamp(static_cast<int>(len * degreesPerLength), 0, 89);
  while (a0 > 0 && !(map[a0] < len)) a0--;
  while (a0 < 89 && map[a0 + 1] < len) a0++;
  const double step = map[a0 + 1] - map[a0];
  double excess = a0 * 64 + (step > 0 ? (len - map[a0]) / step * 64.0 : 0.0);
  int angleexcess = std::isfinite(excess) ? static_cast<int>(excess) : a0 * 64;
  return oddSide ? angle + kQuarter - angleexcess : angle + angleexcess;
}

void miArcJoin(DrawablePtr drawable, GCPtr gc, const ArcFace* face0, const ArcFace* face1, int x0, int y0, double fx0,
               double fy0, int x1, int y1, double fx1, double fy1) {
  const int xOrg = (x1 + x0) / 2;
  const int yOrg = (y1 + y0) / 2;
  const double xFtrans = (fx0 + fx1) / 2;
  const double yFtrans = (fy0 + fy1) / 2;
  ArcFace right = *face1;
  TranslateFace(&right, xOrg - x1, yOrg - y1, xFtrans - fx1, yFtrans - fy1);
  ArcFace left = *face0;
  TranslateFace(&left, xOrg - x0, yOrg - y0, xFtrans - fx0, yFtrans - fy0);
  if (right.clockwise.x == left.counterClockwise.x && right.clockwise.y == left.counterClockwise.y) return;
  const FloatPoint center = right.center;
  FloatPoint corner, otherCorner;
  double a = miAngleBetween(center, right.clockwise, left.counterClockwise);
  if (0 <= a && a <= 180.0) {
    corner = right.clockwise;
    otherCorner = left.counterClockwise;
  } else {
    a = miAngleBetween(center, left.clockwise, right.counterClockwise);
    corner = left.clockwise;
    otherCorner = right.counterClockwise;
  }
  FloatPoint poly[5];
  int polyLen = 0;
  switch (gc->joinStyle) {
    case JoinRound: {
      const double width = LineWidthOrOne(gc);
      SppArc arc;
      arc.x = center.x - width / 2;
      arc.y = center.y - width / 2;
      arc.width = width;
      arc.height = width;
      arc.angle1 = -miDatan2(corner.y - center.y, corner.x - center.x);
      arc.angle2 = a;
      auto* points = static_cast<FloatPoint*>(Xalloc(3 * sizeof(FloatPoint)));
      if (!points) return;
      points[0] = otherCorner;
      points[1] = center;
      points[2] = corner;
      // The wedge from the centre closed by the round edge from corner to
      // the other corner.
      const PointBand band = VisibleBand(gc, yOrg + yFtrans + (gc->miTranslate ? drawable->y : 0));
      int added = miGetArcPts(&arc, 3, &points, band.top, band.bottom);
      if (added) miFillSppPoly(drawable, gc, 3 + added, points, xOrg, yOrg, xFtrans, yFtrans);
      Xfree(points);
      return;
    }
    case JoinMiter:
      // Arcs meeting at 169 degrees or more (or not at all measurably)
      // get a bevel: their miter would reach far out.
      if (a < 169.0) {
        poly[0] = corner;
        poly[1] = center;
        poly[2] = otherCorner;
        const double bc2 = (corner.x - otherCorner.x) * (corner.x - otherCorner.x) +
                           (corner.y - otherCorner.y) * (corner.y - otherCorner.y);
        const double ec2 = bc2 / 4;
        const double ac2 =
            (corner.x - center.x) * (corner.x - center.x) + (corner.y - center.y) * (corner.y - center.y);
        const double ae = std::sqrt(ac2 - ec2);
        const double de = ec2 / ae;
        const FloatPoint e = {(corner.x + otherCorner.x) / 2, (corner.y + otherCorner.y) / 2};
        poly[3] = {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae};
        poly[4] = corner;
        polyLen = 5;
        break;
      }
      [[fallthrough]];
    case JoinBevel:
      poly[0] = corner;
      poly[1] = center;
      poly[2] = otherCorner;
      poly[3] = corner;
      polyLen = 4;
      break;
    default:
      break;
  }
  miFillSppPoly(drawable, gc, polyLen, poly, xOrg, yOrg, xFtrans, yFtrans);
}

// ---- The operation ----------------------------------------------------------------

void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, xArc* parcs) {
  const int width = gc->lineWidth;
  if (narcs <= 0) return;
  if (width == 0 && gc->lineStyle == LineSolid) {
    for (int i = 0; i < narcs; i++) miArcSegment(drawable, gc, parcs[i], nullptr, nullptr);
    miArcFillSpans(drawable, gc);
    return;
  }
  if (gc->lineStyle == LineSolid) {
    while (parcs->width && parcs->height && (parcs->angle2 >= kFullCircle || parcs->angle2 <= -kFullCircle)) {
      miFillWideEllipse(drawable, gc, parcs);
      if (!--narcs) return;
      parcs++;
    }
  }

  // Raster operations where painting a pixel twice differs from painting
  // it once draw each group into a bitmap first.
  bool tricky;
  DrawablePtr drawTo;
  GCPtr gcTo;
  PixmapPtr scratch = nullptr;
  int xOrg = 0, yOrg = 0, pixmapWidth = 0, pixmapHeight = 0;
  switch (gc->alu) {
    case GXclear:
    case GXcopy:
    case GXcopyInverted:
    case GXset:
      tricky = false;
      drawTo = drawable;
      gcTo = gc;
      break;
    default: {
      tricky = true;
      int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
      for (int i = 0; i < narcs; i++) {
        xMin = std::min(xMin, static_cast<int>(parcs[i].x));
        yMin = std::min(yMin, static_cast<int>(parcs[i].y));
        xMax = std::max(xMax, parcs[i].x + static_cast<int>(parcs[i].width));
        yMax = std::max(yMax, parcs[i].y + static_cast<int>(parcs[i].height));
      }
      // A zero-width line is drawn one pixel wide: its pixels on the box's
      // right and bottom edges lie inside the bitmap too.
      const int halfWidth = ((width ? width : 1) + 1) >> 1;
      xOrg = std::max(xMin - halfWidth, 0);
      yOrg = std::max(yMin - halfWidth, 0);
      pixmapWidth = std::min(xMax + halfWidth, static_cast<int>(drawable->width)) - xOrg;
      pixmapHeight = std::min(yMax + halfWidth, static_cast<int>(drawable->height)) - yOrg;
      if (pixmapWidth <= 0 || pixmapHeight <= 0) return;
      for (int i = 0; i < narcs; i++) {
        parcs[i].x = static_cast<int16_t>(parcs[i].x - xOrg);
        parcs[i].y = static_cast<int16_t>(parcs[i].y - yOrg);
      }
      if (gc->miTranslate) {
        xOrg += drawable->x;
        yOrg += drawable->y;
      }
      gcTo = GetScratchGC(1, drawable->pScreen);
      if (!gcTo) return;
      const uint32_t values[] = {static_cast<uint32_t>(GXcopy), 1, 0, gc->lineWidth, gc->capStyle, gc->joinStyle};
      dixChangeGC(nullptr, gcTo, GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle | GCJoinStyle,
                  values, nullptr);
      scratch = drawable->pScreen->CreatePixmap(drawable->pScreen, pixmapWidth, pixmapHeight, 1);
      if (!scratch) {
        FreeScratchGC(gcTo);
        return;
      }
      drawTo = &scratch->drawable;
      ValidateGC(drawTo, gcTo);
      miClearDrawable(drawTo, gcTo);
      break;
    }
  }

  uint32_t fg = gc->fgPixel;
  uint32_t bg = gc->bgPixel;
  // Tiles and opaque stipples carry their own colours: the off dashes do
  // not change colour.
  if (gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) bg = fg;

  const bool isDoubleDash = gc->lineStyle == LineDoubleDash;
  const int listCount = isDoubleDash ? 2 : 1;
  ArcPieceList* lists = ComputeArcs(parcs, narcs, gc);
  if (lists) {
    for (int phase = listCount - 1; phase >= 0; phase--) {
      if (phase == 1) {
        dixChangeGC(nullptr, gc, GCForeground, &bg, nullptr);
        ValidateGC(drawable, gc);
      } else if (isDoubleDash) {
        dixChangeGC(nullptr, gc, GCForeground, &fg, nullptr);
        ValidateGC(drawable, gc);
      }
      ArcPieceList* list = &lists[phase];
      int capsDrawn = 0, joinsDrawn = 0;
      for (int p = 0; p < list->pieceCount; p++) {
        ArcPiece* piece = &list->pieces[p];
        miArcSegment(drawTo, gcTo, piece->arc, &piece->faces[kStartEnd], &piece->faces[kEndEnd]);
        if (!piece->paint) continue;
        miArcFillSpans(drawTo, gcTo);
        // A ring closes on itself: no cap where it starts.
        if (piece->closed && capsDrawn < piece->cap) capsDrawn++;
        for (; capsDrawn < piece->cap && capsDrawn < list->capCount; capsDrawn++) {
          const ArcCap& cap = list->caps[capsDrawn];
          if (cap.piece < 0 || cap.piece >= list->pieceCount) continue;
          const ArcPiece* owner = &list->pieces[cap.piece];
          ArcCapDraw(drawTo, gcTo, &owner->faces[cap.end], owner->arc.x, owner->arc.y, owner->arc.width / 2.0,
                     owner->arc.height / 2.0);
        }
        for (; joinsDrawn < piece->join && joinsDrawn < list->joinCount; joinsDrawn++) {
          const ArcJoin& join = list->joins[joinsDrawn];
          if (join.phase0 >= listCount || join.phase1 >= listCount) continue;
          const ArcPieceList& l0 = lists[join.phase0];
          const ArcPieceList& l1 = lists[join.phase1];
          if (join.piece0 < 0 || join.piece0 >= l0.pieceCount || join.piece1 < 0 || join.piece1 >= l1.pieceCount)
            continue;
          const ArcPiece* a0 = &l0.pieces[join.piece0];
          const ArcPiece* a1 = &l1.pieces[join.piece1];
          miArcJoin(drawTo, gcTo, &a0->faces[join.end0], &a1->faces[join.end1], a0->arc.x, a0->arc.y,
                    a0->arc.width / 2.0, a0->arc.height / 2.0, a1->arc.x, a1->arc.y, a1->arc.width / 2.0,
                    a1->arc.height / 2.0);
        }
        if (tricky) {
          if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
          gc->ops->PushPixels(gc, scratch, drawable, pixmapWidth, pixmapHeight, xOrg, yOrg);
          miClearDrawable(drawTo, gcTo);
        }
      }
    }
    FreeArcs(lists, listCount);
  }
  if (tricky) {
    drawable->pScreen->DestroyPixmap(scratch);
    FreeScratchGC(gcTo);
  }
}

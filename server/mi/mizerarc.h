// Zero-width arcs: one-pixel ellipse outlines.
//
// miZeroArcSetup prepares an exact integer stepping of one octant of the
// ellipse (the other seven follow by symmetry) with quadrant masks that say
// which of the four mirrored quadrants are drawn at each stage, so that a
// partial arc starts and stops at the right pixels. miZeroArcPts turns that
// into points; miZeroPolyArc is the generic zero-width PolyArc operation
// (points, or one-pixel spans for non-solid fills, with on/off and double
// dashes). The framebuffer's per-depth arc drawers step the same state.
//
// The stepping terms grow with the square of the arc's size (a 65535-wide
// ellipse needs about 2^36); they are held in 64 bits whatever the caller
// does with larger arcs.
#pragma once

#include <cstdint>

#include "windows/gc/gc.h"

// A point at which the quadrant mask changes. A coordinate of 65536 never
// matches a stepped one.
struct ZeroArcPoint {
  int x, y;
  int mask;  // quadrant bits: 1, 2, 4, 8 for quadrants 0 to 3
};

inline constexpr ZeroArcPoint kZeroArcOutOfBounds{65536, 65536, 0};

struct ZeroArcState {
  int x, y;  // offsets from the ellipse's horizontal and vertical extremes
  int64_t k1, k3, a, b, d;  // second differences and decision terms
  int dx, dy;               // the step taken when d < 0
  int64_t alpha, beta;      // 4 width^2 and 4 height^2
  int xorg, yorg;           // origins of the mirrored quadrants
  int xorgo, yorgo;
  int w, h;  // where the stepping ends
  int initialMask;
  ZeroArcPoint start, altstart, end, altend;
  int firstx, firsty;  // identify the start point
  int startAngle, endAngle;
};

// Fills the state; true only when ok360 is set and the arc is a full
// ellipse of nonzero width and height (every point then belongs to all
// four quadrants).
bool miZeroArcSetup(const xArc* arc, ZeroArcState* info, bool ok360);

// The octant shift taken before each point when a < 0 (x-major to y-major
// stepping), and one step of the walk.
inline void miZeroArcOctantShift(ZeroArcState& s) {
  if (s.a >= 0) return;
  if (s.y == s.h) {
    s.d = -1;
    s.a = s.b = s.k1 = 0;
  } else {
    const int64_t dx = (s.k1 << 1) - s.k3;
    s.k1 = dx - s.k1;
    s.k3 = -s.k3;
    s.b = s.b + s.a - (s.k1 >> 1);
    s.d = s.b + ((-s.a) >> 1) - s.d + (s.k3 >> 3);
    s.a = (dx < 0 ? -((-dx) >> 1) : dx >> 1) - s.a;
    s.dx = 0;
    s.dy = 1;
  }
}

inline void miZeroArcStep(ZeroArcState& s) {
  s.b -= s.k1;
  if (s.d < 0) {
    s.x += s.dx;
    s.y += s.dy;
    s.a += s.k1;
    s.d += s.b;
  } else {
    s.x++;
    s.y++;
    s.a += s.k3;
    s.d -= s.a;
  }
}

// The even circle's step (eight-way symmetric walk).
inline void miZeroArcCircleStep(ZeroArcState& s) {
  s.b -= s.k1;
  s.x++;
  if (s.d < 0) {
    s.a += s.k1;
    s.d += s.b;
  } else {
    s.y++;
    s.a += s.k3;
    s.d -= s.a;
  }
}

// The most points one quadrant of the arc can have:
// max(width, height) + (min(width, height) >> 1).
int64_t miZeroArcMaxPoints(const xArc* arc);

// Writes the arc's points (drawable-relative) and returns the pointer after
// the last one. Points that would pass `limit` are dropped (a buffer of
// 4 * miZeroArcMaxPoints(arc) points always suffices).
DDXPointPtr miZeroArcPts(const xArc* arc, DDXPointPtr points, DDXPointPtr limit);

// The walk that makes an arc's points, shared by the point generator, the
// dash walk and the framebuffer's direct drawers (so that every path draws
// the same pixels).

// The four mirrored points of the current offset, quadrant by quadrant;
// put(quadrant, x, y). Mirror images that fall on the same pixel (on the
// centre column of a zero-width arc, on the centre row of an even height)
// are put once, so that no pixel is painted twice.
template <class Put>
inline void miZeroArcQuadrants(const ZeroArcState& s, int mask, Put&& put) {
  const bool sameX = s.xorg + s.x == s.xorgo - s.x, sameY = s.yorg + s.y == s.yorgo - s.y;
  if (sameX && sameY) {
    mask &= -mask;  // all four on one pixel
  } else if (sameX) {
    if (mask & 1) mask &= ~2;
    if (mask & 8) mask &= ~4;
  } else if (sameY) {
    if (mask & 1) mask &= ~8;
    if (mask & 2) mask &= ~4;
  }
  if (mask & 1) put(0, s.xorg + s.x, s.yorg + s.y);
  if (mask & 2) put(1, s.xorgo - s.x, s.yorg + s.y);
  if (mask & 4) put(2, s.xorgo - s.x, s.yorgo - s.y);
  if (mask & 8) put(3, s.xorg + s.x, s.yorgo - s.y);
}

// A partial arc (or a full one set up without ok360): the centre pixels of
// an even width, then octant by octant with the mask changing at the start
// and end points, then the middle row. pass(state) runs before each pass's
// points and once after the loop.
template <class Put, class Pass>
inline void miZeroArcWalkPartial(ZeroArcState& s, const xArc* arc, Put&& put, Pass&& pass) {
  int mask = s.initialMask;
  if (!(arc->width & 1)) {
    if (mask & 2) put(1, s.xorgo, s.yorg);
    if ((mask & 8) && !((mask & 2) && s.yorg == s.yorgo)) put(3, s.xorgo, s.yorgo);
  }
  if (!s.end.x || !s.end.y) {
    mask = s.end.mask;
    s.end = s.altend;
  }
  while (s.y < s.h || s.x < s.w) {
    miZeroArcOctantShift(s);
    pass(s);
    if (s.x == s.start.x || s.y == s.start.y) {
      mask = s.start.mask;
      s.start = s.altstart;
    }
    miZeroArcQuadrants(s, mask, put);
    if (s.x == s.end.x || s.y == s.end.y) {
      mask = s.end.mask;
      s.end = s.altend;
    }
    miZeroArcStep(s);
  }
  pass(s);
  if (s.x == s.start.x || s.y == s.start.y) mask = s.start.mask;
  // The middle row: quadrants 0 and 2, and for an odd height (two middle
  // rows) 1 and 3.
  miZeroArcQuadrants(s, mask & ((arc->height & 1) ? 0xf : 0x5), put);
}

// Every point of the arc in order; plot(x, y) in drawable coordinates.
template <class Plot>
inline void miZeroArcWalk(const xArc* arc, Plot&& plot) {
  ZeroArcState s;
  auto put = [&plot](int, int x, int y) { plot(x, y); };
  if (!miZeroArcSetup(arc, &s, true)) {
    miZeroArcWalkPartial(s, arc, put, [](const ZeroArcState&) {});
    return;
  }
  // A full ellipse: every point in all four quadrants.
  if (!(arc->width & 1)) {
    plot(s.xorgo, s.yorg);
    plot(s.xorgo, s.yorgo);
  }
  if (arc->width == arc->height && !(arc->width & 1)) {
    // An even circle, eight points per step. The final group of four is
    // left out when it would repeat the last point of the group before.
    const int h = s.h;
    bool havePrev = false;
    int prevX = 0, prevY = 0;
    for (;;) {
      if (s.a < 0 && s.x > 1 && havePrev && s.xorg + s.x == prevX && s.yorgo - s.y == prevY) break;
      miZeroArcQuadrants(s, 0xf, put);
      if (s.a < 0) break;
      plot(s.xorg + h - s.y, s.yorg + h - s.x);
      plot(s.xorg - h + s.y, s.yorg + h - s.x);
      plot(s.xorg - h + s.y, s.yorg + h + s.x);
      prevX = s.xorg + h - s.y;
      prevY = s.yorg + h + s.x;
      havePrev = true;
      plot(prevX, prevY);
      miZeroArcCircleStep(s);
    }
    s.x = s.w;
    s.y = s.h;
  } else {
    while (s.y < s.h || s.x < s.w) {
      miZeroArcOctantShift(s);
      miZeroArcQuadrants(s, 0xf, put);
      miZeroArcStep(s);
    }
  }
  miZeroArcQuadrants(s, (arc->height & 1) ? 0xf : 0x5, put);
}

// The PolyArc operation for zero-width lines.
void miZeroPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

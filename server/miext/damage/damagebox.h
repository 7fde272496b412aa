// The box a drawing operation may change, worked out from its arguments
// alone, for the layers that record what GC operations change.
#pragma once

#include <algorithm>

#include "proto/xproto.h"
#include "windows/gc/gc.h"

// A box computed in int: sums of protocol quantities do not wrap.
struct DamageBox {
  int x1, y1, x2, y2;

  static constexpr DamageBox Empty() { return {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)}; }
  bool IsEmpty() const { return x1 >= x2 || y1 >= y2; }
  void Add(int ax1, int ay1, int ax2, int ay2) {
    x1 = std::min(x1, ax1);
    y1 = std::min(y1, ay1);
    x2 = std::max(x2, ax2);
    y2 = std::max(y2, ay2);
  }
  void Grow(int amount) {
    x1 -= amount;
    y1 -= amount;
    x2 += amount;
    y2 += amount;
  }
  void Translate(int dx, int dy) {
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
  }
  // Trimmed to a clip's extents.
  void Trim(const Box& e) {
    x1 = std::max(x1, int(e.x1));
    y1 = std::max(y1, int(e.y1));
    x2 = std::min(x2, int(e.x2));
    y2 = std::min(y2, int(e.y2));
  }
};

// The points' box, one pixel wide and high at the far edges; in mode
// previous each point is relative to the one before.
template <class Point>
DamageBox PointsBox(int mode, int count, const Point* points) {
  DamageBox box = DamageBox::Empty();
  int x = 0, y = 0;
  for (int i = 0; i < count; i++) {
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    box.Add(x, y, x + 1, y + 1);
  }
  return box;
}

template <class Shape>
DamageBox ShapesBox(int count, const Shape* shapes) {
  DamageBox box = DamageBox::Empty();
  for (int i = 0; i < count; i++)
    box.Add(shapes[i].x, shapes[i].y, shapes[i].x + shapes[i].width, shapes[i].y + shapes[i].height);
  return box;
}

inline DamageBox SpansBox(int count, const DDXPointRec* points, const int* widths) {
  DamageBox box = DamageBox::Empty();
  for (int i = 0; i < count; i++) box.Add(points[i].x, points[i].y, points[i].x + widths[i], points[i].y + 1);
  return box;
}

// Outlines of arcs: their boxes, with half the line on either side.
inline DamageBox ArcsBox(const GCRec* gc, int count, const xArc* arcs) {
  DamageBox box = ShapesBox(count, arcs);
  box.Grow(gc->lineWidth >> 1);
  box.x2++;
  box.y2++;
  return box;
}

// How far joined lines reach past their points: a miter may run far out.
inline int LinesReach(const GCRec* gc, int count) {
  if (count > 1) {
    if (gc->joinStyle == JoinMiter) return 6 * gc->lineWidth;
    if (gc->capStyle == CapProjecting) return gc->lineWidth;
  }
  return gc->lineWidth >> 1;
}

// How far segments reach past their ends.
inline int SegmentsReach(const GCRec* gc) {
  return gc->capStyle == CapProjecting ? gc->lineWidth : gc->lineWidth >> 1;
}

inline DamageBox SegmentsBox(const GCRec* gc, int count, const xSegment* segments) {
  DamageBox box = DamageBox::Empty();
  for (int i = 0; i < count; i++) {
    box.Add(segments[i].x1, segments[i].y1, segments[i].x1 + 1, segments[i].y1 + 1);
    box.Add(segments[i].x2, segments[i].y2, segments[i].x2 + 1, segments[i].y2 + 1);
  }
  box.Grow(SegmentsReach(gc));
  return box;
}

// Four boxes a rectangle outline, one for each edge, handed to each(box).
template <class Each>
void ForEachRectangleEdge(const GCRec* gc, int count, const xRectangle* rects, Each each) {
  const int lw = gc->lineWidth ? gc->lineWidth : 1;
  const int o1 = lw >> 1, o3 = lw - o1;
  for (int i = 0; i < count; i++) {
    const int x = rects[i].x, y = rects[i].y, w = rects[i].width, h = rects[i].height;
    each(DamageBox{x - o1, y - o1, x + w + o3, y - o1 + lw});
    each(DamageBox{x - o1, y + o3, x - o1 + lw, y + h - o1});
    each(DamageBox{x + w - o1, y + o3, x + w - o1 + lw, y + h - o1});
    each(DamageBox{x - o1, y + h - o1, x + w + o3, y + h + o3});
  }
}

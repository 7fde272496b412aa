#include "windows/drawing/linereq.h"

#include <cstddef>

#include "dix/request.h"
#include "dix/resource.h"
#include "proto/xproto.h"
#include "windows/drawing/drawreq.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

// Points go to the GC as they came in the request.
static_assert(sizeof(DDXPointRec) == sizeof(xPoint) && offsetof(DDXPointRec, y) == offsetof(xPoint, y));

namespace {

// PolyPoint and PolyLine share their layout: a coordinate mode and points.
template <typename Draw>
int PointsRequest(ClientPtr client, Draw draw) {
  auto* stuff = RequestAtLeast<xPolyPointReq>(client);
  if (!stuff) return BadLength;
  if (stuff->coordMode > CoordModePrevious) {
    client->errorValue = stuff->coordMode;
    return BadValue;
  }
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  // The length is in 4-byte units: whole points always.
  const int count = static_cast<int>(RequestTailBytes<xPolyPointReq>(client) / sizeof(xPoint));
  draw(drawable, gc, stuff->coordMode, count, reinterpret_cast<xPoint*>(RequestTail(stuff)));
  return client->closeException;
}

// PolySegment and PolyRectangle: 8-byte items after the header; a length
// that leaves half an item is BadLength, found after the drawable and GC.
template <typename Item, typename Draw>
int ItemsRequest(ClientPtr client, Draw draw) {
  auto* stuff = RequestAtLeast<xPolySegmentReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const uint64_t bytes = RequestTailBytes<xPolySegmentReq>(client);
  if (bytes % sizeof(Item)) return BadLength;
  const int count = static_cast<int>(bytes / sizeof(Item));
  if (count) draw(drawable, gc, count, reinterpret_cast<Item*>(RequestTail(stuff)));
  return client->closeException;
}

}  // namespace

int ProcPolyPoint(ClientPtr client) {
  return PointsRequest(client, [](DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points) {
    if (count > 0) gc->ops->PolyPoint(drawable, gc, mode, count, points);
  });
}

int ProcPolyLine(ClientPtr client) {
  return PointsRequest(client, [](DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points) {
    // One point is no line.
    if (count > 1) gc->ops->Polylines(drawable, gc, mode, count, reinterpret_cast<DDXPointPtr>(points));
  });
}

int ProcPolySegment(ClientPtr client) {
  return ItemsRequest<xSegment>(client, [](DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    gc->ops->PolySegment(drawable, gc, count, segments);
  });
}

int ProcPolyRectangle(ClientPtr client) {
  return ItemsRequest<xRectangle>(client, [](DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
    gc->ops->PolyRectangle(drawable, gc, count, rectangles);
  });
}

int ProcFillPoly(ClientPtr client) {
  auto* stuff = RequestAtLeast<xFillPolyReq>(client);
  if (!stuff) return BadLength;
  if (stuff->shape > Convex) {
    client->errorValue = stuff->shape;
    return BadValue;
  }
  if (stuff->coordMode > CoordModePrevious) {
    client->errorValue = stuff->coordMode;
    return BadValue;
  }
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const int count = static_cast<int>(RequestTailBytes<xFillPolyReq>(client) / sizeof(xPoint));
  if (count > 0)
    gc->ops->FillPolygon(drawable, gc, stuff->shape, stuff->coordMode, count,
                         reinterpret_cast<DDXPointPtr>(RequestTail(stuff)));
  return client->closeException;
}

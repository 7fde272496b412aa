#include "windows/linereq.h"

#include <cstddef>

#include "dix/request.h"
#include "dix/resource.h"
#include "proto/xproto.h"
#include "windows/gc.h"
#include "windows/window.h"

// Points go to the GC as they came in the request.
static_assert(sizeof(DDXPointRec) == sizeof(xPoint) && offsetof(DDXPointRec, y) == offsetof(xPoint, y));

namespace {

bool Trusted(const ClientRecord* client) { return client->trustLevel == XSecurityClientTrusted; }

// The drawable (write access) and GC (read access) of a drawing request:
// the client's cached pair when both IDs match it, else each looked up
// (the cached object when its ID matches and the client is trusted). A GC
// of another depth or screen is refused. The pair becomes the cache, and
// the GC is brought up to date for the drawable when it was last
// validated for another.
int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawableOut, GCPtr* gcOut) {
  DrawablePtr drawable;
  GCPtr gc;
  if (gcId != 0 && gcId == client->lastGCId && drawableId == client->lastDrawableId) {
    drawable = client->lastDrawable;
    gc = client->lastGC;
  } else {
    if (drawableId != INVALID && drawableId == client->lastDrawableId && Trusted(client))
      drawable = client->lastDrawable;
    else
      drawable = static_cast<DrawablePtr>(
          SecurityLookupIDByClass(client, drawableId, RC_DRAWABLE, SecurityWriteAccess));
    if (!drawable) {
      client->errorValue = drawableId;
      return BadDrawable;
    }
    if (gcId != INVALID && gcId == client->lastGCId && Trusted(client))
      gc = client->lastGC;
    else
      gc = static_cast<GCPtr>(SecurityLookupIDByType(client, gcId, RT_GC, SecurityReadAccess));
    if (!gc) {
      client->errorValue = gcId;
      return BadGC;
    }
    // An InputOnly window has depth 0 and so never matches a GC.
    if (gc->depth != drawable->depth || gc->pScreen != drawable->pScreen) return BadMatch;
    client->lastDrawable = drawable;
    client->lastDrawableId = drawableId;
    client->lastGC = gc;
    client->lastGCId = gcId;
  }
  if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
  *drawableOut = drawable;
  *gcOut = gc;
  return Success;
}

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

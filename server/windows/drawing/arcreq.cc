#include "windows/drawing/arcreq.h"

#include "dix/request.h"
#include "proto/xproto.h"
#include "windows/drawing/drawreq.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

// Both requests: 12-byte arcs after the header. A length that leaves part
// of an arc is BadLength, found after the drawable and GC (as for the other
// item lists).
template <typename Draw>
int ArcsRequest(ClientPtr client, Draw draw) {
  auto* stuff = RequestAtLeast<xPolyArcReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable;
  GCPtr gc;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  const uint64_t bytes = RequestTailBytes<xPolyArcReq>(client);
  if (bytes % sizeof(xArc)) return BadLength;
  const int count = static_cast<int>(bytes / sizeof(xArc));
  if (count) draw(drawable, gc, count, reinterpret_cast<xArc*>(RequestTail(stuff)));
  return client->closeException;
}

}  // namespace

int ProcPolyArc(ClientPtr client) {
  return ArcsRequest(client, [](DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    gc->ops->PolyArc(drawable, gc, count, arcs);
  });
}

int ProcPolyFillArc(ClientPtr client) {
  return ArcsRequest(client, [](DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    gc->ops->PolyFillArc(drawable, gc, count, arcs);
  });
}

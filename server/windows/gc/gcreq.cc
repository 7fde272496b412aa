// The GC requests: CreateGC, ChangeGC, CopyGC, SetDashes, SetClipRectangles
// and FreeGC. Each checks the length it can know from the fixed part first,
// then the objects, then what depends on them (value lists, rectangles).
#include "dix/request.h"
#include "dix/resource.h"
#include "proto/xproto.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

// The drawable a GC is made for: any window or pixmap, InputOnly windows
// included, so that they can be refused with BadMatch.
DrawablePtr LookupGCDrawable(XID id, ClientPtr client) {
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastDrawableId == id)
    return client->lastDrawable;
  return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, SecurityReadAccess));
}

// A GC named by a request: the client's cached one when the ID matches and
// the client is trusted, else looked up with the access asked for. Null
// (with the ID as error value) when there is none.
GCPtr LookupGC(ClientPtr client, XID id, Mask access) {
  GCPtr gc;
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastGCId == id)
    gc = client->lastGC;
  else
    gc = static_cast<GCPtr>(SecurityLookupIDByType(client, id, RT_GC, access));
  if (!gc) client->errorValue = id;
  return gc;
}

// The result of a GC procedure, with the value it noted for an error.
int GCResult(ClientPtr client, int result) {
  if (result != Success) {
    client->errorValue = clientErrorValue;
    return result;
  }
  return client->closeException;
}

}  // namespace

int ProcCreateGC(ClientPtr client) {
  auto* stuff = RequestAtLeast<xCreateGCReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->gc;
  if (!LegalNewID(stuff->gc, client)) return BadIDChoice;
  DrawablePtr drawable = LookupGCDrawable(stuff->drawable, client);
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  // The value list is checked last, with the error value still the new ID.
  if (!RequestWithValues<xCreateGCReq>(client, stuff->mask)) return BadLength;
  int status;
  GCPtr gc = CreateGC(drawable, stuff->mask, reinterpret_cast<const uint32_t*>(RequestTail(stuff)), &status, client);
  if (!gc) return GCResult(client, status);
  // On failure the resource code frees the GC through FreeGC.
  if (!AddResource(stuff->gc, RT_GC, gc)) return BadAlloc;
  return client->closeException;
}

int ProcChangeGC(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeGCReq>(client);
  if (!stuff) return BadLength;
  GCPtr gc = LookupGC(client, stuff->gc, SecurityWriteAccess);
  if (!gc) return BadGC;
  if (!RequestWithValues<xChangeGCReq>(client, stuff->mask)) return BadLength;
  return GCResult(client, dixChangeGC(client, gc, stuff->mask, reinterpret_cast<const uint32_t*>(RequestTail(stuff)),
                                      nullptr));
}

int ProcCopyGC(ClientPtr client) {
  auto* stuff = RequestExact<xCopyGCReq>(client);
  if (!stuff) return BadLength;
  GCPtr source = LookupGC(client, stuff->srcGC, SecurityReadAccess);
  if (!source) return BadGC;
  GCPtr destination = static_cast<GCPtr>(SecurityLookupIDByType(client, stuff->dstGC, RT_GC, SecurityWriteAccess));
  if (!destination) {
    client->errorValue = stuff->dstGC;
    return BadGC;
  }
  if (source->pScreen != destination->pScreen || source->depth != destination->depth) return BadMatch;
  return GCResult(client, CopyGC(source, destination, stuff->mask));
}

int ProcSetDashes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDashesReq>(client);
  if (!stuff || !RequestWithBytes<xSetDashesReq>(client, stuff->nDashes)) return BadLength;
  if (stuff->nDashes == 0) {
    client->errorValue = 0;
    return BadValue;
  }
  GCPtr gc = static_cast<GCPtr>(SecurityLookupIDByType(client, stuff->gc, RT_GC, SecurityWriteAccess));
  if (!gc) {
    client->errorValue = stuff->gc;
    return BadGC;
  }
  return GCResult(client, SetDashes(gc, stuff->dashOffset, stuff->nDashes, RequestTail(stuff)));
}

int ProcSetClipRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetClipRectanglesReq>(client);
  if (!stuff) return BadLength;
  if (stuff->ordering > YXBanded) {
    client->errorValue = stuff->ordering;
    return BadValue;
  }
  GCPtr gc = static_cast<GCPtr>(SecurityLookupIDByType(client, stuff->gc, RT_GC, SecurityWriteAccess));
  if (!gc) {
    client->errorValue = stuff->gc;
    return BadGC;
  }
  // Whole rectangles only.
  const uint64_t bytes = RequestTailBytes<xSetClipRectanglesReq>(client);
  if (bytes % sizeof(xRectangle)) return BadLength;
  const int count = static_cast<int>(bytes / sizeof(xRectangle));
  return GCResult(client, SetClipRects(gc, stuff->xOrigin, stuff->yOrigin, count,
                                       reinterpret_cast<const xRectangle*>(RequestTail(stuff)), stuff->ordering));
}

int ProcFreeGC(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  if (!LookupGC(client, stuff->id, SecurityDestroyAccess)) return BadGC;
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

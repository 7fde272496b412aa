#include "windows/gc.h"

#include <bit>

#include "dix/request.h"
#include "dix/resource.h"
#include "proto/xproto.h"
#include "windows/window.h"

// The value is not owned by the resource (it is the screen).
int FreeGC(void*, XID) { return Success; }

int ProcCreateGC(ClientPtr client) {
  if (!RequestAtLeastSize<xCreateGCReq>(client)) return BadLength;
  auto* stuff = RequestAs<xCreateGCReq>(client);
  client->errorValue = stuff->gc;
  if (!LegalNewID(stuff->gc, client)) return BadIDChoice;
  DrawablePtr drawable = SecurityLookupDrawable(stuff->drawable, client, SecurityReadAccess);
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  if (client->requestLength != SizeInUnits<xCreateGCReq> + static_cast<uint32_t>(std::popcount(stuff->mask)))
    return BadLength;
  if (!AddResource(stuff->gc, RT_GC, drawable->pScreen)) return BadAlloc;
  return client->closeException;
}

int ProcFreeGC(ClientPtr client) {
  if (!RequestSizeMatch<xResourceReq>(client)) return BadLength;
  auto* stuff = RequestAs<xResourceReq>(client);
  if (!SecurityLookupIDByType(client, stuff->id, RT_GC, SecurityDestroyAccess)) {
    client->errorValue = stuff->id;
    return BadGC;
  }
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

// Creating and freeing GCs, and the CreateGC and FreeGC requests.
#include "windows/gc.h"


#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/window.h"

uint8_t DefaultDash[2] = {4, 4};

GCPtr AllocateGC(ScreenPtr screen) {
  auto* gc = static_cast<GCPtr>(Xcalloc(static_cast<long>(screen->totalGCSize)));
  if (!gc) return nullptr;
  // The record, then one slot word per private, then the reserved areas in
  // slot order; zeroed, so that a layer's record starts out empty.
  auto* slots = reinterpret_cast<DevUnion*>(gc + 1);
  gc->devPrivates = slots;
  char* area = reinterpret_cast<char*>(slots + screen->GCPrivateLen);
  for (int i = 0; i < screen->GCPrivateLen; i++) {
    const unsigned size = screen->GCPrivateSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return gc;
}

GCPtr CreateGC(DrawablePtr drawable, Mask, const uint32_t*, int* status, ClientPtr) {
  ScreenPtr screen = drawable->pScreen;
  GCPtr gc = AllocateGC(screen);
  if (!gc) {
    *status = BadAlloc;
    return nullptr;
  }
  gc->pScreen = screen;
  gc->depth = drawable->depth;
  gc->alu = GXcopy;
  gc->planemask = ~0u;
  gc->serialNumber = GC_CHANGE_SERIAL_BIT;
  gc->fgPixel = 0;
  gc->bgPixel = 1;
  gc->lineWidth = 0;
  gc->lineStyle = LineSolid;
  gc->capStyle = CapButt;
  gc->joinStyle = JoinMiter;
  gc->fillStyle = FillSolid;
  gc->fillRule = EvenOddRule;
  gc->arcMode = ArcPieSlice;
  gc->tile.pixel = 0;
  gc->tileIsPixel = true;
  gc->patOrg = DDXPointRec{0, 0};
  gc->subWindowMode = ClipByChildren;
  gc->graphicsExposures = true;
  gc->clipOrg = DDXPointRec{0, 0};
  gc->clientClipType = CT_NONE;
  gc->clientClip = nullptr;
  gc->numInDashList = 2;
  gc->dash = DefaultDash;
  gc->dashOffset = 0;
  gc->lastWinOrg = DDXPointRec{0, 0};
  // The default font and the screen's default stipple join the GC (with a
  // reference each) once fonts and pixmaps are counted objects.
  gc->font = nullptr;
  gc->stipple = nullptr;
  gc->stateChanges = GCAllBits;
  gc->funcs = nullptr;
  gc->ops = nullptr;

  if (screen->CreateGC && !screen->CreateGC(gc)) {
    FreeGCRecord(gc);
    *status = BadAlloc;
    return nullptr;
  }
  *status = Success;
  return gc;
}

void FreeGCRecord(GCPtr gc) {
  // A screen whose CreateGC failed may have left no tables to call.
  if (gc->funcs && gc->funcs->DestroyClip) gc->funcs->DestroyClip(gc);
  if (gc->funcs && gc->funcs->DestroyGC) gc->funcs->DestroyGC(gc);
  if (gc->dash != DefaultDash) Xfree(gc->dash);
  Xfree(gc);
}

int FreeGC(void* value, XID) {
  FreeGCRecord(static_cast<GCPtr>(value));
  return Success;
}

namespace {

// The drawable a GC is made for: any window or pixmap, InputOnly windows
// included, so that they can be refused with BadMatch.
DrawablePtr LookupGCDrawable(XID id, ClientPtr client) {
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastDrawableId == id)
    return client->lastDrawable;
  return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, SecurityReadAccess));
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
  if (!gc) return status;
  // On failure the resource code frees the GC through FreeGC.
  if (!AddResource(stuff->gc, RT_GC, gc)) return BadAlloc;
  return client->closeException;
}

int ProcFreeGC(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  if (!SecurityLookupIDByType(client, stuff->id, RT_GC, SecurityDestroyAccess)) {
    client->errorValue = stuff->id;
    return BadGC;
  }
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

// Pixmap allocation, the scratch pixmap header of each screen, and the
// CreatePixmap and FreePixmap requests.
#include "windows/drawing/pixmap.h"

#include <climits>

#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"

size_t PixmapPixelOffset(const ScreenRecord* screen) { return (size_t{screen->totalPixmapSize} + 7) & ~size_t{7}; }

PixmapPtr AllocatePixmap(ScreenPtr screen, size_t extra) {
  const size_t total = screen->totalPixmapSize;
  if (extra > static_cast<size_t>(LONG_MAX) - total) return nullptr;
  // Zeroed, pixels included: a new pixmap must not show what the heap held
  // before (clients could read it back with GetImage), and the private areas
  // start out empty.
  auto* pixmap = static_cast<PixmapPtr>(Xcalloc(static_cast<long>(total + extra)));
  if (!pixmap) return nullptr;
  // The record, then one slot word per private, then the reserved areas in
  // slot order.
  auto* slots = reinterpret_cast<DevUnion*>(pixmap + 1);
  pixmap->devPrivates = slots;
  char* area = reinterpret_cast<char*>(slots + screen->PixmapPrivateLen);
  for (int i = 0; i < screen->PixmapPrivateLen; i++) {
    const unsigned size = screen->PixmapPrivateSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return pixmap;
}

// ---- Scratch headers ----------------------------------------------------------

PixmapPtr GetScratchPixmapHeader(ScreenPtr screen, int width, int height, int depth, int bitsPerPixel, int devKind,
                                 void* bits) {
  PixmapPtr pixmap = screen->pScratchPixmap;
  if (pixmap)
    screen->pScratchPixmap = nullptr;
  else
    pixmap = screen->CreatePixmap(screen, 0, 0, depth);
  if (!pixmap) return nullptr;
  if (!screen->ModifyPixmapHeader(pixmap, width, height, depth, bitsPerPixel, devKind, bits)) {
    screen->DestroyPixmap(pixmap);
    return nullptr;
  }
  return pixmap;
}

void FreeScratchPixmapHeader(PixmapPtr pixmap) {
  if (!pixmap) return;
  ScreenPtr screen = pixmap->drawable.pScreen;
  // The memory is the caller's: the header must not keep pointing at it.
  pixmap->devPrivate.ptr = nullptr;
  pixmap->screen_x = 0;
  pixmap->screen_y = 0;
  if (screen->pScratchPixmap)
    screen->DestroyPixmap(pixmap);
  else
    screen->pScratchPixmap = pixmap;
}

bool CreateScratchPixmapsForScreen(int screenIndex) {
  screenInfo.screens[screenIndex]->pScratchPixmap = nullptr;
  return true;
}

void FreeScratchPixmapsForScreen(int screenIndex) {
  ScreenPtr screen = screenInfo.screens[screenIndex];
  if (PixmapPtr pixmap = screen->pScratchPixmap) {
    pixmap->devPrivate.ptr = nullptr;
    screen->pScratchPixmap = nullptr;
    screen->DestroyPixmap(pixmap);
  }
}

// ---- The resource and the requests ----------------------------------------------

int dixDestroyPixmap(void* value, XID) {
  auto* pixmap = static_cast<PixmapPtr>(value);
  pixmap->drawable.pScreen->DestroyPixmap(pixmap);
  return Success;
}

namespace {

// The drawable that names the screen of a new pixmap: any window (InputOnly
// included) or pixmap the client may read.
DrawablePtr LookupPixmapScreenDrawable(XID id, ClientPtr client) {
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastDrawableId == id)
    return client->lastDrawable;
  return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, SecurityReadAccess));
}

bool ScreenHasDepth(const ScreenRecord* screen, int depth) {
  for (int i = 0; i < screen->numDepths; i++)
    if (screen->allowedDepths[i].depth == depth) return true;
  return false;
}

}  // namespace

int CheckNewPixmap(ClientPtr client, const ScreenRecord* screen, int width, int height, int depth) {
  if (!width || !height) {
    client->errorValue = 0;
    return BadValue;
  }
  if (depth != 1 && !ScreenHasDepth(screen, depth)) {
    client->errorValue = static_cast<XID>(depth);
    return BadValue;
  }
  return Success;
}

int ProcCreatePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xCreatePixmapReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->pid;
  if (!LegalNewID(stuff->pid, client)) return BadIDChoice;
  DrawablePtr drawable = LookupPixmapScreenDrawable(stuff->drawable, client);
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  ScreenPtr screen = drawable->pScreen;
  if (int status = CheckNewPixmap(client, screen, stuff->width, stuff->height, stuff->depth); status != Success)
    return status;
  PixmapPtr pixmap = screen->CreatePixmap(screen, stuff->width, stuff->height, stuff->depth);
  if (!pixmap) return BadAlloc;
  pixmap->drawable.serialNumber = NextSerialNumber();
  pixmap->drawable.id = stuff->pid;
  // On failure the resource code frees the pixmap through dixDestroyPixmap.
  if (!AddResource(stuff->pid, RT_PIXMAP, pixmap)) return BadAlloc;
  return client->closeException;
}

int ProcFreePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xFreePixmapReq>(client);
  if (!stuff) return BadLength;
  if (!SecurityLookupIDByType(client, stuff->id, RT_PIXMAP, SecurityDestroyAccess)) {
    client->errorValue = stuff->id;
    return BadPixmap;
  }
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

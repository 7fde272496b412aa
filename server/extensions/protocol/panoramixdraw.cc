// XINERAMA's replacements of the core's GC, pixmap, drawing, copying and
// image requests. A request on a logical resource runs once per screen with
// the screen's IDs written into the request (and, on the logical root, the
// coordinates moved by the screen's origin). The copies run the core's copy
// per screen here, so that the exposures of every screen come back as one
// set; GetImage assembles the image of the combined screen from the parts
// each screen holds.
#include "extensions/protocol/panoramixdraw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/protocol/panoramix.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/drawing/drawreq.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

// The most a GetImage band holds: one row at least.
constexpr uint64_t kBandBytes = 262144;

PanoramiXRes* LogicalDrawable(ClientPtr client, XID id, Mask access) {
  return static_cast<PanoramiXRes*>(SecurityLookupIDByClass(client, id, XRC_DRAWABLE, access));
}
PanoramiXRes* Logical(ClientPtr client, XID id, RESTYPE type, Mask access) {
  return static_cast<PanoramiXRes*>(SecurityLookupIDByType(client, id, type, access));
}

bool IsRoot(const PanoramiXRes* r) { return r->type == XRT_WINDOW && r->u.win.root; }
bool IsShared(const PanoramiXRes* r) { return r->type == XRT_PIXMAP && r->u.shared; }

int ScreenX(int screen) { return panoramiXdataPtr[screen].x; }
int ScreenY(int screen) { return panoramiXdataPtr[screen].y; }
int16_t Shifted(int value, int by) { return static_cast<int16_t>(value - by); }

// A drawable by its per-screen ID: the client's cached one when the ID
// matches and the client is trusted, else a core look-up.
DrawablePtr CoreDrawable(ClientPtr client, XID id, Mask access) {
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastDrawableId == id)
    return client->lastDrawable;
  return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, access));
}

// A copy's or image's source on one screen: a drawable that is not an
// InputOnly window. Null with the error in *status.
DrawablePtr SourceDrawable(ClientPtr client, XID id, int* status) {
  DrawablePtr drawable = CoreDrawable(client, id, SecurityReadAccess);
  if (!drawable) {
    client->errorValue = id;
    *status = BadDrawable;
    return nullptr;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) {
    *status = BadMatch;
    return nullptr;
  }
  return drawable;
}

// ---- GC values that name pixmaps ----------------------------------------------------

constexpr uint32_t kPixmapValueBits[] = {GCTile, GCStipple, GCClipMask};

// The logical pixmaps among a GC value list (null where the value is absent
// or None). Success, or BadPixmap with the value as error value.
int GCPixmaps(ClientPtr client, uint32_t mask, const uint32_t* values, PanoramiXRes* pixmaps[3]) {
  for (int k = 0; k < 3; k++) {
    pixmaps[k] = nullptr;
    const uint32_t bit = kPixmapValueBits[k];
    if (!(mask & bit)) continue;
    const uint32_t value = values[std::popcount(mask & (bit - 1))];
    if (value == None) continue;
    pixmaps[k] = Logical(client, value, XRT_PIXMAP, SecurityReadAccess);
    if (!pixmaps[k]) return Refuse(client, BadPixmap, value);
  }
  return Success;
}

void SetGCPixmaps(uint32_t mask, uint32_t* values, PanoramiXRes* const pixmaps[3], int screen) {
  for (int k = 0; k < 3; k++) {
    const uint32_t bit = kPixmapValueBits[k];
    if (pixmaps[k]) values[std::popcount(mask & (bit - 1))] = pixmaps[k]->info[screen];
  }
}

// ---- The geometric requests ---------------------------------------------------------

// How a request's items are moved to a screen: the coordinates of every
// point, both ends of each segment, or the corner of each rectangle or arc.
enum class Shift { Points, Segments, Corners };

struct ItemRequest {
  uint8_t opcode;
  uint32_t headerBytes;  // the fixed part before the items
  uint32_t itemBytes;    // the size the items' bytes must be a multiple of
  uint32_t itemWords;    // 16-bit fields per item
  Shift shift;
  int modeByte;  // the byte holding the coordinate mode, or -1
};

void ShiftItems(const ItemRequest& kind, int16_t* items, uint64_t words, bool previous, int dx, int dy) {
  switch (kind.shift) {
    case Shift::Points:
      if (previous) {
        if (words >= 2) {
          items[0] = Shifted(items[0], dx);
          items[1] = Shifted(items[1], dy);
        }
        return;
      }
      for (uint64_t i = 0; i + 1 < words; i += 2) {
        items[i] = Shifted(items[i], dx);
        items[i + 1] = Shifted(items[i + 1], dy);
      }
      return;
    case Shift::Segments:
      for (uint64_t i = 0; i + 3 < words; i += 4) {
        items[i] = Shifted(items[i], dx);
        items[i + 1] = Shifted(items[i + 1], dy);
        items[i + 2] = Shifted(items[i + 2], dx);
        items[i + 3] = Shifted(items[i + 3], dy);
      }
      return;
    case Shift::Corners:
      for (uint64_t i = 0; i + 1 < words; i += kind.itemWords) {
        items[i] = Shifted(items[i], dx);
        items[i + 1] = Shifted(items[i + 1], dy);
      }
      return;
  }
}

int ReplayItems(ClientPtr client, const ItemRequest& kind) {
  if (uint64_t{client->requestLength} * 4 < kind.headerBytes) return BadLength;
  const uint64_t bytes = uint64_t{client->requestLength} * 4 - kind.headerBytes;
  if (bytes % kind.itemBytes) return BadLength;
  // Every one of these requests starts with its drawable and GC.
  auto* stuff = reinterpret_cast<xPolySegmentReq*>(client->requestBuffer);
  PanoramiXRes* draw = LogicalDrawable(client, stuff->drawable, SecurityWriteAccess);
  if (!draw) return Refuse(client, BadDrawable, stuff->drawable);
  if (IsShared(draw)) return SavedProcVector[kind.opcode](client);
  PanoramiXRes* gc = Logical(client, stuff->gc, XRT_GC, SecurityReadAccess);
  if (!gc) return Refuse(client, BadGC, stuff->gc);
  if (bytes == 0) return Success;

  uint8_t* items = client->requestBuffer + kind.headerBytes;
  auto* original = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes)));
  if (!original) return BadAlloc;
  std::memcpy(original, items, bytes);
  const bool onRoot = IsRoot(draw);
  const bool previous = kind.modeByte >= 0 && client->requestBuffer[kind.modeByte] == CoordModePrevious;
  int result = Success;
  for (int j = 0; j < PanoramiXNumScreens; j++) {
    if (j > 0) std::memcpy(items, original, bytes);
    if (onRoot && (ScreenX(j) || ScreenY(j)))
      ShiftItems(kind, reinterpret_cast<int16_t*>(items), bytes / 2, previous, ScreenX(j), ScreenY(j));
    stuff->drawable = draw->info[j];
    stuff->gc = gc->info[j];
    result = SavedProcVector[kind.opcode](client);
    if (result != Success) break;
  }
  Xfree(original);
  return result;
}

// PutImage and the text requests: the drawable, the GC and one position,
// at byte positionAt, per screen from the last.
int ReplayAtPosition(ClientPtr client, uint8_t opcode, size_t positionAt) {
  auto* stuff = reinterpret_cast<xPolySegmentReq*>(client->requestBuffer);
  PanoramiXRes* draw = LogicalDrawable(client, stuff->drawable, SecurityWriteAccess);
  if (!draw) return Refuse(client, BadDrawable, stuff->drawable);
  if (IsShared(draw)) return SavedProcVector[opcode](client);
  PanoramiXRes* gc = Logical(client, stuff->gc, XRT_GC, SecurityReadAccess);
  if (!gc) return Refuse(client, BadGC, stuff->gc);
  auto* position = reinterpret_cast<int16_t*>(client->requestBuffer + positionAt);
  const int x = position[0], y = position[1];
  const bool onRoot = IsRoot(draw);
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->drawable = draw->info[j];
    stuff->gc = gc->info[j];
    if (onRoot) {
      position[0] = Shifted(x, ScreenX(j));
      position[1] = Shifted(y, ScreenY(j));
    }
    result = SavedProcVector[opcode](client);
    if (result != Success) break;
  }
  return result;
}

// ---- Copies -------------------------------------------------------------------------

// The operands of CopyArea and CopyPlane, shared by both.
struct CopyOperands {
  PanoramiXRes* source;
  PanoramiXRes* destination;
  PanoramiXRes* gc;
};

template <typename Request>
int FindCopyOperands(ClientPtr client, const Request* stuff, CopyOperands* ops, bool* bothShared) {
  ops->source = LogicalDrawable(client, stuff->srcDrawable, SecurityReadAccess);
  if (!ops->source) return Refuse(client, BadDrawable, stuff->srcDrawable);
  ops->destination = LogicalDrawable(client, stuff->dstDrawable, SecurityWriteAccess);
  if (!ops->destination) return Refuse(client, BadDrawable, stuff->dstDrawable);
  *bothShared = IsShared(ops->source) && IsShared(ops->destination);
  if (*bothShared) return Success;
  ops->gc = Logical(client, stuff->gc, XRT_GC, SecurityReadAccess);
  if (!ops->gc) return Refuse(client, BadGC, stuff->gc);
  return Success;
}

// Sends the exposures the screens' copies left, as one set (NoExpose when
// there are none), and frees them.
void SendCombinedExposures(ClientPtr client, RegionPtr* exposed, bool translate, DrawablePtr destination,
                           XID destinationId, int major, bool wanted) {
  Region total;
  miRegionInit(&total, nullptr, 0);
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    if (!exposed[j]) continue;
    if (wanted) {
      if (translate) miTranslateRegion(exposed[j], ScreenX(j), ScreenY(j));
      miRegionAppend(&total, exposed[j]);
    }
    miRegionDestroy(exposed[j]);
    exposed[j] = nullptr;
  }
  if (wanted) {
    bool overlap = false;
    miRegionValidate(&total, &overlap);
    ScreenPtr screen = destination->pScreen;
    if (screen->SendGraphicsExpose) screen->SendGraphicsExpose(client, &total, destinationId, major, 0);
  }
  miRegionUninit(&total);
}

void FreeExposures(RegionPtr* exposed) {
  for (int j = 0; j < PanoramiXNumScreens; j++)
    if (exposed[j]) miRegionDestroy(exposed[j]);
}

// CopyArea from a logical window into a logical pixmap: the window's part
// of the combined screen is read once and put into every screen's pixmap.
int CopyWindowToPixmap(ClientPtr client, xCopyAreaReq* stuff, const CopyOperands& ops) {
  DrawablePtr sources[MAXSCREENS]{};
  for (int j = 0; j < PanoramiXNumScreens; j++) {
    int status = Success;
    sources[j] = SourceDrawable(client, ops.source->info[j], &status);
    if (!sources[j]) return status;
  }
  const int depth = sources[0]->depth;
  const uint64_t rowBytes = PixmapBytePad(stuff->width, depth);
  const uint64_t size = rowBytes * stuff->height;
  auto* buffer = static_cast<char*>(Xcalloc(static_cast<long>(std::max<uint64_t>(size, 4))));
  if (!buffer) return BadAlloc;
  XineramaGetImageData(sources, stuff->srcX, stuff->srcY, stuff->width, stuff->height, ZPixmap, ~0ul, buffer,
                       static_cast<int>(rowBytes), IsRoot(ops.source));
  const bool shared = IsShared(ops.destination);
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->dstDrawable = ops.destination->info[j];
    stuff->gc = ops.gc->info[j];
    DrawablePtr destination;
    GCPtr gc;
    result = ValidateDrawableAndGC(client, stuff->dstDrawable, stuff->gc, &destination, &gc);
    if (result != Success) break;
    if (destination->depth != depth) {
      result = Refuse(client, BadMatch, stuff->dstDrawable);
      break;
    }
    gc->ops->PutImage(destination, gc, depth, stuff->dstX, stuff->dstY, stuff->width, stuff->height, 0, ZPixmap,
                      buffer);
    if (shared) break;
  }
  Xfree(buffer);
  return result;
}

}  // namespace

// ---- Pixmaps and GCs ----------------------------------------------------------------

int PanoramiXCreatePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xCreatePixmapReq>(client);
  if (!stuff) return BadLength;
  PanoramiXRes* draw = LogicalDrawable(client, stuff->drawable, SecurityReadAccess);
  if (!draw) return Refuse(client, BadDrawable, stuff->drawable);
  PanoramiXRes* pixmap = PanoramiXNewLogical(client, stuff->pid, XRT_PIXMAP);
  if (!pixmap) return BadAlloc;
  pixmap->u.shared = false;
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->pid = pixmap->info[j];
    stuff->drawable = draw->info[j];
    result = SavedProcVector[X_CreatePixmap](client);
    if (result != Success) break;
  }
  if (result != Success) {
    Xfree(pixmap);
    return result;
  }
  return PanoramiXRegisterLogical(client, pixmap);
}

int PanoramiXFreePixmap(ClientPtr client) {
  auto* stuff = RequestExact<xFreePixmapReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->id;
  PanoramiXRes* pixmap = Logical(client, stuff->id, XRT_PIXMAP, SecurityDestroyAccess);
  if (!pixmap) return BadPixmap;
  // Screen 0's FreePixmap, the last, frees every resource of the client's
  // ID, the logical record among them: its IDs are taken first.
  XID ids[MAXSCREENS];
  std::copy(pixmap->info, pixmap->info + PanoramiXNumScreens, ids);
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->id = ids[j];
    result = SavedProcVector[X_FreePixmap](client);
    if (result != Success) break;
  }
  return result;
}

int PanoramiXCreateGC(ClientPtr client) {
  auto* stuff = RequestAtLeast<xCreateGCReq>(client);
  if (!stuff || !RequestWithValues<xCreateGCReq>(client, stuff->mask)) return BadLength;
  PanoramiXRes* draw = LogicalDrawable(client, stuff->drawable, SecurityReadAccess);
  if (!draw) return Refuse(client, BadDrawable, stuff->drawable);
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  PanoramiXRes* pixmaps[3];
  if (int status = GCPixmaps(client, stuff->mask, values, pixmaps); status != Success) return status;
  PanoramiXRes* gc = PanoramiXNewLogical(client, stuff->gc, XRT_GC);
  if (!gc) return BadAlloc;
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->gc = gc->info[j];
    stuff->drawable = draw->info[j];
    SetGCPixmaps(stuff->mask, values, pixmaps, j);
    result = SavedProcVector[X_CreateGC](client);
    if (result != Success) break;
  }
  if (result != Success) {
    Xfree(gc);
    return result;
  }
  return PanoramiXRegisterLogical(client, gc);
}

int PanoramiXChangeGC(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeGCReq>(client);
  if (!stuff || !RequestWithValues<xChangeGCReq>(client, stuff->mask)) return BadLength;
  PanoramiXRes* gc = Logical(client, stuff->gc, XRT_GC, SecurityReadAccess);
  if (!gc) return Refuse(client, BadGC, stuff->gc);
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  PanoramiXRes* pixmaps[3];
  if (int status = GCPixmaps(client, stuff->mask, values, pixmaps); status != Success) return status;
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->gc = gc->info[j];
    SetGCPixmaps(stuff->mask, values, pixmaps, j);
    result = SavedProcVector[X_ChangeGC](client);
    if (result != Success) break;
  }
  return result;
}

int PanoramiXCopyGC(ClientPtr client) {
  auto* stuff = RequestExact<xCopyGCReq>(client);
  if (!stuff) return BadLength;
  PanoramiXRes* source = Logical(client, stuff->srcGC, XRT_GC, SecurityReadAccess);
  if (!source) return Refuse(client, BadGC, stuff->srcGC);
  PanoramiXRes* destination = Logical(client, stuff->dstGC, XRT_GC, SecurityWriteAccess);
  if (!destination) return Refuse(client, BadGC, stuff->dstGC);
  int result = Success;
  for (int j = 0; j < PanoramiXNumScreens; j++) {
    stuff->srcGC = source->info[j];
    stuff->dstGC = destination->info[j];
    result = SavedProcVector[X_CopyGC](client);
    if (result != Success) break;
  }
  return result;
}

namespace {

// The GC requests that name one GC at byte 4: per screen from the last.
int ReplayOnGC(ClientPtr client, uint8_t opcode, Mask access) {
  auto* id = reinterpret_cast<uint32_t*>(client->requestBuffer + 4);
  PanoramiXRes* gc = Logical(client, *id, XRT_GC, access);
  if (!gc) return Refuse(client, BadGC, *id);
  XID ids[MAXSCREENS];
  std::copy(gc->info, gc->info + PanoramiXNumScreens, ids);
  int result = Success;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    *id = ids[j];
    result = SavedProcVector[opcode](client);
    if (result != Success) break;
  }
  return result;
}

}  // namespace

int PanoramiXSetDashes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDashesReq>(client);
  if (!stuff || !RequestWithBytes<xSetDashesReq>(client, stuff->nDashes)) return BadLength;
  return ReplayOnGC(client, X_SetDashes, SecurityWriteAccess);
}

int PanoramiXSetClipRectangles(ClientPtr client) {
  if (!RequestAtLeast<xSetClipRectanglesReq>(client)) return BadLength;
  if (RequestTailBytes<xSetClipRectanglesReq>(client) % sizeof(xRectangle)) return BadLength;
  return ReplayOnGC(client, X_SetClipRectangles, SecurityWriteAccess);
}

int PanoramiXFreeGC(ClientPtr client) {
  if (!RequestExact<xFreeGCReq>(client)) return BadLength;
  // Screen 0's FreeGC, the last, frees the logical record with the GC.
  return ReplayOnGC(client, X_FreeGC, SecurityDestroyAccess);
}

// ---- Drawing ------------------------------------------------------------------------

namespace {
constexpr ItemRequest kPolyPoint{X_PolyPoint, sizeof(xPolyPointReq), 4, 2, Shift::Points, 1};
constexpr ItemRequest kPolyLine{X_PolyLine, sizeof(xPolyLineReq), 4, 2, Shift::Points, 1};
constexpr ItemRequest kPolySegment{X_PolySegment, sizeof(xPolySegmentReq), sizeof(xSegment), 4, Shift::Segments, -1};
constexpr ItemRequest kPolyRectangle{X_PolyRectangle, sizeof(xPolyRectangleReq), sizeof(xRectangle), 4,
                                     Shift::Corners, -1};
constexpr ItemRequest kPolyArc{X_PolyArc, sizeof(xPolyArcReq), sizeof(xArc), 6, Shift::Corners, -1};
constexpr ItemRequest kFillPoly{X_FillPoly, sizeof(xFillPolyReq), 4, 2, Shift::Points, 13};
constexpr ItemRequest kPolyFillRectangle{X_PolyFillRectangle, sizeof(xPolyFillRectangleReq), sizeof(xRectangle), 4,
                                         Shift::Corners, -1};
constexpr ItemRequest kPolyFillArc{X_PolyFillArc, sizeof(xPolyFillArcReq), sizeof(xArc), 6, Shift::Corners, -1};
}  // namespace

int PanoramiXPolyPoint(ClientPtr client) { return ReplayItems(client, kPolyPoint); }
int PanoramiXPolyLine(ClientPtr client) { return ReplayItems(client, kPolyLine); }
int PanoramiXPolySegment(ClientPtr client) { return ReplayItems(client, kPolySegment); }
int PanoramiXPolyRectangle(ClientPtr client) { return ReplayItems(client, kPolyRectangle); }
int PanoramiXPolyArc(ClientPtr client) { return ReplayItems(client, kPolyArc); }
int PanoramiXFillPoly(ClientPtr client) { return ReplayItems(client, kFillPoly); }
int PanoramiXPolyFillRectangle(ClientPtr client) { return ReplayItems(client, kPolyFillRectangle); }
int PanoramiXPolyFillArc(ClientPtr client) { return ReplayItems(client, kPolyFillArc); }

int PanoramiXPutImage(ClientPtr client) {
  if (!RequestAtLeast<xPutImageReq>(client)) return BadLength;
  return ReplayAtPosition(client, X_PutImage, offsetof(xPutImageReq, dstX));
}

int PanoramiXPolyText8(ClientPtr client) {
  if (!RequestAtLeast<xPolyTextReq>(client)) return BadLength;
  return ReplayAtPosition(client, X_PolyText8, offsetof(xPolyTextReq, x));
}

int PanoramiXPolyText16(ClientPtr client) {
  if (!RequestAtLeast<xPolyTextReq>(client)) return BadLength;
  return ReplayAtPosition(client, X_PolyText16, offsetof(xPolyTextReq, x));
}

int PanoramiXImageText8(ClientPtr client) {
  auto* stuff = RequestAtLeast<xImageTextReq>(client);
  if (!stuff || !RequestWithBytes<xImageTextReq>(client, stuff->nChars)) return BadLength;
  return ReplayAtPosition(client, X_ImageText8, offsetof(xImageTextReq, x));
}

int PanoramiXImageText16(ClientPtr client) {
  auto* stuff = RequestAtLeast<xImageTextReq>(client);
  if (!stuff || !RequestWithBytes<xImageTextReq>(client, 2u * stuff->nChars)) return BadLength;
  return ReplayAtPosition(client, X_ImageText16, offsetof(xImageTextReq, x));
}

// ---- Copies -------------------------------------------------------------------------

// Runs a copy on every screen from the last down to screen 0 (once into a
// shared pixmap) with that screen's IDs and, for a root, its origin shift;
// `check` refuses a screen's pair of drawables, `copy` copies and gives the
// screen's exposures, which go back to the client as one set.
template <typename Request, typename Check, typename Copy>
int CopyOnEveryScreen(ClientPtr client, Request* stuff, const CopyOperands& ops, uint8_t opcode,
                      bool exposuresFromRoot, Check check, Copy copy) {
  const bool sourceOnRoot = IsRoot(ops.source), destinationOnRoot = IsRoot(ops.destination);
  const bool shared = IsShared(ops.destination);
  const int srcX = stuff->srcX, srcY = stuff->srcY, dstX = stuff->dstX, dstY = stuff->dstY;
  RegionPtr exposed[MAXSCREENS]{};
  DrawablePtr destination = nullptr;
  GCPtr gc = nullptr;
  for (int j = PanoramiXNumScreens - 1; j >= 0; j--) {
    stuff->srcDrawable = ops.source->info[j];
    stuff->dstDrawable = ops.destination->info[j];
    stuff->gc = ops.gc->info[j];
    if (sourceOnRoot) {
      stuff->srcX = Shifted(srcX, ScreenX(j));
      stuff->srcY = Shifted(srcY, ScreenY(j));
    }
    if (destinationOnRoot) {
      stuff->dstX = Shifted(dstX, ScreenX(j));
      stuff->dstY = Shifted(dstY, ScreenY(j));
    }
    int status = ValidateDrawableAndGC(client, stuff->dstDrawable, stuff->gc, &destination, &gc);
    DrawablePtr source = nullptr;
    if (status == Success)
      source = stuff->srcDrawable == stuff->dstDrawable ? destination
                                                        : SourceDrawable(client, stuff->srcDrawable, &status);
    if (status == Success) status = check(source, destination);
    if (status != Success) {
      FreeExposures(exposed);
      return status;
    }
    exposed[j] = copy(source, destination, gc);
    if (shared) break;
  }
  SendCombinedExposures(client, exposed, exposuresFromRoot && sourceOnRoot, destination, ops.destination->info[0],
                        opcode, gc->graphicsExposures);
  return client->closeException;
}

int PanoramiXCopyArea(ClientPtr client) {
  auto* stuff = RequestExact<xCopyAreaReq>(client);
  if (!stuff) return BadLength;
  CopyOperands ops{};
  bool bothShared = false;
  if (int status = FindCopyOperands(client, stuff, &ops, &bothShared); status != Success) return status;
  if (bothShared) return SavedProcVector[X_CopyArea](client);
  if (ops.destination->type == XRT_PIXMAP && ops.source->type == XRT_WINDOW)
    return CopyWindowToPixmap(client, stuff, ops);
  return CopyOnEveryScreen(
      client, stuff, ops, X_CopyArea, true,
      [&](DrawablePtr source, DrawablePtr destination) {
        if (source->pScreen != destination->pScreen || source->depth != destination->depth)
          return Refuse(client, BadMatch, stuff->dstDrawable);
        return int{Success};
      },
      [&](DrawablePtr source, DrawablePtr destination, GCPtr gc) {
        return gc->ops->CopyArea(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width, stuff->height,
                                 stuff->dstX, stuff->dstY);
      });
}

int PanoramiXCopyPlane(ClientPtr client) {
  auto* stuff = RequestExact<xCopyPlaneReq>(client);
  if (!stuff) return BadLength;
  CopyOperands ops{};
  bool bothShared = false;
  if (int status = FindCopyOperands(client, stuff, &ops, &bothShared); status != Success) return status;
  if (bothShared) return SavedProcVector[X_CopyPlane](client);
  const uint32_t plane = stuff->bitPlane;
  return CopyOnEveryScreen(
      client, stuff, ops, X_CopyPlane, false,
      [&](DrawablePtr source, DrawablePtr destination) {
        if (source->pScreen != destination->pScreen) return Refuse(client, BadMatch, stuff->dstDrawable);
        // One bit, and a plane the source has.
        if (plane == 0 || (plane & (plane - 1)) || plane > (uint32_t{1} << (source->depth - 1)))
          return Refuse(client, BadValue, plane);
        return int{Success};
      },
      [&](DrawablePtr source, DrawablePtr destination, GCPtr gc) {
        return gc->ops->CopyPlane(source, destination, gc, stuff->srcX, stuff->srcY, stuff->width, stuff->height,
                                  stuff->dstX, stuff->dstY, plane);
      });
}

// ---- Images -------------------------------------------------------------------------

void XineramaMergeBitRow(uint8_t* into, const uint8_t* from, int bits, int offset) {
  const int whole = bits >> 3, rest = bits & 7;
  if (offset == 0) {
    std::memcpy(into, from, static_cast<size_t>(whole));
  } else {
    for (int i = 0; i < whole; i++) {
      into[i] = static_cast<uint8_t>(into[i] | (from[i] << offset));
      into[i + 1] = static_cast<uint8_t>(into[i + 1] | (from[i] >> (8 - offset)));
    }
  }
  if (rest) {
    const uint8_t last = static_cast<uint8_t>(from[whole] & ((1u << rest) - 1));
    into[whole] = static_cast<uint8_t>(into[whole] | (last << offset));
    if (offset + rest > 8) into[whole + 1] = static_cast<uint8_t>(into[whole + 1] | (last >> (8 - offset)));
  }
}

void XineramaGetImageData(DrawablePtr* drawables, int left, int top, int width, int height, unsigned format,
                          unsigned long planeMask, char* data, int pitch, bool isRoot) {
  if (!isRoot) {
    left += drawables[0]->x + ScreenX(0);
    top += drawables[0]->y + ScreenY(0);
  }
  if (width <= 0 || height <= 0) return;
  const Box source{Clamp16(left), Clamp16(top), Clamp16(left + width), Clamp16(top + height)};
  const int depth = format == XYPixmap ? 1 : drawables[0]->depth;
  // The bytes of a pixel as the screens' GetImage gives them (the image
  // format's, whatever the storage).
  const int bytesPerPixel = PixmapWidthPaddingInfo[depth].bitsPerPixel / 8;
  Region remaining, part;
  miRegionInit(&remaining, &source, 1);
  miRegionInit(&part, nullptr, 0);
  char* scratch = nullptr;
  uint64_t scratchSize = 0;

  for (int i = 0; i < PanoramiXNumScreens && miRegionNotEmpty(&remaining); i++) {
    DrawablePtr drawable = drawables[i];
    ScreenPtr screen = drawable->pScreen;
    const int dx = drawable->x + ScreenX(i), dy = drawable->y + ScreenY(i);
    const int inside = miRectIn(&XineramaScreenRegions[i], &source);
    if (inside == rgnOUT) continue;
    if (inside == rgnIN) {
      screen->GetImage(drawable, source.x1 - dx, source.y1 - dy, width, height, format, planeMask, data);
      break;
    }
    miIntersect(&part, &XineramaScreenRegions[i], &remaining);
    const int count = miRegionNumRects(&part);
    const Box* boxes = miRegionRects(&part);
    for (int b = 0; b < count; b++) {
      const Box& box = boxes[b];
      const int w = box.x2 - box.x1, h = box.y2 - box.y1;
      if (w <= 0 || h <= 0) continue;
      const uint64_t rowBytes = depth == 1 ? BitmapBytePad(static_cast<uint64_t>(w)) : PixmapBytePad(w, depth);
      const uint64_t need = rowBytes * static_cast<uint64_t>(h);
      if (need > scratchSize) {
        auto* grown = static_cast<char*>(Xrealloc(scratch, static_cast<long>(need)));
        if (!grown) break;  // the rest of this screen stays as it was
        scratch = grown;
        scratchSize = need;
      }
      screen->GetImage(drawable, box.x1 - dx, box.y1 - dy, w, h, format, planeMask, scratch);
      const int64_t column = box.x1 - source.x1;
      char* row = data + static_cast<int64_t>(box.y1 - source.y1) * pitch;
      const char* from = scratch;
      for (int r = 0; r < h; r++, row += pitch, from += rowBytes) {
        if (depth == 1)
          XineramaMergeBitRow(reinterpret_cast<uint8_t*>(row) + (column >> 3), reinterpret_cast<const uint8_t*>(from),
                              w, static_cast<int>(column & 7));
        else
          std::memcpy(row + column * bytesPerPixel, from, static_cast<size_t>(w) * bytesPerPixel);
      }
    }
    miSubtract(&remaining, &remaining, &part);
  }
  Xfree(scratch);
  miRegionUninit(&part);
  miRegionUninit(&remaining);
}

int PanoramiXGetImage(ClientPtr client) {
  auto* stuff = RequestExact<xGetImageReq>(client);
  if (!stuff) return BadLength;
  if (stuff->format != XYPixmap && stuff->format != ZPixmap) return Refuse(client, BadValue, stuff->format);
  PanoramiXRes* draw = LogicalDrawable(client, stuff->drawable, SecurityWriteAccess);
  if (!draw) return Refuse(client, BadDrawable, stuff->drawable);
  if (draw->type == XRT_PIXMAP) return SavedProcVector[X_GetImage](client);

  int status = Success;
  DrawablePtr drawables[MAXSCREENS]{};
  drawables[0] = SourceDrawable(client, draw->info[0], &status);
  if (!drawables[0]) return status;
  auto* window = reinterpret_cast<WindowPtr>(drawables[0]);
  if (!window->realized) return BadMatch;

  const bool isRoot = IsRoot(draw);
  const int64_t x = stuff->x, y = stuff->y, width = stuff->width, height = stuff->height;
  if (isRoot) {
    if (x < 0 || x + width > PanoramiXPixWidth || y < 0 || y + height > PanoramiXPixHeight) return BadMatch;
  } else {
    const int64_t left = drawables[0]->x + ScreenX(0) + x, top = drawables[0]->y + ScreenY(0) + y;
    const int64_t border = window->borderWidth;
    if (left < 0 || left + width > PanoramiXPixWidth || top < 0 || top + height > PanoramiXPixHeight ||
        x < -border || x + width > border + drawables[0]->width || y < -border ||
        y + height > border + drawables[0]->height)
      return BadMatch;
  }
  for (int j = 1; j < PanoramiXNumScreens; j++) {
    drawables[j] = SourceDrawable(client, draw->info[j], &status);
    if (!drawables[j]) return status;
  }

  const int depth = drawables[0]->depth;
  const int format = stuff->format;
  const Mask planeMask = stuff->planeMask;
  const ImageRows rows = GetImageRows(format, depth, static_cast<uint64_t>(width), planeMask);
  const uint64_t imageBytes = rows.rowBytes * static_cast<uint64_t>(height) * static_cast<uint64_t>(rows.planes);
  if (RequestUnits(imageBytes) > UINT32_MAX) return BadAlloc;

  uint64_t lines;
  if (width == 0 || height == 0 || rows.rowBytes == 0)
    lines = 0;
  else if (rows.rowBytes >= kBandBytes)
    lines = 1;
  else
    lines = std::min<uint64_t>(static_cast<uint64_t>(height), kBandBytes / rows.rowBytes);
  const uint64_t bandBytes = lines * rows.rowBytes;
  auto* band = static_cast<char*>(Xalloc(static_cast<long>(std::max<uint64_t>(bandBytes, 4))));
  if (!band) return BadAlloc;

  auto reply = ReplyTo<xGetImageReply>(client, static_cast<uint32_t>(RequestUnits(imageBytes)));
  reply.depth = static_cast<uint8_t>(depth);
  reply.visual = wVisual(window);
  WriteReplyToClient(client, sizeof(reply), &reply);

  // Each band is cleared first: the merge of bitmap rows ORs into it, and
  // what lies on no screen goes out as zeros.
  auto sendBands = [&](Mask mask) {
    for (uint64_t done = 0; lines && done < static_cast<uint64_t>(height);) {
      const uint64_t n = std::min<uint64_t>(lines, static_cast<uint64_t>(height) - done);
      std::memset(band, 0, n * rows.rowBytes);
      XineramaGetImageData(drawables, static_cast<int>(x), static_cast<int>(y + static_cast<int64_t>(done)),
                           static_cast<int>(width), static_cast<int>(n), static_cast<unsigned>(format), mask, band,
                           static_cast<int>(rows.rowBytes), isRoot);
      WriteToClient(client, static_cast<int>(n * rows.rowBytes), band);
      done += n;
    }
  };
  if (format == ZPixmap) {
    sendBands(planeMask);
  } else {
    for (int plane = depth - 1; plane >= 0; plane--)
      if (planeMask & (Mask{1} << plane)) sendBands(Mask{1} << plane);
  }
  Xfree(band);
  return client->closeException;
}

void PanoramiXInstallDrawingReplacements() {
  ProcVector[X_CreatePixmap] = PanoramiXCreatePixmap;
  ProcVector[X_FreePixmap] = PanoramiXFreePixmap;
  ProcVector[X_CreateGC] = PanoramiXCreateGC;
  ProcVector[X_ChangeGC] = PanoramiXChangeGC;
  ProcVector[X_CopyGC] = PanoramiXCopyGC;
  ProcVector[X_SetDashes] = PanoramiXSetDashes;
  ProcVector[X_SetClipRectangles] = PanoramiXSetClipRectangles;
  ProcVector[X_FreeGC] = PanoramiXFreeGC;
  ProcVector[X_CopyArea] = PanoramiXCopyArea;
  ProcVector[X_CopyPlane] = PanoramiXCopyPlane;
  ProcVector[X_PolyPoint] = PanoramiXPolyPoint;
  ProcVector[X_PolyLine] = PanoramiXPolyLine;
  ProcVector[X_PolySegment] = PanoramiXPolySegment;
  ProcVector[X_PolyRectangle] = PanoramiXPolyRectangle;
  ProcVector[X_PolyArc] = PanoramiXPolyArc;
  ProcVector[X_FillPoly] = PanoramiXFillPoly;
  ProcVector[X_PolyFillRectangle] = PanoramiXPolyFillRectangle;
  ProcVector[X_PolyFillArc] = PanoramiXPolyFillArc;
  ProcVector[X_PutImage] = PanoramiXPutImage;
  ProcVector[X_GetImage] = PanoramiXGetImage;
  ProcVector[X_PolyText8] = PanoramiXPolyText8;
  ProcVector[X_PolyText16] = PanoramiXPolyText16;
  ProcVector[X_ImageText8] = PanoramiXImageText8;
  ProcVector[X_ImageText16] = PanoramiXImageText16;
}

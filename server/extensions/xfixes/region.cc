// XFIXES regions: sets of rectangles held as client resources, in the
// coordinates the client gave (no screen, no origin). Sources are looked up
// for reading, regions changed in place for writing; a region handed to a
// GC, a window or a picture is a copy its new holder owns.
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/render/renderpicture.h"
#include "extensions/shape/shape.h"
#include "extensions/xfixes/xfixes.h"
#include "os/output.h"
#include "proto/shapeproto.h"
#include "proto/xfixesproto.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

int XFixesFreeRegion(void* value, XID) {
  miRegionDestroy(static_cast<RegionPtr>(value));
  return Success;
}

RegionPtr XFixesRegionCopy(const Region* source) {
  RegionPtr copy = miRegionCreate(nullptr, miRegionNumRects(source));
  if (miRegionBroken(copy) || !miRegionCopy(copy, source)) {
    miRegionDestroy(copy);
    return nullptr;
  }
  return copy;
}

namespace {

RegionPtr LookupRegion(ClientPtr client, XID id, Mask access, int* error) {
  auto* region = static_cast<RegionPtr>(SecurityLookupIDByType(client, id, XFixesRegionType, access));
  if (!region) {
    client->errorValue = id;
    *error = XFixesErrorBase + BadRegion;
  }
  return region;
}

// A region argument that may be 0 for none.
bool LookupRegionOrNone(ClientPtr client, XID id, Mask access, RegionPtr* region, int* error) {
  *region = id == 0 ? nullptr : LookupRegion(client, id, access, error);
  return id == 0 || *region;
}

// A request's source region (read) and the region it changes (write).
bool LookupSourceAndDestination(ClientPtr client, XID sourceId, XID destinationId, RegionPtr* source,
                                RegionPtr* destination, int* error) {
  return (*source = LookupRegion(client, sourceId, SecurityReadAccess, error)) &&
         (*destination = LookupRegion(client, destinationId, SecurityWriteAccess, error));
}

// An object a region is made from, looked up for reading; null with the
// ID as error value when there is none.
template <typename T>
T* LookupSource(ClientPtr client, XID id, RESTYPE type) {
  auto* object = static_cast<T*>(SecurityLookupIDByType(client, id, type, SecurityReadAccess));
  if (!object) client->errorValue = id;
  return object;
}

// The Create requests: the new ID is checked first, then `make` looks up
// its source and makes the region, or answers an error. The region is added
// under the ID; one that could not be made (null or broken) is BadAlloc.
template <typename Make>
int CreateRegionUnder(ClientPtr client, XID id, Make make) {
  if (!LegalNewID(id, client)) {
    client->errorValue = id;
    return BadIDChoice;
  }
  RegionPtr region = nullptr;
  if (int rc = make(&region); rc != Success) return rc;
  if (!region || miRegionBroken(region)) {
    miRegionDestroy(region);
    return BadAlloc;
  }
  if (!AddResource(id, XFixesRegionType, region)) return BadAlloc;  // XFixesFreeRegion ran
  return client->closeException;
}

// The rectangles after a CreateRegion or SetRegion head, as a new region;
// null when they do not fill whole rectangles.
RegionPtr RegionOfRects(ClientPtr client, const xXFixesRegionRectsReq* stuff) {
  const uint64_t bytes = RequestTailBytes<xXFixesRegionRectsReq>(client);
  if (bytes % sizeof(xRectangle)) return nullptr;
  return miRectsToRegion(static_cast<int>(bytes / sizeof(xRectangle)),
                         reinterpret_cast<const xRectangle*>(RequestTail(stuff)), RectsUnsorted);
}

// The set pixels of a depth-1 pixmap as a new region (null or broken when
// memory runs out).
RegionPtr RegionOfBitmap(PixmapPtr bitmap) {
  ScreenPtr screen = bitmap->drawable.pScreen;
  return screen->BitmapToRegion ? screen->BitmapToRegion(bitmap) : nullptr;
}

// A GC's or picture's client clip as a new region; BadImplementation for
// none, which no region can stand for.
int RegionOfClientClip(unsigned kind, void* clip, RegionPtr* region) {
  switch (kind) {
    case CT_PIXMAP:
      *region = RegionOfBitmap(static_cast<PixmapPtr>(clip));
      return Success;
    case CT_REGION:
      *region = XFixesRegionCopy(static_cast<RegionPtr>(clip));
      return Success;
    default:
      return BadImplementation;
  }
}

// The result of a region operation that may run out of memory.
int OperationResult(ClientPtr client, bool ok) { return ok ? client->closeException : BadAlloc; }

}  // namespace

// ---- Making regions -------------------------------------------------------------------

int ProcXFixesCreateRegion(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXFixesRegionRectsReq>(client);
  if (!stuff) return BadLength;
  return CreateRegionUnder(client, stuff->region, [&](RegionPtr* region) {
    *region = RegionOfRects(client, stuff);
    return *region ? Success : BadLength;
  });
}

int ProcXFixesCreateRegionFromBitmap(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  return CreateRegionUnder(client, stuff->first, [&](RegionPtr* region) {
    auto* bitmap = LookupSource<PixmapRec>(client, stuff->second, RT_PIXMAP);
    if (!bitmap) return BadPixmap;
    if (bitmap->drawable.depth != 1) return BadMatch;
    *region = RegionOfBitmap(bitmap);
    return Success;
  });
}

int ProcXFixesCreateRegionFromWindow(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesCreateRegionFromWindowReq>(client);
  if (!stuff) return BadLength;
  return CreateRegionUnder(client, stuff->region, [&](RegionPtr* region) {
    WindowPtr window = LookupWindow(stuff->window, client);
    if (!window) {
      client->errorValue = stuff->window;
      return BadWindow;
    }
    // Relative to the window's origin, as SHAPE keeps it.
    const WindowOptRec* optional = window->optional;
    switch (stuff->kind) {
      case WindowRegionBounding:
        *region = optional && optional->boundingShape ? XFixesRegionCopy(optional->boundingShape)
                                                      : CreateBoundingShape(window);
        return Success;
      case WindowRegionClip:
        *region = optional && optional->clipShape ? XFixesRegionCopy(optional->clipShape) : CreateClipShape(window);
        return Success;
      default:
        client->errorValue = stuff->kind;
        return BadValue;
    }
  });
}

int ProcXFixesCreateRegionFromGC(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  return CreateRegionUnder(client, stuff->first, [&](RegionPtr* region) {
    auto* gc = LookupSource<GCRec>(client, stuff->second, RT_GC);
    return gc ? RegionOfClientClip(gc->clientClipType, gc->clientClip, region) : BadGC;
  });
}

int ProcXFixesCreateRegionFromPicture(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  return CreateRegionUnder(client, stuff->first, [&](RegionPtr* region) {
    int error = Success;
    PicturePtr picture = RenderLookupPicture(client, stuff->second, SecurityReadAccess, &error);
    return picture ? RegionOfClientClip(picture->clientClipType, picture->clientClip, region) : error;
  });
}

int ProcXFixesDestroyRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesOneIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  if (!LookupRegion(client, stuff->id, SecurityDestroyAccess, &error)) return error;
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}

// ---- Changing regions -----------------------------------------------------------------

int ProcXFixesSetRegion(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXFixesRegionRectsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr region = LookupRegion(client, stuff->region, SecurityWriteAccess, &error);
  if (!region) return error;
  RegionPtr rects = RegionOfRects(client, stuff);
  if (!rects) return BadLength;
  const bool ok = !miRegionBroken(rects) && miRegionCopy(region, rects);
  miRegionDestroy(rects);
  return OperationResult(client, ok);
}

int ProcXFixesCopyRegion(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr source, destination;
  if (!LookupSourceAndDestination(client, stuff->first, stuff->second, &source, &destination, &error)) return error;
  return OperationResult(client, miRegionCopy(destination, source));
}

int ProcXFixesCombineRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesCombineRegionReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr source1 = LookupRegion(client, stuff->source1, SecurityReadAccess, &error);
  RegionPtr source2, destination;
  if (!source1 ||
      !LookupSourceAndDestination(client, stuff->source2, stuff->destination, &source2, &destination, &error))
    return error;
  switch (stuff->xfixesReqType) {
    case X_XFixesUnionRegion:
      return OperationResult(client, miUnion(destination, source1, source2));
    case X_XFixesIntersectRegion:
      return OperationResult(client, miIntersect(destination, source1, source2));
    default:
      return OperationResult(client, miSubtract(destination, source1, source2));
  }
}

int ProcXFixesInvertRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesInvertRegionReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr source, destination;
  if (!LookupSourceAndDestination(client, stuff->source, stuff->destination, &source, &destination, &error))
    return error;
  const Box bounds{stuff->x, stuff->y, Clamp16(stuff->x + stuff->width), Clamp16(stuff->y + stuff->height)};
  return OperationResult(client, miInverse(destination, source, &bounds));
}

int ProcXFixesTranslateRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTranslateRegionReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr region = LookupRegion(client, stuff->region, SecurityWriteAccess, &error);
  if (!region) return error;
  miTranslateRegion(region, stuff->dx, stuff->dy);
  return client->closeException;
}

int ProcXFixesRegionExtents(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesTwoIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr source, destination;
  if (!LookupSourceAndDestination(client, stuff->first, stuff->second, &source, &destination, &error)) return error;
  // Read before the destination changes: the two may be one region.
  const Box extents = source->extents;
  if (miRegionNil(source))
    miRegionEmpty(destination);
  else
    miRegionReset(destination, &extents);
  return client->closeException;
}

// Each rectangle grows by the margins. Edges are computed in int and kept
// on the 16-bit plane, so a rectangle near its edge stops there instead of
// wrapping round to the other side.
int ProcXFixesExpandRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesExpandRegionReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr source, destination;
  if (!LookupSourceAndDestination(client, stuff->source, stuff->destination, &source, &destination, &error))
    return error;
  const int count = miRegionNumRects(source);
  if (count == 0) return client->closeException;
  std::vector<xRectangle> grown;
  try {
    grown.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return BadAlloc;
  }
  const Box* boxes = miRegionRects(source);
  for (int i = 0; i < count; i++) {
    const int x1 = Clamp16(boxes[i].x1 - stuff->left), x2 = Clamp16(boxes[i].x2 + stuff->right);
    const int y1 = Clamp16(boxes[i].y1 - stuff->top), y2 = Clamp16(boxes[i].y2 + stuff->bottom);
    if (x1 >= x2 || y1 >= y2) continue;
    grown.push_back(xRectangle{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<uint16_t>(x2 - x1),
                               static_cast<uint16_t>(y2 - y1)});
  }
  RegionPtr result = miRectsToRegion(static_cast<int>(grown.size()), grown.data(), RectsUnsorted);
  const bool ok = !miRegionBroken(result) && miRegionCopy(destination, result);
  miRegionDestroy(result);
  return OperationResult(client, ok);
}

// ---- Reading regions ------------------------------------------------------------------

int ProcXFixesFetchRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesOneIdReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  RegionPtr region = LookupRegion(client, stuff->id, SecurityReadAccess, &error);
  if (!region) return error;
  const int count = miRegionNumRects(region);
  const Box* boxes = miRegionRects(region);
  std::vector<xRectangle> rects;
  try {
    rects.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return BadAlloc;
  }
  for (int i = 0; i < count; i++)
    rects[i] = xRectangle{boxes[i].x1, boxes[i].y1, static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1),
                          static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1)};
  const Box& extents = region->extents;
  xXFixesFetchRegionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(count) * sizeof(xRectangle) / 4;
  reply.x = extents.x1;
  reply.y = extents.y1;
  reply.width = static_cast<uint16_t>(extents.x2 - extents.x1);
  reply.height = static_cast<uint16_t>(extents.y2 - extents.y1);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count) {
    client->replySwapProc = CopySwap16Write;
    WriteSwappedDataToClient(client, static_cast<int>(count * sizeof(xRectangle)), rects.data());
  }
  return client->closeException;
}

// ---- Applying regions -----------------------------------------------------------------

int ProcXFixesSetGCClipRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesSetClipRegionReq>(client);
  if (!stuff) return BadLength;
  auto* gc = static_cast<GCPtr>(SecurityLookupIDByType(client, stuff->target, RT_GC, SecurityWriteAccess));
  if (!gc) {
    client->errorValue = stuff->target;
    return BadGC;
  }
  int error = Success;
  RegionPtr region;
  if (!LookupRegionOrNone(client, stuff->region, SecurityReadAccess, &region, &error)) return error;
  RegionPtr copy = nullptr;
  if (region && !(copy = XFixesRegionCopy(region))) return BadAlloc;
  const uint32_t origin[] = {static_cast<uint16_t>(stuff->xOrigin), static_cast<uint16_t>(stuff->yOrigin)};
  if (int rc = DoChangeGC(gc, GCClipXOrigin | GCClipYOrigin, origin, false); rc != Success) {
    miRegionDestroy(copy);
    return rc;
  }
  // The GC takes the copy over.
  if (gc->funcs && gc->funcs->ChangeClip)
    gc->funcs->ChangeClip(gc, copy ? CT_REGION : CT_NONE, copy, 0);
  else
    miRegionDestroy(copy);
  return client->closeException;
}

// Through SHAPE, which applies the shape and tells the clients that asked.
// As with SHAPE's own requests, a root window keeps its rectangle.
int ProcXFixesSetWindowShapeRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesSetWindowShapeRegionReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindow(stuff->window, client);
  if (!window) {
    client->errorValue = stuff->window;
    return BadWindow;
  }
  int error = Success;
  RegionPtr region;
  if (!LookupRegionOrNone(client, stuff->region, SecurityWriteAccess, &region, &error)) return error;
  if (stuff->kind != ShapeBounding && stuff->kind != ShapeClip) {
    client->errorValue = stuff->kind;
    return BadValue;
  }
  RegionPtr copy = nullptr;
  if (region && !(copy = XFixesRegionCopy(region))) return BadAlloc;
  UpdateCurrentTime();
  return ShapeSetRegion(client, window, stuff->kind, copy, stuff->xOff, stuff->yOff);
}

int ProcXFixesSetPictureClipRegion(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesSetClipRegionReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPicture(client, stuff->target, SecurityWriteAccess, &error);
  if (!picture) return error;
  RegionPtr region;
  if (!LookupRegionOrNone(client, stuff->region, SecurityReadAccess, &region, &error)) return error;
  const int rc = SetPictureClipRegion(picture, stuff->xOrigin, stuff->yOrigin, region);
  return rc != Success ? rc : client->closeException;
}

#include "extensions/shape/shape.h"

#include <cstring>
#include <new>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/protocol/panoramix.h"
#include "proto/shapeproto.h"
#include "proto/xproto.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"

namespace {

// One client's selection of ShapeNotify on one window. The window's
// selections are a list whose head is a resource on the window's ID (so it
// goes with the window); each record is also a resource of its client (so
// it goes with the client).
struct ShapeEventRecord {
  ShapeEventRecord* next;
  ClientPtr client;
  WindowPtr window;
  XID clientResource;
};
using ShapeEventList = ShapeEventRecord*;  // the head resource's value points at one

RESTYPE ClientType;
RESTYPE EventType;
int ShapeEventBase;

bool ValidKind(unsigned kind) { return kind == ShapeBounding || kind == ShapeClip; }

// The slot of the optional record that holds the shape of a kind.
RegionPtr* ShapeSlot(WindowOptRec* optional, int kind) {
  return kind == ShapeBounding ? &optional->boundingShape : &optional->clipShape;
}

// The window's shape of a kind; null when it has the default one.
RegionPtr ShapeOf(const WindowRecord* window, int kind) {
  return window->optional ? *ShapeSlot(window->optional, kind) : nullptr;
}

// The unshaped outline (border included) or inside, relative to the
// window's origin; edges past the 16-bit plane stay at its edge.
Box DefaultShapeBox(const WindowRecord* window, int kind) {
  const int bw = kind == ShapeClip ? 0 : window->borderWidth;
  return Box{Clamp16(-bw), Clamp16(-bw), Clamp16(window->drawable.width + bw), Clamp16(window->drawable.height + bw)};
}

RegionPtr CreateDefaultShape(WindowPtr window, int kind) {
  const Box box = DefaultShapeBox(window, kind);
  return miRegionCreate(&box, 1);
}

// The box a query or event reports for the window's shape of a kind.
Box ShapeExtents(const WindowRecord* window, int kind) {
  const RegionPtr shape = ShapeOf(window, kind);
  return shape ? shape->extents : DefaultShapeBox(window, kind);
}

// A new region holding op(a, b); null when memory runs out.
RegionPtr Combined(bool (*op)(Region*, const Region*, const Region*), const Region* a, const Region* b) {
  RegionPtr result = miRegionCreate(nullptr, 0);
  if (miRegionBroken(result) || !op(result, a, b)) {
    miRegionDestroy(result);
    return nullptr;
  }
  return result;
}

// Applies a changed shape to the screen and tells the selecting clients.
void ShapeChanged(WindowPtr window, int kind) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->SetShape) screen->SetShape(window);
  SendShapeNotify(window, kind);
}

// Combines `region` (owned; null means "remove the shape") into the
// window's shape of `kind` by `op`, after moving it by the offsets. The
// window has its optional record. A failed operation leaves the shape as it
// was.
int RegionOperate(ClientPtr client, WindowPtr window, int kind, RegionPtr region, unsigned op, int xOff, int yOff) {
  if (region && (xOff || yOff)) miTranslateRegion(region, xOff, yOff);
  // A root window keeps its rectangle.
  if (!window->parent) {
    miRegionDestroy(region);
    return Success;
  }
  RegionPtr* slot = ShapeSlot(window->optional, kind);
  if (!region) {
    if (!*slot) return Success;
    miRegionDestroy(*slot);
    *slot = nullptr;
    ShapeChanged(window, kind);
    return Success;
  }
  RegionPtr current = *slot;
  RegionPtr next = current;  // the shape after the operation; null: unshaped
  bool failed = false;
  switch (op) {
    case ShapeSet:
      next = region;
      region = nullptr;
      break;
    case ShapeUnion:
      // Without a shape the window already holds all it can show.
      if (current) failed = !(next = Combined(miUnion, current, region));
      break;
    case ShapeIntersect:
      if (current) {
        failed = !(next = Combined(miIntersect, current, region));
      } else {
        next = region;
        region = nullptr;
      }
      break;
    case ShapeSubtract: {
      RegionPtr base = current ? current : CreateDefaultShape(window, kind);
      failed = !(next = Combined(miSubtract, base, region));
      if (base != current) miRegionDestroy(base);
      break;
    }
    case ShapeInvert:
      if (current)
        failed = !(next = Combined(miSubtract, region, current));
      else
        failed = miRegionBroken(next = miRegionCreate(nullptr, 0));
      break;
    default:
      miRegionDestroy(region);
      client->errorValue = op;
      return BadValue;
  }
  miRegionDestroy(region);
  if (failed || (next && miRegionBroken(next))) {
    if (next != current) miRegionDestroy(next);
    return BadAlloc;
  }
  if (next != current) {
    miRegionDestroy(current);
    *slot = next;
  }
  ShapeChanged(window, kind);
  return Success;
}

WindowPtr FindWindow(ClientPtr client, XID id, Mask access, int* error) {
  WindowPtr window = SecurityLookupWindow(id, client, access);
  if (!window) {
    client->errorValue = id;
    *error = BadWindow;
  }
  return window;
}

int BadKind(ClientPtr client, unsigned kind) {
  client->errorValue = kind;
  return BadValue;
}

// ---- Requests ------------------------------------------------------------------

int ProcShapeQueryVersion(ClientPtr client) {
  if (!RequestExact<xShapeQueryVersionReq>(client)) return BadLength;
  xShapeQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = ShapeMajorVersion;
  reply.minorVersion = ShapeMinorVersion;
  return SendReply(client, reply);
}

int ProcShapeRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xShapeRectanglesReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->dest, SecurityUnknownAccess, &error);
  if (!window) return error;
  if (!ValidKind(stuff->destKind)) return BadKind(client, stuff->destKind);
  if (stuff->ordering > YXBanded) {
    client->errorValue = stuff->ordering;
    return BadValue;
  }
  const uint64_t bytes = RequestTailBytes<xShapeRectanglesReq>(client);
  if (bytes % sizeof(xRectangle) != 0) return BadLength;
  const int count = static_cast<int>(bytes / sizeof(xRectangle));
  const auto* rects = reinterpret_cast<const xRectangle*>(RequestTail(stuff));
  const int ctype = VerifyRectOrder(count, rects, stuff->ordering);
  if (ctype < 0) return BadMatch;
  RegionPtr region = miRectsToRegion(count, rects, ctype);
  if (miRegionBroken(region) || !MakeWindowOptional(window)) {
    miRegionDestroy(region);
    return BadAlloc;
  }
  return RegionOperate(client, window, stuff->destKind, region, stuff->op, stuff->xOff, stuff->yOff);
}

int ProcShapeMask(ClientPtr client) {
  auto* stuff = RequestExact<xShapeMaskReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->dest, SecurityWriteAccess, &error);
  if (!window) return error;
  if (!ValidKind(stuff->destKind)) return BadKind(client, stuff->destKind);
  RegionPtr region = nullptr;
  if (stuff->src != None) {
    auto* bitmap = static_cast<PixmapPtr>(SecurityLookupIDByType(client, stuff->src, RT_PIXMAP, SecurityReadAccess));
    if (!bitmap) {
      client->errorValue = stuff->src;
      return BadPixmap;
    }
    ScreenPtr screen = window->drawable.pScreen;
    if (bitmap->drawable.pScreen != screen || bitmap->drawable.depth != 1) return BadMatch;
    region = screen->BitmapToRegion ? screen->BitmapToRegion(bitmap) : nullptr;
    if (!region || miRegionBroken(region)) {
      miRegionDestroy(region);
      return BadAlloc;
    }
  }
  if (!MakeWindowOptional(window)) {
    miRegionDestroy(region);
    return BadAlloc;
  }
  return RegionOperate(client, window, stuff->destKind, region, stuff->op, stuff->xOff, stuff->yOff);
}

int ProcShapeCombine(ClientPtr client) {
  auto* stuff = RequestExact<xShapeCombineReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->dest, SecurityUnknownAccess, &error);
  if (!window) return error;
  if (!MakeWindowOptional(window)) return BadAlloc;
  if (!ValidKind(stuff->destKind)) return BadKind(client, stuff->destKind);
  WindowPtr source = FindWindow(client, stuff->src, SecurityUnknownAccess, &error);
  if (!source) return error;
  if (!ValidKind(stuff->srcKind)) return BadKind(client, stuff->srcKind);
  if (source->drawable.pScreen != window->drawable.pScreen) return BadMatch;
  // The source's shape stays relative to the source's origin.
  RegionPtr region;
  if (RegionPtr shape = ShapeOf(source, stuff->srcKind)) {
    region = miRegionCreate(nullptr, 0);
    if (!miRegionBroken(region) && !miRegionCopy(region, shape)) miRegionBreak(region);
  } else {
    region = CreateDefaultShape(source, stuff->srcKind);
  }
  if (miRegionBroken(region)) {
    miRegionDestroy(region);
    return BadAlloc;
  }
  return RegionOperate(client, window, stuff->destKind, region, stuff->op, stuff->xOff, stuff->yOff);
}

int ProcShapeOffset(ClientPtr client) {
  auto* stuff = RequestExact<xShapeOffsetReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->dest, SecurityUnknownAccess, &error);
  if (!window) return error;
  if (!ValidKind(stuff->destKind)) return BadKind(client, stuff->destKind);
  if (RegionPtr shape = ShapeOf(window, stuff->destKind)) {
    miTranslateRegion(shape, stuff->xOff, stuff->yOff);
    if (ScreenPtr screen = window->drawable.pScreen; screen->SetShape) screen->SetShape(window);
  }
  SendShapeNotify(window, stuff->destKind);
  return Success;
}

int ProcShapeQueryExtents(ClientPtr client) {
  auto* stuff = RequestExact<xShapeQueryExtentsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->window, SecurityUnknownAccess, &error);
  if (!window) return error;
  const Box bounding = ShapeExtents(window, ShapeBounding);
  const Box clip = ShapeExtents(window, ShapeClip);
  xShapeQueryExtentsReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.boundingShaped = ShapeOf(window, ShapeBounding) != nullptr;
  reply.clipShaped = ShapeOf(window, ShapeClip) != nullptr;
  reply.xBoundingShape = bounding.x1;
  reply.yBoundingShape = bounding.y1;
  reply.widthBoundingShape = static_cast<uint16_t>(bounding.x2 - bounding.x1);
  reply.heightBoundingShape = static_cast<uint16_t>(bounding.y2 - bounding.y1);
  reply.xClipShape = clip.x1;
  reply.yClipShape = clip.y1;
  reply.widthClipShape = static_cast<uint16_t>(clip.x2 - clip.x1);
  reply.heightClipShape = static_cast<uint16_t>(clip.y2 - clip.y1);
  return SendReply(client, reply);
}

// The record of `client` in a window's selection list; null when it has none.
ShapeEventRecord** FindSelection(ShapeEventList* head, ClientPtr client) {
  if (!head) return nullptr;
  for (ShapeEventRecord** link = head; *link; link = &(*link)->next)
    if ((*link)->client == client) return link;
  return nullptr;
}

int SelectShapeNotify(ClientPtr client, WindowPtr window, ShapeEventList* head) {
  if (FindSelection(head, client)) return Success;
  auto* record = new (std::nothrow) ShapeEventRecord{nullptr, client, window, FakeClientID(client->index)};
  if (!record) return BadAlloc;
  // On failure AddResource runs the type's delete function, which frees
  // the record (or the head).
  if (!AddResource(record->clientResource, ClientType, record)) return BadAlloc;
  if (!head) {
    head = new (std::nothrow) ShapeEventList{nullptr};
    if (!head || !AddResource(window->drawable.id, EventType, head)) {
      FreeResource(record->clientResource, RT_NONE);
      return BadAlloc;
    }
  }
  record->next = *head;
  *head = record;
  return Success;
}

int ProcShapeSelectInput(ClientPtr client) {
  auto* stuff = RequestExact<xShapeSelectInputReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->window, SecurityWriteAccess, &error);
  if (!window) return error;
  auto* head =
      static_cast<ShapeEventList*>(SecurityLookupIDByType(client, window->drawable.id, EventType, SecurityWriteAccess));
  switch (stuff->enable) {
    case 1:
      return SelectShapeNotify(client, window, head);
    case 0:
      if (ShapeEventRecord** link = FindSelection(head, client)) {
        ShapeEventRecord* record = *link;
        FreeResource(record->clientResource, ClientType);
        *link = record->next;
        delete record;
      }
      return Success;
    default:
      client->errorValue = stuff->enable;
      return BadValue;
  }
}

int ProcShapeInputSelected(ClientPtr client) {
  auto* stuff = RequestExact<xShapeInputSelectedReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->window, SecurityUnknownAccess, &error);
  if (!window) return error;
  auto* head =
      static_cast<ShapeEventList*>(SecurityLookupIDByType(client, window->drawable.id, EventType, SecurityReadAccess));
  xShapeInputSelectedReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.enabled = FindSelection(head, client) != nullptr;
  return SendReply(client, reply);
}

int ProcShapeGetRectangles(ClientPtr client) {
  auto* stuff = RequestExact<xShapeGetRectanglesReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  WindowPtr window = FindWindow(client, stuff->window, SecurityUnknownAccess, &error);
  if (!window) return error;
  if (!ValidKind(stuff->kind)) return BadKind(client, stuff->kind);
  const Box fallback = DefaultShapeBox(window, stuff->kind);
  const RegionPtr shape = ShapeOf(window, stuff->kind);
  const Box* boxes = shape ? miRegionRects(shape) : &fallback;
  const int count = shape ? miRegionNumRects(shape) : 1;
  std::vector<xRectangle> rects;
  try {
    rects.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return BadAlloc;
  }
  for (int i = 0; i < count; i++)
    rects[i] = xRectangle{boxes[i].x1, boxes[i].y1, static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1),
                          static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1)};
  xShapeGetRectanglesReply reply{};
  reply.type = X_Reply;
  reply.ordering = YXBanded;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(count) * sizeof(xRectangle) / 4;
  reply.nrects = static_cast<uint32_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count) {
    client->replySwapProc = CopySwap16Write;
    WriteSwappedDataToClient(client, static_cast<int>(count * sizeof(xRectangle)), rects.data());
  }
  return client->closeException;
}

// ---- Selections' resources -----------------------------------------------------

// The client's end: its record leaves the window's list.
int ShapeFreeClient(void* value, XID) {
  auto* record = static_cast<ShapeEventRecord*>(value);
  auto* head = static_cast<ShapeEventList*>(LookupIDByType(record->window->drawable.id, EventType));
  if (head) {
    for (ShapeEventRecord** link = head; *link; link = &(*link)->next) {
      if (*link == record) {
        *link = record->next;
        break;
      }
    }
  }
  delete record;
  return Success;
}

// The window's end: every selection on it goes, with its client resource.
int ShapeFreeEvents(void* value, XID) {
  auto* head = static_cast<ShapeEventList*>(value);
  for (ShapeEventRecord* record = *head; record;) {
    ShapeEventRecord* next = record->next;
    FreeResource(record->clientResource, ClientType);
    delete record;
    record = next;
  }
  delete head;
  return Success;
}


// ---- On the combined screen ----------------------------------------------------
// While XINERAMA joins the screens, a shape request on a logical window is
// run once per screen with that screen's IDs put into the request (a
// client of either byte order: its request is in the server's order by
// now).

// Runs the plain handler for every screen, from the last down to screen 0,
// with the screen's IDs written over dest (and src, when given); the first
// error ends it. Screen 0 comes last because what follows its change (the
// pointer's confinement to the window) reads every screen's copy.
template <typename Req>
int ReplayPerScreen(ClientPtr client, Req* stuff, ProcFunc plain, const PanoramiXResource* dest,
                    const PanoramiXResource* src) {
  int result = Success;
  for (int s = PanoramiXNumScreens - 1; s >= 0 && result == Success; s--) {
    stuff->dest = dest->info[s];
    if constexpr (requires { stuff->src; })
      if (src) stuff->src = src->info[s];
    result = plain(client);
  }
  return result;
}

int XineramaShapeRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xShapeRectanglesReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* dest =
      PanoramiXFindLogical(client, stuff->dest, XRT_WINDOW, false, SecurityWriteAccess, BadWindow, &status);
  if (!dest) return status;
  return ReplayPerScreen(client, stuff, ProcShapeRectangles, dest, static_cast<PanoramiXResource*>(nullptr));
}

int XineramaShapeMask(ClientPtr client) {
  auto* stuff = RequestExact<xShapeMaskReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* dest =
      PanoramiXFindLogical(client, stuff->dest, XRT_WINDOW, false, SecurityWriteAccess, BadWindow, &status);
  if (!dest) return status;
  PanoramiXResource* src = nullptr;
  if (stuff->src != None) {
    src = PanoramiXFindLogical(client, stuff->src, XRT_PIXMAP, false, SecurityReadAccess, BadPixmap, &status);
    if (!src) return status;
  }
  return ReplayPerScreen(client, stuff, ProcShapeMask, dest, src);
}

int XineramaShapeCombine(ClientPtr client) {
  auto* stuff = RequestExact<xShapeCombineReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* dest =
      PanoramiXFindLogical(client, stuff->dest, XRT_WINDOW, false, SecurityWriteAccess, BadWindow, &status);
  if (!dest) return status;
  PanoramiXResource* src =
      PanoramiXFindLogical(client, stuff->src, XRT_WINDOW, false, SecurityReadAccess, BadWindow, &status);
  if (!src) return status;
  return ReplayPerScreen(client, stuff, ProcShapeCombine, dest, src);
}

int XineramaShapeOffset(ClientPtr client) {
  auto* stuff = RequestExact<xShapeOffsetReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  PanoramiXResource* dest =
      PanoramiXFindLogical(client, stuff->dest, XRT_WINDOW, false, SecurityWriteAccess, BadWindow, &status);
  if (!dest) return status;
  return ReplayPerScreen(client, stuff, ProcShapeOffset, dest, static_cast<PanoramiXResource*>(nullptr));
}

template <ProcFunc Plain, ProcFunc Combined>
int ShapeEntry(ClientPtr client) {
  return !noPanoramiXExtension ? Combined(client) : Plain(client);
}

constexpr EventSwap shapeNotifySwap = EventLayout<xShapeNotifyEvent>("l 4s l 12b");

void SShapeNotifyEvent(xEvent* from, xEvent* to) { SwapEventCopy(from, to, shapeNotifySwap); }

constexpr RequestRow shapeRequests[] = {
    {X_ShapeQueryVersion, ProcShapeQueryVersion, ExactRequest<xShapeQueryVersionReq>(""),
     ReplyLayout<xShapeQueryVersionReply>("2s 20b")},
    {X_ShapeRectangles, ShapeEntry<ProcShapeRectangles, XineramaShapeRectangles>,
     ItemsRequest<xShapeRectanglesReq, xRectangle>("4b l 2s", "4s"), NoReply},
    {X_ShapeMask, ShapeEntry<ProcShapeMask, XineramaShapeMask>, ExactRequest<xShapeMaskReq>("4b l 2s l"), NoReply},
    {X_ShapeCombine, ShapeEntry<ProcShapeCombine, XineramaShapeCombine>, ExactRequest<xShapeCombineReq>("4b l 2s l"),
     NoReply},
    {X_ShapeOffset, ShapeEntry<ProcShapeOffset, XineramaShapeOffset>, ExactRequest<xShapeOffsetReq>("4b l 2s"),
     NoReply},
    {X_ShapeQueryExtents, ProcShapeQueryExtents, ExactRequest<xShapeQueryExtentsReq>("l"),
     ReplyLayout<xShapeQueryExtentsReply>("4b 8s 4b")},
    {X_ShapeSelectInput, ProcShapeSelectInput, ExactRequest<xShapeSelectInputReq>("l 4b"), NoReply},
    {X_ShapeInputSelected, ProcShapeInputSelected, ExactRequest<xShapeInputSelectedReq>("l"),
     ReplyLayout<xShapeInputSelectedReply>("24b")},
    {X_ShapeGetRectangles, ProcShapeGetRectangles, ExactRequest<xShapeGetRectanglesReq>("l 4b"),
     ReplyLayout<xShapeGetRectanglesReply>("l 20b")},
};

void ShapeResetProc(ExtensionRecord*) {}

}  // namespace

RegionPtr CreateBoundingShape(WindowPtr window) { return CreateDefaultShape(window, ShapeBounding); }
RegionPtr CreateClipShape(WindowPtr window) { return CreateDefaultShape(window, ShapeClip); }

int ShapeSetRegion(ClientPtr client, WindowPtr window, int kind, RegionPtr region, int xOff, int yOff) {
  if (!MakeWindowOptional(window)) {
    miRegionDestroy(region);
    return BadAlloc;
  }
  return RegionOperate(client, window, kind, region, ShapeSet, xOff, yOff);
}

void SendShapeNotify(WindowPtr window, int kind) {
  auto* head = static_cast<ShapeEventList*>(LookupIDByType(window->drawable.id, EventType));
  if (!head) return;
  const Box box = ShapeExtents(window, kind);
  xShapeNotifyEvent notify{};
  notify.type = static_cast<uint8_t>(ShapeEventBase + ShapeNotify);
  notify.kind = static_cast<uint8_t>(kind);
  notify.window = window->drawable.id;
  notify.x = box.x1;
  notify.y = box.y1;
  notify.width = static_cast<uint16_t>(box.x2 - box.x1);
  notify.height = static_cast<uint16_t>(box.y2 - box.y1);
  notify.time = currentTime.milliseconds;
  notify.shaped = ShapeOf(window, kind) != nullptr;
  for (ShapeEventRecord* record = *head; record; record = record->next) {
    ClientPtr client = record->client;
    if (client == serverClient || client->gone) continue;
    notify.sequenceNumber = static_cast<uint16_t>(client->sequence);
    xEvent event;
    std::memcpy(&event, &notify, sizeof(event));
    WriteEventsToClient(client, 1, &event);
  }
}

void ShapeExtensionInit() {
  ClientType = CreateNewResourceType(ShapeFreeClient);
  EventType = CreateNewResourceType(ShapeFreeEvents);
  if (!ClientType || !EventType) return;
  ExtensionRecord* extension = AddExtension(ShapeExtensionName, ShapeNumberEvents, 0, shapeRequests, ShapeResetProc);
  if (!extension) return;
  ShapeEventBase = extension->eventBase;
  EventSwapVector[ShapeEventBase + ShapeNotify] = SShapeNotifyEvent;
}

// DAMAGE: damage objects as client resources, each a tracker of the damage
// layer whose reports become DamageNotify events.
#include "extensions/damage/damageext.h"

#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/damage/damageproto.h"
#include "extensions/extinit.h"
#include "miext/damage/damage.h"
#include "os/os.h"
#include "os/output.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

RESTYPE DamageExtType = 0;
int DamageEventBase = 0;
int DamageErrorBase = 0;

namespace {

RESTYPE regionResourceType = 0;
int badRegionError = BadValue;

int clientPrivateIndex = -1;

// One damage object.
struct DamageExtRec {
  DamagePtr tracker;  // null once the damage layer has destroyed it
  DrawablePtr drawable;
  uint8_t level;  // as the client asked, 0 to 3
  ClientPtr client;
  XID id;  // 0 while the resource is being freed
};

struct DamageClientRec {
  uint32_t major, minor;  // agreed by QueryVersion; 0.0 until then
  int critical;
};

DamageClientRec* DamageClientOf(ClientPtr client) {
  if (clientPrivateIndex < 0 || !client->privates) return nullptr;
  return static_cast<DamageClientRec*>(client->privates[clientPrivateIndex].ptr);
}

void DamageClientCallback(CallbackListPtr*, void*, void* data) {
  auto* info = static_cast<ClientStateInfo*>(data);
  if (DamageClientRec* rec = DamageClientOf(info->client)) *rec = {};
}

// ---- Events -------------------------------------------------------------------

void Notify(DamageExtRec* ext, const Box* boxes, int count) {
  ClientPtr client = ext->client;
  if (client->gone) return;
  UpdateCurrentTimeIf();
  xDamageNotifyEvent event{};
  event.type = static_cast<uint8_t>(DamageEventBase + XDamageNotify);
  event.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.drawable = ext->drawable->id;
  event.damage = ext->id;
  event.timestamp = currentTime.milliseconds;
  event.geometryX = ext->drawable->x;
  event.geometryY = ext->drawable->y;
  event.geometryWidth = ext->drawable->width;
  event.geometryHeight = ext->drawable->height;
  const Box whole{0, 0, Clamp16(ext->drawable->width), Clamp16(ext->drawable->height)};
  if (count == 0) {
    boxes = &whole;
    count = 1;
  }
  std::vector<xEvent> events(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    event.level = static_cast<uint8_t>(ext->level | (i < count - 1 ? DamageNotifyMore : 0));
    event.areaX = boxes[i].x1;
    event.areaY = boxes[i].y1;
    event.areaWidth = static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1);
    event.areaHeight = static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1);
    static_assert(sizeof(xEvent) == sizeof(event));
    std::memcpy(&events[i], &event, sizeof(event));
  }
  // Write errors only mark the connection lost; it is closed later, never
  // in the middle of the damage layer's walk.
  WriteEventsToClient(client, count, events.data());
  if (DamageClientRec* rec = DamageClientOf(client); rec && rec->critical > 0) {
    SetCriticalOutputPending();
    client->priority = SMART_MAX_PRIORITY;
  }
}

void DamageExtReport(DamagePtr, RegionPtr region, void* closure) {
  auto* ext = static_cast<DamageExtRec*>(closure);
  switch (ext->level) {
    case DamageReportRawRegion:
    case DamageReportDeltaRegion:
      Notify(ext, miRegionRects(region), miRegionNumRects(region));
      break;
    case DamageReportBoundingBox:
      Notify(ext, &region->extents, 1);
      break;
    default:
      Notify(ext, nullptr, 0);
      break;
  }
}

// The damage layer destroyed the tracker (its drawable went away): the
// object goes with it.
void DamageExtDestroy(DamagePtr, void* closure) {
  auto* ext = static_cast<DamageExtRec*>(closure);
  ext->tracker = nullptr;
  if (ext->id) FreeResource(ext->id, RT_NONE);
}

int FreeDamageExt(void* value, XID) {
  auto* ext = static_cast<DamageExtRec*>(value);
  ext->id = 0;
  if (DamagePtr tracker = ext->tracker) {
    ext->tracker = nullptr;
    DamageDestroy(tracker);  // its destroy procedure sees the cleared id
  }
  Xfree(ext);
  return Success;
}

void SDamageNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xDamageNotifyEvent>("3l 8s");
  SwapEventCopy(from, to, layout);
}

// ---- Requests -------------------------------------------------------------------

// Every request but QueryVersion needs version 1 agreed first, from
// clients of either byte order.
bool VersionAgreed(ClientPtr client) {
  DamageClientRec* rec = DamageClientOf(client);
  return rec && rec->major >= 1;
}

DamageExtRec* LookupDamage(ClientPtr client, XID id, int* error) {
  auto* ext = static_cast<DamageExtRec*>(SecurityLookupIDByType(client, id, DamageExtType, SecurityWriteAccess));
  if (!ext) {
    client->errorValue = id;
    *error = DamageErrorBase + BadDamage;
  }
  return ext;
}

// A Subtract region argument: 0 for none, else an XFIXES region.
bool LookupRegion(ClientPtr client, XID id, RegionPtr* region, int* error) {
  *region = nullptr;
  if (id == 0) return true;
  if (regionResourceType)
    *region = static_cast<RegionPtr>(SecurityLookupIDByType(client, id, regionResourceType, SecurityWriteAccess));
  if (*region) return true;
  client->errorValue = id;
  *error = badRegionError;
  return false;
}

int ProcDamageQueryVersion(ClientPtr client) {
  auto* stuff = RequestExact<xDamageQueryVersionReq>(client);
  if (!stuff) return BadLength;
  xDamageQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (stuff->majorVersion == 0) {
    reply.majorVersion = 0;
    reply.minorVersion = stuff->minorVersion;
  } else {
    reply.majorVersion = DamageMajorVersion;
    reply.minorVersion = DamageMinorVersion;
  }
  if (DamageClientRec* rec = DamageClientOf(client)) {
    rec->major = reply.majorVersion;
    rec->minor = reply.minorVersion;
  }
  return SendReply(client, reply);
}

int ProcDamageCreate(ClientPtr client) {
  auto* stuff = RequestExact<xDamageCreateReq>(client);
  if (!stuff) return BadLength;
  if (!VersionAgreed(client)) return BadRequest;
  if (!LegalNewID(stuff->damage, client)) {
    client->errorValue = stuff->damage;
    return BadIDChoice;
  }
  auto* drawable =
      static_cast<DrawablePtr>(SecurityLookupIDByClass(client, stuff->drawable, RC_DRAWABLE, SecurityReadAccess));
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  if (stuff->level > DamageReportNonEmpty) {
    client->errorValue = stuff->level;
    return BadValue;
  }
  // A screen without the damage layer has no trackers to give.
  if (!DamageSetup(drawable->pScreen)) return BadAlloc;
  auto* ext = static_cast<DamageExtRec*>(Xcalloc(sizeof(DamageExtRec)));
  if (!ext) return BadAlloc;
  *ext = {nullptr, drawable, stuff->level, client, stuff->damage};
  ext->tracker = DamageCreate(DamageExtReport, DamageExtDestroy, static_cast<DamageReportLevel>(stuff->level), false,
                              drawable->pScreen, ext);
  if (!ext->tracker) {
    Xfree(ext);
    return BadAlloc;
  }
  if (!AddResource(stuff->damage, DamageExtType, ext)) return BadAlloc;  // FreeDamageExt ran
  DamageRegister(drawable, ext->tracker);
  // The client hears at once of everything the window shows.
  if (drawable->type == DRAWABLE_WINDOW)
    DamageDamageRegion(drawable, &reinterpret_cast<WindowPtr>(drawable)->borderClip);
  return client->closeException;
}

int ProcDamageDestroy(ClientPtr client) {
  auto* stuff = RequestExact<xDamageDestroyReq>(client);
  if (!stuff) return BadLength;
  if (!VersionAgreed(client)) return BadRequest;
  int error = Success;
  if (!LookupDamage(client, stuff->damage, &error)) return error;
  FreeResource(stuff->damage, RT_NONE);
  return client->closeException;
}

int ProcDamageSubtract(ClientPtr client) {
  auto* stuff = RequestExact<xDamageSubtractReq>(client);
  if (!stuff) return BadLength;
  if (!VersionAgreed(client)) return BadRequest;
  int error = Success;
  DamageExtRec* ext = LookupDamage(client, stuff->damage, &error);
  RegionPtr repair, parts;
  if (!ext || !LookupRegion(client, stuff->repair, &repair, &error) ||
      !LookupRegion(client, stuff->parts, &parts, &error))
    return error;
  // Raw objects accumulate nothing; a tracker gone with its drawable holds
  // nothing either.
  if (ext->level == DamageReportRawRegion || !ext->tracker) return client->closeException;
  DamagePtr tracker = ext->tracker;
  if (repair) {
    if (parts) miIntersect(parts, DamageRegion(tracker), repair);
    if (DamageSubtract(tracker, repair)) DamageExtReport(tracker, DamageRegion(tracker), ext);
  } else {
    if (parts) miRegionCopy(parts, DamageRegion(tracker));
    DamageEmpty(tracker);
  }
  return client->closeException;
}

constexpr RequestRow damageRequests[] = {
    {X_DamageQueryVersion, ProcDamageQueryVersion, ExactRequest<xDamageQueryVersionReq>("2l"),
     ReplyLayout<xDamageQueryVersionReply>("2l 16b")},
    {X_DamageCreate, ProcDamageCreate, ExactRequest<xDamageCreateReq>("2l 4b"), NoReply},
    {X_DamageDestroy, ProcDamageDestroy, ExactRequest<xDamageDestroyReq>("l"), NoReply},
    {X_DamageSubtract, ProcDamageSubtract, ExactRequest<xDamageSubtractReq>("3l"), NoReply},
};

void DamageResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, DamageClientCallback, nullptr);
  DamageExtType = 0;
  clientPrivateIndex = -1;
}

}  // namespace

void DamageUseRegionType(RESTYPE regionType, int badRegion) {
  regionResourceType = regionType;
  badRegionError = badRegion;
}

void DamageExtSetCritical(ClientPtr client, bool critical) {
  if (DamageClientRec* rec = DamageClientOf(client)) rec->critical += critical ? 1 : -1;
}

void DamageExtensionInit() {
  // Trackers live only on screens with the layer; one that cannot get it
  // refuses Create.
  for (int i = 0; i < screenInfo.numScreens; i++) DamageSetup(screenInfo.screens[i]);
  DamageExtType = CreateNewResourceType(FreeDamageExt);
  if (!DamageExtType) return;
  const int index = AllocateClientPrivateIndex();
  if (index < 0 || !AllocateClientPrivate(index, sizeof(DamageClientRec))) return;
  if (!AddCallback(&ClientStateCallback, DamageClientCallback, nullptr)) return;
  ExtensionRecord* extension =
      AddExtension(DamageExtensionName, DamageNumberEvents, DamageNumberErrors, damageRequests, DamageResetProc);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, DamageClientCallback, nullptr);
    return;
  }
  clientPrivateIndex = index;
  DamageEventBase = extension->eventBase;
  DamageErrorBase = extension->errorBase;
  EventSwapVector[DamageEventBase + XDamageNotify] = SDamageNotifyEvent;
}

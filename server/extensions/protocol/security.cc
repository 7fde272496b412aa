// SECURITY: trusted clients make authorizations that untrusted programs
// connect with; the hooks below keep untrusted clients to their own kind's
// resources, away from the keyboard while it types for someone else, and
// from the parts of windows they may not see.
#include "extensions/protocol/security.h"

#include <bit>
#include <cstdarg>
#include <cstring>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/securityproto.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/gc/gc.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

RESTYPE SecurityAuthorizationResType = 0;
RESTYPE RTEventClient = 0;
int SecurityErrorBase = 0;
int SecurityEventBase = 0;
CallbackListPtr SecurityValidateGroupCallback = nullptr;

namespace {

// The major opcode of LBX in this generation, or -1.
int lbxMajorOpcode = -1;

bool Untrusted(const ClientRecord* client) { return client->trustLevel != XSecurityClientTrusted; }

ClientPtr OwnerOf(XID id) {
  const int index = CLIENT_ID(id);
  return index < MAXCLIENTS ? clients[index] : nullptr;
}

// The major opcode of the request the client is making, or 0 when it is
// making none: an access checked for another client's request (the keymap
// a crossing sends it, say) must not read this one's buffer, which may
// hold half a request or have moved.
uint8_t CurrentMajor(const ClientRecord* client) {
  return client == requestingClient && client->requestBuffer ? client->requestBuffer[0] : 0;
}

// ---- Expiry -------------------------------------------------------------------------

uint32_t SecurityAuthorizationExpired(OsTimerPtr, uint32_t, void* arg) {
  auto* auth = static_cast<SecurityAuthorizationRecord*>(arg);
  if (auth->secondsRemaining) {
    const SecurityTimerRound round = SecurityTimerRoundFor(auth->secondsRemaining);
    auth->secondsRemaining = round.secondsRemaining;
    return round.millis;
  }
  // The deletion frees the timer too; the timer list no longer holds it.
  FreeResource(auth->id, RT_NONE);
  return 0;
}

// The authorization has just become unused: it expires after its timeout.
void SecurityStartAuthorizationTimer(SecurityAuthorizationRecord* auth) {
  if (!auth->timeout) return;
  const SecurityTimerRound round = SecurityTimerRoundFor(auth->timeout);
  auth->secondsRemaining = round.secondsRemaining;
  auth->timer = TimerSet(auth->timer, 0, round.millis, SecurityAuthorizationExpired, auth);
}

// ---- Resources --------------------------------------------------------------------

void SendRevokedEvent(ClientPtr client, XID authId) {
  xSecurityAuthorizationRevokedEvent event{};
  event.type = static_cast<uint8_t>(SecurityEventBase + XSecurityAuthorizationRevoked);
  event.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.authId = authId;
  WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
}

int SecurityDeleteAuthorization(void* value, XID) {
  auto* auth = static_cast<SecurityAuthorizationRecord*>(value);
  unsigned short nameLength, dataLength;
  const char* name;
  char* data;
  if (AuthorizationFromID(auth->id, &nameLength, &name, &dataLength, &data))
    RemoveAuthorization(nameLength, name, dataLength, data);
  TimerFree(auth->timer);
  auth->timer = nullptr;

  while (SecurityEventClientRecord* eventClient = auth->eventClients) {
    ClientPtr client = OwnerOf(eventClient->resource);
    if (client && !client->gone) SendRevokedEvent(client, auth->id);
    FreeResource(eventClient->resource, RT_NONE);
    if (auth->eventClients == eventClient) {
      // Its resource was already gone: unlink it here.
      auth->eventClients = eventClient->next;
      Xfree(eventClient);
    }
  }

  for (int i = 1; i < currentMaxClients; i++)
    if (clients[i] && clients[i]->authId == auth->id) CloseDownClient(clients[i]);

  SecurityAudit("revoked authorization ID %d\n", static_cast<int>(auth->id));
  Xfree(auth);
  return Success;
}

int SecurityDeleteAuthorizationEventClient(void* value, XID id) {
  auto* auth = static_cast<SecurityAuthorizationRecord*>(value);
  for (SecurityEventClientRecord** link = &auth->eventClients; *link; link = &(*link)->next) {
    if ((*link)->resource == id) {
      SecurityEventClientRecord* found = *link;
      *link = found->next;
      Xfree(found);
      return 0;
    }
  }
  return -1;
}

// ---- Requests --------------------------------------------------------------------------

int ProcSecurityQueryVersion(ClientPtr client) {
  if (Untrusted(client)) return BadRequest;
  if (!RequestExact<xSecurityQueryVersionReq>(client)) return BadLength;
  xSecurityQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = SecurityMajorVersion;
  reply.minorVersion = SecurityMinorVersion;
  return SendReply(client, reply);
}

// The units a GenerateAuthorization of these counts has.
uint64_t GenerateAuthorizationUnits(const xSecurityGenerateAuthorizationReq* stuff) {
  return 3 + RequestUnits(stuff->nbytesAuthProto) + RequestUnits(stuff->nbytesAuthData) +
         static_cast<uint64_t>(std::popcount(stuff->valueMask));
}

int ProcSecurityGenerateAuthorization(ClientPtr client) {
  if (Untrusted(client)) return BadRequest;
  auto* stuff = RequestAtLeast<xSecurityGenerateAuthorizationReq>(client);
  if (!stuff || client->requestLength != GenerateAuthorizationUnits(stuff)) return BadLength;
  if (stuff->valueMask & ~XSecurityAllAuthorizationAttributes) {
    client->errorValue = stuff->valueMask;
    return BadValue;
  }
  const char* protoName = reinterpret_cast<const char*>(RequestTail(stuff));
  const char* protoData = protoName + 4 * RequestUnits(stuff->nbytesAuthProto);
  const auto* values =
      reinterpret_cast<const uint32_t*>(protoData + 4 * RequestUnits(stuff->nbytesAuthData));

  uint32_t timeout = 60;
  uint32_t trustLevel = XSecurityClientUntrusted;
  XID group = None;
  Mask eventMask = 0;
  if (stuff->valueMask & XSecurityTimeout) timeout = *values++;
  if (stuff->valueMask & XSecurityTrustLevel) {
    trustLevel = *values++;
    if (trustLevel > XSecurityClientUntrusted) {
      client->errorValue = trustLevel;
      return BadValue;
    }
  }
  if (stuff->valueMask & XSecurityGroup) {
    group = *values++;
    if (SecurityValidateGroupCallback && SecurityValidateGroupCallback->list) {
      SecurityValidateGroupInfo info{group, false};
      CallCallbacks(&SecurityValidateGroupCallback, &info);
      if (!info.valid) {
        client->errorValue = group;
        return BadValue;
      }
    }
  }
  if (stuff->valueMask & XSecurityEventMask) {
    eventMask = *values++;
    if (eventMask & ~XSecurityAuthorizationRevokedMask) {
      client->errorValue = eventMask;
      return BadValue;
    }
  }

  unsigned dataLength = 0;
  char* data = nullptr;
  const XID authId =
      GenerateAuthorization(stuff->nbytesAuthProto, protoName, stuff->nbytesAuthData, protoData, &dataLength, &data);
  if (authId == AuthNoMatch) return SecurityErrorBase + XSecurityBadAuthorizationProtocol;
  // The layer's buffer is reused by the next generation: keep a copy.
  char cookie[256];
  if (dataLength > sizeof cookie) dataLength = sizeof cookie;
  std::memcpy(cookie, data, dataLength);
  auto removeAuthorization = [&] {
    RemoveAuthorization(stuff->nbytesAuthProto, protoName, static_cast<unsigned short>(dataLength), cookie);
  };

  auto* auth = static_cast<SecurityAuthorizationRecord*>(Xalloc(sizeof(SecurityAuthorizationRecord)));
  if (!auth) {
    removeAuthorization();
    return BadAlloc;
  }
  *auth = SecurityAuthorizationRecord{authId, timeout, trustLevel, group, 0, 0, nullptr, nullptr};

  if (eventMask) {
    auto* eventClient = static_cast<SecurityEventClientRecord*>(Xalloc(sizeof(SecurityEventClientRecord)));
    if (!eventClient) {
      removeAuthorization();
      Xfree(auth);
      return BadAlloc;
    }
    eventClient->next = nullptr;
    eventClient->mask = eventMask;
    eventClient->resource = FakeClientID(client->index);
    if (!AddResource(eventClient->resource, RTEventClient, auth)) {
      // The delete procedure found nothing to unlink: the record is not on
      // the list yet.
      Xfree(eventClient);
      removeAuthorization();
      Xfree(auth);
      return BadAlloc;
    }
    auth->eventClients = eventClient;
  }
  // On failure the delete procedure has run on the record and freed it.
  if (!AddResource(authId, SecurityAuthorizationResType, auth)) return BadAlloc;

  SecurityStartAuthorizationTimer(auth);

  xSecurityGenerateAuthorizationReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(RequestUnits(dataLength));
  reply.authId = authId;
  reply.dataLength = static_cast<uint16_t>(dataLength);
  WriteReplyToClient(client, sizeof(reply), &reply);
  char padded[sizeof cookie] = {};
  std::memcpy(padded, cookie, dataLength);
  WriteToClient(client, static_cast<int>(4 * RequestUnits(dataLength)), padded);
  // The cookie itself stays out of every log.
  std::memset(cookie, 0, sizeof cookie);
  std::memset(padded, 0, sizeof padded);

  SecurityAudit("client %d generated authorization %d trust %d timeout %d group %d events %d\n", client->index,
                static_cast<int>(authId), static_cast<int>(trustLevel), static_cast<int>(timeout),
                static_cast<int>(group), static_cast<int>(eventMask));
  return client->closeException;
}

int ProcSecurityRevokeAuthorization(ClientPtr client) {
  if (Untrusted(client)) return BadRequest;
  auto* stuff = RequestExact<xSecurityRevokeAuthorizationReq>(client);
  if (!stuff) return BadLength;
  if (!SecurityLookupIDByType(client, stuff->authId, SecurityAuthorizationResType, SecurityDestroyAccess)) {
    client->errorValue = stuff->authId;
    return SecurityErrorBase + XSecurityBadAuthorization;
  }
  FreeResource(stuff->authId, RT_NONE);
  return client->closeException;
}

// The values of a swapped GenerateAuthorization: they begin after the two
// padded strings and run to the end of the request; only words inside the
// request are swapped (the handler refuses a request whose counts reach
// past its end).
int SProcSecurityGenerateAuthorizationValues(ClientPtr client) {
  const auto* stuff = reinterpret_cast<const xSecurityGenerateAuthorizationReq*>(client->requestBuffer);
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  const uint64_t start =
      sizeof(xSecurityGenerateAuthorizationReq) + 4 * (RequestUnits(stuff->nbytesAuthProto) +
                                                        RequestUnits(stuff->nbytesAuthData));
  if (start < bytes) SwapLongs(reinterpret_cast<uint32_t*>(client->requestBuffer + start), (bytes - start) / 4);
  return Success;
}

constexpr RequestSwap GenerateAuthorizationSwap() {
  RequestSwap d = VariableRequest<xSecurityGenerateAuthorizationReq>("2s l");
  d.fixup = SProcSecurityGenerateAuthorizationValues;
  return d;
}

constexpr RequestRow securityRequests[] = {
    {X_SecurityQueryVersion, ProcSecurityQueryVersion, ExactRequest<xSecurityQueryVersionReq>("2s"),
     ReplyLayout<xSecurityQueryVersionReply>("2s 20b")},
    {X_SecurityGenerateAuthorization, ProcSecurityGenerateAuthorization, GenerateAuthorizationSwap(),
     ReplyLayout<xSecurityGenerateAuthorizationReply>("l s 18b")},
    {X_SecurityRevokeAuthorization, ProcSecurityRevokeAuthorization, ExactRequest<xSecurityRevokeAuthorizationReq>("l"),
     NoReply},
};

void SwapSecurityAuthorizationRevokedEvent(xEvent* from, xEvent* to) {
  const auto* in = reinterpret_cast<const uint8_t*>(from);
  auto* out = reinterpret_cast<uint8_t*>(to);
  std::memcpy(out, in, kEventSize);
  SwapField16(out + 2);
  SwapField32(out + 4);
}

// ---- Clients ------------------------------------------------------------------------

void SecurityClientStateCallback(CallbackListPtr*, void*, void* callData) {
  ClientPtr client = static_cast<ClientStateInfo*>(callData)->client;
  switch (client->state) {
    case ClientStateRunning: {
      client->authId = AuthorizationIDOfClient(client);
      auto* auth =
          static_cast<SecurityAuthorizationRecord*>(LookupIDByType(client->authId, SecurityAuthorizationResType));
      if (!auth) return;
      if (auth->refcnt++ == 0 && auth->timer) TimerCancel(auth->timer);
      client->trustLevel = auth->trustLevel;
      if (Untrusted(client)) {
        client->checkAccess = SecurityCheckResourceIDAccess;
        client->requestVector = client->swapped ? SwappedUntrustedProcVector : UntrustedProcVector;
      }
      return;
    }
    case ClientStateRetained:
    case ClientStateGone: {
      auto* auth =
          static_cast<SecurityAuthorizationRecord*>(LookupIDByType(client->authId, SecurityAuthorizationResType));
      if (auth && auth->refcnt && --auth->refcnt == 0) SecurityStartAuthorizationTimer(auth);
      return;
    }
    default:
      return;
  }
}

void SecurityResetProc(ExtensionRecord*) {
  SecurityFreePropertyAccessList();
  SecurityFreeSitePolicyStrings();
  DeleteCallback(&ClientStateCallback, SecurityClientStateCallback, nullptr);
}

// ---- Resource access ---------------------------------------------------------------

void SecurityAuditResourceIDAccess(ClientPtr client, XID id) {
  const int major = CurrentMajor(client);
  const int owner = CLIENT_ID(id);
  if ((major == X_ChangeProperty || major == X_DeleteProperty || major == X_GetProperty) &&
      client->requestLength >= 3) {
    Atom property;
    std::memcpy(&property, client->requestBuffer + 8, sizeof property);
    const char* name = NameForAtom(property);
    SecurityAudit("client %d attempted request %d with window 0x%x property %s of client %d\n", client->index, major,
                  static_cast<unsigned>(id), name ? name : "unknown", owner);
  } else {
    SecurityAudit("client %d attempted request %d with resource 0x%x of client %d\n", client->index, major,
                  static_cast<unsigned>(id), owner);
  }
}

uint32_t RequestWord(const ClientRecord* client, size_t offset) {
  uint32_t v;
  std::memcpy(&v, client->requestBuffer + offset, sizeof v);
  return v;
}

// Which requests an untrusted client may make on a root window (or another
// window or drawable the server owns).
bool ServerDrawableRequestAllowed(const ClientRecord* client) {
  const int major = CurrentMajor(client);
  switch (major) {
    case X_CreateWindow:
    case X_GetWindowAttributes:
    case X_ListProperties:
    case X_GrabPointer:
    case X_UngrabButton:
    case X_CreatePixmap:
    case X_CreateGC:
    case X_CreateColormap:
    case X_QueryBestSize:
      return true;
    case X_ChangeWindowAttributes: {
      // Only the selection of property and structure changes.
      if (client->requestLength < 4) return false;
      constexpr Mask allowed = PropertyChangeMask | StructureNotifyMask;
      return RequestWord(client, 8) == CWEventMask && (RequestWord(client, 12) & ~allowed) == 0;
    }
    case X_SendEvent: {
      // The events a window manager's clients send to the root.
      if (client->requestLength < 4) return false;
      const uint32_t mask = RequestWord(client, 8);
      const uint8_t type = client->requestBuffer[12] & 0x7f;
      return client->requestBuffer[1] != 1 &&
             (mask == StructureNotifyMask || mask == (SubstructureNotifyMask | SubstructureRedirectMask) ||
              mask == ColormapChangeMask) &&
             (type == UnmapNotify || type == ConfigureRequest || type == ClientMessage);
    }
    default:
      // LBX's property requests go through the property rules.
      return major == lbxMajorOpcode && (client->requestBuffer[1] == 23 || client->requestBuffer[1] == 24);
  }
}

}  // namespace

void* SecurityCheckResourceIDAccess(ClientPtr client, XID id, RESTYPE rtype, Mask accessMode, void* resource) {
  if (accessMode == SecurityUnknownAccess) return resource;
  switch (CurrentMajor(client)) {
    case X_GetGeometry:
    case X_QueryTree:
    case X_ChangeProperty:
    case X_DeleteProperty:
    case X_GetProperty:
    case X_ListProperties:
    case X_TranslateCoords:
    case X_RotateProperties:
      return resource;
    default:
      break;
  }
  if (CLIENT_ID(id) != 0) {
    ClientPtr owner = OwnerOf(id);
    if (owner && owner->trustLevel == client->trustLevel) return resource;
    if (rtype == RT_COLORMAP && XagDefaultColormap(client) == id)
      return resource;
  } else if (rtype == RT_WINDOW || (rtype & RC_DRAWABLE)) {
    if (ServerDrawableRequestAllowed(client)) return resource;
  } else if (rtype == SecurityAuthorizationResType) {
    if (static_cast<SecurityAuthorizationRecord*>(resource)->trustLevel == client->trustLevel) return resource;
  } else if (rtype == RT_COLORMAP) {
    return resource;
  }
  SecurityAuditResourceIDAccess(client, id);
  return nullptr;
}

bool SecurityCheckDeviceAccess(ClientPtr client, DeviceIntRec* device, bool fromRequest) {
  if (!client || !Untrusted(client) || !device || device != inputInfo.keyboard) return true;
  const int major = CurrentMajor(client);
  if (fromRequest &&
      (major == X_ChangeKeyboardMapping || major == X_ChangeKeyboardControl || major == X_SetModifierMapping)) {
    SecurityAudit("client %d attempted request %d\n", client->index, major);
    return false;
  }
  if (device->grab) {
    ClientPtr grabber = OwnerOf(device->grab->resource);
    return grabber && Untrusted(grabber);
  }

  // Who would get the keys typed now: walk up from where they start.
  bool untrustedReceiver = false;
  FocusClassPtr focus = device->focus;
  WindowPtr focusWindow = focus ? focus->win : NoneWin;
  if (focusWindow != NoneWin && focusWindow != FollowKeyboardWin) {
    WindowPtr start;
    WindowPtr stop = nullptr;
    WindowPtr sprite = GetSpriteWindow();
    if (focusWindow == PointerRootWin) {
      start = sprite;
    } else {
      start = sprite && (sprite == focusWindow || IsParent(focusWindow, sprite)) ? sprite : focusWindow;
      stop = focusWindow->parent;
    }
    constexpr Mask keyMask = KeyPressMask | KeyReleaseMask;
    for (WindowPtr w = start; w && w != stop; w = w->parent) {
      bool receivers = false;
      if (w->eventMask & keyMask) {
        receivers = true;
        ClientPtr owner = OwnerOf(w->drawable.id);
        if (owner && Untrusted(owner)) untrustedReceiver = true;
      }
      if (wOtherEventMasks(w) & keyMask) {
        receivers = true;
        for (OtherClientsPtr other = w->optional ? w->optional->otherClients : nullptr; other && !untrustedReceiver;
             other = other->next) {
          if (!(other->mask & keyMask)) continue;
          ClientPtr owner = OwnerOf(other->resource);
          if (owner && Untrusted(owner)) untrustedReceiver = true;
        }
      }
      if (receivers || (wDontPropagateMask(w) & keyMask)) break;
    }
  }
  if (untrustedReceiver) return true;
  const char* name = device->name ? device->name : "unnamed";
  if (fromRequest)
    SecurityAudit("client %d attempted request %d device %d (%s)\n", client->index, major, device->id, name);
  else
    SecurityAudit("client %d attempted to access device %d (%s)\n", client->index, device->id, name);
  return false;
}

bool SecuritySameLevel(ClientPtr client, XID authId) {
  auto* auth = static_cast<SecurityAuthorizationRecord*>(LookupIDByType(authId, SecurityAuthorizationResType));
  const unsigned level = auth ? auth->trustLevel : XSecurityClientTrusted;
  return client->trustLevel == level;
}

void SecurityExtensionInit() {
  SecurityAuthorizationResType = CreateNewResourceType(SecurityDeleteAuthorization);
  RTEventClient = CreateNewResourceType(SecurityDeleteAuthorizationEventClient);
  if (!SecurityAuthorizationResType || !RTEventClient) return;
  RTEventClient |= RC_NEVERRETAIN;
  if (!AddCallback(&ClientStateCallback, SecurityClientStateCallback, nullptr)) return;
  ExtensionRecord* ext = AddExtension(SecurityExtensionName, XSecurityNumberEvents, XSecurityNumberErrors,
                                      securityRequests, SecurityResetProc);
  if (!ext) {
    DeleteCallback(&ClientStateCallback, SecurityClientStateCallback, nullptr);
    return;
  }
  SecurityErrorBase = ext->errorBase;
  SecurityEventBase = ext->eventBase;
  EventSwapVector[SecurityEventBase] = SwapSecurityAuthorizationRevokedEvent;

  ExtensionRecord* lbx = CheckExtension("LBX");
  lbxMajorOpcode = lbx ? lbx->base : -1;

  // The core's handlers consult the trust level themselves; every
  // extension entry nobody declared safe refuses untrusted clients.
  for (int i = 0; i < EXTENSION_BASE; i++) {
    UntrustedProcVector[i] = ProcVector[i];
    SwappedUntrustedProcVector[i] = SwappedProcVector[i];
  }
  for (int i = EXTENSION_BASE; i < 256; i++) {
    if (!UntrustedProcVector[i]) UntrustedProcVector[i] = ProcBadRequest;
    if (!SwappedUntrustedProcVector[i]) SwappedUntrustedProcVector[i] = ProcBadRequest;
  }

  SecurityMaxPropertyName = 0;
  SecurityLoadPropertyAccessList();
}

void SecurityAudit(const char* format, ...) {
  if (auditTrailLevel < 4) return;
  va_list args;
  va_start(args, format);
  VAuditF(format, args);
  va_end(args);
}

void SecurityCensorImage(ClientPtr, RegionPtr visible, long bytesPerLine, DrawablePtr drawable, int x, int y,
                         int width, int height, unsigned format, char* image) {
  ScreenPtr screen = drawable->pScreen;
  // The band's box, narrowed with the one checked clamp: the caller has
  // already kept it inside the drawable.
  Box box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
  Region hidden;
  miRegionInit(&hidden, &box, 1);
  const bool subtracted = miSubtract(&hidden, &hidden, visible);
  if (subtracted && !miRegionNotEmpty(&hidden)) {
    miRegionUninit(&hidden);
    return;
  }
  const int count = miRegionNumRects(&hidden);
  const Box* boxes = miRegionRects(&hidden);
  auto* rects = subtracted ? static_cast<xRectangle*>(Xalloc(static_cast<long>(count) * sizeof(xRectangle))) : nullptr;
  const bool zPixmap = format == ZPixmap;
  const int depth = zPixmap ? drawable->depth : 1;
  PixmapPtr band = rects ? GetScratchPixmapHeader(screen, width, height, depth, zPixmap ? drawable->bitsPerPixel : 1,
                                                  static_cast<int>(bytesPerLine), image)
                         : nullptr;
  GCPtr gc = band ? GetScratchGC(static_cast<unsigned>(depth), screen) : nullptr;
  if (gc) {
    for (int i = 0; i < count; i++)
      rects[i] = {static_cast<int16_t>(boxes[i].x1 - x), static_cast<int16_t>(boxes[i].y1 - y),
                  static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1), static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1)};
    ValidateGC(&band->drawable, gc);
    gc->ops->PolyFillRect(&band->drawable, gc, count, rects);
    FreeScratchGC(gc);
  } else {
    // Whatever could not be had, the client sees nothing of the band.
    std::memset(image, 0, static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height));
  }
  if (band) FreeScratchPixmapHeader(band);
  Xfree(rects);
  miRegionUninit(&hidden);
}

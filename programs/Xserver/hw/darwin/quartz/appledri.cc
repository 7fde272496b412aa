// The "Apple-DRI" extension: local clients ask whether direct rendering is
// possible, make and drop surfaces for their drawables, and hear when one
// changes or is destroyed. Clients of the other byte order are served only
// the version query, and only on this machine.
#include <cstdint>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/access.h"
#include "os/os.h"
#include "os/output.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/dri.h"
#include "proto/xproto.h"

namespace {

struct xAppleDRIReq {
  uint8_t reqType, driReqType;
  uint16_t length;
};
struct xAppleDRIScreenReq {  // query direct rendering capable
  uint8_t reqType, driReqType;
  uint16_t length;
  uint32_t screen;
};
struct xAppleDRICreateSurfaceReq {
  uint8_t reqType, driReqType;
  uint16_t length;
  uint32_t screen, drawable, clientId;
};
struct xAppleDRIScreenWordReq {  // destroy surface (drawable), authenticate (magic)
  uint8_t reqType, driReqType;
  uint16_t length;
  uint32_t screen, value;
};
struct xAppleDRICapableReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t isCapable;
  uint8_t pad[23];
};
struct xAppleDRICreateSurfaceReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t key0, key1, surfaceId;
  uint8_t pad[12];
};
struct xAppleDRIAuthReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t authenticated;
  uint8_t pad[20];
};

enum : uint8_t {
  X_AppleDRIQueryVersion = 0,
  X_AppleDRIQueryDirectRenderingCapable = 1,
  X_AppleDRICreateSurface = 2,
  X_AppleDRIDestroySurface = 3,
  X_AppleDRIAuthConnection = 4,
};
constexpr int kSurfaceNotify = 3;
enum : int { ClientNotLocal = 0 };

int eventBase, errorBase;

// Requests 2 to 4: refused to remote clients and not served to clients of
// the other byte order; the screen must exist.
int Refusal(ClientPtr client, uint32_t screen) {
  if (!quartzClientIsLocal(client)) return errorBase + ClientNotLocal;
  if (client->swapped) return BadRequest;
  if (screen >= static_cast<uint32_t>(screenInfo.numScreens)) {
    client->errorValue = screen;
    return BadValue;
  }
  return Success;
}

template <typename Reply>
int Send(ClientPtr client, Reply& reply) {
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  return SendReply(client, reply);
}

int ProcQueryVersion(ClientPtr client) {
  // A client of the other byte order must be local even for this.
  if (client->swapped && !quartzClientIsLocal(client)) return errorBase + ClientNotLocal;
  if (!RequestExact<xAppleDRIReq>(client)) return BadLength;
  return SendQuartzVersion(client, 1, 0);
}

int ProcQueryDirectRenderingCapable(ClientPtr client) {
  auto* stuff = RequestExact<xAppleDRIScreenReq>(client);
  if (client->swapped) return BadRequest;
  if (!stuff) return BadLength;
  if (stuff->screen >= static_cast<uint32_t>(screenInfo.numScreens)) {
    client->errorValue = stuff->screen;
    return BadValue;
  }
  bool capable = false;
  DRIQueryDirectRenderingCapable(screenInfo.screens[stuff->screen], &capable);
  xAppleDRICapableReply reply{};
  reply.isCapable = capable && quartzClientIsLocal(client);
  return Send(client, reply);
}

// The notification a create request installs: data is the client's index.
void NotifyClient(void* data, uint32_t surfaceId, int kind) {
  const auto index = static_cast<int>(reinterpret_cast<intptr_t>(data));
  if (index <= 0 || index >= currentMaxClients) return;
  ClientPtr client = clients[index];
  if (!client || client->state == ClientStateGone || !eventBase) return;
  WriteQuartzNotifyEvent(client, eventBase + kSurfaceNotify, kind, surfaceId);
}
void* ClientData(ClientPtr client) { return reinterpret_cast<void*>(static_cast<intptr_t>(client->index)); }

// A client that leaves hears of no surface again: its slot may be another
// client's next.
void DRIClientCallback(CallbackListPtr*, void*, void* data) {
  ClientPtr client = static_cast<ClientStateInfo*>(data)->client;
  if (client->state == ClientStateGone || client->state == ClientStateRetained)
    DRIForgetNotify(NotifyClient, ClientData(client));
}

int ProcCreateSurface(ClientPtr client) {
  auto* stuff = RequestExact<xAppleDRICreateSurfaceReq>(client);
  if (int refused = Refusal(client, stuff ? stuff->screen : 0)) return refused;
  if (!stuff) return BadLength;
  DrawablePtr drawable = SecurityLookupDrawable(stuff->drawable, client, SecurityReadAccess);
  if (!drawable) return BadValue;
  uint32_t surfaceId = 0, key[2] = {0, 0};
  if (!DRICreateSurface(screenInfo.screens[stuff->screen], stuff->drawable, drawable, stuff->clientId, &surfaceId,
                        key, NotifyClient, ClientData(client)))
    return BadValue;
  xAppleDRICreateSurfaceReply reply{};
  reply.key0 = key[0];
  reply.key1 = key[1];
  reply.surfaceId = surfaceId;
  return Send(client, reply);
}

int ProcDestroySurface(ClientPtr client) {
  auto* stuff = RequestExact<xAppleDRIScreenWordReq>(client);
  if (int refused = Refusal(client, stuff ? stuff->screen : 0)) return refused;
  if (!stuff) return BadLength;
  DrawablePtr drawable = SecurityLookupDrawable(stuff->value, client, SecurityReadAccess);
  if (!drawable) return BadValue;
  if (!DRIDestroySurface(screenInfo.screens[stuff->screen], stuff->value, drawable, NotifyClient, ClientData(client)))
    return BadValue;
  return Success;
}

int ProcAuthConnection(ClientPtr client) {
  auto* stuff = RequestExact<xAppleDRIScreenWordReq>(client);
  if (int refused = Refusal(client, stuff ? stuff->screen : 0)) return refused;
  if (!stuff) return BadLength;
  xAppleDRIAuthReply reply{};
  reply.authenticated = 1;  // a local connection needs nothing more
  return Send(client, reply);
}

// Clients of the other byte order reach only the version query.
constexpr RequestRow appleDRIRequests[] = {
    {X_AppleDRIQueryVersion, ProcQueryVersion, ExactRequest<xAppleDRIReq>(""),
     ReplyLayout<xQuartzQueryVersionReply>(kQuartzVersionReplyLayout)},
    {X_AppleDRIQueryDirectRenderingCapable, ProcQueryDirectRenderingCapable, LengthOnlyRequest<xAppleDRIScreenReq>(),
     ReplyLayout<xAppleDRICapableReply>("24b")},
    {X_AppleDRICreateSurface, ProcCreateSurface, LengthOnlyRequest<xAppleDRICreateSurfaceReq>(),
     ReplyLayout<xAppleDRICreateSurfaceReply>("3l 12b")},
    {X_AppleDRIDestroySurface, ProcDestroySurface, LengthOnlyRequest<xAppleDRIScreenWordReq>(), NoReply},
    {X_AppleDRIAuthConnection, ProcAuthConnection, LengthOnlyRequest<xAppleDRIScreenWordReq>(),
     ReplyLayout<xAppleDRIAuthReply>("l 20b")},
};

void AppleDRIResetProc(ExtensionRecord*) { DeleteCallback(&ClientStateCallback, DRIClientCallback, nullptr); }

}  // namespace

void AppleDRIExtensionInit() {
  eventBase = errorBase = 0;
  if (!DRIExtensionInit() || !AddCallback(&ClientStateCallback, DRIClientCallback, nullptr)) return;
  ExtensionRecord* extension = AddExtension("Apple-DRI", 4, 2, appleDRIRequests, AppleDRIResetProc);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, DRIClientCallback, nullptr);
    return;
  }
  eventBase = extension->eventBase;
  errorBase = extension->errorBase;
  EventSwapVector[eventBase + kSurfaceNotify] = SQuartzNotifyEvent;
}

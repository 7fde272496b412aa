// XC-APPGROUP: groups of clients with a screen of their own and, when they
// have a leader, their top-level map and configure requests sent to it.
#include "extensions/protocol/appgroup.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "extensions/protocol/security.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "os/os.h"
#include "proto/appgrpproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/window.h"

AppGroupPtr appGrpList = nullptr;
RESTYPE RT_APPGROUP = 0;
int XagErrorBase = 0;
int XagCallbackRefCount = 0;

namespace {

constexpr Pixel kNoPixel = ~Pixel{0};

AppGroupPtr GroupOf(ClientPtr client) { return client ? client->appGroup : nullptr; }

bool IsMember(const AppGroupRec* group, const ClientRecord* client) {
  for (uint32_t i = 0; i < group->nclients; i++)
    if (group->clients[i] == client) return true;
  return false;
}

void LeaveGroup(AppGroupPtr group, ClientPtr client) {
  for (uint32_t i = 0; i < group->nclients; i++) {
    if (group->clients[i] != client) continue;
    std::memmove(&group->clients[i], &group->clients[i + 1], (group->nclients - i - 1) * sizeof(ClientPtr));
    group->nclients--;
    client->appGroup = nullptr;
    return;
  }
}

// The group an authorization ID names, if any.
AppGroupPtr GroupOfAuthorization(XID authId) {
  if (authId == 0 || authId == ~XID{0} || SecurityAuthorizationResType == 0) return nullptr;
  auto* authorization = static_cast<SecurityAuthorizationRecord*>(
      SecurityLookupIDByType(nullptr, authId, SecurityAuthorizationResType, SecurityReadAccess));
  if (!authorization) return nullptr;
  const XID wanted = authorization->group;
  for (AppGroupPtr group = appGrpList; group; group = group->next)
    if (group->appgroupId == wanted) return group;
  return nullptr;
}

void Unlink(AppGroupPtr group) {
  for (AppGroupPtr* link = &appGrpList; *link; link = &(*link)->next)
    if (*link == group) {
      *link = group->next;
      return;
    }
}

void CallbackUnused() {
  if (--XagCallbackRefCount == 0) DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
  if (XagCallbackRefCount < 0) XagCallbackRefCount = 0;
}

// ---- Requests -------------------------------------------------------------

int ProcXagQueryVersion(ClientPtr client) {
  if (!RequestExact<xXagQueryVersionReq>(client)) return BadLength;
  xXagQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.server_major_version = XagMajorVersion;
  reply.server_minor_version = XagMinorVersion;
  return SendReply(client, reply);
}

// The attributes of a new group are consistent with the screen of its
// default root; Success or the error to give.
int CheckAttributes(ClientPtr client, const AppGroupRec* group) {
  auto* root = static_cast<WindowPtr>(LookupIDByType(group->defaultRoot, RT_WINDOW));
  if (!root || root->parent || WindowTable[root->drawable.pScreen->myNum] != root) {
    client->errorValue = group->defaultRoot;
    return BadWindow;
  }
  ScreenPtr screen = root->drawable.pScreen;
  if (group->rootVisual) {
    bool found = false;
    for (int d = 0; d < screen->numDepths && !found; d++) {
      const DepthRecord& depth = screen->allowedDepths[d];
      for (int v = 0; v < depth.numVids && !found; v++) found = depth.vids[v] == group->rootVisual;
    }
    if (!found) {
      client->errorValue = group->rootVisual;
      return BadMatch;
    }
  }
  if (group->defaultColormap) {
    auto* colormap = static_cast<ColormapRec*>(LookupIDByType(group->defaultColormap, RT_COLORMAP));
    if (!colormap || colormap->pScreen != screen) {
      client->errorValue = group->defaultColormap;
      return BadColor;
    }
    const VisualID wanted = group->rootVisual ? group->rootVisual : screen->rootVisual;
    if (colormap->pVisual->vid != wanted) {
      client->errorValue = group->defaultColormap;
      return BadMatch;
    }
  }
  return Success;
}

int ProcXagCreate(ClientPtr client) {
  auto* stuff = RequestAtLeast<xXagCreateReq>(client);
  if (!stuff) return BadLength;
  const uint32_t mask = stuff->attrib_mask & XagAllAttributes;
  const uint64_t values = static_cast<uint64_t>(std::popcount(mask));
  if (RequestTailBytes<xXagCreateReq>(client) < 4 * values) return BadLength;
  if (!LegalNewID(stuff->app_group, client)) {
    client->errorValue = stuff->app_group;
    return BadIDChoice;
  }
  auto* group = static_cast<AppGroupPtr>(Xcalloc(sizeof(AppGroupRec)));
  if (!group) return BadAlloc;
  group->appgroupId = stuff->app_group;
  group->blackPixel = group->whitePixel = kNoPixel;
  group->next = appGrpList;
  appGrpList = group;

  const uint8_t* value = RequestTail(stuff);
  for (uint32_t bit = 1; bit <= XagAppGroupLeaderMask; bit <<= 1) {
    if (!(mask & bit)) continue;
    uint32_t v;
    std::memcpy(&v, value, 4);
    value += 4;
    switch (bit) {
      case XagSingleScreenMask:
        group->singleScreen = v;
        break;
      case XagDefaultRootMask:
        group->defaultRoot = v;
        break;
      case XagRootVisualMask:
        group->rootVisual = v;
        break;
      case XagDefaultColormapMask:
        group->defaultColormap = v;
        break;
      case XagBlackPixelMask:
        group->blackPixel = v;
        break;
      case XagWhitePixelMask:
        group->whitePixel = v;
        break;
      case XagAppGroupLeaderMask:
        // Its value is present and means nothing: asking makes the leader.
        group->leader = client;
        break;
    }
  }

  int error = CheckAttributes(client, group);
  if (error == Success && group->singleScreen && !XagMakeConnectionBlock(group)) error = BadAlloc;
  if (error != Success) {
    XagAppGroupFree(group, 0);
    return error;
  }
  // A failed addition has already freed the group.
  if (!AddResource(stuff->app_group, RT_APPGROUP, group)) return BadAlloc;
  if (XagCallbackRefCount++ == 0) AddCallback(&ClientStateCallback, XagClientStateChange, nullptr);
  return client->closeException;
}

// The group an XagDestroy or XagGetAttr names, or null with the error value set.
AppGroupPtr LookupGroup(ClientPtr client, XID id) {
  auto* group = static_cast<AppGroupPtr>(SecurityLookupIDByType(client, id, RT_APPGROUP, SecurityReadAccess));
  if (!group) client->errorValue = id;
  return group;
}

int ProcXagDestroy(ClientPtr client) {
  auto* stuff = RequestExact<xXagIdReq>(client);
  if (!stuff) return BadLength;
  if (!LookupGroup(client, stuff->id)) return XagErrorBase + XagBadAppGroup;
  // Destroying a group with a leader closes its members, which may include
  // the requester: its record is not touched once it may be gone.
  const int index = client->index;
  FreeResource(stuff->id, RT_NONE);
  CallbackUnused();
  if (clients[index] != client) {
    isItTimeToYield = true;
    return Success;
  }
  return client->closeException;
}

int ProcXagGetAttr(ClientPtr client) {
  auto* stuff = RequestExact<xXagIdReq>(client);
  if (!stuff) return BadLength;
  AppGroupPtr group = LookupGroup(client, stuff->id);
  if (!group) return XagErrorBase + XagBadAppGroup;
  xXagGetAttrReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.default_root = group->defaultRoot;
  reply.root_visual = group->rootVisual;
  reply.default_colormap = group->defaultColormap;
  reply.black_pixel = group->blackPixel;
  reply.white_pixel = group->whitePixel;
  reply.single_screen = static_cast<uint8_t>(group->singleScreen);
  reply.app_group_leader = group->leader ? 1 : 0;
  return SendReply(client, reply);
}

int ProcXagQuery(ClientPtr client) {
  auto* stuff = RequestExact<xXagIdReq>(client);
  if (!stuff) return BadLength;
  ClientPtr owner = LookupClient(stuff->id, client);
  AppGroupPtr found = nullptr;
  if (owner)
    for (AppGroupPtr group = appGrpList; group && !found; group = group->next)
      if (IsMember(group, owner)) found = group;
  if (!found) {
    client->errorValue = stuff->id;
    return BadMatch;
  }
  xXagQueryReply reply{};
  reply.type = X_Reply;
  reply.sequence_number = static_cast<uint16_t>(client->sequence);
  reply.app_group = found->appgroupId;
  return SendReply(client, reply);
}

int ProcXagCreateAssoc(ClientPtr client) {
  auto* stuff = RequestExact<xXagCreateAssocReq>(client);
  if (!stuff) return BadLength;
  // Only X11 windows exist here, and they need no association.
  if (stuff->window_type != XagWindowTypeX11) return BadMatch;
  return client->closeException;
}

int ProcXagDestroyAssoc(ClientPtr client) {
  if (!RequestExact<xXagIdReq>(client)) return BadLength;
  return client->closeException;
}

constexpr RequestRow xagRequests[] = {
    {X_XagQueryVersion, ProcXagQueryVersion, ExactRequest<xXagQueryVersionReq>("2s"),
     ReplyLayout<xXagQueryVersionReply>("2s 20b")},
    {X_XagCreate, ProcXagCreate, VariableRequest<xXagCreateReq>("2l", ListRule::Card32), NoReply},
    {X_XagDestroy, ProcXagDestroy, ExactRequest<xXagIdReq>("l"), NoReply},
    {X_XagGetAttr, ProcXagGetAttr, ExactRequest<xXagIdReq>("l"), ReplyLayout<xXagGetAttrReply>("5l 4b")},
    {X_XagQuery, ProcXagQuery, ExactRequest<xXagIdReq>("l"), ReplyLayout<xXagQueryReply>("l 20b")},
    {X_XagCreateAssoc, ProcXagCreateAssoc, ExactRequest<xXagCreateAssocReq>("l 2s"), NoReply},
    {X_XagDestroyAssoc, ProcXagDestroyAssoc, ExactRequest<xXagIdReq>("l"), NoReply},
};

void XagResetProc(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, XagClientStateChange, nullptr);
  XagCallbackRefCount = 0;
  // A group still here belongs to a retained client: it goes through its
  // resource, so that the resource database does not free it again.
  while (AppGroupPtr group = appGrpList) {
    FreeResource(group->appgroupId, RT_NONE);
    if (appGrpList == group) XagAppGroupFree(group, 0);
  }
}

}  // namespace

// ---- The group's set-up block ------------------------------------------------

bool XagMakeConnectionBlock(AppGroupPtr group) {
  const auto* block = reinterpret_cast<const uint8_t*>(ConnectionInfo);
  if (!block) return false;
  const size_t total = static_cast<size_t>(connSetupPrefix.length) << 2;
  const size_t start = static_cast<size_t>(connBlockScreenStart);
  if (start > total) return false;
  const int numScreens = block[offsetof(xConnSetup, numRoots)];
  const int numVideo = screenInfo.numVideoScreens < 0 ? numScreens : screenInfo.numVideoScreens;

  // Where each screen's part starts and how long it is.
  struct Part {
    size_t offset, length;
  };
  std::vector<Part> parts;
  size_t at = start;
  for (int i = 0; i < numScreens; i++) {
    if (total - at < sizeof(xWindowRoot)) return false;
    const size_t first = at;
    const int nDepths = block[at + offsetof(xWindowRoot, nDepths)];
    at += sizeof(xWindowRoot);
    for (int d = 0; d < nDepths; d++) {
      if (total - at < sizeof(xDepth)) return false;
      uint16_t nVisuals;
      std::memcpy(&nVisuals, block + at + offsetof(xDepth, nVisuals), 2);
      at += sizeof(xDepth);
      if ((total - at) / sizeof(xVisualType) < nVisuals) return false;
      at += size_t{nVisuals} * sizeof(xVisualType);
    }
    parts.push_back({first, at - first});
  }

  int chosen = -1;
  for (int i = 0; i < numScreens && i < numVideo && chosen < 0; i++) {
    uint32_t rootId;
    std::memcpy(&rootId, block + parts[i].offset, 4);
    if (rootId == group->defaultRoot) chosen = i;
  }
  if (chosen < 0) return false;

  size_t size = start + parts[chosen].length;
  for (int i = numVideo; i < numScreens; i++) size += parts[i].length;
  if (size > 0xFFFFu * 4u) return false;
  auto* out = static_cast<uint8_t*>(Xalloc(static_cast<long>(size)));
  if (!out) return false;
  std::memcpy(out, block, start);
  out[offsetof(xConnSetup, numRoots)] = static_cast<uint8_t>(1 + (numScreens - numVideo));
  uint8_t* root = out + start;
  std::memcpy(root, block + parts[chosen].offset, parts[chosen].length);
  uint8_t* next = root + parts[chosen].length;
  for (int i = numVideo; i < numScreens; i++) {
    std::memcpy(next, block + parts[i].offset, parts[i].length);
    next += parts[i].length;
  }
  if (group->defaultColormap) {
    std::memcpy(root + offsetof(xWindowRoot, defaultColormap), &group->defaultColormap, 4);
    std::memcpy(root + offsetof(xWindowRoot, whitePixel), &group->whitePixel, 4);
    std::memcpy(root + offsetof(xWindowRoot, blackPixel), &group->blackPixel, 4);
  }
  if (group->rootVisual) std::memcpy(root + offsetof(xWindowRoot, rootVisualID), &group->rootVisual, 4);

  Xfree(group->setupBlock);
  group->setupBlock = reinterpret_cast<char*>(out);
  group->setupPrefix = connSetupPrefix;
  group->setupPrefix.length = static_cast<uint16_t>(size >> 2);
  return true;
}

// ---- Groups and their members -----------------------------------------------

int XagAppGroupFree(void* value, XID) {
  auto* group = static_cast<AppGroupPtr>(value);
  // Closing a member takes it out of the array while this goes through the
  // members: the walk runs over a copy.
  std::vector<ClientPtr> members(group->clients, group->clients + group->nclients);
  for (ClientPtr member : members) member->appGroup = nullptr;
  if (group->leader) {
    for (ClientPtr member : members) {
      // Skip a member an earlier close took along with it: its record may
      // be freed, so it is looked for among the clients, not read.
      if (std::find(clients + 1, clients + currentMaxClients, member) == clients + currentMaxClients) continue;
      CloseDownClient(member);
    }
  }
  Unlink(group);
  Xfree(group->clients);
  Xfree(group->setupBlock);
  Xfree(group);
  return Success;
}

bool XagJoinGroup(AppGroupPtr group, ClientPtr client) {
  if (IsMember(group, client)) return true;
  const long bytes = XallocArraySize(static_cast<long>(group->nclients) + 1, sizeof(ClientPtr));
  if (bytes <= 0) return false;
  auto* grown = static_cast<ClientPtr*>(Xrealloc(group->clients, bytes));
  if (!grown) return false;
  group->clients = grown;
  group->clients[group->nclients++] = client;
  client->appGroup = group;
  return true;
}

void XagClientStateChange(CallbackListPtr*, void*, void* callData) {
  ClientPtr client = static_cast<ClientStateInfo*>(callData)->client;
  const int state = client->state;
  const bool joining = state == ClientStateInitial || state == ClientStateCheckedSecurity;
  const bool leaving = state == ClientStateRetained || state == ClientStateGone;
  if (!joining && !leaving) return;
  AppGroupPtr group = client->appGroup;
  if (!group) group = GroupOfAuthorization(joining ? AuthorizationIDOfClient(client) : client->authId);
  if (!group) return;
  if (joining)
    XagJoinGroup(group, client);  // out of memory: the client stays out
  else
    LeaveGroup(group, client);
}

// ---- Hooks of the core ---------------------------------------------------------

Colormap XagDefaultColormap(ClientPtr client) {
  AppGroupPtr group = GroupOf(client);
  return group ? group->defaultColormap : 0;
}

VisualID XagRootVisual(ClientPtr client) {
  AppGroupPtr group = GroupOf(client);
  return group ? group->rootVisual : 0;
}

ClientPtr XagLeader(ClientPtr client) {
  AppGroupPtr group = GroupOf(client);
  return group ? group->leader : nullptr;
}

bool XagIsControlledRoot(ClientPtr client, WindowPtr window) {
  AppGroupPtr group = GroupOf(client);
  if (!group || !window) return false;
  if (!window->parent) return true;
  return group->singleScreen && window->drawable.id == group->defaultRoot;
}

XID XagId(ClientPtr client) {
  AppGroupPtr group = GroupOf(client);
  return group ? group->appgroupId : 0;
}

void XagConnectionInfo(ClientPtr client, xConnSetupPrefix** prefix, char** block, int* numScreens) {
  AppGroupPtr group = GroupOf(client);
  if (!group || !group->setupBlock) return;
  *prefix = &group->setupPrefix;
  *block = group->setupBlock;
  *numScreens = reinterpret_cast<const xConnSetup*>(group->setupBlock)->numRoots;
}

void XagGetDeltaInfo(ClientPtr client, uint32_t* out) {
  AppGroupPtr group = GroupOf(client);
  if (!group) return;
  out[0] = group->defaultRoot;
  out[1] = group->rootVisual;
  out[2] = group->defaultColormap;
  out[3] = group->blackPixel;
  out[4] = group->whitePixel;
}

void XagCallClientStateChange(ClientPtr client) {
  if (!appGrpList) return;
  ClientStateInfo info{client, nullptr, nullptr};
  XagClientStateChange(nullptr, nullptr, &info);
}

// ---- Start-up ----------------------------------------------------------------

void XagExtensionInit() {
  ExtensionRecord* extension = AddExtension(XagExtensionName, 0, XagNumberErrors, xagRequests, XagResetProc);
  if (!extension) return;
  XagErrorBase = extension->errorBase;
  RT_APPGROUP = CreateNewResourceType(XagAppGroupFree);
}

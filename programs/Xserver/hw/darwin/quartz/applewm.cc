// The window-manager extension's requests, its event selection and events,
// and the screen origin it publishes on each root window. Clients of the
// other byte order are served only the version query: the window manager
// runs beside the server, on the same machine and in its byte order.
#include "programs/Xserver/hw/darwin/quartz/applewm.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "os/access.h"
#include "os/os.h"
#include "os/output.h"
#include "platform/xplugin/xplugin.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "proto/xproto.h"
#include "windows/properties/property.h"
#include "windows/tree/window.h"

bool (*quartzClientIsLocal)(ClientPtr client) = LocalClient;
void (*appleWMEventWatcher)(int type, unsigned mask, int kind, int argument) = nullptr;

namespace {

// ---- Wire records ------------------------------------------------------------------------------
struct xAppleWMReq {  // query version, set front process
  uint8_t reqType, wmReqType;
  uint16_t length;
};
struct xAppleWMWordReq {  // disable/re-enable update (screen), select input, menu check, can quit
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint32_t value;
};
struct xAppleWMTwoWordsReq {  // window level, process serial number, attach transient
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint32_t first, second;
};
struct xAppleWMRects {
  int16_t ix, iy;
  uint16_t iw, ih;
  int16_t ox, oy;
  uint16_t ow, oh;
};
struct xAppleWMFrameGetRectReq {
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint16_t frameClass, frameRect;
  xAppleWMRects rects;
};
struct xAppleWMFrameHitTestReq {
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint16_t frameClass, pad;
  int16_t px, py;
  xAppleWMRects rects;
};
struct xAppleWMFrameDrawReq {
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint32_t screen, window;
  uint16_t frameClass, frameAttr;
  xAppleWMRects rects;
  uint32_t titleLength;
};
struct xAppleWMSetWindowMenuReq {
  uint8_t reqType, wmReqType;
  uint16_t length;
  uint16_t nitems, pad;
};
struct xAppleWMFrameGetRectReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  int16_t x, y;
  uint16_t w, h;
  uint8_t pad[16];
};
struct xAppleWMFrameHitTestReply {
  uint8_t type, pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t result;
  uint8_t pad[20];
};
static_assert(sizeof(xAppleWMFrameGetRectReq) == 24 && sizeof(xAppleWMFrameHitTestReq) == 28 &&
              sizeof(xAppleWMFrameDrawReq) == 36);

enum : uint8_t {
  X_AppleWMQueryVersion = 0,
  X_AppleWMFrameGetRect = 1,
  X_AppleWMFrameHitTest = 2,
  X_AppleWMFrameDraw = 3,
  X_AppleWMDisableUpdate = 4,
  X_AppleWMReenableUpdate = 5,
  X_AppleWMSelectInput = 6,
  X_AppleWMSetWindowMenuCheck = 7,
  X_AppleWMSetFrontProcess = 8,
  X_AppleWMSetWindowLevel = 9,
  X_AppleWMSetCanQuit = 10,
  X_AppleWMSetWindowMenu = 11,
  X_AppleWMSendPSN = 12,
  X_AppleWMAttachTransient = 13,
};
constexpr int kNumWindowLevels = 5;

// ---- State -------------------------------------------------------------------------------------
const AppleWMProcs* procs;
int eventBase, errorBase;

// One client's selection: also a resource of that client, so that it goes
// when the client does.
struct WMEvent {
  WMEvent* next;
  ClientPtr client;
  XID resource;
  unsigned mask;
};
// The list of selections, hung on one resource of the server's own.
struct WMEventList {
  WMEvent* first;
};
RESTYPE ClientType, EventType;
XID eventResource;
WMEventList* eventList;
std::atomic<unsigned> eventMask{0};

void RecomputeEventMask() {
  unsigned mask = 0;
  for (WMEvent* e = eventList ? eventList->first : nullptr; e; e = e->next) mask |= e->mask;
  eventMask = mask;
}

void Unlink(WMEvent* record) {
  if (!eventList) return;
  for (WMEvent** p = &eventList->first; *p; p = &(*p)->next)
    if (*p == record) {
      *p = record->next;
      return;
    }
}

int WMFreeClient(void* data, XID) {
  auto* record = static_cast<WMEvent*>(data);
  Unlink(record);
  RecomputeEventMask();
  Xfree(record);
  return 1;
}

int WMFreeEvents(void* data, XID) {
  auto* list = static_cast<WMEventList*>(data);
  for (WMEvent* e = list->first; e;) {
    WMEvent* next = e->next;
    FreeResource(e->resource, ClientType);  // without WMFreeClient, which would walk this list
    Xfree(e);
    e = next;
  }
  Xfree(list);
  if (eventList == list) eventList = nullptr;
  eventMask = 0;
  return 1;
}

// ---- Requests ----------------------------------------------------------------------------------
// Every request but the version query: refused to remote clients, and not
// served to clients of the other byte order.
int Refusal(ClientPtr client) {
  if (!quartzClientIsLocal(client)) return errorBase + AppleWMClientNotLocal;
  return client->swapped ? BadRequest : Success;
}

xp_box Box(int16_t x, int16_t y, uint16_t width, uint16_t height) {
  return {x, y, static_cast<int16_t>(x + width), static_cast<int16_t>(y + height)};
}
xp_box Outer(const xAppleWMRects& r) { return Box(r.ox, r.oy, r.ow, r.oh); }
xp_box Inner(const xAppleWMRects& r) { return Box(r.ix, r.iy, r.iw, r.ih); }

WindowPtr Window(ClientPtr client, XID id) { return SecurityLookupWindow(id, client, SecurityReadAccess); }

int ProcQueryVersion(ClientPtr client) {
  if (!RequestExact<xAppleWMReq>(client)) return BadLength;
  return SendQuartzVersion(client, 1, 3);
}

int ProcFrameGetRect(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMFrameGetRectReq>(client);
  if (!stuff) return BadLength;
  const xp_box outer = Outer(stuff->rects), inner = Inner(stuff->rects);
  xp_box box{};
  if (procs->FrameGetRect(stuff->frameRect, stuff->frameClass, &outer, &inner, &box) != 0) return BadValue;
  auto reply = ReplyTo<xAppleWMFrameGetRectReply>(client);
  reply.x = box.x1;
  reply.y = box.y1;
  reply.w = static_cast<uint16_t>(box.x2 - box.x1);
  reply.h = static_cast<uint16_t>(box.y2 - box.y1);
  return SendReply(client, reply);
}

int ProcFrameHitTest(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMFrameHitTestReq>(client);
  if (!stuff) return BadLength;
  const xp_box outer = Outer(stuff->rects), inner = Inner(stuff->rects);
  int result = 0;
  if (procs->FrameHitTest(stuff->frameClass, stuff->px, stuff->py, &outer, &inner, &result) != 0) return BadValue;
  auto reply = ReplyTo<xAppleWMFrameHitTestReply>(client);
  reply.result = static_cast<uint32_t>(result);
  return SendReply(client, reply);
}

int ProcFrameDraw(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestAtLeast<xAppleWMFrameDrawReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = Window(client, stuff->window);
  if (!window) return BadValue;
  if (stuff->titleLength > RequestTailBytes<xAppleWMFrameDrawReq>(client)) return BadValue;
  const xp_box outer = Outer(stuff->rects), inner = Inner(stuff->rects);
  return procs->FrameDraw(window, stuff->frameClass, stuff->frameAttr, &outer, &inner, stuff->titleLength,
                          RequestTail(stuff));
}

int ProcDisableUpdate(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  if (!RequestExact<xAppleWMWordReq>(client)) return BadLength;
  return procs->DisableUpdate();
}

int ProcReenableUpdate(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  if (!RequestExact<xAppleWMWordReq>(client)) return BadLength;
  return procs->EnableUpdate();
}

WMEvent* SelectionOf(ClientPtr client) {
  for (WMEvent* e = eventList ? eventList->first : nullptr; e; e = e->next)
    if (e->client == client) return e;
  return nullptr;
}

// A new selection for the client, linked into the list (made on first use).
int AddSelection(ClientPtr client, unsigned mask) {
  if (!eventList) {
    auto* list = static_cast<WMEventList*>(Xcalloc(sizeof(WMEventList)));
    if (!list) return BadAlloc;
    eventList = list;
    // On failure the resource layer has run WMFreeEvents.
    if (!AddResource(eventResource, EventType, list)) return BadAlloc;
  }
  auto* record = static_cast<WMEvent*>(Xcalloc(sizeof(WMEvent)));
  if (!record) return BadAlloc;
  *record = {eventList->first, client, FakeClientID(client->index), mask};
  eventList->first = record;
  // On failure the resource layer has run WMFreeClient, which unlinks it.
  if (!AddResource(record->resource, ClientType, record)) return BadAlloc;
  return Success;
}

int ProcSelectInput(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMWordReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  WMEvent* record = SelectionOf(client);
  if (stuff->value != 0 && record) {
    record->mask = stuff->value;
  } else if (stuff->value != 0) {
    result = AddSelection(client, stuff->value);
  } else if (record) {
    FreeResource(record->resource, ClientType);
    Unlink(record);
    Xfree(record);
  }
  RecomputeEventMask();
  return result;
}

// Requests that only pass their word (if any) on to the main thread.
int PassToMainThread(ClientPtr client, int message) {
  if (int refused = Refusal(client)) return refused;
  if (message == MainMsgActivate) {
    if (!RequestExact<xAppleWMReq>(client)) return BadLength;
    QuartzMessageMainThread(message, nullptr, 0);
    return Success;
  }
  auto* stuff = RequestExact<xAppleWMWordReq>(client);
  if (!stuff) return BadLength;
  QuartzMessageMainThread(message, &stuff->value, sizeof stuff->value);
  return Success;
}
int ProcSetWindowMenuCheck(ClientPtr client) { return PassToMainThread(client, MainMsgWindowCheck); }
int ProcSetFrontProcess(ClientPtr client) { return PassToMainThread(client, MainMsgActivate); }
int ProcSetCanQuit(ClientPtr client) { return PassToMainThread(client, MainMsgCanQuit); }

int ProcSetWindowLevel(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMTwoWordsReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = Window(client, stuff->first);
  if (!window) return BadValue;
  if (stuff->second >= kNumWindowLevels) {
    client->errorValue = stuff->second;
    return BadValue;
  }
  return procs->SetWindowLevel(window, static_cast<int>(stuff->second));
}

int ProcSetWindowMenu(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestAtLeast<xAppleWMSetWindowMenuReq>(client);
  if (!stuff) return BadLength;
  QuartzSetWindowMenu(
      ParseWindowMenu(RequestTail(stuff), RequestTailBytes<xAppleWMSetWindowMenuReq>(client), stuff->nitems));
  return Success;
}

int ProcSendPSN(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMTwoWordsReq>(client);
  if (!stuff) return BadLength;
  if (!procs->SetDockProxy) return BadRequest;
  return procs->SetDockProxy(stuff->first, stuff->second);
}

int ProcAttachTransient(ClientPtr client) {
  if (int refused = Refusal(client)) return refused;
  auto* stuff = RequestExact<xAppleWMTwoWordsReq>(client);
  if (!stuff) return BadLength;
  if (!procs->AttachTransient) return BadRequest;
  WindowPtr child = Window(client, stuff->first);
  if (!child) return BadValue;
  WindowPtr parent = nullptr;
  if (stuff->second != None && !(parent = Window(client, stuff->second))) return BadValue;
  return procs->AttachTransient(child, parent);
}

// Clients of the other byte order reach only the version query, so the
// other requests' rows swap nothing but the length.
constexpr RequestRow appleWMRequests[] = {
    {X_AppleWMQueryVersion, ProcQueryVersion, ExactRequest<xAppleWMReq>(""),
     ReplyLayout<xQuartzQueryVersionReply>(kQuartzVersionReplyLayout)},
    {X_AppleWMFrameGetRect, ProcFrameGetRect, LengthOnlyRequest<xAppleWMFrameGetRectReq>(),
     ReplyLayout<xAppleWMFrameGetRectReply>("4s 16b")},
    {X_AppleWMFrameHitTest, ProcFrameHitTest, LengthOnlyRequest<xAppleWMFrameHitTestReq>(),
     ReplyLayout<xAppleWMFrameHitTestReply>("l 20b")},
    {X_AppleWMFrameDraw, ProcFrameDraw, LengthOnlyRequest<xAppleWMFrameDrawReq>(), NoReply},
    {X_AppleWMDisableUpdate, ProcDisableUpdate, LengthOnlyRequest<xAppleWMWordReq>(), NoReply},
    {X_AppleWMReenableUpdate, ProcReenableUpdate, LengthOnlyRequest<xAppleWMWordReq>(), NoReply},
    {X_AppleWMSelectInput, ProcSelectInput, LengthOnlyRequest<xAppleWMWordReq>(), NoReply},
    {X_AppleWMSetWindowMenuCheck, ProcSetWindowMenuCheck, LengthOnlyRequest<xAppleWMWordReq>(), NoReply},
    {X_AppleWMSetFrontProcess, ProcSetFrontProcess, LengthOnlyRequest<xAppleWMReq>(), NoReply},
    {X_AppleWMSetWindowLevel, ProcSetWindowLevel, LengthOnlyRequest<xAppleWMTwoWordsReq>(), NoReply},
    {X_AppleWMSetCanQuit, ProcSetCanQuit, LengthOnlyRequest<xAppleWMWordReq>(), NoReply},
    {X_AppleWMSetWindowMenu, ProcSetWindowMenu, LengthOnlyRequest<xAppleWMSetWindowMenuReq>(), NoReply},
    {X_AppleWMSendPSN, ProcSendPSN, LengthOnlyRequest<xAppleWMTwoWordsReq>(), NoReply},
    {X_AppleWMAttachTransient, ProcAttachTransient, LengthOnlyRequest<xAppleWMTwoWordsReq>(), NoReply},
};

void AppleWMResetProc(ExtensionRecord*) {}

// ---- The screen origin ----------------------------------------------------------------------------
Atom originAtom;
uint32_t originGeneration;

}  // namespace

void AppleWMExtensionInit(const AppleWMProcs* backEnd) {
  eventBase = errorBase = 0;
  eventList = nullptr;
  eventMask = 0;
  ClientType = CreateNewResourceType(WMFreeClient);
  EventType = CreateNewResourceType(WMFreeEvents);
  if (!ClientType || !EventType) return;
  eventResource = FakeClientID(0);
  ExtensionRecord* extension = AddExtension("Apple-WM", 3, 2, appleWMRequests, AppleWMResetProc);
  if (!extension) return;
  procs = backEnd;
  eventBase = extension->eventBase;
  errorBase = extension->errorBase;
  EventSwapVector[eventBase] = SQuartzNotifyEvent;
}

void AppleWMSendEvent(int type, unsigned mask, int kind, int argument) {
  if (appleWMEventWatcher) appleWMEventWatcher(type, mask, kind, argument);
  if (!eventBase || !eventList) return;
  for (WMEvent* e = eventList->first; e; e = e->next) {
    if (!(e->mask & mask) || e->client == serverClient || e->client->state == ClientStateGone) continue;
    WriteQuartzNotifyEvent(e->client, eventBase + type, kind, static_cast<uint32_t>(argument));
  }
}

unsigned AppleWMSelectedEvents() { return eventMask; }

namespace {
struct xQuartzNotifyEvent {
  uint8_t type, kind;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t pad0;
  uint32_t argument;
  uint8_t pad[16];
};
}  // namespace

int SendQuartzVersion(ClientPtr client, int major, int minor) {
  auto reply = ReplyTo<xQuartzQueryVersionReply>(client);
  reply.majorVersion = static_cast<uint16_t>(major);
  reply.minorVersion = static_cast<uint16_t>(minor);
  return SendReply(client, reply);
}

void WriteQuartzNotifyEvent(ClientPtr client, int type, int kind, uint32_t argument) {
  UpdateCurrentTimeIf();
  xQuartzNotifyEvent event{};
  event.type = static_cast<uint8_t>(type);
  event.kind = static_cast<uint8_t>(kind);
  event.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.time = currentTime.milliseconds;
  event.argument = argument;
  WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
}

void SQuartzNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xQuartzNotifyEvent>("l 4b l 16b");
  SwapEventCopy(from, to, layout);
}

void AppleWMSetScreenOrigin(WindowRecord* root) {
  if (originGeneration != serverGeneration || originAtom == None) {
    static constexpr char kName[] = "_NATIVE_SCREEN_ORIGIN";
    originAtom = MakeAtom(kName, sizeof kName - 1, true);
    originGeneration = serverGeneration;
  }
  const int screen = root->drawable.pScreen->myNum;
  const int32_t origin[2] = {dixScreenOrigins[screen].x + darwinMainScreenX,
                             dixScreenOrigins[screen].y + darwinMainScreenY};
  ChangeWindowProperty(root, originAtom, XA_INTEGER, 32, PropModeReplace, 2, origin, true);
}

std::vector<WindowMenuItem> ParseWindowMenu(const uint8_t* data, size_t size, unsigned count) {
  std::vector<WindowMenuItem> items;
  size_t at = 0;
  while (at < size && items.size() < count) {
    // Zero bytes left short of a word are the request's padding, not an
    // item without a shortcut or a title.
    if (size - at < 4 && std::all_of(data + at, data + size, [](uint8_t b) { return b == 0; })) break;
    const uint8_t shortcut = data[at++];
    const auto* start = reinterpret_cast<const char*>(data + at);
    const size_t length = strnlen(start, size - at);
    items.push_back({std::string(start, length), shortcut});
    at += length + 1;
  }
  return items;
}

void QuartzSetWindowMenu(const std::vector<WindowMenuItem>& items) {
  std::vector<uint8_t> message;
  for (const WindowMenuItem& item : items) {
    message.push_back(item.shortcut);
    message.insert(message.end(), item.title.begin(), item.title.end());
    message.push_back(0);
  }
  QuartzMessageMainThread(MainMsgWindowList, message.data(), static_cast<int>(message.size()));
}

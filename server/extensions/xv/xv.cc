// XVideo's device-independent layer: the screen record and its wraps, the
// resource types, the port operations, grabs, notify lists and events, and
// the extension's start-up.
#include "extensions/xv/xv.h"

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "extensions/protocol/panoramix.h"
#include "os/os.h"
#include "proto/xvproto.h"
#include "windows/drawing/pixmap.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

int XvScreenIndex = -1;
int XvReqCode = 0;
int XvEventBase = 0;
int XvErrorBase = 0;
RESTYPE XvRTPort = 0;
RESTYPE XvRTGrab = 0;
RESTYPE XvRTEncoding = 0;
RESTYPE XvRTVideoNotify = 0;
RESTYPE XvRTVideoNotifyList = 0;
RESTYPE XvRTPortNotify = 0;
ProcFunc XvXineramaForms[20] = {};

namespace {

uint32_t XvScreenGeneration = 0;
uint32_t XvExtensionGeneration = 0;
uint32_t XvResourceGeneration = 0;

// The registered adaptor set-ups; a few at most (test builds register one).
constexpr int kMaxAdaptorSetups = 4;
XvAdaptorSetupProc adaptorSetups[kMaxAdaptorSetups];
int adaptorSetupCount = 0;

// ---- Resource delete procedures --------------------------------------------------

// The port's notify entries go with it; any a client still holds lose
// their resources first.
int XvdiDestroyPort(void* value, XID) {
  auto* port = static_cast<XvPortRecord*>(value);
  for (XvPortNotifyRecord* entry = port->notifyList; entry;) {
    XvPortNotifyRecord* next = entry->next;
    if (entry->client) FreeResource(entry->id, RT_NONE);
    Xfree(entry);
    entry = next;
  }
  port->notifyList = nullptr;
  return port->adaptor->FreePort ? port->adaptor->FreePort(port) : Success;
}

int XvdiDestroyGrab(void* value, XID) {
  static_cast<XvGrabRecord*>(value)->client = nullptr;
  return Success;
}

int XvdiDestroyEncoding(void*, XID) { return Success; }

int XvdiDestroyVideoNotify(void* value, XID) {
  static_cast<XvVideoNotifyRecord*>(value)->client = nullptr;
  return Success;
}

int XvdiDestroyPortNotify(void* value, XID) {
  static_cast<XvPortNotifyRecord*>(value)->client = nullptr;
  return Success;
}

// The drawable's ID is freed: every selection on it goes, entries and all.
int XvdiDestroyVideoNotifyList(void* value, XID) {
  auto* entry = static_cast<XvVideoNotifyRecord*>(value);
  while (entry) {
    XvVideoNotifyRecord* next = entry->next;
    if (entry->client) FreeResource(entry->id, RT_NONE);
    Xfree(entry);
    entry = next;
  }
  return Success;
}

bool CreateResourceTypes() {
  if (XvResourceGeneration == serverGeneration) return true;
  XvResourceGeneration = serverGeneration;
  struct TypeToMake {
    RESTYPE* type;
    DeleteType remove;
    const char* failure;
  };
  const TypeToMake types[] = {
      {&XvRTPort, XvdiDestroyPort, "CreateResourceTypes: failed to allocate port resource.\n"},
      {&XvRTGrab, XvdiDestroyGrab, "CreateResourceTypes: failed to allocate grab resource.\n"},
      {&XvRTEncoding, XvdiDestroyEncoding, "CreateResourceTypes: failed to allocate encoding resource.\n"},
      {&XvRTVideoNotify, XvdiDestroyVideoNotify, "CreateResourceTypes: failed to allocate video notify resource.\n"},
      {&XvRTVideoNotifyList, XvdiDestroyVideoNotifyList,
       "CreateResourceTypes: failed to allocate video notify list resource.\n"},
      {&XvRTPortNotify, XvdiDestroyPortNotify, "CreateResourceTypes: failed to allocate port notify resource.\n"},
  };
  for (const TypeToMake& t : types) {
    *t.type = CreateNewResourceType(t.remove);
    if (!*t.type) {
      ErrorF("%s", t.failure);
      return false;
    }
  }
  return true;
}

// What XvScreenInit and XvExtensionInit share: the resource types and the
// screen slot, once per generation. `who` names the caller in the log.
bool SharedSetup(const char* who) {
  if (!CreateResourceTypes()) {
    ErrorF("%s: Unable to allocate resource types\n", who);
    return false;
  }
  XvScreenIndex = AllocateScreenPrivateIndex();
  if (XvScreenIndex < 0) {
    ErrorF("%s: Unable to allocate screen private index\n", who);
    return false;
  }
  // The logical ports are made once the Xinerama connection block exists.
  if (!noPanoramiXExtension && !XineramaRegisterConnectionBlockCallback(XineramifyXv)) return false;
  XvScreenGeneration = serverGeneration;
  return true;
}

void SetPortTime(XvPortRecord* port) { port->time = currentTime; }

// A drawable goes away: every port playing into it is stopped first.
void StopPortsOn(XvScreenRecord* rec, DrawablePtr drawable) {
  for (int a = 0; a < rec->nAdaptors; a++) {
    XvAdaptorRecord* adaptor = &rec->adaptors[a];
    for (int p = 0; p < adaptor->nPorts; p++) {
      XvPortRecord* port = &adaptor->ports[p];
      if (port->drawable != drawable) continue;
      XvdiSendVideoNotify(port, drawable, XvPreempted);
      if (adaptor->StopVideo) adaptor->StopVideo(nullptr, port, drawable);
      port->drawable = nullptr;
      port->client = nullptr;
      SetPortTime(port);
    }
  }
}

bool XvDestroyWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  XvScreenRecord* rec = XvScreenOf(screen);
  StopPortsOn(rec, &window->drawable);
  Unwrapped below(rec->DestroyWindow);
  return screen->DestroyWindow(window);
}

bool XvDestroyPixmap(PixmapPtr pixmap) {
  ScreenPtr screen = pixmap->drawable.pScreen;
  XvScreenRecord* rec = XvScreenOf(screen);
  StopPortsOn(rec, &pixmap->drawable);
  Unwrapped below(rec->DestroyPixmap);
  return screen->DestroyPixmap(pixmap);
}

bool XvCloseScreen(int index, ScreenPtr screen) {
  XvScreenRecord* rec = XvScreenOf(screen);
  UnwrapSlot(screen->wraps, rec->DestroyPixmap);
  UnwrapSlot(screen->wraps, rec->DestroyWindow);
  UnwrapSlot(screen->wraps, rec->CloseScreen);
  if (rec->ddCloseScreen) rec->ddCloseScreen(index, screen);
  Xfree(rec);
  screen->devPrivates[XvScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

void XvResetProc(ExtensionRecord*) {}

void WriteSwappedVideoNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xvVideoNotifyEvent>("3l 16b");
  SwapEventCopy(from, to, layout);
}

void WriteSwappedPortNotifyEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap layout = EventLayout<xvPortNotifyEvent>("4l 12b");
  SwapEventCopy(from, to, layout);
}

// Sizes a video or image operation takes: any 0 makes it do nothing, any
// past 32767 is refused.
enum class SizeCheck { Nothing, Refused, Go };
SizeCheck CheckSizes(ClientPtr client, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  if (!a || !b || !c || !d) return SizeCheck::Nothing;
  for (uint16_t v : {a, b, c, d})
    if (v > 32767) {
      client->errorValue = v;
      return SizeCheck::Refused;
    }
  return SizeCheck::Go;
}

bool GrabbedByOther(const XvPortRecord* port, ClientPtr client) {
  return port->grab.client && port->grab.client != client;
}

// What every video and still request checks first: the sizes, then a grab
// of the port by another client, which the drawable hears of as Busy. False
// when the request ends there, with *status its answer.
bool VideoMayGo(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, uint16_t vidW, uint16_t vidH,
                uint16_t drwW, uint16_t drwH, int* status) {
  *status = Success;
  switch (CheckSizes(client, vidW, vidH, drwW, drwH)) {
    case SizeCheck::Nothing:
      return false;
    case SizeCheck::Refused:
      *status = BadValue;
      return false;
    case SizeCheck::Go:
      break;
  }
  UpdateCurrentTime();
  if (GrabbedByOther(port, client)) {
    XvdiSendVideoNotify(port, drawable, XvBusy);
    return false;
  }
  return true;
}

// PutVideo and GetVideo: both put the port in use on the drawable.
int StartVideo(XvVideoProc call, ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc,
               int16_t vidX, int16_t vidY, uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW,
               uint16_t drwH) {
  if (int status; !VideoMayGo(client, drawable, port, vidW, vidH, drwW, drwH, &status)) return status;
  if (port->drawable && port->drawable != drawable) XvdiSendVideoNotify(port, port->drawable, XvPreempted);
  DrawablePtr before = port->drawable;
  if (call) call(client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY, drwW, drwH);
  if (port->drawable && port->drawable != before) {
    port->client = client;
    XvdiSendVideoNotify(port, port->drawable, XvStarted);
  }
  SetPortTime(port);
  return Success;
}

int StillVideo(XvVideoProc call, bool timeAfter, ClientPtr client, DrawablePtr drawable, XvPortRecord* port,
               GCPtr gc, int16_t vidX, int16_t vidY, uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY,
               uint16_t drwW, uint16_t drwH) {
  if (int status; !VideoMayGo(client, drawable, port, vidW, vidH, drwW, drwH, &status)) return status;
  if (!timeAfter) SetPortTime(port);
  const int status = call ? call(client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY, drwW, drwH)
                          : BadImplementation;
  if (timeAfter) SetPortTime(port);
  return status;
}

}  // namespace

XvScreenRecord* XvScreenOf(ScreenPtr screen) {
  if (XvScreenIndex < 0 || XvScreenGeneration != serverGeneration || !screen) return nullptr;
  return static_cast<XvScreenRecord*>(screen->devPrivates[XvScreenIndex].ptr);
}

void XvRegisterAdaptorSetup(XvAdaptorSetupProc setup) {
  if (adaptorSetupCount < kMaxAdaptorSetups) adaptorSetups[adaptorSetupCount++] = setup;
}

int XvScreenInit(ScreenPtr screen) {
  if (XvScreenGeneration != serverGeneration && !SharedSetup("XvScreenInit")) return BadAlloc;
  if (screen->devPrivates[XvScreenIndex].ptr) ErrorF("XvScreenInit: screen devPrivates ptr non-NULL before init\n");
  auto* rec = static_cast<XvScreenRecord*>(Xcalloc(sizeof(XvScreenRecord)));
  if (!rec) {
    ErrorF("XvScreenInit: Unable to allocate screen private structure\n");
    return BadAlloc;
  }
  screen->devPrivates[XvScreenIndex].ptr = rec;
  WrapSlot(screen->wraps, screen->DestroyPixmap, rec->DestroyPixmap, XvDestroyPixmap);
  WrapSlot(screen->wraps, screen->DestroyWindow, rec->DestroyWindow, XvDestroyWindow);
  WrapSlot(screen->wraps, screen->CloseScreen, rec->CloseScreen, XvCloseScreen);
  return Success;
}

int XvGetScreenIndex() { return XvScreenIndex; }
RESTYPE XvGetRTPort() { return XvRTPort; }

void XvExtensionInit() {
  // What a back end would set up while making its screens.
  for (int s = 0; s < adaptorSetupCount; s++)
    for (int i = 0; i < screenInfo.numScreens; i++) adaptorSetups[s](screenInfo.screens[i]);
  if (XvScreenGeneration != serverGeneration && !SharedSetup("XvExtensionInit")) return;
  if (XvExtensionGeneration == serverGeneration) return;
  XvExtensionGeneration = serverGeneration;
  int count = 0;
  const RequestRow* rows = XvRequestTable(&count);
  ExtensionRecord* extension = AddExtension(XvName, XvNumEvents, XvNumErrors, rows, count, XvResetProc);
  if (!extension) FatalError("XvExtensionInit: AddExtensions failed\n");
  XvReqCode = extension->base;
  XvEventBase = extension->eventBase;
  XvErrorBase = extension->errorBase;
  EventSwapVector[XvEventBase + XvVideoNotify] = WriteSwappedVideoNotifyEvent;
  EventSwapVector[XvEventBase + XvPortNotify] = WriteSwappedPortNotifyEvent;
  MakeAtom(XvName, 6, true);
}

// ---- Port operations ---------------------------------------------------------------

int XvdiMatchPort(XvPortRecord* port, DrawablePtr drawable) {
  XvAdaptorRecord* adaptor = port->adaptor;
  if (adaptor->screen != drawable->pScreen) return BadMatch;
  for (int i = 0; i < adaptor->nFormats; i++)
    if (adaptor->formats[i].depth == drawable->depth) return Success;
  return BadMatch;
}

int XvdiSendVideoNotify(XvPortRecord* port, DrawablePtr drawable, int reason) {
  auto* entry = static_cast<XvVideoNotifyRecord*>(LookupIDByType(drawable->id, XvRTVideoNotifyList));
  for (; entry; entry = entry->next) {
    if (!entry->client) continue;
    xvVideoNotifyEvent event{};
    event.type = static_cast<uint8_t>(XvEventBase + XvVideoNotify);
    event.reason = static_cast<uint8_t>(reason);
    event.sequenceNumber = static_cast<uint16_t>(entry->client->sequence);
    event.time = currentTime.milliseconds;
    event.drawable = drawable->id;
    event.port = port->id;
    TryClientEvents(entry->client, reinterpret_cast<xEvent*>(&event), 1, 0, 0, nullptr);
  }
  return Success;
}

int XvdiSendPortNotify(XvPortRecord* port, Atom attribute, int32_t value) {
  for (XvPortNotifyRecord* entry = port->notifyList; entry; entry = entry->next) {
    if (!entry->client) continue;
    xvPortNotifyEvent event{};
    event.type = static_cast<uint8_t>(XvEventBase + XvPortNotify);
    event.sequenceNumber = static_cast<uint16_t>(entry->client->sequence);
    event.time = currentTime.milliseconds;
    event.port = port->id;
    event.attribute = attribute;
    event.value = value;
    TryClientEvents(entry->client, reinterpret_cast<xEvent*>(&event), 1, 0, 0, nullptr);
  }
  return Success;
}

int XvdiPutVideo(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  return StartVideo(port->adaptor->PutVideo, client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY, drwW,
                    drwH);
}

int XvdiGetVideo(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  return StartVideo(port->adaptor->GetVideo, client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY, drwW,
                    drwH);
}

int XvdiPutStill(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  return StillVideo(port->adaptor->PutStill, false, client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY,
                    drwW, drwH);
}

int XvdiGetStill(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH) {
  return StillVideo(port->adaptor->GetStill, true, client, drawable, port, gc, vidX, vidY, vidW, vidH, drwX, drwY,
                    drwW, drwH);
}

int XvdiPutImage(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t srcX, int16_t srcY,
                 uint16_t srcW, uint16_t srcH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH,
                 XvImageRecord* image, const uint8_t* data, bool sync, uint16_t width, uint16_t height) {
  switch (CheckSizes(client, srcW, srcH, drwW, drwH)) {
    case SizeCheck::Nothing:
      return Success;
    case SizeCheck::Refused:
      return BadValue;
    case SizeCheck::Go:
      break;
  }
  UpdateCurrentTime();
  if (GrabbedByOther(port, client)) {
    XvdiSendVideoNotify(port, drawable, XvBusy);
    return Success;
  }
  SetPortTime(port);
  XvPutImageProc call = port->adaptor->PutImage;
  return call ? call(client, drawable, port, gc, srcX, srcY, srcW, srcH, drwX, drwY, drwW, drwH, image, data, sync,
                     width, height)
              : BadImplementation;
}

int XvdiStopVideo(ClientPtr client, XvPortRecord* port, DrawablePtr drawable) {
  if (!port->drawable || port->drawable != drawable) {
    XvdiSendVideoNotify(port, drawable, XvStopped);
    return Success;
  }
  if (client && GrabbedByOther(port, client)) {
    XvdiSendVideoNotify(port, drawable, XvBusy);
    return Success;
  }
  XvdiSendVideoNotify(port, drawable, XvStopped);
  const int status = port->adaptor->StopVideo ? port->adaptor->StopVideo(client, port, drawable) : Success;
  port->drawable = nullptr;
  port->client = client;
  SetPortTime(port);
  return status;
}

int XvdiPreemptVideo(ClientPtr client, XvPortRecord* port, DrawablePtr drawable) {
  if (!port->drawable || port->drawable != drawable) return Success;
  XvdiSendVideoNotify(port, drawable, XvPreempted);
  const int status = port->adaptor->StopVideo ? port->adaptor->StopVideo(client, port, drawable) : Success;
  port->drawable = nullptr;
  port->client = client;
  SetPortTime(port);
  return status;
}

void XvdiVideoStopped(XvPortRecord* port, int reason) {
  if (!port->drawable) return;
  XvdiSendVideoNotify(port, port->drawable, reason);
  port->drawable = nullptr;
  port->client = nullptr;
  SetPortTime(port);
}

int XvdiSetPortAttribute(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t value) {
  // Selectors hear of the change even when the adaptor then refuses it.
  XvdiSendPortNotify(port, attribute, value);
  XvSetPortAttributeProc call = port->adaptor->SetPortAttribute;
  return call ? call(client, port, attribute, value) : BadMatch;
}

int XvdiGetPortAttribute(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t* value) {
  XvGetPortAttributeProc call = port->adaptor->GetPortAttribute;
  return call ? call(client, port, attribute, value) : BadMatch;
}

// ---- Grabs ---------------------------------------------------------------------------

int XvdiGrabPort(ClientPtr client, XvPortRecord* port, uint32_t time, int* result) {
  UpdateCurrentTime();
  const TimeStamp when = ClientTimeToServerTime(time);
  if (GrabbedByOther(port, client)) {
    *result = XvAlreadyGrabbed;
    return Success;
  }
  if (CompareTimeStamps(when, currentTime) == LATER || CompareTimeStamps(when, port->time) == EARLIER) {
    *result = XvInvalidTime;
    return Success;
  }
  if (port->grab.client != client) {
    const XID id = FakeClientID(client->index);
    if (!AddResource(id, XvRTGrab, &port->grab)) return BadAlloc;
    // A video another client started stops for the new holder.
    if (port->drawable && port->client != client) XvdiStopVideo(nullptr, port, port->drawable);
    port->grab.client = client;
    port->grab.id = id;
    SetPortTime(port);
  }
  *result = XvSuccess;
  return Success;
}

int XvdiUngrabPort(ClientPtr client, XvPortRecord* port, uint32_t time) {
  UpdateCurrentTime();
  const TimeStamp when = ClientTimeToServerTime(time);
  if (port->grab.client != client || CompareTimeStamps(when, currentTime) == LATER ||
      CompareTimeStamps(when, port->time) == EARLIER)
    return Success;
  FreeResource(port->grab.id, RT_NONE);
  port->grab.client = nullptr;
  SetPortTime(port);
  return Success;
}

// ---- Notify lists ---------------------------------------------------------------------

int XvdiSelectVideoNotify(ClientPtr client, DrawablePtr drawable, bool on) {
  auto* first = static_cast<XvVideoNotifyRecord*>(LookupIDByType(drawable->id, XvRTVideoNotifyList));
  XvVideoNotifyRecord* entry = nullptr;
  if (on && !first) {
    first = static_cast<XvVideoNotifyRecord*>(Xcalloc(sizeof(XvVideoNotifyRecord)));
    if (!first) return BadAlloc;
    // On failure the resource layer has already freed the entry.
    if (!AddResource(drawable->id, XvRTVideoNotifyList, first)) return BadAlloc;
    entry = first;
  } else {
    if (!first) return Success;
    XvVideoNotifyRecord* unused = nullptr;
    for (XvVideoNotifyRecord* e = first; e; e = e->next) {
      if (e->client == client) {
        if (!on) FreeResource(e->id, RT_NONE);
        return Success;
      }
      if (!e->client) unused = e;
    }
    if (!on) return Success;
    entry = unused;
    if (!entry) {
      entry = static_cast<XvVideoNotifyRecord*>(Xcalloc(sizeof(XvVideoNotifyRecord)));
      if (!entry) return BadAlloc;
      entry->next = first->next;
      first->next = entry;
    }
  }
  entry->id = FakeClientID(client->index);
  if (!AddResource(entry->id, XvRTVideoNotify, entry)) return BadAlloc;
  entry->client = client;
  return Success;
}

int XvdiSelectPortNotify(ClientPtr client, XvPortRecord* port, bool on) {
  XvPortNotifyRecord* unused = nullptr;
  for (XvPortNotifyRecord* e = port->notifyList; e; e = e->next) {
    if (e->client == client) {
      if (!on) {
        e->client = nullptr;
        FreeResource(e->id, RT_NONE);
      }
      return Success;
    }
    if (!e->client) unused = e;
  }
  if (!on) return Success;
  XvPortNotifyRecord* entry = unused;
  if (!entry) {
    entry = static_cast<XvPortNotifyRecord*>(Xcalloc(sizeof(XvPortNotifyRecord)));
    if (!entry) return BadAlloc;
    entry->next = port->notifyList;
    port->notifyList = entry;
  }
  entry->id = FakeClientID(client->index);
  if (!AddResource(entry->id, XvRTPortNotify, entry)) return BadAlloc;
  entry->client = client;
  return Success;
}

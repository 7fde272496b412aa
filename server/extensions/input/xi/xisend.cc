// X Input: SendExtensionEvent, a client's own device events sent to a
// window, the pointer's window or the device's focus.
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace {

constexpr XID PointerWindowDestination = 0;
constexpr XID InputFocusDestination = 1;

// The events and then the classes, when the length agrees with both counts.
struct SendTail {
  xEvent* events;
  uint32_t* classes;
};
bool SplitTail(ClientPtr client, xSendExtensionEventReq* stuff, SendTail* tail) {
  const uint64_t units = sizeof(xSendExtensionEventReq) / 4 + uint64_t{stuff->count} + 8u * stuff->num_events;
  if (client->requestLength != units) return false;
  tail->events = reinterpret_cast<xEvent*>(RequestTail(stuff));
  tail->classes = reinterpret_cast<uint32_t*>(tail->events + stuff->num_events);
  return true;
}

// Where the events start and the last window they may propagate to (the
// focus window, or null). Success with a null start when the focus is None.
int StartWindow(ClientPtr client, DeviceIntPtr dev, XID destination, WindowPtr* start, WindowPtr* stopAt) {
  *stopAt = nullptr;
  WindowPtr sprite = GetSpriteWindow();
  if (destination == PointerWindowDestination) {
    *start = sprite;
    return Success;
  }
  if (destination == InputFocusDestination) {
    WindowPtr focus = dev->focus ? dev->focus->win : sprite;
    if (focus == FollowKeyboardWin) focus = CoreFocusWindow();
    if (focus == NoneWin) {
      *start = nullptr;
      return Success;
    }
    if (focus == PointerRootWin) focus = GetCurrentRootWindow();
    if (sprite && IsParent(focus, sprite)) {
      *start = sprite;
      *stopAt = focus;
    } else {
      *start = focus;
    }
    return Success;
  }
  *start = SecurityLookupWindow(destination, client, SecurityReadAccess);
  if (!*start) {
    client->errorValue = destination;
    return BadWindow;
  }
  return Success;
}

// Delivers the events from the start window, up the tree with propagation
// until a client took them, the focus window was reached or the device's
// do-not-propagate masks left nothing of the mask.
int SendEvent(ClientPtr client, DeviceIntPtr dev, XID destination, unsigned propagate, xEvent* events, Mask mask,
              int count) {
  WindowPtr window, stopAt;
  if (int rc = StartWindow(client, dev, destination, &window, &stopAt); rc != Success) return rc;
  if (!window) return Success;
  if (propagate > 1) {
    client->errorValue = propagate;
    return BadValue;
  }
  events->u.u.type |= 0x80;
  if (!propagate) {
    DeliverEventsToWindow(window, events, count, mask, nullptr, dev->id);
    return Success;
  }
  for (; window; window = window->parent) {
    if (DeliverEventsToWindow(window, events, count, mask, nullptr, dev->id) > 0 || window == stopAt) break;
    if (OtherInputMasks* others = wOtherInputMasks(window)) mask &= ~others->dontPropagateMask[dev->id];
    if (!mask) break;
  }
  return Success;
}

}  // namespace

int ProcXSendExtensionEvent(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSendExtensionEventReq>(client);
  SendTail tail;
  if (!stuff || !SplitTail(client, stuff, &tail)) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  // Only the extensions' events may be sent this way.
  const int type = stuff->num_events ? tail.events[0].u.u.type : 0;
  if (type < EXTENSION_EVENT_BASE || type >= lastEvent) {
    client->errorValue = static_cast<XID>(type);
    return BadValue;
  }
  XIClassMask masks[XIMaxDevices];
  if (int rc = CreateMaskFromList(client, tail.classes, stuff->count, masks, dev); rc != Success) return rc;
  return SendEvent(client, dev, stuff->destination, stuff->propagate, tail.events, masks[dev->id].mask,
                   stuff->num_events);
}

// A swapped client's events, each through its type's swapper, and its
// classes. A request whose length disagrees with its counts is left for
// the handler to refuse.
int SProcXSendExtensionEventTail(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSendExtensionEventReq>(client);
  SendTail tail;
  if (!stuff || !SplitTail(client, stuff, &tail)) return Success;
  for (int i = 0; i < stuff->num_events; i++) {
    EventSwapPtr swap = EventSwapVector[tail.events[i].u.u.type & 0x7f];
    if (!swap || swap == NotImplemented) {
      client->errorValue = tail.events[i].u.u.type;
      return BadValue;
    }
    xEvent swapped;
    swap(&tail.events[i], &swapped);
    tail.events[i] = swapped;
  }
  SwapLongs(tail.classes, stuff->count);
  return Success;
}

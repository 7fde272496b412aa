// X Input: SendExtensionEvent, a client's own device events sent to a
// window, the pointer's window or the device's focus.
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"

namespace {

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

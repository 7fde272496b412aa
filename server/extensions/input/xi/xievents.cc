// X Input's event side: selections of extension devices on windows, their
// propagation down the tree, delivery to the selecting clients, and the
// processing of extension devices' events.
#include "extensions/input/xi/xievents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xihooks.h"
#include "windows/tree/window.h"

RESTYPE RT_INPUTCLIENT = 0;

OtherInputMasks* wOtherInputMasks(WindowPtr window) {
  return window->optional ? window->optional->inputMasks : nullptr;
}

namespace {

bool AnyBits(const Mask (&masks)[XIMaxDevices]) {
  for (Mask m : masks)
    if (m) return true;
  return false;
}

// The window has neither selections nor do-not-propagate masks left.
bool Unused(const OtherInputMasks* inputMasks) {
  return !AnyBits(inputMasks->inputEvents) && !AnyBits(inputMasks->dontPropagateMask);
}

ClientPtr ClientOfResource(XID resource) { return clients[CLIENT_ID(resource)]; }

bool IsExtensionEvent(int type, int offset) { return (type & 0x7f) == XIEventCode(offset); }

// The device's focus window: its own focus class, else the core keyboard's.
WindowPtr FocusOfDevice(DeviceIntPtr device) { return device->focus ? device->focus->win : CoreFocusWindow(); }

// ---- Delivery ----------------------------------------------------------------------

// Motion hints: 1 when the event is not to be sent (a hint is outstanding
// at its window), else 0 with the detail marked.
int MaybeSendDeviceMotionNotifyHint(deviceKeyButtonPointer* event, Mask mask) {
  if (!IsExtensionEvent(event->type, XI_DeviceMotionNotify)) return 0;
  if (!(mask & DevicePointerMotionHintMask)) {
    event->detail = NotifyNormal;
    return 0;
  }
  DeviceIntPtr device = LookupDeviceIntRec(event->deviceid & ~MORE_EVENTS);
  if (device && device->valuator && device->valuator->motionHintWindow &&
      device->valuator->motionHintWindow->drawable.id == event->event)
    return 1;
  event->detail = NotifyHint;
  return 0;
}

// After a delivery: the motion-hint window, or an implicit grab on press.
void CheckDeviceGrabAndHintWindow(WindowPtr window, int type, deviceKeyButtonPointer* event, GrabPtr grab,
                                  ClientPtr client, Mask deliveryMask) {
  DeviceIntPtr device = LookupDeviceIntRec(event->deviceid & ~MORE_EVENTS);
  if (!device) return;
  if (IsExtensionEvent(type, XI_DeviceMotionNotify)) {
    if (device->valuator) device->valuator->motionHintWindow = window;
  } else if (IsExtensionEvent(type, XI_DeviceButtonPress) && !grab && (deliveryMask & DeviceButtonGrabMask) &&
             device->ActivateGrab) {
    GrabRec temp{};
    temp.device = device;
    temp.resource = client->resourceBase;
    temp.window = window;
    temp.ownerEvents = (deliveryMask & DeviceOwnerGrabButtonMask) ? 1 : 0;
    temp.keyboardMode = GrabModeAsync;
    temp.pointerMode = GrabModeAsync;
    temp.eventMask = deliveryMask;
    device->ActivateGrab(device, &temp, currentTime, true);
  }
}

int DeliverToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int deviceId) {
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (!inputMasks || deviceId < 0 || deviceId >= XIMaxDevices) return 0;
  if (!(inputMasks->inputEvents[deviceId] & filter)) return 0;
  const int type = events->u.u.type;
  auto* event = reinterpret_cast<deviceKeyButtonPointer*>(events);
  int deliveries = 0, refusals = 0;
  ClientPtr deliveredTo = nullptr;
  Mask deliveryMask = 0;
  for (InputClientsPtr other = inputMasks->inputClients; other; other = other->next) {
    const Mask mask = other->mask[deviceId];
    if (!(mask & filter)) continue;
    ClientPtr client = ClientOfResource(other->resource);
    int result;
    if (MaybeSendDeviceMotionNotifyHint(event, mask))
      result = 1;
    else
      result = TryClientEvents(client, events, count, mask, filter, grab);
    if (result > 0) {
      deliveries++;
      deliveredTo = client;
      deliveryMask = mask;
    } else if (result < 0) {
      refusals++;
    }
  }
  if (deliveries && deliveredTo)
    CheckDeviceGrabAndHintWindow(window, type, event, grab, deliveredTo, deliveryMask);
  return deliveries ? deliveries : -refusals;
}

int DeliverDeviceEventsUp(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr device,
                          int count) {
  const int id = device ? device->id : 0;
  if (id >= XIMaxDevices) return 0;
  const Mask filter = filters[event->u.u.type & 0177];
  // Nobody on the way to the root wants it. A window without a record of
  // its own passes on what the nearest one above it can deliver.
  WindowPtr nearest = window;
  while (nearest && !wOtherInputMasks(nearest)) nearest = nearest->parent;
  if (!nearest || !(wOtherInputMasks(nearest)->deliverableEvents[id] & filter)) return 0;
  XID child = None;
  for (WindowPtr w = window; w; w = w->parent) {
    OtherInputMasks* inputMasks = wOtherInputMasks(w);
    if (inputMasks && (inputMasks->inputEvents[id] & filter)) {
      FixUpEventFromWindow(event, w, child, false);
      const int deliveries = DeliverToWindow(w, event, count, filter, grab, id);
      if (deliveries > 0) return deliveries;
      if (deliveries < 0) return 0;
    }
    if (w == stopAt) return 0;
    if (inputMasks && (filter & inputMasks->dontPropagateMask[id])) return 0;
    child = w->drawable.id;
  }
  return 0;
}

void WindowGone(WindowPtr window, bool freeResources) { DeleteWindowFromAnyExtEvents(window, freeResources); }

constexpr XIDeliveryHooks kDeliveryHooks = {DeliverToWindow, DeliverDeviceEventsUp, WindowGone};

void RecalculateOne(WindowPtr window) {
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (!inputMasks) return;
  for (int i = 0; i < XIMaxDevices; i++) {
    Mask selected = 0;
    for (InputClientsPtr c = inputMasks->inputClients; c; c = c->next) selected |= c->mask[i];
    inputMasks->inputEvents[i] = selected;
    Mask deliverable = selected;
    for (WindowPtr a = window->parent; a; a = a->parent)
      if (OtherInputMasks* up = wOtherInputMasks(a))
        deliverable |= up->deliverableEvents[i] & ~inputMasks->dontPropagateMask[i] & ExtPropagateMask[i];
    inputMasks->deliverableEvents[i] = deliverable;
  }
}

void ForEachWindowBelow(WindowPtr window, void (*visit)(WindowPtr, void*), void* data) {
  visit(window, data);
  for (WindowPtr child = window->firstChild; child; child = child->nextSib) ForEachWindowBelow(child, visit, data);
}

}  // namespace

// ---- Selections ---------------------------------------------------------------------

void XIEventsInit() {
  RT_INPUTCLIENT = CreateNewResourceType(InputClientGone);
  SetXIDeliveryHooks(&kDeliveryHooks);
}

// The delivery hooks stay: the generation's windows, freed after the
// extensions close down, still drop their selection records through them.
void XIEventsReset() {}

void RecalculateDeviceDeliverableEvents(WindowPtr window) {
  ForEachWindowBelow(window, [](WindowPtr w, void*) { RecalculateOne(w); }, nullptr);
}

int AddExtensionClient(WindowPtr window, ClientPtr client, Mask mask, int deviceId) {
  if (!window->optional && !MakeWindowOptional(window)) return BadAlloc;
  if (!window->optional->inputMasks) {
    auto* inputMasks = static_cast<OtherInputMasks*>(Xcalloc(sizeof(OtherInputMasks)));
    if (!inputMasks) return BadAlloc;
    window->optional->inputMasks = inputMasks;
  }
  auto* other = static_cast<InputClientsPtr>(Xcalloc(sizeof(InputClients)));
  if (!other) return BadAlloc;
  other->mask[deviceId] = mask;
  other->resource = FakeClientID(client->index);
  OtherInputMasks* inputMasks = window->optional->inputMasks;
  other->next = inputMasks->inputClients;
  inputMasks->inputClients = other;
  if (!AddResource(other->resource, RT_INPUTCLIENT, window)) return BadAlloc;  // InputClientGone unlinked it
  return Success;
}

int SelectForWindow(DeviceIntPtr device, WindowPtr window, ClientPtr client, Mask mask, Mask exclusiveMasks,
                    Mask validMasks) {
  const int id = device->id;
  if (mask & ~validMasks) {
    client->errorValue = mask;
    return BadValue;
  }
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  const Mask check = mask & exclusiveMasks;
  if (inputMasks && (check & inputMasks->inputEvents[id])) {
    for (InputClientsPtr other = inputMasks->inputClients; other; other = other->next)
      if (ClientOfResource(other->resource) != client && (check & other->mask[id])) return BadAccess;
  }
  bool found = false;
  if (inputMasks) {
    for (InputClientsPtr other = inputMasks->inputClients; other; other = other->next) {
      if (ClientOfResource(other->resource) != client) continue;
      found = true;
      other->mask[id] = mask;
      if (mask == 0 && !AnyBits(other->mask)) {
        RecalculateDeviceDeliverableEvents(window);
        if (Unused(inputMasks)) FreeResource(other->resource, RT_NONE);
        return Success;
      }
      break;
    }
  }
  if (!found) {
    if (mask == 0) return Success;
    const int result = AddExtensionClient(window, client, mask, id);
    if (result != Success) return result;
  }
  if (device->valuator && device->valuator->motionHintWindow == window && (mask & DevicePointerMotionHintMask) &&
      !device->grab)
    device->valuator->motionHintWindow = nullptr;
  RecalculateDeviceDeliverableEvents(window);
  return Success;
}

int DeviceEventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, int deviceId) {
  if (mask & ~ExtPropagateMask[deviceId]) {
    client->errorValue = mask;
    return BadValue;
  }
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (mask == 0) {
    if (!inputMasks) return Success;
    inputMasks->dontPropagateMask[deviceId] = 0;
  } else {
    if (!inputMasks) {
      const int result = AddExtensionClient(window, client, 0, deviceId);
      if (result != Success) return result;
      inputMasks = wOtherInputMasks(window);
    }
    inputMasks->dontPropagateMask[deviceId] = mask;
  }
  RecalculateDeviceDeliverableEvents(window);
  if (Unused(inputMasks) && inputMasks->inputClients) FreeResource(inputMasks->inputClients->resource, RT_NONE);
  return Success;
}

int InputClientGone(void* value, XID id) {
  auto* window = static_cast<WindowPtr>(value);
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  InputClientsPtr prev = nullptr;
  InputClientsPtr other = inputMasks ? inputMasks->inputClients : nullptr;
  for (; other && other->resource != id; prev = other, other = other->next) {}
  if (!other) FatalError("client not on device event list");
  if (prev || other->next) {
    (prev ? prev->next : inputMasks->inputClients) = other->next;
    Xfree(other);
  } else if (AnyBits(inputMasks->dontPropagateMask)) {
    // The do-not-propagate masks outlive the client, under the server's name.
    std::memset(other->mask, 0, sizeof(other->mask));
    other->resource = FakeClientID(0);
    if (!AddResource(other->resource, RT_INPUTCLIENT, window)) return BadAlloc;
  } else {
    Xfree(other);
    Xfree(inputMasks);
    window->optional->inputMasks = nullptr;
    CheckWindowOptionalNeed(window);
    return Success;
  }
  RecalculateDeviceDeliverableEvents(window);
  return Success;
}

Mask DeviceEventMaskForClient(DeviceIntPtr device, WindowPtr window, ClientPtr client) {
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (!inputMasks || device->id >= XIMaxDevices) return 0;
  for (InputClientsPtr other = inputMasks->inputClients; other; other = other->next)
    if (ClientOfResource(other->resource) == client) return other->mask[device->id];
  return 0;
}

void ForgetClientDeviceSelections(ClientPtr client, DeviceIntPtr device) {
  struct Forget {
    ClientPtr client;
    DeviceIntPtr device;
  } forget{client, device};
  for (int s = 0; s < screenInfo.numScreens; s++) {
    if (!WindowTable[s]) continue;
    ForEachWindowBelow(
        WindowTable[s],
        [](WindowPtr w, void* data) {
          auto* f = static_cast<Forget*>(data);
          if (DeviceEventMaskForClient(f->device, w, f->client))
            SelectForWindow(f->device, w, f->client, 0, 0, ExtValidMasks[f->device->id]);
          DeleteClientDeviceGrabs(f->client, f->device, w);
        },
        &forget);
  }
}

int CreateMaskFromList(ClientPtr client, const uint32_t* classes, int count, XIClassMask masks[XIMaxDevices],
                       DeviceIntPtr device) {
  for (int i = 0; i < XIMaxDevices; i++) masks[i] = XIClassMask{0, nullptr};
  for (int i = 0; i < count; i++) {
    const uint32_t c = classes[i];
    const int id = static_cast<int>(c >> 8);
    DeviceIntPtr d = c > 0xFFFF ? nullptr : LookupDeviceIntRec(id);
    if (!d || (device && d != device) || id >= XIMaxDevices) {
      client->errorValue = c;
      return XIErrorCode(XI_BadClass);
    }
    for (int j = 0; j < ExtEventIndex; j++) {
      if (extEventInfo[j].code != (c & 0xff)) continue;
      masks[id].mask |= extEventInfo[j].mask;
      masks[id].device = d;
      break;
    }
  }
  return Success;
}

int ClassFromMask(uint32_t* out, Mask mask, int deviceId) {
  int n = 0;
  for (Mask bit = 0x80000000; bit; bit >>= 1) {
    if (!(mask & bit)) continue;
    for (int j = 0; j < ExtEventIndex; j++) {
      if (extEventInfo[j].mask != bit) continue;
      if (out) out[n] = MakeEventClass(deviceId, extEventInfo[j].code);
      n++;
    }
  }
  return n;
}

// ---- Delivery ----------------------------------------------------------------------

void MaybeStopDeviceHint(DeviceIntPtr device, ClientPtr client) {
  ValuatorClassPtr v = device->valuator;
  if (!v || !v->motionHintWindow) return;
  GrabPtr grab = device->grab;
  if (grab && GrabBelongsTo(grab, client)) {
    if ((grab->eventMask & DevicePointerMotionHintMask) ||
        (grab->ownerEvents &&
         (DeviceEventMaskForClient(device, v->motionHintWindow, client) & DevicePointerMotionHintMask)))
      v->motionHintWindow = nullptr;
  } else if (!grab &&
             (DeviceEventMaskForClient(device, v->motionHintWindow, client) & DevicePointerMotionHintMask)) {
    v->motionHintWindow = nullptr;
  }
}

void DeleteWindowFromAnyExtEvents(WindowPtr window, bool freeResources) {
  auto forget = [window](DeviceIntPtr d) {
    if (d == inputInfo.keyboard || d == inputInfo.pointer) return;
    if (d->grab && d->grab->window == window && d->DeactivateGrab) d->DeactivateGrab(d);
    if (d->focus && d->focus->win == window && window->parent) {
      // The focus reverts to none, the pointer root or the nearest viewable
      // ancestor, as its revert-to rule says.
      FocusClassPtr f = d->focus;
      switch (f->revert) {
        case RevertToParent: {
          WindowPtr parent = window->parent;
          while (parent->parent && !parent->realized) parent = parent->parent;
          f->win = parent;
          f->revert = RevertToNone;
          break;
        }
        case RevertToPointerRoot:
          f->win = PointerRootWin;
          f->traceGood = 0;
          break;
        case RevertToFollowKeyboard:
          f->win = CoreFocusWindow() != NoneWin ? FollowKeyboardWin : NoneWin;
          f->traceGood = 0;
          break;
        default:
          f->win = NoneWin;
          f->traceGood = 0;
          break;
      }
    }
    if (d->valuator && d->valuator->motionHintWindow == window) d->valuator->motionHintWindow = nullptr;
  };
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) forget(d);
  for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next) forget(d);
  if (!freeResources) return;
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (!inputMasks) return;
  std::memset(inputMasks->dontPropagateMask, 0, sizeof(inputMasks->dontPropagateMask));
  while ((inputMasks = wOtherInputMasks(window)) && inputMasks->inputClients)
    FreeResource(inputMasks->inputClients->resource, RT_NONE);
}

void SendEventToAllWindows(DeviceIntPtr device, Mask mask, xEvent* events, int count) {
  struct Send {
    DeviceIntPtr device;
    Mask mask;
    xEvent* events;
    int count;
  } send{device, mask, events, count};
  for (int s = 0; s < screenInfo.numScreens; s++) {
    if (!WindowTable[s]) continue;
    ForEachWindowBelow(
        WindowTable[s],
        [](WindowPtr w, void* data) {
          auto* e = static_cast<Send*>(data);
          DeliverToWindow(w, e->events, e->count, e->mask, nullptr, e->device->id);
        },
        &send);
  }
}

void SendDeviceMappingNotify(int request, unsigned firstKeyCode, unsigned count, DeviceIntPtr device) {
  xEvent event{};
  auto* ev = reinterpret_cast<deviceMappingNotify*>(&event);
  ev->type = static_cast<uint8_t>(XIEventCode(XI_DeviceMappingNotify));
  ev->deviceid = device->id;
  ev->request = static_cast<uint8_t>(request);
  ev->time = currentTime.milliseconds;
  if (request == MappingKeyboard) {
    ev->firstKeyCode = static_cast<uint8_t>(firstKeyCode);
    ev->count = static_cast<uint8_t>(count);
  }
  SendEventToAllWindows(device, DeviceMappingNotifyMask, &event, 1);
}

// ---- Extension devices --------------------------------------------------------------

void RegisterOtherDevice(DeviceIntPtr device) {
  device->processInputProc = ProcessOtherEvent;
  device->realInputProc = ProcessOtherEvent;
  device->ActivateGrab = ActivateKeyboardGrab;
  device->DeactivateGrab = DeactivateKeyboardGrab;
}

bool InitProximityClassDeviceStruct(DeviceIntPtr device) {
  // The class has no state: its presence says the device reports proximity.
  static char present;
  device->proximity = &present;
  return true;
}

namespace {

// The device's own modifier and button state, as the valuator events carry it.
uint16_t DeviceState(DeviceIntPtr device) {
  return static_cast<uint16_t>((device->key ? device->key->state : 0) | (device->button ? device->button->state : 0));
}

void UpdateMotionFilter(ButtonClassPtr b) {
  SetMaskForEvent(DevicePointerMotionMask | b->motionMask | b->state, XIEventCode(XI_DeviceMotionNotify));
}

void ClearHint(DeviceIntPtr device) {
  if (device->valuator) device->valuator->motionHintWindow = nullptr;
}

// The key or button part of processing; false when the event is not to be
// delivered. *deactivate says whether the grab ends after delivery.
bool UpdateDeviceState(deviceKeyButtonPointer* ev, DeviceIntPtr device, int count, bool* deactivate,
                       bool* passiveGrabbed) {
  const int type = ev->type & 0x7f;
  const int key = ev->detail;
  if (type == XIEventCode(XI_DeviceKeyPress) && device->key) {
    KeyClassPtr k = device->key;
    if (BitIsOn(k->down, key)) {
      // A held key reported again: a modifier is ignored, any other key
      // repeats as a release and a press.
      if (k->modifierMap[key]) return false;
      ev->type = static_cast<uint8_t>(XIEventCode(XI_DeviceKeyRelease));
      ProcessOtherEvent(reinterpret_cast<xEvent*>(ev), device, count);
      ev->type = static_cast<uint8_t>(XIEventCode(XI_DeviceKeyPress));
    }
    ClearHint(device);
    SetBit(k->down, key);
    k->prev_state = k->state;
    for (int i = 0, bit = 1; i < MAX_MODIFIERS; i++, bit <<= 1)
      if (k->modifierMap[key] & bit) {
        k->modifierKeyCount[i]++;
        k->state |= static_cast<uint16_t>(bit);
      }
    if (!device->grab && CheckDeviceGrabs(device, reinterpret_cast<xEvent*>(ev), 0, count)) {
      device->activatingKey = static_cast<KeyCode>(key);
      *passiveGrabbed = true;
    }
  } else if (type == XIEventCode(XI_DeviceKeyRelease) && device->key) {
    KeyClassPtr k = device->key;
    if (!BitIsOn(k->down, key)) return false;
    ClearHint(device);
    ClearBit(k->down, key);
    k->prev_state = k->state;
    for (int i = 0, bit = 1; i < MAX_MODIFIERS; i++, bit <<= 1)
      if (k->modifierMap[key] & bit) {
        if (--k->modifierKeyCount[i] <= 0) {
          k->modifierKeyCount[i] = 0;
          k->state &= static_cast<uint16_t>(~bit);
        }
      }
    *deactivate = device->fromPassiveGrab && key == device->activatingKey;
  } else if (type == XIEventCode(XI_DeviceButtonPress) && device->button) {
    ButtonClassPtr b = device->button;
    SetBit(b->down, key);
    ClearHint(device);
    b->buttonsDown++;
    b->motionMask = DeviceButtonMotionMask;
    ev->detail = b->map[key];
    if (ev->detail == 0) return false;
    if (ev->detail <= 5) b->state |= static_cast<uint16_t>(DevicePointerMotionHintMask << ev->detail);
    UpdateMotionFilter(b);
    if (!device->grab && CheckDeviceGrabs(device, reinterpret_cast<xEvent*>(ev), 0, count)) *passiveGrabbed = true;
  } else if (type == XIEventCode(XI_DeviceButtonRelease) && device->button) {
    ButtonClassPtr b = device->button;
    ClearBit(b->down, key);
    ClearHint(device);
    if (b->buttonsDown > 0 && --b->buttonsDown == 0) b->motionMask = 0;
    ev->detail = b->map[key];
    if (ev->detail == 0) return false;
    if (ev->detail <= 5) b->state &= static_cast<uint16_t>(~(DevicePointerMotionHintMask << ev->detail));
    UpdateMotionFilter(b);
    *deactivate = b->state == 0 && device->fromPassiveGrab;
  } else if (type == XIEventCode(XI_ProximityIn) && device->valuator) {
    device->valuator->mode &= static_cast<uint8_t>(~2);
  } else if (type == XIEventCode(XI_ProximityOut) && device->valuator) {
    device->valuator->mode |= 2;
  }
  return true;
}

// Delivery to the device's focus: through the window under the pointer when
// that lies inside the focus, else to the focus window itself.
void DeliverToDeviceFocus(DeviceIntPtr device, xEvent* event, WindowPtr window, int count) {
  WindowPtr focus = FocusOfDevice(device);
  if (focus == NoneWin) return;
  if (focus == PointerRootWin) {
    DeliverDeviceEventsUp(window, event, nullptr, nullptr, device, count);
    return;
  }
  if ((focus == window || IsParent(focus, window)) &&
      DeliverDeviceEventsUp(window, event, nullptr, focus, device, count))
    return;
  FixUpEventFromWindow(event, focus, None, false);
  DeliverToWindow(focus, event, count, filters[event->u.u.type & 0177], nullptr, device->id);
}

}  // namespace

void ProcessOtherEvent(xEvent* events, DeviceIntPtr device, int count) {
  auto* ev = reinterpret_cast<deviceKeyButtonPointer*>(events);
  const bool valuatorOnly = IsExtensionEvent(ev->type, XI_DeviceValuator);
  if (!valuatorOnly) {
    int x = 0, y = 0;
    GetSpritePosition(&x, &y);
    ev->root_x = static_cast<int16_t>(x);
    ev->root_y = static_cast<int16_t>(y);
    NoticeEventTime(events);
    const DeviceIntPtr keyboard = inputInfo.keyboard;
    const DeviceIntPtr pointer = inputInfo.pointer;
    ev->state = static_cast<uint16_t>((keyboard && keyboard->key ? keyboard->key->state : 0) |
                                      (pointer && pointer->button ? pointer->button->state : 0));
  }
  if (DeviceEventCallback) {
    DeviceEventInfo info{events, count};
    CallCallbacks(&DeviceEventCallback, &info);
  }
  for (int i = 1; i < count; i++) {
    auto* v = reinterpret_cast<deviceValuator*>(&events[i]);
    if (!IsExtensionEvent(v->type, XI_DeviceValuator)) continue;
    if (v->num_valuators &&
        (!device->valuator || v->first_valuator + v->num_valuators > device->valuator->numAxes))
      FatalError("Bad valuators reported for device %s\n", device->name ? device->name : "");
    v->device_state = DeviceState(device);
    for (int a = 0; a < v->num_valuators && a < 6; a++) device->valuator->axisVal[v->first_valuator + a] = v->valuators[a];
  }
  bool deactivate = false, passiveGrabbed = false;
  if (!valuatorOnly && !UpdateDeviceState(ev, device, count, &deactivate, &passiveGrabbed)) return;
  if (passiveGrabbed) return;
  if (device->grab)
    DeliverGrabbedEvent(events, device, deactivate, count);
  else if (device->focus)
    DeliverToDeviceFocus(device, events, GetSpriteWindow(), count);
  else
    DeliverDeviceEventsUp(GetSpriteWindow(), events, nullptr, nullptr, device, count);
  if (deactivate && device->DeactivateGrab) device->DeactivateGrab(device);
}

// ---- Device focus ------------------------------------------------------------------

void FixDeviceStateNotify(DeviceIntPtr device, deviceStateNotify* event, KeyClassPtr k, ButtonClassPtr b,
                          ValuatorClassPtr v, int first) {
  event->type = static_cast<uint8_t>(XIEventCode(XI_DeviceStateNotify));
  event->time = currentTime.milliseconds;
  event->deviceid = device->id;
  if (k) {
    event->classes_reported |= 1 << XIKeyClass;
    event->num_keys = static_cast<uint8_t>(k->curKeySyms.maxKeyCode - k->curKeySyms.minKeyCode);
    std::memcpy(event->keys, k->down, sizeof(event->keys));
  }
  if (b) {
    event->classes_reported |= 1 << XIButtonClass;
    event->num_buttons = b->numButtons;
    std::memcpy(event->buttons, b->down, sizeof(event->buttons));
  }
  if (v) {
    event->classes_reported |= static_cast<uint8_t>(1 << XIValuatorClass | v->mode << 6);
    const int n = std::max(0, std::min(3, v->numAxes - first));
    event->num_valuators = static_cast<uint8_t>(n);
    int32_t* values[3] = {&event->valuator0, &event->valuator1, &event->valuator2};
    for (int i = 0; i < n; i++) *values[i] = v->axisVal[first + i];
  }
}

void DeviceFocusEvent(DeviceIntPtr device, int type, int mode, int detail, WindowPtr window) {
  xEvent focusEvent{};
  auto* focus = reinterpret_cast<deviceFocus*>(&focusEvent);
  focus->type = static_cast<uint8_t>(XIEventCode(type == FocusIn ? XI_DeviceFocusIn : XI_DeviceFocusOut));
  focus->detail = static_cast<uint8_t>(detail);
  focus->time = currentTime.milliseconds;
  focus->window = window->drawable.id;
  focus->mode = static_cast<uint8_t>(mode);
  focus->deviceid = device->id;
  DeliverToWindow(window, &focusEvent, 1, DeviceFocusChangeMask, nullptr, device->id);
  if (type != FocusIn) return;
  OtherInputMasks* inputMasks = wOtherInputMasks(window);
  if (!inputMasks || device->id >= XIMaxDevices || !(inputMasks->inputEvents[device->id] & DeviceStateNotifyMask))
    return;

  // The device's state as a chain: the buttons, the keys, then what is left
  // of the valuators, three in each state event and three in each
  // valuator event after it.
  KeyClassPtr k = device->key;
  ButtonClassPtr b = device->button;
  ValuatorClassPtr v = device->valuator;
  const int axes = v ? v->numAxes : 0;
  std::vector<xEvent> chain;
  int first = 0;
  auto addState = [&](KeyClassPtr keys, ButtonClassPtr buttons) {
    xEvent e{};
    FixDeviceStateNotify(device, reinterpret_cast<deviceStateNotify*>(&e), keys, buttons, v, first);
    chain.push_back(e);
    first += 3;
  };
  auto addBits = [&](int offset, const uint8_t* down) {
    xEvent e{};
    auto* bits = reinterpret_cast<deviceBitsStateNotify*>(&e);
    bits->type = static_cast<uint8_t>(XIEventCode(offset));
    bits->deviceid = device->id;
    std::memcpy(bits->bits, down + 4, sizeof(bits->bits));
    chain.push_back(e);
  };
  auto addValuators = [&]() {
    if (first >= axes) return;
    xEvent e{};
    auto* values = reinterpret_cast<deviceValuator*>(&e);
    values->type = static_cast<uint8_t>(XIEventCode(XI_DeviceValuator));
    values->deviceid = device->id;
    values->device_state = DeviceState(device);
    values->first_valuator = static_cast<uint8_t>(first);
    values->num_valuators = static_cast<uint8_t>(std::min(3, axes - first));
    for (int i = 0; i < values->num_valuators; i++) values->valuators[i] = v->axisVal[first + i];
    chain.push_back(e);
    first += 3;
  };
  if (b) {
    addState(nullptr, b);
    if (b->numButtons > 32) addBits(XI_DeviceButtonStateNotify, b->down);
    addValuators();
  }
  if (k) {
    addState(k, nullptr);
    if (k->curKeySyms.maxKeyCode - k->curKeySyms.minKeyCode > 32) addBits(XI_DeviceKeyStateNotify, k->down);
    addValuators();
  }
  while (first < axes || chain.empty()) {
    addState(nullptr, nullptr);
    addValuators();
  }
  for (size_t i = 0; i + 1 < chain.size(); i++) chain[i].u.u.detail |= MORE_EVENTS;  // the device id byte
  DeliverToWindow(window, chain.data(), static_cast<int>(chain.size()), DeviceStateNotifyMask, nullptr, device->id);
}

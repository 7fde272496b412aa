// X Input: active and passive grabs of extension devices, and the release
// of the events of a device frozen by a grab.
#include <iterator>

#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "extensions/input/xi/xiutil.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/input/grabs.h"
#include "windows/tree/window.h"

namespace {

// The modifier device of a passive grab: 255 names the core keyboard.
constexpr uint8_t UseCoreKeyboard = 255;

// A request with a fixed part and event_count event classes after it: the
// classes, or null when the length disagrees.
template <typename Req>
const uint32_t* ClassesOf(ClientPtr client, Req* stuff) {
  if (client->requestLength != sizeof(Req) / 4 + uint64_t{stuff->event_count}) return nullptr;
  return reinterpret_cast<const uint32_t*>(RequestTail(stuff));
}

int BadValueOf(ClientPtr client, unsigned value) {
  client->errorValue = value;
  return BadValue;
}

// The modifier device of a passive grab or ungrab: the core keyboard, or
// an extension device with keys. BadDevice or BadMatch otherwise.
int ModifierDevice(ClientPtr client, uint8_t id, DeviceIntPtr* out) {
  if (id == UseCoreKeyboard) {
    *out = inputInfo.keyboard;
    return Success;
  }
  *out = LookupDeviceIntRec(id);
  if (!*out) return BadDeviceError(client, id);
  return (*out)->key ? Success : BadMatch;
}

bool ValidModifiers(unsigned modifiers) { return modifiers == AnyModifierDetail || modifiers <= 0xFF; }

bool ValidKey(DeviceIntPtr dev, unsigned key) {
  return key == AnyDetail || (key >= dev->key->curKeySyms.minKeyCode && key <= dev->key->curKeySyms.maxKeyCode);
}

// The grabbed device and the modifier device of a passive grab request,
// and its classes as the mask for the grabbed device.
template <typename Req>
int PassiveGrabTargets(ClientPtr client, Req* stuff, DeviceIntPtr* dev, DeviceIntPtr* modifierDevice, Mask* mask) {
  *dev = LookupDeviceIntRec(stuff->grabbed_device);
  if (!*dev) return BadDeviceError(client, stuff->grabbed_device);
  if (int rc = ModifierDevice(client, stuff->modifier_device, modifierDevice); rc != Success) return rc;
  XIClassMask masks[XIMaxDevices];
  const auto* classes = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  if (int rc = CreateMaskFromList(client, classes, stuff->event_count, masks, *dev); rc != Success) return rc;
  *mask = masks[(*dev)->id].mask;
  return Success;
}

// UngrabDeviceKey and UngrabDeviceButton: the device needs the class that
// has() checks; the rest is shared.
int UngrabDetail(ClientPtr client, bool (*has)(DeviceIntPtr), int type, bool (*validDetail)(DeviceIntPtr, unsigned)) {
  auto* stuff = RequestExact<xUngrabDeviceDetailReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->grabbed_device);
  if (!dev) return BadDeviceError(client, stuff->grabbed_device);
  if (!has(dev)) return BadMatch;
  DeviceIntPtr modifierDevice;
  if (int rc = ModifierDevice(client, stuff->modifier_device, &modifierDevice); rc != Success) return rc;
  WindowPtr window = SecurityLookupWindow(stuff->grabWindow, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (!validDetail(dev, stuff->detail)) return BadValueOf(client, stuff->detail);
  if (!ValidModifiers(stuff->modifiers)) return BadValueOf(client, stuff->modifiers);
  return UngrabDevicePassive(client, dev, window, type, modifierDevice, stuff->modifiers, stuff->detail) ? Success
                                                                                                         : BadAlloc;
}

}  // namespace

int ProcXGrabDevice(ClientPtr client) {
  auto* stuff = RequestAtLeast<xGrabDeviceReq>(client);
  if (!stuff) return BadLength;
  const uint32_t* classes = ClassesOf(client, stuff);
  if (!classes) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  XIClassMask masks[XIMaxDevices];
  if (int rc = CreateMaskFromList(client, classes, stuff->event_count, masks, dev); rc != Success) return rc;
  uint8_t status = GrabSuccess;
  if (int rc = GrabDevice(client, dev, stuff->this_device_mode, stuff->other_devices_mode, stuff->grabWindow,
                          stuff->ownerEvents, stuff->time, masks[dev->id].mask, &status);
      rc != Success)
    return rc;
  WriteXIByteReply(client, status);
  return client->closeException;
}

int ProcXUngrabDevice(ClientPtr client) {
  auto* stuff = RequestExact<xUngrabDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  UpdateCurrentTime();
  const TimeStamp time = ClientTimeToServerTime(stuff->time);
  GrabPtr grab = dev->grab;
  if (grab && CLIENT_ID(grab->resource) == client->index && CompareTimeStamps(time, currentTime) != LATER &&
      CompareTimeStamps(time, dev->grabTime) != EARLIER)
    dev->DeactivateGrab(dev);
  return Success;
}

int ProcXGrabDeviceKey(ClientPtr client) {
  auto* stuff = RequestAtLeast<xGrabDeviceKeyReq>(client);
  if (!stuff || !ClassesOf(client, stuff)) return BadLength;
  DeviceIntPtr dev, modifierDevice;
  Mask mask;
  if (int rc = PassiveGrabTargets(client, stuff, &dev, &modifierDevice, &mask); rc != Success) return rc;
  return GrabKey(client, dev, stuff->this_device_mode, stuff->other_devices_mode, stuff->modifiers, modifierDevice,
                 stuff->key, stuff->grabWindow, stuff->ownerEvents, mask);
}

int ProcXGrabDeviceButton(ClientPtr client) {
  auto* stuff = RequestAtLeast<xGrabDeviceButtonReq>(client);
  if (!stuff || !ClassesOf(client, stuff)) return BadLength;
  DeviceIntPtr dev, modifierDevice;
  Mask mask;
  if (int rc = PassiveGrabTargets(client, stuff, &dev, &modifierDevice, &mask); rc != Success) return rc;
  return GrabButton(client, dev, stuff->this_device_mode, stuff->other_devices_mode, stuff->modifiers, modifierDevice,
                    stuff->button, stuff->grabWindow, stuff->ownerEvents, None, None, mask);
}

int ProcXUngrabDeviceKey(ClientPtr client) {
  return UngrabDetail(
      client, [](DeviceIntPtr dev) { return dev->key != nullptr; }, XIEventCode(XI_DeviceKeyPress), ValidKey);
}

int ProcXUngrabDeviceButton(ClientPtr client) {
  return UngrabDetail(
      client, [](DeviceIntPtr dev) { return dev->button != nullptr; }, XIEventCode(XI_DeviceButtonPress),
      [](DeviceIntPtr, unsigned) { return true; });
}

int ProcXAllowDeviceEvents(ClientPtr client) {
  auto* stuff = RequestExact<xAllowDeviceEventsReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  // The request's modes in order: async, sync and replay of this device,
  // async of the others, async and sync of all.
  static constexpr int kStates[] = {Thawed, FreezeNextEvent, NotGrabbed, ThawOthers, ThawedBoth, FreezeBothNextEvent};
  if (stuff->mode >= std::size(kStates)) return BadValueOf(client, stuff->mode);
  AllowSome(client, ClientTimeToServerTime(stuff->time), dev, kStates[stuff->mode]);
  return Success;
}

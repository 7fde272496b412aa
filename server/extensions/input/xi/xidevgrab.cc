// X Input: passive grabs of extension devices' keys and buttons, which the
// grab requests set on windows.
#include <initializer_list>

#include "dix/resource.h"
#include "extensions/input/xi/xievents.h"
#include "windows/input/devices.h"
#include "windows/input/grabs.h"
#include "windows/tree/window.h"

namespace {

// The first of the values above 1 (BadValue with it as the error value).
int CheckFlags(ClientPtr client, std::initializer_list<unsigned> values) {
  for (unsigned value : values)
    if (value > 1) {
      client->errorValue = value;
      return BadValue;
    }
  return Success;
}

int CheckModifiers(ClientPtr client, unsigned modifiers) {
  if (modifiers > 0xFF && modifiers != AnyModifierDetail) {
    client->errorValue = modifiers;
    return BadValue;
  }
  return Success;
}

}  // namespace

int GrabKey(ClientPtr client, DeviceIntPtr device, unsigned thisDeviceMode, unsigned otherDevicesMode,
            unsigned modifiers, DeviceIntPtr modifierDevice, unsigned key, XID grabWindow, unsigned ownerEvents,
            Mask mask) {
  KeyClassPtr k = device->key;
  if (!k) return BadMatch;
  if (int error = CheckFlags(client, {otherDevicesMode, thisDeviceMode}); error != Success) return error;
  if ((key < k->curKeySyms.minKeyCode || key > k->curKeySyms.maxKeyCode) && key != AnyDetail) {
    client->errorValue = key;
    return BadValue;
  }
  if (int error = CheckModifiers(client, modifiers); error != Success) return error;
  if (int error = CheckFlags(client, {ownerEvents}); error != Success) return error;
  WindowPtr window = LookupWindow(grabWindow, client);
  if (!window) return BadWindow;
  GrabPtr grab = CreateGrab(client->index, device, window, mask, ownerEvents, thisDeviceMode, otherDevicesMode,
                            modifierDevice, static_cast<uint16_t>(modifiers), XIEventCode(XI_DeviceKeyPress),
                            static_cast<uint8_t>(key), nullptr, nullptr);
  if (!grab) return BadAlloc;
  return AddPassiveGrabToList(grab);
}

int GrabButton(ClientPtr client, DeviceIntPtr device, unsigned thisDeviceMode, unsigned otherDevicesMode,
               unsigned modifiers, DeviceIntPtr modifierDevice, unsigned button, XID grabWindow, unsigned ownerEvents,
               XID cursorId, XID confineToId, Mask mask) {
  if (int error = CheckFlags(client, {thisDeviceMode, otherDevicesMode}); error != Success) return error;
  if (int error = CheckModifiers(client, modifiers); error != Success) return error;
  if (int error = CheckFlags(client, {ownerEvents}); error != Success) return error;
  WindowPtr window = LookupWindow(grabWindow, client);
  if (!window) return BadWindow;
  WindowPtr confineTo = nullptr;
  if (confineToId != None && !(confineTo = LookupWindow(confineToId, client))) return BadWindow;
  CursorRec* cursor = nullptr;
  if (cursorId != None && !(cursor = static_cast<CursorRec*>(LookupIDByType(cursorId, RT_CURSOR)))) {
    client->errorValue = cursorId;
    return BadCursor;
  }
  GrabPtr grab = CreateGrab(client->index, device, window, mask, ownerEvents, thisDeviceMode, otherDevicesMode,
                            modifierDevice, static_cast<uint16_t>(modifiers), XIEventCode(XI_DeviceButtonPress),
                            static_cast<uint8_t>(button), confineTo, cursor);
  if (!grab) return BadAlloc;
  return AddPassiveGrabToList(grab);
}

bool UngrabDevicePassive(ClientPtr client, DeviceIntPtr device, WindowPtr window, int type,
                         DeviceIntPtr modifierDevice, unsigned modifiers, unsigned detail) {
  GrabRec temp{};
  temp.resource = client->resourceBase;
  temp.device = device;
  temp.window = window;
  temp.type = static_cast<uint8_t>(type);
  temp.modifierDevice = modifierDevice;
  temp.modifiersDetail.exact = static_cast<uint16_t>(modifiers);
  temp.detail.exact = static_cast<uint16_t>(detail);
  return DeletePassiveGrabFromList(&temp);
}

void DeleteClientDeviceGrabs(ClientPtr client, DeviceIntPtr device, WindowPtr window) {
  // Any key or button, any modifiers, whichever device gives the modifiers.
  auto forget = [&](DeviceIntPtr modifierDevice) {
    for (int offset : {XI_DeviceKeyPress, XI_DeviceButtonPress})
      UngrabDevicePassive(client, device, window, XIEventCode(offset), modifierDevice, AnyModifierDetail, AnyDetail);
  };
  forget(nullptr);
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) forget(d);
  for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next) forget(d);
}

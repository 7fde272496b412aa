// X Input: the key, modifier and button mappings of extension devices.
#include <cstring>

#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "extensions/input/xi/xiutil.h"
#include "os/os.h"
#include "os/output.h"
#include "windows/input/devices.h"
#include "windows/tree/mapreq.h"

namespace {

// The device with a key class: BadDevice or BadMatch otherwise.
int KeyDevice(ClientPtr client, int id, DeviceIntPtr* dev) {
  *dev = LookupDeviceIntRec(id);
  if (!*dev) return BadDeviceError(client, id);
  return (*dev)->key ? Success : BadMatch;
}

int ButtonDevice(ClientPtr client, int id, DeviceIntPtr* dev) {
  *dev = LookupDeviceIntRec(id);
  if (!*dev) return BadDeviceError(client, id);
  return (*dev)->button ? Success : BadMatch;
}

}  // namespace

int ProcXGetDeviceKeyMapping(ClientPtr client) {
  auto* stuff = RequestExact<xGetDeviceKeyMappingReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = KeyDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const KeySymsRec& syms = dev->key->curKeySyms;
  const int first = stuff->firstKeyCode;
  const int count = stuff->count;
  if (first < syms.minKeyCode || first > syms.maxKeyCode) {
    client->errorValue = static_cast<XID>(first);
    return BadValue;
  }
  if (first + count > syms.maxKeyCode + 1) {
    client->errorValue = static_cast<XID>(count);
    return BadValue;
  }
  const int words = count * syms.mapWidth;
  WriteXIByteReply(client, static_cast<uint8_t>(syms.mapWidth), static_cast<uint32_t>(words));
  if (words) {
    client->replySwapProc = CopySwap32Write;
    WriteSwappedDataToClient(client, words * 4, syms.map + (first - syms.minKeyCode) * syms.mapWidth);
  }
  return client->closeException;
}

int ProcXChangeDeviceKeyMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeDeviceKeyMappingReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  const auto* symbols = reinterpret_cast<const KeySym*>(RequestTail(stuff));
  return ChangeKeyMapping(client, dev, static_cast<int>(client->requestLength), sizeof(*stuff) / 4,
                          stuff->firstKeyCode, stuff->keyCodes, stuff->keySymsPerKeyCode, symbols);
}

int ProcXGetDeviceModifierMapping(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = KeyDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const int per = dev->key->maxKeysPerModifier;
  WriteXIByteReply(client, static_cast<uint8_t>(per), static_cast<uint32_t>(2 * per));
  if (per) WriteToClient(client, MAX_MODIFIERS * per, dev->key->modifierKeyMap);
  return client->closeException;
}

int ProcXSetDeviceModifierMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDeviceModifierMappingReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  KeyClassPtr keys;
  const int rc = SetModifierMapping(client, dev, static_cast<int>(client->requestLength), sizeof(*stuff) / 4,
                                    stuff->numKeyPerModifier, RequestTail(stuff), &keys);
  if (rc == -1) return BadValue;
  if (rc != MappingSuccess && rc != MappingBusy && rc != MappingFailed) return rc;
  if (rc == MappingSuccess) SendDeviceMappingNotify(MappingModifier, 0, 0, dev);
  WriteXIByteReply(client, static_cast<uint8_t>(rc), 0);
  return client->closeException;
}

int ProcXGetDeviceButtonMapping(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = ButtonDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const int n = dev->button->numButtons;
  WriteXIByteReply(client, static_cast<uint8_t>(n), static_cast<uint32_t>((n + 3) / 4));
  uint8_t map[256 + 3]{};
  std::memcpy(map, &dev->button->map[1], n);
  if (n) WriteToClient(client, (n + 3) & ~3, map);
  return client->closeException;
}

int ProcXSetDeviceButtonMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDeviceButtonMappingReq>(client);
  if (!stuff || !RequestWithBytes<xSetDeviceButtonMappingReq>(client, stuff->map_length)) return BadLength;
  DeviceIntPtr dev = LookupDeviceIntRec(stuff->deviceid);
  if (!dev) return BadDeviceError(client, stuff->deviceid);
  const int rc = SetButtonMapping(client, dev, stuff->map_length, RequestTail(stuff));
  if (rc == BadValue || rc == BadMatch) return rc;
  WriteXIByteReply(client, static_cast<uint8_t>(rc), 0);
  if (rc != MappingBusy) SendDeviceMappingNotify(MappingPointer, 0, 0, dev);
  return client->closeException;
}

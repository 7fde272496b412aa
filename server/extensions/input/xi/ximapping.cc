// X Input: the key, modifier and button mappings of extension devices.
#include <cstring>

#include "dix/dixutils.h"
#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "os/os.h"
#include "os/output.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"
#include "windows/tree/mapreq.h"
#include "windows/tree/window.h"

namespace {

uint16_t Seq(ClientPtr client) { return static_cast<uint16_t>(client->sequence); }

void WriteByteReply(ClientPtr client, uint8_t minor, uint8_t value, uint32_t length) {
  xXIByteReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = minor;
  rep.sequenceNumber = Seq(client);
  rep.length = length;
  rep.value = value;
  WriteReplyToClient(client, sizeof(rep), &rep);
}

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

// The modifier map's change, or MappingBusy when a modifier key that would
// change is down; BadValue (the key in the error value) for a key outside
// the device's range.
int SetModifierMapping(ClientPtr client, DeviceIntPtr dev, int per, const KeyCode* map, uint8_t* status) {
  KeyClassPtr keyc = dev->key;
  const int n = MAX_MODIFIERS * per;
  for (int i = 0; i < n; i++)
    if (map[i] && (map[i] < keyc->curKeySyms.minKeyCode || map[i] > keyc->curKeySyms.maxKeyCode)) {
      client->errorValue = map[i];
      return BadValue;
    }
  if (!AllModifierKeysAreUp(dev, keyc->modifierKeyMap, keyc->maxKeysPerModifier, map, per) ||
      !AllModifierKeysAreUp(dev, map, per, keyc->modifierKeyMap, keyc->maxKeysPerModifier)) {
    *status = MappingBusy;
    return Success;
  }
  // Every key may be a modifier on this server: no MappingFailed.
  KeyCode* copy = nullptr;
  if (n) {
    copy = static_cast<KeyCode*>(Xalloc(n));
    if (!copy) return BadAlloc;
    std::memcpy(copy, map, n);
  }
  Xfree(keyc->modifierKeyMap);
  keyc->modifierKeyMap = copy;
  keyc->maxKeysPerModifier = static_cast<uint8_t>(per);
  std::memset(keyc->modifierMap, 0, sizeof(keyc->modifierMap));
  for (int i = 0; i < n; i++)
    if (map[i]) keyc->modifierMap[map[i]] |= static_cast<uint8_t>(1 << (i / per));
  *status = MappingSuccess;
  return Success;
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
  WriteByteReply(client, X_GetDeviceKeyMapping, static_cast<uint8_t>(syms.mapWidth), static_cast<uint32_t>(words));
  if (words) {
    client->replySwapProc = CopySwap32Write;
    WriteSwappedDataToClient(client, words * 4, syms.map + (first - syms.minKeyCode) * syms.mapWidth);
  }
  return client->closeException;
}

int ProcXChangeDeviceKeyMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeDeviceKeyMappingReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = KeyDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const uint64_t count = stuff->keyCodes;
  const uint64_t width = stuff->keySymsPerKeyCode;
  if (client->requestLength - 2u != count * width) return BadLength;
  KeySymsRec& syms = dev->key->curKeySyms;
  const int first = stuff->firstKeyCode;
  if (first < syms.minKeyCode || first + static_cast<int>(count) - 1 > syms.maxKeyCode) {
    client->errorValue = static_cast<XID>(first);
    return BadValue;
  }
  if (width == 0) {
    client->errorValue = 0;
    return BadValue;
  }
  if (count) {
    KeySymsRec rows;
    rows.map = reinterpret_cast<KeySym*>(RequestTail(stuff));
    rows.minKeyCode = static_cast<KeyCode>(first);
    rows.maxKeyCode = static_cast<KeyCode>(first + count - 1);
    rows.mapWidth = static_cast<int>(width);
    if (!SetKeySymsMap(&syms, &rows)) return BadAlloc;
  }
  SendDeviceMappingNotify(MappingKeyboard, first, static_cast<unsigned>(count), dev);
  return Success;
}

int ProcXGetDeviceModifierMapping(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = KeyDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const int per = dev->key->maxKeysPerModifier;
  WriteByteReply(client, X_GetDeviceModifierMapping, static_cast<uint8_t>(per), static_cast<uint32_t>(2 * per));
  if (per) WriteToClient(client, MAX_MODIFIERS * per, dev->key->modifierKeyMap);
  return client->closeException;
}

int ProcXSetDeviceModifierMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDeviceModifierMappingReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = KeyDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const int per = stuff->numKeyPerModifier;
  if (client->requestLength != 2u + 2u * per) return BadLength;
  uint8_t status = MappingSuccess;
  if (int rc = SetModifierMapping(client, dev, per, RequestTail(stuff), &status); rc != Success) return rc;
  if (status == MappingSuccess) SendDeviceMappingNotify(MappingModifier, 0, 0, dev);
  WriteByteReply(client, X_SetDeviceModifierMapping, status, 0);
  return client->closeException;
}

int ProcXGetDeviceButtonMapping(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr dev;
  if (int rc = ButtonDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  const int n = dev->button->numButtons;
  WriteByteReply(client, X_GetDeviceButtonMapping, static_cast<uint8_t>(n), static_cast<uint32_t>((n + 3) / 4));
  uint8_t map[256 + 3]{};
  std::memcpy(map, &dev->button->map[1], n);
  if (n) WriteToClient(client, (n + 3) & ~3, map);
  return client->closeException;
}

int ProcXSetDeviceButtonMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDeviceButtonMappingReq>(client);
  if (!stuff || !RequestWithBytes<xSetDeviceButtonMappingReq>(client, stuff->map_length)) return BadLength;
  DeviceIntPtr dev;
  if (int rc = ButtonDevice(client, stuff->deviceid, &dev); rc != Success) return rc;
  ButtonClassPtr b = dev->button;
  const int n = stuff->map_length;
  if (n != b->numButtons) {
    client->errorValue = static_cast<XID>(n);
    return BadValue;
  }
  const uint8_t* map = RequestTail(stuff);
  XID bad;
  if (BadDeviceMap(map, n, 1, 255, &bad)) {
    client->errorValue = bad;
    return BadValue;
  }
  uint8_t status = MappingSuccess;
  for (int i = 0; i < n; i++)
    if (b->map[i + 1] != map[i] && BitIsOn(b->down, i + 1)) status = MappingBusy;
  if (status == MappingSuccess) std::memcpy(&b->map[1], map, n);
  WriteByteReply(client, X_SetDeviceButtonMapping, status, 0);
  if (status == MappingSuccess) SendDeviceMappingNotify(MappingPointer, 0, 0, dev);
  return client->closeException;
}

// X Input: sending made-up events of a device to a window, and the changes
// of a device's key, modifier and button mappings with their notifications.
#include <cstring>

#include "dix/dixutils.h"
#include "extensions/input/xi/xievents.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xihooks.h"
#include "windows/tree/mapreq.h"
#include "windows/tree/window.h"

int SendEvent(ClientPtr client, DeviceIntPtr device, XID destination, unsigned propagate, xEvent* events, Mask mask,
              int count) {
  constexpr XID kPointerWindow = 0, kInputFocus = 1;
  WindowPtr spriteWin = GetSpriteWindow();
  WindowPtr start = nullptr;
  WindowPtr effectiveFocus = nullptr;
  if (destination == kPointerWindow) {
    start = spriteWin;
  } else if (destination == kInputFocus) {
    WindowPtr focus = device->focus ? device->focus->win : spriteWin;
    if (focus == FollowKeyboardWin) focus = CoreFocusWindow();
    if (focus == NoneWin) return Success;
    if (focus == PointerRootWin) focus = GetCurrentRootWindow();
    if (focus && spriteWin && (focus == spriteWin || IsParent(focus, spriteWin))) {
      start = spriteWin;
      effectiveFocus = focus;
    } else {
      start = effectiveFocus = focus;
    }
  } else {
    start = LookupWindow(destination, client);
  }
  if (!start) {
    client->errorValue = destination;
    return BadWindow;
  }
  if (propagate > 1) {
    client->errorValue = propagate;
    return BadValue;
  }
  events->u.u.type |= 0x80;
  const int id = device->id;
  if (!propagate) {
    xiDeliveryHooks->deliverToWindow(start, events, count, mask, nullptr, id);
    return Success;
  }
  for (WindowPtr w = start; w; w = w->parent) {
    if (xiDeliveryHooks->deliverToWindow(w, events, count, mask, nullptr, id) > 0 || w == effectiveFocus) break;
    if (OtherInputMasks* inputMasks = wOtherInputMasks(w)) mask &= ~inputMasks->dontPropagateMask[id];
    if (!mask) break;
  }
  return Success;
}

int SetModifierMapping(ClientPtr client, DeviceIntPtr device, int requestLength, int fixedLength,
                       int keysPerModifier, const KeyCode* map, KeyClassPtr* keyClass) {
  KeyClassPtr k = device->key;
  *keyClass = k;
  if (!k) return BadMatch;
  const int entries = MAX_MODIFIERS * keysPerModifier;
  if (requestLength != fixedLength + (entries + 3) / 4) return BadLength;
  for (int i = 0; i < entries; i++) {
    if (map[i] && (map[i] < k->curKeySyms.minKeyCode || map[i] > k->curKeySyms.maxKeyCode)) {
      client->errorValue = map[i];
      return -1;
    }
  }
  if (!AllModifierKeysAreUp(device, k->modifierKeyMap, k->maxKeysPerModifier, map, keysPerModifier) ||
      !AllModifierKeysAreUp(device, map, keysPerModifier, k->modifierKeyMap, k->maxKeysPerModifier))
    return MappingBusy;
  KeyCode* copy = nullptr;
  if (entries) {
    copy = static_cast<KeyCode*>(Xalloc(entries));
    if (!copy) return BadAlloc;
    std::memcpy(copy, map, static_cast<size_t>(entries));
  }
  Xfree(k->modifierKeyMap);
  k->modifierKeyMap = copy;
  k->maxKeysPerModifier = static_cast<uint8_t>(keysPerModifier);
  std::memset(k->modifierMap, 0, sizeof(k->modifierMap));
  for (int i = 0; i < entries; i++)
    if (map[i]) k->modifierMap[map[i]] |= static_cast<uint8_t>(1 << (i / keysPerModifier));
  return MappingSuccess;
}

int SetButtonMapping(ClientPtr client, DeviceIntPtr device, int count, const uint8_t* map) {
  ButtonClassPtr b = device->button;
  if (!b) return BadMatch;
  if (count != b->numButtons) {
    client->errorValue = static_cast<uint32_t>(count);
    return BadValue;
  }
  XID bad = 0;
  if (BadDeviceMap(map, count, 1, 255, &bad)) {
    client->errorValue = bad;
    return BadValue;
  }
  for (int i = 0; i < count; i++)
    if (b->map[i + 1] != map[i] && BitIsOn(b->down, i + 1)) return MappingBusy;
  for (int i = 0; i < count; i++) b->map[i + 1] = map[i];
  return MappingSuccess;
}

int ChangeKeyMapping(ClientPtr client, DeviceIntPtr device, int requestLength, int fixedLength, KeyCode firstKeyCode,
                     int keyCodes, int keySymsPerKeyCode, const KeySym* map) {
  KeyClassPtr k = device->key;
  if (!k) return BadMatch;
  if (requestLength - fixedLength != keyCodes * keySymsPerKeyCode) return BadLength;
  if (firstKeyCode < k->curKeySyms.minKeyCode || firstKeyCode + keyCodes - 1 > k->curKeySyms.maxKeyCode) {
    client->errorValue = firstKeyCode;
    return BadValue;
  }
  if (keySymsPerKeyCode == 0) {
    client->errorValue = 0;
    return BadValue;
  }
  KeySymsRec keysyms{const_cast<KeySym*>(map), firstKeyCode, static_cast<KeyCode>(firstKeyCode + keyCodes - 1),
                     keySymsPerKeyCode};
  if (keyCodes > 0 && !SetKeySymsMap(&k->curKeySyms, &keysyms)) return BadAlloc;
  SendDeviceMappingNotify(MappingKeyboard, firstKeyCode, static_cast<unsigned>(keyCodes), device);
  return Success;
}

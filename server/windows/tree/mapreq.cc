// Mappings and controls of the core keyboard and pointer, and the
// MappingNotify broadcast. Every request checks everything before it
// changes anything.
#include "windows/tree/mapreq.h"

#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/output.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/inputhooks.h"
#include "windows/input/xkbhooks.h"
#include "windows/tree/window.h"

namespace {

uint16_t Seq(ClientPtr client) { return static_cast<uint16_t>(client->sequence); }

// Writes data after a reply, a swapped copy for a client of the other byte
// order; the data themselves stay as they are.
void WriteCard32List(ClientPtr client, int bytes, const void* data) {
  if (client->swapped)
    CopySwap32Write(client, bytes, data);
  else
    WriteToClient(client, bytes, data);
}

KeyClassPtr Keys() { return inputInfo.keyboard ? inputInfo.keyboard->key : nullptr; }

}  // namespace

// ---- Helpers ------------------------------------------------------------------------

void SendMappingNotify(unsigned request, unsigned firstKeyCode, unsigned count, ClientPtr client) {
  // XKB's keymap follows the core tables before clients hear of them.
  if (xkbDeviceHooks && inputInfo.keyboard)
    xkbDeviceHooks->applyMappingChange(inputInfo.keyboard, static_cast<int>(request),
                                       static_cast<KeyCode>(firstKeyCode), static_cast<int>(count), client);
  xEvent event{};
  event.u.u.type = MappingNotify;
  event.u.mappingNotify.request = static_cast<uint8_t>(request);
  if (request == MappingKeyboard) {
    event.u.mappingNotify.firstKeyCode = static_cast<uint8_t>(firstKeyCode);
    event.u.mappingNotify.count = static_cast<uint8_t>(count);
  }
  // A client that follows the keyboard through XKB's MapNotify of key
  // symbols hears of a keyboard mapping change from XKB alone.
  constexpr uint16_t kXkbAware = 0x8000, kKeySymsDetail = 0x2;
  for (int i = 1; i < currentMaxClients; i++) {
    ClientPtr c = clients[i];
    if (!c || c->state != ClientStateRunning) continue;
    if (xkbDeviceHooks && request == MappingKeyboard && (c->xkbFlags & kXkbAware) &&
        (c->xkbMapNotifyMask & kKeySymsDetail))
      continue;
    event.u.u.sequenceNumber = Seq(c);
    WriteEventsToClient(c, 1, &event);
  }
}

bool BadDeviceMap(const uint8_t* map, int length, unsigned low, unsigned high, XID* errorValue) {
  bool seen[256] = {};
  for (int i = 0; i < length; i++) {
    const unsigned v = map[i];
    if (v == 0) continue;
    if (v < low || v > high || seen[v]) {
      *errorValue = v;
      return true;
    }
    seen[v] = true;
  }
  return false;
}

bool AllModifierKeysAreUp(DeviceIntPtr device, const KeyCode* map1, int per1, const KeyCode* map2, int per2) {
  const uint8_t* down = device->key->down;
  for (int mod = 0; mod < MAX_MODIFIERS; mod++) {
    for (int i = 0; i < per1; i++) {
      const KeyCode key = map1[mod * per1 + i];
      if (!key || !BitIsOn(down, key)) continue;
      bool kept = false;
      for (int j = 0; j < per2 && !kept; j++) kept = map2[mod * per2 + j] == key;
      if (!kept) return false;
    }
  }
  return true;
}

void MaybeStopHint(DeviceIntPtr device, ClientPtr client) {
  WindowPtr hint = MotionHintWindow();
  if (!hint) return;
  GrabPtr grab = device ? device->grab : nullptr;
  Mask mask;
  if (grab) {
    if (CLIENT_ID(grab->resource) != client->index) return;
    mask = grab->eventMask;
    if (grab->ownerEvents) mask |= EventMaskForClient(hint, client);
  } else {
    mask = EventMaskForClient(hint, client);
  }
  if (mask & PointerMotionHintMask) SetMotionHintWindow(nullptr);
}

void NoteLedState(DeviceIntPtr keyboard, int led, bool on) {
  KbdFeedbackPtr feedback = keyboard->kbdfeed;
  if (!feedback || led < 1 || led > 32) return;
  const Mask bit = 1u << (led - 1);
  if (on)
    feedback->ctrl.leds |= bit;
  else
    feedback->ctrl.leds &= ~bit;
}

int BellVolume(int base, int percent) {
  if (percent < 0) return base + base * percent / 100;
  return base - base * percent / 100 + percent;
}

// ---- Modifier map ---------------------------------------------------------------------

int ProcSetModifierMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetModifierMappingReq>(client);
  if (!stuff || client->requestLength != 1u + 2u * stuff->numKeyPerModifier) return BadLength;
  if (!SecurityCheckDeviceAccess(client, inputInfo.keyboard, true)) return BadAccess;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const int per = stuff->numKeyPerModifier;
  const int n = MAX_MODIFIERS * per;
  const KeyCode* map = RequestTail(stuff);
  for (int i = n - 1; i >= 0; i--) {
    if (map[i] && (map[i] < keyc->curKeySyms.minKeyCode || map[i] > keyc->curKeySyms.maxKeyCode)) {
      client->errorValue = map[i];
      return BadValue;
    }
  }
  xSetModifierMappingReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = Seq(client);
  rep.success = MappingSuccess;
  // A key held down that would change modifier: busy, nothing changes.
  if (!AllModifierKeysAreUp(inputInfo.keyboard, keyc->modifierKeyMap, keyc->maxKeysPerModifier, map, per) ||
      !AllModifierKeysAreUp(inputInfo.keyboard, map, per, keyc->modifierKeyMap, keyc->maxKeysPerModifier))
    rep.success = MappingBusy;
  if (rep.success == MappingSuccess) {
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
    SendMappingNotify(MappingModifier, 0, 0, client);
    LbxFlushModifierMapTag();
  }
  WriteReplyToClient(client, sizeof(rep), &rep);
  return client->closeException;
}

int ProcGetModifierMapping(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const int per = keyc->maxKeysPerModifier;
  xGetModifierMappingReply rep{};
  rep.type = X_Reply;
  rep.numKeyPerModifier = static_cast<uint8_t>(per);
  rep.sequenceNumber = Seq(client);
  rep.length = static_cast<uint32_t>(2 * per);
  WriteReplyToClient(client, sizeof(rep), &rep);
  if (per) WriteToClient(client, MAX_MODIFIERS * per, keyc->modifierKeyMap);
  return client->closeException;
}

// ---- Keysym map -----------------------------------------------------------------------

int ProcChangeKeyboardMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeKeyboardMappingReq>(client);
  if (!stuff) return BadLength;
  const uint64_t count = stuff->keyCodes;
  const uint64_t width = stuff->keySymsPerKeyCode;
  if (client->requestLength != 2 + count * width) return BadLength;
  if (!SecurityCheckDeviceAccess(client, inputInfo.keyboard, true)) return BadAccess;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const unsigned first = stuff->firstKeyCode;
  if (first < keyc->curKeySyms.minKeyCode || first > keyc->curKeySyms.maxKeyCode) {
    client->errorValue = first;
    return BadValue;
  }
  if (first + count - 1 > keyc->curKeySyms.maxKeyCode || width == 0) {
    client->errorValue = static_cast<XID>(width);
    return BadValue;
  }
  if (count) {
    KeySymsRec rows;
    rows.map = reinterpret_cast<KeySym*>(RequestTail(stuff));
    rows.minKeyCode = static_cast<KeyCode>(first);
    rows.maxKeyCode = static_cast<KeyCode>(first + count - 1);
    rows.mapWidth = static_cast<int>(width);
    if (!SetKeySymsMap(&keyc->curKeySyms, &rows)) return BadAlloc;
  }
  SendMappingNotify(MappingKeyboard, first, static_cast<unsigned>(count), client);
  LbxFlushKeyboardMapTag();
  return client->closeException;
}

int ProcGetKeyboardMapping(ClientPtr client) {
  auto* stuff = RequestExact<xGetKeyboardMappingReq>(client);
  if (!stuff) return BadLength;
  KeyClassPtr keyc = Keys();
  if (!keyc) return BadImplementation;
  const KeySymsRec& syms = keyc->curKeySyms;
  const unsigned first = stuff->firstKeyCode;
  if (first < syms.minKeyCode || first > syms.maxKeyCode) {
    client->errorValue = first;
    return BadValue;
  }
  if (first + stuff->count > syms.maxKeyCode + 1u) {
    client->errorValue = stuff->count;
    return BadValue;
  }
  // The reply is swapped in place for a client of the other byte order:
  // the size of the data after it is kept here, not read back from it.
  const uint32_t words = static_cast<uint32_t>(syms.mapWidth * stuff->count);
  xGetKeyboardMappingReply rep{};
  rep.type = X_Reply;
  rep.keySymsPerKeyCode = static_cast<uint8_t>(syms.mapWidth);
  rep.sequenceNumber = Seq(client);
  rep.length = words;
  WriteReplyToClient(client, sizeof(rep), &rep);
  const KeySym* rows = &syms.map[(first - syms.minKeyCode) * syms.mapWidth];
  WriteCard32List(client, static_cast<int>(words * 4), rows);
  return client->closeException;
}

// ---- Pointer map ----------------------------------------------------------------------

int ProcSetPointerMapping(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetPointerMappingReq>(client);
  if (!stuff || client->requestLength != (4u + stuff->nElts + 3u) / 4u) return BadLength;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->button) return BadImplementation;
  ButtonClassPtr buttons = pointer->button;
  const int n = stuff->nElts;
  const uint8_t* map = RequestTail(stuff);
  if (n != buttons->numButtons) {
    client->errorValue = static_cast<XID>(n);
    return BadValue;
  }
  XID bad;
  if (BadDeviceMap(map, n, 1, 255, &bad)) {
    client->errorValue = bad;
    return BadValue;
  }
  xSetPointerMappingReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = Seq(client);
  rep.success = MappingSuccess;
  for (int i = 0; i < n; i++)
    if (buttons->map[i + 1] != map[i] && BitIsOn(buttons->down, i + 1)) rep.success = MappingBusy;
  if (rep.success == MappingSuccess) {
    std::memcpy(&buttons->map[1], map, n);
    SendMappingNotify(MappingPointer, 0, 0, client);
  }
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

int ProcGetPointerMapping(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->button) return BadImplementation;
  const int n = pointer->button->numButtons;
  // Kept here: the reply is swapped in place for a client of the other
  // byte order.
  const uint32_t words = static_cast<uint32_t>((n + 3) / 4);
  xGetPointerMappingReply rep{};
  rep.type = X_Reply;
  rep.nElts = static_cast<uint8_t>(n);
  rep.sequenceNumber = Seq(client);
  rep.length = words;
  WriteReplyToClient(client, sizeof(rep), &rep);
  uint8_t padded[260] = {};
  std::memcpy(padded, &pointer->button->map[1], n);
  WriteToClient(client, static_cast<int>(words * 4), padded);
  return Success;
}

// ---- Keyboard control -----------------------------------------------------------------

int ProcChangeKeyboardControl(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeKeyboardControlReq>(client);
  if (!stuff || !RequestWithValues<xChangeKeyboardControlReq>(client, stuff->mask)) return BadLength;
  if (!SecurityCheckDeviceAccess(client, inputInfo.keyboard, true)) return BadAccess;
  DeviceIntPtr keyboard = inputInfo.keyboard;
  if (!keyboard || !keyboard->kbdfeed || !keyboard->key) return BadImplementation;
  const KeySymsRec& syms = keyboard->key->curKeySyms;
  KeybdCtrl ctrl = keyboard->kbdfeed->ctrl;
  const auto* values = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  int led = -1;
  int key = -1;
  auto bad = [&](int value, int error) {
    client->errorValue = static_cast<XID>(value);
    return error;
  };
  // A percentage (signed 8 bits) or a pitch or duration (signed 16 bits):
  // -1 is the default, anything else negative or too large is BadValue.
  auto percent = [&](uint32_t word, int fallback, int* out) {
    const int v = static_cast<int8_t>(word);
    if (v == -1) {
      *out = fallback;
      return true;
    }
    if (v < 0 || v > 100) return false;
    *out = v;
    return true;
  };
  auto unbounded = [&](uint32_t word, int fallback, int* out) {
    const int v = static_cast<int16_t>(word);
    if (v == -1) {
      *out = fallback;
      return true;
    }
    if (v < 0) return false;
    *out = v;
    return true;
  };
  for (Mask rest = stuff->mask; rest; rest &= rest - 1) {
    const Mask bit = rest & -rest;
    const uint32_t word = *values++;
    switch (bit) {
      case KBKeyClickPercent:
        if (!percent(word, defaultKeyboardControl.click, &ctrl.click)) return bad(static_cast<int8_t>(word), BadValue);
        break;
      case KBBellPercent:
        if (!percent(word, defaultKeyboardControl.bell, &ctrl.bell)) return bad(static_cast<int8_t>(word), BadValue);
        break;
      case KBBellPitch:
        if (!unbounded(word, defaultKeyboardControl.bell_pitch, &ctrl.bell_pitch))
          return bad(static_cast<int16_t>(word), BadValue);
        break;
      case KBBellDuration:
        if (!unbounded(word, defaultKeyboardControl.bell_duration, &ctrl.bell_duration))
          return bad(static_cast<int16_t>(word), BadValue);
        break;
      case KBLed:
        led = static_cast<uint8_t>(word);
        if (led < 1 || led > 32) return bad(led, BadValue);
        if (!(stuff->mask & KBLedMode)) return BadMatch;
        break;
      case KBLedMode: {
        const int mode = static_cast<uint8_t>(word);
        const Mask bits = led == -1 ? ~Mask{0} : Mask{1} << (led - 1);
        if (mode == LedModeOn)
          ctrl.leds |= bits;
        else if (mode == LedModeOff)
          ctrl.leds &= ~bits;
        else
          return bad(mode, BadValue);
        if (xkbDeviceHooks) {
          // XKB decides which LEDs may be set by hand and lights them
          // through the feedback.
          xkbDeviceHooks->setIndicators(keyboard, bits, ctrl.leds, client);
          ctrl.leds = keyboard->kbdfeed->ctrl.leds;
        }
        break;
      }
      case KBKey:
        key = static_cast<uint8_t>(word);
        if (key < syms.minKeyCode || key > syms.maxKeyCode) return bad(key, BadValue);
        if (!(stuff->mask & KBAutoRepeatMode)) return BadMatch;
        break;
      case KBAutoRepeatMode: {
        const int mode = static_cast<uint8_t>(word);
        if (xkbDeviceHooks && key != -1) xkbDeviceHooks->disableComputedAutoRepeats(keyboard, static_cast<unsigned>(key));
        const int index = key >> 3;
        const uint8_t keyBit = static_cast<uint8_t>(1 << (key & 7));
        if (mode == AutoRepeatModeOff) {
          if (key == -1)
            ctrl.autoRepeat = false;
          else
            ctrl.autoRepeats[index] &= static_cast<uint8_t>(~keyBit);
        } else if (mode == AutoRepeatModeOn) {
          if (key == -1)
            ctrl.autoRepeat = true;
          else
            ctrl.autoRepeats[index] |= keyBit;
        } else if (mode == AutoRepeatModeDefault) {
          if (key == -1)
            ctrl.autoRepeat = defaultKeyboardControl.autoRepeat;
          else
            ctrl.autoRepeats[index] = static_cast<uint8_t>((ctrl.autoRepeats[index] & ~keyBit) |
                                                           (defaultKeyboardControl.autoRepeats[index] & keyBit));
        } else {
          return bad(mode, BadValue);
        }
        break;
      }
      default:
        return bad(static_cast<int>(stuff->mask), BadValue);
    }
  }
  keyboard->kbdfeed->ctrl = ctrl;
  if (xkbDeviceHooks)
    xkbDeviceHooks->setRepeatKeys(keyboard, key, ctrl.autoRepeat);
  else if (keyboard->kbdfeed->CtrlProc)
    keyboard->kbdfeed->CtrlProc(keyboard, &keyboard->kbdfeed->ctrl);
  return Success;
}

int ProcGetKeyboardControl(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  DeviceIntPtr keyboard = inputInfo.keyboard;
  if (!keyboard || !keyboard->kbdfeed) return BadImplementation;
  const KeybdCtrl& ctrl = keyboard->kbdfeed->ctrl;
  xGetKeyboardControlReply rep{};
  rep.type = X_Reply;
  rep.globalAutoRepeat = ctrl.autoRepeat ? 1 : 0;
  rep.sequenceNumber = Seq(client);
  rep.length = 5;
  rep.ledMask = ctrl.leds;
  rep.keyClickPercent = static_cast<uint8_t>(ctrl.click);
  rep.bellPercent = static_cast<uint8_t>(ctrl.bell);
  rep.bellPitch = static_cast<uint16_t>(ctrl.bell_pitch);
  rep.bellDuration = static_cast<uint16_t>(ctrl.bell_duration);
  std::memcpy(rep.map, ctrl.autoRepeats, sizeof(rep.map));
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

int ProcBell(ClientPtr client) {
  auto* stuff = RequestExact<xBellReq>(client);
  if (!stuff) return BadLength;
  if (stuff->percent < -100 || stuff->percent > 100) {
    client->errorValue = static_cast<XID>(static_cast<int>(stuff->percent));
    return BadValue;
  }
  DeviceIntPtr keyboard = inputInfo.keyboard;
  if (!keyboard || !keyboard->kbdfeed) return BadImplementation;
  KbdFeedbackPtr feedback = keyboard->kbdfeed;
  const int volume = BellVolume(feedback->ctrl.bell, stuff->percent);
  if (xkbDeviceHooks)
    xkbDeviceHooks->bell(keyboard, volume, client);
  else if (feedback->BellProc)
    feedback->BellProc(volume, keyboard, &feedback->ctrl, KbdFeedbackClass);
  return Success;
}

// ---- Pointer control ------------------------------------------------------------------

int ProcChangePointerControl(ClientPtr client) {
  auto* stuff = RequestExact<xChangePointerControlReq>(client);
  if (!stuff) return BadLength;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->ptrfeed) return BadImplementation;
  PtrCtrl ctrl = pointer->ptrfeed->ctrl;
  auto bad = [&](int value) {
    client->errorValue = static_cast<XID>(value);
    return BadValue;
  };
  if (stuff->doAccel > 1) return bad(stuff->doAccel);
  if (stuff->doThresh > 1) return bad(stuff->doThresh);
  if (stuff->doAccel) {
    if (stuff->accelNum == -1)
      ctrl.num = defaultPointerControl.num;
    else if (stuff->accelNum < 0)
      return bad(stuff->accelNum);
    else
      ctrl.num = stuff->accelNum;
    if (stuff->accelDenum == -1)
      ctrl.den = defaultPointerControl.den;
    else if (stuff->accelDenum <= 0)
      return bad(stuff->accelDenum);
    else
      ctrl.den = stuff->accelDenum;
  }
  if (stuff->doThresh) {
    if (stuff->threshold == -1)
      ctrl.threshold = defaultPointerControl.threshold;
    else if (stuff->threshold < 0)
      return bad(stuff->threshold);
    else
      ctrl.threshold = stuff->threshold;
  }
  pointer->ptrfeed->ctrl = ctrl;
  if (pointer->ptrfeed->CtrlProc) pointer->ptrfeed->CtrlProc(pointer, &pointer->ptrfeed->ctrl);
  return Success;
}

int ProcGetPointerControl(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->ptrfeed) return BadImplementation;
  const PtrCtrl& ctrl = pointer->ptrfeed->ctrl;
  xGetPointerControlReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = Seq(client);
  rep.accelNumerator = static_cast<uint16_t>(ctrl.num);
  rep.accelDenominator = static_cast<uint16_t>(ctrl.den);
  rep.threshold = static_cast<uint16_t>(ctrl.threshold);
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

// ---- Motion history and key state --------------------------------------------------------

int ProcGetMotionEvents(ClientPtr client) {
  auto* stuff = RequestExact<xGetMotionEventsReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) return BadWindow;
  DeviceIntPtr pointer = inputInfo.pointer;
  if (MotionHintWindow()) MaybeStopHint(pointer, client);
  const TimeStamp start = ClientTimeToServerTime(stuff->start);
  TimeStamp stop = ClientTimeToServerTime(stuff->stop);
  xTimecoord* coords = nullptr;
  int count = 0;
  ValuatorClassPtr valuator = pointer ? pointer->valuator : nullptr;
  if (CompareTimeStamps(start, stop) != LATER && CompareTimeStamps(start, currentTime) != LATER && valuator &&
      valuator->numMotionEvents > 0 && valuator->GetMotionProc) {
    if (CompareTimeStamps(stop, currentTime) == LATER) stop = currentTime;
    coords = static_cast<xTimecoord*>(Xalloc(static_cast<unsigned long>(valuator->numMotionEvents) * sizeof(xTimecoord)));
    if (!coords) return BadAlloc;
    const int got = valuator->GetMotionProc(pointer, coords, start.milliseconds, stop.milliseconds,
                                            window->drawable.pScreen);
    // The entries inside the window's outer box, relative to its inside.
    const int bw = window->borderWidth;
    const int x1 = window->drawable.x - bw;
    const int y1 = window->drawable.y - bw;
    const int x2 = window->drawable.x + window->drawable.width + bw;
    const int y2 = window->drawable.y + window->drawable.height + bw;
    for (int i = 0; i < got; i++) {
      const int x = coords[i].x;
      const int y = coords[i].y;
      if (x < x1 || x >= x2 || y < y1 || y >= y2) continue;
      coords[count] = coords[i];
      coords[count].x = static_cast<int16_t>(x - window->drawable.x);
      coords[count].y = static_cast<int16_t>(y - window->drawable.y);
      count++;
    }
  }
  xGetMotionEventsReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = Seq(client);
  rep.length = static_cast<uint32_t>(count * 2);
  rep.nEvents = static_cast<uint32_t>(count);
  WriteReplyToClient(client, sizeof(rep), &rep);
  if (count) {
    client->replySwapProc = SwapTimeCoordWrite;
    WriteSwappedDataToClient(client, count * static_cast<int>(sizeof(xTimecoord)), coords);
  }
  Xfree(coords);
  return Success;
}

int ProcQueryKeymap(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  xQueryKeymapReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = Seq(client);
  rep.length = 2;
  // An untrusted client sees no keys while they are typed for others.
  KeyClassPtr keyc = Keys();
  if (keyc && SecurityCheckDeviceAccess(client, inputInfo.keyboard, true))
    std::memcpy(rep.map, keyc->down, sizeof(rep.map));
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

// The core pointer's and keyboard's event processing: every event of the
// two devices passes here, where the button and key state is kept, the
// event is stamped with the state and position, and it is delivered to the
// window under the pointer or the focus.
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "os/output.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xkbhooks.h"
#include "windows/tree/window.h"

namespace {

// Those who follow device input see each event once it is stamped, before
// it is delivered (or starts a grab).
void NoteDeviceEvent(xEvent* event, int count) {
  if (!DeviceEventCallback) return;
  // On the combined screen those who follow see the position on the screen
  // the pointer is shown on, as the device reported it; they move it into
  // the combined space themselves.
  xEvent onScreen;
  const int type = event->u.u.type;
  if (!noPanoramiXExtension && count == 1 && type >= KeyPress && type <= MotionNotify) {
    onScreen = *event;
    int x = onScreen.u.keyButtonPointer.rootX, y = onScreen.u.keyButtonPointer.rootY;
    XineramaFromScreen0(&x, &y);
    onScreen.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    onScreen.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
    event = &onScreen;
  }
  DeviceEventInfo info{event, count};
  CallCallbacks(&DeviceEventCallback, &info);
}

uint16_t ButtonStateBit(int button) { return static_cast<uint16_t>(0x80 << button); }

// The modifier state for a pointer event: the core keyboard's modifiers
// (XKB's grab modifiers while XKB runs).
uint16_t KeyboardModifiers() { return KeyboardGrabModifiers(inputInfo.keyboard); }

uint16_t PointerButtons() {
  DeviceIntPtr pointer = inputInfo.pointer;
  return pointer && pointer->button ? pointer->button->state : 0;
}

void StampPosition(xEvent* event) {
  int x, y;
  GetSpritePosition(&x, &y);
  event->u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  event->u.keyButtonPointer.rootY = static_cast<int16_t>(y);
}

// The XEVIE client, when events are to go to it now.
ClientPtr XevieClient() {
  if (!xevieFlag || xeviegrabState || xevieClientIndex <= 0 || xevieClientIndex >= MAXCLIENTS) return nullptr;
  ClientPtr client = clients[xevieClientIndex];
  return client && !client->gone ? client : nullptr;
}

bool XevieWants(const xEvent* event) {
  const unsigned type = event->u.u.type & 0x7F;
  return (xevieMask & xevieFilters[type]) != 0;
}

// True when the pointer event went to the XEVIE client instead of on.
bool DivertPointerEvent(xEvent* event, DeviceIntPtr pointer) {
  ClientPtr xevie = XevieClient();
  if (!xevie || !XevieWants(event)) return false;
  if (xevieEventSent) {
    // Handed back by the XEVIE client: processed as usual this time.
    xevieEventSent = 0;
    return false;
  }
  xeviemouse = pointer;
  WriteToClient(xevie, sizeof(xEvent), event);
  return true;
}

// True when the key event went to the XEVIE client instead of on. With XKB
// the event is copied to the XEVIE client and processed as well: XKB has
// already acted on it.
bool DivertKeyboardEvent(xEvent* event, DeviceIntPtr keyboard) {
  ClientPtr xevie = XevieClient();
  if (!xevie || !XevieWants(event)) return false;
  const bool down = BitIsOn(keyboard->key->down, event->u.u.detail);
  // Repeats and releases of keys that are up are left to the usual path.
  if ((event->u.u.type == KeyPress) == down) return false;
  if (noXkbExtension && xevieKBEventSent) {
    xevieKBEventSent = 0;
    return false;
  }
  xeviekb = keyboard;
  WindowPtr root = GetCurrentRootWindow();
  WindowPtr window = GetSpriteWindow();
  if (!window) window = root;
  auto& fields = event->u.keyButtonPointer;
  fields.root = root ? root->drawable.id : 0;
  fields.event = window ? window->drawable.id : 0;
  fields.child = 0;
  fields.eventX = static_cast<int16_t>(fields.rootX - (window ? window->drawable.x : 0));
  fields.eventY = static_cast<int16_t>(fields.rootY - (window ? window->drawable.y : 0));
  fields.sameScreen = 1;
  WriteToClient(xevie, sizeof(xEvent), event);
  if (noXkbExtension) return true;
  xevieKBEventSent = 0;
  return false;
}

}  // namespace

bool xeviegrabState = false;

void NoticeEventTime(xEvent* event) {
  // Played events keep the time they were queued with.
  if (PlayingEvents()) return;
  TakeEventTime(event);
}

void TakeEventTime(xEvent* event) {
  uint32_t& time = event->u.keyButtonPointer.time;
  if (time < currentTime.milliseconds) {
    // Slightly late events keep the server's time from running backwards; a
    // large step back is the 32-bit clock wrapping.
    if (currentTime.milliseconds - time <= 300000)
      time = currentTime.milliseconds;
    else
      currentTime.months++;
  }
  currentTime.milliseconds = time;
  lastDeviceEventTime = currentTime;
}

void FixKeyState(xEvent* event, DeviceIntPtr keyboard) {
  const int key = event->u.u.detail;
  KeyClassPtr keyc = keyboard->key;
  if (event->u.u.type == KeyPress)
    SetBit(keyc->down, key);
  else if (event->u.u.type == KeyRelease)
    ClearBit(keyc->down, key);
  else
    FatalError("Impossible keyboard event");
}

void CoreProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count) {
  ButtonClassPtr butc = pointer->button;
  bool deactivateGrab = false;

  if (DivertPointerEvent(event, pointer)) return;
  NoticeEventTime(event);
  event->u.keyButtonPointer.state = static_cast<uint16_t>(butc->state | KeyboardModifiers());

  switch (event->u.u.type) {
    case MotionNotify:
      if (!CheckMotion(event)) return;
      NoteDeviceEvent(event, count);
      break;
    case ButtonPress:
    case ButtonRelease: {
      StampPosition(event);
      NoteDeviceEvent(event, count);
      const int button = event->u.u.detail;
      SetMotionHintWindow(nullptr);
      if (event->u.u.type == ButtonPress) {
        if (!BitIsOn(butc->down, button)) butc->buttonsDown++;
        butc->motionMask = ButtonMotionMask;
        SetBit(butc->down, button);
        if (button == 0) return;
        if (button <= 5) butc->state |= ButtonStateBit(button);
        filters[MotionNotify] = PointerMotionMask | butc->state | butc->motionMask;
        if (!pointer->grab && CheckDeviceGrabs(pointer, event, 0, count)) return;
      } else {
        if (BitIsOn(butc->down, button) && butc->buttonsDown > 0 && --butc->buttonsDown == 0) butc->motionMask = 0;
        ClearBit(butc->down, button);
        if (button == 0) return;
        if (button <= 5) butc->state &= static_cast<uint16_t>(~ButtonStateBit(button));
        if (butc->state == 0 && pointer->fromPassiveGrab) deactivateGrab = true;
      }
      filters[MotionNotify] = PointerMotionMask | butc->state | butc->motionMask;
      break;
    }
    default:
      FatalError("bogus pointer event from ddx");
  }

  // Before the first root window there is nowhere to go.
  if (pointer->grab)
    DeliverGrabbedEvent(event, pointer, deactivateGrab, count);
  else if (WindowPtr window = GetSpriteWindow())
    DeliverDeviceEvents(window, event, nullptr, nullptr, pointer, count);
  if (deactivateGrab && pointer->DeactivateGrab) pointer->DeactivateGrab(pointer);
}

void CoreProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
  KeyClassPtr keyc = keyboard->key;
  bool deactivateGrab = false;
  const int key = event->u.u.detail;

  NoticeEventTime(event);
  event->u.keyButtonPointer.state = static_cast<uint16_t>(keyc->state | PointerButtons());
  StampPosition(event);
  if (DivertKeyboardEvent(event, keyboard)) return;

  uint8_t modifiers = keyc->modifierMap[key];
  switch (event->u.u.type) {
    case KeyPress:
      if (BitIsOn(keyc->down, key)) {
        // A repeat from the device: an ordinary key is released and pressed
        // again; a modifier key's repeat means nothing.
        if (modifiers) return;
        event->u.u.type = KeyRelease;
        keyboard->processInputProc(event, keyboard, count);
        event->u.u.type = KeyPress;
        keyboard->processInputProc(event, keyboard, count);
        return;
      }
      NoteDeviceEvent(event, count);
      SetMotionHintWindow(nullptr);
      SetBit(keyc->down, key);
      keyc->prev_state = keyc->state;
      for (int bit = 0; modifiers; bit++, modifiers >>= 1)
        if (modifiers & 1) {
          keyc->modifierKeyCount[bit]++;
          keyc->state |= static_cast<uint16_t>(1 << bit);
        }
      if (!keyboard->grab && CheckDeviceGrabs(keyboard, event, 0, count)) {
        keyboard->activatingKey = static_cast<KeyCode>(key);
        return;
      }
      break;
    case KeyRelease:
      if (!BitIsOn(keyc->down, key)) return;
      NoteDeviceEvent(event, count);
      SetMotionHintWindow(nullptr);
      ClearBit(keyc->down, key);
      keyc->prev_state = keyc->state;
      for (int bit = 0; modifiers; bit++, modifiers >>= 1)
        if (modifiers & 1 && --keyc->modifierKeyCount[bit] <= 0) {
          keyc->state &= static_cast<uint16_t>(~(1 << bit));
          keyc->modifierKeyCount[bit] = 0;
        }
      if (keyboard->fromPassiveGrab && key == keyboard->activatingKey) deactivateGrab = true;
      break;
    default:
      FatalError("Impossible keyboard event");
  }

  if (keyboard->grab)
    DeliverGrabbedEvent(event, keyboard, deactivateGrab, count);
  else if (WindowPtr window = GetSpriteWindow())
    DeliverFocusedEvent(keyboard, event, window, count);
  if (deactivateGrab && keyboard->DeactivateGrab) keyboard->DeactivateGrab(keyboard);
}

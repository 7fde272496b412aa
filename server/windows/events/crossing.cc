// Crossing and focus events.
//
// Every chain of windows here is walked with a loop. A chain that must be
// sent top-down is first collected bottom-up into one scratch array that
// grows to the deepest tree seen and is then reused, so steady-state motion
// allocates nothing.
#include "windows/events/crossing.h"

#include <cstring>

#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xihooks.h"
#include "windows/input/xkbhooks.h"
#include "windows/tree/window.h"

namespace {

// Windows of one chain, bottom first.
WindowPtr* pathBuffer;
int pathSize;

// Collects the windows from bottom up to, not including, top (the whole
// chain up to the root when top is null). Returns the count, or -1 when top
// is not null and not an ancestor of (or equal to) bottom.
int CollectPath(WindowPtr bottom, WindowPtr top) {
  int n = 0;
  WindowPtr w = bottom;
  for (; w && w != top; w = w->parent) {
    if (n == pathSize) {
      pathSize = pathSize ? pathSize * 2 : 64;
      pathBuffer = static_cast<WindowPtr*>(XNFrealloc(pathBuffer, sizeof(WindowPtr) * pathSize));
    }
    pathBuffer[n++] = w;
  }
  return w == top ? n : -1;
}

int Depth(WindowPtr w) {
  int depth = 0;
  for (; w; w = w->parent) depth++;
  return depth;
}

// Modifier state and button state, as crossing events report them: while
// XKB runs, its grab state (grab modifiers and group) beside the buttons.
uint16_t CurrentState() {
  uint16_t state = 0;
  DeviceIntPtr keyboard = inputInfo.keyboard;
  if (keyboard && keyboard->key) state |= xkbDeviceHooks ? xkbDeviceHooks->grabState(keyboard) : keyboard->key->state;
  if (inputInfo.pointer && inputInfo.pointer->button) state |= inputInfo.pointer->button->state & 0x1f00;
  return state;
}

// Keys 8 to 255 of the core keyboard's down bitmap, as the receiving
// client may see them (all up for an untrusted one kept from the keys).
void FillKeymap(xEvent* event, ClientPtr receiver) {
  std::memset(event, 0, sizeof(*event));
  event->u.keymap.type = KeymapNotify;
  if (inputInfo.keyboard && inputInfo.keyboard->key && SecurityCheckDeviceAccess(receiver, inputInfo.keyboard, false))
    std::memcpy(event->u.keymap.map, &inputInfo.keyboard->key->down[1], 31);
}

ClientPtr GrabClient(GrabPtr grab) { return clients[CLIENT_ID(grab->resource)]; }

// True when the core keyboard's focus is the window, PointerRoot or above it.
bool FocusContains(WindowPtr window) {
  WindowPtr focus = CoreFocusWindow();
  if (focus == FollowKeyboardWin) return false;
  return focus != NoneWin && (focus == PointerRootWin || focus == window || IsParent(focus, window));
}

}  // namespace

WindowPtr CommonAncestor(WindowPtr a, WindowPtr b) {
  // The nearest common ancestor of the two parents: by depth, so a deep
  // tree costs its depth, not its square.
  WindowPtr pa = a->parent;
  WindowPtr pb = b->parent;
  int da = Depth(pa);
  int db = Depth(pb);
  for (; da > db; da--) pa = pa->parent;
  for (; db > da; db--) pb = pb->parent;
  while (pa != pb) {
    pa = pa->parent;
    pb = pb->parent;
  }
  return pa;
}

void EnterLeaveEvent(int type, int mode, int detail, WindowPtr window, XID child) {
  if (window == MotionHintWindow() && detail != NotifyInferior) SetMotionHintWindow(nullptr);
  GrabPtr grab = inputInfo.pointer ? inputInfo.pointer->grab : nullptr;
  Mask mask;
  if (grab) {
    mask = window == grab->window ? grab->eventMask : 0;
    if (grab->ownerEvents) mask |= EventMaskForClient(window, GrabClient(grab));
  } else {
    mask = wAllEventMasks(window);
  }
  const Mask filter = filters[type];
  if (mask & filter) {
    xEvent event{};
    event.u.u.type = static_cast<uint8_t>(type);
    event.u.u.detail = static_cast<uint8_t>(detail);
    event.u.enterLeave.time = currentTime.milliseconds;
    int x, y;
    GetSpritePosition(&x, &y);
    event.u.enterLeave.rootX = static_cast<int16_t>(x);
    event.u.enterLeave.rootY = static_cast<int16_t>(y);
    // The fix-up writes the same-screen byte where the mode goes: read it
    // before the mode is written.
    FixUpEventFromWindow(&event, window, None, false);
    event.u.enterLeave.child = child;
    uint8_t flags = event.u.keyButtonPointer.sameScreen ? ELFlagSameScreen : 0;
    if (FocusContains(window)) flags |= ELFlagFocus;
    event.u.enterLeave.flags = flags;
    event.u.enterLeave.mode = static_cast<uint8_t>(mode);
    event.u.enterLeave.state = CurrentState();
    if (grab)
      TryClientEvents(GrabClient(grab), &event, 1, mask, filter, grab);
    else
      DeliverEventsToWindow(window, &event, 1, filter, nullptr, 0);
  }
  if (type == EnterNotify && (mask & KeymapStateMask)) {
    xEvent keymap;
    FillKeymap(&keymap, grab ? GrabClient(grab) : clients[CLIENT_ID(window->drawable.id)]);
    if (grab)
      TryClientEvents(GrabClient(grab), &keymap, 1, mask, KeymapStateMask, grab);
    else
      DeliverEventsToWindow(window, &keymap, 1, KeymapStateMask, nullptr, 0);
  }
}

void EnterNotifies(WindowPtr ancestor, WindowPtr child, int mode, int detail) {
  // The windows strictly between: child's parent up to the ancestor.
  const int n = CollectPath(child->parent, ancestor);
  for (int i = n - 1; i >= 0; i--) {
    WindowPtr below = i > 0 ? pathBuffer[i - 1] : child;
    EnterLeaveEvent(EnterNotify, mode, detail, pathBuffer[i], below->drawable.id);
  }
}

void LeaveNotifies(WindowPtr child, WindowPtr ancestor, int mode, int detail, bool doAncestor) {
  if (ancestor == child) return;
  for (WindowPtr w = child->parent; w != ancestor; w = w->parent) {
    EnterLeaveEvent(LeaveNotify, mode, detail, w, child->drawable.id);
    child = w;
  }
  if (doAncestor && ancestor) EnterLeaveEvent(LeaveNotify, mode, detail, ancestor, child->drawable.id);
}

void DoEnterLeaveEvents(WindowPtr fromWin, WindowPtr toWin, int mode) {
  if (fromWin == toWin) return;
  if (IsParent(fromWin, toWin)) {
    EnterLeaveEvent(LeaveNotify, mode, NotifyInferior, fromWin, None);
    EnterNotifies(fromWin, toWin, mode, NotifyVirtual);
    EnterLeaveEvent(EnterNotify, mode, NotifyAncestor, toWin, None);
  } else if (IsParent(toWin, fromWin)) {
    EnterLeaveEvent(LeaveNotify, mode, NotifyAncestor, fromWin, None);
    LeaveNotifies(fromWin, toWin, mode, NotifyVirtual, false);
    EnterLeaveEvent(EnterNotify, mode, NotifyInferior, toWin, None);
  } else {
    WindowPtr common = CommonAncestor(toWin, fromWin);
    EnterLeaveEvent(LeaveNotify, mode, NotifyNonlinear, fromWin, None);
    LeaveNotifies(fromWin, common, mode, NotifyNonlinearVirtual, false);
    EnterNotifies(common, toWin, mode, NotifyNonlinearVirtual);
    EnterLeaveEvent(EnterNotify, mode, NotifyNonlinear, toWin, None);
  }
}

// ---- Focus ---------------------------------------------------------------------------

void FocusEvent(int type, int mode, int detail, WindowPtr window) {
  xEvent event{};
  event.u.u.type = static_cast<uint8_t>(type);
  event.u.u.detail = static_cast<uint8_t>(detail);
  event.u.focus.mode = static_cast<uint8_t>(mode);
  event.u.focus.window = window->drawable.id;
  DeliverEventsToWindow(window, &event, 1, filters[type], nullptr, 0);
  if (type == FocusIn && (wAllEventMasks(window) & KeymapStateMask)) {
    xEvent keymap;
    FillKeymap(&keymap, clients[CLIENT_ID(window->drawable.id)]);
    DeliverEventsToWindow(window, &keymap, 1, KeymapStateMask, nullptr, 0);
  }
}

namespace {

// The device whose focus moves and how its events are sent.
struct FocusSender {
  DeviceIntPtr device;
  FocusEventSender send;
  void operator()(int type, int mode, int detail, WindowPtr window) const {
    send(device, type, mode, detail, window);
  }
};

// FocusOut on child and its ancestors up to, not including, ancestor (up to
// and including the root when ancestor is null); then on the ancestor when
// asked.
void FocusOutEvents(const FocusSender& focusEvent, WindowPtr child, WindowPtr ancestor, int mode, int detail,
                    bool doAncestor) {
  for (WindowPtr w = child; w && w != ancestor; w = w->parent) focusEvent(FocusOut, mode, detail, w);
  if (doAncestor && ancestor) focusEvent(FocusOut, mode, detail, ancestor);
}

// FocusIn from ancestor down to child, topmost first: the ancestor only
// when asked, never skip. Nothing, and false, when ancestor (not null) is
// not an ancestor of child; a null ancestor starts at the root.
bool FocusInEvents(const FocusSender& focusEvent, WindowPtr ancestor, WindowPtr child, WindowPtr skip, int mode,
                   int detail, bool doAncestor) {
  const int n = CollectPath(child, ancestor);
  if (n < 0) return false;
  if (doAncestor && ancestor) focusEvent(FocusIn, mode, detail, ancestor);
  for (int i = n - 1; i >= 0; i--)
    if (pathBuffer[i] != skip) focusEvent(FocusIn, mode, detail, pathBuffer[i]);
  return true;
}

// Every root a client knows of: with XINERAMA the one combined root, which
// is screen 0's; the other screens' roots stay the server's own.
void AllRoots(const FocusSender& focusEvent, int type, int mode, int detail) {
  const int roots = noPanoramiXExtension ? screenInfo.numScreens : 1;
  for (int i = 0; i < roots; i++)
    if (WindowTable[i]) focusEvent(type, mode, detail, WindowTable[i]);
}

}  // namespace

void DoFocusEvents(WindowPtr fromWin, WindowPtr toWin, int mode, DeviceIntPtr device) {
  // A device other than the core keyboard has the extension's focus events.
  if (device && device != inputInfo.keyboard) {
    auto extension = [](DeviceIntPtr d, int type, int eventMode, int detail, WindowPtr window) {
      if (xiDeliveryHooks) xiDeliveryHooks->deviceFocusEvent(d, type, eventMode, detail, window);
    };
    return DoDeviceFocusEvents(device, fromWin, toWin, mode, extension);
  }
  auto core = [](DeviceIntPtr, int type, int eventMode, int detail, WindowPtr window) {
    FocusEvent(type, eventMode, detail, window);
  };
  DoDeviceFocusEvents(inputInfo.keyboard, fromWin, toWin, mode, core);
}

void DoDeviceFocusEvents(DeviceIntPtr device, WindowPtr fromWin, WindowPtr toWin, int mode, FocusEventSender send) {
  if (fromWin == toWin) return;
  const FocusSender focusEvent{device, send};
  WindowPtr pointerWin = GetSpriteWindow();
  WindowPtr root = GetCurrentRootWindow();
  const int out = fromWin == NoneWin ? NotifyDetailNone : NotifyPointerRoot;
  const int in = toWin == NoneWin ? NotifyDetailNone : NotifyPointerRoot;
  const bool fromSpecial = fromWin == NoneWin || fromWin == PointerRootWin;
  const bool toSpecial = toWin == NoneWin || toWin == PointerRootWin;
  auto pointerBelow = [&](WindowPtr w) { return pointerWin && IsParent(w, pointerWin); };

  if (toSpecial) {
    if (fromSpecial) {
      if (fromWin == PointerRootWin && root)
        FocusOutEvents(focusEvent, pointerWin, root, mode, NotifyPointer, true);
      AllRoots(focusEvent, FocusOut, mode, out);
    } else {
      if (pointerBelow(fromWin)) FocusOutEvents(focusEvent, pointerWin, fromWin, mode, NotifyPointer, false);
      focusEvent(FocusOut, mode, NotifyNonlinear, fromWin);
      FocusOutEvents(focusEvent, fromWin->parent, nullptr, mode, NotifyNonlinearVirtual, false);
    }
    AllRoots(focusEvent, FocusIn, mode, in);
    if (toWin == PointerRootWin && root && pointerWin)
      FocusInEvents(focusEvent, root, pointerWin, nullptr, mode, NotifyPointer, true);
    return;
  }
  if (fromSpecial) {
    if (fromWin == PointerRootWin && root) FocusOutEvents(focusEvent, pointerWin, root, mode, NotifyPointer, true);
    AllRoots(focusEvent, FocusOut, mode, out);
    if (toWin->parent && root) FocusInEvents(focusEvent, root, toWin, toWin, mode, NotifyNonlinearVirtual, true);
    focusEvent(FocusIn, mode, NotifyNonlinear, toWin);
    if (pointerBelow(toWin)) FocusInEvents(focusEvent, toWin, pointerWin, nullptr, mode, NotifyPointer, false);
    return;
  }
  if (IsParent(toWin, fromWin)) {
    focusEvent(FocusOut, mode, NotifyAncestor, fromWin);
    FocusOutEvents(focusEvent, fromWin->parent, toWin, mode, NotifyVirtual, false);
    focusEvent(FocusIn, mode, NotifyInferior, toWin);
    if (pointerBelow(toWin) && pointerWin != fromWin && !IsParent(fromWin, pointerWin) &&
        !IsParent(pointerWin, fromWin))
      FocusInEvents(focusEvent, toWin, pointerWin, nullptr, mode, NotifyPointer, false);
  } else if (IsParent(fromWin, toWin)) {
    if (pointerBelow(fromWin) && pointerWin != fromWin && !IsParent(toWin, pointerWin) &&
        !IsParent(pointerWin, toWin))
      FocusOutEvents(focusEvent, pointerWin, fromWin, mode, NotifyPointer, false);
    focusEvent(FocusOut, mode, NotifyInferior, fromWin);
    FocusInEvents(focusEvent, fromWin, toWin, toWin, mode, NotifyVirtual, false);
    focusEvent(FocusIn, mode, NotifyAncestor, toWin);
  } else {
    // Neither holds the other; no common ancestor means different screens.
    WindowPtr common = CommonAncestor(toWin, fromWin);
    if (pointerBelow(fromWin)) FocusOutEvents(focusEvent, pointerWin, fromWin, mode, NotifyPointer, false);
    focusEvent(FocusOut, mode, NotifyNonlinear, fromWin);
    if (fromWin->parent)
      FocusOutEvents(focusEvent, fromWin->parent, common, mode, NotifyNonlinearVirtual, false);
    if (toWin->parent) FocusInEvents(focusEvent, common, toWin, toWin, mode, NotifyNonlinearVirtual, false);
    focusEvent(FocusIn, mode, NotifyNonlinear, toWin);
    if (pointerBelow(toWin)) FocusInEvents(focusEvent, toWin, pointerWin, nullptr, mode, NotifyPointer, false);
  }
}

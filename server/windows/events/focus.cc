// The keyboard focus: SetInputFocus and GetInputFocus, and the focus's
// revert-to rule when its window goes away.
//
// The focus record is the core keyboard's focus class. Without one (before
// the keyboard exists, and in tests of the window tree without devices)
// the focus reads as PointerRoot and nothing can change it. Focus events
// are sent through DoFocusEvents (inputhooks.h).
#include "windows/events/focus.h"

#include "os/os.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/inputhooks.h"
#include "windows/input/xihooks.h"
#include "windows/tree/window.h"

namespace {

constexpr int RevertToFollowKeyboard = 3;
constexpr uint32_t FollowKeyboard = 3;

// The focus value a follow-keyboard focus stands for.
WindowPtr ResolvedFocus(WindowPtr focus) { return focus == FollowKeyboardWin ? CoreFocusWindow() : focus; }

bool IsSpecialFocus(WindowPtr focus) { return focus == NoneWin || focus == PointerRootWin; }

// Points the trace at the focus window: the root first, the window last.
void SetFocusTrace(FocusClassPtr focus, WindowPtr window) {
  if (IsSpecialFocus(window) || window == FollowKeyboardWin) {
    focus->traceGood = 0;
    return;
  }
  int depth = 0;
  for (WindowPtr w = window; w; w = w->parent) depth++;
  if (focus->traceSize < depth) {
    focus->traceSize = depth + 1;
    focus->trace = static_cast<WindowPtr*>(XNFrealloc(focus->trace, sizeof(WindowPtr) * focus->traceSize));
  }
  focus->traceGood = depth;
  int i = depth;
  for (WindowPtr w = window; w; w = w->parent) focus->trace[--i] = w;
}

}  // namespace

FocusClassPtr CoreKeyboardFocus() { return inputInfo.keyboard ? inputInfo.keyboard->focus : nullptr; }

WindowPtr CoreFocusWindow() {
  FocusClassPtr focus = CoreKeyboardFocus();
  return focus ? focus->win : PointerRootWin;
}

int SetDeviceInputFocus(ClientPtr client, DeviceIntPtr device, XID focusID, uint8_t revertTo, uint32_t ctime,
                        bool followOK, FocusEventSender send) {
  UpdateCurrentTime();
  if (revertTo != RevertToParent && revertTo != RevertToPointerRoot && revertTo != RevertToNone &&
      (revertTo != RevertToFollowKeyboard || !followOK)) {
    client->errorValue = revertTo;
    return BadValue;
  }
  const TimeStamp time = ClientTimeToServerTime(ctime);
  WindowPtr focusWin;
  if (focusID == None || focusID == PointerRoot) {
    focusWin = reinterpret_cast<WindowPtr>(static_cast<uintptr_t>(focusID));
  } else if (focusID == FollowKeyboard && followOK) {
    focusWin = CoreFocusWindow();
  } else {
    focusWin = SecurityLookupWindow(focusID, client, SecurityReadAccess);
    if (!focusWin) return BadWindow;
    if (!focusWin->realized) return BadMatch;
  }
  FocusClassPtr focus = device ? device->focus : nullptr;
  if (!focus) return Success;
  if (CompareTimeStamps(time, currentTime) == LATER || CompareTimeStamps(time, focus->time) == EARLIER)
    return Success;
  DoDeviceFocusEvents(device, ResolvedFocus(focus->win), focusWin, device->grab ? NotifyWhileGrabbed : NotifyNormal,
                      send);
  focus->time = time;
  focus->revert = revertTo;
  focus->win = focusID == FollowKeyboard && followOK ? FollowKeyboardWin : focusWin;
  SetFocusTrace(focus, focus->win);
  return Success;
}

int SetInputFocus(ClientPtr client, XID focusID, uint8_t revertTo, uint32_t ctime, bool followOK) {
  auto core = [](DeviceIntPtr, int type, int mode, int detail, WindowPtr window) {
    FocusEvent(type, mode, detail, window);
  };
  return SetDeviceInputFocus(client, inputInfo.keyboard, focusID, revertTo, ctime, followOK, core);
}

int ProcSetInputFocus(ClientPtr client) {
  auto* stuff = RequestExact<xSetInputFocusReq>(client);
  if (!stuff) return BadLength;
  // An untrusted client may not move the keys away from the others: the
  // request succeeds and changes nothing.
  if (!SecurityCheckDeviceAccess(client, inputInfo.keyboard, true)) return Success;
  return SetInputFocus(client, stuff->focus, stuff->revertTo, stuff->time, false);
}

int ProcGetInputFocus(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  FocusClassPtr focus = CoreKeyboardFocus();
  const WindowPtr win = CoreFocusWindow();
  xGetInputFocusReply rep{};
  rep.type = X_Reply;
  rep.revertTo = static_cast<uint8_t>(focus ? focus->revert : RevertToNone);
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = 0;
  if (win == NoneWin)
    rep.focus = None;
  else if (win == PointerRootWin)
    rep.focus = PointerRoot;
  else
    rep.focus = ResolvedFocus(win)->drawable.id;
  WriteReplyToClient(client, sizeof(rep), &rep);
  return client->closeException;
}

void DeleteWindowFromAnyEvents(WindowPtr window, bool freeResources) {
  DeactivateGrabsOnWindow(window);
  if (xiDeliveryHooks) xiDeliveryHooks->windowGone(window, freeResources);

  // The focus leaves a window that goes away by its revert-to rule; a root
  // that is the focus stays the focus.
  FocusClassPtr focus = CoreKeyboardFocus();
  if (focus && window == focus->win && window->parent) {
    const int mode = KeyboardIsGrabbed() ? NotifyWhileGrabbed : NotifyNormal;
    switch (focus->revert) {
      case RevertToNone:
        DoFocusEvents(window, NoneWin, mode);
        focus->win = NoneWin;
        focus->traceGood = 0;
        break;
      case RevertToParent: {
        WindowPtr parent = window;
        do {
          parent = parent->parent;
          focus->traceGood--;
        } while (!parent->realized && parent->parent);
        DoFocusEvents(window, parent, mode);
        focus->win = parent;
        focus->revert = RevertToNone;
        // The trace is rebuilt rather than shortened: it always ends at the
        // focus window.
        SetFocusTrace(focus, parent);
        break;
      }
      case RevertToPointerRoot:
        DoFocusEvents(window, PointerRootWin, mode);
        focus->win = PointerRootWin;
        focus->traceGood = 0;
        break;
      default:
        break;
    }
  }

  if (MotionHintWindow() == window) SetMotionHintWindow(nullptr);

  if (freeResources) {
    if (window->dontPropagate) DontPropagateRefCnts[window->dontPropagate]--;
    // Freeing each selection's resource unlinks it from the window.
    while (window->optional && window->optional->otherClients)
      FreeResource(window->optional->otherClients->resource, RT_NONE);
    DeletePassiveGrabsOnWindow(window);
  }
}

// AccessX sits between the keyboard's event procedure and the key actions:
// it may hold key events back (slow keys, bounce keys), make up key events
// of its own (accepted slow keys, software auto-repeat), switch controls
// from the keyboard (the Shift sequences) and switch them off after a
// period without keyboard use. Its timers live in the keyboard's
// XkbDeviceInfo; each gets the keyboard as its argument.
#include "extensions/input/xkb/xkbaccessx.h"

#include <algorithm>
#include <cmath>

#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "extensions/input/xkbargs.h"
#include "os/os.h"

AccessXCalls AccessXCallsForTesting = {
    .processKeyboardEvent = XkbProcessKeyboardEvent,
    .corePointerEvent = CoreProcessPointerEvent,
    .sendAccessXNotify = XkbSendAccessXNotify,
    .sendStateNotify = XkbSendStateNotify,
    .beep = XkbDDXAccessXBeep,
    .usesSoftRepeat = XkbDDXUsesSoftRepeat,
    .latchModifiers = SrvXkbLatchModifiers,
};

namespace {

AccessXCalls& calls = AccessXCallsForTesting;

constexpr XkbKeySym kShiftL = 0xffe1;
constexpr XkbKeySym kShiftR = 0xffe2;

// Defaults no command-line option changes: the timeout leaves the controls
// it switches off off, and clears the indicator feedback.
constexpr uint32_t kDfltTimeoutCtrlsValues = 0;
constexpr uint16_t kDfltTimeoutOptsMask = XkbAX_IndicatorFBMask;
constexpr uint16_t kDfltTimeoutOptsValues = 0;

// Shift held for twice this switches slow keys; the warning, when asked
// for, comes half-way.
constexpr uint32_t kKeySequenceHalfMs = 4000;
// Five Shift presses, each within this of the one before, switch sticky
// keys.
constexpr uint32_t kShiftCountWindowMs = 15000;
constexpr uint8_t kShiftPressesToggle = 5;

bool Enabled(const XkbControls* ctrls, uint32_t mask) { return (ctrls->enabledCtrls & mask) != 0; }

// A feedback is wanted when AccessX feedback is on and its option is set.
bool FeedbackWanted(const XkbControls* ctrls, uint16_t option) {
  return Enabled(ctrls, XkbAccessXFeedbackMask) && (ctrls->axOptions & option);
}

void BeepIfWanted(DeviceIntPtr keyboard, const XkbControls* ctrls, uint16_t option, unsigned type,
                  unsigned which) {
  if (FeedbackWanted(ctrls, option)) calls.beep(keyboard, type, which);
}

// The key's first keysym is Shift_L or Shift_R.
bool IsShiftKey(const XkbKeymap* keymap, KeyCode key) {
  if (!keymap->map || !keymap->map->keySymMap || !keymap->map->syms || !XkbKeycodeInRange(keymap, key) ||
      XkbKeyNumSyms(keymap, key) == 0)
    return false;
  XkbKeySym sym = XkbKeySymsPtr(keymap, key)[0];
  return sym == kShiftL || sym == kShiftR;
}

bool KeyIsDown(DeviceIntPtr keyboard, KeyCode key) { return BitIsOn(keyboard->key->down, key); }

// The keyboard's XKB record when it has controls to work with.
XkbDeviceInfo* AccessXInfoOf(DeviceIntPtr keyboard) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  return info && info->desc && info->desc->ctrls ? info : nullptr;
}

// A delay of 0 would only disarm the timer, leaving a held-back key held
// for good: it fires at the next check instead.
void Arm(OsTimerPtr& timer, uint32_t millis, OsTimerCallback callback, DeviceIntPtr keyboard) {
  OsTimerPtr armed = TimerSet(timer, 0, std::max<uint32_t>(millis, 1), callback, keyboard);
  if (armed) timer = armed;
}

void SendAccessXNotify(DeviceIntPtr keyboard, const XkbControls* ctrls, KeyCode key, uint16_t detail) {
  xkbAccessXNotify event{};
  event.keycode = key;
  event.detail = detail;
  event.slowKeysDelay = ctrls->slowKeysDelay;
  event.debounceDelay = ctrls->debounceDelay;
  calls.sendAccessXNotify(keyboard, &event);
}

// After the enabled controls or options changed: the controls notification
// when something did change, and the indicators that follow the controls.
void ReportControls(DeviceIntPtr keyboard, const XkbControls* old, XkbCause* cause) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  xkbControlsNotify event{};
  if (XkbComputeControlsNotify(keyboard, old, info->desc->ctrls, &event, false)) {
    event.keycode = cause->kc;
    event.eventType = cause->event;
    event.requestMajor = cause->mjr;
    event.requestMinor = cause->mnr;
    XkbSendControlsNotify(keyboard, &event);
  }
  unsigned leds = XkbIndicatorsToUpdate(keyboard, 0, true);
  if (leds) XkbUpdateIndicators(keyboard, leds, true, nullptr, cause);
}

// A key event made by AccessX itself, delivered like a real one. A release
// marked as repeat is named while it is processed, so that clients that
// asked for detectable auto-repeat can drop it.
void AccessXKeyboardEvent(DeviceIntPtr keyboard, int type, KeyCode key, bool isRepeat) {
  xEvent event{};
  event.u.u.type = static_cast<uint8_t>(type);
  event.u.u.detail = key;
  event.u.keyButtonPointer.time = GetTimeInMillis();
  if (type == KeyPress)
    XkbDDXKeyClick(keyboard, key, true);
  else if (isRepeat)
    XkbLastRepeatEvent = &event;
  calls.processKeyboardEvent(&event, keyboard, 1);
  XkbLastRepeatEvent = nullptr;
}

// ---- Sticky keys and slow keys switched from the keyboard --------------------------------

void SetStickyKeys(DeviceIntPtr keyboard, XkbDeviceInfo* info, bool on, KeyCode key) {
  XkbControls* ctrls = info->desc->ctrls;
  XkbControls old = *ctrls;
  if (on)
    ctrls->enabledCtrls |= XkbStickyKeysMask;
  else
    ctrls->enabledCtrls &= ~XkbStickyKeysMask;
  info->shiftKeyCount = 0;
  XkbCause cause = XkbSetCauseKey(key, KeyPress);
  ReportControls(keyboard, &old, &cause);
  BeepIfWanted(keyboard, ctrls, XkbAX_FeatureFBMask, on ? XkbFeatureOnBeep : XkbFeatureOffBeep, XkbStickyKeysMask);
  if (!on) XkbClearAllLatchesAndLocks(keyboard, info, false, &cause);
}

void ToggleSlowKeys(DeviceIntPtr keyboard, XkbDeviceInfo* info) {
  XkbControls* ctrls = info->desc->ctrls;
  XkbControls old = *ctrls;
  bool on = !Enabled(ctrls, XkbSlowKeysMask);
  if (on)
    ctrls->enabledCtrls |= XkbSlowKeysMask;
  else
    ctrls->enabledCtrls &= ~(XkbSlowKeysMask | XkbBounceKeysMask);
  XkbCause cause = XkbSetCauseUnknown();
  ReportControls(keyboard, &old, &cause);
  BeepIfWanted(keyboard, ctrls, XkbAX_FeatureFBMask, on ? XkbFeatureOnBeep : XkbFeatureOffBeep,
               on ? XkbSlowKeysMask : XkbSlowKeysMask | XkbBounceKeysMask);
}

// ---- Timers ----------------------------------------------------------------------------

uint32_t RepeatKeyExpire(OsTimerPtr, uint32_t, void* arg) {
  auto* keyboard = static_cast<DeviceIntPtr>(arg);
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info || !info->repeatKey) return 0;
  KeyCode key = info->repeatKey;
  AccessXKeyboardEvent(keyboard, KeyRelease, key, true);
  AccessXKeyboardEvent(keyboard, KeyPress, key, true);
  // Delivering the pair may have stopped the repeat.
  return info->repeatKey == key ? info->desc->ctrls->repeatInterval : 0;
}

// Software auto-repeat of a key just delivered down, when everything asks
// for it.
void StartRepeat(DeviceIntPtr keyboard, XkbDeviceInfo* info, KeyCode key) {
  const XkbControls* ctrls = info->desc->ctrls;
  KbdFeedbackPtr feedback = keyboard->kbdfeed;
  if (!feedback || !feedback->ctrl.autoRepeat || !BitIsOn(feedback->ctrl.autoRepeats, key)) return;
  if (!Enabled(ctrls, XkbRepeatKeysMask)) return;
  if (key == info->mouseKey && info->mouseKeysAccel) return;
  if (!calls.usesSoftRepeat(keyboard)) return;
  info->repeatKey = key;
  Arm(info->repeatKeyTimer, ctrls->repeatDelay, RepeatKeyExpire, keyboard);
}

uint32_t SlowKeysExpire(OsTimerPtr, uint32_t, void* arg) {
  auto* keyboard = static_cast<DeviceIntPtr>(arg);
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info || !info->slowKey) return 0;
  const XkbControls* ctrls = info->desc->ctrls;
  KeyCode key = info->slowKey;
  SendAccessXNotify(keyboard, ctrls, key, XkbAXN_SKAccept);
  BeepIfWanted(keyboard, ctrls, XkbAX_SKAcceptFBMask, XkbSlowAcceptBeep, XkbSlowKeysMask);
  AccessXKeyboardEvent(keyboard, KeyPress, key, false);
  if (Enabled(ctrls, XkbAccessXKeysMask) && IsShiftKey(info->desc, key)) info->shiftKeyCount++;
  StartRepeat(keyboard, info, key);
  return 0;
}

uint32_t BounceKeysExpire(OsTimerPtr, uint32_t, void* arg) {
  XkbDeviceInfo* info = AccessXInfoOf(static_cast<DeviceIntPtr>(arg));
  if (info) info->inactiveKey = 0;
  return 0;
}

uint32_t KeySequenceExpire(OsTimerPtr, uint32_t, void* arg) {
  auto* keyboard = static_cast<DeviceIntPtr>(arg);
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info) return 0;
  if (info->krgTimerActive == XkbKRGWarning) {
    calls.beep(keyboard, XkbSlowWarnBeep, XkbStickyKeysMask);
    info->krgTimerActive = XkbKRGKeySequence;
    return kKeySequenceHalfMs;
  }
  info->krgTimerActive = XkbKRGOff;
  ToggleSlowKeys(keyboard, info);
  return 0;
}

uint32_t TimeoutExpire(OsTimerPtr, uint32_t now, void* arg) {
  auto* keyboard = static_cast<DeviceIntPtr>(arg);
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info) return 0;
  XkbControls* ctrls = info->desc->ctrls;
  uint32_t timeout = ctrls->axTimeout * 1000u;
  if (info->lastPtrEventTime) {
    // The pointer was used since the last key: wait the full timeout from
    // then. A time stamp ahead of the clock counts as now.
    uint32_t passed = static_cast<uint32_t>(std::max<int32_t>(0, static_cast<int32_t>(now - info->lastPtrEventTime)));
    if (passed < timeout) return timeout - passed;
  }
  info->shiftKeyCount = 0;
  XkbControls old = *ctrls;
  ctrls->enabledCtrls = (ctrls->enabledCtrls & ~ctrls->axtCtrlsMask) | (ctrls->axtCtrlsValues & ctrls->axtCtrlsMask);
  if (ctrls->axtOptsMask)
    ctrls->axOptions =
        static_cast<uint16_t>((ctrls->axOptions & ~ctrls->axtOptsMask) | (ctrls->axtOptsValues & ctrls->axtOptsMask));
  XkbCause cause = XkbSetCauseUnknown();
  ReportControls(keyboard, &old, &cause);
  if (ctrls->axOptions != old.axOptions) {
    bool set = ctrls->axOptions & ~old.axOptions;
    bool cleared = old.axOptions & ~ctrls->axOptions;
    unsigned beep = set && cleared ? XkbFeatureChangeBeep : set ? XkbFeatureOnBeep : XkbFeatureOffBeep;
    calls.beep(keyboard, beep, XkbAccessXTimeoutMask);
  }
  info->krgTimerActive = XkbKRGOff;
  return 0;
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

void AccessXInit(DeviceIntPtr keyboard) {
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info) return;
  info->shiftKeyCount = 0;
  info->mouseKeysCounter = 0;
  info->inactiveKey = 0;
  info->slowKey = 0;
  info->repeatKey = 0;
  info->krgTimerActive = XkbKRGOff;
  info->beepType = 0;
  info->beepCount = 0;
  info->mouseKeyTimer = nullptr;
  info->slowKeysTimer = nullptr;
  info->bounceKeysTimer = nullptr;
  info->repeatKeyTimer = nullptr;
  info->krgTimer = nullptr;
  info->beepTimer = nullptr;

  XkbControls* ctrls = info->desc->ctrls;
  ctrls->repeatDelay = static_cast<uint16_t>(XkbDfltRepeatDelay);
  ctrls->repeatInterval = static_cast<uint16_t>(XkbDfltRepeatInterval);
  ctrls->debounceDelay = 300;
  ctrls->slowKeysDelay = 300;
  ctrls->mkDelay = 160;
  ctrls->mkInterval = 40;
  ctrls->mkTimeToMax = 30;
  ctrls->mkMaxSpeed = 30;
  ctrls->mkCurve = 500;
  ctrls->mkDfltBtn = 1;
  ctrls->axTimeout = XkbDfltAccessXTimeout;
  ctrls->axtCtrlsMask = XkbDfltAccessXTimeoutMask;
  ctrls->axtCtrlsValues = kDfltTimeoutCtrlsValues;
  ctrls->axtOptsMask = kDfltTimeoutOptsMask;
  ctrls->axtOptsValues = kDfltTimeoutOptsValues;
  if (XkbDfltAccessXTimeout)
    ctrls->enabledCtrls |= XkbAccessXTimeoutMask;
  else
    ctrls->enabledCtrls &= ~XkbAccessXTimeoutMask;
  ctrls->enabledCtrls |= XkbDfltAccessXFeedback;
  ctrls->axOptions = XkbDfltAccessXOptions;
  AccessXComputeCurveFactor(info, ctrls);
}

void AccessXComputeCurveFactor(XkbDeviceInfo* info, const XkbControls* ctrls) {
  info->mouseKeysCurve = 1.0 + ctrls->mkCurve * 0.001;
  // A time to maximum of 0 would divide by zero: the maximum speed is then
  // reached at the first step.
  double timeToMax = std::max<uint16_t>(ctrls->mkTimeToMax, 1);
  info->mouseKeysCurveFactor = ctrls->mkMaxSpeed / std::pow(timeToMax, info->mouseKeysCurve);
}

void AccessXCancelRepeatKey(XkbDeviceInfo* info, KeyCode key) {
  if (!info || !info->repeatKey || info->repeatKey != key) return;
  info->repeatKey = 0;
  TimerCancel(info->repeatKeyTimer);
}

// ---- Key events ----------------------------------------------------------------------------

bool AccessXFilterPressEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info) {
    calls.processKeyboardEvent(event, keyboard, count);
    return false;
  }
  XkbControls* ctrls = info->desc->ctrls;
  KeyCode key = event->u.u.detail;
  uint32_t time = event->u.keyButtonPointer.time;

  if (Enabled(ctrls, XkbAccessXKeysMask)) {
    if (IsShiftKey(info->desc, key)) {
      bool warn = FeedbackWanted(ctrls, XkbAX_SlowWarnFBMask);
      info->krgTimerActive = warn ? XkbKRGWarning : XkbKRGKeySequence;
      Arm(info->krgTimer, warn ? kKeySequenceHalfMs : 2 * kKeySequenceHalfMs, KeySequenceExpire, keyboard);
      if (!Enabled(ctrls, XkbSlowKeysMask)) {
        if (time - info->lastShiftEventTime > kShiftCountWindowMs)
          info->shiftKeyCount = 1;
        else
          info->shiftKeyCount++;
        info->lastShiftEventTime = time;
      }
    } else if (info->krgTimerActive) {
      TimerCancel(info->krgTimer);
      info->krgTimerActive = XkbKRGOff;
    }
  }

  bool held = false;
  if (Enabled(ctrls, XkbSlowKeysMask)) {
    // A press of the pending slow key is its own auto-repeat.
    if (key == info->slowKey) return true;
    SendAccessXNotify(keyboard, ctrls, key, XkbAXN_SKPress);
    BeepIfWanted(keyboard, ctrls, XkbAX_SKPressFBMask, XkbSlowPressBeep, XkbSlowKeysMask);
    info->slowKey = key;
    Arm(info->slowKeysTimer, ctrls->slowKeysDelay, SlowKeysExpire, keyboard);
    held = true;
  } else if (Enabled(ctrls, XkbBounceKeysMask) && key == info->inactiveKey) {
    BeepIfWanted(keyboard, ctrls, XkbAX_BKRejectFBMask, XkbBounceRejectBeep, XkbBounceKeysMask);
    held = true;
  }

  // A press held back never repeats: clients would get releases of a key
  // they never saw go down.
  if (!held) StartRepeat(keyboard, info, key);

  if (Enabled(ctrls, XkbStickyKeysMask) && info->state.base_mods && (ctrls->axOptions & XkbAX_TwoKeysMask))
    SetStickyKeys(keyboard, info, false, key);

  if (!held) calls.processKeyboardEvent(event, keyboard, count);
  return held;
}

bool AccessXFilterReleaseEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
  XkbDeviceInfo* info = AccessXInfoOf(keyboard);
  if (!info) {
    calls.processKeyboardEvent(event, keyboard, count);
    return false;
  }
  XkbControls* ctrls = info->desc->ctrls;
  KeyCode key = event->u.u.detail;
  bool held = false;

  if (Enabled(ctrls, XkbBounceKeysMask)) {
    if (key != info->mouseKey && !KeyIsDown(keyboard, key)) held = true;
    info->inactiveKey = key;
    Arm(info->bounceKeysTimer, ctrls->debounceDelay, BounceKeysExpire, keyboard);
  }

  if (Enabled(ctrls, XkbSlowKeysMask)) {
    if (KeyIsDown(keyboard, key) || key == info->mouseKey) {
      SendAccessXNotify(keyboard, ctrls, key, XkbAXN_SKRelease);
      BeepIfWanted(keyboard, ctrls, XkbAX_SKReleaseFBMask, XkbSlowReleaseBeep, XkbSlowKeysMask);
    } else {
      SendAccessXNotify(keyboard, ctrls, key, XkbAXN_SKReject);
      BeepIfWanted(keyboard, ctrls, XkbAX_SKRejectFBMask, XkbSlowRejectBeep, XkbSlowKeysMask);
      held = true;
    }
    if (key == info->slowKey) {
      info->slowKey = 0;
      TimerCancel(info->slowKeysTimer);
    }
  }

  AccessXCancelRepeatKey(info, key);

  if (Enabled(ctrls, XkbAccessXTimeoutMask) && ctrls->axTimeout) {
    info->lastPtrEventTime = 0;
    info->krgTimerActive = XkbKRGTimeout;
    Arm(info->krgTimer, ctrls->axTimeout * 1000u, TimeoutExpire, keyboard);
  } else if (info->krgTimerActive) {
    TimerCancel(info->krgTimer);
    info->krgTimerActive = XkbKRGOff;
  }

  if (!held && info->shiftKeyCount) {
    if (!IsShiftKey(info->desc, key)) {
      info->shiftKeyCount = 0;
    } else if (info->shiftKeyCount >= kShiftPressesToggle) {
      SetStickyKeys(keyboard, info, !Enabled(ctrls, XkbStickyKeysMask), key);
    }
  }

  if (!held) calls.processKeyboardEvent(event, keyboard, count);
  return held;
}

// ---- The core pointer ----------------------------------------------------------------------

void ProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count) {
  DeviceIntPtr keyboard = LookupKeyboardDevice();
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) {
    calls.corePointerEvent(event, pointer, count);
    return;
  }
  int type = event->u.u.type;
  uint8_t button = event->u.u.detail;
  info->shiftKeyCount = 0;
  info->lastPtrEventTime = event->u.keyButtonPointer.time;

  unsigned changed = 0;
  if (type == ButtonPress || type == ButtonRelease) changed |= XkbPointerButtonMask;
  if (type == ButtonRelease) info->lockedPtrButtons &= static_cast<uint8_t>(~(1u << (button & 0x7)));

  calls.corePointerEvent(event, pointer, count);
  if (pointer->button) info->state.ptr_buttons = pointer->button->state;

  // A button ends a modifier latch as a key would.
  if (type == ButtonRelease && info->state.latched_mods) {
    XkbState old = info->state;
    calls.latchModifiers(keyboard, 0xff, 0);
    XkbComputeDerivedState(info);
    unsigned stateChanged = XkbStateChangedFlags(&old, &info->state);
    changed |= stateChanged;
    unsigned leds = XkbIndicatorsToUpdate(keyboard, stateChanged, false);
    if (leds) {
      XkbCause cause = XkbSetCauseKey(button, static_cast<uint8_t>(type));
      XkbUpdateIndicators(keyboard, leds, true, nullptr, &cause);
    }
    keyboard->key->state = XkbStateFieldFromRec(info->state);
  }

  if (changed && !(info->flags & XkbStateNotifyInProgress)) {
    xkbStateNotify notify{};
    notify.keycode = button;
    notify.eventType = static_cast<uint8_t>(type);
    notify.changed = static_cast<uint16_t>(changed);
    calls.sendStateNotify(keyboard, &notify);
  }
}

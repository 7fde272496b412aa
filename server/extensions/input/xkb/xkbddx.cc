// What XKB asks of the back end: AccessX beep sequences on the keyboard's
// bell, whether auto-repeat is done in software, the keyboard's own control
// and LED procedures, pointer buttons and motion faked for mouse keys, and
// ending the server.
#include "extensions/input/xkb/xkbddx.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "dix/atom.h"
#include "dix/extension.h"
#include "dix/main.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "mi/mipointer.h"
#include "os/os.h"
#include "windows/input/sprite.h"

XkbDeviceEventCodes XkbDDXDeviceEvents{};

namespace {

// ---- Beeps ------------------------------------------------------------------------------

// The bell names, made once per server generation.
enum BellName : int {
  kFeatureOn,
  kFeatureOff,
  kFeatureChange,
  kIndicatorOn,
  kIndicatorOff,
  kIndicatorChange,
  kSlowKeysWarning,
  kSlowKeyPress,
  kSlowKeyReject,
  kSlowKeyAccept,
  kSlowKeyRelease,
  kStickyLatch,
  kStickyLock,
  kStickyUnlock,
  kBounceKeyReject,
  kNumBellNames,
};
constexpr const char* kBellNames[kNumBellNames] = {
    "AX_FeatureOn",     "AX_FeatureOff",      "AX_FeatureChange", "AX_IndicatorOn",  "AX_IndicatorOff",
    "AX_IndicatorChange", "AX_SlowKeysWarning", "AX_SlowKeyPress",  "AX_SlowKeyReject", "AX_SlowKeyAccept",
    "AX_SlowKeyRelease", "AX_StickyLatch",     "AX_StickyLock",    "AX_StickyUnlock", "AX_BounceKeyReject",
};
Atom bellAtoms[kNumBellNames];
bool bellAtomsMade;
uint32_t bellAtomsGeneration;

// The atom of a bell name, or of the names after it in the list when it
// could not be made.
Atom BellAtom(std::initializer_list<BellName> names) {
  if (!bellAtomsMade || bellAtomsGeneration != serverGeneration) {
    for (int i = 0; i < kNumBellNames; i++)
      bellAtoms[i] = MakeAtom(kBellNames[i], static_cast<unsigned>(std::strlen(kBellNames[i])), true);
    bellAtomsGeneration = serverGeneration;
    bellAtomsMade = true;
  }
  for (BellName n : names)
    if (bellAtoms[n] != None) return bellAtoms[n];
  return None;
}

// One beep of a sequence; next is the pause before the following beep, 0
// after the last.
struct Beep {
  Atom name;
  int pitch;     // Hz
  int duration;  // ms
  uint32_t next;  // ms
};

constexpr uint32_t kPause = 60;

// The beep number count of a sequence of that kind; false for an unknown
// kind or a sequence already over.
bool ChooseBeep(unsigned type, unsigned count, Beep* beep) {
  const bool first = count == 0;
  switch (type) {
    case XkbFeatureOnBeep:
      *beep = first ? Beep{BellAtom({kFeatureOn}), 500, 100, kPause} : Beep{None, 1000, 50, 0};
      return count <= 1;
    case XkbFeatureOffBeep:
      *beep = first ? Beep{BellAtom({kFeatureOff}), 1000, 100, kPause} : Beep{None, 500, 50, 0};
      return count <= 1;
    case XkbFeatureChangeBeep:
    case XkbLedChangeBeep: {
      const Atom name = type == XkbFeatureChangeBeep ? BellAtom({kFeatureChange})
                                                     : BellAtom({kIndicatorChange, kFeatureChange});
      *beep = Beep{first ? name : None, 2000, 50, first ? kPause : 0};
      return count <= 1;
    }
    case XkbSlowWarnBeep:
      *beep = Beep{first ? BellAtom({kSlowKeysWarning}) : None, 2000, 50, count < 2 ? kPause : 0};
      return count <= 2;
    case XkbSlowPressBeep:
      *beep = Beep{BellAtom({kSlowKeyPress, kSlowKeyAccept, kSlowKeyRelease}), 1500, 1, 0};
      return first;
    case XkbSlowAcceptBeep:
      *beep = Beep{BellAtom({kSlowKeyAccept, kSlowKeyRelease}), 1500, 1, 0};
      return first;
    case XkbSlowReleaseBeep:
      *beep = Beep{BellAtom({kSlowKeyRelease}), 1500, 1, 0};
      return first;
    case XkbSlowRejectBeep:
      *beep = Beep{BellAtom({kSlowKeyReject}), 250, 50, 0};
      return first;
    case XkbBounceRejectBeep:
      *beep = Beep{BellAtom({kBounceKeyReject, kSlowKeyReject}), 250, 50, 0};
      return first;
    case XkbStickyLatchBeep:
      *beep = first ? Beep{BellAtom({kStickyLatch}), 500, 50, kPause} : Beep{None, 2000, 50, 0};
      return count <= 1;
    case XkbStickyLockBeep:
      *beep = Beep{BellAtom({kStickyLock}), 2000, 50, 0};
      return first;
    case XkbStickyUnlockBeep:
      *beep = Beep{BellAtom({kStickyUnlock}), 500, 50, 0};
      return first;
    case XkbLedOnBeep:
      *beep = Beep{BellAtom({kIndicatorOn}), 2000, 50, 0};
      return first;
    case XkbLedOffBeep:
      *beep = Beep{BellAtom({kIndicatorOff}), 500, 50, 0};
      return first;
    case 0:
      return false;
    default:
      ErrorF("Unknown beep type %d\n", type);
      return false;
  }
}

// Sounds the next beep of the keyboard's sequence; the delay before the one
// after it (counted from the end of this one), or 0 when this was the last.
uint32_t BeepStep(DeviceIntPtr device) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls || !device->kbdfeed) return 0;
  Beep beep;
  if (!ChooseBeep(info->beepType, info->beepCount, &beep)) return 0;

  KbdFeedbackPtr feed = device->kbdfeed;
  KeybdCtrl* ctrl = &feed->ctrl;
  const int oldPitch = ctrl->bell_pitch, oldDuration = ctrl->bell_duration;
  const uint32_t start = GetTimeInMillis();
  ctrl->bell_pitch = beep.pitch;
  ctrl->bell_duration = beep.duration;
  // The first beep goes to clients as a bell notification with its name;
  // the later ones only sound, when the bell is audible.
  if (info->beepCount == 0)
    XkbHandleBell(false, false, device, ctrl->bell, ctrl, KbdFeedbackClass, beep.name, nullptr);
  else if ((info->desc->ctrls->enabledCtrls & XkbAudibleBellMask) && feed->BellProc)
    feed->BellProc(ctrl->bell, device, ctrl, KbdFeedbackClass);
  ctrl->bell_pitch = oldPitch;
  ctrl->bell_duration = oldDuration;
  info->beepCount++;
  if (beep.next == 0) return 0;
  // A bell procedure may return before its tone ends: the pause starts
  // when the tone does.
  const uint32_t elapsed = GetTimeInMillis() - start;
  const uint32_t duration = static_cast<uint32_t>(beep.duration);
  return beep.next + (elapsed < duration ? duration - elapsed : 0);
}

uint32_t BeepExpire(OsTimerPtr, uint32_t, void* arg) { return BeepStep(static_cast<DeviceIntPtr>(arg)); }

}  // namespace

bool XkbDDXAccessXBeep(DeviceIntPtr device, unsigned type, unsigned) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info) return true;
  info->beepType = static_cast<uint8_t>(type);
  info->beepCount = 0;
  const uint32_t next = BeepStep(device);
  if (next > 0)
    info->beepTimer = TimerSet(info->beepTimer, 0, next, BeepExpire, device);
  else if (info->beepTimer)
    TimerCancel(info->beepTimer);
  return true;
}

// ---- Repeat, controls and LEDs ----------------------------------------------------------

bool XkbDDXUsesSoftRepeat(DeviceIntPtr device) {
  if (!device || !device->kbdfeed || !device->kbdfeed->ctrl.autoRepeat) return false;
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return false;
  const XkbControls* ctrls = info->desc->ctrls;
  // The system's own repeat serves the default rates while nothing needs
  // to see the repeats.
  if (ctrls->repeatDelay == 660 && ctrls->repeatInterval == 40 &&
      !(ctrls->enabledCtrls & (XkbSlowKeysMask | XkbBounceKeysMask | XkbMouseKeysMask)))
    return false;
  return ctrls->enabledCtrls & XkbRepeatKeysMask;
}

void XkbDDXKeybdCtrlProc(DeviceIntPtr device, KeybdCtrl* ctrl) {
  const bool realRepeat = ctrl->autoRepeat;
  if (device->kbdfeed && XkbDDXUsesSoftRepeat(device)) ctrl->autoRepeat = false;
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (info && info->kbdProc) info->kbdProc(device, ctrl);
  ctrl->autoRepeat = realRepeat;
}

bool XkbDDXChangeControls(DeviceIntPtr device, const XkbControls* oldCtrls, const XkbControls* newCtrls) {
  KbdFeedbackPtr feed = device->kbdfeed;
  if (!feed) return true;
  const uint32_t changed = oldCtrls->enabledCtrls ^ newCtrls->enabledCtrls;
  for (size_t i = 0; i < sizeof newCtrls->perKeyRepeat; i++)
    if (oldCtrls->perKeyRepeat[i] != newCtrls->perKeyRepeat[i]) feed->ctrl.autoRepeats[i] = newCtrls->perKeyRepeat[i];
  if ((changed & XkbPerKeyRepeatMask) && feed->CtrlProc) feed->CtrlProc(device, &feed->ctrl);
  return true;
}

void XkbDDXUpdateIndicators(DeviceIntPtr device, uint32_t leds) {
  KbdFeedbackPtr feed = device->kbdfeed;
  if (!feed) return;
  feed->ctrl.leds = leds;
  if (feed->CtrlProc) feed->CtrlProc(device, &feed->ctrl);
}

void XkbDDXUpdateDeviceIndicators(DeviceIntPtr device, XkbLedInfo* sli, uint32_t leds) {
  if (sli->_class == KbdFeedbackClass) {
    KbdFeedbackPtr kf = sli->fb.kf;
    if (kf && kf == device->kbdfeed)
      XkbDDXUpdateIndicators(device, leds);
    else if (kf && kf->CtrlProc)
      kf->CtrlProc(device, &kf->ctrl);
  } else if (sli->_class == LedFeedbackClass) {
    LedFeedbackPtr lf = sli->fb.lf;
    if (lf && lf->CtrlProc) lf->CtrlProc(device, &lf->ctrl);
  }
}

// ---- Faked pointer events ---------------------------------------------------------------

void XkbDDXFakePointerButton(int eventType, int button) {
  DeviceIntPtr pointer = LookupPointerDevice();
  if (!pointer || !pointer->button || !pointer->processInputProc) return;
  if (eventType != ButtonPress && eventType != ButtonRelease) return;
  // Only buttons the pointer has.
  if (button < 1 || button > pointer->button->numButtons) return;
  xEvent ev{};
  int x, y;
  GetSpritePosition(&x, &y);
  ev.u.u.type = static_cast<uint8_t>(eventType);
  ev.u.u.detail = static_cast<uint8_t>(button);
  ev.u.keyButtonPointer.time = GetTimeInMillis();
  ev.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  ev.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  pointer->processInputProc(&ev, pointer, 1);
}

namespace {

// The screen of the combined space holding the point (the current one
// first), or -1.
int CombinedScreenAt(int current, int x, int y) {
  auto holds = [x, y](int s) {
    const ScreenPtr screen = screenInfo.screens[s];
    return x >= dixScreenOrigins[s].x && x < dixScreenOrigins[s].x + screen->width && y >= dixScreenOrigins[s].y &&
           y < dixScreenOrigins[s].y + screen->height;
  };
  if (current >= 0 && current < screenInfo.numScreens && holds(current)) return current;
  for (int s = 0; s < screenInfo.numScreens; s++) {
    if (holds(s)) return s;
  }
  return -1;
}

// On the combined screen the pointer moves in the space clients see, over
// the seams: the new point is found on the screen that holds it and put
// there relative to that screen's origin.
void FakeCombinedPointerMotion(unsigned flags, int x, int y) {
  int oldX, oldY;
  GetSpritePosition(&oldX, &oldY);
  // The sprite keeps screen 0's coordinates of the combined space.
  oldX += dixScreenOrigins[0].x;
  oldY += dixScreenOrigins[0].y;
  if (!(flags & XkbSA_MoveAbsoluteX)) x += oldX;
  if (!(flags & XkbSA_MoveAbsoluteY)) y += oldY;
  const int current = XineramaGetCursorScreen();
  int s = CombinedScreenAt(current, x, y);
  if (s < 0) {
    // Off every screen: held to the edge of the one it left.
    s = current;
    const ScreenPtr screen = screenInfo.screens[s];
    x = std::clamp(x, int{dixScreenOrigins[s].x}, dixScreenOrigins[s].x + screen->width - 1);
    y = std::clamp(y, int{dixScreenOrigins[s].y}, dixScreenOrigins[s].y + screen->height - 1);
  }
  ScreenPtr screen = screenInfo.screens[s];
  x -= dixScreenOrigins[s].x;
  y -= dixScreenOrigins[s].y;
  if (s != current) NewCurrentScreen(screen, x, y);
  if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, true);
}

}  // namespace

void XkbDDXFakePointerMotion(unsigned flags, int x, int y) {
  if (!noPanoramiXExtension) return FakeCombinedPointerMotion(flags, x, y);
  ScreenPtr screen = GetSpriteScreen();
  if (!screen) return;
  int oldX, oldY;
  GetSpritePosition(&oldX, &oldY);
  if (!(flags & XkbSA_MoveAbsoluteX)) x += oldX;
  if (!(flags & XkbSA_MoveAbsoluteY)) y += oldY;
  // Positions are per screen (no screen spans several here); leaving the
  // screen is the back end's to decide.
  ScreenPtr oldScreen = screen;
  if (x < 0 || y < 0 || x >= screen->width || y >= screen->height) {
    miPointerScreenPtr pointerScreen = miPointerGetScreen(screen);
    if (pointerScreen && pointerScreen->screenFuncs && pointerScreen->screenFuncs->CursorOffScreen)
      pointerScreen->screenFuncs->CursorOffScreen(&screen, &x, &y);
  }
  if (screen != oldScreen) NewCurrentScreen(screen, x, y);
  if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, true);
}

void XkbDDXFakeDeviceButton(DeviceIntPtr device, bool press, int button) {
  const uint8_t type = press ? XkbDDXDeviceEvents.buttonPress : XkbDDXDeviceEvents.buttonRelease;
  if (!device || device == LookupPointerDevice() || !device->on || !device->processInputProc || type == 0) return;
  if (!device->button || button < 1 || button > device->button->numButtons) return;
  // A device button event (the key and button layout, the device's id in
  // its last byte) and, for a device with axes, a valuator event with the
  // first six axes.
  constexpr uint8_t kMoreEvents = 0x80;
  xEvent ev[2]{};
  int x, y;
  GetSpritePosition(&x, &y);
  ev[0].u.u.type = type;
  ev[0].u.u.detail = static_cast<uint8_t>(button);
  ev[0].u.keyButtonPointer.time = GetTimeInMillis();
  ev[0].u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  ev[0].u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  ev[0].u.keyButtonPointer.pad1 = device->id;
  int count = 1;
  if (device->valuator && XkbDDXDeviceEvents.valuator != 0) {
    ev[0].u.keyButtonPointer.pad1 |= kMoreEvents;
    auto* bytes = reinterpret_cast<uint8_t*>(&ev[1]);
    const int axes = std::min<int>(device->valuator->numAxes, 6);
    bytes[0] = XkbDDXDeviceEvents.valuator;
    bytes[1] = device->id;
    bytes[6] = static_cast<uint8_t>(axes);
    bytes[7] = 0;  // first valuator
    for (int i = 0; i < axes; i++) {
      const int32_t value = device->valuator->axisVal[i];
      std::memcpy(bytes + 8 + 4 * i, &value, 4);
    }
    count = 2;
  }
  device->processInputProc(ev, device, count);
}

// ---- The rest ---------------------------------------------------------------------------

int XkbDDXTerminateServer(DeviceIntPtr, KeyCode, const XkbKeyAction*) {
  GiveUp(0);
  return 0;
}

bool XkbDDXInitDevice(DeviceIntPtr) { return true; }

bool XkbDDXSwitchScreen(DeviceIntPtr, KeyCode, const XkbKeyAction*) { return true; }

void XkbDDXKeyClick(DeviceIntPtr, int, bool) {}

int XkbDDXPrivate(DeviceIntPtr, KeyCode, const XkbKeyAction*) { return 0; }

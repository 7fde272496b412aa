// Key behaviours, the key's action for the current group and level, and the
// table of filters that turn actions into state changes, pointer motion and
// clicks, control switches and messages while their keys are down.
//
// A filter starts on the press of its key and ends on the release of that
// key (a latch may outlive the release); while it is active it sees every
// other key and button event too, and each filter's answer decides together
// whether the event is delivered. Pointer buttons pass through the filters
// as their number plus 0x100, so that they never match a key.
#include "extensions/input/xkb/xkbactions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "extensions/input/xkb/xkbaccessx.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "windows/input/sprite.h"

bool XkbDisableLockActions = false;
xEvent* XkbLastRepeatEvent = nullptr;

namespace {

constexpr unsigned kButtonFlag = 0x100;
// The key code of latches made on request: no key has it.
constexpr unsigned kRequestKeycode = 1;
// The controls under which AccessX sees key events before the behaviours.
constexpr uint32_t kAccessXFilteredCtrls =
    XkbRepeatKeysMask | XkbSlowKeysMask | XkbBounceKeysMask | XkbMouseKeysAccelMask | XkbAccessXKeysMask;

// ---- The argument bytes of the actions --------------------------------------------------

uint8_t ActionFlags(const XkbKeyAction& a) { return a.data[0]; }
// Modifier actions, and the mask of ISOLock.
uint8_t ModMask(const XkbKeyAction& a) { return a.data[1]; }
// Group actions.
int GroupOf(const XkbKeyAction& a) { return static_cast<int8_t>(a.data[1]); }
// ISOLock: the group, and which other actions it leaves alone (the
// no-affect bits live in their own byte, not among the flags).
int IsoGroup(const XkbKeyAction& a) { return static_cast<int8_t>(a.data[3]); }
uint8_t IsoAffect(const XkbKeyAction& a) { return a.data[4]; }
// PtrBtn, LockPtrBtn, DeviceBtn, LockDeviceBtn.
uint8_t BtnCount(const XkbKeyAction& a) { return a.data[1]; }
uint8_t BtnButton(const XkbKeyAction& a) { return a.data[2]; }
uint8_t BtnDevice(const XkbKeyAction& a) { return a.data[3]; }
// SetPtrDflt.
uint8_t DfltAffect(const XkbKeyAction& a) { return a.data[1]; }
int8_t DfltValue(const XkbKeyAction& a) { return static_cast<int8_t>(a.data[2]); }
constexpr uint8_t kAffectDfltBtn = 1;
// RedirectKey.
uint8_t RedirectKey(const XkbKeyAction& a) { return a.data[0]; }
uint8_t RedirectModsMask(const XkbKeyAction& a) { return a.data[1]; }
uint8_t RedirectMods(const XkbKeyAction& a) { return a.data[2]; }
unsigned RedirectVModsMask(const XkbKeyAction& a) { return static_cast<unsigned>(a.data[3] << 8 | a.data[4]); }
unsigned RedirectVMods(const XkbKeyAction& a) { return static_cast<unsigned>(a.data[5] << 8 | a.data[6]); }

XkbKeyAction MakeAction(uint8_t type, uint8_t flags, uint8_t arg) {
  XkbKeyAction a{};
  a.type = type;
  a.data[0] = flags;
  a.data[1] = arg;
  return a;
}

bool IsPointerAction(uint8_t type) { return type >= XkbSA_MovePtr && type <= XkbSA_SetPtrDflt; }

// The actions whose press ends a pending latch.
bool BreaksLatch(uint8_t type) {
  switch (type) {
    case XkbSA_NoAction:
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
    case XkbSA_Terminate:
    case XkbSA_SwitchScreen:
    case XkbSA_SetControls:
    case XkbSA_LockControls:
    case XkbSA_ActionMessage:
    case XkbSA_RedirectKey:
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
      return true;
    default:
      return false;
  }
}

bool NeedFeedback(const XkbControls* ctrls, unsigned option) {
  return (ctrls->enabledCtrls & XkbAccessXFeedbackMask) && (ctrls->axOptions & option);
}

// ---- The filter table -------------------------------------------------------------------

struct XkbFilter;
// Returns whether the event may be delivered; action is null for releases.
using FilterProc = bool (*)(XkbDeviceInfo* info, XkbFilter* filter, unsigned keycode, XkbKeyAction* action);

struct XkbFilter {
  uint16_t keycode;  // 0: the slot is new
  bool active;
  uint32_t priv;     // per filter
  int groupChange;   // what the press of a group action changed, whole
  XkbKeyAction upAction;
  FilterProc proc;
};

// The slots live for the whole run and never move: the table grows by
// doubling, each growth a block of its own, so that a filter whose
// procedure feeds an event back through the filters (which may grow the
// table) keeps its slot.
class FilterTable {
 public:
  int size() const { return size_; }

  XkbFilter* at(int i) {
    const int block = std::bit_width(static_cast<unsigned>(i / kFirstBlock));
    const int first = block == 0 ? 0 : kFirstBlock << (block - 1);
    return &blocks_[block][i - first];
  }

  // The first inactive slot, reset; the table doubles when every slot is
  // active. Null when memory ran out.
  XkbFilter* NextFree() {
    for (int i = 0; i < size_; i++) {
      XkbFilter* f = at(i);
      if (!f->active) {
        f->keycode = 0;
        return f;
      }
    }
    if (numBlocks_ == kMaxBlocks) return nullptr;
    const int grow = size_ == 0 ? kFirstBlock : size_;
    auto* block = static_cast<XkbFilter*>(Xcalloc(static_cast<unsigned long>(grow) * sizeof(XkbFilter)));
    if (!block) return nullptr;
    blocks_[numBlocks_++] = block;
    size_ += grow;
    return &block[0];
  }

 private:
  static constexpr int kFirstBlock = 4;
  static constexpr int kMaxBlocks = 24;
  XkbFilter* blocks_[kMaxBlocks] = {};
  int numBlocks_ = 0;
  int size_ = 0;
};

FilterTable filters;

// Offers the event to every active filter; all must agree to deliver it.
bool ApplyFilters(XkbDeviceInfo* info, unsigned keycode, XkbKeyAction* action) {
  bool deliver = true;
  for (int i = 0; i < filters.size(); i++) {
    XkbFilter* f = filters.at(i);
    if (f->active && f->proc) deliver = f->proc(info, f, keycode, action) && deliver;
  }
  return deliver;
}

// Claims a fresh slot for a filter starting on keycode.
void Start(XkbFilter* f, FilterProc proc, unsigned keycode, const XkbKeyAction& action) {
  f->keycode = static_cast<uint16_t>(keycode);
  f->active = true;
  f->priv = 0;
  f->groupChange = 0;
  f->proc = proc;
  f->upAction = action;
}

void CancelRepeat(XkbDeviceInfo* info, unsigned keycode) {
  if (keycode < kButtonFlag) AccessXCancelRepeatKey(info, static_cast<KeyCode>(keycode));
}

// Delivers a key event through the core with the key's core modifier-map
// entry cleared, so that only XKB changes the modifier state.
void DeliverCoreKeyEvent(xEvent* event, DeviceIntPtr device, int count) {
  KeyClassPtr keyc = device->key;
  const int key = event->u.u.detail;
  const uint8_t mods = keyc->modifierMap[key];
  keyc->modifierMap[key] = 0;
  CoreProcessKeyboardEvent(event, device, count);
  keyc->modifierMap[key] = mods;
}

// A controls notification for what a key changed in the controls.
void NotifyControls(XkbDeviceInfo* info, const XkbControls& old, unsigned keycode, uint8_t eventType) {
  xkbControlsNotify cn{};
  if (XkbComputeControlsNotify(info->device, &old, info->desc->ctrls, &cn, false)) {
    cn.keycode = static_cast<uint8_t>(keycode);
    cn.eventType = eventType;
    XkbSendControlsNotify(info->device, &cn);
  }
}

// The controls switched by a key: the notification, the latches and locks
// cleared when sticky keys went off, and the indicators that show controls.
void ReportControlsChange(XkbDeviceInfo* info, const XkbControls& old, unsigned keycode, uint8_t eventType) {
  DeviceIntPtr keyboard = info->device;
  const XkbControls* ctrls = info->desc->ctrls;
  NotifyControls(info, old, keycode, eventType);
  XkbCause cause = XkbSetCauseKey(static_cast<KeyCode>(keycode), eventType);
  if ((old.enabledCtrls & XkbStickyKeysMask) && !(ctrls->enabledCtrls & XkbStickyKeysMask))
    XkbClearAllLatchesAndLocks(keyboard, info, false, &cause);
  XkbLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0);
  if (sli && sli->usesControls) XkbUpdateIndicators(keyboard, sli->usesControls, true, nullptr, &cause);
}

// ---- The filters ------------------------------------------------------------------------

// The group change a press of a group action asks for.
int PressGroupChange(const XkbDeviceInfo* info, const XkbKeyAction& action) {
  int change = GroupOf(action);
  if (ActionFlags(action) & XkbSA_GroupAbsolute) change -= info->state.base_group;
  return change;
}

bool FilterSetState(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    Start(f, FilterSetState, keycode, *action);
    if (action->type == XkbSA_SetMods) {
      info->setMods = ModMask(*action);
    } else {
      f->groupChange = PressGroupChange(info, *action);
      info->groupChange = static_cast<int16_t>(f->groupChange);
    }
  } else if (f->keycode == keycode) {
    const bool clearLocks = ActionFlags(f->upAction) & XkbSA_ClearLocks;
    if (f->upAction.type == XkbSA_SetMods) {
      info->clearMods = ModMask(f->upAction);
      if (clearLocks) info->state.locked_mods &= static_cast<uint8_t>(~ModMask(f->upAction));
    } else {
      if (clearLocks) info->state.locked_group = 0;
      info->groupChange = static_cast<int16_t>(-f->groupChange);
    }
    f->active = false;
  } else {
    f->upAction.data[0] &= static_cast<uint8_t>(~XkbSA_ClearLocks);
  }
  return true;
}

// The latch filter's states.
enum : uint32_t { kLatchKeyDown = 1, kLatchPending = 2, kNoLatch = 3 };

void RemoveLatch(XkbDeviceInfo* info, const XkbFilter* f) {
  if (f->upAction.type == XkbSA_LatchMods)
    info->state.latched_mods &= static_cast<uint8_t>(~ModMask(f->upAction));
  else
    info->state.latched_group = static_cast<uint16_t>(info->state.latched_group - f->groupChange);
}

bool FilterLatchState(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  const XkbControls* ctrls = info->desc->ctrls;
  const bool isMods = f->keycode == 0 ? action->type == XkbSA_LatchMods : f->upAction.type == XkbSA_LatchMods;
  if (f->keycode == 0) {
    Start(f, FilterLatchState, keycode, *action);
    f->priv = kLatchKeyDown;
    if (isMods) {
      info->setMods = ModMask(*action);
    } else {
      f->groupChange = PressGroupChange(info, *action);
      info->groupChange = static_cast<int16_t>(f->groupChange);
    }
  } else if (action && f->priv == kLatchPending) {
    if (BreaksLatch(action->type)) {
      f->active = false;
      RemoveLatch(info, f);
    } else if (action->type == f->upAction.type && ActionFlags(*action) == ActionFlags(f->upAction) &&
               action->data[1] == f->upAction.data[1]) {
      // The same latch again: it locks (or, without latch-to-lock, acts
      // as a plain set).
      if (ActionFlags(f->upAction) & XkbSA_LatchToLock) {
        action->type = isMods ? XkbSA_LockMods : XkbSA_LockGroup;
        if ((ctrls->enabledCtrls & XkbStickyKeysMask) && NeedFeedback(ctrls, XkbAX_StickyKeysFBMask))
          XkbDDXAccessXBeep(info->device, XkbStickyLockBeep, XkbStickyKeysMask);
      } else {
        action->type = isMods ? XkbSA_SetMods : XkbSA_SetGroup;
      }
      RemoveLatch(info, f);
      f->active = false;
    }
  } else if (f->keycode == keycode && !action) {
    bool beep = (ctrls->enabledCtrls & XkbStickyKeysMask) && NeedFeedback(ctrls, XkbAX_StickyKeysFBMask);
    unsigned beepType = 0;
    const bool clearLocks = ActionFlags(f->upAction) & XkbSA_ClearLocks;
    if (isMods) {
      const uint8_t mask = ModMask(f->upAction);
      info->clearMods = mask;
      if (clearLocks && (mask & info->state.locked_mods) == mask) {
        info->state.locked_mods &= static_cast<uint8_t>(~mask);
        f->priv = kNoLatch;
        beepType = XkbStickyUnlockBeep;
      }
    } else {
      info->groupChange = static_cast<int16_t>(-f->groupChange);
      if (clearLocks && info->state.locked_group) {
        info->state.locked_group = 0;
        f->priv = kNoLatch;
        beepType = XkbStickyUnlockBeep;
      }
    }
    if (f->priv == kNoLatch) {
      f->active = false;
    } else {
      f->priv = kLatchPending;
      if (isMods) {
        info->state.latched_mods |= ModMask(f->upAction);
        beep = beep && info->state.latched_mods != 0;
      } else {
        info->state.latched_group = static_cast<uint16_t>(info->state.latched_group + f->groupChange);
      }
      if (beep && beepType == 0) beepType = XkbStickyLatchBeep;
    }
    if (beep && beepType != 0) XkbDDXAccessXBeep(info->device, beepType, XkbStickyKeysMask);
  } else if (f->priv == kLatchKeyDown) {
    // Another key while the latch key is held: it acts as a plain set.
    f->priv = kNoLatch;
  }
  return true;
}

bool FilterLockState(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    // A group lock takes effect at once and keeps no slot; a lock key held
    // meanwhile does not apply it a second time.
    if (action->type == XkbSA_LockGroup) {
      if (ActionFlags(*action) & XkbSA_GroupAbsolute)
        info->state.locked_group = static_cast<uint8_t>(GroupOf(*action));
      else
        info->state.locked_group = static_cast<uint8_t>(info->state.locked_group + GroupOf(*action));
      return true;
    }
    Start(f, FilterLockState, keycode, *action);
    info->state.locked_mods ^= ModMask(*action);
    info->setMods = ModMask(*action);
  } else if (f->keycode == keycode) {
    f->active = false;
    info->clearMods = ModMask(f->upAction);
  }
  return true;
}

// The ISO lock filter's states: nothing else happened while the key was
// down (it locks on release), or something did.
enum : uint32_t { kIsoKeyDown = 0, kNoIsoLock = 1 };

bool FilterISOLock(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    const uint8_t flags = ActionFlags(*action);
    Start(f, FilterISOLock, keycode, *action);
    f->priv = kIsoKeyDown;
    if (flags & XkbSA_ISODfltIsGroup) {
      info->groupChange = static_cast<int16_t>(IsoGroup(*action));
      info->setMods = 0;
    } else {
      info->setMods = ModMask(*action);
      info->groupChange = 0;
    }
    if (!(IsoAffect(*action) & XkbSA_ISONoAffectMods) && info->state.base_mods) {
      f->priv = kNoIsoLock;
      info->state.locked_mods ^= info->state.base_mods;
    }
  } else if (f->keycode == keycode) {
    const XkbKeyAction& up = f->upAction;
    if (ActionFlags(up) & XkbSA_ISODfltIsGroup) {
      info->groupChange = static_cast<int16_t>(-IsoGroup(up));
      info->clearMods = 0;
      if (f->priv == kIsoKeyDown) info->state.locked_group = static_cast<uint8_t>(info->state.locked_group + IsoGroup(up));
    } else {
      info->clearMods = ModMask(up);
      info->groupChange = 0;
      if (f->priv == kIsoKeyDown) info->state.locked_mods ^= ModMask(up);
    }
    f->active = false;
  } else if (action) {
    // Actions pressed with the ISO key held become their lock forms.
    struct Turn {
      uint8_t from1, from2, to, unlessFlag;
    };
    static constexpr Turn kTurns[] = {
        {XkbSA_SetMods, XkbSA_LatchMods, XkbSA_LockMods, XkbSA_ISONoAffectMods},
        {XkbSA_SetGroup, XkbSA_LatchGroup, XkbSA_LockGroup, XkbSA_ISONoAffectGroup},
        {XkbSA_PtrBtn, XkbSA_PtrBtn, XkbSA_LockPtrBtn, XkbSA_ISONoAffectPtr},
        {XkbSA_SetControls, XkbSA_SetControls, XkbSA_LockControls, XkbSA_ISONoAffectCtrls},
    };
    const uint8_t affect = IsoAffect(f->upAction);
    for (const Turn& t : kTurns)
      if ((action->type == t.from1 || action->type == t.from2) && !(affect & t.unlessFlag)) {
        action->type = t.to;
        f->priv = kNoIsoLock;
        break;
      }
  }
  return true;
}

uint32_t PtrAccelExpire(OsTimerPtr, uint32_t, void* arg) {
  auto* info = static_cast<XkbDeviceInfo*>(arg);
  const XkbControls* ctrls = info->desc->ctrls;
  if (info->mouseKey == 0) return 0;
  int dx = info->mouseKeysDX;
  int dy = info->mouseKeysDY;
  if (info->mouseKeysAccel) {
    if (info->mouseKeysCounter < ctrls->mkTimeToMax) {
      // The step counter stops at its ceiling rather than wrapping.
      if (info->mouseKeysCounter < UINT8_MAX) info->mouseKeysCounter++;
      const double step = info->mouseKeysCurveFactor * std::pow(info->mouseKeysCounter, info->mouseKeysCurve);
      // Rounded away from zero, within what a scaled step can reach.
      const auto scale = [step](int delta) {
        constexpr double kLimit = 32767.0 * 65535.0;
        const double v = std::clamp(delta * step, -kLimit, kLimit);
        return static_cast<int>(delta < 0 ? std::floor(v) : std::ceil(v));
      };
      dx = scale(info->mouseKeysDX);
      dy = scale(info->mouseKeysDY);
    } else {
      dx = info->mouseKeysDX * ctrls->mkMaxSpeed;
      dy = info->mouseKeysDY * ctrls->mkMaxSpeed;
    }
    if (info->mouseKeysFlags & XkbSA_MoveAbsoluteX) dx = info->mouseKeysDX;
    if (info->mouseKeysFlags & XkbSA_MoveAbsoluteY) dy = info->mouseKeysDY;
  }
  XkbDDXFakePointerMotion(info->mouseKeysFlags, dx, dy);
  return ctrls->mkInterval;
}

bool FilterPointerMove(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    Start(f, FilterPointerMove, keycode, *action);
    const XkbControls* ctrls = info->desc->ctrls;
    const uint8_t flags = ActionFlags(*action);
    info->mouseKeysCounter = 0;
    info->mouseKey = static_cast<KeyCode>(keycode);
    XkbDDXFakePointerMotion(flags, XkbPtrActionX(*action), XkbPtrActionY(*action));
    CancelRepeat(info, keycode);
    info->mouseKeysAccel = !(flags & XkbSA_NoAcceleration) && (ctrls->enabledCtrls & XkbMouseKeysAccelMask);
    info->mouseKeysFlags = flags;
    info->mouseKeysDX = XkbPtrActionX(*action);
    info->mouseKeysDY = XkbPtrActionY(*action);
    info->mouseKeyTimer = TimerSet(info->mouseKeyTimer, 0, ctrls->mkDelay, PtrAccelExpire, info);
  } else if (f->keycode == keycode) {
    f->active = false;
    if (info->mouseKey == keycode) {
      info->mouseKey = 0;
      if (info->mouseKeyTimer) TimerCancel(info->mouseKeyTimer);
    }
  }
  return false;
}

// Pointer buttons that a key may lock: one bit each in an 8-bit set.
bool LockableButton(int button) { return button >= 1 && button <= 7; }

void ClickButton(int button, int count) {
  for (int i = 0; i < count; i++) {
    XkbDDXFakePointerButton(ButtonPress, button);
    XkbDDXFakePointerButton(ButtonRelease, button);
  }
}

void ChangeDefaultButton(XkbDeviceInfo* info, unsigned keycode, const XkbKeyAction& action) {
  XkbControls* ctrls = info->desc->ctrls;
  const XkbControls old = *ctrls;
  CancelRepeat(info, keycode);
  if (DfltAffect(action) == kAffectDfltBtn) {
    if (ActionFlags(action) & XkbSA_DfltBtnAbsolute) {
      ctrls->mkDfltBtn = static_cast<uint8_t>(DfltValue(action));
    } else {
      // 8-bit arithmetic: going below 0 wraps and then clamps to 5.
      ctrls->mkDfltBtn = static_cast<uint8_t>(ctrls->mkDfltBtn + DfltValue(action));
      if (ctrls->mkDfltBtn > 5)
        ctrls->mkDfltBtn = 5;
      else if (ctrls->mkDfltBtn < 1)
        ctrls->mkDfltBtn = 1;
    }
  } else {
    ErrorF("Attempt to change unknown pointer default (%d) ignored\n", DfltAffect(action));
  }
  NotifyControls(info, old, keycode, KeyPress);
}

bool FilterPointerBtn(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    int button = BtnButton(*action);
    if (button == 0) button = info->desc->ctrls->mkDfltBtn;
    Start(f, FilterPointerBtn, keycode, *action);
    f->upAction.data[2] = static_cast<uint8_t>(button);
    switch (action->type) {
      case XkbSA_LockPtrBtn:
        if (LockableButton(button) && !(info->lockedPtrButtons & (1u << button)) &&
            !(ActionFlags(*action) & XkbSA_LockNoLock)) {
          info->lockedPtrButtons |= static_cast<uint8_t>(1u << button);
          CancelRepeat(info, keycode);
          XkbDDXFakePointerButton(ButtonPress, button);
          f->upAction.type = XkbSA_NoAction;
        }
        break;
      case XkbSA_PtrBtn:
        CancelRepeat(info, keycode);
        if (BtnCount(*action) > 0) {
          ClickButton(button, BtnCount(*action));
          f->upAction.type = XkbSA_NoAction;
        } else {
          XkbDDXFakePointerButton(ButtonPress, button);
        }
        break;
      case XkbSA_SetPtrDflt:
        ChangeDefaultButton(info, keycode, *action);
        break;
    }
  } else if (f->keycode == keycode) {
    const int button = BtnButton(f->upAction);
    switch (f->upAction.type) {
      case XkbSA_LockPtrBtn:
        if ((ActionFlags(f->upAction) & XkbSA_LockNoUnlock) || !LockableButton(button) ||
            !(info->lockedPtrButtons & (1u << button)))
          break;
        info->lockedPtrButtons &= static_cast<uint8_t>(~(1u << button));
        XkbDDXFakePointerButton(ButtonRelease, button);
        break;
      case XkbSA_PtrBtn:
        XkbDDXFakePointerButton(ButtonRelease, button);
        break;
    }
    f->active = false;
  }
  return false;
}

bool FilterSwitchScreen(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    Start(f, FilterSwitchScreen, keycode, *action);
    CancelRepeat(info, keycode);
    XkbDDXSwitchScreen(info->device, static_cast<KeyCode>(keycode), action);
    return false;
  }
  if (f->keycode == keycode) {
    f->active = false;
    return false;
  }
  return true;
}

bool FilterControls(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  XkbControls* ctrls = info->desc->ctrls;
  const XkbControls old = *ctrls;
  if (f->keycode == 0) {
    Start(f, FilterControls, keycode, *action);
    uint32_t change = XkbActionCtrls(*action);
    f->priv = change;
    if (action->type == XkbSA_LockControls) {
      // The release turns off only what this press turned on.
      f->priv = ctrls->enabledCtrls & change;
      change &= ~ctrls->enabledCtrls;
    }
    if (change) {
      ctrls->enabledCtrls |= change;
      ReportControlsChange(info, old, keycode, KeyPress);
      if (NeedFeedback(ctrls, XkbAX_FeatureFBMask)) XkbDDXAccessXBeep(info->device, XkbFeatureOnBeep, change);
    }
  } else if (f->keycode == keycode) {
    const uint32_t change = f->priv;
    if (change) {
      ctrls->enabledCtrls &= ~change;
      ReportControlsChange(info, old, keycode, KeyRelease);
      if (NeedFeedback(ctrls, XkbAX_FeatureFBMask)) XkbDDXAccessXBeep(info->device, XkbFeatureOffBeep, change);
    }
    f->active = false;
  }
  return true;
}

void SendMessage(XkbDeviceInfo* info, unsigned keycode, bool press, const XkbKeyAction& action) {
  xkbActionMessage msg{};
  msg.keycode = static_cast<uint8_t>(keycode);
  msg.press = press;
  msg.keyEventFollows = (ActionFlags(action) & XkbSA_MessageGenKeyEvent) != 0;
  std::memcpy(msg.message, &action.data[1], 6);
  XkbSendActionMessage(info->device, &msg);
}

bool FilterActionMessage(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    const uint8_t flags = ActionFlags(*action);
    if ((flags & XkbSA_MessageOnRelease) || !(flags & XkbSA_MessageGenKeyEvent))
      Start(f, FilterActionMessage, keycode, *action);
    if (flags & XkbSA_MessageOnPress) SendMessage(info, keycode, true, *action);
    return flags & XkbSA_MessageGenKeyEvent;
  }
  if (f->keycode == keycode) {
    const uint8_t flags = ActionFlags(f->upAction);
    if (flags & XkbSA_MessageOnRelease) SendMessage(info, keycode, false, f->upAction);
    f->active = false;
    return flags & XkbSA_MessageGenKeyEvent;
  }
  return false;
}

// Delivers an event of the redirect's new key under the modifiers the
// action names, then puts the state back.
void DeliverRedirected(XkbDeviceInfo* info, const XkbKeyAction& action, uint8_t type) {
  DeviceIntPtr keyboard = info->device;
  KeyClassPtr keyc = keyboard->key;
  xEvent ev{};
  int x, y;
  GetSpritePosition(&x, &y);
  ev.u.u.type = type;
  ev.u.u.detail = RedirectKey(action);
  ev.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  ev.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  ev.u.keyButtonPointer.time = GetTimeInMillis();

  const uint8_t mask =
      static_cast<uint8_t>(RedirectModsMask(action) | XkbMaskForVMask(info->desc, RedirectVModsMask(action)));
  const uint8_t mods = static_cast<uint8_t>(RedirectMods(action) | XkbMaskForVMask(info->desc, RedirectVMods(action)));
  const XkbState saved = info->state;
  const uint16_t savedCore = keyc->state, savedCorePrev = keyc->prev_state;
  const bool changeMods = mask || mods;
  if (changeMods) {
    const auto replace = [mask, mods](uint8_t& field) { field = static_cast<uint8_t>((field & ~mask) | (mods & mask)); };
    replace(info->state.base_mods);
    replace(info->state.latched_mods);
    replace(info->state.locked_mods);
    XkbComputeDerivedState(info);
    keyc->state = keyc->prev_state = info->state.mods;
  }
  DeliverCoreKeyEvent(&ev, keyboard, 1);
  if (changeMods) {
    keyc->state = savedCore;
    keyc->prev_state = savedCorePrev;
    info->state = saved;
  }
}

bool FilterRedirectKey(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    if (!XkbKeycodeInRange(info->desc, RedirectKey(*action))) return true;
    Start(f, FilterRedirectKey, keycode, *action);
    DeliverRedirected(info, *action, KeyPress);
    return false;
  }
  if (f->keycode == keycode) {
    DeliverRedirected(info, f->upAction, KeyRelease);
    f->active = false;
    return false;
  }
  return true;
}

// The X Input device a device-button action names: on, with buttons, and
// not the core pointer.
DeviceIntPtr ActionButtonDevice(const XkbKeyAction& action) {
  DeviceIntPtr device = LookupDevice(BtnDevice(action));
  if (!device || !device->on || !device->button || device == LookupPointerDevice()) return nullptr;
  return device;
}

bool FilterDeviceBtn(XkbDeviceInfo*, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    DeviceIntPtr device = ActionButtonDevice(*action);
    const int button = BtnButton(*action);
    if (!device || button < 1 || button > device->button->numButtons) return true;
    Start(f, FilterDeviceBtn, keycode, *action);
    if (action->type == XkbSA_LockDeviceBtn) {
      if ((ActionFlags(*action) & XkbSA_LockNoLock) || BitIsOn(device->button->down, button)) return false;
      XkbDDXFakeDeviceButton(device, true, button);
      f->upAction.type = XkbSA_NoAction;
    } else if (BtnCount(*action) > 0) {
      for (int i = 0; i < BtnCount(*action); i++) {
        XkbDDXFakeDeviceButton(device, true, button);
        XkbDDXFakeDeviceButton(device, false, button);
      }
      f->upAction.type = XkbSA_NoAction;
    } else {
      XkbDDXFakeDeviceButton(device, true, button);
    }
  } else if (f->keycode == keycode) {
    f->active = false;
    DeviceIntPtr device = ActionButtonDevice(f->upAction);
    const int button = BtnButton(f->upAction);
    if (!device || button > device->button->numButtons) return true;
    if (f->upAction.type == XkbSA_DeviceBtn ||
        (f->upAction.type == XkbSA_LockDeviceBtn && !(ActionFlags(f->upAction) & XkbSA_LockNoUnlock) &&
         BitIsOn(device->button->down, button)))
      XkbDDXFakeDeviceButton(device, false, button);
  }
  return false;
}

bool FilterPrivate(XkbDeviceInfo* info, XkbFilter* f, unsigned keycode, XkbKeyAction* action) {
  if (f->keycode == 0) {
    Start(f, FilterPrivate, keycode, *action);
    XkbDDXPrivate(info->device, static_cast<KeyCode>(keycode), action);
    return false;
  }
  if (f->keycode == keycode) {
    f->active = false;
    return false;
  }
  return true;
}

// The filter an action starts, or null.
FilterProc FilterFor(uint8_t type) {
  switch (type) {
    case XkbSA_SetMods:
    case XkbSA_SetGroup:
      return FilterSetState;
    case XkbSA_LatchMods:
    case XkbSA_LatchGroup:
      return FilterLatchState;
    case XkbSA_LockMods:
    case XkbSA_LockGroup:
      return FilterLockState;
    case XkbSA_ISOLock:
      return FilterISOLock;
    case XkbSA_MovePtr:
      return FilterPointerMove;
    case XkbSA_PtrBtn:
    case XkbSA_LockPtrBtn:
    case XkbSA_SetPtrDflt:
      return FilterPointerBtn;
    case XkbSA_SwitchScreen:
      return FilterSwitchScreen;
    case XkbSA_SetControls:
    case XkbSA_LockControls:
      return FilterControls;
    case XkbSA_ActionMessage:
      return FilterActionMessage;
    case XkbSA_RedirectKey:
      return FilterRedirectKey;
    case XkbSA_DeviceBtn:
    case XkbSA_LockDeviceBtn:
      return FilterDeviceBtn;
    case XkbSA_Private:
      return FilterPrivate;
    default:
      return nullptr;
  }
}

// Starts the filter of a pressed action; whether the press is delivered.
bool StartAction(XkbDeviceInfo* info, DeviceIntPtr device, unsigned keycode, XkbKeyAction* action) {
  if (action->type == XkbSA_Terminate)
    return XkbDDXTerminateServer(device, static_cast<KeyCode>(keycode), action) != 0;
  FilterProc proc = FilterFor(action->type);
  if (!proc) return true;
  XkbFilter* f = filters.NextFree();
  if (!f) return true;
  return proc(info, f, keycode, action);
}

// ---- Actions of keys and buttons --------------------------------------------------------

// The action as the controls have it act: pointer actions need mouse keys;
// the debugging flag makes locks and latches plain sets; sticky keys make
// sets latches.
XkbKeyAction FixUpAction(const XkbKeymap* keymap, const XkbKeyAction& act) {
  const XkbControls* ctrls = keymap->ctrls;
  const uint32_t enabled = ctrls ? ctrls->enabledCtrls : 0;
  if (IsPointerAction(act.type) && !(enabled & XkbMouseKeysMask)) return {};
  if (XkbDisableLockActions) {
    switch (act.type) {
      case XkbSA_LatchMods:
      case XkbSA_LockMods:
        return MakeAction(XkbSA_SetMods, 0, ModMask(act));
      case XkbSA_LatchGroup:
      case XkbSA_LockGroup: {
        XkbKeyAction fake = act;
        fake.type = XkbSA_SetGroup;
        return fake;
      }
      case XkbSA_ISOLock:
        if (ActionFlags(act) & XkbSA_ISODfltIsGroup)
          return MakeAction(XkbSA_SetGroup, ActionFlags(act) & XkbSA_GroupAbsolute, act.data[3]);
        return MakeAction(XkbSA_SetMods, 0, ModMask(act));
      default:
        return act;
    }
  }
  if (enabled & XkbStickyKeysMask) {
    const uint8_t flags =
        XkbSA_ClearLocks | ((ctrls->axOptions & XkbAX_LatchToLockMask) ? XkbSA_LatchToLock : 0);
    if (act.type == XkbSA_SetMods) return MakeAction(XkbSA_LatchMods, flags, ModMask(act));
    if (act.type == XkbSA_SetGroup) return MakeAction(XkbSA_LatchGroup, flags, act.data[1]);
  }
  return act;
}

// The key's group when the effective group is out of its range.
int KeyGroup(uint8_t groupInfo, int numGroups, int group) {
  if (group == 0 || numGroups < 2) return 0;
  if (group < numGroups) return group;
  switch (XkbOutOfRangeGroupAction(groupInfo)) {
    case XkbClampIntoRange:
      return numGroups - 1;
    case XkbRedirectIntoRange: {
      const int redirect = XkbOutOfRangeGroupNumber(groupInfo);
      return redirect < numGroups ? redirect : 0;
    }
    default:
      return group % numGroups;
  }
}

// The action of a key press under the current group and modifiers.
XkbKeyAction KeyAction(const XkbDeviceInfo* info, unsigned key) {
  const XkbKeymap* keymap = info->desc;
  if (!keymap->map || !keymap->server || !keymap->server->keyActs || !XkbKeycodeInRange(keymap, key) ||
      !XkbKeyHasActions(keymap, key))
    return {};
  const XkbKeySymMap& symMap = keymap->map->keySymMap[key];
  const int numGroups = XkbNumGroups(symMap.groupInfo);
  const int width = symMap.width;
  // A key whose action block would run past the table has no actions.
  if (numGroups == 0 || width == 0 || keymap->server->keyActs[key] + numGroups * width > keymap->server->numActs)
    return {};
  const int group = KeyGroup(symMap.groupInfo, numGroups, info->state.group);
  int column = group * width;
  if (symMap.ktIndex[group] < keymap->map->numTypes) {
    const XkbKeyType& type = keymap->map->types[symMap.ktIndex[group]];
    const unsigned mods = info->state.mods & type.mods.mask;
    for (int i = 0; i < type.mapCount; i++) {
      const XkbKeyTypeEntry& entry = type.map[i];
      if (entry.active && entry.mods.mask == mods) {
        if (entry.level < width) column += entry.level;
        break;
      }
    }
  }
  const XkbKeyAction& act = XkbKeyActionsPtr(keymap, key)[column];
  return act.type == XkbSA_NoAction ? act : FixUpAction(keymap, act);
}

// What the filters asked for: the group change and the modifiers set and
// cleared, counted per modifier so that two keys of one modifier hold it
// until both are up.
void ApplyRequests(XkbDeviceInfo* info, KeyClassPtr keyc) {
  info->state.base_group = static_cast<uint16_t>(info->state.base_group + info->groupChange);
  for (int i = 0; i < 8; i++) {
    const uint8_t bit = static_cast<uint8_t>(1 << i);
    if (info->setMods & bit) {
      keyc->modifierKeyCount[i]++;
      info->state.base_mods |= bit;
    }
    if ((info->clearMods & bit) && --keyc->modifierKeyCount[i] <= 0) {
      info->state.base_mods &= static_cast<uint8_t>(~bit);
      keyc->modifierKeyCount[i] = 0;
    }
  }
  info->setMods = info->clearMods = 0;
  info->groupChange = 0;
}

}  // namespace

// ---- Entry points -----------------------------------------------------------------------

void ProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || !info->desc || !info->desc->ctrls) {
    CoreProcessKeyboardEvent(event, keyboard, count);
    return;
  }
  if (info->desc->ctrls->enabledCtrls & kAccessXFilteredCtrls) {
    if (event->u.u.type == KeyPress)
      AccessXFilterPressEvent(event, keyboard, count);
    else if (event->u.u.type == KeyRelease)
      AccessXFilterReleaseEvent(event, keyboard, count);
    return;
  }
  XkbProcessKeyboardEvent(event, keyboard, count);
}

void XkbProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  const uint8_t type = event->u.u.type;
  if (type != KeyPress && type != KeyRelease) return;
  if (!info || !info->desc || !info->desc->ctrls) {
    CoreProcessKeyboardEvent(event, keyboard, count);
    return;
  }
  KeyClassPtr keyc = keyboard->key;
  const XkbKeymap* keymap = info->desc;
  const int key = event->u.u.detail;
  const bool isDown = BitIsOn(keyc->down, key);

  if (info->repeatKey == key && type == KeyRelease && !(keymap->ctrls->enabledCtrls & XkbRepeatKeysMask))
    AccessXCancelRepeatKey(info, static_cast<KeyCode>(key));

  XkbBehavior behavior{};
  if (keymap->server && keymap->server->behaviors && XkbKeycodeInRange(keymap, key))
    behavior = keymap->server->behaviors[key];

  // A permanent behaviour happens below XKB (a key that locks by itself).
  if (!(behavior.type & XkbKB_Permanent)) {
    switch (behavior.type) {
      case XkbKB_Default:
        if ((type == KeyPress) == isDown) {
          // A press of a key that is down (a repeat) is a release and a
          // press; a release of a key that is up is a press and a release.
          // Only the release of a repeat is marked as one.
          const uint8_t first = type == KeyPress ? KeyRelease : KeyPress;
          XkbLastRepeatEvent = type == KeyPress ? event : nullptr;
          event->u.u.type = first;
          XkbHandleActions(keyboard, keyboard, event, count);
          event->u.u.type = type;
          XkbHandleActions(keyboard, keyboard, event, count);
          XkbLastRepeatEvent = nullptr;
          return;
        }
        break;
      case XkbKB_Lock:
        if (type == KeyRelease) return;
        if (isDown) event->u.u.type = KeyRelease;
        break;
      case XkbKB_RadioGroup: {
        const unsigned index = behavior.data & ~XkbKB_RGAllowNone;
        if (index >= info->nRadioGroups || !info->radioGroups) {
          ErrorF("InternalError! Illegal radio group %d\n", index);
          break;
        }
        if (type == KeyRelease) return;
        XkbRadioGroup& group = info->radioGroups[index];
        if (group.currentDown == key) {
          if (behavior.data & XkbKB_RGAllowNone) {
            event->u.u.type = KeyRelease;
            XkbHandleActions(keyboard, keyboard, event, count);
            group.currentDown = 0;
          }
          return;
        }
        if (group.currentDown != 0) {
          event->u.u.type = KeyRelease;
          event->u.u.detail = group.currentDown;
          XkbHandleActions(keyboard, keyboard, event, count);
          event->u.u.type = KeyPress;
          event->u.u.detail = static_cast<uint8_t>(key);
        }
        group.currentDown = static_cast<uint8_t>(key);
        break;
      }
      case XkbKB_Overlay1:
      case XkbKB_Overlay2: {
        const uint32_t which = behavior.type == XkbKB_Overlay1 ? XkbOverlay1Mask : XkbOverlay2Mask;
        if ((keymap->ctrls->enabledCtrls & which) && XkbKeycodeInRange(keymap, behavior.data))
          event->u.u.detail = behavior.data;
        break;
      }
      default:
        ErrorF("unknown key behavior 0x%04x\n", behavior.type);
        break;
    }
  }
  XkbHandleActions(keyboard, keyboard, event, count);
}

void XkbHandleActions(DeviceIntPtr device, DeviceIntPtr keyboard, xEvent* event, int count) {
  const uint8_t type = event->u.u.type;
  const bool keyEvent = type == KeyPress || type == KeyRelease;
  // Without the X Input extension only core key and button events exist.
  if (!keyEvent && type != ButtonPress && type != ButtonRelease) return;
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || !info->desc || !info->desc->ctrls) {
    if (keyEvent)
      CoreProcessKeyboardEvent(event, device, count);
    else
      CoreProcessPointerEvent(event, device, count);
    return;
  }
  KeyClassPtr keyc = keyboard->key;

  // The outermost call reports the state change; one made while an event
  // is delivered leaves that to it.
  const XkbState entryState = info->state;
  const bool reports = !(info->flags & XkbStateNotifyInProgress);
  info->flags |= XkbStateNotifyInProgress;
  info->clearMods = info->setMods = 0;
  info->groupChange = 0;

  unsigned key = event->u.u.detail;
  bool deliver;
  if (type == KeyPress || type == ButtonPress) {
    XkbKeyAction action = keyEvent ? KeyAction(info, key) : XkbGetButtonAction(keyboard, device, static_cast<int>(key));
    if (!keyEvent) key |= kButtonFlag;
    deliver = ApplyFilters(info, key, &action);
    if (deliver) deliver = StartAction(info, device, key, &action);
  } else {
    if (!keyEvent) key |= kButtonFlag;
    deliver = ApplyFilters(info, key, nullptr);
  }
  ApplyRequests(info, keyc);

  if (deliver) {
    if (keyEvent)
      DeliverCoreKeyEvent(event, device, count);
    else
      CoreProcessPointerEvent(event, device, count);
  } else if (keyEvent) {
    FixKeyState(event, device);
  }

  info->prev_state = entryState;
  XkbComputeDerivedState(info);
  keyc->prev_state = keyc->state;
  keyc->state = XkbStateFieldFromRec(info->state);
  unsigned changed = XkbStateChangedFlags(&entryState, &info->state);
  if (reports) {
    if (changed) {
      xkbStateNotify sn{};
      sn.keycode = static_cast<uint8_t>(key);
      sn.eventType = type;
      sn.changed = static_cast<uint16_t>(changed);
      XkbSendStateNotify(keyboard, &sn);
    }
    info->flags &= ~XkbStateNotifyInProgress;
  }
  changed = XkbIndicatorsToUpdate(keyboard, changed, false);
  if (changed) {
    XkbCause cause = XkbSetCauseKey(static_cast<KeyCode>(key), type);
    XkbUpdateIndicators(keyboard, changed, true, nullptr, &cause);
  }
}

XkbKeyAction XkbGetButtonAction(DeviceIntPtr keyboard, DeviceIntPtr device, int button) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info || !info->desc || !device || !device->button || !device->button->xkb_acts) return {};
  if (button < 1 || button > device->button->numButtons) return {};
  const XkbKeyAction& act = static_cast<const XkbKeyAction*>(device->button->xkb_acts)[button - 1];
  return act.type == XkbSA_NoAction ? act : FixUpAction(info->desc, act);
}

namespace {

// Runs a latch through a fresh latch filter as a key press and release of
// the request key code would. A request may come while a key event is in
// the filters (a faked button release unlatches): what the key's filters
// asked for is kept.
void LatchByRequest(XkbDeviceInfo* info, XkbKeyAction action) {
  XkbFilter* f = filters.NextFree();
  if (!f) return;
  const uint8_t setMods = info->setMods, clearMods = info->clearMods;
  const int16_t groupChange = info->groupChange;
  FilterLatchState(info, f, kRequestKeycode, &action);
  FilterLatchState(info, f, kRequestKeycode, nullptr);
  info->setMods = setMods;
  info->clearMods = clearMods;
  info->groupChange = groupChange;
}

// Removes latches not asked to stay, ends every pending latch (a press
// with no action breaks them), then latches what is asked.
void LatchModifiers(XkbDeviceInfo* info, unsigned mask, unsigned latches) {
  info->state.latched_mods &= static_cast<uint8_t>(~(mask & ~latches));
  XkbKeyAction none{};
  ApplyFilters(info, kRequestKeycode, &none);
  LatchByRequest(info, MakeAction(XkbSA_LatchMods, 0, static_cast<uint8_t>(mask & latches)));
}

}  // namespace

int SrvXkbLatchGroup(DeviceIntPtr device, int group) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return BadValue;
  LatchByRequest(info, MakeAction(XkbSA_LatchGroup, 0, static_cast<uint8_t>(group)));
  return Success;
}

int SrvXkbLatchModifiers(DeviceIntPtr device, unsigned mask, unsigned latches) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return BadValue;
  LatchModifiers(info, mask, latches);
  return Success;
}

void XkbClearAllLatchesAndLocks(DeviceIntPtr device, XkbDeviceInfo* info, bool sendEvents, XkbCause* cause) {
  if (!info || !info->desc || !info->desc->ctrls) return;
  const XkbState old = info->state;
  unsigned reported = 0;
  if (old.latched_mods || old.latched_group) {
    // Unlatching the modifiers ends the pending latches of keys, groups
    // included; a latched group left over from elsewhere goes too.
    LatchModifiers(info, 0xff, 0);
    info->state.latched_group = 0;
    if (old.latched_mods) reported |= XkbModifierLatchMask;
    if (old.latched_group) reported |= XkbGroupLatchMask;
  }
  if (old.locked_mods) {
    info->state.locked_mods = 0;
    reported |= XkbModifierLockMask;
  }
  if (old.locked_group) {
    info->state.locked_group = 0;
    reported |= XkbGroupLockMask;
  }
  if (!sendEvents || !reported) return;
  XkbComputeDerivedState(info);
  xkbStateNotify sn{};
  if (cause) {
    sn.keycode = cause->kc;
    sn.eventType = cause->event;
    sn.requestMajor = cause->mjr;
    sn.requestMinor = cause->mnr;
  }
  sn.changed = static_cast<uint16_t>(XkbStateChangedFlags(&old, &info->state));
  XkbSendStateNotify(device, &sn);
  const unsigned leds = XkbIndicatorsToUpdate(device, sn.changed, false);
  if (leds) XkbUpdateIndicators(device, leds, true, nullptr, cause);
}

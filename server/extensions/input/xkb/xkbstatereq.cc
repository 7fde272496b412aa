#include "extensions/input/xkb/xkbstatereq.h"

#include <cstring>

#include "dix/atom.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/input/xkb/xkbaccessx.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "windows/settings.h"

namespace {

// The keyboard a request names and its XKB record with a keymap and
// controls; null (the Keyboard error in *status) otherwise.
XkbDeviceInfo* RequestKeyboard(ClientPtr client, int spec, int* status) {
  DeviceIntPtr device = XkbRequestDevice(client, spec, _XkbLookupKeyboard, status);
  if (!device) return nullptr;
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (info && info->desc && info->desc->ctrls) return info;
  client->errorValue = XkbErrorValue(XkbErrNoClass, static_cast<uint32_t>(spec));
  *status = XkbKeyboardErrorCode;
  return nullptr;
}

// The checks every request here but Bell starts with: exactly its length,
// an XKB-aware client, a keyboard with XKB state. The request, with its
// keyboard's record in *info; null with the error in *status otherwise.
template <class Req>
Req* KeyboardRequest(ClientPtr client, XkbDeviceInfo** info, int* status) {
  auto* stuff = RequestExact<Req>(client);
  *status = !stuff ? BadLength : !XkbClientIsAware(client) ? BadAccess : Success;
  if (*status != Success) return nullptr;
  *info = RequestKeyboard(client, stuff->deviceSpec, status);
  return *info ? stuff : nullptr;
}

template <class Reply>
void FillReplyHead(Reply& reply, ClientPtr client, const DeviceIntRec* device) {
  reply.type = X_Reply;
  reply.deviceID = device->id;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
}

// The report of a controls change, with the cause's opcodes.
void ReportControls(DeviceIntPtr device, const XkbControls& old, const XkbControls& now, const XkbCause& cause) {
  xkbControlsNotify event{};
  if (!XkbComputeControlsNotify(device, &old, &now, &event, false)) return;
  event.keycode = cause.kc;
  event.eventType = cause.event;
  event.requestMajor = cause.mjr;
  event.requestMinor = cause.mnr;
  XkbSendControlsNotify(device, &event);
}

}  // namespace

// ---- State ---------------------------------------------------------------------------------

int ProcXkbGetState(ClientPtr client) {
  int status = Success;
  XkbDeviceInfo* info = nullptr;
  auto* stuff = KeyboardRequest<xkbDeviceReq>(client, &info, &status);
  if (!stuff) return status;
  const XkbState& state = info->state;
  xkbGetStateReply reply{};
  FillReplyHead(reply, client, info->device);
  reply.mods = static_cast<uint8_t>(info->device->key->state);
  reply.baseMods = state.base_mods;
  reply.latchedMods = state.latched_mods;
  reply.lockedMods = state.locked_mods;
  reply.group = state.group;
  reply.lockedGroup = state.locked_group;
  reply.baseGroup = static_cast<int16_t>(state.base_group);
  reply.latchedGroup = static_cast<int16_t>(state.latched_group);
  reply.compatState = state.compat_state;
  reply.ptrBtnState = state.ptr_buttons;
  return SendReply(client, reply);
}

int ProcXkbLatchLockState(ClientPtr client) {
  int status = Success;
  XkbDeviceInfo* info = nullptr;
  auto* stuff = KeyboardRequest<xkbLatchLockStateReq>(client, &info, &status);
  if (!stuff) return status;
  if (const unsigned stray = stuff->modLocks & ~stuff->affectModLocks)
    return XkbRequestError(client, BadMatch, 1, stray);
  if (const unsigned stray = stuff->modLatches & ~stuff->affectModLatches)
    return XkbRequestError(client, BadMatch, 1, stray);

  DeviceIntPtr keyboard = info->device;
  const XkbState old = info->state;
  if (stuff->affectModLocks)
    info->state.locked_mods = static_cast<uint8_t>((info->state.locked_mods & ~stuff->affectModLocks) |
                                                   (stuff->modLocks & stuff->affectModLocks));
  // Out of range is brought back in range by the derived state.
  if (stuff->lockGroup) info->state.locked_group = stuff->groupLock;
  if (stuff->affectModLatches) status = SrvXkbLatchModifiers(keyboard, stuff->affectModLatches, stuff->modLatches);
  if (status == Success && stuff->latchGroup) status = SrvXkbLatchGroup(keyboard, stuff->groupLatch);
  if (status != Success) return status;
  XkbComputeDerivedState(info);
  keyboard->key->state = XkbStateFieldFromRec(info->state);

  const unsigned changed = XkbStateChangedFlags(&old, &info->state);
  if (!changed) return Success;
  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbLatchLockState, client);
  xkbStateNotify event{};
  event.changed = static_cast<uint16_t>(changed);
  event.requestMajor = cause.mjr;
  event.requestMinor = cause.mnr;
  XkbSendStateNotify(keyboard, &event);
  if (const unsigned leds = XkbIndicatorsToUpdate(keyboard, changed, false))
    XkbUpdateIndicators(keyboard, leds, true, nullptr, &cause);
  return Success;
}

// ---- Controls ------------------------------------------------------------------------------

int ProcXkbGetControls(ClientPtr client) {
  int status = Success;
  XkbDeviceInfo* info = nullptr;
  auto* stuff = KeyboardRequest<xkbDeviceReq>(client, &info, &status);
  if (!stuff) return status;
  const XkbControls& c = *info->desc->ctrls;
  xkbGetControlsReply reply{};
  FillReplyHead(reply, client, info->device);
  reply.length = (sizeof(reply) - 32) / 4;
  reply.mkDfltBtn = c.mkDfltBtn;
  reply.numGroups = c.numGroups;
  reply.groupsWrap = c.groupsWrap;
  reply.internalMods = c.internal.mask;
  reply.ignoreLockMods = c.ignoreLock.mask;
  reply.internalRealMods = c.internal.realMods;
  reply.ignoreLockRealMods = c.ignoreLock.realMods;
  reply.internalVMods = c.internal.vmods;
  reply.ignoreLockVMods = c.ignoreLock.vmods;
  reply.repeatDelay = c.repeatDelay;
  reply.repeatInterval = c.repeatInterval;
  reply.slowKeysDelay = c.slowKeysDelay;
  reply.debounceDelay = c.debounceDelay;
  reply.mkDelay = c.mkDelay;
  reply.mkInterval = c.mkInterval;
  reply.mkTimeToMax = c.mkTimeToMax;
  reply.mkMaxSpeed = c.mkMaxSpeed;
  reply.mkCurve = c.mkCurve;
  reply.axOptions = c.axOptions;
  reply.axTimeout = c.axTimeout;
  reply.axtOptsMask = c.axtOptsMask;
  reply.axtOptsValues = c.axtOptsValues;
  reply.axtCtrlsMask = c.axtCtrlsMask;
  reply.axtCtrlsValues = c.axtCtrlsValues;
  reply.enabledCtrls = c.enabledCtrls;
  std::memcpy(reply.perKeyRepeat, c.perKeyRepeat, sizeof reply.perKeyRepeat);
  return SendReply(client, reply);
}

namespace {

constexpr uint32_t kBooleanControls = 0x1fff;
constexpr uint32_t kChangeableControls = kBooleanControls | 0xf8000000;
constexpr uint16_t kAccessXOptions = 0xfff;
constexpr uint16_t kStickyKeysOptions = 0xc0;
constexpr uint16_t kFeedbackOptions = 0xf3f;

// Internal or ignore-lock modifiers: the affected real and virtual
// modifiers take the request's values (which must lie within the affect
// masks: BadMatch with the details given), and the mask follows them.
int SetModDef(ClientPtr client, const XkbKeymap* keymap, XkbModDef& def, unsigned affectReal, unsigned real,
              unsigned affectVirtual, unsigned virtuals, unsigned realDetail) {
  if (real & ~affectReal) return XkbRequestError(client, BadMatch, realDetail, real & ~affectReal);
  if (virtuals & ~affectVirtual) return XkbRequestError(client, BadMatch, realDetail + 1, virtuals & ~affectVirtual);
  def.realMods = static_cast<uint8_t>((def.realMods & ~affectReal) | (real & affectReal));
  def.vmods = static_cast<uint16_t>((def.vmods & ~affectVirtual) | (virtuals & affectVirtual));
  def.mask = static_cast<uint8_t>(def.realMods | XkbMaskForVMask(keymap, def.vmods));
  return Success;
}

// The controls the request asks for, from the current ones; Success or the
// first check that fails (nothing is changed either way).
int NewControls(ClientPtr client, const xkbSetControlsReq& req, const XkbKeymap* keymap, XkbControls& n) {
  const uint32_t change = req.changeCtrls;
  if (change & XkbInternalModsMask)
    if (const int rc = SetModDef(client, keymap, n.internal, req.affectInternalMods, req.internalMods,
                                 req.affectInternalVMods, req.internalVMods, 2);
        rc != Success)
      return rc;
  if (change & XkbIgnoreLockModsMask)
    if (const int rc = SetModDef(client, keymap, n.ignoreLock, req.affectIgnoreLockMods, req.ignoreLockMods,
                                 req.affectIgnoreLockVMods, req.ignoreLockVMods, 4);
        rc != Success)
      return rc;

  const uint32_t affectEnabled = req.affectEnabledCtrls;
  if (req.enabledCtrls & ~affectEnabled) return XkbRequestError(client, BadMatch, 6, req.enabledCtrls & ~affectEnabled);
  if (affectEnabled & ~kBooleanControls) return XkbRequestError(client, BadValue, 7, affectEnabled & ~kBooleanControls);
  n.enabledCtrls = (n.enabledCtrls & ~affectEnabled) | (req.enabledCtrls & affectEnabled);

  if (change & XkbRepeatKeysMask) {
    if (!req.repeatDelay || !req.repeatInterval)
      return XkbRequestError(client, BadValue, 8, uint32_t{req.repeatDelay} << 16 | req.repeatInterval);
    n.repeatDelay = req.repeatDelay;
    n.repeatInterval = req.repeatInterval;
  }
  if (change & XkbSlowKeysMask) {
    if (!req.slowKeysDelay) return XkbRequestError(client, BadValue, 9, 0);
    n.slowKeysDelay = req.slowKeysDelay;
  }
  if (change & XkbBounceKeysMask) {
    if (!req.debounceDelay) return XkbRequestError(client, BadValue, 10, 0);
    n.debounceDelay = req.debounceDelay;
  }
  if (change & XkbMouseKeysMask) {
    if (req.mkDfltBtn > 4) return XkbRequestError(client, BadValue, 11, req.mkDfltBtn);
    n.mkDfltBtn = req.mkDfltBtn;
  }
  if (change & XkbMouseKeysAccelMask) {
    if (!req.mkDelay || !req.mkInterval || !req.mkTimeToMax || !req.mkMaxSpeed || req.mkCurve < -1000)
      return XkbRequestError(client, BadValue, 12, 0);
    n.mkDelay = req.mkDelay;
    n.mkInterval = req.mkInterval;
    n.mkTimeToMax = req.mkTimeToMax;
    n.mkMaxSpeed = req.mkMaxSpeed;
    n.mkCurve = req.mkCurve;
  }
  if (change & XkbGroupsWrapMask) {
    // Wrap (0x00) and clamp (0x40) need nothing; redirect (0x80) names its
    // group in bits 4 and 5.
    const unsigned action = req.groupsWrap & 0xc0;
    const unsigned group = (req.groupsWrap >> 4) & 0x3;
    if (action == 0x80 && group >= n.numGroups)
      return XkbRequestError(client, BadValue, 13, uint32_t{n.numGroups} << 16 | group);
    if (action == 0xc0) return XkbRequestError(client, BadValue, 14, action);
    n.groupsWrap = req.groupsWrap;
  }

  if (req.axOptions & ~kAccessXOptions) return XkbRequestError(client, BadValue, 15, req.axOptions & ~kAccessXOptions);
  auto takeOptions = [&](uint16_t which) {
    n.axOptions = static_cast<uint16_t>((n.axOptions & ~which) | (req.axOptions & which));
  };
  if (change & XkbAccessXKeysMask) {
    n.axOptions = req.axOptions;
  } else {
    if (change & XkbStickyKeysMask) takeOptions(kStickyKeysOptions);
    if (change & XkbAccessXFeedbackMask) takeOptions(kFeedbackOptions);
  }

  if (change & XkbAccessXTimeoutMask) {
    if (!req.axTimeout) return XkbRequestError(client, BadValue, 16, 0);
    if (req.axtCtrlsValues & ~req.axtCtrlsMask)
      return XkbRequestError(client, BadMatch, 17, req.axtCtrlsValues & ~req.axtCtrlsMask);
    if (req.axtCtrlsMask & ~kBooleanControls)
      return XkbRequestError(client, BadValue, 18, req.axtCtrlsMask & ~kBooleanControls);
    if (req.axtOptsValues & ~req.axtOptsMask)
      return XkbRequestError(client, BadMatch, 19, req.axtOptsValues & ~req.axtOptsMask);
    if (req.axtOptsMask & ~kAccessXOptions)
      return XkbRequestError(client, BadValue, 20, req.axtOptsMask & ~kAccessXOptions);
    n.axTimeout = req.axTimeout;
    n.axtCtrlsMask = req.axtCtrlsMask;
    n.axtCtrlsValues = req.axtCtrlsValues & req.axtCtrlsMask;
    n.axtOptsMask = req.axtOptsMask;
    n.axtOptsValues = static_cast<uint16_t>(req.axtOptsValues & req.axtOptsMask);
  }
  if (change & XkbPerKeyRepeatMask) std::memcpy(n.perKeyRepeat, req.perKeyRepeat, sizeof n.perKeyRepeat);
  return Success;
}

}  // namespace

int ProcXkbSetControls(ClientPtr client) {
  int status = Success;
  XkbDeviceInfo* info = nullptr;
  auto* stuff = KeyboardRequest<xkbSetControlsReq>(client, &info, &status);
  if (!stuff) return status;
  if (const uint32_t stray = stuff->changeCtrls & ~kChangeableControls)
    return XkbRequestError(client, BadValue, 1, stray);
  XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbSetControls, client);
  XkbControls* ctrls = info->desc->ctrls;
  XkbControls wanted = *ctrls;
  if (const int rc = NewControls(client, *stuff, info->desc, wanted); rc != Success) return rc;

  DeviceIntPtr keyboard = info->device;
  const XkbControls old = *ctrls;
  *ctrls = wanted;
  if (stuff->changeCtrls & XkbMouseKeysAccelMask) AccessXComputeCurveFactor(info, ctrls);
  XkbDDXChangeControls(keyboard, &old, ctrls);
  ReportControls(keyboard, old, *ctrls, cause);
  if (XkbLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0))
    XkbUpdateIndicators(keyboard, sli->usesControls, true, nullptr, &cause);
  // Sticky keys turned off: nothing stays latched or locked.
  if ((old.enabledCtrls & XkbStickyKeysMask) && !(ctrls->enabledCtrls & XkbStickyKeysMask))
    XkbClearAllLatchesAndLocks(keyboard, info, true, &cause);
  return Success;
}

bool XkbGetRepeatRate(DeviceIntPtr device, int* delay, int* interval) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return false;
  if (delay) *delay = info->desc->ctrls->repeatDelay;
  if (interval) *interval = info->desc->ctrls->repeatInterval;
  return true;
}

bool XkbSetRepeatRate(DeviceIntPtr device, int delay, int interval, int major, int minor) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return false;
  XkbControls* ctrls = info->desc->ctrls;
  const XkbControls old = *ctrls;
  if (delay) ctrls->repeatDelay = static_cast<uint16_t>(delay);
  if (interval) ctrls->repeatInterval = static_cast<uint16_t>(interval);
  if (ctrls->repeatDelay == old.repeatDelay && ctrls->repeatInterval == old.repeatInterval) return true;
  XkbDDXChangeControls(device, &old, ctrls);
  const XkbCause cause{0, 0, static_cast<uint8_t>(major), static_cast<uint8_t>(minor), nullptr};
  ReportControls(device, old, *ctrls, cause);
  return true;
}

// ---- The bell ------------------------------------------------------------------------------

namespace {

constexpr unsigned kDefaultBellClass = 0x300;
constexpr unsigned kFirstFeedback = 0x400;

// One feedback the bell can ring: its control record and the fields the
// request may change for one ring.
struct BellFeedback {
  void* ctrl = nullptr;
  int* percent = nullptr;
  int* pitch = nullptr;
  int* duration = nullptr;
};

template <class Feedback>
Feedback* FindFeedback(Feedback* list, unsigned id) {
  for (Feedback* f = list; f; f = f->next)
    if (id == kFirstFeedback || f->ctrl.id == id) return f;
  return nullptr;
}

BellFeedback FeedbackOf(DeviceIntPtr device, int feedbackClass, unsigned id) {
  if (feedbackClass == KbdFeedbackClass) {
    if (KbdFeedbackPtr f = FindFeedback(device->kbdfeed, id))
      return {&f->ctrl, &f->ctrl.bell, &f->ctrl.bell_pitch, &f->ctrl.bell_duration};
  } else if (BellFeedbackPtr f = FindFeedback(device->bell, id)) {
    return {&f->ctrl, &f->ctrl.percent, &f->ctrl.pitch, &f->ctrl.duration};
  }
  return {};
}

// The volume of a ring at `percent` (-100..100) of a feedback whose own
// volume is `base`: below it for a negative percent, above it otherwise.
int BellVolume(int base, int percent) {
  return percent < 0 ? base + base * percent / 100 : base - base * percent / 100 + percent;
}

}  // namespace

int ProcXkbBell(ClientPtr client) {
  auto* stuff = RequestExact<xkbBellReq>(client);
  if (!stuff) return BadLength;
  int status = Success;
  DeviceIntPtr device = XkbAwareRequestDevice(client, stuff->deviceSpec, _XkbLookupBellDevice, &status);
  if (!device) return status;
  if (stuff->name != None && !ValidAtom(stuff->name)) {
    client->errorValue = stuff->name;
    return BadAtom;
  }
  if (stuff->forceSound && stuff->eventOnly)
    return XkbRequestError(client, BadMatch, 1, uint32_t{stuff->forceSound} << 16 | stuff->eventOnly);
  if (stuff->percent < -100 || stuff->percent > 100)
    return XkbRequestError(client, BadValue, 2, static_cast<uint32_t>(stuff->percent));
  if (stuff->duration < -1) return XkbRequestError(client, BadValue, 3, static_cast<uint32_t>(stuff->duration));
  if (stuff->pitch < -1) return XkbRequestError(client, BadValue, 4, static_cast<uint32_t>(stuff->pitch));

  int feedbackClass = stuff->bellClass;
  if (feedbackClass == kDefaultBellClass) feedbackClass = device->kbdfeed ? KbdFeedbackClass : BellFeedbackClass;
  if (feedbackClass != KbdFeedbackClass && feedbackClass != BellFeedbackClass)
    return XkbRequestError(client, BadValue, 7, stuff->bellClass);
  const BellFeedback feedback = FeedbackOf(device, feedbackClass, stuff->bellID);
  if (!feedback.ctrl)
    return XkbRequestError(client, BadValue, feedbackClass == KbdFeedbackClass ? 5 : 6, stuff->bellID);

  // The request's pitch and duration hold for this ring only (-1: the
  // server's default).
  const int base = *feedback.percent;
  const int oldPitch = *feedback.pitch;
  const int oldDuration = *feedback.duration;
  if (stuff->pitch) *feedback.pitch = stuff->pitch == -1 ? defaultKeyboardControl.bell_pitch : stuff->pitch;
  if (stuff->duration)
    *feedback.duration = stuff->duration == -1 ? defaultKeyboardControl.bell_duration : stuff->duration;
  auto restore = [&] {
    *feedback.pitch = oldPitch;
    *feedback.duration = oldDuration;
  };

  WindowPtr window = nullptr;
  if (stuff->window != None) {
    window = static_cast<WindowPtr>(LookupIDByType(stuff->window, RT_WINDOW));
    if (!window) {
      restore();
      client->errorValue = stuff->window;
      return BadValue;
    }
  }
  XkbHandleBell(stuff->forceSound, stuff->eventOnly, device, BellVolume(base, stuff->percent), feedback.ctrl,
                feedbackClass, stuff->name, window, client);
  restore();
  return Success;
}

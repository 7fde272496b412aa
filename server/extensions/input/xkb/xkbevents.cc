#include "extensions/input/xkb/xkbevents.h"

#include <cstring>

#include "dix/dispatch.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/swaplayout.h"
#include "proto/xkbproto.h"
#include "windows/tree/window.h"

uint8_t XkbReqCode = 0;
uint8_t XkbEventBase = 0;
RESTYPE RT_XKBCLIENT = RT_NONE;

namespace {

// ---- Writing one event ------------------------------------------------------------------

// The multi-byte fields of each event kind, after the 4-byte head.
constexpr EventSwap kEventSwaps[XkbNumberEvents] = {
    EventLayout<xkbNewKeyboardNotify>("l 8b s 14b"),               // NewKeyboardNotify
    EventLayout<xkbMapNotify>("l 2b s 16b s 2b"),                  // MapNotify
    EventLayout<xkbStateNotify>("l 6b 2s 6b 2s 4b"),               // StateNotify
    EventLayout<xkbControlsNotify>("l 4b 3l 8b"),                  // ControlsNotify
    EventLayout<xkbIndicatorNotify>("l 4b 2l 12b"),                // IndicatorStateNotify
    EventLayout<xkbIndicatorNotify>("l 4b 2l 12b"),                // IndicatorMapNotify
    EventLayout<xkbNamesNotify>("l 2b s 8b s 2b l 4b"),            // NamesNotify
    EventLayout<xkbCompatMapNotify>("l 2b 3s 16b"),                // CompatMapNotify
    EventLayout<xkbBellNotify>("l 4b 2s 2l 8b"),                   // BellNotify
    EventLayout<xkbActionMessage>("l 24b"),                        // ActionMessage
    EventLayout<xkbAccessXNotify>("l 2b 3s 16b"),                  // AccessXNotify
    EventLayout<xkbExtensionDeviceNotify>("l 2b 3s 2l 2b 2s 2b"),  // ExtensionDeviceNotify
};

// A 32-byte XKB event as one client receives it: its sequence number, in
// its byte order. The event itself is left as the sender built it.
template <class Event>
void WriteXkbEvent(ClientPtr client, const Event& event) {
  static_assert(sizeof(Event) == kEventSize);
  Event copy = event;
  copy.sequenceNumber = static_cast<uint16_t>(client->sequence);
  if (client->swapped) SwapEventCopy(&copy, &copy, kEventSwaps[copy.xkbType]);
  WriteToClient(client, kEventSize, &copy);
}

// What every sender fills: the code, the kind, the device (unless null)
// and one time stamp for every recipient.
template <class Event>
void FillHead(Event& event, uint8_t kind, const DeviceIntRec* device) {
  event.type = XkbEventBase;
  event.xkbType = kind;
  event.sequenceNumber = 0;
  if (device) event.deviceID = device->id;
  event.time = GetTimeInMillis();
}

// ---- Recipients -------------------------------------------------------------------------

bool IsSetUp(const ClientRecord* client) { return client && !client->gone && client->requestVector != InitialVector; }
bool IsCandidate(const ClientRecord* client) { return IsSetUp(client) && XkbClientIsAware(client); }

// Kinds selected per client rather than per device go to the set-up
// clients in slot order.
template <class Visit>
void ForEachSetUpClient(Visit visit) {
  for (int i = 1; i < currentMaxClients; i++)
    if (IsSetUp(clients[i])) visit(clients[i]);
}

// The other kinds go to the device's selecting clients in list order.
// `wants` sees each candidate's record and its own copy of the event, in
// which it may adjust what that recipient receives.
template <class Event, class Wants>
void SendToInterested(DeviceIntPtr device, Event* event, uint8_t kind, Wants wants) {
  FillHead(*event, kind, device);
  for (XkbClientInterest* interest = XkbInterestList(device); interest; interest = interest->next) {
    Event copy = *event;
    if (IsCandidate(interest->client) && wants(*interest, copy)) WriteXkbEvent(interest->client, copy);
  }
}

// ---- Selection records ------------------------------------------------------------------

// Unlinks and frees the first record that matches; its client's auto-reset
// controls then take the values the client asked for.
template <class Match>
bool RemoveInterest(DeviceIntPtr device, Match match) {
  XkbClientInterest* previous = nullptr;
  for (XkbClientInterest* interest = XkbInterestList(device); interest;
       previous = interest, interest = interest->next) {
    if (!match(*interest)) continue;
    if (previous)
      previous->next = interest->next;
    else
      device->xkb_interest = interest->next;
    const uint32_t autoCtrls = interest->autoCtrls;
    const uint32_t autoValues = interest->autoCtrlValues;
    ClientPtr client = interest->client;
    Xfree(interest);
    if (XkbDeviceInfo* info = XkbInfoOf(device); info && info->desc && info->desc->ctrls && autoCtrls) {
      XkbCause cause = XkbSetCauseRequest(XkbReqCode, X_kbPerClientFlags, client);
      XkbEnableDisableControls(info, autoCtrls, autoValues, nullptr, &cause);
    }
    return true;
  }
  return false;
}

// ---- NewKeyboardNotify for clients that know only the core ------------------------------

// The core's way to say that every key may have changed: the keyboard
// mapping and the modifier mapping of the range the client knows.
void SendCoreKeyboardChanged(ClientPtr client) {
  xEvent event{};
  event.u.u.type = MappingNotify;
  event.u.u.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.u.mappingNotify.firstKeyCode = client->minKeyCode;
  const int count = client->maxKeyCode >= client->minKeyCode ? client->maxKeyCode - client->minKeyCode + 1 : 0;
  event.u.mappingNotify.count = static_cast<uint8_t>(count);
  for (uint8_t request : {MappingKeyboard, MappingModifier}) {
    event.u.mappingNotify.request = request;
    WriteEventsToClient(client, 1, &event);
  }
}

// ---- Controls ---------------------------------------------------------------------------

template <auto... Members>
bool AnyDiffers(const XkbControls& a, const XkbControls& b) {
  return ((a.*Members != b.*Members) || ...);
}

bool ModDefDiffers(const XkbModDef& a, const XkbModDef& b) {
  return a.mask != b.mask || a.realMods != b.realMods || a.vmods != b.vmods;
}

uint32_t ChangedControls(const XkbControls& o, const XkbControls& n) {
  uint32_t changed = 0;
  if (o.enabledCtrls != n.enabledCtrls) changed |= XkbControlsEnabledMask;
  if (AnyDiffers<&XkbControls::repeatDelay, &XkbControls::repeatInterval>(o, n)) changed |= XkbRepeatKeysMask;
  if (std::memcmp(o.perKeyRepeat, n.perKeyRepeat, sizeof o.perKeyRepeat) != 0) changed |= XkbPerKeyRepeatMask;
  if (o.slowKeysDelay != n.slowKeysDelay) changed |= XkbSlowKeysMask;
  if (o.debounceDelay != n.debounceDelay) changed |= XkbBounceKeysMask;
  if (AnyDiffers<&XkbControls::mkDelay, &XkbControls::mkInterval, &XkbControls::mkDfltBtn>(o, n))
    changed |= XkbMouseKeysMask;
  if (AnyDiffers<&XkbControls::mkTimeToMax, &XkbControls::mkCurve, &XkbControls::mkMaxSpeed>(o, n))
    changed |= XkbMouseKeysAccelMask;
  if (const unsigned options = o.axOptions ^ n.axOptions) {
    changed |= XkbAccessXKeysMask;
    if (options & (XkbAX_TwoKeysMask | XkbAX_LatchToLockMask)) changed |= XkbStickyKeysMask;
    if (options & 0xf3f) changed |= XkbAccessXFeedbackMask;  // the feedback options
  }
  if (AnyDiffers<&XkbControls::axTimeout, &XkbControls::axtOptsMask, &XkbControls::axtOptsValues,
                 &XkbControls::axtCtrlsMask, &XkbControls::axtCtrlsValues>(o, n))
    changed |= XkbAccessXTimeoutMask;
  if (ModDefDiffers(o.internal, n.internal)) changed |= XkbInternalModsMask;
  if (ModDefDiffers(o.ignoreLock, n.ignoreLock)) changed |= XkbIgnoreLockModsMask;
  return changed;
}

// ---- The filter -------------------------------------------------------------------------

constexpr uint16_t kButtonBits = 0x1f00;

XkbFakePointerButtonProc fakePointerButton = XkbDDXFakePointerButton;

uint16_t CoreState(unsigned mods, int group) { return static_cast<uint16_t>(((group & 3) << 13) | (mods & 0xff)); }

// The state an XKB-aware client sees in a key event while the keyboard is
// grabbed through a passive grab, by its per-client flags.
uint16_t GrabbedKeyState(uint16_t flags, const XkbDeviceInfo& info) {
  const XkbState& state = info.state;
  const bool lookup = flags & XkbPCF_LookupStateWhenGrabbedMask;
  if (!(flags & XkbPCF_GrabsUseXKBStateMask)) return lookup ? state.compat_lookup_mods : state.compat_grab_mods;
  if (lookup) return CoreState(state.lookup_mods, state.group);
  int group = static_cast<int16_t>(state.base_group) + static_cast<int16_t>(state.latched_group);
  const XkbControls* ctrls = info.desc ? info.desc->ctrls : nullptr;
  if (ctrls && (group < 0 || group >= ctrls->numGroups)) group = XkbAdjustGroup(group, ctrls);
  return CoreState(state.grab_mods, group);
}

// A press of a pointer button that a key action holds locked first
// releases the locked one. Only buttons the core pointer has count, and
// only those the locked-button mask can hold.
void ReleaseLockedButton(const XkbDeviceInfo& info, const xEvent& event) {
  if (event.u.u.type != ButtonPress) return;
  const int button = event.u.u.detail;
  DeviceIntPtr pointer = LookupPointerDevice();
  if (button < 1 || button >= 8 || !pointer || !pointer->button || button > pointer->button->numButtons) return;
  const unsigned bit = 1u << button;
  if ((event.u.keyButtonPointer.state >> 7) & info.lockedPtrButtons & bit) fakePointerButton(ButtonRelease, button);
}

}  // namespace

// ---- Selection records ------------------------------------------------------------------

int XkbClientGone(void* device, XID id) {
  if (!XkbRemoveResourceClient(static_cast<DeviceIntPtr>(device), id))
    ErrorF("Internal Error! bad RemoveResourceClient in XkbClientGone\n");
  return 1;
}

void XkbFreeDeviceInterest(DeviceIntPtr device) {
  while (XkbClientInterest* interest = XkbInterestList(device)) {
    const XID id = interest->resource;
    if (LookupIDByType(id, RT_XKBCLIENT) == device)
      FreeResource(id, RT_NONE);
    else  // a record whose resource was never registered
      XkbRemoveResourceClient(device, id);
  }
}

XkbClientInterest* XkbFindClientResource(DeviceIntPtr device, ClientPtr client) {
  for (XkbClientInterest* interest = XkbInterestList(device); interest; interest = interest->next)
    if (interest->client == client) return interest;
  return nullptr;
}

XkbClientInterest* XkbAddClientResource(DeviceIntPtr device, ClientPtr client, uint32_t id) {
  if (XkbClientInterest* existing = XkbFindClientResource(device, client))
    return existing->resource == id ? existing : nullptr;
  auto* interest = static_cast<XkbClientInterest*>(Xcalloc(sizeof(XkbClientInterest)));
  if (!interest) return nullptr;
  interest->dev = device;
  interest->client = client;
  interest->resource = id;
  interest->next = XkbInterestList(device);
  device->xkb_interest = interest;
  return interest;
}

bool XkbRemoveResourceClient(DeviceIntPtr device, uint32_t id) {
  return RemoveInterest(device, [id](const XkbClientInterest& interest) { return interest.resource == id; });
}

bool XkbRemoveClient(DeviceIntPtr device, ClientPtr client) {
  return RemoveInterest(device, [client](const XkbClientInterest& interest) { return interest.client == client; });
}

// ---- Senders ----------------------------------------------------------------------------

void SXkbEvent(xEvent* from, xEvent* to) {
  static constexpr EventSwap unknownKind = EventLayout<xkbAnyEvent>("28b");
  const uint8_t kind = reinterpret_cast<const xkbAnyEvent*>(from)->xkbType;
  SwapEventCopy(from, to, kind < XkbNumberEvents ? kEventSwaps[kind] : unknownKind);
}

void XkbSendNewKeyboardNotify(DeviceIntPtr, xkbNewKeyboardNotify* event) {
  FillHead(*event, XkbNewKeyboardNotify, nullptr);  // the caller names the devices
  const bool keycodes = event->changed & XkbNKN_KeycodesMask;
  ForEachSetUpClient([&](ClientPtr client) {
    if (!XkbClientIsAware(client)) {
      if (keycodes) SendCoreKeyboardChanged(client);
      return;
    }
    if (!(XkbClientNewKeyboardMask(client) & event->changed)) return;
    WriteXkbEvent(client, *event);
    if (keycodes) {
      client->minKeyCode = event->minKeyCode;
      client->maxKeyCode = event->maxKeyCode;
    }
  });
}

void XkbSendMapNotify(DeviceIntPtr device, xkbMapNotify* event) {
  const XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc) return;
  FillHead(*event, XkbMapNotify, device);
  event->ptrBtnActions = 0;
  event->minKeyCode = info->desc->minKeyCode;
  event->maxKeyCode = info->desc->maxKeyCode;
  ForEachSetUpClient([&](ClientPtr client) {
    if (XkbClientIsAware(client) && (client->xkbMapNotifyMask & event->changed)) WriteXkbEvent(client, *event);
  });
}

void XkbSendStateNotify(DeviceIntPtr device, xkbStateNotify* event) {
  const XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info) return;
  const XkbState& state = info->state;
  event->mods = state.mods;
  event->baseMods = state.base_mods;
  event->latchedMods = state.latched_mods;
  event->lockedMods = state.locked_mods;
  event->group = state.group;
  event->baseGroup = static_cast<int16_t>(state.base_group);
  event->latchedGroup = static_cast<int16_t>(state.latched_group);
  event->lockedGroup = state.locked_group;
  event->compatState = state.compat_state;
  event->grabMods = state.grab_mods;
  event->compatGrabMods = state.compat_grab_mods;
  event->lookupMods = state.lookup_mods;
  event->compatLookupMods = state.compat_lookup_mods;
  event->ptrBtnState = state.ptr_buttons;
  SendToInterested(device, event, XkbStateNotify,
                   [](const XkbClientInterest& in, const xkbStateNotify& e) { return in.stateNotifyMask & e.changed; });
}

void XkbSendControlsNotify(DeviceIntPtr device, xkbControlsNotify* event) {
  const XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info || !info->desc || !info->desc->ctrls) return;
  event->enabledControls = info->desc->ctrls->enabledCtrls;
  event->numGroups = info->desc->ctrls->numGroups;
  SendToInterested(device, event, XkbControlsNotify, [](const XkbClientInterest& in, const xkbControlsNotify& e) {
    return in.ctrlsNotifyMask & e.changedControls;
  });
}

void XkbSendIndicatorNotify(DeviceIntPtr device, int xkbType, xkbIndicatorNotify* event) {
  if (xkbType == XkbIndicatorStateNotify)
    SendToInterested(
        device, event, XkbIndicatorStateNotify,
        [](const XkbClientInterest& in, const xkbIndicatorNotify& e) { return in.iStateNotifyMask & e.changed; });
  else if (xkbType == XkbIndicatorMapNotify)
    SendToInterested(
        device, event, XkbIndicatorMapNotify,
        [](const XkbClientInterest& in, const xkbIndicatorNotify& e) { return in.iMapNotifyMask & e.changed; });
}

void XkbSendNamesNotify(DeviceIntPtr device, xkbNamesNotify* event) {
  SendToInterested(device, event, XkbNamesNotify,
                   [](const XkbClientInterest& in, const xkbNamesNotify& e) { return in.namesNotifyMask & e.changed; });
}

void XkbSendCompatMapNotify(DeviceIntPtr device, xkbCompatMapNotify* event) {
  SendToInterested(device, event, XkbCompatMapNotify,
                   [](const XkbClientInterest& in, const xkbCompatMapNotify&) { return in.compatNotifyMask != 0; });
}

void XkbSendActionMessage(DeviceIntPtr device, xkbActionMessage* event) {
  const XkbDeviceInfo* info = XkbInfoOf(device);
  if (!info) return;
  event->mods = info->state.mods;
  event->group = info->state.group;
  SendToInterested(device, event, XkbActionMessage,
                   [](const XkbClientInterest& in, const xkbActionMessage&) { return in.actionMessageMask != 0; });
}

void XkbSendAccessXNotify(DeviceIntPtr device, xkbAccessXNotify* event) {
  SendToInterested(device, event, XkbAccessXNotify, [](const XkbClientInterest& in, const xkbAccessXNotify& e) {
    return e.detail < 16 && (in.accessXNotifyMask & (1u << e.detail));
  });
}

void XkbSendExtensionDeviceNotify(DeviceIntPtr device, ClientPtr client, xkbExtensionDeviceNotify* event) {
  // Only the client whose request asked for what the device lacks hears
  // about it; the others see the rest of the reason, if they chose it.
  SendToInterested(device, event, XkbExtensionDeviceNotify,
                   [client](const XkbClientInterest& in, xkbExtensionDeviceNotify& e) {
                     if (in.client != client) e.reason &= static_cast<uint16_t>(~XkbXI_UnsupportedFeatureMask);
                     return in.extDevNotifyMask & e.reason;
                   });
}

void XkbSendNotification(DeviceIntPtr device, XkbChanges* changes, XkbCause* cause) {
  if (changes->stateChanges) {
    xkbStateNotify event{};
    event.changed = changes->stateChanges;
    event.keycode = cause->kc;
    event.eventType = cause->event;
    event.requestMajor = cause->mjr;
    event.requestMinor = cause->mnr;
    XkbSendStateNotify(device, &event);
  }
  if (const XkbMapChanges& map = changes->map; map.changed) {
    xkbMapNotify event{};
    event.changed = map.changed;
    event.firstType = map.firstType;
    event.nTypes = map.nTypes;
    event.firstKeySym = map.firstKeySym;
    event.nKeySyms = map.nKeySyms;
    event.firstKeyAct = map.firstKeyAct;
    event.nKeyActs = map.nKeyActs;
    event.firstKeyBehavior = map.firstKeyBehavior;
    event.nKeyBehaviors = map.nKeyBehaviors;
    event.firstKeyExplicit = map.firstKeyExplicit;
    event.nKeyExplicit = map.nKeyExplicit;
    event.firstModMapKey = map.firstModMapKey;
    event.nModMapKeys = map.nModMapKeys;
    event.firstVModMapKey = map.firstVModMapKey;
    event.nVModMapKeys = map.nVModMapKeys;
    event.virtualMods = map.vmods;
    XkbSendMapNotify(device, &event);
  }
  if (changes->ctrls.changedCtrls || changes->ctrls.enabledCtrlsChanges) {
    xkbControlsNotify event{};
    // A change of the enabled controls is a change of that control.
    event.changedControls = changes->ctrls.changedCtrls;
    if (changes->ctrls.enabledCtrlsChanges) event.changedControls |= XkbControlsEnabledMask;
    event.enabledControlChanges = changes->ctrls.enabledCtrlsChanges;
    event.keycode = cause->kc;
    event.eventType = cause->event;
    event.requestMajor = cause->mjr;
    event.requestMinor = cause->mnr;
    XkbSendControlsNotify(device, &event);
  }
  if (const XkbIndicatorChanges& leds = changes->indicators; leds.mapChanges || leds.stateChanges) {
    const XkbLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0);
    xkbIndicatorNotify event{};
    event.state = sli ? sli->effectiveState : 0;
    if (leds.mapChanges) {
      event.changed = leds.mapChanges;
      XkbSendIndicatorNotify(device, XkbIndicatorMapNotify, &event);
    }
    if (leds.stateChanges) {
      event.changed = leds.stateChanges;
      XkbSendIndicatorNotify(device, XkbIndicatorStateNotify, &event);
    }
  }
  if (const XkbNameChanges& names = changes->names; names.changed) {
    xkbNamesNotify event{};
    event.changed = static_cast<uint16_t>(names.changed);
    event.firstType = names.firstType;
    event.nTypes = names.nTypes;
    event.firstLevelName = names.firstLevel;
    event.nLevelNames = names.nLevels;
    event.nRadioGroups = names.nRadioGroups;
    event.nAliases = names.nAliases;
    event.changedGroupNames = names.changedGroups;
    event.changedVirtualMods = names.changedVMods;
    event.firstKey = names.firstKey;
    event.nKeys = names.nKeys;
    event.changedIndicators = names.changedIndicators;
    XkbSendNamesNotify(device, &event);
  }
  if (const XkbCompatChanges& compat = changes->compat; compat.changedGroups || compat.nSI > 0) {
    const XkbDeviceInfo* info = XkbInfoOf(device);
    xkbCompatMapNotify event{};
    event.changedGroups = compat.changedGroups;
    event.firstSI = compat.firstSI;
    event.nSI = compat.nSI;
    event.nTotalSI = info && info->desc && info->desc->compat ? info->desc->compat->numSI : 0;
    XkbSendCompatMapNotify(device, &event);
  }
}

bool XkbComputeControlsNotify(DeviceIntPtr keyboard, const XkbControls* oldCtrls, const XkbControls* newCtrls,
                              xkbControlsNotify* event, bool forceCtrlProc) {
  const uint32_t changed = ChangedControls(*oldCtrls, *newCtrls);
  if (KbdFeedbackPtr feedback = keyboard->kbdfeed) {
    feedback->ctrl.autoRepeat = newCtrls->enabledCtrls & XkbRepeatKeysMask;
    if (feedback->CtrlProc && (changed || forceCtrlProc)) feedback->CtrlProc(keyboard, &feedback->ctrl);
  }
  if ((!changed && oldCtrls->numGroups == newCtrls->numGroups) || !XkbInterestList(keyboard)) return false;
  event->changedControls = changed;
  event->enabledControls = newCtrls->enabledCtrls;
  event->enabledControlChanges = oldCtrls->enabledCtrls ^ newCtrls->enabledCtrls;
  event->numGroups = newCtrls->numGroups;
  return true;
}

// Every selecting client hears a bell, whoever rang it.
void XkbHandleBell(bool force, bool eventOnly, DeviceIntPtr keyboard, int percent, void* ctrl, int feedbackClass,
                   uint32_t name, WindowPtr window, [[maybe_unused]] ClientPtr client) {
  const XkbDeviceInfo* info = XkbInfoOf(keyboard);
  const XkbControls* ctrls = info && info->desc ? info->desc->ctrls : nullptr;
  const bool audible = !ctrls || (ctrls->enabledCtrls & XkbAudibleBellMask);
  if ((force || audible) && !eventOnly && keyboard->kbdfeed && keyboard->kbdfeed->BellProc)
    keyboard->kbdfeed->BellProc(percent, keyboard, ctrl, feedbackClass);
  if (force || !XkbInterestList(keyboard) || !ctrl) return;

  xkbBellNotify event{};
  if (feedbackClass == KbdFeedbackClass) {
    const auto* keyboardCtrl = static_cast<const KeybdCtrl*>(ctrl);
    event.bellID = keyboardCtrl->id;
    event.pitch = static_cast<uint16_t>(keyboardCtrl->bell_pitch);
    event.duration = static_cast<uint16_t>(keyboardCtrl->bell_duration);
  } else if (feedbackClass == BellFeedbackClass) {
    const auto* bellCtrl = static_cast<const BellCtrl*>(ctrl);
    event.bellID = bellCtrl->id;
    event.pitch = static_cast<uint16_t>(bellCtrl->pitch);
    event.duration = static_cast<uint16_t>(bellCtrl->duration);
  } else {
    return;
  }
  event.bellClass = static_cast<uint8_t>(feedbackClass);
  event.percent = static_cast<uint8_t>(percent);
  event.name = name;
  event.window = window ? window->drawable.id : 0;
  event.eventOnly = eventOnly ? 1 : 0;
  SendToInterested(keyboard, &event, XkbBellNotify,
                   [](const XkbClientInterest& in, const xkbBellNotify&) { return in.bellNotifyMask != 0; });
}

// ---- The filter -------------------------------------------------------------------------

bool XkbFilterEvents(ClientPtr client, int count, xEvent* events) {
  if (count <= 0) return true;
  DeviceIntPtr keyboard = LookupKeyboardDevice();
  const XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) return true;
  const XkbState& state = info->state;

  if (XkbClientIsAware(client)) {
    // XKB-aware clients get a batch as the event its first one is.
    xEvent& event = events[0];
    const int type = event.u.u.type;
    if (events == XkbLastRepeatEvent && (client->xkbFlags & XkbPCF_DetectableAutoRepeatMask) && type == KeyRelease)
      return false;
    if (keyboard->grab && keyboard->fromPassiveGrab && (type == KeyPress || type == KeyRelease)) {
      // Pointer buttons held during the key event stay in its state.
      uint16_t& field = event.u.keyButtonPointer.state;
      field = static_cast<uint16_t>((field & kButtonBits) | GrabbedKeyState(client->xkbFlags, *info));
    }
    ReleaseLockedButton(*info, event);
    return true;
  }

  // Clients that know only the core see the compatibility state.
  const uint16_t lookupState = XkbStateFieldFromRec(state);
  for (int i = 0; i < count; i++) {
    xEvent& event = events[i];
    const int type = event.u.u.type;
    if (type >= KeyPress && type <= MotionNotify) {
      uint16_t& field = event.u.keyButtonPointer.state;
      const bool lookup = (field & ~kButtonBits) == lookupState;
      field =
          static_cast<uint16_t>((field & kButtonBits) | (lookup ? state.compat_lookup_mods : state.compat_grab_mods));
    } else if (type == EnterNotify || type == LeaveNotify) {
      uint16_t& field = event.u.enterLeave.state;
      field = static_cast<uint16_t>((field & kButtonBits) | state.compat_grab_mods);
    }
    ReleaseLockedButton(*info, event);
  }
  return true;
}

void XkbSetFakePointerButtonForTesting(XkbFakePointerButtonProc proc) {
  fakePointerButton = proc ? proc : XkbDDXFakePointerButton;
}

#include "extensions/input/xkb/xkbleds.h"

#include <cstring>
#include <type_traits>

#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbevents.h"
#include "os/os.h"
#include "proto/xkbproto.h"

namespace {

// The device features this server lacks: XKB state on extension keyboards.
// Every indicator feature is supported on every LED record.
constexpr uint16_t kXIUnsupported = XkbXI_KeyboardsMask;
constexpr uint16_t kXIIndicatorNews =
    XkbXI_IndicatorNamesMask_Event | XkbXI_IndicatorMapsMask_Event | XkbXI_IndicatorStateMask;

// The keyboard whose state lights a device's LEDs: the device itself when it
// has XKB state, else the core keyboard.
DeviceIntPtr KeyboardOf(DeviceIntPtr device) { return XkbInfoOf(device) ? device : LookupKeyboardDevice(); }

XkbKeymap* KeymapOf(DeviceIntPtr device, const XkbLedInfo* sli) {
  XkbDeviceInfo* info = XkbInfoOf((sli->flags & XkbSLI_HasOwnState) ? device : LookupKeyboardDevice());
  return info ? info->desc : nullptr;
}

bool IsKeyboardDefault(DeviceIntPtr device, DeviceIntPtr keyboard, const XkbLedInfo* sli) {
  return device == keyboard && (sli->flags & XkbSLI_IsDefault);
}

bool IndicatorFeedbackWanted(DeviceIntPtr keyboard) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  const XkbControls* ctrls = info ? info->desc->ctrls : nullptr;
  return ctrls && (ctrls->enabledCtrls & XkbAccessXFeedbackMask) && (ctrls->axOptions & XkbAX_IndicatorFBMask);
}

// The bit of a group in an indicator map's groups; a base or latched group
// is a sum that need not name a group, and then it lights nothing.
uint32_t GroupBit(unsigned group) { return group < XkbNumKbdGroups ? 1u << group : 0; }

uint32_t NamesPresent(const XkbLedInfo* sli) {
  uint32_t present = 0;
  if (sli->names)
    for (int i = 0; i < XkbNumIndicators; i++)
      if (sli->names[i] != 0) present |= 1u << i;
  return present;
}

// Creates the arrays the needed parts ask for. The default record's are the
// keymap's: they are made there, never owned by the record.
void EnsureArrays(DeviceIntPtr device, XkbLedInfo* sli, unsigned needed) {
  if (sli->flags & XkbSLI_IsDefault) {
    XkbDeviceInfo* info = XkbInfoOf(device);
    if (!info) return;
    XkbKeymap* keymap = info->desc;
    if ((needed & XkbXI_IndicatorMapsMask) && !sli->maps && SrvXkbAllocIndicatorMaps(keymap) == Success &&
        keymap->indicators)
      sli->maps = keymap->indicators->maps;
    if ((needed & XkbXI_IndicatorNamesMask) && !sli->names &&
        SrvXkbAllocNames(keymap, XkbIndicatorNamesMask, 0, 0) == Success && keymap->names)
      sli->names = keymap->names->indicators;
    return;
  }
  if ((needed & XkbXI_IndicatorNamesMask) && !sli->names)
    sli->names = static_cast<XkbAtom*>(Xcalloc(XkbNumIndicators * sizeof(XkbAtom)));
  if ((needed & XkbXI_IndicatorMapsMask) && !sli->maps)
    sli->maps = static_cast<XkbIndicatorMap*>(Xcalloc(XkbNumIndicators * sizeof(XkbIndicatorMap)));
}

// Fills the event with a record's LED news.
void NoteLedNews(xkbExtensionDeviceNotify* event, const XkbLedInfo* sli, uint16_t reason) {
  if (reason & kXIUnsupported)
    event->unsupported |= reason & kXIUnsupported;
  event->reason |= reason & ~kXIUnsupported;
  event->ledClass = sli->_class;
  event->ledID = sli->id;
  event->ledsDefined = sli->namesPresent | sli->mapsPresent;
  event->ledState = sli->effectiveState;
  event->supported = static_cast<uint16_t>(0x1f & ~kXIUnsupported);
}

// An event holds the news of one LED record: news of another record is sent
// before this one's are added.
void SendOtherRecordsNews(DeviceIntPtr device, DeviceIntPtr keyboard, const XkbLedInfo* sli,
                          xkbExtensionDeviceNotify* event, XkbCause* cause) {
  if (!(event->reason & kXIIndicatorNews) || (event->ledClass == sli->_class && event->ledID == sli->id)) return;
  XkbLedInfo* other = XkbFindSrvLedInfo(device, event->ledClass, event->ledID, 0);
  XkbFlushLedEvents(device, keyboard, other, event, nullptr, cause);
}

// Records made by an operation for itself are sent when it ends; the
// caller's are left for the caller.
struct LocalRecords {
  XkbChanges changes{};
  xkbExtensionDeviceNotify event{};
  XkbChanges* usedChanges;
  xkbExtensionDeviceNotify* usedEvent;

  LocalRecords(XkbChanges* callerChanges, xkbExtensionDeviceNotify* callerEvent)
      : usedChanges(callerChanges ? callerChanges : &changes), usedEvent(callerEvent ? callerEvent : &event) {}
  void Flush(DeviceIntPtr device, DeviceIntPtr keyboard, XkbLedInfo* sli, XkbCause* cause) {
    if (usedChanges == &changes || usedEvent == &event)
      XkbFlushLedEvents(device, keyboard, sli, usedEvent == &event ? &event : nullptr,
                        usedChanges == &changes ? &changes : nullptr, cause);
  }
};

template <typename Visit>
void ForEachLedRecord(DeviceIntPtr device, Visit visit) {
  for (KbdFeedbackPtr kf = device->kbdfeed; kf; kf = kf->next)
    if (kf->xkb_sli) visit(static_cast<XkbLedInfo*>(kf->xkb_sli));
  for (LedFeedbackPtr lf = device->leds; lf; lf = lf->next)
    if (lf->xkb_sli) visit(static_cast<XkbLedInfo*>(lf->xkb_sli));
}

template <typename Visit>
void ForEachDevice(Visit visit) {
  for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
    for (DeviceIntPtr d = list; d; d = d->next) visit(d);
}

// Whether a map lights its LED in the keyboard state and controls.
bool MapLit(const XkbIndicatorMap& map, const XkbState& state, const XkbControls* ctrls) {
  if (map.flags & XkbIM_NoAutomatic) return false;
  if (map.whichMods & 0x1f) {
    unsigned mods = 0;
    if (map.whichMods & XkbIM_UseBase) mods |= state.base_mods;
    if (map.whichMods & XkbIM_UseLatched) mods |= state.latched_mods;
    if (map.whichMods & XkbIM_UseLocked) mods |= state.locked_mods;
    if (map.whichMods & XkbIM_UseEffective) mods |= state.mods;
    if (map.whichMods & XkbIM_UseCompat) mods |= state.compat_state;
    if ((map.mods.mask & mods) || (mods == 0 && map.mods.mask == 0 && map.mods.vmods == 0)) return true;
  }
  if (map.whichGroups & 0xf) {
    uint32_t groups = 0;
    if (map.whichGroups & XkbIM_UseBase) groups |= GroupBit(state.base_group);
    if (map.whichGroups & XkbIM_UseLatched) groups |= GroupBit(state.latched_group);
    if (map.whichGroups & XkbIM_UseLocked) groups |= GroupBit(state.locked_group);
    if (map.whichGroups & XkbIM_UseEffective) groups |= GroupBit(state.group);
    if ((map.groups & groups) || map.groups == 0) return true;
  }
  return (map.ctrls & ctrls->enabledCtrls) != 0;
}

// The first group whose bit is set, or -1.
int FirstGroup(unsigned groups) {
  for (int g = 0; g < XkbNumKbdGroups; g++)
    if (groups & (1u << g)) return g;
  return -1;
}

// The record of the feedback of the list with that id (the default id: the
// first), made when missing.
template <typename Feedback>
XkbLedInfo* RecordOfFeedback(DeviceIntPtr device, Feedback* list, unsigned ledId, unsigned needed) {
  for (Feedback* fb = list; fb; fb = fb->next) {
    if (ledId != XkbDfltXIId && fb->ctrl.id != ledId) continue;
    if (!fb->xkb_sli) {
      if constexpr (std::is_same_v<Feedback, KbdFeedbackRec>)
        return XkbAllocSrvLedInfo(device, fb, nullptr, needed);
      else
        return XkbAllocSrvLedInfo(device, nullptr, fb, needed);
    }
    auto* sli = static_cast<XkbLedInfo*>(fb->xkb_sli);
    EnsureArrays(device, sli, needed);
    return sli;
  }
  return nullptr;
}

}  // namespace

XkbLedInfo* XkbAllocSrvLedInfo(DeviceIntPtr device, KbdFeedbackPtr kf, LedFeedbackPtr lf, unsigned needed) {
  XkbDeviceInfo* info = XkbInfoOf(device);
  void** slot = kf ? &kf->xkb_sli : lf ? &lf->xkb_sli : nullptr;
  if (!slot) return nullptr;
  auto* sli = static_cast<XkbLedInfo*>(*slot);
  if (!sli) {
    sli = static_cast<XkbLedInfo*>(Xcalloc(sizeof(XkbLedInfo)));
    if (!sli) return nullptr;
    sli->flags = info ? XkbSLI_HasOwnState : 0;
    if (kf) {
      sli->_class = KbdFeedbackClass;
      sli->id = kf->ctrl.id;
      sli->fb.kf = kf;
      sli->explicitState = sli->effectiveState = kf->ctrl.leds;
      sli->physIndicators = ~0u;
      if (info && kf == device->kbdfeed) {
        // The default record shows the keymap's indicators.
        XkbKeymap* keymap = info->desc;
        sli->flags |= XkbSLI_IsDefault;
        if (keymap->indicators) {
          sli->physIndicators = keymap->indicators->physIndicators;
          sli->maps = keymap->indicators->maps;
        }
        if (keymap->names) sli->names = keymap->names->indicators;
      }
    } else {
      sli->_class = LedFeedbackClass;
      sli->id = lf->ctrl.id;
      sli->fb.lf = lf;
      sli->physIndicators = lf->ctrl.led_mask;
      sli->explicitState = sli->effectiveState = lf->ctrl.led_values;
    }
    *slot = sli;
  }
  EnsureArrays(device, sli, needed);
  sli->namesPresent = NamesPresent(sli);
  XkbCheckIndicatorMaps(device, sli, ~0u);
  return sli;
}

XkbLedInfo* XkbFindSrvLedInfo(DeviceIntPtr device, unsigned ledClass, unsigned ledId, unsigned needed) {
  if (!device) return nullptr;
  if (ledClass == XkbDfltXIClass) {
    if (device->kbdfeed)
      ledClass = KbdFeedbackClass;
    else if (device->leds)
      ledClass = LedFeedbackClass;
  }
  if (ledClass == KbdFeedbackClass) return RecordOfFeedback(device, device->kbdfeed, ledId, needed);
  if (ledClass == LedFeedbackClass) return RecordOfFeedback(device, device->leds, ledId, needed);
  return nullptr;
}

void XkbFreeSrvLedInfo(XkbLedInfo* sli) {
  if (!sli) return;
  if (!(sli->flags & XkbSLI_IsDefault)) {
    Xfree(sli->maps);
    Xfree(sli->names);
  }
  Xfree(sli);
}

void XkbCheckIndicatorMaps(DeviceIntPtr device, XkbLedInfo* sli, unsigned which) {
  const XkbKeymap* keymap = KeymapOf(device, sli);
  sli->mapsPresent &= ~which;
  for (uint32_t* uses : {&sli->usesBase, &sli->usesLatched, &sli->usesLocked, &sli->usesEffective, &sli->usesCompat,
                         &sli->usesControls})
    *uses &= ~which;
  if (sli->maps)
    for (int i = 0; i < XkbNumIndicators; i++) {
      const uint32_t bit = 1u << i;
      XkbIndicatorMap& map = sli->maps[i];
      if (!(which & bit) || !(map.flags || map.whichGroups || map.whichMods || map.ctrls)) continue;
      sli->mapsPresent |= bit;
      const unsigned what = map.whichMods | map.whichGroups;
      if (what & XkbIM_UseBase) sli->usesBase |= bit;
      if (what & XkbIM_UseLatched) sli->usesLatched |= bit;
      if (what & XkbIM_UseLocked) sli->usesLocked |= bit;
      if (what & XkbIM_UseEffective) sli->usesEffective |= bit;
      if (what & XkbIM_UseCompat) sli->usesCompat |= bit;
      if (map.ctrls) sli->usesControls |= bit;
      map.mods.mask = static_cast<uint8_t>(map.mods.realMods | XkbMaskForVMask(keymap, map.mods.vmods));
    }
  sli->usedComponents = 0;
  if (sli->usesBase) sli->usedComponents |= XkbModifierBaseMask | XkbGroupBaseMask;
  if (sli->usesLatched) sli->usedComponents |= XkbModifierLatchMask | XkbGroupLatchMask;
  if (sli->usesLocked) sli->usedComponents |= XkbModifierLockMask | XkbGroupLockMask;
  if (sli->usesEffective) sli->usedComponents |= XkbModifierStateMask | XkbGroupStateMask;
  if (sli->usesCompat) sli->usedComponents |= XkbCompatStateMask;
}

unsigned XkbIndicatorsToUpdate(DeviceIntPtr device, unsigned long stateChanges, bool enabledCtrlChanges) {
  const XkbLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0);
  if (!sli) return 0;
  unsigned update = 0;
  if (stateChanges & (XkbModifierStateMask | XkbGroupStateMask)) update |= sli->usesEffective;
  if (stateChanges & (XkbModifierBaseMask | XkbGroupBaseMask)) update |= sli->usesBase;
  if (stateChanges & (XkbModifierLatchMask | XkbGroupLatchMask)) update |= sli->usesLatched;
  if (stateChanges & (XkbModifierLockMask | XkbGroupLockMask)) update |= sli->usesLocked;
  if (stateChanges & XkbCompatStateMask) update |= sli->usesCompat;
  if (enabledCtrlChanges) update |= sli->usesControls;
  return update;
}

void XkbUpdateIndicators(DeviceIntPtr device, uint32_t update, bool checkDevices, XkbChanges* changes,
                         XkbCause* cause) {
  if (XkbLedInfo* sli = XkbFindSrvLedInfo(device, XkbDfltXIClass, XkbDfltXIId, 0))
    XkbUpdateLedAutoState(device, sli, update, nullptr, changes, cause);
  if (checkDevices) XkbUpdateAllDeviceIndicators(changes, cause);
}

void XkbUpdateAllDeviceIndicators(XkbChanges* changes, XkbCause* cause) {
  ForEachDevice([&](DeviceIntPtr device) {
    ForEachLedRecord(device, [&](XkbLedInfo* sli) { XkbUpdateLedAutoState(device, sli, ~0u, nullptr, changes, cause); });
  });
}

void XkbUpdateLedAutoState(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                           XkbChanges* changes, XkbCause* cause) {
  if (!which || !sli->maps || !sli->mapsPresent) return;
  DeviceIntPtr keyboard = KeyboardOf(device);
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  if (!info) return;
  const uint32_t oldState = sli->effectiveState;
  sli->autoState &= ~which;
  for (int i = 0; i < XkbNumIndicators; i++)
    if ((which & (1u << i)) && MapLit(sli->maps[i], info->state, info->desc->ctrls)) sli->autoState |= 1u << i;
  sli->effectiveState = sli->autoState | sli->explicitState;
  const uint32_t changed = sli->effectiveState ^ oldState;
  if (!changed) return;

  LocalRecords records(changes, event);
  SendOtherRecordsNews(device, keyboard, sli, records.usedEvent, cause);
  if (IsKeyboardDefault(device, keyboard, sli)) records.usedChanges->indicators.stateChanges |= changed;
  NoteLedNews(records.usedEvent, sli, XkbXI_IndicatorStateMask);
  records.Flush(device, keyboard, sli, cause);
}

void XkbSetIndicators(DeviceIntPtr keyboard, uint32_t mask, uint32_t values, XkbCause* cause) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  XkbLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0);
  if (!info || !sli) return;
  XkbChanges changes{};
  xkbExtensionDeviceNotify event{};
  const XkbState oldState = info->state;
  const uint32_t oldCtrls = info->desc->ctrls->enabledCtrls;
  sli->explicitState = (sli->explicitState & ~mask) | (mask & values);
  XkbApplyLedStateChanges(keyboard, sli, mask, &event, &changes, cause);
  const unsigned stateChanges = XkbStateChangedFlags(&oldState, &info->state);
  const bool ctrlsChanged = oldCtrls != info->desc->ctrls->enabledCtrls;
  if (unsigned affected = XkbIndicatorsToUpdate(keyboard, stateChanges, ctrlsChanged))
    XkbUpdateLedAutoState(keyboard, sli, affected, &event, &changes, cause);
  if (stateChanges || ctrlsChanged) XkbUpdateAllDeviceIndicators(&changes, cause);
  XkbFlushLedEvents(keyboard, keyboard, sli, &event, &changes, cause);
}

void XkbApplyLedStateChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                             XkbChanges* changes, XkbCause* cause) {
  DeviceIntPtr keyboard = KeyboardOf(device);
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  LocalRecords records(changes, event);
  bool keyboardChanged = false;
  const XkbState oldState = info ? info->state : XkbState{};
  if (sli->maps)
    for (int i = 0; i < XkbNumIndicators; i++) {
      const uint32_t bit = 1u << i;
      if (!(which & bit)) continue;
      const XkbIndicatorMap& map = sli->maps[i];
      if (map.flags & XkbIM_NoExplicit)
        sli->explicitState &= ~bit;
      else if ((map.flags & XkbIM_LEDDrivesKB) && info)
        keyboardChanged |=
            XkbApplyLEDChangeToKeyboard(info, &map, (sli->explicitState & bit) != 0, records.usedChanges);
    }
  const uint32_t oldEffective = sli->effectiveState;
  sli->effectiveState = sli->autoState | sli->explicitState;
  if (const uint32_t changed = sli->effectiveState ^ oldEffective) {
    SendOtherRecordsNews(device, keyboard, sli, records.usedEvent, cause);
    NoteLedNews(records.usedEvent, sli, XkbXI_IndicatorStateMask);
    if (IsKeyboardDefault(device, keyboard, sli)) records.usedChanges->indicators.stateChanges |= changed;
  }
  if (keyboardChanged) {
    XkbComputeDerivedState(info);
    records.usedChanges->stateChanges |= static_cast<uint16_t>(XkbStateChangedFlags(&oldState, &info->state));
    XkbUpdateLedAutoState(device, sli, sli->mapsPresent, records.usedEvent, records.usedChanges, cause);
  }
  records.Flush(device, keyboard, sli, cause);
  if (keyboardChanged) XkbUpdateAllDeviceIndicators(changes, cause);
}

void XkbApplyLedMapChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                           XkbChanges* changes, XkbCause* cause) {
  DeviceIntPtr keyboard = KeyboardOf(device);
  LocalRecords records(changes, event);
  if (IsKeyboardDefault(device, keyboard, sli)) records.usedChanges->indicators.mapChanges |= which;
  XkbCheckIndicatorMaps(device, sli, which);
  SendOtherRecordsNews(device, keyboard, sli, records.usedEvent, cause);
  NoteLedNews(records.usedEvent, sli, XkbXI_IndicatorMapsMask_Event);
  XkbUpdateLedAutoState(device, sli, which, records.usedEvent, records.usedChanges, cause);
  records.Flush(device, keyboard, sli, cause);
}

void XkbApplyLedNameChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                            XkbChanges* changes, XkbCause* cause) {
  DeviceIntPtr keyboard = KeyboardOf(device);
  LocalRecords records(changes, event);
  if (IsKeyboardDefault(device, keyboard, sli)) {
    records.usedChanges->names.changed |= XkbIndicatorNamesMask;
    records.usedChanges->names.changedIndicators |= which;
  }
  sli->namesPresent = NamesPresent(sli);
  SendOtherRecordsNews(device, keyboard, sli, records.usedEvent, cause);
  NoteLedNews(records.usedEvent, sli, XkbXI_IndicatorNamesMask_Event);
  records.Flush(device, keyboard, sli, cause);
}

bool XkbApplyLEDChangeToKeyboard(XkbDeviceInfo* info, const XkbIndicatorMap* map, bool on, XkbChanges* changes) {
  if (!info || !map || (map->flags & XkbIM_NoExplicit) || !(map->flags & XkbIM_LEDDrivesKB)) return false;
  XkbChanges local{};
  if (!changes) changes = &local;
  XkbControls* ctrls = info->desc->ctrls;
  XkbState& state = info->state;
  bool changed = false;
  if (map->ctrls) {
    const uint32_t old = ctrls->enabledCtrls;
    const uint32_t now = on ? old | map->ctrls : old & ~map->ctrls;
    if (now != old) {
      ctrls->enabledCtrls = now;
      changes->ctrls.enabledCtrlsChanges ^= old ^ now;
      changes->ctrls.changedCtrls |= XkbControlsEnabledMask;
      changed = true;
    }
  }
  const int group = FirstGroup(on ? map->groups : ~map->groups);
  if (map->groups && (map->whichGroups & ~XkbIM_UseBase) && group >= 0) {
    if (map->whichGroups & (XkbIM_UseLocked | XkbIM_UseEffective)) {
      if (map->whichGroups & XkbIM_UseLatched) SrvXkbLatchGroup(info->device, 0);
      state.locked_group = static_cast<uint8_t>(group);
      changed = true;
    } else if (map->whichGroups & XkbIM_UseLatched) {
      state.locked_group = 0;
      SrvXkbLatchGroup(info->device, group);
      changed = true;
    }
  }
  const uint8_t mask = map->mods.mask;
  if (mask && (map->whichMods & ~XkbIM_UseBase)) {
    if (map->whichMods & (XkbIM_UseLocked | XkbIM_UseEffective)) {
      state.locked_mods = on ? state.locked_mods | mask : state.locked_mods & ~mask;
      changed = true;
    }
    if (map->whichMods & (XkbIM_UseLatched | XkbIM_UseEffective)) {
      const uint8_t latches = on ? state.latched_mods | mask : state.latched_mods & ~mask;
      if (latches != state.latched_mods) {
        SrvXkbLatchModifiers(info->device, mask, latches);
        changed = true;
      }
    }
  }
  return changed;
}

void XkbFlushLedEvents(DeviceIntPtr device, DeviceIntPtr keyboard, XkbLedInfo* sli, xkbExtensionDeviceNotify* event,
                       XkbChanges* changes, XkbCause* cause) {
  XkbCause unknown = XkbSetCauseUnknown();
  if (!cause) cause = &unknown;
  if (changes) {
    const bool ledsChanged = changes->indicators.stateChanges != 0;
    if (ledsChanged && sli) XkbDDXUpdateDeviceIndicators(device, sli, sli->effectiveState);
    XkbSendNotification(keyboard, changes, cause);
    *changes = XkbChanges{};
    // The indicator feedback sounds when LEDs changed, not on every report.
    if (ledsChanged && sli && IndicatorFeedbackWanted(keyboard))
      XkbDDXAccessXBeep(keyboard, sli->effectiveState ? XkbLedOnBeep : XkbLedOffBeep, XkbAccessXFeedbackMask);
  }
  if (event && event->reason) {
    // The keyboard's default LEDs reach the back end with the changes;
    // every other record's with its event.
    if (sli && !IsKeyboardDefault(device, keyboard, sli) && (event->reason & XkbXI_IndicatorStateMask))
      XkbDDXUpdateDeviceIndicators(device, sli, sli->effectiveState);
    XkbSendExtensionDeviceNotify(device, cause->client, event);
    *event = xkbExtensionDeviceNotify{};
  }
}

void XkbApplyVModChangesToAllDevices(DeviceIntPtr device, XkbKeymap* keymap, unsigned changed, XkbCause* cause) {
  DeviceIntPtr keyboard = LookupKeyboardDevice();
  if (!device || device != keyboard) return;
  ForEachDevice([&](DeviceIntPtr dev) {
    if (dev->key) return;
    xkbExtensionDeviceNotify event{};
    XkbLedInfo* eventRecord = nullptr;  // whose news the event holds
    // Each button's action is 8 bytes laid out as a key action.
    if (uint8_t* acts = dev->button ? reinterpret_cast<uint8_t*>(dev->button->xkb_acts) : nullptr) {
      int first = -1, last = -1;
      for (int b = 0; b < dev->button->numButtons; b++) {
        XkbKeyAction action;
        memcpy(&action, acts + b * sizeof action, sizeof action);
        if (!SrvXkbUpdateActionVirtualMods(keymap, &action, changed)) continue;
        memcpy(acts + b * sizeof action, &action, sizeof action);
        if (first < 0) first = b;
        last = b;
      }
      if (first >= 0) {
        event.reason |= XkbXI_ButtonActionsMask;
        event.firstBtn = static_cast<uint8_t>(first);
        event.nBtns = static_cast<uint8_t>(last - first + 1);
      }
    }
    ForEachLedRecord(dev, [&](XkbLedInfo* sli) {
      if (!sli->maps) return;
      uint32_t which = 0;
      for (int i = 0; i < XkbNumIndicators; i++) {
        XkbIndicatorMap& map = sli->maps[i];
        if (!(map.mods.vmods & changed)) continue;
        map.mods.mask = static_cast<uint8_t>(map.mods.realMods | XkbMaskForVMask(keymap, map.mods.vmods));
        which |= 1u << i;
      }
      if (!which) return;
      SendOtherRecordsNews(dev, keyboard, sli, &event, cause);
      NoteLedNews(&event, sli, XkbXI_IndicatorMapsMask_Event);
      eventRecord = sli;
      XkbUpdateLedAutoState(dev, sli, which, &event, nullptr, cause);
    });
    if (event.reason) XkbFlushLedEvents(dev, keyboard, eventRecord, &event, nullptr, cause);
  });
}

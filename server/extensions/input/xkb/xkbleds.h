// XKB's record on every keyboard and LED feedback: which indicator map
// lights each of its 32 LEDs, which were set explicitly, their names; and
// the computation of the LED state after every change of keyboard state.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbdevice.h"

struct XkbLedInfo {
  uint16_t flags;  // XkbSLI_IsDefault, XkbSLI_HasOwnState
  uint16_t _class;  // KbdFeedbackClass or LedFeedbackClass
  uint16_t id;
  union {
    KbdFeedbackPtr kf;
    LedFeedbackPtr lf;
  } fb;
  uint32_t physIndicators;
  uint32_t autoState;
  uint32_t explicitState;
  uint32_t effectiveState;
  uint32_t mapsPresent;
  uint32_t namesPresent;
  XkbIndicatorMap* maps;  // 32, or null
  XkbAtom* names;         // 32, or null
  uint32_t usesBase;
  uint32_t usesLatched;
  uint32_t usesLocked;
  uint32_t usesEffective;
  uint32_t usesCompat;
  uint32_t usesControls;
  uint32_t usedComponents;
};
enum : uint16_t { XkbSLI_IsDefault = 0x1, XkbSLI_HasOwnState = 0x2 };
// Needed parts.
enum : unsigned { XkbXI_IndicatorNamesMask = 0x4, XkbXI_IndicatorMapsMask = 0x8 };
// The default class and id: the device's first keyboard feedback, or else
// its first LED feedback.
enum : unsigned { XkbDfltXIClass = 0x300, XkbDfltXIId = 0x400 };

struct xkbExtensionDeviceNotify;

XkbLedInfo* XkbAllocSrvLedInfo(DeviceIntPtr device, KbdFeedbackPtr kf, LedFeedbackPtr lf, unsigned needed);
XkbLedInfo* XkbFindSrvLedInfo(DeviceIntPtr device, unsigned ledClass, unsigned ledId, unsigned needed);
void XkbFreeSrvLedInfo(XkbLedInfo* sli);
void XkbCheckIndicatorMaps(DeviceIntPtr device, XkbLedInfo* sli, unsigned which);
unsigned XkbIndicatorsToUpdate(DeviceIntPtr device, unsigned long stateChanges, bool enabledCtrlChanges);
void XkbUpdateIndicators(DeviceIntPtr device, uint32_t update, bool checkDevices, XkbChanges* changes,
                         XkbCause* cause);
void XkbUpdateAllDeviceIndicators(XkbChanges* changes, XkbCause* cause);
void XkbUpdateLedAutoState(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                           XkbChanges* changes, XkbCause* cause);
void XkbSetIndicators(DeviceIntPtr keyboard, uint32_t mask, uint32_t values, XkbCause* cause);
void XkbApplyLedStateChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                             XkbChanges* changes, XkbCause* cause);
void XkbApplyLedMapChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                           XkbChanges* changes, XkbCause* cause);
void XkbApplyLedNameChanges(DeviceIntPtr device, XkbLedInfo* sli, unsigned which, xkbExtensionDeviceNotify* event,
                            XkbChanges* changes, XkbCause* cause);
bool XkbApplyLEDChangeToKeyboard(XkbDeviceInfo* info, const XkbIndicatorMap* map, bool on, XkbChanges* changes);
void XkbFlushLedEvents(DeviceIntPtr device, DeviceIntPtr keyboard, XkbLedInfo* sli, xkbExtensionDeviceNotify* event,
                       XkbChanges* changes, XkbCause* cause);
void XkbApplyVModChangesToAllDevices(DeviceIntPtr device, XkbKeymap* keymap, unsigned changed, XkbCause* cause);

// XKB's record of one keyboard: its state, its keymap and what AccessX,
// mouse keys and the action filters keep between events; and the shared
// utilities that keep the core protocol's view of the keyboard (keysym
// table, modifier map, core state) consistent with the keymap.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbkeymap.h"
#include "os/waitfor.h"
#include "windows/input/devices.h"

struct XkbState {
  uint8_t group;  // effective group, 0-3
  uint8_t locked_group;
  uint16_t base_group;  // the sum of the groups set by keys held down
  uint16_t latched_group;
  uint8_t mods;  // base | latched | locked
  uint8_t base_mods;
  uint8_t latched_mods;
  uint8_t locked_mods;
  uint8_t compat_state;
  uint8_t grab_mods;
  uint8_t compat_grab_mods;
  uint8_t lookup_mods;
  uint8_t compat_lookup_mods;
  uint16_t ptr_buttons;
};

// The state word of core events: group << 13 | lookup modifiers.
inline uint16_t XkbStateFieldFromRec(const XkbState& s) {
  return static_cast<uint16_t>(((s.group & 0x3) << 13) | s.lookup_mods) & 0x7fff;
}
inline uint16_t XkbGrabStateFromRec(const XkbState& s) {
  return static_cast<uint16_t>(((s.group & 0x3) << 13) | s.grab_mods) & 0x7fff;
}

// State-change bits.
enum : uint16_t {
  XkbModifierStateMask = 0x1,
  XkbModifierBaseMask = 0x2,
  XkbModifierLatchMask = 0x4,
  XkbModifierLockMask = 0x8,
  XkbGroupStateMask = 0x10,
  XkbGroupBaseMask = 0x20,
  XkbGroupLatchMask = 0x40,
  XkbGroupLockMask = 0x80,
  XkbCompatStateMask = 0x100,
  XkbGrabModsMask = 0x200,
  XkbCompatGrabModsMask = 0x400,
  XkbLookupModsMask = 0x800,
  XkbCompatLookupModsMask = 0x1000,
  XkbPointerButtonMask = 0x2000,
};

struct XkbRadioGroup {
  uint8_t flags;
  uint8_t nMembers;
  uint8_t dfltDown;
  uint8_t currentDown;  // 0: none
  uint8_t members[12];
};

struct XkbDeviceInfo {
  XkbState prev_state;
  XkbState state;
  XkbKeymap* desc;  // owned
  DeviceIntPtr device;
  KbdCtrlProcPtr kbdProc;  // the back end's control procedure, saved when XKB installs its own

  XkbRadioGroup* radioGroups;
  uint8_t nRadioGroups;

  // What the action filters ask for during one key event.
  uint8_t clearMods;
  uint8_t setMods;
  int16_t groupChange;

  uint16_t dfltPtrDelta;  // starts at 1

  // Mouse keys.
  double mouseKeysCurve;
  double mouseKeysCurveFactor;
  int16_t mouseKeysDX;
  int16_t mouseKeysDY;
  uint8_t mouseKeysFlags;
  bool mouseKeysAccel;
  uint8_t mouseKeysCounter;

  uint8_t lockedPtrButtons;  // bit n: button n
  uint8_t shiftKeyCount;
  KeyCode mouseKey;
  KeyCode inactiveKey;  // the bounce key
  KeyCode slowKey;
  KeyCode repeatKey;
  uint8_t krgTimerActive;  // the key-sequence timer's state
  uint8_t beepType;
  uint8_t beepCount;

  uint32_t flags;  // XkbStateNotifyInProgress
  uint32_t lastPtrEventTime;
  uint32_t lastShiftEventTime;

  OsTimerPtr beepTimer;
  OsTimerPtr mouseKeyTimer;
  OsTimerPtr slowKeysTimer;
  OsTimerPtr bounceKeysTimer;
  OsTimerPtr repeatKeyTimer;
  OsTimerPtr krgTimer;
};
enum : uint32_t { XkbStateNotifyInProgress = 0x1 };

// The keyboard's XKB record, or null for a device without XKB state.
inline XkbDeviceInfo* XkbInfoOf(DeviceIntPtr device) {
  return device && device->key ? static_cast<XkbDeviceInfo*>(device->key->xkbInfo) : nullptr;
}

// ---- The derived state ------------------------------------------------------------------

void XkbComputeDerivedState(XkbDeviceInfo* info);
int XkbAdjustGroup(int group, const XkbControls* ctrls);
void XkbComputeCompatState(XkbDeviceInfo* info);
unsigned XkbStateChangedFlags(const XkbState* oldState, const XkbState* newState);
unsigned XkbMaskForVMask(const XkbKeymap* keymap, unsigned vmask);
void XkbConvertCase(XkbKeySym sym, XkbKeySym* lower, XkbKeySym* upper);

// ---- The core description ---------------------------------------------------------------

void XkbUpdateCoreDescription(DeviceIntPtr keyboard, bool resize);
void XkbUpdateKeyTypesFromCore(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes);
void XkbUpdateActions(DeviceIntPtr keyboard, KeyCode first, int count, XkbChanges* changes, unsigned* needChecks,
                      XkbCause* cause);
void XkbUpdateDescActions(XkbKeymap* keymap, KeyCode first, int count, XkbChanges* changes);
// request: 0 modifier mapping, 1 keyboard mapping, 2 pointer mapping.
void XkbApplyMappingChange(DeviceIntPtr keyboard, int request, KeyCode first, int count, ClientPtr client);
bool XkbApplyVModChanges(XkbDeviceInfo* info, unsigned changed, XkbChanges* changes, unsigned* needChecks,
                         XkbCause* cause);

// ---- Controls and small utilities -------------------------------------------------------

bool XkbEnableDisableControls(XkbDeviceInfo* info, unsigned long change, unsigned long newValues,
                              XkbChanges* changes, XkbCause* cause);
void XkbCheckSecondaryEffects(XkbDeviceInfo* info, unsigned which, XkbChanges* changes, XkbCause* cause);
void XkbSetPhysicalLockingKey(DeviceIntPtr keyboard, unsigned key);
void XkbDisableComputedAutoRepeats(DeviceIntPtr keyboard, unsigned key);
// key -1: the repeatKeys control itself.
void XkbSetRepeatKeys(DeviceIntPtr keyboard, int key, bool on);
void XkbSetActionKeyMods(const XkbKeymap* keymap, XkbKeyAction* action, unsigned mods);
// The geometry to report for a name: the keyboard's own when it has that
// name (or for None), with *shouldFree false; else null with *shouldFree
// set (a geometry made for the caller would be the caller's to free).
XkbKeymapGeometry* XkbLookupNamedGeometry(DeviceIntPtr keyboard, XkbAtom name, bool* shouldFree);

// ---- Device look-up for requests --------------------------------------------------------
// Each returns null and sets *error to 0xff (no such device) or 0xfe (the
// device lacks the class).
DeviceIntPtr _XkbLookupAnyDevice(int id, int* error);
DeviceIntPtr _XkbLookupKeyboard(int id, int* error);
DeviceIntPtr _XkbLookupBellDevice(int id, int* error);
DeviceIntPtr _XkbLookupLedDevice(int id, int* error);
DeviceIntPtr _XkbLookupButtonDevice(int id, int* error);

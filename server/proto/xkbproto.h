// XKEYBOARD wire records: the extension's name and version, and its events
// (all 32 bytes, sent with the extension's event base and the kind in the
// second byte).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* XkbExtensionName = "XKEYBOARD";
inline constexpr uint16_t XkbMajorVersion = 1;
inline constexpr uint16_t XkbMinorVersion = 0;

// Event kinds.
enum : uint8_t {
  XkbNewKeyboardNotify = 0,
  XkbMapNotify = 1,
  XkbStateNotify = 2,
  XkbControlsNotify = 3,
  XkbIndicatorStateNotify = 4,
  XkbIndicatorMapNotify = 5,
  XkbNamesNotify = 6,
  XkbCompatMapNotify = 7,
  XkbBellNotify = 8,
  XkbActionMessage = 9,
  XkbAccessXNotify = 10,
  XkbExtensionDeviceNotify = 11,
  XkbNumberEvents = 12,
};

// Request minor opcodes.
enum : uint8_t {
  X_kbUseExtension = 0,
  X_kbSelectEvents = 1,
  X_kbBell = 3,
  X_kbGetState = 4,
  X_kbLatchLockState = 5,
  X_kbGetControls = 6,
  X_kbSetControls = 7,
  X_kbGetMap = 8,
  X_kbSetMap = 9,
  X_kbGetCompatMap = 10,
  X_kbSetCompatMap = 11,
  X_kbGetIndicatorState = 12,
  X_kbGetIndicatorMap = 13,
  X_kbSetIndicatorMap = 14,
  X_kbGetNamedIndicator = 15,
  X_kbSetNamedIndicator = 16,
  X_kbGetNames = 17,
  X_kbSetNames = 18,
  X_kbGetGeometry = 19,
  X_kbSetGeometry = 20,
  X_kbPerClientFlags = 21,
  X_kbListComponents = 22,
  X_kbGetKbdByName = 23,
  X_kbGetDeviceInfo = 24,
  X_kbSetDeviceInfo = 25,
  X_kbSetDebuggingFlags = 101,
};

// AccessXNotify details: the event carries the number; a client selects
// detail n with bit n.
enum : uint16_t {
  XkbAXN_SKPress = 0,
  XkbAXN_SKAccept = 1,
  XkbAXN_SKReject = 2,
  XkbAXN_SKRelease = 3,
  XkbAXN_BKAccept = 4,
  XkbAXN_BKReject = 5,
  XkbAXN_AXKWarning = 6,
};

// NewKeyboardNotify details.
enum : uint16_t { XkbNKN_KeycodesMask = 0x1, XkbNKN_GeometryMask = 0x2, XkbNKN_DeviceIDMask = 0x4 };

struct xkbAnyEvent {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t pad[23];
};

struct xkbNewKeyboardNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t oldDeviceID;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint8_t oldMinKeyCode;
  uint8_t oldMaxKeyCode;
  uint8_t requestMajor;
  uint8_t requestMinor;
  uint16_t changed;
  uint8_t pad[14];
};

struct xkbMapNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t ptrBtnActions;
  uint16_t changed;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstKeySym;
  uint8_t nKeySyms;
  uint8_t firstKeyAct;
  uint8_t nKeyActs;
  uint8_t firstKeyBehavior;
  uint8_t nKeyBehaviors;
  uint8_t firstKeyExplicit;
  uint8_t nKeyExplicit;
  uint8_t firstModMapKey;
  uint8_t nModMapKeys;
  uint8_t firstVModMapKey;
  uint8_t nVModMapKeys;
  uint16_t virtualMods;
  uint8_t pad[2];
};

struct xkbStateNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t mods;
  uint8_t baseMods;
  uint8_t latchedMods;
  uint8_t lockedMods;
  uint8_t group;
  int16_t baseGroup;
  int16_t latchedGroup;
  uint8_t lockedGroup;
  uint8_t compatState;
  uint8_t grabMods;
  uint8_t compatGrabMods;
  uint8_t lookupMods;
  uint8_t compatLookupMods;
  uint16_t ptrBtnState;
  uint16_t changed;
  uint8_t keycode;
  uint8_t eventType;
  uint8_t requestMajor;
  uint8_t requestMinor;
};

struct xkbControlsNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t numGroups;
  uint8_t pad1[2];
  uint32_t changedControls;
  uint32_t enabledControls;
  uint32_t enabledControlChanges;
  uint8_t keycode;
  uint8_t eventType;
  uint8_t requestMajor;
  uint8_t requestMinor;
  uint8_t pad2[4];
};

// IndicatorStateNotify and IndicatorMapNotify share one layout; "changed"
// is the state or the map changes by kind.
struct xkbIndicatorNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t pad1[3];
  uint32_t state;
  uint32_t changed;
  uint8_t pad2[12];
};

struct xkbNamesNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t pad1;
  uint16_t changed;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstLevelName;
  uint8_t nLevelNames;
  uint8_t pad2;
  uint8_t nRadioGroups;
  uint8_t nAliases;
  uint8_t changedGroupNames;
  uint16_t changedVirtualMods;
  uint8_t firstKey;
  uint8_t nKeys;
  uint32_t changedIndicators;
  uint8_t pad3[4];
};

struct xkbCompatMapNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t changedGroups;
  uint16_t firstSI;
  uint16_t nSI;
  uint16_t nTotalSI;
  uint8_t pad[16];
};

struct xkbBellNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t bellClass;
  uint8_t bellID;
  uint8_t percent;
  uint16_t pitch;
  uint16_t duration;
  uint32_t name;
  uint32_t window;
  uint8_t eventOnly;
  uint8_t pad[7];
};

struct xkbActionMessage {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t keycode;
  uint8_t press;
  uint8_t keyEventFollows;
  uint8_t mods;
  uint8_t group;
  uint8_t message[8];
  uint8_t pad[10];
};

struct xkbAccessXNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t keycode;
  uint16_t detail;
  uint16_t slowKeysDelay;
  uint16_t debounceDelay;
  uint8_t pad[16];
};

struct xkbExtensionDeviceNotify {
  uint8_t type;
  uint8_t xkbType;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t deviceID;
  uint8_t pad1;
  uint16_t reason;
  uint16_t ledClass;
  uint16_t ledID;
  uint32_t ledsDefined;
  uint32_t ledState;
  uint8_t firstBtn;
  uint8_t nBtns;
  uint16_t supported;
  uint16_t unsupported;
  uint8_t pad3[2];
};

// ExtensionDeviceNotify reasons and features.
enum : uint16_t {
  XkbXI_KeyboardsMask = 0x1,
  XkbXI_ButtonActionsMask = 0x2,
  XkbXI_IndicatorNamesMask_Event = 0x4,
  XkbXI_IndicatorMapsMask_Event = 0x8,
  XkbXI_IndicatorStateMask = 0x10,
  XkbXI_UnsupportedFeatureMask = 0x8000,
};

static_assert(sizeof(xkbAnyEvent) == 32);
static_assert(sizeof(xkbNewKeyboardNotify) == 32);
static_assert(sizeof(xkbMapNotify) == 32);
static_assert(sizeof(xkbStateNotify) == 32);
static_assert(sizeof(xkbControlsNotify) == 32);
static_assert(sizeof(xkbIndicatorNotify) == 32);
static_assert(sizeof(xkbNamesNotify) == 32);
static_assert(sizeof(xkbCompatMapNotify) == 32);
static_assert(sizeof(xkbBellNotify) == 32);
static_assert(sizeof(xkbActionMessage) == 32);
static_assert(sizeof(xkbAccessXNotify) == 32);
static_assert(sizeof(xkbExtensionDeviceNotify) == 32);
// The multi-byte fields sit where the protocol puts them.
static_assert(offsetof(xkbNewKeyboardNotify, changed) == 16);
static_assert(offsetof(xkbMapNotify, changed) == 10 && offsetof(xkbMapNotify, virtualMods) == 28);
static_assert(offsetof(xkbStateNotify, baseGroup) == 14 && offsetof(xkbStateNotify, ptrBtnState) == 24 &&
              offsetof(xkbStateNotify, requestMinor) == 31);
static_assert(offsetof(xkbControlsNotify, changedControls) == 12 && offsetof(xkbControlsNotify, keycode) == 24);
static_assert(offsetof(xkbIndicatorNotify, state) == 12 && offsetof(xkbIndicatorNotify, changed) == 16);
static_assert(offsetof(xkbNamesNotify, changedVirtualMods) == 20 && offsetof(xkbNamesNotify, changedIndicators) == 24);
static_assert(offsetof(xkbCompatMapNotify, firstSI) == 10 && offsetof(xkbCompatMapNotify, nTotalSI) == 14);
static_assert(offsetof(xkbBellNotify, pitch) == 12 && offsetof(xkbBellNotify, window) == 20 &&
              offsetof(xkbBellNotify, eventOnly) == 24);
static_assert(offsetof(xkbActionMessage, message) == 14);
static_assert(offsetof(xkbAccessXNotify, detail) == 10 && offsetof(xkbAccessXNotify, debounceDelay) == 14);
static_assert(offsetof(xkbExtensionDeviceNotify, reason) == 10 && offsetof(xkbExtensionDeviceNotify, ledsDefined) == 16 &&
              offsetof(xkbExtensionDeviceNotify, unsupported) == 28);

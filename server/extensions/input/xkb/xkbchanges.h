// What one XKB operation changed, and why: collected as parts change and
// reported once, at the end of the operation (XkbSendNotification).
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

// Why a change happened: a key event (key code and event type) or a request
// (major and minor opcode and the client).
struct XkbCause {
  KeyCode kc;
  uint8_t event;
  uint8_t mjr;
  uint8_t mnr;
  ClientPtr client;
};

inline XkbCause XkbSetCauseKey(KeyCode key, uint8_t eventType) { return XkbCause{key, eventType, 0, 0, nullptr}; }
inline XkbCause XkbSetCauseRequest(uint8_t major, uint8_t minor, ClientPtr client) {
  return XkbCause{0, 0, major, minor, client};
}
// The core requests that change the keymap report their own opcode.
inline XkbCause XkbSetCauseCoreRequest(uint8_t major, ClientPtr client) { return XkbCause{0, 0, major, 0, client}; }
inline XkbCause XkbSetCauseUnknown() { return XkbCause{}; }

struct XkbMapChanges {
  uint16_t changed;  // the MapNotify changed mask
  KeyCode minKeyCode;
  KeyCode maxKeyCode;
  uint8_t firstType;
  uint8_t nTypes;
  KeyCode firstKeySym;
  uint8_t nKeySyms;
  KeyCode firstKeyAct;
  uint8_t nKeyActs;
  KeyCode firstKeyBehavior;
  uint8_t nKeyBehaviors;
  KeyCode firstKeyExplicit;
  uint8_t nKeyExplicit;
  KeyCode firstModMapKey;
  uint8_t nModMapKeys;
  KeyCode firstVModMapKey;
  uint8_t nVModMapKeys;
  uint16_t vmods;
};

struct XkbControlsChanges {
  uint32_t changedCtrls;
  uint32_t enabledCtrlsChanges;
  uint32_t numGroupsChanged;
};

struct XkbIndicatorChanges {
  uint32_t stateChanges;
  uint32_t mapChanges;
};

struct XkbNameChanges {
  uint32_t changed;
  uint8_t firstType;
  uint8_t nTypes;
  uint8_t firstLevel;
  uint8_t nLevels;
  uint8_t nAliases;
  uint8_t nRadioGroups;
  uint8_t firstKey;
  uint8_t nKeys;
  uint16_t changedVMods;
  uint32_t changedIndicators;
  uint8_t changedGroups;
};

struct XkbCompatChanges {
  uint8_t changedGroups;
  uint16_t firstSI;
  uint16_t nSI;
};

struct XkbChanges {
  uint16_t deviceSpec;
  uint16_t stateChanges;
  XkbMapChanges map;
  XkbControlsChanges ctrls;
  XkbIndicatorChanges indicators;
  XkbNameChanges names;
  XkbCompatChanges compat;
};

// Widens a changed key range [first, first + count - 1] to hold key; an
// empty range (count 0) becomes that one key.
inline void XkbWidenKeyRange(uint8_t& first, uint8_t& count, int key) {
  if (count == 0) {
    first = static_cast<uint8_t>(key);
    count = 1;
  } else if (key < first) {
    count = static_cast<uint8_t>(first + count - key);
    first = static_cast<uint8_t>(key);
  } else if (key > first + count - 1) {
    count = static_cast<uint8_t>(key - first + 1);
  }
}

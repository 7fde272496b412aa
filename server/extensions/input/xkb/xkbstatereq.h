// XKB state, controls and bell requests: the keyboard's state and its
// latches and locks, its controls, and the bell rung with a chosen
// feedback; and the repeat rate as the core's keyboard control sees it.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

// ---- Wire records ------------------------------------------------------------------------

struct xkbBellReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t bellClass;
  uint16_t bellID;
  int8_t percent;
  uint8_t forceSound;
  uint8_t eventOnly;
  uint8_t pad1;
  int16_t pitch;
  int16_t duration;
  uint8_t pad2[2];
  uint32_t name;
  uint32_t window;
};
static_assert(sizeof(xkbBellReq) == 28);

// GetState and GetControls name only the device.
struct xkbDeviceReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint16_t pad;
};
static_assert(sizeof(xkbDeviceReq) == 8);

struct xkbGetStateReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t mods;
  uint8_t baseMods;
  uint8_t latchedMods;
  uint8_t lockedMods;
  uint8_t group;
  uint8_t lockedGroup;
  int16_t baseGroup;
  int16_t latchedGroup;
  uint8_t compatState;
  uint8_t grabMods;
  uint8_t compatGrabMods;
  uint8_t lookupMods;
  uint8_t compatLookupMods;
  uint8_t pad1;
  uint16_t ptrBtnState;
  uint8_t pad2[6];
};
static_assert(sizeof(xkbGetStateReply) == 32);

struct xkbLatchLockStateReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t affectModLocks;
  uint8_t modLocks;
  uint8_t lockGroup;
  uint8_t groupLock;
  uint8_t affectModLatches;
  uint8_t modLatches;
  uint8_t pad;
  uint8_t latchGroup;
  int16_t groupLatch;
};
static_assert(sizeof(xkbLatchLockStateReq) == 16);

struct xkbGetControlsReply {
  uint8_t type;
  uint8_t deviceID;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t mkDfltBtn;
  uint8_t numGroups;
  uint8_t groupsWrap;
  uint8_t internalMods;
  uint8_t ignoreLockMods;
  uint8_t internalRealMods;
  uint8_t ignoreLockRealMods;
  uint8_t pad1;
  uint16_t internalVMods;
  uint16_t ignoreLockVMods;
  uint16_t repeatDelay;
  uint16_t repeatInterval;
  uint16_t slowKeysDelay;
  uint16_t debounceDelay;
  uint16_t mkDelay;
  uint16_t mkInterval;
  uint16_t mkTimeToMax;
  uint16_t mkMaxSpeed;
  int16_t mkCurve;
  uint16_t axOptions;
  uint16_t axTimeout;
  uint16_t axtOptsMask;
  uint16_t axtOptsValues;
  uint8_t pad2[2];
  uint32_t axtCtrlsMask;
  uint32_t axtCtrlsValues;
  uint32_t enabledCtrls;
  uint8_t perKeyRepeat[32];
};
static_assert(sizeof(xkbGetControlsReply) == 92);

struct xkbSetControlsReq {
  uint8_t reqType;
  uint8_t xkbReqType;
  uint16_t length;
  uint16_t deviceSpec;
  uint8_t affectInternalMods;
  uint8_t internalMods;
  uint8_t affectIgnoreLockMods;
  uint8_t ignoreLockMods;
  uint16_t affectInternalVMods;
  uint16_t internalVMods;
  uint16_t affectIgnoreLockVMods;
  uint16_t ignoreLockVMods;
  uint8_t mkDfltBtn;
  uint8_t groupsWrap;
  uint16_t axOptions;
  uint8_t pad[2];
  uint32_t affectEnabledCtrls;
  uint32_t enabledCtrls;
  uint32_t changeCtrls;
  uint16_t repeatDelay;
  uint16_t repeatInterval;
  uint16_t slowKeysDelay;
  uint16_t debounceDelay;
  uint16_t mkDelay;
  uint16_t mkInterval;
  uint16_t mkTimeToMax;
  uint16_t mkMaxSpeed;
  int16_t mkCurve;
  uint16_t axTimeout;
  uint32_t axtCtrlsMask;
  uint32_t axtCtrlsValues;
  uint16_t axtOptsMask;
  uint16_t axtOptsValues;
  uint8_t perKeyRepeat[32];
};
static_assert(sizeof(xkbSetControlsReq) == 100);

// ---- Handlers ----------------------------------------------------------------------------

int ProcXkbBell(ClientPtr client);
int ProcXkbGetState(ClientPtr client);
int ProcXkbLatchLockState(ClientPtr client);
int ProcXkbGetControls(ClientPtr client);
int ProcXkbSetControls(ClientPtr client);

// The repeat delay and interval (ms) of a keyboard with XKB state, through
// the pointers given (either may be null); false for any other device.
bool XkbGetRepeatRate(DeviceIntPtr device, int* delay, int* interval);
// Sets the repeat delay and interval where non-zero, tells the back end and
// reports the change (ControlsNotify with the given request opcodes); false
// for a device without XKB state.
bool XkbSetRepeatRate(DeviceIntPtr device, int delay, int interval, int major, int minor);

// ---- Rows of the request table -----------------------------------------------------------

inline constexpr RequestRow xkbBellRow{X_kbBell, ProcXkbBell, ExactRequest<xkbBellReq>("3s 4b 2s 2b 2l"), NoReply};
inline constexpr RequestRow xkbGetStateRow{X_kbGetState, ProcXkbGetState, ExactRequest<xkbDeviceReq>("s 2b"),
                                           ReplyLayout<xkbGetStateReply>("6b 2s 6b s 6b")};
inline constexpr RequestRow xkbLatchLockStateRow{X_kbLatchLockState, ProcXkbLatchLockState,
                                                 ExactRequest<xkbLatchLockStateReq>("s 8b s"), NoReply};
inline constexpr RequestRow xkbGetControlsRow{X_kbGetControls, ProcXkbGetControls, ExactRequest<xkbDeviceReq>("s 2b"),
                                              ReplyLayout<xkbGetControlsReply>("8b 15s 2b 3l 32b")};
inline constexpr RequestRow xkbSetControlsRow{
    X_kbSetControls, ProcXkbSetControls, ExactRequest<xkbSetControlsReq>("s 4b 4s 2b s 2b 3l 10s 2l 2s 32b"), NoReply};

// XKB state, controls and bell requests.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbBell(ClientPtr client);
int ProcXkbGetState(ClientPtr client);
int ProcXkbLatchLockState(ClientPtr client);
int ProcXkbGetControls(ClientPtr client);
int ProcXkbSetControls(ClientPtr client);

// Rows of the request table.
inline constexpr RequestRow xkbBellRow{X_kbBell, ProcXkbBell, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetStateRow{X_kbGetState, ProcXkbGetState, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbLatchLockStateRow{X_kbLatchLockState, ProcXkbLatchLockState, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetControlsRow{X_kbGetControls, ProcXkbGetControls, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetControlsRow{X_kbSetControls, ProcXkbSetControls, LengthOnlyRequest<xReq>(), NoReply};

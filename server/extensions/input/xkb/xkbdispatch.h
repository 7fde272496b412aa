// XKEYBOARD's set-up and dispatch: the request table, the version
// handshake that makes a client XKB-aware, the per-client flags, the
// debugging switches and the selection of events.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbUseExtension(ClientPtr client);
int ProcXkbSelectEvents(ClientPtr client);
int ProcXkbPerClientFlags(ClientPtr client);
int ProcXkbSetDebuggingFlags(ClientPtr client);

inline constexpr RequestRow xkbUseExtensionRow{X_kbUseExtension, ProcXkbUseExtension, LengthOnlyRequest<xReq>(),
                                               NoReply};
inline constexpr RequestRow xkbSelectEventsRow{X_kbSelectEvents, ProcXkbSelectEvents, LengthOnlyRequest<xReq>(),
                                               NoReply};
inline constexpr RequestRow xkbPerClientFlagsRow{X_kbPerClientFlags, ProcXkbPerClientFlags,
                                                 LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetDebuggingFlagsRow{X_kbSetDebuggingFlags, ProcXkbSetDebuggingFlags,
                                                    LengthOnlyRequest<xReq>(), NoReply};

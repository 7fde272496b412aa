// XKB keymap by name and component listing.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbListComponents(ClientPtr client);
int ProcXkbGetKbdByName(ClientPtr client);

// Rows of the request table.
inline constexpr RequestRow xkbListComponentsRow{X_kbListComponents, ProcXkbListComponents, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetKbdByNameRow{X_kbGetKbdByName, ProcXkbGetKbdByName, LengthOnlyRequest<xReq>(), NoReply};

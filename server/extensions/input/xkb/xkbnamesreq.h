// XKB names requests, and the names reply writer.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbGetNames(ClientPtr client);
int ProcXkbSetNames(ClientPtr client);

struct xkbGetNamesReply;
int XkbComputeGetNamesReplySize(XkbKeymap* keymap, xkbGetNamesReply* reply);
int XkbSendNames(ClientPtr client, XkbKeymap* keymap, xkbGetNamesReply* reply);

// Rows of the request table.
inline constexpr RequestRow xkbGetNamesRow{X_kbGetNames, ProcXkbGetNames, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetNamesRow{X_kbSetNames, ProcXkbSetNames, LengthOnlyRequest<xReq>(), NoReply};

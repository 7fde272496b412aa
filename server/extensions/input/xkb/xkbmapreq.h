// XKB keyboard map requests: GetMap and SetMap, and the map reply writer GetKbdByName borrows.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbGetMap(ClientPtr client);
int ProcXkbSetMap(ClientPtr client);

struct xkbGetMapReply;
// Fills the reply's key-code range, drops empty parts, counts totals and adds
// the data size to the reply length; Success.
int XkbComputeGetMapReplySize(XkbKeymap* keymap, xkbGetMapReply* reply);
// Encodes the parts the reply names and writes reply and data.
int XkbSendMap(ClientPtr client, XkbKeymap* keymap, xkbGetMapReply* reply);

// Rows of the request table.
inline constexpr RequestRow xkbGetMapRow{X_kbGetMap, ProcXkbGetMap, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetMapRow{X_kbSetMap, ProcXkbSetMap, LengthOnlyRequest<xReq>(), NoReply};

// XKB geometry requests, and the geometry reply writer.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbGetGeometry(ClientPtr client);
int ProcXkbSetGeometry(ClientPtr client);

struct xkbGetGeometryReply;
int XkbComputeGetGeometryReplySize(XkbKeymapGeometry* geometry, xkbGetGeometryReply* reply, XkbAtom name);
int XkbSendGeometry(ClientPtr client, XkbKeymapGeometry* geometry, xkbGetGeometryReply* reply, bool freeAfterwards);

// Rows of the request table.
inline constexpr RequestRow xkbGetGeometryRow{X_kbGetGeometry, ProcXkbGetGeometry, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetGeometryRow{X_kbSetGeometry, ProcXkbSetGeometry, LengthOnlyRequest<xReq>(), NoReply};

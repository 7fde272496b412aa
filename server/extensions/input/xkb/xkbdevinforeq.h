// XKB device information requests.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbGetDeviceInfo(ClientPtr client);
int ProcXkbSetDeviceInfo(ClientPtr client);

// Rows of the request table.
inline constexpr RequestRow xkbGetDeviceInfoRow{X_kbGetDeviceInfo, ProcXkbGetDeviceInfo, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetDeviceInfoRow{X_kbSetDeviceInfo, ProcXkbSetDeviceInfo, LengthOnlyRequest<xReq>(), NoReply};

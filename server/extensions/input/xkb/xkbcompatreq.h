// XKB compatibility map and indicator requests, and their reply writers.
#pragma once

#include "extensions/input/xkb/xkbrequests.h"

int ProcXkbGetCompatMap(ClientPtr client);
int ProcXkbSetCompatMap(ClientPtr client);
int ProcXkbGetIndicatorState(ClientPtr client);
int ProcXkbGetIndicatorMap(ClientPtr client);
int ProcXkbSetIndicatorMap(ClientPtr client);
int ProcXkbGetNamedIndicator(ClientPtr client);
int ProcXkbSetNamedIndicator(ClientPtr client);

struct xkbGetCompatMapReply;
struct xkbGetIndicatorMapReply;
int XkbSendCompatMap(ClientPtr client, XkbKeymapCompat* compat, xkbGetCompatMapReply* reply);
int XkbComputeGetIndicatorMapReplySize(XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply);
int XkbSendIndicatorMap(ClientPtr client, XkbKeymapIndicators* indicators, xkbGetIndicatorMapReply* reply);

// Rows of the request table.
inline constexpr RequestRow xkbGetCompatMapRow{X_kbGetCompatMap, ProcXkbGetCompatMap, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetCompatMapRow{X_kbSetCompatMap, ProcXkbSetCompatMap, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetIndicatorStateRow{X_kbGetIndicatorState, ProcXkbGetIndicatorState, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetIndicatorMapRow{X_kbGetIndicatorMap, ProcXkbGetIndicatorMap, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetIndicatorMapRow{X_kbSetIndicatorMap, ProcXkbSetIndicatorMap, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbGetNamedIndicatorRow{X_kbGetNamedIndicator, ProcXkbGetNamedIndicator, LengthOnlyRequest<xReq>(), NoReply};
inline constexpr RequestRow xkbSetNamedIndicatorRow{X_kbSetNamedIndicator, ProcXkbSetNamedIndicator, LengthOnlyRequest<xReq>(), NoReply};

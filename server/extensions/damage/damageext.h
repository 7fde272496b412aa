// DAMAGE: clients watch a window or pixmap for changes through damage
// objects, each backed by one tracker of the damage layer, and hear of the
// changed areas by DamageNotify events.
#pragma once

#include "dix/client.h"
#include "dix/resource.h"

// XFIXES hands over its region resource type and its BadRegion error code
// when it starts, so that Subtract can take XFIXES regions. Until then a
// region argument other than 0 names nothing.
void DamageUseRegionType(RESTYPE regionType, int badRegionError);

// Composite marks a client that redirects subwindows manually as critical:
// its damage events are flushed at once.
void DamageExtSetCritical(ClientPtr client, bool critical);

// The damage object resource type of this generation (0 before start-up).
extern RESTYPE DamageExtType;
extern int DamageEventBase;
extern int DamageErrorBase;

// X Input's event side: the per-window selection records of extension
// devices, how what can be delivered propagates down the window tree, the
// delivery of device events to the clients that selected them, and the
// processing of the events of extension devices.
#pragma once

#include "dix/client.h"
#include "dix/resource.h"
#include "extensions/input/xi/xi.h"

// Per generation: the selection record's resource type, and its reset.
void XIEventsInit();
void XIEventsReset();

// Timed client sleep: a client is parked (not read) until a server time,
// then a notify procedure runs. The notify procedure also runs when the
// client goes away first (its sleep record is one of its resources).
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

using ClientSleepNotifyProc = void (*)(ClientPtr client, void* closure);

// Puts the client to sleep until the revive time; notify (null: resume
// reading the client) runs then. False when the sleep cannot be arranged
// (the client is not parked then).
bool ClientSleepUntil(ClientPtr client, TimeStamp revive, ClientSleepNotifyProc notify, void* closure);

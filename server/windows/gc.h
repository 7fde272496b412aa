// Graphics contexts. Until the GC record and drawing exist, a GC resource
// only stands for its name: clients can create and free the GCs they ask
// for (every client library creates one per screen when it connects), and
// its value is the screen of the drawable it was created for.
#pragma once

#include "dix/client.h"

// Delete procedure of the GC resource type.
int FreeGC(void* value, XID id);
int ProcCreateGC(ClientPtr client);
int ProcFreeGC(ClientPtr client);

// The arc requests: PolyArc and PolyFillArc. Each checks its length, then
// the drawable and GC (through the client's cache of the last pair), then
// hands the arcs, as the client sent them, to the GC's operation.
#pragma once

#include "dix/client.h"

int ProcPolyArc(ClientPtr client);
int ProcPolyFillArc(ClientPtr client);

// The line and polygon requests: PolyPoint, PolyLine, PolySegment,
// PolyRectangle and FillPoly. Each checks its length and values, then the
// drawable and GC (through the client's cache of the last pair), then hands
// the items, as the client sent them, to the GC's operation.
#pragma once

#include "dix/client.h"

int ProcPolyPoint(ClientPtr client);
int ProcPolyLine(ClientPtr client);
int ProcPolySegment(ClientPtr client);
int ProcPolyRectangle(ClientPtr client);
int ProcFillPoly(ClientPtr client);

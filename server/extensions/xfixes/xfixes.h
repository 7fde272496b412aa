// XFIXES (version 3.0): small additions to the core protocol. Save-set
// changes with a choice of target and mapping, and server-side region
// objects that clients build, combine, read back and apply to GCs, window
// shapes and Render pictures. DAMAGE takes these regions too.
#pragma once

#include "dix/client.h"
#include "dix/resource.h"
#include "regions/region.h"

// The region resource type and the first error code of this generation (0
// before start-up); a missing region is BadRegion, the first error code.
extern RESTYPE XFixesRegionType;
extern int XFixesErrorBase;

// A new region holding a copy of `source`; null when memory runs out.
RegionPtr XFixesRegionCopy(const Region* source);

// The region requests (region.cc). Each reads its request in the server's
// byte order.
int ProcXFixesCreateRegion(ClientPtr client);
int ProcXFixesCreateRegionFromBitmap(ClientPtr client);
int ProcXFixesCreateRegionFromWindow(ClientPtr client);
int ProcXFixesCreateRegionFromGC(ClientPtr client);
int ProcXFixesCreateRegionFromPicture(ClientPtr client);
int ProcXFixesDestroyRegion(ClientPtr client);
int ProcXFixesSetRegion(ClientPtr client);
int ProcXFixesCopyRegion(ClientPtr client);
// Union, intersection or subtraction, as the minor opcode says.
int ProcXFixesCombineRegion(ClientPtr client);
int ProcXFixesInvertRegion(ClientPtr client);
int ProcXFixesTranslateRegion(ClientPtr client);
int ProcXFixesRegionExtents(ClientPtr client);
int ProcXFixesFetchRegion(ClientPtr client);
int ProcXFixesSetGCClipRegion(ClientPtr client);
int ProcXFixesSetWindowShapeRegion(ClientPtr client);
int ProcXFixesSetPictureClipRegion(ClientPtr client);
int ProcXFixesExpandRegion(ClientPtr client);

// The delete procedure of the region type.
int XFixesFreeRegion(void* value, XID id);

// XFIXES (version 3.0): small additions to the core protocol. Save-set
// changes with a choice of target and mapping; events telling clients when
// a selection changes hands and when the shown cursor changes; the shown
// cursor's image, cursor names, and replacing a cursor everywhere it is
// used; and server-side region objects that clients build, combine, read
// back and apply to GCs, window shapes and Render pictures. DAMAGE takes
// these regions too.
#pragma once

#include "dix/client.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "regions/region.h"

// The region resource type and the first error code of this generation (0
// before start-up); a missing region is BadRegion, the first error code.
extern RESTYPE XFixesRegionType;
extern int XFixesErrorBase;
// The first event code of this generation: selection notify, then cursor
// notify.
extern int XFixesEventBase;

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

// ---- Selection and cursor events (notify.cc) ---------------------------------------
// The resource types of the clients' event selections, each generation;
// false when they cannot be made.
bool XFixesNotifyInit();
// Forgets the selections of the ending generation.
void XFixesNotifyReset();
int ProcXFixesSelectSelectionInput(ClientPtr client);
int ProcXFixesSelectCursorInput(ClientPtr client);
// Tells every client following the shown cursor that it is now `cursor`.
void XFixesSendCursorNotify(CursorPtr cursor);

// ---- Cursors (cursor.cc) ---------------------------------------------------------------
// Follows every screen's DisplayCursor; false when a screen cannot be
// covered.
bool XFixesCursorInit();
// The generation ends: no cursor is shown any more.
void XFixesCursorReset();
int ProcXFixesGetCursorImage(ClientPtr client);
int ProcXFixesGetCursorImageAndName(ClientPtr client);
int ProcXFixesSetCursorName(ClientPtr client);
int ProcXFixesGetCursorName(ClientPtr client);
int ProcXFixesChangeCursor(ClientPtr client);
int ProcXFixesChangeCursorByName(ClientPtr client);

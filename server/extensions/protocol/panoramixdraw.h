// XINERAMA's image reading over the combined screen, shared by the core
// GetImage replacement, the window-to-pixmap CopyArea and MIT-SHM's GetImage.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"

// Fills data (rows of pitch bytes) with the rectangle (left, top, width,
// height) of the combined screen, read from the per-screen copies of one
// logical drawable (drawables[s] for screen s). With isRoot false, left and
// top are relative to drawables[0] and are made absolute here; with isRoot
// true they are coordinates of the combined space already. format is
// XYPixmap (one plane of planeMask, depth 1; data must be zero beforehand)
// or ZPixmap (at the drawable's depth). What lies on no screen keeps the
// bytes data had.
void XineramaGetImageData(DrawablePtr* drawables, int left, int top, int width, int height, unsigned format,
                          unsigned long planeMask, char* data, int pitch, bool isRoot);

// Merges a row of `bits` 1-bit pixels (leftmost pixel in the least significant
// bit of each byte) into `into` at bit `offset` (0 to 7) of its first byte,
// ORing; bits of the source past `bits` are ignored.
void XineramaMergeBitRow(uint8_t* into, const uint8_t* from, int bits, int offset);

// The replacement handlers (installed over the core's by
// PanoramiXInstallDrawingReplacements).
int PanoramiXCreatePixmap(ClientPtr client);
int PanoramiXFreePixmap(ClientPtr client);
int PanoramiXCreateGC(ClientPtr client);
int PanoramiXChangeGC(ClientPtr client);
int PanoramiXCopyGC(ClientPtr client);
int PanoramiXSetDashes(ClientPtr client);
int PanoramiXSetClipRectangles(ClientPtr client);
int PanoramiXFreeGC(ClientPtr client);
int PanoramiXCopyArea(ClientPtr client);
int PanoramiXCopyPlane(ClientPtr client);
int PanoramiXPolyPoint(ClientPtr client);
int PanoramiXPolyLine(ClientPtr client);
int PanoramiXPolySegment(ClientPtr client);
int PanoramiXPolyRectangle(ClientPtr client);
int PanoramiXPolyArc(ClientPtr client);
int PanoramiXFillPoly(ClientPtr client);
int PanoramiXPolyFillRectangle(ClientPtr client);
int PanoramiXPolyFillArc(ClientPtr client);
int PanoramiXPutImage(ClientPtr client);
int PanoramiXGetImage(ClientPtr client);
int PanoramiXPolyText8(ClientPtr client);
int PanoramiXPolyText16(ClientPtr client);
int PanoramiXImageText8(ClientPtr client);
int PanoramiXImageText16(ClientPtr client);

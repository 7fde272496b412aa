// Large solid fills and plain copies handed to the frame procedures' block
// fill, block copy and compositor (above their thresholds, whole 32-bit
// words only). The GC layer stores these four into the renderer's shared
// operations table; on a screen without the rootless layer, or without the
// procedures, each draws exactly as the renderer's own.
#pragma once

#include "fb/fb.h"

void rlFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void rlPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
RegionPtr rlCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY);
void rlImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);

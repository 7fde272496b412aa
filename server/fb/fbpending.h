// GC operations whose drawing code is not written yet. The framebuffer GC's
// operation table points at these names; each does nothing (the region
// returning ones return none) until the drawing code of that name replaces
// it here.
#pragma once

#include "fb/fbline.h"  // fbPolyPoint, fbPolyLine, fbPolySegment
#include "mi/mipoly.h"  // miPolyRectangle, miFillPolygon
#include "windows/gc.h"

void fbFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void fbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                int sorted);
void fbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* bits);
RegionPtr fbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY);
RegionPtr fbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long plane);
void fbPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void fbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void fbImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);
void fbPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                    void* glyphBase);
void fbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);

// A copy of a tile converted to another bits per pixel (24 and 32), or null
// when it cannot be made; until the packed 24-bit code exists, always null,
// and the GC keeps its tile.
PixmapPtr fb24_32ReformatTile(PixmapPtr tile, int bitsPerPixel);

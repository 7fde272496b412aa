// GC operations whose drawing code is not written yet. The framebuffer GC's
// operation table points at these names; each does nothing (the region
// returning ones return none) until the drawing code of that name replaces
// it here.
#pragma once

#include "windows/gc.h"

void fbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, xPoint* points);
void fbPolyLine(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void fbPolySegment(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
void fbPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void miFillPolygon(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void fbImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);
void fbPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                    void* glyphBase);

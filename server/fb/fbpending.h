// GC operations whose drawing code is not written yet. The framebuffer GC's
// operation table points at these names; each does nothing (the region
// returning ones return none) until the drawing code of that name replaces
// it here.
#pragma once

#include "fb/fbarc.h"   // fbPolyArc
#include "fb/fbline.h"  // fbPolyPoint, fbPolyLine, fbPolySegment
#include "mi/mifillarc.h"  // miPolyFillArc
#include "mi/mipoly.h"  // miPolyRectangle, miFillPolygon
#include "windows/gc.h"

int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
void fbImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);
void fbPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                    void* glyphBase);

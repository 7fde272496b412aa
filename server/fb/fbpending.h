// GC operations whose drawing code is not written yet. The framebuffer GC's
// operation table points at these names; each does nothing (the region
// returning ones return none) until the drawing code of that name replaces
// it here.
#pragma once

#include "fb/fbglyph.h"  // fbImageGlyphBlt, fbPolyGlyphBlt
#include "fb/fbline.h"  // fbPolyPoint, fbPolyLine, fbPolySegment
#include "mi/mipoly.h"  // miPolyRectangle, miFillPolygon
#include "mi/mitext.h"  // miPolyText8/16, miImageText8/16
#include "windows/gc.h"

void fbPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

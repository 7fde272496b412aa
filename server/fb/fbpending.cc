#include "fb/fbpending.h"

void fbPolyArc(DrawablePtr, GCPtr, int, xArc*) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc*) {}
void fbImageGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}
void fbPolyGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}

#include "fb/fbpending.h"

int miPolyText8(DrawablePtr, GCPtr, int x, int, int, char*) { return x; }
int miPolyText16(DrawablePtr, GCPtr, int x, int, int, uint16_t*) { return x; }
void miImageText8(DrawablePtr, GCPtr, int, int, int, char*) {}
void miImageText16(DrawablePtr, GCPtr, int, int, int, uint16_t*) {}
void fbImageGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}
void fbPolyGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}

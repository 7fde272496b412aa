#include "fb/fbpending.h"

void fbFillSpans(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int) {}
void fbSetSpans(DrawablePtr, GCPtr, char*, DDXPointPtr, int*, int, int) {}
void fbPutImage(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char*) {}
RegionPtr fbCopyArea(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int) { return nullptr; }
RegionPtr fbCopyPlane(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int, unsigned long) {
  return nullptr;
}
void fbPolyArc(DrawablePtr, GCPtr, int, xArc*) {}
void fbPolyFillRect(DrawablePtr, GCPtr, int, xRectangle*) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc*) {}
int miPolyText8(DrawablePtr, GCPtr, int x, int, int, char*) { return x; }
int miPolyText16(DrawablePtr, GCPtr, int x, int, int, uint16_t*) { return x; }
void miImageText8(DrawablePtr, GCPtr, int, int, int, char*) {}
void miImageText16(DrawablePtr, GCPtr, int, int, int, uint16_t*) {}
void fbImageGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}
void fbPolyGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned, CharInfoPtr*, void*) {}
void fbPushPixels(GCPtr, PixmapPtr, DrawablePtr, int, int, int, int) {}

PixmapPtr fb24_32ReformatTile(PixmapPtr, int) { return nullptr; }

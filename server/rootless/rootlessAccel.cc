// STUB (being replaced): accelerated fills and copies.
#include "rootless/rootlessAccel.h"

#include "fb/fbglyph.h"

void rlFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
  fbFillSpans(drawable, gc, count, points, widths, sorted);
}
void rlPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  fbPolyFillRect(drawable, gc, count, rectangles);
}
RegionPtr rlCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY) {
  return fbCopyArea(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY);
}
void rlImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase) {
  fbImageGlyphBlt(drawable, gc, x, y, count, glyphs, glyphBase);
}

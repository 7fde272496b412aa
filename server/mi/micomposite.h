// Machine-independent compositing helpers: the region a composite may
// touch, the notice to the screen that a source area is about to be read,
// the box an intermediate mask needs, and the extents of a glyph run.
// miComputeCompositeRegion, miCompositeRects and miGlyphs themselves are
// declared with the other defaults in mi/mipict.h.
#pragma once

#include "render/glyph.h"
#include "render/picture.h"
#include "regions/region.h"

// Tells the picture's screen (its SourceValidate, when it has one) which
// part of the drawable is about to be read: x, y, width and height in the
// picture's coordinates, through its transform when it has one.
void miCompositeSourceValidate(PicturePtr picture, int x, int y, int width, int height);

// Cuts a box in the destination's drawable coordinates (the bounds of what
// is about to be drawn) to the destination's composite clip. False when
// nothing is left: an intermediate mask is never larger than what can be
// seen, and shapes that reach far off the drawable cost nothing there.
bool miClipToDestination(PicturePtr dst, Box* box);

// A pixmap of the size and depth with every pixel 0 (drawn with the core
// fill, so over any renderer), or null.
PixmapPtr miCreateClearedPixmap(ScreenPtr screen, int width, int height, int depth);

// The bounding box of the glyphs, relative to the first list's pen origin
// (the pen starts at 0,0 and moves by each list's offsets), clamped into
// the 16-bit plane. No glyphs: x1 > x2.
void miGlyphExtents(int nlist, const GlyphListRec* lists, GlyphPtr* glyphs, Box* extents);

// Keeping the alpha byte of framed windows opaque: the platform composites
// each frame's 32-bit pixels with their alpha, and depth-24 windows are
// drawn into those pixels. These take the place of the renderer's Render
// Composite and its window painting on the back end's screens.
#pragma once

#include "render/picture.h"
#include "fb/fb.h"
#include "fb/fbcompose.h"

// The renderer's Composite, except that a depth-24 window at 32 bits per
// pixel is drawn as depth 32 (its alpha byte kept as the arithmetic gives
// it: an opaque pixel stays opaque under Over), a solid colour through an
// a8 mask onto 32 bits goes to SafeAlphaCompositeSolidMask_nx8x8888, and
// what the general engine would draw goes to SafeAlphaCompositeGeneral.
void SafeAlphaComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                        int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                        uint16_t height);
// The general engine; an x8r8g8b8 window's pixels (also the colour part of
// an alpha-mapped one) are written with an opaque alpha byte
// (SafeAlphaStore_x8r8g8b8). Pixmaps are drawn as the renderer draws them.
void SafeAlphaCompositeGeneral(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                               int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                               uint16_t height);
// Over, a solid colour through an a8 mask onto 32 bits: a piece of more
// than rootless_CompositePixels_threshold pixels onto a destination of
// depth 32 goes to the frame procedures' CompositePixels when the screen
// has them; everything else, and whatever they decline, is drawn as the
// renderer draws it.
void SafeAlphaCompositeSolidMask_nx8x8888(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination,
                                          int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst,
                                          int16_t yDst, uint16_t width, uint16_t height);
// An x8r8g8b8 pixel store that writes the colour with an alpha byte of 0xff.
void SafeAlphaStore_x8r8g8b8(FbBits* line, int offset, uint32_t value, const IndexedColorTable* indexed);

// what: 0 the background, 1 the border. A 32-bit window's pixels are
// painted with an opaque alpha byte, tiles leave it as it is.
void SafeAlphaPaintWindow(WindowPtr window, RegionPtr region, int what);
// fbFillRegionTiled (the tile's origin at (originX, originY)), never
// writing the alpha byte of 32-bit pixels.
void SafeAlphaFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY);

// Keeping the alpha byte of framed windows opaque: the platform composites
// each frame's 32-bit pixels with their alpha, and depth-24 windows are
// drawn into those pixels. These take the place of the renderer's Render
// Composite and its window painting on the back end's screens.
#pragma once

#include "extensions/render/core/picture.h"
#include "fb/fb.h"

void SafeAlphaComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                        int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                        uint16_t height);
// what: 0 the background, 1 the border.
void SafeAlphaPaintWindow(WindowPtr window, RegionPtr region, int what);
void SafeAlphaFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile);

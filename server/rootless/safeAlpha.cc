// STUB (being replaced): safe-alpha compositing and window painting.
#include "rootless/safeAlpha.h"

#include "fb/fbpict.h"

void SafeAlphaComposite(uint8_t op, PicturePtr source, PicturePtr mask, PicturePtr destination, int16_t xSrc,
                        int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                        uint16_t height) {
  fbComposite(op, source, mask, destination, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}
void SafeAlphaPaintWindow(WindowPtr window, RegionPtr region, int what) { fbPaintWindow(window, region, what); }
void SafeAlphaFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile) {
  fbFillRegionTiled(drawable, region, tile);
}

// Packed 24-bit storage behind 32-bit images. A depth-24 drawable may keep
// three bytes per pixel while clients (and 32-bpp drawables) hold a pixel in
// a 32-bit word: windows and depth-24 pixmaps of a packed 24-bit frame
// buffer, and tiles made for the other layout. These routines convert
// wherever the two layouts meet, applying the raster operation and plane
// mask on the way.
//
// Layouts: a packed row holds pixel i in bytes 3i (low), 3i + 1 and 3i + 2
// (high); an unpacked row holds pixel i in 32-bit word i. The top byte of an
// unpacked pixel is never stored on the way down and enters the raster
// operation as 0 on the way up. Strides are in bytes (rows start on 32-bit
// boundaries); positions are pixel indexes.
#pragma once

#include <cstdint>

#include "fb/fb.h"
#include "regions/region.h"

// 32-bit pixels to packed 24-bit, width x height pixels.
void fb24_32BltDown(const uint8_t* src, int srcStride, int srcX, uint8_t* dst, int dstStride, int dstX, int width,
                    int height, int alu, FbBits pm);
// Packed 24-bit to 32-bit pixels.
void fb24_32BltUp(const uint8_t* src, int srcStride, int srcX, uint8_t* dst, int dstStride, int dstX, int width,
                  int height, int alu, FbBits pm);

// The screen's ModifyPixmapHeader on a packed 24-bit screen: a negative
// stride with an effective 24 bits per pixel is computed at 24 bits, not
// from the depth's 32-bit format. False for a null pixmap.
bool fb24_32ModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bpp, int stride, void* bits);
// The screen's CreateScreenResources on a packed 24-bit screen: the screen
// pixmap is 24 bits per pixel with the frame buffer's packed stride.
bool fb24_32CreateScreenResources(ScreenPtr screen);

// A new pixmap with the tile's size and depth at bpp (24 or 32, the other
// layout), holding the tile's pixels; null when the layouts are not 24 and
// 32 or memory is short.
PixmapPtr fb24_32ReformatTile(PixmapPtr tile, int bpp);

// A ZPixmap image of 32-bit pixels (imageStride bytes a row) drawn into a
// packed drawable at (x, y) in drawing coordinates (the drawable's origin
// already added), through the clip (drawing coordinates).
void fb24_32PutZImage(DrawablePtr drawable, RegionPtr clip, int alu, FbBits planeMask, int x, int y, int width,
                      int height, const uint8_t* image, int imageStride);
// The screen's GetImage for a packed drawable, ZPixmap only (32-bit pixels,
// rows padded for the depth); x and y drawable-relative.
void fb24_32GetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format,
                     unsigned long planeMask, char* dest);
// The screen's GetSpans for a packed drawable: each span as 32-bit pixels,
// padded for the depth. Points in drawing coordinates.
void fb24_32GetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* dest);
// SetSpans into a packed drawable through the GC's composite clip.
void fb24_32SetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count,
                     int sorted);
// The copy procedure between drawables of 24 and 32 bits per pixel: each
// box (destination drawing coordinates) from the source displaced by
// (dx, dy), with the GC's raster operation and plane mask (copy and all
// planes without a GC). Source and destination are always different
// drawables, so reverse and upsidedown do not matter.
void fb24_32CopyMtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy,
                     bool reverse, bool upsidedown, Pixel bitPlane, void* closure);

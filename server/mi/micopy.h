// Generic copies and images, built only on the screen's GetSpans,
// CreatePixmap and DestroyPixmap and on the GC's own span and fill
// operations: any back end may install them, and the framebuffer's own
// versions are checked against them.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "regions/region.h"
#include "windows/gc/gc.h"

// The CopyArea operation through GetSpans and SetSpans; the exposure region
// (destination-relative) or null.
RegionPtr miCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY);
// The CopyPlane operation: the plane read with miGetPlane and painted with
// miOpqStipDrawable.
RegionPtr miCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long bitPlane);
// The screen's GetImage through GetSpans (x, y drawable-relative).
void miGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format, unsigned long planeMask,
                char* destination);
// The PutImage operation through the GC's SetSpans and opaque stipples.
void miPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* image);
// One plane (number, 0 = lowest) of the rectangle (drawable-relative) as a
// 1-bit image, rows padded to 32 bits, into buffer or a new Xalloc'd one;
// null when the buffer cannot be allocated.
uint32_t* miGetPlane(DrawablePtr drawable, int plane, int x, int y, int width, int height, uint32_t* buffer);
// Paints a 1-bit image (rows padded to 32 bits, starting at bit sourceX)
// opaquely at (destinationX, destinationY), drawable-relative: foreground
// where 1, background where 0, only inside region (image coordinates, the
// image's first pixel at 0; null: the whole image, for images too wide for
// a region).
void miOpqStipDrawable(DrawablePtr drawable, GCPtr gc, RegionPtr region, const uint32_t* bits, int sourceX,
                       int width, int height, int destinationX, int destinationY);

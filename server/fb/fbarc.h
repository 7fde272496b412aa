// Zero-width arcs drawn straight into the frame buffer.
//
// fbPolyArc routes each arc: wide or dashed arcs to the machine-independent
// wide-arc code, non-solid fills and odd depths to the generic zero-width
// code, and solid arcs wholly inside the composite clip to a per-depth
// drawer that walks the same points as the generic code but writes each
// pixel at once.
#pragma once

#include "fb/fb.h"
#include "windows/gc/gc.h"

// The GC's PolyArc.
void fbPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs);

// One arc at drawing origin (drawX, drawY) (the drawable's x and y plus the
// pixmap offset), stride in words; each pixel becomes (d AND andBits) XOR
// xorBits (a plain store when andBits is 0). The caller has checked that
// every pixel of the arc's box lies inside the pixmap.
using FbArc = void (*)(FbBits* bits, FbStride stride, int bpp, const xArc* arc, int drawX, int drawY, FbBits andBits,
                       FbBits xorBits);
void fbArc8(FbBits* bits, FbStride stride, int bpp, const xArc* arc, int drawX, int drawY, FbBits andBits,
            FbBits xorBits);
void fbArc16(FbBits* bits, FbStride stride, int bpp, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits);
void fbArc24(FbBits* bits, FbStride stride, int bpp, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits);
void fbArc32(FbBits* bits, FbStride stride, int bpp, const xArc* arc, int drawX, int drawY, FbBits andBits,
             FbBits xorBits);

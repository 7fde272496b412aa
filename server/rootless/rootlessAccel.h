// Large solid fills and plain copies handed to the frame procedures' block
// fill, block copy and compositor (above their thresholds, whole 32-bit
// words only). Each GC the layer makes draws through a table of the
// layer's own, the renderer's operations with these four in their place,
// laid over the renderer's table for that GC only: the renderer's table,
// shared by every GC it makes, stays its own. On a screen without the
// rootless layer, or without the procedures, each draws exactly as the
// renderer's own.
#pragma once

#include "fb/fb.h"

void rlFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void rlPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
RegionPtr rlCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY);
void rlImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs,
                     void* glyphBase);

// The inner steps, each the renderer's own with the leaves below.
void rlFill(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height);
void rlSolidBoxClipped(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                       FbBits xorBits);
void rlCopyNtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel bitPlane, void* closure);

// The leaves: fbSolid and fbBlt (same arguments, with the screen drawn on),
// handing blocks of whole 32-bit words above the thresholds to the screen's
// FillBytes, CopyBytes or CompositePixels.
void rlSolid(ScreenPtr screen, FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height,
             FbBits andBits, FbBits xorBits);
void rlBlt(const FbBits* src, FbStride srcStride, int srcX, ScreenPtr screen, FbBits* dst, FbStride dstStride,
           int dstX, int width, int height, int alu, FbBits pm, int bpp, bool reverse, bool upsidedown);

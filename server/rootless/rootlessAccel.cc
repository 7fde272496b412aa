// Accelerated fills and copies: the renderer's fill, copy and image-text
// routines with leaves of our own at their innermost step, where a block of
// whole 32-bit words is filled or copied. The frame procedures' block fill
// and copy are faster than the renderer's loops only for large blocks, so a
// leaf hands a block over only above its threshold, and everything else (and
// everything on a screen without the layer) is drawn by fbSolid and fbBlt.
#include "rootless/rootlessAccel.h"

#include <cstdint>
#include <type_traits>

#include "fb/fbedge.h"
#include "fb/fbglyph.h"
#include "mi/micopy.h"
#include "rootless/rootlessCommon.h"

namespace {

// The frame procedures of a screen the layer is on, else null.
RootlessFrameProcs* ProcsOn(ScreenPtr screen) {
  return rootlessScreenKey.index < 0 ? nullptr : RootlessProcs(screen);
}

// A block of rows of whole words, in bytes, for the threshold tests (in 64
// bits: a block may be wider than 32 bits can count).
uint64_t BlockBytes(int words, int rows) {
  return static_cast<uint64_t>(words) * sizeof(FbBits) * static_cast<uint64_t>(rows);
}

// Where bit x of a row starts, as a byte address (x is byte-aligned).
template <class Word>
auto ByteAt(Word* row, int x) {
  using Byte = std::conditional_t<std::is_const_v<Word>, const uint8_t, uint8_t>;
  return reinterpret_cast<Byte*>(row) + (x >> 3);
}

int RowBytes(FbStride stride) { return stride * static_cast<int>(sizeof(FbBits)); }

// A 24-bit pixel repeats every three words: unless the value is the same
// in every byte lane, no one 32-bit value fills a row of them.
bool Uniform24(FbBits v) { return v == FbNext24(v); }

// The plain copy of 32-bit ARGB pixels the compositor is asked for.
constexpr uint32_t kCopyArgb =
    RL_COMPOSITE_FUNCTION(RL_COMPOSITE_SRC, RL_COMPOSITE_ARGB32, RL_COMPOSITE_NONE, RL_COMPOSITE_ARGB32);

// Hands a copy of whole words to the frame procedures; false when they
// cannot take it (the caller then copies). Rows run in the order of the
// strides given, which may be negative.
bool AcceleratedCopy(RootlessFrameProcs& procs, const uint8_t* src, int srcRowBytes, uint8_t* dst, int dstRowBytes,
                     int words, int height, FbBits pm, int bpp, bool reverse) {
  if (pm == FbAllOnes && procs.CopyBytes) {
    procs.CopyBytes(static_cast<unsigned>(words) * sizeof(FbBits), static_cast<unsigned>(height), src, srcRowBytes,
                    dst, dstRowBytes);
    return true;
  }
  // Every plane but alpha: the compositor keeps the destination's alpha. It
  // copies left to right only.
  if (bpp == 32 && pm == 0x00ffffff && !reverse && procs.CompositePixels) {
    void* srcs[2] = {const_cast<uint8_t*>(src), nullptr};
    int srcRows[2] = {srcRowBytes, 0};
    void* dsts[2] = {dst, dst};
    int dstRows[2] = {dstRowBytes, dstRowBytes};
    return procs.CompositePixels(static_cast<unsigned>(words), static_cast<unsigned>(height), kCopyArgb, srcs,
                                 srcRows, nullptr, 0, dsts, dstRows) == 0;
  }
  return false;
}

}  // namespace

void rlSolid(ScreenPtr screen, FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height,
             FbBits andBits, FbBits xorBits) {
  // Only fills that do not read the destination can be one stored value.
  if (width > 0 && height > 0 && andBits == 0 && (bpp != 24 || Uniform24(xorBits))) {
    const FbRunMasks mk = FbMaskBits(dstX, width);
    RootlessFrameProcs* procs = ProcsOn(screen);
    if (!mk.start && !mk.end && BlockBytes(mk.middle, height) > rootless_FillBytes_threshold && procs &&
        procs->FillBytes) {
      FbBits value = xorBits;
      if (bpp <= 8) value |= value << 8;
      if (bpp <= 16) value |= value << 16;
      procs->FillBytes(static_cast<unsigned>(mk.middle) * sizeof(FbBits), static_cast<unsigned>(height), value,
                       ByteAt(dst, dstX), RowBytes(dstStride));
      return;
    }
  }
  fbSolid(dst, dstStride, dstX, bpp, width, height, andBits, xorBits);
}

void rlBlt(const FbBits* src, FbStride srcStride, int srcX, ScreenPtr screen, FbBits* dst, FbStride dstStride,
           int dstX, int width, int height, int alu, FbBits pm, int bpp, bool reverse, bool upsidedown) {
  // Plain copies of whole destination words only. Below 8 bits per pixel the
  // source may start inside a byte, which no byte address can give: those
  // stay with fbBlt.
  if (width > 0 && height > 0 && alu == GXcopy && (bpp != 24 || Uniform24(pm)) && (srcX & 7) == 0) {
    const FbRunMasks mk = FbMaskBits(dstX, width);
    RootlessFrameProcs* procs = ProcsOn(screen);
    if (!mk.start && !mk.end && BlockBytes(mk.middle, height) > rootless_CopyBytes_threshold && procs) {
      const FbBits* s = src;
      FbBits* d = dst;
      FbStride sStride = srcStride, dStride = dstStride;
      if (upsidedown) {
        s += static_cast<ptrdiff_t>(height - 1) * sStride;
        d += static_cast<ptrdiff_t>(height - 1) * dStride;
        sStride = -sStride;
        dStride = -dStride;
      }
      if (AcceleratedCopy(*procs, ByteAt(s, srcX), RowBytes(sStride), ByteAt(d, dstX), RowBytes(dStride),
                          mk.middle, height, pm, bpp, reverse))
        return;
    }
  }
  fbBlt(src, srcStride, srcX, dst, dstStride, dstX, width, height, alu, pm, bpp, reverse, upsidedown);
}

void rlFill(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height) {
  fbFillWith(drawable, gc, x, y, width, height, rlSolid);
}

void rlSolidBoxClipped(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                       FbBits xorBits) {
  fbSolidBoxClippedWith(drawable, region, x1, y1, x2, y2, andBits, xorBits, rlSolid);
}

void rlCopyNtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel, void*) {
  fbCopyNtoNWith(src, dst, gc, boxes, nbox, dx, dy, reverse, upsidedown, rlBlt);
}

void rlFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int) {
  fbFillSpansWith(drawable, gc, count, points, widths, rlSolid);
}

void rlPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles) {
  fbPolyFillRectWith(drawable, gc, count, rectangles, rlSolid);
}

RegionPtr rlCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY) {
  // The root window has no pixels of its own under the layer: what shows
  // there is read through the screen's GetSpans.
  if (source->type == DRAWABLE_WINDOW && reinterpret_cast<WindowPtr>(source) == WindowTable[source->pScreen->myNum])
    return miCopyArea(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY);
  return fbCopyAreaWith(source, destination, gc, sourceX, sourceY, width, height, destinationX, destinationY,
                        rlCopyNtoN);
}

void rlImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned count, CharInfoPtr* glyphs, void*) {
  fbImageGlyphBltWith(drawable, gc, x, y, count, glyphs, rlSolid);
}

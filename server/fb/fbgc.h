// The framebuffer GC: every GC made on a framebuffer screen carries the
// renderer's operation tables and FbGCPrivate, its raster operation, plane
// mask and colours already reduced to and/xor masks for the bits per pixel
// of the drawable it was last validated for.
#pragma once

#include <cstdint>

#include "fb/fbrop.h"
#include "windows/gc/gc.h"

struct FbGCPrivate {
  FbBits fgAnd, fgXor;  // pixels drawn in the foreground
  FbBits bgAnd, bgXor;  // pixels drawn in the background (opaque stipples, image text)
  FbBits fgWord;        // foreground masked to the bits per pixel, replicated across the word
  FbBits bgWord;
  FbBits pmWord;  // plane mask likewise, all ones when it covers the whole depth
  uint32_t dashTotal;   // sum of the dash list
  uint8_t singleClipBox;  // the composite clip is one rectangle
  uint8_t stippleEven;    // the stipple fills the word exactly
  uint8_t validatedBpp;   // bits per pixel the masks were made for
};

// The renderer's GC private: the machine-independent layer's GC slot.
int fbGetGCPrivateIndex();
inline FbGCPrivate* fbGetGCPrivate(GCPtr gc) {
  return static_cast<FbGCPrivate*>(gc->devPrivates[fbGetGCPrivateIndex()].ptr);
}

extern GCFuncs fbGCFuncs;
extern GCOps fbGCOps;

// The screen's CreateGC: installs the tables; always true.
bool fbCreateGC(GCPtr gc);
// First slot of fbGCFuncs.
void fbValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable);

// The pixel masked to bpp bits and repeated across the word. At 24 bpp the
// word holds the pixel and its low byte again at the top: the start of the
// repeating 24-bit pattern.
constexpr FbBits fbReplicatePixel(Pixel pixel, int bpp) {
  if (bpp <= 0) return 0;  // a drawable without pixels (an input-only window)
  FbBits b = bpp >= 32 ? pixel : pixel & ((FbBits{1} << bpp) - 1);
  for (int shift = bpp; shift < 32; shift *= 2) b |= b << shift;
  return b;
}

// The and/xor pair of one colour for callers outside validation.
void fbReduceRasterOp(int rop, FbBits fg, FbBits pm, FbBits* andOut, FbBits* xorOut);

// Widens each row's pattern (width * bpp bits, at most 32) to fill the
// row's first word.
void fbPadPixmap(PixmapPtr pixmap);

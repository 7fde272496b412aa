// The renderer's MMX routines: the most frequent Render compositing cases
// and the plain solid fill, two or four pixels per 64-bit step.
//
// Their arithmetic is cheaper than the plain paths': a product of two
// channels is (a * b + 0x80) >> 8, one shift (255 * 255 gives 254), so a
// result may be one unit per channel away from the plain path's. Adds and
// the opaque cases are exact.
//
// The routines exist on every target; where the compiler offers no MMX,
// fbHaveMMX answers false and nothing chooses them.
#pragma once

#include <cstdint>

#include "fb/fbcompose.h"
#include "windows/drawing/pixmap.h"

// Whether the processor has MMX, probed once per process (on the server
// thread, so without a lock). False while fbForceNoMMX is set.
bool fbHaveMMX();

// Whether the plain forms were built with SSE2: their 128-bit loops (and the
// library's memory fills behind the plain solid fill) then beat the 64-bit
// MMX forms, which are not chosen where such a plain form exists.
#ifdef __SSE2__
inline constexpr bool fbPlainHasSse2 = true;
#else
inline constexpr bool fbPlainHasSse2 = false;
#endif

// Test seam: while set, fbHaveMMX answers false, so every choice that asks
// takes its plain form.
extern bool fbForceNoMMX;

// The probe behind fbHaveMMX, over a processor given as its flag register
// and CPUID leaf 1: a processor whose flag-register ID bit (bit 21) does
// not toggle has no CPUID and so reports no MMX; otherwise the answer is
// bit 23 of leaf 1's EDX. Tests hand it processors of their own.
struct FbCpuProbe {
  uint64_t (*readFlags)();
  void (*writeFlags)(uint64_t flags);
  uint32_t (*cpuidLeaf1Edx)();
};
bool fbProbeMMX(const FbCpuProbe& cpu);

// Fills width x height pixels of the drawable from (x, y) (drawing
// coordinates, the drawable's position added) with `xorBits`, as a fill
// whose and-mask is 0. Only 32 bits per pixel, and 16 bits per pixel with
// the same pixel in both halves of xorBits; anything else returns false
// having drawn nothing, and the caller fills by the plain route.
bool fbSolidFillmmx(DrawablePtr drawable, int x, int y, int width, int height, FbBits xorBits);

// Composite functions (the signature of FbCompositeFunc). Over with a
// solid source: no mask onto 8888 and 0565; an a8 mask onto 8888 and 0565;
// a component-alpha 8888 mask onto 8888 and 0565. Over of a picture that
// is its own mask (non-premultiplied colour in the other channel order)
// onto 8888 and 0565. Add of a8 onto a8 and of 8888 onto 8888.
#define FB_MMX_COMPOSITE_FUNC(name)                                                                                 \
  void name(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc, int16_t xMask, \
            int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height)
FB_MMX_COMPOSITE_FUNC(fbCompositeSolid_nx8888mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSolid_nx0565mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x8888mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSolidMask_nx8x0565mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x8888Cmmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSolidMask_nx8888x0565Cmmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSrc_8888RevNPx8888mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSrc_8888RevNPx0565mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSrcAdd_8000x8000mmx);
FB_MMX_COMPOSITE_FUNC(fbCompositeSrcAdd_8888x8888mmx);
#undef FB_MMX_COMPOSITE_FUNC

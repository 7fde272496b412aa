// The framebuffer GC: its tables, creation and validation.
#include "fb/fbgc.h"

#include <bit>

#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "fb/fbarc.h"
#include "fb/fbglyph.h"
#include "fb/fbline.h"
#include "mi/mifillarc.h"
#include "mi/migc.h"
#include "mi/mipoly.h"
#include "mi/mitext.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"

GCFuncs fbGCFuncs = {
    fbValidateGC, miChangeGC, miCopyGC, miDestroyGC, miChangeClip, miDestroyClip, miCopyClip,
};

GCOps fbGCOps = {
    fbFillSpans,    fbSetSpans,      fbPutImage,     fbCopyArea,      fbCopyPlane,    fbPolyPoint,
    fbPolyLine,     fbPolySegment,   miPolyRectangle, fbPolyArc,      miFillPolygon,  fbPolyFillRect,
    miPolyFillArc,  miPolyText8,     miPolyText16,   miImageText8,    miImageText16,  fbImageGlyphBlt,
    fbPolyGlyphBlt, fbPushPixels,    {},
};

namespace {

// Bits per pixel of a depth's pixmap format; 0 when the server lists none.
int FormatBitsPerPixel(unsigned depth) {
  for (int i = 0; i < screenInfo.numPixmapFormats; i++)
    if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
  return 0;
}

bool IsPowerOfTwo(unsigned n) { return std::has_single_bit(n); }

// A stipple drawn by the even-stipple code: exactly one word's worth of
// pixels at a power-of-two bits per pixel. (Such a width always repeats
// with the word's period, so the row contents need no look.)
bool StippleIsEven(const PixmapRec* stipple, int bpp) {
  const unsigned width = stipple->drawable.width;
  const unsigned ubpp = static_cast<unsigned>(bpp);
  if (!IsPowerOfTwo(ubpp) || !IsPowerOfTwo(width) || width * ubpp > FB_UNIT) return false;
  return width % (FB_UNIT / ubpp) == 0;
}

}  // namespace

bool fbCreateGC(GCPtr gc) {
  gc->clientClip = nullptr;
  gc->clientClipType = CT_NONE;
  gc->ops = &fbGCOps;
  gc->funcs = &fbGCFuncs;
  // The machine-independent code hands spans and points over already
  // offset by the drawable's origin.
  gc->miTranslate = 1;
  gc->fExpose = 1;
  gc->freeCompClip = 0;
  gc->rotatedPixmap = nullptr;
  gc->compositeClip = nullptr;
  fbGetGCPrivate(gc)->validatedBpp = static_cast<uint8_t>(FormatBitsPerPixel(gc->depth));
  return true;
}

void fbValidateGC(GCPtr gc, unsigned long changes, DrawablePtr drawable) {
  FbGCPrivate* priv = fbGetGCPrivate(gc);
  gc->lastWinOrg = DDXPointRec{drawable->x, drawable->y};

  if ((changes & (GCClipXOrigin | GCClipYOrigin | GCClipMask | GCSubwindowMode)) ||
      drawable->serialNumber != (gc->serialNumber & ~GC_CHANGE_SERIAL_BIT)) {
    miComputeCompositeClip(gc, drawable);
    priv->singleClipBox = miRegionNumRects(gc->compositeClip) == 1;
  }

  const int bpp = drawable->bitsPerPixel;
  if (priv->validatedBpp != bpp) {
    priv->validatedBpp = static_cast<uint8_t>(bpp);
    changes |= GCStipple | GCForeground | GCBackground | GCPlaneMask;
  }

  // A tile held converted for another bits per pixel is stale once the
  // tile changes.
  if ((changes & GCTile) && gc->rotatedPixmap) {
    gc->pScreen->DestroyPixmap(gc->rotatedPixmap);
    gc->rotatedPixmap = nullptr;
  }

  if (gc->fillStyle == FillTiled && !gc->tileIsPixel && gc->tile.pixmap &&
      gc->tile.pixmap->drawable.bitsPerPixel != bpp) {
    if (gc->rotatedPixmap && gc->rotatedPixmap->drawable.bitsPerPixel == bpp) {
      PixmapPtr held = gc->rotatedPixmap;
      gc->rotatedPixmap = gc->tile.pixmap;
      gc->tile.pixmap = held;
      changes |= GCTile;
    } else {
      if (gc->rotatedPixmap) gc->pScreen->DestroyPixmap(gc->rotatedPixmap);
      gc->rotatedPixmap = nullptr;
      if (PixmapPtr converted = fb24_32ReformatTile(gc->tile.pixmap, bpp)) {
        gc->rotatedPixmap = gc->tile.pixmap;
        gc->tile.pixmap = converted;
        changes |= GCTile;
      }
    }
  }

  if ((changes & GCTile) && !gc->tileIsPixel && gc->tile.pixmap) {
    const unsigned bits = unsigned{gc->tile.pixmap->drawable.width} * static_cast<unsigned>(bpp);
    if (bits <= FB_UNIT && IsPowerOfTwo(bits)) fbPadPixmap(gc->tile.pixmap);
  }

  if (changes & GCStipple) {
    priv->stippleEven = false;
    if (gc->stipple) {
      priv->stippleEven = StippleIsEven(gc->stipple, bpp);
      if (unsigned{gc->stipple->drawable.width} * static_cast<unsigned>(bpp) < FB_UNIT) fbPadPixmap(gc->stipple);
    }
  }

  if (changes & (GCFunction | GCPlaneMask | GCForeground | GCBackground)) {
    const FbBits mask = FbFullMask(bpp);
    const FbBits depthMask = FbFullMask(gc->depth);
    priv->fgWord = fbReplicatePixel(gc->fgPixel & mask, bpp);
    priv->bgWord = fbReplicatePixel(gc->bgPixel & mask, bpp);
    // A plane mask covering the whole depth writes every bit of the pixel,
    // the padding bits beyond the depth included.
    const FbBits planes = (gc->planemask & depthMask) == depthMask ? mask : gc->planemask & mask;
    priv->pmWord = fbReplicatePixel(planes, bpp);
    const FbAndXor fg = FbReduceRop(gc->alu, priv->fgWord, priv->pmWord);
    const FbAndXor bg = FbReduceRop(gc->alu, priv->bgWord, priv->pmWord);
    priv->fgAnd = fg.andMask;
    priv->fgXor = fg.xorMask;
    priv->bgAnd = bg.andMask;
    priv->bgXor = bg.xorMask;
  }

  if (changes & GCDashList) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < gc->numInDashList; i++) total += gc->dash[i];
    priv->dashTotal = total;
  }
}

void fbReduceRasterOp(int rop, FbBits fg, FbBits pm, FbBits* andOut, FbBits* xorOut) {
  FbBits andMask = 0, xorMask = 0;
  switch (rop) {
    case GXclear: break;
    case GXand: andMask = fg; break;
    case GXandReverse: andMask = fg; xorMask = fg; break;
    case GXcopy: xorMask = fg; break;
    case GXandInverted: andMask = ~fg; break;
    case GXnoop: andMask = FbAllOnes; break;
    case GXxor: andMask = FbAllOnes; xorMask = fg; break;
    case GXor: andMask = ~fg; xorMask = fg; break;
    case GXnor: andMask = ~fg; xorMask = ~fg; break;
    case GXequiv: andMask = FbAllOnes; xorMask = ~fg; break;
    case GXinvert: andMask = FbAllOnes; xorMask = FbAllOnes; break;
    case GXorReverse: andMask = ~fg; xorMask = FbAllOnes; break;
    case GXcopyInverted: xorMask = ~fg; break;
    case GXorInverted: andMask = fg; xorMask = ~fg; break;
    case GXnand: andMask = fg; xorMask = FbAllOnes; break;
    case GXset: xorMask = FbAllOnes; break;
    default: break;  // as clear
  }
  *andOut = andMask | ~pm;
  *xorOut = xorMask & pm;
}

void fbPadPixmap(PixmapPtr pixmap) {
  const unsigned width = unsigned{pixmap->drawable.width} * pixmap->drawable.bitsPerPixel;
  if (width == 0 || width >= FB_UNIT) return;
  const FbBits mask = (FbBits{1} << width) - 1;
  auto* row = static_cast<uint8_t*>(pixmap->devPrivate.ptr);
  for (unsigned y = 0; y < pixmap->drawable.height; y++, row += pixmap->devKind) {
    auto* word = reinterpret_cast<FbBits*>(row);
    FbBits b = *word & mask;
    for (unsigned shift = width; shift < FB_UNIT; shift *= 2) b |= b << shift;
    *word = b;
  }
}

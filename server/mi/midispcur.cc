// Cursor drawing for the software sprite.
#include "mi/midispcur.h"

#include <algorithm>
#include <cstring>

#include "dix/main.h"
#include "dix/privates.h"
#include "os/os.h"
#include "windows/cursors/cursor.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

int miDCScreenIndex = -1;

namespace {

uint32_t miDCGeneration = 0;

miDCScreenPtr DCScreen(ScreenPtr screen) {
  return static_cast<miDCScreenPtr>(screen->devPrivates[miDCScreenIndex].ptr);
}

WindowPtr Root(ScreenPtr screen) { return WindowTable[screen->myNum]; }

miDCCursorPtr Form(ScreenPtr screen, CursorPtr cursor) {
  return static_cast<miDCCursorPtr>(cursor->bits->devPriv[screen->myNum]);
}

// A GC of the server's own with graphics exposures off; on a window it
// draws over the children too.
GCPtr MakeGC(DrawablePtr d) {
  int status;
  if (d->type == DRAWABLE_WINDOW) {
    const uint32_t values[] = {IncludeInferiors, 0};
    return CreateGC(d, GCSubwindowMode | GCGraphicsExposures, values, &status, nullptr);
  }
  const uint32_t values[] = {0};
  return CreateGC(d, GCGraphicsExposures, values, &status, nullptr);
}

void FreeGCIf(GCPtr& gc) {
  if (gc) FreeGC(gc, 0);
  gc = nullptr;
}

void DestroyPixmapIf(ScreenPtr screen, PixmapPtr& pixmap) {
  if (pixmap) screen->DestroyPixmap(pixmap);
  pixmap = nullptr;
}

void Validate(DrawablePtr d, GCPtr gc) {
  if (gc->serialNumber != d->serialNumber) ValidateGC(d, gc);
}

void Copy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx, int dy) {
  if (w <= 0 || h <= 0) return;
  Validate(dst, gc);
  if (RegionPtr exposed = gc->ops->CopyArea(src, dst, gc, sx, sy, w, h, dx, dy)) miRegionDestroy(exposed);
}

// ---- Realizing -------------------------------------------------------------------------

bool ArgbDrawable(ScreenPtr screen, CursorPtr cursor) {
  if (!cursor->bits->argb || screen->rootDepth < 24) return false;
  int bpp = 0;
  for (int i = 0; i < screenInfo.numPixmapFormats; i++)
    if (screenInfo.formats[i].depth == screen->rootDepth) bpp = screenInfo.formats[i].bitsPerPixel;
  if (bpp != 32) return false;
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == screen->rootVisual) return screen->visuals[i].c_class == TrueColor;
  return false;
}

// A bitmap of the cursor's drawn size from one or two of its bitmaps:
// a AND b, or a AND NOT b when invert.
PixmapPtr MakeBits(ScreenPtr screen, int w, int h, const CursorBits* bits, const unsigned char* a,
                   const unsigned char* b, bool invert) {
  PixmapPtr pixmap = screen->CreatePixmap(screen, w, h, 1);
  if (!pixmap) return nullptr;
  const int inStride = (bits->width + 31) / 32 * 4;
  const int pad = screenInfo.bitmapScanlinePad;
  const int outStride = (w + pad - 1) / pad * (pad / 8);
  auto* image = static_cast<unsigned char*>(Xcalloc(size_t(outStride) * h));
  GCPtr gc = image ? GetScratchGC(1, screen) : nullptr;
  if (!gc) {
    Xfree(image);
    screen->DestroyPixmap(pixmap);
    return nullptr;
  }
  const bool msb = screenInfo.bitmapBitOrder != LSBFirst;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const int in = y * inStride + x / 8;
      const unsigned bit = 1u << (x % 8);
      const bool first = a[in] & bit;
      const bool second = (b[in] & bit) != 0;
      if (!(first && second != invert)) continue;
      image[y * outStride + x / 8] |= msb ? 0x80u >> (x % 8) : bit;
    }
  }
  ValidateGC(&pixmap->drawable, gc);
  gc->ops->PutImage(&pixmap->drawable, gc, 1, 0, 0, w, h, 0, XYPixmap, reinterpret_cast<char*>(image));
  FreeScratchGC(gc);
  Xfree(image);
  return pixmap;
}

miDCCursorPtr miDCRealize(ScreenPtr screen, CursorPtr cursor) {
  auto* form = static_cast<miDCCursorPtr>(Xcalloc(sizeof(miDCCursorRec)));
  if (!form) return nullptr;
  if (ArgbDrawable(screen, cursor)) {
    form->argb = true;
  } else {
    const int w = miSpriteCursorWidth(screen, cursor), h = miSpriteCursorHeight(screen, cursor);
    const CursorBits* bits = cursor->bits;
    // Foreground only where the mask shows; background where the mask
    // shows and the source does not.
    form->sourceBits = MakeBits(screen, w, h, bits, bits->source, bits->mask, false);
    form->maskBits = form->sourceBits ? MakeBits(screen, w, h, bits, bits->mask, bits->source, true) : nullptr;
    if (!form->maskBits) {
      DestroyPixmapIf(screen, form->sourceBits);
      Xfree(form);
      return nullptr;
    }
  }
  cursor->bits->devPriv[screen->myNum] = form;
  return form;
}

miDCCursorPtr FormOf(ScreenPtr screen, CursorPtr cursor) {
  miDCCursorPtr form = Form(screen, cursor);
  return form ? form : miDCRealize(screen, cursor);
}

bool miDCRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  // Made on first drawing.
  if (cursor->bits->refcnt <= 1) cursor->bits->devPriv[screen->myNum] = nullptr;
  return true;
}

bool miDCUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  miDCCursorPtr form = Form(screen, cursor);
  if (form && cursor->bits->refcnt <= 1) {
    DestroyPixmapIf(screen, form->sourceBits);
    DestroyPixmapIf(screen, form->maskBits);
    Xfree(form);
    cursor->bits->devPriv[screen->myNum] = nullptr;
  }
  return true;
}

// ---- Drawing ----------------------------------------------------------------------------

// The two bitmaps pushed through the foregrounds of two GCs.
void miDCPutBits(DrawablePtr d, miDCCursorPtr form, GCPtr sourceGC, GCPtr maskGC, int x, int y, int w, int h,
                 Pixel source, Pixel mask) {
  if (sourceGC->fgPixel != source) {
    const uint32_t value = uint32_t(source);
    DoChangeGC(sourceGC, GCForeground, &value, false);
  }
  Validate(d, sourceGC);
  sourceGC->ops->PushPixels(sourceGC, form->sourceBits, d, w, h, x, y);
  if (maskGC->fgPixel != mask) {
    const uint32_t value = uint32_t(mask);
    DoChangeGC(maskGC, GCForeground, &value, false);
  }
  Validate(d, maskGC);
  maskGC->ops->PushPixels(maskGC, form->maskBits, d, w, h, x, y);
}

// 8-bit value of one channel of a TrueColor pixel, and back.
unsigned Channel(uint32_t pixel, uint32_t mask, int offset) {
  const int bits = __builtin_popcount(mask);
  unsigned v = (pixel & mask) >> offset;
  return bits >= 8 ? v >> (bits - 8) : (v << (8 - bits)) | (v >> std::max(0, 2 * bits - 8));
}
uint32_t Unchannel(unsigned v, uint32_t mask, int offset) {
  const int bits = __builtin_popcount(mask);
  const uint32_t c = bits >= 8 ? uint32_t(v) << (bits - 8) : v >> (8 - bits);
  return (c << offset) & mask;
}

// An ARGB image (premultiplied) over the drawable's pixels at (x, y): read,
// blended and written back, within the drawable's bounds.
bool miDCBlendARGB(ScreenPtr screen, DrawablePtr d, GCPtr gc, CursorPtr cursor, int x, int y) {
  const int w = miSpriteCursorWidth(screen, cursor), h = miSpriteCursorHeight(screen, cursor);
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(x + w, int(d->width)), y2 = std::min(y + h, int(d->height));
  if (x1 >= x2 || y1 >= y2) return true;
  const int cw = x2 - x1, ch = y2 - y1;
  auto* pixels = static_cast<uint32_t*>(Xalloc(size_t(cw) * ch * 4));
  if (!pixels) return false;
  const VisualRecord* v = nullptr;
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == screen->rootVisual) v = &screen->visuals[i];
  screen->GetImage(d, x1, y1, cw, ch, ZPixmap, ~0ul, reinterpret_cast<char*>(pixels));
  for (int row = 0; row < ch; row++) {
    const uint32_t* src = cursor->bits->argb + size_t(row + y1 - y) * cursor->bits->width + (x1 - x);
    uint32_t* dst = pixels + size_t(row) * cw;
    for (int col = 0; col < cw; col++) {
      const uint32_t s = src[col];
      const unsigned a = s >> 24;
      if (a == 0) continue;
      const unsigned inv = 255 - a;
      const unsigned r = std::min(255u, ((s >> 16) & 255) + (Channel(dst[col], v->redMask, v->offsetRed) * inv + 127) / 255);
      const unsigned g = std::min(255u, ((s >> 8) & 255) + (Channel(dst[col], v->greenMask, v->offsetGreen) * inv + 127) / 255);
      const unsigned b = std::min(255u, (s & 255) + (Channel(dst[col], v->blueMask, v->offsetBlue) * inv + 127) / 255);
      dst[col] = (dst[col] & ~(v->redMask | v->greenMask | v->blueMask)) | Unchannel(r, v->redMask, v->offsetRed) |
                 Unchannel(g, v->greenMask, v->offsetGreen) | Unchannel(b, v->blueMask, v->offsetBlue);
    }
  }
  Validate(d, gc);
  gc->ops->PutImage(d, gc, screen->rootDepth, x1, y1, cw, ch, 0, ZPixmap, reinterpret_cast<char*>(pixels));
  Xfree(pixels);
  return true;
}

bool MakeGCPair(DrawablePtr d, GCPtr& source, GCPtr& mask) {
  if (!source) source = MakeGC(d);
  if (!source) return false;
  if (!mask) mask = MakeGC(d);
  if (!mask) {
    FreeGCIf(source);
    return false;
  }
  return true;
}

bool miDCPutUpCursor(ScreenPtr screen, CursorPtr cursor, int x, int y, Pixel source, Pixel mask) {
  miDCCursorPtr form = FormOf(screen, cursor);
  if (!form) return false;
  miDCScreenPtr dc = DCScreen(screen);
  DrawablePtr root = &Root(screen)->drawable;
  if (form->argb) {
    if (!dc->restoreGC) dc->restoreGC = MakeGC(root);
    return dc->restoreGC && miDCBlendARGB(screen, root, dc->restoreGC, cursor, x, y);
  }
  if (!MakeGCPair(root, dc->sourceGC, dc->maskGC)) return false;
  miDCPutBits(root, form, dc->sourceGC, dc->maskGC, x, y, miSpriteCursorWidth(screen, cursor),
              miSpriteCursorHeight(screen, cursor), source, mask);
  return true;
}

bool miDCSaveUnderCursor(ScreenPtr screen, int x, int y, int w, int h) {
  miDCScreenPtr dc = DCScreen(screen);
  if (!dc->save || dc->save->drawable.width < w || dc->save->drawable.height < h) {
    DestroyPixmapIf(screen, dc->save);
    dc->save = screen->CreatePixmap(screen, w, h, screen->rootDepth);
    if (!dc->save) return false;
  }
  if (!dc->saveGC) dc->saveGC = MakeGC(&Root(screen)->drawable);
  if (!dc->saveGC) return false;
  Copy(&Root(screen)->drawable, &dc->save->drawable, dc->saveGC, x, y, w, h, 0, 0);
  return true;
}

bool miDCRestoreUnderCursor(ScreenPtr screen, int x, int y, int w, int h) {
  miDCScreenPtr dc = DCScreen(screen);
  if (!dc->save) return false;
  if (!dc->restoreGC) dc->restoreGC = MakeGC(&Root(screen)->drawable);
  if (!dc->restoreGC) return false;
  Copy(&dc->save->drawable, &Root(screen)->drawable, dc->restoreGC, 0, 0, w, h, x, y);
  return true;
}

bool miDCMoveCursor(ScreenPtr screen, CursorPtr cursor, int x, int y, int w, int h, int dx, int dy, Pixel source,
                    Pixel mask) {
  miDCCursorPtr form = FormOf(screen, cursor);
  if (!form) return false;
  miDCScreenPtr dc = DCScreen(screen);
  if (!dc->save) return false;
  if (!dc->temp || dc->temp->drawable.width != dc->save->drawable.width ||
      dc->temp->drawable.height != dc->save->drawable.height) {
    DestroyPixmapIf(screen, dc->temp);
    dc->temp = screen->CreatePixmap(screen, dc->save->drawable.width, dc->save->drawable.height,
                                    dc->save->drawable.depth);
    if (!dc->temp) return false;
  }
  DrawablePtr temp = &dc->temp->drawable;
  if (!dc->moveGC) dc->moveGC = MakeGC(temp);
  if (!dc->moveGC) return false;
  Copy(&dc->save->drawable, temp, dc->moveGC, 0, 0, w, h, 0, 0);
  if (form->argb) {
    if (!miDCBlendARGB(screen, temp, dc->moveGC, cursor, dx, dy)) return false;
  } else {
    if (!MakeGCPair(temp, dc->pixSourceGC, dc->pixMaskGC)) return false;
    miDCPutBits(temp, form, dc->pixSourceGC, dc->pixMaskGC, dx, dy, miSpriteCursorWidth(screen, cursor),
                miSpriteCursorHeight(screen, cursor), source, mask);
  }
  if (!dc->restoreGC) dc->restoreGC = MakeGC(&Root(screen)->drawable);
  if (!dc->restoreGC) return false;
  Copy(temp, &Root(screen)->drawable, dc->restoreGC, 0, 0, w, h, x, y);
  return true;
}

bool miDCChangeSave(ScreenPtr screen, int x, int y, int w, int h, int dx, int dy) {
  miDCScreenPtr dc = DCScreen(screen);
  if (!dc->save) return false;
  DrawablePtr root = &Root(screen)->drawable;
  DrawablePtr save = &dc->save->drawable;
  if (!dc->restoreGC) dc->restoreGC = MakeGC(root);
  if (!dc->saveGC) dc->saveGC = MakeGC(root);
  if (!dc->restoreGC || !dc->saveGC) return false;

  // What the new area leaves goes back to the screen.
  if (dy > 0)
    Copy(save, root, dc->restoreGC, 0, h - dy, w, dy, x + dx, y + h);
  else if (dy < 0)
    Copy(save, root, dc->restoreGC, 0, 0, w, -dy, x + dx, y + dy);
  const int sharedTop = dy >= 0 ? 0 : -dy;  // pixmap rows both areas hold
  const int sharedRows = h - std::abs(dy);
  const int sharedScreenY = dy >= 0 ? y + dy : y;
  if (dx > 0)
    Copy(save, root, dc->restoreGC, w - dx, sharedTop, dx, sharedRows, x + w, sharedScreenY);
  else if (dx < 0)
    Copy(save, root, dc->restoreGC, 0, sharedTop, -dx, sharedRows, x + dx, sharedScreenY);

  // The still valid part moves inside the save pixmap.
  Copy(save, save, dc->saveGC, std::max(0, -dx), std::max(0, -dy), w - std::abs(dx), h - std::abs(dy),
       std::max(0, dx), std::max(0, dy));

  // The rest comes from the screen.
  if (dy > 0)
    Copy(root, save, dc->saveGC, x, y, w, dy, 0, 0);
  else if (dy < 0)
    Copy(root, save, dc->saveGC, x, y + h + dy, w, -dy, 0, h + dy);
  const int newTop = dy >= 0 ? dy : 0;  // pixmap rows the old area held, now
  if (dx > 0)
    Copy(root, save, dc->saveGC, x, y + newTop, dx, sharedRows, 0, newTop);
  else if (dx < 0)
    Copy(root, save, dc->saveGC, x + w + dx, y + newTop, -dx, sharedRows, w + dx, newTop);
  return true;
}

bool miDCCloseScreen(int index, ScreenPtr screen) {
  miDCScreenPtr dc = DCScreen(screen);
  UnwrapSlot(screen->wraps, dc->CloseScreen);
  for (GCPtr* gc : {&dc->sourceGC, &dc->maskGC, &dc->saveGC, &dc->restoreGC, &dc->moveGC, &dc->pixSourceGC,
                    &dc->pixMaskGC})
    FreeGCIf(*gc);
  DestroyPixmapIf(screen, dc->save);
  DestroyPixmapIf(screen, dc->temp);
  Xfree(dc);
  screen->devPrivates[miDCScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

}  // namespace

miSpriteCursorFuncRec miDCFuncs = {miDCRealizeCursor,      miDCUnrealizeCursor, miDCPutUpCursor, miDCSaveUnderCursor,
                                   miDCRestoreUnderCursor, miDCMoveCursor,      miDCChangeSave};

bool miDCInitialize(ScreenPtr screen, miPointerScreenFuncPtr screenFuncs) {
  if (miDCScreenIndex < 0 || miDCGeneration != serverGeneration) {
    miDCScreenIndex = AllocateScreenPrivateIndex();
    if (miDCScreenIndex < 0) return false;
    miDCGeneration = serverGeneration;
  }
  auto* dc = static_cast<miDCScreenPtr>(Xcalloc(sizeof(miDCScreenRec)));
  if (!dc) return false;
  screen->devPrivates[miDCScreenIndex].ptr = dc;
  WrapSlot(screen->wraps, screen->CloseScreen, dc->CloseScreen, miDCCloseScreen);
  if (!miSpriteInitialize(screen, &miDCFuncs, screenFuncs)) {
    UnwrapSlot(screen->wraps, dc->CloseScreen);
    Xfree(dc);
    screen->devPrivates[miDCScreenIndex].ptr = nullptr;
    return false;
  }
  return true;
}

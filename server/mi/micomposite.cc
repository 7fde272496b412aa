// The region a composite touches, the default CompositeRects and the
// default Glyphs. They draw only through core GC operations, scratch
// pixmaps and CompositePicture, so they work over any renderer.
#include "mi/micomposite.h"

#include <algorithm>
#include <cstdint>

#include "mi/mipict.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

bool BoxEmpty(const Box& b) { return b.x1 >= b.x2 || b.y1 >= b.y2; }

// Cuts the region to the clip moved by (dx, dy). False when nothing is left.
bool ClipPictureReg(Region* region, const Region* clip, int dx, int dy) {
  if (miRegionNumRects(region) == 1 && miRegionNumRects(clip) == 1) {
    Box& r = region->extents;
    const Box& c = clip->extents;
    r.x1 = std::max(r.x1, Clamp16(c.x1 + dx));
    r.y1 = std::max(r.y1, Clamp16(c.y1 + dy));
    r.x2 = std::min(r.x2, Clamp16(c.x2 + dx));
    r.y2 = std::min(r.y2, Clamp16(c.y2 + dy));
    if (BoxEmpty(r)) miRegionEmpty(region);
  } else {
    if (!miRegionNotEmpty(clip)) return false;
    miTranslateRegion(region, -dx, -dy);
    if (!miIntersect(region, region, clip)) return false;
    miTranslateRegion(region, dx, dy);
  }
  return miRegionNotEmpty(region);
}

// Cuts the region (destination coordinates) to what a source or mask read
// at (destination - (dx, dy)) may supply. A transformed picture does not
// clip; a repeating one only by its client clip, which lies at the
// drawable's origin plus the clip origin in the picture's space. A gradient
// covers the whole plane.
bool ClipPictureSrc(Region* region, PicturePtr picture, int dx, int dy) {
  if (picture->transform || IsGradientPicture(picture)) return true;
  if (picture->repeat) {
    if (picture->clientClipType != CT_REGION) return true;
    const int cx = -dx - picture->pDrawable->x - picture->clipOrigin.x;
    const int cy = -dy - picture->pDrawable->y - picture->clipOrigin.y;
    miTranslateRegion(region, cx, cy);
    const bool ok = miIntersect(region, region, static_cast<Region*>(picture->clientClip));
    miTranslateRegion(region, -cx, -cy);
    return ok && miRegionNotEmpty(region);
  }
  return picture->pCompositeClip && ClipPictureReg(region, picture->pCompositeClip, dx, dy);
}

// A source or mask and its alpha map.
bool ClipOperand(Region* region, PicturePtr picture, int xDst, int yDst, int x, int y) {
  if (!ClipPictureSrc(region, picture, xDst - x, yDst - y)) return false;
  PicturePtr alpha = picture->alphaMap;
  return !alpha || ClipPictureSrc(region, alpha, xDst - (x + picture->alphaOrigin.x), yDst - (y + picture->alphaOrigin.y));
}

}  // namespace

bool miComputeCompositeRegion(Region* region, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                              int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                              uint16_t width, uint16_t height) {
  const Box box{xDst, yDst, Clamp16(xDst + width), Clamp16(yDst + height)};
  miRegionInit(region, nullptr, 0);
  if (BoxEmpty(box)) return false;
  miRegionInit(region, &box, 0);
  bool ok = dst->pCompositeClip && ClipPictureReg(region, dst->pCompositeClip, 0, 0);
  if (ok && dst->alphaMap)
    ok = dst->alphaMap->pCompositeClip &&
         ClipPictureReg(region, dst->alphaMap->pCompositeClip, -dst->alphaOrigin.x, -dst->alphaOrigin.y);
  ok = ok && ClipOperand(region, src, xDst, yDst, xSrc, ySrc);
  ok = ok && (!mask || ClipOperand(region, mask, xDst, yDst, xMask, yMask));
  if (!ok) {
    miRegionUninit(region);
    return false;
  }
  miCompositeSourceValidate(src, xSrc, ySrc, width, height);
  if (mask) miCompositeSourceValidate(mask, xMask, yMask, width, height);
  return true;
}

void miCompositeSourceValidate(PicturePtr picture, int x, int y, int width, int height) {
  DrawablePtr drawable = picture->pDrawable;
  if (!drawable) return;
  ScreenPtr screen = drawable->pScreen;
  if (!screen->SourceValidate) return;
  x -= drawable->x;
  y -= drawable->y;
  if (picture->transform) {
    int x1 = 32767, y1 = 32767, x2 = -32767, y2 = -32767;
    for (int corner = 0; corner < 4; corner++) {
      PictVector v{{IntToxFixed(x + (corner & 1 ? width : 0)), IntToxFixed(y + (corner & 2 ? height : 0)), xFixed1}};
      if (!PictureTransformPoint(picture->transform, &v)) continue;
      x1 = std::min(x1, xFixedToInt(v.vector[0]));
      y1 = std::min(y1, xFixedToInt(v.vector[1]));
      x2 = std::max(x2, xFixedToInt(v.vector[0]));
      y2 = std::max(y2, xFixedToInt(v.vector[1]));
    }
    // No corner transforms: nothing can be read.
    if (x1 > x2 || y1 > y2) return;
    x = x1;
    y = y1;
    width = x2 - x1;
    height = y2 - y1;
  }
  screen->SourceValidate(drawable, x, y, width, height);
}

PixmapPtr miCreateClearedPixmap(ScreenPtr screen, int width, int height, int depth) {
  if (width <= 0 || height <= 0) return nullptr;
  PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, depth);
  if (!pixmap) return nullptr;
  GCPtr gc = GetScratchGC(depth, screen);
  if (!gc) {
    screen->DestroyPixmap(pixmap);
    return nullptr;
  }
  const uint32_t zero = 0;
  DoChangeGC(gc, GCForeground, &zero, false);
  ValidateGC(&pixmap->drawable, gc);
  xRectangle rect{0, 0, uint16_t(width), uint16_t(height)};
  gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &rect);
  FreeScratchGC(gc);
  return pixmap;
}

bool miClipToDestination(PicturePtr dst, Box* box) {
  const Region* clip = dst->pCompositeClip;
  if (!clip || BoxEmpty(*box)) return false;
  // The composite clip is in screen coordinates.
  const Box& c = clip->extents;
  DrawablePtr d = dst->pDrawable;
  box->x1 = std::max<int16_t>(box->x1, Clamp16(c.x1 - d->x));
  box->y1 = std::max<int16_t>(box->y1, Clamp16(c.y1 - d->y));
  box->x2 = std::min<int16_t>(box->x2, Clamp16(c.x2 - d->x));
  box->y2 = std::min<int16_t>(box->y2, Clamp16(c.y2 - d->y));
  return !BoxEmpty(*box);
}

// ---- Filled rectangles --------------------------------------------------------------

namespace {

// The rectangles filled with the colour on `drawn`, clipped by the client
// clip of `clipPicture`, moved by minus the offset.
void FillRects(PicturePtr drawn, PicturePtr clipPicture, const xRenderColor* color, int nRect,
               const xRectangle* rects, int xoff, int yoff) {
  DrawablePtr drawable = drawn->pDrawable;
  uint32_t pixel;
  miRenderColorToPixel(drawn->pFormat, color, &pixel);
  auto* moved = static_cast<xRectangle*>(Xalloc(XallocArraySize(nRect, sizeof(xRectangle))));
  GCPtr gc = moved ? GetScratchGC(drawable->depth, drawable->pScreen) : nullptr;
  if (!gc) {
    Xfree(moved);
    return;
  }
  uint32_t values[3] = {uint32_t(GXcopy), pixel, drawn->subWindowMode};
  DoChangeGC(gc, GCFunction | GCForeground | GCSubwindowMode, values, false);
  if (clipPicture->clientClipType == CT_REGION) {
    Region* clip = miRegionCreate(nullptr, 1);
    if (!miRegionCopy(clip, static_cast<Region*>(clipPicture->clientClip))) {
      miRegionDestroy(clip);
      FreeScratchGC(gc);
      Xfree(moved);
      return;
    }
    const uint32_t origin[2] = {uint32_t(clipPicture->clipOrigin.x - xoff), uint32_t(clipPicture->clipOrigin.y - yoff)};
    DoChangeGC(gc, GCClipXOrigin | GCClipYOrigin, origin, false);
    gc->funcs->ChangeClip(gc, CT_REGION, clip, 0);
  }
  ValidateGC(drawable, gc);
  for (int i = 0; i < nRect; i++) {
    moved[i] = rects[i];
    moved[i].x = int16_t(rects[i].x - xoff);
    moved[i].y = int16_t(rects[i].y - yoff);
  }
  gc->ops->PolyFillRect(drawable, gc, nRect, moved);
  FreeScratchGC(gc);
  Xfree(moved);
}

}  // namespace

void miCompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect, const xRectangle* rects) {
  if (nRect <= 0) return;
  xRenderColor c = *color;
  if (c.alpha == 0xffff && op == PictOpOver) op = PictOpSrc;
  if (op == PictOpClear) c = {0, 0, 0, 0};
  if (op == PictOpSrc || op == PictOpClear) {
    FillRects(dst, dst, &c, nRect, rects, 0, 0);
    if (dst->alphaMap) FillRects(dst->alphaMap, dst, &c, nRect, rects, dst->alphaOrigin.x, dst->alphaOrigin.y);
    return;
  }
  // Any other operator: composite a repeating 1 x 1 picture of the colour.
  ScreenPtr screen = dst->pDrawable->pScreen;
  PictFormatPtr format = PictureMatchFormat(screen, 32, PICT_a8r8g8b8);
  if (!format) return;
  PixmapPtr pixmap = screen->CreatePixmap(screen, 1, 1, 32);
  if (!pixmap) return;
  GCPtr gc = GetScratchGC(32, screen);
  PicturePtr src = nullptr;
  if (gc) {
    uint32_t values[2] = {uint32_t(GXcopy), 0};
    miRenderColorToPixel(format, &c, &values[1]);
    DoChangeGC(gc, GCFunction | GCForeground, values, false);
    ValidateGC(&pixmap->drawable, gc);
    xRectangle one{0, 0, 1, 1};
    gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &one);
    const XID repeat = 1;
    int error;
    src = CreatePicture(0, &pixmap->drawable, format, CPRepeat, &repeat, serverClient, &error);
  }
  if (src) {
    for (int i = 0; i < nRect; i++)
      CompositePicture(op, src, nullptr, dst, 0, 0, 0, 0, rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    FreePicture(src, 0);
  }
  if (gc) FreeScratchGC(gc);
  screen->DestroyPixmap(pixmap);
}

// ---- Glyphs ---------------------------------------------------------------------------

void miGlyphExtents(int nlist, const GlyphListRec* lists, GlyphPtr* glyphs, Box* extents) {
  extents->x1 = extents->y1 = 32767;
  extents->x2 = extents->y2 = -32768;
  int x = 0, y = 0;
  for (int l = 0; l < nlist; l++) {
    x += lists[l].xOff;
    y += lists[l].yOff;
    for (int n = lists[l].len; n > 0; n--) {
      const xGlyphInfo& info = (*glyphs++)->info;
      const int x1 = std::max(x - info.x, -32768), y1 = std::max(y - info.y, -32768);
      const int x2 = std::min(x1 + info.width, 32767), y2 = std::min(y1 + info.height, 32767);
      extents->x1 = int16_t(std::min<int>(extents->x1, x1));
      extents->y1 = int16_t(std::min<int>(extents->y1, y1));
      extents->x2 = int16_t(std::max<int>(extents->x2, x2));
      extents->y2 = int16_t(std::max<int>(extents->y2, y2));
      x += info.xOff;
      y += info.yOff;
    }
  }
}

namespace {

// Component alpha for a format with both alpha and colour channels.
XID ComponentAlpha(const PictFormatRec* format) {
  return PictCodeA(format->format) && PictCodeRGB(format->format) ? 1 : 0;
}

PicturePtr ServerPicture(DrawablePtr drawable, PictFormatPtr format) {
  const XID ca = ComponentAlpha(format);
  int error;
  return CreatePicture(0, drawable, format, CPComponentAlpha, &ca, serverClient, &error);
}

}  // namespace

void miGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  if (nlist <= 0) return;
  ScreenPtr screen = dst->pDrawable->pScreen;
  const int xDst = lists[0].xOff, yDst = lists[0].yOff;
  PixmapPtr maskPixmap = nullptr;
  PicturePtr mask = nullptr;
  Box extents{};
  int x = 0, y = 0;
  if (maskFormat) {
    // The mask covers only what can be seen of the text.
    miGlyphExtents(nlist, lists, glyphs, &extents);
    if (!miClipToDestination(dst, &extents)) return;
    const int width = extents.x2 - extents.x1, height = extents.y2 - extents.y1;
    maskPixmap = miCreateClearedPixmap(screen, width, height, maskFormat->depth);
    if (!maskPixmap) return;
    mask = ServerPicture(&maskPixmap->drawable, maskFormat);
    if (!mask) {
      screen->DestroyPixmap(maskPixmap);
      return;
    }
    x = -extents.x1;
    y = -extents.y1;
  }
  bool failed = false;
  for (int l = 0; l < nlist && !failed; l++) {
    const GlyphListRec& list = lists[l];
    x += list.xOff;
    y += list.yOff;
    if (!list.len) continue;
    // Glyph images are padded as pixmap rows of their depth, at the bits
    // per pixel the screen stores that depth with.
    const int depth = list.format->depth;
    const int bpp = PixmapWidthPaddingInfo[depth].bitsPerPixel;
    PixmapPtr header = bpp ? GetScratchPixmapHeader(screen, 0, 0, depth, bpp, 0, nullptr) : nullptr;
    PicturePtr glyphPicture = header ? ServerPicture(&header->drawable, list.format) : nullptr;
    if (!glyphPicture) {
      FreeScratchPixmapHeader(header);
      failed = true;
      break;
    }
    for (int n = list.len; n > 0; n--) {
      GlyphPtr glyph = *glyphs++;
      const xGlyphInfo& info = glyph->info;
      screen->ModifyPixmapHeader(header, info.width, info.height, 0, 0, int(PixmapBytePad(info.width, depth)),
                                 glyph->Image());
      header->drawable.serialNumber = NextSerialNumber();
      const int gx = x - info.x, gy = y - info.y;
      if (maskFormat)
        CompositePicture(PictOpAdd, glyphPicture, nullptr, mask, 0, 0, 0, 0, int16_t(gx), int16_t(gy), info.width,
                         info.height);
      else
        CompositePicture(op, src, glyphPicture, dst, int16_t(xSrc + gx - xDst), int16_t(ySrc + gy - yDst), 0, 0,
                         int16_t(gx), int16_t(gy), info.width, info.height);
      x += info.xOff;
      y += info.yOff;
    }
    FreePicture(glyphPicture, 0);
    FreeScratchPixmapHeader(header);
  }
  if (!maskFormat) return;
  if (!failed)
    CompositePicture(op, src, mask, dst, int16_t(xSrc + extents.x1 - xDst), int16_t(ySrc + extents.y1 - yDst), 0, 0,
                     extents.x1, extents.y1, uint16_t(extents.x2 - extents.x1), uint16_t(extents.y2 - extents.y1));
  FreePicture(mask, 0);
  screen->DestroyPixmap(maskPixmap);
}

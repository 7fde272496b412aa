// The damage layer over Render: Composite and Glyphs report the box of the
// destination they may change, trimmed to the destination picture's clip.
#include "render/glyph.h"
#include "miext/damage/damage_internal.h"

namespace {

// Whether drawing into the picture may reach a tracker; the box, in the
// destination drawable's coordinates, is reported trimmed to the clip.
void ReportPicture(PicturePtr dst, DamageBox box) {
  DrawablePtr drawable = dst->pDrawable;
  if (!drawable || DamageChainEmpty(drawable)) return;
  if (dst->pCompositeClip) {
    if (!miRegionNotEmpty(dst->pCompositeClip)) return;
    box.Trim(dst->pCompositeClip->extents);
  }
  DamageReportBox(drawable, box);
}

void damageComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                     int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  if (dst->pDrawable) {
    const int x = xDst + dst->pDrawable->x, y = yDst + dst->pDrawable->y;
    ReportPicture(dst, {x, y, x + width, y + height});
  }
  ScreenPtr screen = dst->pDrawable->pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
  Unwrapped below(damageScreenKey.Get(screen)->Composite);
  ps->Composite(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void damageGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                  int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  if (dst->pDrawable) {
    DamageBox box = DamageBox::Empty();
    int x = dst->pDrawable->x, y = dst->pDrawable->y;
    GlyphPtr* next = glyphs;
    for (int l = 0; l < nlist; l++) {
      x += lists[l].xOff;
      y += lists[l].yOff;
      for (int i = 0; i < lists[l].len; i++) {
        const xGlyphInfo& info = (*next++)->info;
        box.Add(x - info.x, y - info.y, x - info.x + info.width, y - info.y + info.height);
        x += info.xOff;
        y += info.yOff;
      }
    }
    ReportPicture(dst, box);
  }
  ScreenPtr screen = dst->pDrawable->pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
  Unwrapped below(damageScreenKey.Get(screen)->Glyphs);
  ps->Glyphs(op, src, dst, maskFormat, xSrc, ySrc, nlist, lists, glyphs);
}

}  // namespace

void DamageWrapPicture(ScreenPtr screen, DamageScreenRec* record) {
  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (!ps) return;
  WrapSlot(ps->wraps, ps->Glyphs, record->Glyphs, damageGlyphs);
  WrapSlot(ps->wraps, ps->Composite, record->Composite, damageComposite);
}

void DamageUnwrapPicture(ScreenPtr screen, DamageScreenRec* record) {
  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (!ps) return;
  UnwrapSlot(ps->wraps, record->Composite);
  UnwrapSlot(ps->wraps, record->Glyphs);
}

// Machine-independent Render set-up and the default picture procedures:
// client clips kept as regions, and the composite clip recomputed from the
// drawable and the client clip when either changes.
#include "mi/mipict.h"

#include "mi/migc.h"
#include "os/os.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"

int miCreatePicture(PicturePtr) { return Success; }

void miChangePicture(PicturePtr, Mask) {}

void miDestroyPicture(PicturePtr picture) {
  if (picture->freeCompClip) miRegionDestroy(picture->pCompositeClip);
  picture->pCompositeClip = nullptr;
  picture->freeCompClip = 0;
}

void miDestroyPictureClip(PicturePtr picture) {
  if (picture->clientClipType == CT_PIXMAP)
    ReleasePixmap(static_cast<PixmapPtr>(picture->clientClip));
  else if (picture->clientClipType == CT_REGION)
    miRegionDestroy(static_cast<Region*>(picture->clientClip));
  picture->clientClip = nullptr;
  picture->clientClipType = CT_NONE;
}

int miChangePictureClip(PicturePtr picture, int type, void* value, int n) {
  ScreenPtr screen = picture->pDrawable->pScreen;
  Region* clip = nullptr;
  switch (type) {
    case CT_PIXMAP: {
      // The picture holds the bitmap only as the region made from it.
      auto* bitmap = static_cast<PixmapPtr>(value);
      clip = screen->BitmapToRegion ? screen->BitmapToRegion(bitmap) : nullptr;
      ReleasePixmap(bitmap);
      if (!clip) return BadAlloc;
      break;
    }
    case CT_REGION:
      clip = static_cast<Region*>(value);
      break;
    case CT_NONE:
      break;
    default:
      clip = miRectsToRegion(n, static_cast<const xRectangle*>(value), type);
      Xfree(value);
      if (!clip || miRegionBroken(clip)) {
        if (clip) miRegionDestroy(clip);
        return BadAlloc;
      }
      break;
  }
  GetPictureScreen(screen)->DestroyPictureClip(picture);
  picture->clientClip = clip;
  picture->clientClipType = clip ? CT_REGION : CT_NONE;
  picture->stateChanges |= CPClipMask;
  return Success;
}

void miValidatePicture(PicturePtr picture, Mask mask) {
  DrawablePtr drawable = picture->pDrawable;
  const bool drawableChanged = (picture->serialNumber & ~GC_CHANGE_SERIAL_BIT) != drawable->serialNumber;
  if (!(mask & (CPClipXOrigin | CPClipYOrigin | CPClipMask | CPSubwindowMode)) && !drawableChanged) return;
  auto* clientClip = picture->clientClipType == CT_REGION ? static_cast<Region*>(picture->clientClip) : nullptr;
  bool owned = picture->freeCompClip;
  miComputeClip(drawable, clientClip, picture->clipOrigin, picture->subWindowMode != 0, picture->pCompositeClip,
                owned);
  picture->freeCompClip = owned;
}

bool miPictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats) {
  if (!PictureInit(screen, formats, nformats)) return false;
  PictureScreenPtr ps = GetPictureScreen(screen);
  ps->CreatePicture = miCreatePicture;
  ps->DestroyPicture = miDestroyPicture;
  ps->ChangePictureClip = miChangePictureClip;
  ps->DestroyPictureClip = miDestroyPictureClip;
  ps->ChangePicture = miChangePicture;
  ps->ValidatePicture = miValidatePicture;
  ps->InitIndexed = miInitIndexed;
  ps->CloseIndexed = miCloseIndexed;
  ps->UpdateIndexed = miUpdateIndexed;
  ps->Glyphs = miGlyphs;
  ps->CompositeRects = miCompositeRects;
  ps->Trapezoids = miTrapezoids;
  ps->Triangles = miTriangles;
  ps->TriStrip = miTriStrip;
  ps->TriFan = miTriFan;
  // The renderer's to fill.
  ps->Composite = nullptr;
  ps->RasterizeTrapezoid = nullptr;
  ps->AddTriangles = nullptr;
  ps->AddTraps = nullptr;
  return true;
}

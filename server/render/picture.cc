// Pictures: creation with their private areas, attribute changes by value
// mask, copying attributes, client clips, transforms, validation, freeing,
// a window's picture list, and the drawing entry points that reach the
// destination screen's Render procedures.
#include <climits>
#include <cstring>

#include "dix/privates.h"
#include "dix/resource.h"
#include "render/glyph.h"
#include "render/picture.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace {

int picturePrivateCount;

constexpr uint32_t kChangedSerial = GC_CHANGE_SERIAL_BIT;

PictureScreenPtr ScreenOf(PicturePtr picture) { return GetPictureScreen(picture->pDrawable->pScreen); }

// One block: the record, the private slot array, then the private areas.
PicturePtr AllocatePicture(PictureScreenPtr ps) {
  auto* picture = static_cast<PicturePtr>(Xcalloc(ps->totalPictureSize));
  if (!picture) return nullptr;
  auto* base = reinterpret_cast<char*>(picture);
  picture->devPrivates = reinterpret_cast<DevUnion*>(picture + 1);
  size_t offset = sizeof(PictureRec) + static_cast<size_t>(ps->PicturePrivateLen) * sizeof(DevUnion);
  for (int i = 0; i < ps->PicturePrivateLen; i++) {
    const unsigned size = ps->PicturePrivateSizes[i];
    picture->devPrivates[i].ptr = size ? base + offset : nullptr;
    offset += size;
  }
  return picture;
}

void SetPictureToDefaults(PicturePtr picture) {
  picture->refcnt = 1;
  picture->repeat = 0;
  picture->repeatType = PictRepeatNone;
  picture->graphicsExposures = 0;
  picture->subWindowMode = 0;
  picture->polyEdge = PolyEdgeSharp;
  picture->polyMode = PolyModePrecise;
  picture->freeCompClip = 0;
  picture->clientClipType = CT_NONE;
  picture->componentAlpha = 0;
  picture->alphaMap = nullptr;
  picture->alphaOrigin = {0, 0};
  picture->clipOrigin = {0, 0};
  picture->clientClip = nullptr;
  picture->transform = nullptr;
  picture->dither = None;
  picture->filter = PictureGetFilterId(FilterNearest, -1, true);
  picture->filter_params = nullptr;
  picture->filter_nparams = 0;
  picture->serialNumber = kChangedSerial;
  picture->stateChanges = CPAllChanges;
}

// True when making `alpha` the alpha map of `picture` would close a loop:
// the picture would, through alpha maps, supply its own alpha.
bool AlphaMapLoops(PicturePtr picture, PicturePtr alpha) {
  for (PicturePtr p = alpha; p; p = p->alphaMap)
    if (p == picture) return true;
  return false;
}

void SetAlphaMap(PicturePtr picture, PicturePtr alpha) {
  if (alpha && alpha->pDrawable->type == DRAWABLE_PIXMAP) alpha->refcnt++;
  if (picture->alphaMap) FreePicture(picture->alphaMap, 0);
  picture->alphaMap = alpha;
}

// Reads a value list: protocol words, or the server's pointers and values.
class Values {
 public:
  Values(const XID* words, const PictureValue* pointers) : words_(words), pointers_(pointers) {}
  bool Protocol() const { return words_ != nullptr; }
  uint32_t Next() { return words_ ? *words_++ : (pointers_++)->val; }
  void* NextPointer() { return (pointers_++)->ptr; }

 private:
  const XID* words_;
  const PictureValue* pointers_;
};

void SetErrorValue(ClientPtr client, XID value) {
  if (client) client->errorValue = value;
}

void* LookUp(ClientPtr client, XID id, RESTYPE type, Mask access) {
  return client ? SecurityLookupIDByType(client, id, type, access) : LookupIDByType(id, type);
}

int ChangeAlphaMap(PicturePtr picture, Values& values, ClientPtr client) {
  PicturePtr alpha = nullptr;
  XID id = 0;
  if (values.Protocol()) {
    id = values.Next();
    if (id != None) {
      alpha = static_cast<PicturePtr>(LookUp(client, id, PictureType, SecurityReadAccess | SecurityWriteAccess));
      if (!alpha) {
        SetErrorValue(client, id);
        return BadPixmap;
      }
    }
  } else {
    alpha = static_cast<PicturePtr>(values.NextPointer());
  }
  // A gradient has no pixels to take alpha from.
  if (alpha &&
      (alpha->pDrawable->type != DRAWABLE_PIXMAP || IsGradientPicture(alpha) || AlphaMapLoops(picture, alpha))) {
    SetErrorValue(client, id);
    return BadMatch;
  }
  SetAlphaMap(picture, alpha);
  return Success;
}

int ChangeClipMask(PictureScreenPtr ps, PicturePtr picture, Values& values, ClientPtr client) {
  PixmapPtr pixmap = nullptr;
  if (values.Protocol()) {
    const XID id = values.Next();
    if (id != None) {
      pixmap = static_cast<PixmapPtr>(LookUp(client, id, RT_PIXMAP, SecurityReadAccess));
      if (!pixmap) {
        SetErrorValue(client, id);
        return BadPixmap;
      }
    }
  } else {
    pixmap = static_cast<PixmapPtr>(values.NextPointer());
  }
  if (pixmap) {
    if (pixmap->drawable.depth != 1 || pixmap->drawable.pScreen != picture->pDrawable->pScreen) return BadMatch;
    pixmap->refcnt++;
  }
  return ps->ChangePictureClip(picture, pixmap ? CT_PIXMAP : CT_NONE, pixmap, 0);
}

// A one-bit attribute: 0 or 1, else BadValue.
int TakeBit(Values& values, ClientPtr client, unsigned* out) {
  const uint32_t v = values.Next();
  if (v > 1) {
    SetErrorValue(client, v);
    return BadValue;
  }
  *out = v;
  return Success;
}

}  // namespace

// ---- Privates --------------------------------------------------------------------------

int AllocatePicturePrivateIndex() { return picturePrivateCount++; }

void ResetPicturePrivateIndex() { picturePrivateCount = 0; }

bool AllocatePicturePrivate(ScreenPtr screen, int index, unsigned amount) {
  PictureScreenPtr ps = GetPictureScreen(screen);
  if (!ps || index < 0) return false;
  if (index >= ps->PicturePrivateLen) {
    auto* sizes = static_cast<unsigned*>(
        Xrealloc(ps->PicturePrivateSizes, XallocArraySize(index + 1, sizeof(unsigned))));
    if (!sizes) return false;
    for (int i = ps->PicturePrivateLen; i <= index; i++) {
      sizes[i] = 0;
      ps->totalPictureSize += sizeof(DevUnion);
    }
    ps->PicturePrivateSizes = sizes;
    ps->PicturePrivateLen = index + 1;
  }
  // Areas are whole pointers long, so that every area stays aligned.
  const unsigned rounded = (amount + PrivateAlign - 1) / PrivateAlign * PrivateAlign;
  unsigned& size = ps->PicturePrivateSizes[index];
  if (rounded > size) {
    ps->totalPictureSize += rounded - size;
    size = rounded;
  }
  return true;
}

// ---- Creation and attributes -----------------------------------------------------------

PictGradient* AllocatePictGradient(int nstops) {
  if (nstops < 0) return nullptr;
  // The record holds the first stop itself.
  const long extra = nstops > 1 ? XallocArraySize(nstops - 1, sizeof(PictGradientStop)) : 0;
  if (extra < 0 || extra > LONG_MAX - long{sizeof(PictGradient)}) return nullptr;
  return static_cast<PictGradient*>(Xcalloc(long{sizeof(PictGradient)} + extra));
}

PicturePtr CreatePicture(XID id, DrawablePtr drawable, PictFormatPtr format, Mask mask, const XID* values,
                         ClientPtr client, int* error) {
  PictureScreenPtr ps = GetPictureScreen(drawable->pScreen);
  if (!ps) {
    *error = BadMatch;
    return nullptr;
  }
  PicturePtr picture = AllocatePicture(ps);
  if (!picture) {
    *error = BadAlloc;
    return nullptr;
  }
  picture->id = id;
  picture->pDrawable = drawable;
  picture->pFormat = format;
  picture->format = format->format | static_cast<uint32_t>(drawable->bitsPerPixel) << 24;
  if (drawable->type == DRAWABLE_PIXMAP) {
    reinterpret_cast<PixmapPtr>(drawable)->refcnt++;
    picture->pNext = nullptr;
  } else {
    auto* window = reinterpret_cast<WindowPtr>(drawable);
    picture->pNext = GetPictureWindow(window);
    SetPictureWindow(window, picture);
  }
  SetPictureToDefaults(picture);
  *error = mask ? ChangePicture(picture, mask, values, nullptr, client) : Success;
  if (*error == Success && ps->CreatePicture) *error = ps->CreatePicture(picture);
  if (*error != Success) {
    FreePicture(picture, 0);
    return nullptr;
  }
  return picture;
}

int ChangePicture(PicturePtr picture, Mask mask, const XID* words, const PictureValue* pointers, ClientPtr client) {
  PictureScreenPtr ps = ScreenOf(picture);
  Values values(words, pointers);
  int error = Success;
  picture->serialNumber |= kChangedSerial;
  for (Mask rest = mask; rest && error == Success;) {
    const Mask bit = rest & (~rest + 1);
    rest &= ~bit;
    picture->stateChanges |= bit;
    unsigned flag = 0;
    switch (bit) {
      case CPRepeat: {
        const uint32_t v = values.Next();
        if (v > (IsGradientPicture(picture) ? PictRepeatReflect : PictRepeatNormal)) {
          SetErrorValue(client, v);
          error = BadValue;
          break;
        }
        picture->repeat = v != PictRepeatNone;
        picture->repeatType = v;
        break;
      }
      case CPAlphaMap:
        error = ChangeAlphaMap(picture, values, client);
        break;
      case CPAlphaXOrigin:
        picture->alphaOrigin.x = static_cast<int16_t>(values.Next());
        break;
      case CPAlphaYOrigin:
        picture->alphaOrigin.y = static_cast<int16_t>(values.Next());
        break;
      case CPClipXOrigin:
        picture->clipOrigin.x = static_cast<int16_t>(values.Next());
        break;
      case CPClipYOrigin:
        picture->clipOrigin.y = static_cast<int16_t>(values.Next());
        break;
      case CPClipMask:
        error = ChangeClipMask(ps, picture, values, client);
        break;
      case CPGraphicsExposure:
        if ((error = TakeBit(values, client, &flag)) == Success) picture->graphicsExposures = flag;
        break;
      case CPSubwindowMode:
        if ((error = TakeBit(values, client, &flag)) == Success) picture->subWindowMode = flag;
        break;
      case CPPolyEdge:
        if ((error = TakeBit(values, client, &flag)) == Success) picture->polyEdge = flag;
        break;
      case CPPolyMode:
        if ((error = TakeBit(values, client, &flag)) == Success) picture->polyMode = flag;
        break;
      case CPDither:
        picture->dither = values.Next();
        break;
      case CPComponentAlpha:
        if ((error = TakeBit(values, client, &flag)) == Success) picture->componentAlpha = flag;
        break;
      default:
        SetErrorValue(client, mask);
        error = BadValue;
        break;
    }
  }
  if (ps->ChangePicture) ps->ChangePicture(picture, mask);
  return error;
}

void CopyPicture(PicturePtr source, Mask mask, PicturePtr destination) {
  PictureScreenPtr ps = ScreenOf(destination);
  destination->serialNumber |= kChangedSerial;
  destination->stateChanges |= mask;
  for (Mask rest = mask; rest;) {
    const Mask bit = rest & (~rest + 1);
    rest &= ~bit;
    switch (bit) {
      case CPRepeat:
        destination->repeat = source->repeat;
        destination->repeatType = source->repeatType;
        break;
      case CPAlphaMap:
        // An alpha map that would lead back to the destination is not
        // shared: the destination keeps its own.
        if (!AlphaMapLoops(destination, source->alphaMap)) SetAlphaMap(destination, source->alphaMap);
        break;
      case CPAlphaXOrigin:
        destination->alphaOrigin.x = source->alphaOrigin.x;
        break;
      case CPAlphaYOrigin:
        destination->alphaOrigin.y = source->alphaOrigin.y;
        break;
      case CPClipXOrigin:
        destination->clipOrigin.x = source->clipOrigin.x;
        break;
      case CPClipYOrigin:
        destination->clipOrigin.y = source->clipOrigin.y;
        break;
      case CPClipMask:
        if (source->clientClipType == CT_REGION && source->clientClip) {
          Region* copy = miRegionCreate(nullptr, 0);
          if (!miRegionCopy(copy, static_cast<Region*>(source->clientClip))) {
            miRegionDestroy(copy);
            break;
          }
          ps->ChangePictureClip(destination, CT_REGION, copy, 0);
        } else if (source->clientClipType != CT_PIXMAP) {
          ps->ChangePictureClip(destination, CT_NONE, nullptr, 0);
        }
        break;
      case CPGraphicsExposure:
        destination->graphicsExposures = source->graphicsExposures;
        break;
      case CPSubwindowMode:
        destination->subWindowMode = source->subWindowMode;
        break;
      case CPPolyEdge:
        destination->polyEdge = source->polyEdge;
        break;
      case CPPolyMode:
        destination->polyMode = source->polyMode;
        break;
      case CPDither:
        destination->dither = source->dither;
        break;
      case CPComponentAlpha:
        destination->componentAlpha = source->componentAlpha;
        break;
    }
  }
  if (ps->ChangePicture) ps->ChangePicture(destination, mask);
}

// ---- Client clips and transforms ----------------------------------------------------

namespace {

int InstallClipRegion(PicturePtr picture, int xOrigin, int yOrigin, Region* region) {
  PictureScreenPtr ps = ScreenOf(picture);
  const int result = ps->ChangePictureClip(picture, region ? CT_REGION : CT_NONE, region, 0);
  if (result == Success) {
    picture->clipOrigin = {static_cast<int16_t>(xOrigin), static_cast<int16_t>(yOrigin)};
    picture->stateChanges |= CPClipXOrigin | CPClipYOrigin | CPClipMask;
    picture->serialNumber |= kChangedSerial;
  }
  return result;
}

}  // namespace

int SetPictureClipRects(PicturePtr picture, int xOrigin, int yOrigin, int nRect, const xRectangle* rects) {
  Region* region = miRectsToRegion(nRect, rects, CT_UNSORTED);
  if (!region || miRegionBroken(region)) {
    if (region) miRegionDestroy(region);
    return BadAlloc;
  }
  return InstallClipRegion(picture, xOrigin, yOrigin, region);
}

int SetPictureClipRegion(PicturePtr picture, int xOrigin, int yOrigin, Region* region) {
  Region* copy = nullptr;
  if (region) {
    copy = miRegionCreate(&region->extents, 0);
    if (!copy || miRegionBroken(copy) || !miRegionCopy(copy, region)) {
      if (copy) miRegionDestroy(copy);
      return BadAlloc;
    }
  }
  return InstallClipRegion(picture, xOrigin, yOrigin, copy);
}

int SetPictureTransform(PicturePtr picture, const PictTransform* transform) {
  static const PictTransform identity = {{{xFixed1, 0, 0}, {0, xFixed1, 0}, {0, 0, xFixed1}}};
  if (transform && std::memcmp(transform, &identity, sizeof(PictTransform)) == 0) transform = nullptr;
  if (transform) {
    if (!picture->transform) {
      picture->transform = static_cast<PictTransform*>(Xalloc(sizeof(PictTransform)));
      if (!picture->transform) return BadAlloc;
    }
    *picture->transform = *transform;
  } else {
    Xfree(picture->transform);
    picture->transform = nullptr;
  }
  picture->serialNumber |= kChangedSerial;
  return Success;
}

bool PictureTransformPoint(const PictTransform* transform, PictVector* vector) {
  int64_t result[3];
  for (int j = 0; j < 3; j++) {
    int64_t sum = 0;
    for (int i = 0; i < 3; i++)
      sum += (static_cast<int64_t>(transform->matrix[j][i]) * vector->vector[i]) >> 16;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    result[j] = sum;
  }
  if (!result[2]) return false;
  for (int j = 0; j < 2; j++) {
    // (value << 16) / w, the shift done as a multiplication: a negative
    // value may not be shifted.
    const int64_t v = result[j] * 65536 / result[2];
    if (v < INT32_MIN || v > INT32_MAX) return false;
    vector->vector[j] = static_cast<xFixed>(v);
  }
  vector->vector[2] = xFixed1;
  return true;
}

// ---- Validation and freeing ------------------------------------------------------------

namespace {

void ValidateOnePicture(PicturePtr picture) {
  if (picture->serialNumber == picture->pDrawable->serialNumber) return;
  PictureScreenPtr ps = ScreenOf(picture);
  if (ps->ValidatePicture) ps->ValidatePicture(picture, picture->stateChanges);
  picture->stateChanges = 0;
  picture->serialNumber = picture->pDrawable->serialNumber;
}

}  // namespace

void ValidatePicture(PicturePtr picture) {
  ValidateOnePicture(picture);
  if (picture->alphaMap) ValidateOnePicture(picture->alphaMap);
}

int FreePicture(void* value, XID) {
  auto* picture = static_cast<PicturePtr>(value);
  if (!picture || --picture->refcnt > 0) return Success;
  PictureScreenPtr ps = ScreenOf(picture);
  if (picture->alphaMap) FreePicture(picture->alphaMap, 0);
  if (ps && ps->DestroyPicture) ps->DestroyPicture(picture);
  if (ps && ps->DestroyPictureClip) ps->DestroyPictureClip(picture);
  Xfree(picture->transform);
  Xfree(picture->filter_params);
  Xfree(picture->gradient);
  DrawablePtr drawable = picture->pDrawable;
  if (drawable->type == DRAWABLE_WINDOW) {
    auto* window = reinterpret_cast<WindowPtr>(drawable);
    PicturePtr* link = nullptr;
    if (GetPictureWindow(window) == picture) {
      SetPictureWindow(window, picture->pNext);
    } else {
      for (PicturePtr p = GetPictureWindow(window); p; p = p->pNext)
        if (p->pNext == picture) link = &p->pNext;
      if (link) *link = picture->pNext;
    }
  } else {
    ReleasePixmap(reinterpret_cast<PixmapPtr>(drawable));
  }
  Xfree(picture);
  return Success;
}

bool PictureDestroyWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  PictureScreenPtr ps = GetPictureScreen(screen);
  while (PicturePtr picture = GetPictureWindow(window)) {
    SetPictureWindow(window, picture->pNext);
    picture->pNext = nullptr;
    if (picture->id) FreeResource(picture->id, PictureType);
    FreePicture(picture, 0);
  }
  Unwrapped below(ps->DestroyWindow);
  return screen->DestroyWindow(window);
}

// ---- Drawing entry points --------------------------------------------------------------
// A procedure the renderer left empty draws nothing.

void CompositePicture(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                      int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  ValidatePicture(src);
  if (mask) ValidatePicture(mask);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->Composite)
    draw(op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void CompositeGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                     int16_t ySrc, int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  ValidatePicture(src);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->Glyphs) draw(op, src, dst, maskFormat, xSrc, ySrc, nlist, lists, glyphs);
}

void CompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect, const xRectangle* rects) {
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->CompositeRects) draw(op, dst, color, nRect, rects);
}

void CompositeTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                         int16_t ySrc, int ntrap, const xTrapezoid* traps) {
  ValidatePicture(src);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->Trapezoids) draw(op, src, dst, maskFormat, xSrc, ySrc, ntrap, traps);
}

void CompositeTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                        int16_t ySrc, int ntri, const xTriangle* tris) {
  ValidatePicture(src);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->Triangles) draw(op, src, dst, maskFormat, xSrc, ySrc, ntri, tris);
}

void CompositeTriStrip(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                       int16_t ySrc, int npoint, const xPointFixed* points) {
  ValidatePicture(src);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->TriStrip) draw(op, src, dst, maskFormat, xSrc, ySrc, npoint, points);
}

void CompositeTriFan(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                     int16_t ySrc, int npoint, const xPointFixed* points) {
  ValidatePicture(src);
  ValidatePicture(dst);
  if (auto draw = ScreenOf(dst)->TriFan) draw(op, src, dst, maskFormat, xSrc, ySrc, npoint, points);
}

void AddTraps(PicturePtr picture, int16_t xOff, int16_t yOff, int ntrap, const xTrap* traps) {
  ValidatePicture(picture);
  if (auto draw = ScreenOf(picture)->AddTraps) draw(picture, xOff, yOff, ntrap, traps);
}

// The composite wrapper's Render side: a picture of a window with a pixmap
// gets a backing picture on that pixmap, kept in step with it at every
// validation, and the Render drawing procedures use the backing pictures
// with coordinates moved into the pixmap.
#include <cstring>

#include "render/glyph.h"
#include "miext/cw/cw_internal.h"
#include "os/os.h"
#include "proto/renderproto.h"

namespace {

CwScreenRec* ScreenRec(PicturePtr picture) { return cwScreenKey.Get(picture->pDrawable->pScreen); }

CwPictureRec* RecordOf(PicturePtr picture) {
  return picture && picture->devPrivates ? cwPictureKey.Get(picture) : nullptr;
}

void FreeRecord(PicturePtr picture) {
  CwPictureRec* rec = RecordOf(picture);
  if (!rec) return;
  FreePicture(rec->backing, 0);
  Xfree(rec);
  cwPictureKey.Set(picture, nullptr);
}

void cwDestroyPicture(PicturePtr picture) {
  FreeRecord(picture);
  ScreenPtr screen = picture->pDrawable->pScreen;
  Unwrapped below(ScreenRec(picture)->DestroyPicture);
  if (PictureScreenPtr ps = GetPictureScreen(screen); ps->DestroyPicture) ps->DestroyPicture(picture);
}

void cwChangePicture(PicturePtr picture, Mask mask) {
  {
    Unwrapped below(ScreenRec(picture)->ChangePicture);
    if (PictureScreenPtr ps = GetPictureScreen(picture->pDrawable->pScreen); ps->ChangePicture)
      ps->ChangePicture(picture, mask);
  }
  if (CwPictureRec* rec = RecordOf(picture)) rec->stateChanges |= mask;
}

constexpr uint32_t kClipBits = CPClipXOrigin | CPClipYOrigin | CPClipMask;

void cwValidatePicture(PicturePtr picture, Mask mask) {
  DrawablePtr drawable = picture->pDrawable;
  {
    Unwrapped below(ScreenRec(picture)->ValidatePicture);
    if (PictureScreenPtr ps = GetPictureScreen(drawable->pScreen); ps->ValidatePicture)
      ps->ValidatePicture(picture, mask);
  }
  int dx, dy;
  DrawablePtr backing = cwGetBackingDrawable(drawable, &dx, &dy);
  if (backing == drawable) {
    FreeRecord(picture);
    return;
  }
  CwPictureRec* rec = RecordOf(picture);
  // The window got a new pixmap.
  if (rec && rec->backing->pDrawable != backing) {
    FreeRecord(picture);
    rec = nullptr;
  }
  if (!rec) {
    rec = static_cast<CwPictureRec*>(Xcalloc(sizeof(CwPictureRec)));
    if (!rec) return;
    int error = Success;
    rec->backing = CreatePicture(0, backing, picture->pFormat, 0, nullptr, serverClient, &error);
    if (!rec->backing) {
      Xfree(rec);
      return;
    }
    cwBackingKey.Set(rec->backing, picture);
    rec->stateChanges = CPAllChanges;
    cwPictureKey.Set(picture, rec);
  }
  PicturePtr back = rec->backing;
  SetPictureTransform(back, picture->transform);
  if (picture->filter != back->filter || picture->filter_nparams > 0) {
    if (const char* name = PictureGetFilterName(picture->filter))
      SetPictureFilter(back, name, static_cast<int>(std::strlen(name)), picture->filter_params,
                       picture->filter_nparams);
  }
  rec->stateChanges |= mask;
  if (drawable->serialNumber != rec->serialNumber || (rec->stateChanges & kClipBits)) {
    SetPictureClipRegion(back, dx - drawable->x, dy - drawable->y, picture->pCompositeClip);
    rec->serialNumber = drawable->serialNumber;
    rec->stateChanges &= ~kClipBits;
  }
  CopyPicture(picture, rec->stateChanges, back);
  ValidatePicture(back);
}

// A picture as the drawing below sees it: the backing picture with its
// offsets, or the picture itself with none.
struct Backed {
  explicit Backed(PicturePtr picture) : picture(picture) {
    CwPictureRec* rec = RecordOf(picture);
    if (!rec || !picture->pDrawable) return;
    cwGetBackingDrawable(picture->pDrawable, &dx, &dy);
    this->picture = rec->backing;
  }
  PicturePtr picture;
  int dx = 0, dy = 0;
  int16_t X(int16_t x) const { return static_cast<int16_t>(x + dx); }
  int16_t Y(int16_t y) const { return static_cast<int16_t>(y + dy); }
  xFixed FixedX(xFixed x) const { return x + static_cast<xFixed>(static_cast<uint32_t>(dx) << 16); }
  xFixed FixedY(xFixed y) const { return y + static_cast<xFixed>(static_cast<uint32_t>(dy) << 16); }
  bool Moved() const { return dx || dy; }
  void Move(xPointFixed& p) const {
    p.x = FixedX(p.x);
    p.y = FixedY(p.y);
  }
};

PictureScreenPtr Ps(PicturePtr picture) { return GetPictureScreen(picture->pDrawable->pScreen); }

void cwComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                 int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  const Backed s(src), m(mask), d(dst);
  Unwrapped below(ScreenRec(dst)->Composite);
  Ps(dst)->Composite(op & 0xff, s.picture, m.picture, d.picture, s.X(xSrc), s.Y(ySrc), m.X(xMask), m.Y(yMask),
                     d.X(xDst), d.Y(yDst), width, height);
}

void cwGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int nlist, GlyphListPtr lists, GlyphPtr* glyphs) {
  const Backed s(src), d(dst);
  if (nlist > 0) {
    lists[0].xOff = d.X(lists[0].xOff);
    lists[0].yOff = d.Y(lists[0].yOff);
  }
  Unwrapped below(ScreenRec(dst)->Glyphs);
  Ps(dst)->Glyphs(op & 0xff, s.picture, d.picture, maskFormat, s.X(xSrc), s.Y(ySrc), nlist, lists, glyphs);
}

// The procedures below take their shapes as constant arrays: moved ones
// are a copy, so that nothing the caller holds is written. Null without
// memory, when nothing is drawn.
template <class T, class MoveOne>
T* MovedCopy(const T* items, int count, MoveOne move) {
  if (count <= 0) return nullptr;
  auto* copy = static_cast<T*>(Xalloc(static_cast<unsigned long>(count) * sizeof(T)));
  if (!copy) return nullptr;
  for (int i = 0; i < count; i++) {
    copy[i] = items[i];
    move(copy[i]);
  }
  return copy;
}

void cwCompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect, const xRectangle* rects) {
  const Backed d(dst);
  xRectangle* moved = nullptr;
  if (d.Moved()) {
    moved = MovedCopy(rects, nRect, [&](xRectangle& r) {
      r.x = d.X(r.x);
      r.y = d.Y(r.y);
    });
    if (!moved) return;
  }
  Unwrapped below(ScreenRec(dst)->CompositeRects);
  Ps(dst)->CompositeRects(op & 0xff, d.picture, color, nRect, moved ? moved : rects);
  Xfree(moved);
}

void cwTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                  int ntrap, const xTrapezoid* traps) {
  const Backed s(src), d(dst);
  xTrapezoid* moved = nullptr;
  if (d.Moved()) {
    moved = MovedCopy(traps, ntrap, [&](xTrapezoid& t) {
      t.top = d.FixedY(t.top);
      t.bottom = d.FixedY(t.bottom);
      d.Move(t.left.p1);
      d.Move(t.left.p2);
      d.Move(t.right.p1);
      d.Move(t.right.p2);
    });
    if (!moved) return;
  }
  Unwrapped below(ScreenRec(dst)->Trapezoids);
  Ps(dst)->Trapezoids(op & 0xff, s.picture, d.picture, maskFormat, s.X(xSrc), s.Y(ySrc), ntrap,
                      moved ? moved : traps);
  Xfree(moved);
}

void cwTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                 int ntri, const xTriangle* tris) {
  const Backed s(src), d(dst);
  xTriangle* moved = nullptr;
  if (d.Moved()) {
    moved = MovedCopy(tris, ntri, [&](xTriangle& t) {
      d.Move(t.p1);
      d.Move(t.p2);
      d.Move(t.p3);
    });
    if (!moved) return;
  }
  Unwrapped below(ScreenRec(dst)->Triangles);
  Ps(dst)->Triangles(op & 0xff, s.picture, d.picture, maskFormat, s.X(xSrc), s.Y(ySrc), ntri, moved ? moved : tris);
  Xfree(moved);
}

// TriStrip and TriFan: every point moves.
template <Wrap<TriStripProcPtr> CwScreenRec::*Slot, TriStripProcPtr PictureScreenRec::*Proc>
void cwPoints(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int npoint, const xPointFixed* points) {
  const Backed s(src), d(dst);
  xPointFixed* moved = nullptr;
  if (d.Moved()) {
    moved = MovedCopy(points, npoint, [&](xPointFixed& p) { d.Move(p); });
    if (!moved) return;
  }
  Unwrapped below(ScreenRec(dst)->*Slot);
  (Ps(dst)->*Proc)(op & 0xff, s.picture, d.picture, maskFormat, s.X(xSrc), s.Y(ySrc), npoint,
                   moved ? moved : points);
  Xfree(moved);
}

// AddTraps and AddTriangles: the shapes are placed at the offsets, which
// move instead of every point.
template <class Shape, Wrap<void (*)(PicturePtr, int16_t, int16_t, int, const Shape*)> CwScreenRec::*Slot,
          void (*PictureScreenRec::*Proc)(PicturePtr, int16_t, int16_t, int, const Shape*)>
void cwAddShapes(PicturePtr picture, int16_t xOff, int16_t yOff, int count, const Shape* shapes) {
  const Backed d(picture);
  Unwrapped below(ScreenRec(picture)->*Slot);
  (Ps(picture)->*Proc)(d.picture, d.X(xOff), d.Y(yOff), count, shapes);
}

}  // namespace

bool cwIsBackingPicture(PictureRec* picture) {
  return picture && picture->pDrawable && cwInstalled(picture->pDrawable->pScreen) && cwBackingKey.Get(picture);
}

void cwInitializeRender(ScreenPtr screen) {
  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (!ps) return;
  CwScreenRec* rec = cwScreenKey.Get(screen);
  WrapChain& chain = ps->wraps;
  WrapSlot(chain, ps->DestroyPicture, rec->DestroyPicture, cwDestroyPicture);
  WrapSlot(chain, ps->ChangePicture, rec->ChangePicture, cwChangePicture);
  WrapSlot(chain, ps->ValidatePicture, rec->ValidatePicture, cwValidatePicture);
  WrapSlot(chain, ps->Composite, rec->Composite, cwComposite);
  WrapSlot(chain, ps->Glyphs, rec->Glyphs, cwGlyphs);
  WrapSlot(chain, ps->CompositeRects, rec->CompositeRects, cwCompositeRects);
  WrapSlot(chain, ps->Trapezoids, rec->Trapezoids, cwTrapezoids);
  WrapSlot(chain, ps->Triangles, rec->Triangles, cwTriangles);
  WrapSlot(chain, ps->TriStrip, rec->TriStrip, cwPoints<&CwScreenRec::TriStrip, &PictureScreenRec::TriStrip>);
  WrapSlot(chain, ps->TriFan, rec->TriFan, cwPoints<&CwScreenRec::TriFan, &PictureScreenRec::TriFan>);
  // A screen may draw no shapes into alpha pictures at all.
  if (ps->AddTraps)
    WrapSlot(chain, ps->AddTraps, rec->AddTraps,
             cwAddShapes<xTrap, &CwScreenRec::AddTraps, &PictureScreenRec::AddTraps>);
  if (ps->AddTriangles)
    WrapSlot(chain, ps->AddTriangles, rec->AddTriangles,
             cwAddShapes<xTriangle, &CwScreenRec::AddTriangles, &PictureScreenRec::AddTriangles>);
}

void cwFiniRender(ScreenPtr screen) {
  PictureScreenPtr ps = PictureScreenPrivateIndex < 0 ? nullptr : GetPictureScreenIfSet(screen);
  if (!ps) return;
  CwScreenRec* rec = cwScreenKey.Get(screen);
  WrapChain& chain = ps->wraps;
  UnwrapSlot(chain, rec->DestroyPicture);
  UnwrapSlot(chain, rec->ChangePicture);
  UnwrapSlot(chain, rec->ValidatePicture);
  UnwrapSlot(chain, rec->Composite);
  UnwrapSlot(chain, rec->Glyphs);
  UnwrapSlot(chain, rec->CompositeRects);
  UnwrapSlot(chain, rec->Trapezoids);
  UnwrapSlot(chain, rec->Triangles);
  UnwrapSlot(chain, rec->TriStrip);
  UnwrapSlot(chain, rec->TriFan);
  UnwrapSlot(chain, rec->AddTraps);
  UnwrapSlot(chain, rec->AddTriangles);
}

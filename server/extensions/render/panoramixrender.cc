// RENDER's requests on XINERAMA's combined screen. Each replaying handler
// looks the logical pictures up, then runs RENDER's plain handler once per
// screen with that screen's picture (and drawable) IDs written into the
// request in place. Requests that make or change a picture run from the
// last screen to screen 0, so that screen 0, whose ID the client holds,
// comes last; drawing runs from screen 0 on. On a picture of the root
// window the request's coordinates are moved into each screen's own space.
#include "extensions/render/panoramixrender.h"

#include <cstring>

#include "dix/request.h"
#include "dix/screen.h"
#include "extensions/protocol/panoramix.h"
#include "extensions/render/render.h"
#include "extensions/render/renderpicture.h"
#include "os/os.h"
#include "proto/renderproto.h"

RESTYPE XRT_PICTURE = 0;

namespace {

// RENDER's handlers as they were before the replaying ones went in.
ProcFunc PanoramiXSaveRenderVector[RenderNumberRequests];
bool renderVectorSaved = false;

// The logical picture's type-specific word: where its pictures draw from.
enum : uint32_t {
  kPictureOfDrawable = 0,
  kPictureOfRoot = 1,
  // A solid fill or gradient: one picture, made once, that every screen
  // uses (its info holds the same ID for every screen).
  kSourcePicture = 2,
};

bool IsRootPicture(const PanoramiXRes* picture) { return picture->u.word == kPictureOfRoot; }
bool IsSourcePicture(const PanoramiXRes* picture) { return picture->u.word == kSourcePicture; }
// The screens a request on the picture runs for: a source picture is
// changed or freed once, through screen 0's ID, which is its only one.
int ScreensOf(const PanoramiXRes* picture) { return IsSourcePicture(picture) ? 1 : PanoramiXNumScreens; }

// The logical picture `id` names, looked up with the access the plain
// handler uses; else RENDER's Picture error with the ID as value.
PanoramiXRes* LookupPicture(ClientPtr client, XID id, Mask access, int* result) {
  return PanoramiXFindLogical(client, id, XRT_PICTURE, false, access, RenderErrBase + BadPicture, result);
}

ProcFunc Saved(int minor) { return PanoramiXSaveRenderVector[minor]; }

// A 16-bit coordinate moved by -origin, wrapping as the wire does.
int16_t Moved(int16_t value, int origin) { return static_cast<int16_t>(value - origin); }

// A 16.16 coordinate moved by -origin whole pixels (in unsigned arithmetic:
// the wire's values wrap).
xFixed MovedFixed(xFixed value, int origin) {
  return static_cast<xFixed>(static_cast<uint32_t>(value) - (static_cast<uint32_t>(origin) << 16));
}
void MovePoint(xPointFixed& p, int dx, int dy) {
  p.x = MovedFixed(p.x, dx);
  p.y = MovedFixed(p.y, dy);
}

// The variable data after a request's fixed part, kept so that every
// screen after the first gets it as the client sent it.
class SavedTail {
 public:
  SavedTail(uint8_t* data, uint64_t bytes) : data_(data), bytes_(bytes) {
    if (bytes_ > 0) copy_ = static_cast<uint8_t*>(Xalloc(static_cast<long>(bytes_)));
    if (copy_) std::memcpy(copy_, data_, bytes_);
  }
  ~SavedTail() { Xfree(copy_); }
  SavedTail(const SavedTail&) = delete;
  SavedTail& operator=(const SavedTail&) = delete;
  // False without data or without memory for the copy: nothing is drawn.
  bool ok() const { return copy_ != nullptr; }
  void Restore() const { std::memcpy(data_, copy_, bytes_); }

 private:
  uint8_t* data_;
  uint64_t bytes_;
  uint8_t* copy_ = nullptr;
};

// ---- Pictures --------------------------------------------------------------------------

int PanoramiXRenderCreatePicture(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreatePictureReq>(client);
  if (!stuff) return BadLength;
  auto* drawable = static_cast<PanoramiXRes*>(
      SecurityLookupIDByClass(client, stuff->drawable, XRC_DRAWABLE, SecurityWriteAccess));
  if (!drawable) return Refuse(client, BadDrawable, stuff->drawable);
  PanoramiXRes* picture = PanoramiXNewLogical(client, stuff->pid, XRT_PICTURE);
  if (!picture) return BadAlloc;
  const bool onRoot = drawable->type == XRT_WINDOW && WindowTable[0] &&
                      drawable->info[0] == WindowTable[0]->drawable.id;
  picture->u.word = onRoot ? kPictureOfRoot : kPictureOfDrawable;

  XID ids[MAXSCREENS];
  std::memcpy(ids, picture->info, sizeof(ids));

  int result = Success;
  int j = PanoramiXNumScreens - 1;
  for (; j >= 0; j--) {
    stuff->pid = ids[j];
    stuff->drawable = drawable->info[j];
    result = Saved(X_RenderCreatePicture)(client);
    if (result != Success) break;
  }
  if (result == Success) {
    // On failure the resource code has freed the record through its type.
    if (AddResource(ids[0], XRT_PICTURE, picture)) return Success;
    result = BadAlloc;
  } else {
    Xfree(picture);
  }
  // The screens done before the failure lose their pictures again, so no
  // half-made logical picture stays behind; the error value stays the
  // failing screen's.
  const XID errorValue = client->errorValue;
  for (int k = j + 1; k < PanoramiXNumScreens; k++) FreeResource(ids[k], RT_NONE);
  client->errorValue = errorValue;
  return result;
}

// CreateSolidFill and the gradients: the picture is made once, by the
// plain handler, and its logical record names it for every screen, so a
// drawing request replayed per screen finds it under each screen's ID.
template <typename Req, int Minor>
int PanoramiXRenderCreateSource(ClientPtr client) {
  auto* stuff = RequestAtLeast<Req>(client);
  if (!stuff) return BadLength;
  const XID pid = stuff->pid;
  int result = Saved(Minor)(client);
  if (result != Success) return result;
  auto* picture = static_cast<PanoramiXRes*>(Xcalloc(sizeof(PanoramiXRes)));
  if (picture) {
    picture->type = XRT_PICTURE;
    for (int j = 0; j < PanoramiXNumScreens; j++) picture->info[j] = pid;
    picture->u.word = kSourcePicture;
    // On failure the resource code has freed the record through its type.
    if (AddResource(pid, XRT_PICTURE, picture)) return Success;
  }
  // No half-made logical picture stays behind.
  FreeResource(pid, RT_NONE);
  client->errorValue = pid;
  return BadAlloc;
}

// Requests that change a picture: replayed from the last screen to screen
// 0 with each screen's picture ID.
template <typename Req, int Minor>
int ReplayOnPicture(ClientPtr client) {
  auto* stuff = RequestAtLeast<Req>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* picture = LookupPicture(client, stuff->picture, SecurityWriteAccess, &result);
  if (!picture) return result;
  for (int j = ScreensOf(picture) - 1; j >= 0; j--) {
    stuff->picture = picture->info[j];
    result = Saved(Minor)(client);
    if (result != Success) break;
  }
  return result;
}

int PanoramiXRenderChangePicture(ClientPtr client) {
  return ReplayOnPicture<xRenderChangePictureReq, X_RenderChangePicture>(client);
}
int PanoramiXRenderSetPictureClipRectangles(ClientPtr client) {
  return ReplayOnPicture<xRenderSetPictureClipRectanglesReq, X_RenderSetPictureClipRectangles>(client);
}
int PanoramiXRenderSetPictureTransform(ClientPtr client) {
  return ReplayOnPicture<xRenderSetPictureTransformReq, X_RenderSetPictureTransform>(client);
}
int PanoramiXRenderSetPictureFilter(ClientPtr client) {
  return ReplayOnPicture<xRenderSetPictureFilterReq, X_RenderSetPictureFilter>(client);
}

int PanoramiXRenderFreePicture(ClientPtr client) {
  auto* stuff = RequestExact<xRenderFreePictureReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->picture;
  int result = Success;
  PanoramiXRes* picture = LookupPicture(client, stuff->picture, SecurityDestroyAccess, &result);
  if (!picture) return result;
  // Screen 0 comes last: freeing its ID frees the logical picture too,
  // which shares it.
  XID info[MAXSCREENS];
  std::memcpy(info, picture->info, sizeof(info));
  for (int j = ScreensOf(picture) - 1; j >= 0; j--) {
    stuff->picture = info[j];
    result = Saved(X_RenderFreePicture)(client);
    if (result != Success) break;
  }
  return result;
}

// ---- Drawing ---------------------------------------------------------------------------
// A drawing request runs on every screen, except into a source picture
// (a solid fill is a picture one may draw into): that exists once.

int PanoramiXRenderComposite(ClientPtr client) {
  auto* stuff = RequestExact<xRenderCompositeReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* src = LookupPicture(client, stuff->src, SecurityReadAccess, &result);
  if (!src) return result;
  PanoramiXRes* mask = nullptr;
  if (stuff->mask && !(mask = LookupPicture(client, stuff->mask, SecurityReadAccess, &result))) return result;
  PanoramiXRes* dst = LookupPicture(client, stuff->dst, SecurityWriteAccess, &result);
  if (!dst) return result;
  const xRenderCompositeReq sent = *stuff;
  for (int j = 0; j < ScreensOf(dst); j++) {
    const PanoramiXData& origin = panoramiXdataPtr[j];
    stuff->src = src->info[j];
    if (IsRootPicture(src)) {
      stuff->xSrc = Moved(sent.xSrc, origin.x);
      stuff->ySrc = Moved(sent.ySrc, origin.y);
    }
    if (mask) {
      stuff->mask = mask->info[j];
      if (IsRootPicture(mask)) {
        stuff->xMask = Moved(sent.xMask, origin.x);
        stuff->yMask = Moved(sent.yMask, origin.y);
      }
    }
    stuff->dst = dst->info[j];
    if (IsRootPicture(dst)) {
      stuff->xDst = Moved(sent.xDst, origin.x);
      stuff->yDst = Moved(sent.yDst, origin.y);
    }
    result = Saved(X_RenderComposite)(client);
    if (result != Success) break;
  }
  return result;
}

// CompositeGlyphs8, 16 and 32. The glyphs are placed from the first run's
// deltas on, so moving those moves the whole string.
int PanoramiXRenderCompositeGlyphs(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCompositeGlyphsReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* src = LookupPicture(client, stuff->src, SecurityReadAccess, &result);
  if (!src) return result;
  PanoramiXRes* dst = LookupPicture(client, stuff->dst, SecurityWriteAccess, &result);
  if (!dst) return result;
  const uint64_t bytes = RequestTailBytes<xRenderCompositeGlyphsReq>(client);
  // Without an item nothing would be drawn.
  if (bytes < sizeof(xGlyphElt)) return Success;
  // The first run: an item that switches glyph sets places nothing (its
  // deltas are not used), so the run is the first item of another length.
  uint8_t* const items = RequestTail(stuff);
  xGlyphElt* run = nullptr;
  for (uint64_t at = 0; bytes - at >= sizeof(xGlyphElt);) {
    auto* elt = reinterpret_cast<xGlyphElt*>(items + at);
    if (elt->len != GlyphEltSwitchSet) {
      run = elt;
      break;
    }
    at += sizeof(xGlyphElt) + sizeof(uint32_t);
    if (at > bytes) break;
  }
  const int16_t xSrc = stuff->xSrc, ySrc = stuff->ySrc;
  const int16_t deltaX = run ? run->deltax : 0, deltaY = run ? run->deltay : 0;
  const int minor = stuff->renderReqType;
  for (int j = 0; j < ScreensOf(dst); j++) {
    const PanoramiXData& origin = panoramiXdataPtr[j];
    stuff->src = src->info[j];
    if (IsRootPicture(src)) {
      stuff->xSrc = Moved(xSrc, origin.x);
      stuff->ySrc = Moved(ySrc, origin.y);
    }
    stuff->dst = dst->info[j];
    if (run && IsRootPicture(dst)) {
      run->deltax = Moved(deltaX, origin.x);
      run->deltay = Moved(deltaY, origin.y);
    }
    result = Saved(minor)(client);
    if (result != Success) break;
  }
  return result;
}

int PanoramiXRenderFillRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderFillRectanglesReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* dst = LookupPicture(client, stuff->dst, SecurityWriteAccess, &result);
  if (!dst) return result;
  uint8_t* const data = RequestTail(stuff);
  const uint64_t bytes = RequestTailBytes<xRenderFillRectanglesReq>(client);
  const SavedTail saved(data, bytes);
  if (!saved.ok()) return Success;
  const uint64_t n = bytes / sizeof(xRectangle);
  for (int j = 0; j < ScreensOf(dst); j++) {
    const PanoramiXData& origin = panoramiXdataPtr[j];
    if (j > 0) saved.Restore();
    if (IsRootPicture(dst) && (origin.x || origin.y)) {
      auto* rects = reinterpret_cast<xRectangle*>(data);
      for (uint64_t i = 0; i < n; i++) {
        rects[i].x = Moved(rects[i].x, origin.x);
        rects[i].y = Moved(rects[i].y, origin.y);
      }
    }
    stuff->dst = dst->info[j];
    result = Saved(X_RenderFillRectangles)(client);
    if (result != Success) break;
  }
  return result;
}

// Trapezoids, triangles, strips and fans: `Move` moves the whole items of
// the data into a screen's space.
using MoveShapes = void (*)(uint8_t* data, uint64_t bytes, int dx, int dy);

void MoveTrapezoids(uint8_t* data, uint64_t bytes, int dx, int dy) {
  auto* traps = reinterpret_cast<xTrapezoid*>(data);
  for (uint64_t i = 0; i < bytes / sizeof(xTrapezoid); i++) {
    traps[i].top = MovedFixed(traps[i].top, dy);
    traps[i].bottom = MovedFixed(traps[i].bottom, dy);
    for (xLineFixed* line : {&traps[i].left, &traps[i].right}) {
      MovePoint(line->p1, dx, dy);
      MovePoint(line->p2, dx, dy);
    }
  }
}

void MoveTriangles(uint8_t* data, uint64_t bytes, int dx, int dy) {
  auto* triangles = reinterpret_cast<xTriangle*>(data);
  for (uint64_t i = 0; i < bytes / sizeof(xTriangle); i++)
    for (xPointFixed* p : {&triangles[i].p1, &triangles[i].p2, &triangles[i].p3}) MovePoint(*p, dx, dy);
}

void MovePoints(uint8_t* data, uint64_t bytes, int dx, int dy) {
  auto* points = reinterpret_cast<xPointFixed*>(data);
  for (uint64_t i = 0; i < bytes / sizeof(xPointFixed); i++) MovePoint(points[i], dx, dy);
}

template <int Minor, MoveShapes Move>
int PanoramiXRenderShapes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderTrapezoidsReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* src = LookupPicture(client, stuff->src, SecurityReadAccess, &result);
  if (!src) return result;
  PanoramiXRes* dst = LookupPicture(client, stuff->dst, SecurityWriteAccess, &result);
  if (!dst) return result;
  uint8_t* const data = RequestTail(stuff);
  const uint64_t bytes = RequestTailBytes<xRenderTrapezoidsReq>(client);
  const SavedTail saved(data, bytes);
  if (!saved.ok()) return Success;
  for (int j = 0; j < ScreensOf(dst); j++) {
    const PanoramiXData& origin = panoramiXdataPtr[j];
    if (j > 0) saved.Restore();
    if (IsRootPicture(dst) && (origin.x || origin.y)) Move(data, bytes, origin.x, origin.y);
    stuff->src = src->info[j];
    stuff->dst = dst->info[j];
    result = Saved(Minor)(client);
    if (result != Success) break;
  }
  return result;
}

// AddTraps moves a root picture's traps by the offsets plus the screen's
// origin, the other way from the drawing requests above.
int PanoramiXRenderAddTraps(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderAddTrapsReq>(client);
  if (!stuff) return BadLength;
  int result = Success;
  PanoramiXRes* picture = LookupPicture(client, stuff->picture, SecurityWriteAccess, &result);
  if (!picture) return result;
  uint8_t* const data = RequestTail(stuff);
  const SavedTail saved(data, RequestTailBytes<xRenderAddTrapsReq>(client));
  if (!saved.ok()) return Success;
  const int16_t xOff = stuff->xOff, yOff = stuff->yOff;
  for (int j = 0; j < ScreensOf(picture); j++) {
    const PanoramiXData& origin = panoramiXdataPtr[j];
    if (j > 0) saved.Restore();
    if (IsRootPicture(picture)) {
      stuff->xOff = static_cast<int16_t>(xOff + origin.x);
      stuff->yOff = static_cast<int16_t>(yOff + origin.y);
    }
    stuff->picture = picture->info[j];
    result = Saved(X_RenderAddTraps)(client);
    if (result != Success) break;
  }
  return result;
}

}  // namespace

void PanoramiXRenderInit() {
  XRT_PICTURE = CreateNewResourceType(XineramaDeleteResource);
  for (int i = 0; i < RenderNumberRequests; i++) PanoramiXSaveRenderVector[i] = ProcRenderVector[i];
  renderVectorSaved = true;
  struct Replacement {
    int minor;
    ProcFunc proc;
  };
  const Replacement replacements[] = {
      {X_RenderCreatePicture, PanoramiXRenderCreatePicture},
      {X_RenderChangePicture, PanoramiXRenderChangePicture},
      {X_RenderSetPictureClipRectangles, PanoramiXRenderSetPictureClipRectangles},
      {X_RenderFreePicture, PanoramiXRenderFreePicture},
      {X_RenderComposite, PanoramiXRenderComposite},
      {X_RenderTrapezoids, PanoramiXRenderShapes<X_RenderTrapezoids, MoveTrapezoids>},
      {X_RenderTriangles, PanoramiXRenderShapes<X_RenderTriangles, MoveTriangles>},
      {X_RenderTriStrip, PanoramiXRenderShapes<X_RenderTriStrip, MovePoints>},
      {X_RenderTriFan, PanoramiXRenderShapes<X_RenderTriFan, MovePoints>},
      {X_RenderCompositeGlyphs8, PanoramiXRenderCompositeGlyphs},
      {X_RenderCompositeGlyphs16, PanoramiXRenderCompositeGlyphs},
      {X_RenderCompositeGlyphs32, PanoramiXRenderCompositeGlyphs},
      {X_RenderFillRectangles, PanoramiXRenderFillRectangles},
      {X_RenderSetPictureTransform, PanoramiXRenderSetPictureTransform},
      {X_RenderSetPictureFilter, PanoramiXRenderSetPictureFilter},
      {X_RenderAddTraps, PanoramiXRenderAddTraps},
      {X_RenderCreateSolidFill, PanoramiXRenderCreateSource<xRenderCreateSolidFillReq, X_RenderCreateSolidFill>},
      {X_RenderCreateLinearGradient,
       PanoramiXRenderCreateSource<xRenderCreateLinearGradientReq, X_RenderCreateLinearGradient>},
      {X_RenderCreateRadialGradient,
       PanoramiXRenderCreateSource<xRenderCreateRadialGradientReq, X_RenderCreateRadialGradient>},
      {X_RenderCreateConicalGradient,
       PanoramiXRenderCreateSource<xRenderCreateConicalGradientReq, X_RenderCreateConicalGradient>},
  };
  for (const Replacement& r : replacements) ProcRenderVector[r.minor] = r.proc;
}

void PanoramiXRenderReset() {
  // XINERAMA may close down without having started RENDER's part.
  if (!renderVectorSaved) return;
  for (int i = 0; i < RenderNumberRequests; i++) ProcRenderVector[i] = PanoramiXSaveRenderVector[i];
  renderVectorSaved = false;
}

// RENDER requests on pictures (create, change, clip, transform, filter,
// free) and the drawing requests (composite, shapes, filled rectangles,
// traps). Each checks its request in a fixed order and reports the first
// fault; the drawing itself is the compositing core's.
#include "extensions/render/renderpicture.h"

#include <climits>

#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/renderproto.h"
#include "windows/drawing/pixmap.h"

int RenderErrBase = 0;

bool RenderValidOperator(ClientPtr client, uint8_t op) {
  const bool valid = op <= PictOpMaximum || (op >= PictOpDisjointMinimum && op <= PictOpDisjointMaximum) ||
                     (op >= PictOpConjointMinimum && op <= PictOpConjointMaximum);
  if (!valid) client->errorValue = op;
  return valid;
}

PicturePtr RenderLookupPicture(ClientPtr client, XID id, Mask access, int* error) {
  auto* picture = static_cast<PicturePtr>(SecurityLookupIDByType(client, id, PictureType, access));
  if (!picture) {
    client->errorValue = id;
    *error = RenderErrBase + BadPicture;
  }
  return picture;
}

PicturePtr RenderLookupPixelPicture(ClientPtr client, XID id, Mask access, int* error) {
  PicturePtr picture = RenderLookupPicture(client, id, access, error);
  if (picture && IsGradientPicture(picture)) {
    client->errorValue = id;
    *error = BadMatch;
    return nullptr;
  }
  return picture;
}

PictFormatPtr RenderLookupFormat(ClientPtr client, XID id, int* error) {
  auto* format = static_cast<PictFormatPtr>(SecurityLookupIDByType(client, id, PictFormatType, SecurityReadAccess));
  if (!format) {
    client->errorValue = id;
    *error = RenderErrBase + BadPictFormat;
  }
  return format;
}

DrawablePtr RenderLookupDrawable(ClientPtr client, XID id, Mask access, int* error) {
  DrawablePtr drawable;
  if (id != INVALID && client->trustLevel == XSecurityClientTrusted && client->lastDrawableId == id)
    drawable = client->lastDrawable;
  else
    drawable = static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, access));
  if (!drawable) {
    client->errorValue = id;
    *error = BadDrawable;
    return nullptr;
  }
  if (drawable->type == UNDRAWABLE_WINDOW) {
    *error = BadMatch;
    return nullptr;
  }
  return drawable;
}

bool RenderSameScreen(PicturePtr source, PicturePtr dst) {
  return source->sourceOnly || source->pDrawable->pScreen == dst->pDrawable->pScreen;
}

namespace {

// The error a request that changed something answers: the client's write
// status when that failed, else the operation's own result.
int WriteStatusOr(ClientPtr client, int result) {
  return client->closeException != Success ? client->closeException : result;
}

// The screen of pictures that name no drawable: the first with Render.
ScreenPtr FirstRenderScreen() {
  for (int s = 0; s < screenInfo.numScreens; s++)
    if (GetPictureScreenIfSet(screenInfo.screens[s])) return screenInfo.screens[s];
  return nullptr;
}

// Whole items of `size` bytes after the fixed part; false (BadLength) when
// the bytes are not a whole number of them or too many to count.
template <typename Req>
bool CountItems(ClientPtr client, uint64_t size, int* count) {
  const uint64_t bytes = RequestTailBytes<Req>(client);
  if (bytes % size != 0 || bytes / size > INT_MAX) return false;
  *count = static_cast<int>(bytes / size);
  return true;
}

// Trapezoids, triangles, strips and fans: the operator, the source, the
// destination on its screen and the mask format, then whole shapes.
template <typename Item>
using ShapeDraw = void (*)(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc,
                           int16_t ySrc, int n, const Item* items);

template <typename Item, ShapeDraw<Item> Draw, int MinItems>
int ProcRenderShapes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderTrapezoidsReq>(client);
  if (!stuff) return BadLength;
  if (!RenderValidOperator(client, stuff->op)) return BadValue;
  int error = Success;
  PicturePtr src = RenderLookupPicture(client, stuff->src, SecurityReadAccess, &error);
  if (!src) return error;
  PicturePtr dst = RenderLookupPixelPicture(client, stuff->dst, SecurityWriteAccess, &error);
  if (!dst) return error;
  if (!RenderSameScreen(src, dst)) return BadMatch;
  PictFormatPtr maskFormat = nullptr;
  if (stuff->maskFormat && !(maskFormat = RenderLookupFormat(client, stuff->maskFormat, &error))) return error;
  int n;
  if (!CountItems<xRenderTrapezoidsReq>(client, sizeof(Item), &n)) return BadLength;
  if (n >= MinItems)
    Draw(stuff->op, src, dst, maskFormat, stuff->xSrc, stuff->ySrc, n,
         reinterpret_cast<const Item*>(RequestTail(stuff)));
  return client->closeException;
}

PictTransform FromWire(const xRenderTransform& t) {
  return PictTransform{{{t.matrix11, t.matrix12, t.matrix13},
                        {t.matrix21, t.matrix22, t.matrix23},
                        {t.matrix31, t.matrix32, t.matrix33}}};
}

}  // namespace

int ProcRenderCreatePicture(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreatePictureReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->pid;
  if (!LegalNewID(stuff->pid, client)) return BadIDChoice;
  int error = Success;
  DrawablePtr drawable = RenderLookupDrawable(client, stuff->drawable, SecurityWriteAccess, &error);
  if (!drawable) return error;
  PictFormatPtr format = RenderLookupFormat(client, stuff->format, &error);
  if (!format) return error;
  if (format->depth != drawable->depth) return BadMatch;
  if (!RequestWithValues<xRenderCreatePictureReq>(client, stuff->mask)) return BadLength;
  PicturePtr picture = CreatePicture(stuff->pid, drawable, format, stuff->mask,
                                     reinterpret_cast<const XID*>(RequestTail(stuff)), client, &error);
  if (!picture) return error;
  // On failure the resource code frees the picture through its type.
  if (!AddResource(stuff->pid, PictureType, picture)) return BadAlloc;
  return Success;
}

namespace {

// A source picture (solid fill or gradient) of the first Render screen: a
// 1 x 1 a8r8g8b8 pixmap behind it gives it a screen and a drawable for the
// paths that look at one. The picture holds the only reference to the
// pixmap once its creator's is dropped, so the pixmap goes exactly when the
// picture does.
PicturePtr CreateSourcePicture(ClientPtr client, XID pid, Mask mask, const XID* values, int* error) {
  ScreenPtr screen = FirstRenderScreen();
  PictFormatPtr format = screen ? PictureMatchFormat(screen, 32, PICT_a8r8g8b8) : nullptr;
  if (!format) {
    *error = BadImplementation;
    return nullptr;
  }
  PixmapPtr pixmap = screen->CreatePixmap(screen, 1, 1, 32);
  if (!pixmap) {
    *error = BadAlloc;
    return nullptr;
  }
  PicturePtr picture = CreatePicture(pid, &pixmap->drawable, format, mask, values, client, error);
  screen->DestroyPixmap(pixmap);
  if (picture) picture->sourceOnly = 1;
  return picture;
}

// The stops and their colours after a gradient request's fixed part: the
// request holds exactly nStops of each (counted by dividing the length, so
// a huge count cannot overflow), each stop in [0, 1] and none below the one
// before. Then the picture with `shape` and the stops.
template <typename Req>
int CreateGradient(ClientPtr client, const Req* stuff, const PictGradient& shape, bool shapeValid) {
  constexpr uint64_t kPerStop = sizeof(xFixed) + sizeof(xRenderColor);
  const uint64_t bytes = RequestTailBytes<Req>(client);
  if (bytes % kPerStop != 0 || bytes / kPerStop != stuff->nStops) return BadLength;
  client->errorValue = stuff->pid;
  if (!LegalNewID(stuff->pid, client)) return BadIDChoice;
  if (!shapeValid) return BadValue;
  const int n = static_cast<int>(stuff->nStops);
  const auto* stops = reinterpret_cast<const xFixed*>(RequestTail(stuff));
  const auto* colors = reinterpret_cast<const xRenderColor*>(RequestTail(stuff) + uint64_t{stuff->nStops} * 4);
  for (int i = 0; i < n; i++) {
    if (stops[i] < 0 || stops[i] > xFixed1 || (i > 0 && stops[i] < stops[i - 1])) {
      client->errorValue = static_cast<XID>(stops[i]);
      return BadValue;
    }
  }
  PictGradient* gradient = AllocatePictGradient(n);
  if (!gradient) return BadAlloc;
  *gradient = shape;
  gradient->nstops = n;
  for (int i = 0; i < n; i++) gradient->stops[i] = {stops[i], colors[i]};
  int error = Success;
  PicturePtr picture = CreateSourcePicture(client, stuff->pid, 0, nullptr, &error);
  if (!picture) {
    Xfree(gradient);
    return error;
  }
  picture->gradient = gradient;
  // On failure the resource code frees the picture (and the gradient)
  // through its type.
  if (!AddResource(stuff->pid, PictureType, picture)) return BadAlloc;
  return Success;
}

}  // namespace

// A solid fill is a repeating source picture whose one pixel is the colour.
int ProcRenderCreateSolidFill(ClientPtr client) {
  auto* stuff = RequestExact<xRenderCreateSolidFillReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->pid;
  if (!LegalNewID(stuff->pid, client)) return BadIDChoice;
  const XID repeat = 1;
  int error = Success;
  PicturePtr picture = CreateSourcePicture(client, stuff->pid, CPRepeat, &repeat, &error);
  if (!picture) return error;
  // Render colours are premultiplied already: stored as they come.
  const xRectangle pixel{0, 0, 1, 1};
  CompositeRects(PictOpSrc, picture, &stuff->color, 1, &pixel);
  // On failure the resource code frees the picture through its type.
  if (!AddResource(stuff->pid, PictureType, picture)) return BadAlloc;
  return Success;
}

int ProcRenderCreateLinearGradient(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreateLinearGradientReq>(client);
  if (!stuff) return BadLength;
  PictGradient shape{};
  shape.kind = PictGradientKind::Linear;
  shape.p1 = stuff->p1;
  shape.p2 = stuff->p2;
  // Two equal points give no direction.
  const bool valid = stuff->p1.x != stuff->p2.x || stuff->p1.y != stuff->p2.y;
  return CreateGradient(client, stuff, shape, valid);
}

int ProcRenderCreateRadialGradient(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreateRadialGradientReq>(client);
  if (!stuff) return BadLength;
  PictGradient shape{};
  shape.kind = PictGradientKind::Radial;
  shape.p1 = stuff->inner;
  shape.p2 = stuff->outer;
  shape.r1 = stuff->inner_radius;
  shape.r2 = stuff->outer_radius;
  // The inner circle lies within the outer one: the distance of the centres
  // plus the inner radius is at most the outer radius (in 64 bits: the
  // squares of 16.16 numbers do not fit 32).
  using Wide = __int128;
  const Wide dx = Wide{stuff->outer.x} - stuff->inner.x, dy = Wide{stuff->outer.y} - stuff->inner.y;
  const Wide room = Wide{stuff->outer_radius} - stuff->inner_radius;
  const bool valid = stuff->inner_radius >= 0 && room >= 0 && dx * dx + dy * dy <= room * room;
  return CreateGradient(client, stuff, shape, valid);
}

int ProcRenderCreateConicalGradient(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderCreateConicalGradientReq>(client);
  if (!stuff) return BadLength;
  PictGradient shape{};
  shape.kind = PictGradientKind::Conical;
  shape.p1 = stuff->center;
  shape.angle = stuff->angle;
  return CreateGradient(client, stuff, shape, true);
}

int ProcRenderChangePicture(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderChangePictureReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPicture(client, stuff->picture, SecurityWriteAccess, &error);
  if (!picture) return error;
  if (!RequestWithValues<xRenderChangePictureReq>(client, stuff->mask)) return BadLength;
  return ChangePicture(picture, stuff->mask, reinterpret_cast<const XID*>(RequestTail(stuff)), nullptr, client);
}

int ProcRenderSetPictureClipRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderSetPictureClipRectanglesReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPicture(client, stuff->picture, SecurityWriteAccess, &error);
  if (!picture) return error;
  int n;
  if (!CountItems<xRenderSetPictureClipRectanglesReq>(client, sizeof(xRectangle), &n)) return BadLength;
  const int result = SetPictureClipRects(picture, stuff->xOrigin, stuff->yOrigin, n,
                                         reinterpret_cast<const xRectangle*>(RequestTail(stuff)));
  return WriteStatusOr(client, result);
}

int ProcRenderFreePicture(ClientPtr client) {
  auto* stuff = RequestExact<xRenderFreePictureReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  if (!RenderLookupPicture(client, stuff->picture, SecurityDestroyAccess, &error)) return error;
  FreeResource(stuff->picture, RT_NONE);
  return Success;
}

int ProcRenderComposite(ClientPtr client) {
  auto* stuff = RequestExact<xRenderCompositeReq>(client);
  if (!stuff) return BadLength;
  if (!RenderValidOperator(client, stuff->op)) return BadValue;
  int error = Success;
  PicturePtr src = RenderLookupPicture(client, stuff->src, SecurityReadAccess, &error);
  if (!src) return error;
  PicturePtr mask = nullptr;
  if (stuff->mask && !(mask = RenderLookupPicture(client, stuff->mask, SecurityReadAccess, &error))) return error;
  PicturePtr dst = RenderLookupPixelPicture(client, stuff->dst, SecurityWriteAccess, &error);
  if (!dst) return error;
  if (!RenderSameScreen(src, dst) || (mask && !RenderSameScreen(mask, dst))) return BadMatch;
  CompositePicture(stuff->op, src, mask, dst, stuff->xSrc, stuff->ySrc, stuff->xMask, stuff->yMask, stuff->xDst,
                   stuff->yDst, stuff->width, stuff->height);
  return Success;
}

int ProcRenderTrapezoids(ClientPtr client) { return ProcRenderShapes<xTrapezoid, CompositeTrapezoids, 1>(client); }
int ProcRenderTriangles(ClientPtr client) { return ProcRenderShapes<xTriangle, CompositeTriangles, 1>(client); }
int ProcRenderTriStrip(ClientPtr client) { return ProcRenderShapes<xPointFixed, CompositeTriStrip, 3>(client); }
int ProcRenderTriFan(ClientPtr client) { return ProcRenderShapes<xPointFixed, CompositeTriFan, 3>(client); }

int ProcRenderFillRectangles(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderFillRectanglesReq>(client);
  if (!stuff) return BadLength;
  if (!RenderValidOperator(client, stuff->op)) return BadValue;
  int error = Success;
  PicturePtr dst = RenderLookupPixelPicture(client, stuff->dst, SecurityWriteAccess, &error);
  if (!dst) return error;
  int n;
  if (!CountItems<xRenderFillRectanglesReq>(client, sizeof(xRectangle), &n)) return BadLength;
  CompositeRects(stuff->op, dst, &stuff->color, n, reinterpret_cast<const xRectangle*>(RequestTail(stuff)));
  return client->closeException;
}

int ProcRenderSetPictureTransform(ClientPtr client) {
  auto* stuff = RequestExact<xRenderSetPictureTransformReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPicture(client, stuff->picture, SecurityWriteAccess, &error);
  if (!picture) return error;
  const PictTransform transform = FromWire(stuff->transform);
  return WriteStatusOr(client, SetPictureTransform(picture, &transform));
}

int ProcRenderSetPictureFilter(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderSetPictureFilterReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPicture(client, stuff->picture, SecurityWriteAccess, &error);
  if (!picture) return error;
  const uint64_t nameBytes = RequestUnits(stuff->nbytes) * 4;
  const uint64_t bytes = RequestTailBytes<xRenderSetPictureFilterReq>(client);
  if (nameBytes > bytes) return BadLength;
  const auto* name = reinterpret_cast<const char*>(RequestTail(stuff));
  const auto* params = reinterpret_cast<const xFixed*>(RequestTail(stuff) + nameBytes);
  const uint64_t nparams = (bytes - nameBytes) / sizeof(xFixed);
  if (nparams > INT_MAX) return BadLength;
  return SetPictureFilter(picture, name, stuff->nbytes, params, static_cast<int>(nparams));
}

int ProcRenderAddTraps(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRenderAddTrapsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  PicturePtr picture = RenderLookupPixelPicture(client, stuff->picture, SecurityWriteAccess, &error);
  if (!picture) return error;
  int n;
  if (!CountItems<xRenderAddTrapsReq>(client, sizeof(xTrap), &n)) return BadLength;
  if (n > 0)
    AddTraps(picture, stuff->xOff, stuff->yOff, n, reinterpret_cast<const xTrap*>(RequestTail(stuff)));
  return client->closeException;
}

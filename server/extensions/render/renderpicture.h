// The RENDER requests on pictures and the drawing requests, and the
// look-ups every RENDER request shares: pictures, formats and drawables
// named by a request, each failing with its error and the ID as the
// client's error value.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "render/picture.h"

// The extension's first error code in this generation.
extern int RenderErrBase;

// Valid compositing operators: the plain ones, their disjoint and their
// conjoint forms. Any other is BadValue with the operator as error value.
bool RenderValidOperator(ClientPtr client, uint8_t op);

// A picture, format or drawable of the request, looked up with `access`;
// null with *error set (and the ID as error value) when there is none.
PicturePtr RenderLookupPicture(ClientPtr client, XID id, Mask access, int* error);
// A picture whose pixels the request draws into or reads as pixels: a
// gradient, which has none, is BadMatch.
PicturePtr RenderLookupPixelPicture(ClientPtr client, XID id, Mask access, int* error);
PictFormatPtr RenderLookupFormat(ClientPtr client, XID id, int* error);
// As the core drawing requests look drawables up: an input-only window is
// BadMatch.
// Whether `source` (a request's source or mask) may be drawn into `dst`:
// both on one screen, or `source` a solid fill or gradient, which belongs
// to no screen (its stand-in pixmap's screen is only where it was made).
bool RenderSameScreen(PicturePtr source, PicturePtr dst);

DrawablePtr RenderLookupDrawable(ClientPtr client, XID id, Mask access, int* error);

// Handlers.
int ProcRenderCreatePicture(ClientPtr client);
int ProcRenderCreateSolidFill(ClientPtr client);
int ProcRenderCreateLinearGradient(ClientPtr client);
int ProcRenderCreateRadialGradient(ClientPtr client);
int ProcRenderCreateConicalGradient(ClientPtr client);
int ProcRenderChangePicture(ClientPtr client);
int ProcRenderSetPictureClipRectangles(ClientPtr client);
int ProcRenderFreePicture(ClientPtr client);
int ProcRenderComposite(ClientPtr client);
int ProcRenderTrapezoids(ClientPtr client);
int ProcRenderTriangles(ClientPtr client);
int ProcRenderTriStrip(ClientPtr client);
int ProcRenderTriFan(ClientPtr client);
int ProcRenderFillRectangles(ClientPtr client);
int ProcRenderSetPictureTransform(ClientPtr client);
int ProcRenderSetPictureFilter(ClientPtr client);
int ProcRenderAddTraps(ClientPtr client);

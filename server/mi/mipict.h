// Machine-independent Render: the set-up of a screen's Render table with
// its default procedures, the default picture clip handling and
// validation, indexed formats' colour tables, colour <-> pixel conversion,
// and the drawing defaults (composite region, rectangles, glyphs,
// trapezoids and triangles) the renderer builds on.
#pragma once

#include <cstdint>

#include "render/glyph.h"
#include "render/picture.h"

// PictureInit, then the default procedures; the renderer fills Composite,
// RasterizeTrapezoid, AddTriangles and AddTraps.
bool miPictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats);

// ---- Default picture procedures ---------------------------------------------------------
int miCreatePicture(PicturePtr picture);
void miDestroyPicture(PicturePtr picture);
int miChangePictureClip(PicturePtr picture, int type, void* value, int n);
void miDestroyPictureClip(PicturePtr picture);
void miChangePicture(PicturePtr picture, Mask mask);
void miValidatePicture(PicturePtr picture, Mask mask);

// ---- Indexed formats and colours ------------------------------------------------------
bool miInitIndexed(ScreenPtr screen, PictFormatPtr format);
void miCloseIndexed(ScreenPtr screen, PictFormatPtr format);
void miUpdateIndexed(ScreenPtr screen, PictFormatPtr format, int ndef, const xColorItem* pdef);
void miRenderColorToPixel(const PictFormatRec* format, const xRenderColor* color, uint32_t* pixel);
void miRenderPixelToColor(const PictFormatRec* format, uint32_t pixel, xRenderColor* color);

// ---- Drawing defaults ------------------------------------------------------------------
// The region a composite touches, in destination coordinates: the
// destination's composite clip cut by the source's and mask's (untransformed)
// clips and extents. False when nothing is left.
bool miComputeCompositeRegion(Region* region, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                              int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                              uint16_t width, uint16_t height);
void miCompositeRects(uint8_t op, PicturePtr dst, const xRenderColor* color, int nRect, const xRectangle* rects);
void miGlyphs(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int nlist, GlyphListPtr lists, GlyphPtr* glyphs);
void miTrapezoids(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                  int ntrap, const xTrapezoid* traps);
void miTriangles(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                 int ntri, const xTriangle* tris);
void miTriStrip(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
                int npoint, const xPointFixed* points);
void miTriFan(uint8_t op, PicturePtr src, PicturePtr dst, PictFormatPtr maskFormat, int16_t xSrc, int16_t ySrc,
              int npoint, const xPointFixed* points);

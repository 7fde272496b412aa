// Trapezoids, traps and triangles rasterised into alpha pictures: each
// shape becomes pairs of edges stepped down the sample rows of the mask's
// grid (mi/mitrap.h), and every pixel between them gains the number of
// sample points it covers, saturating at full coverage (15 at 4 bits, 255
// at 8; at 1 bit covered pixels are set).
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "fb/fb.h"
#include "mi/mitrap.h"

// An alpha buffer of 1, 4 or 8 bits per pixel (rows `stride` words apart,
// pixels in the renderer's addressing) and the box of it that may be
// written: columns x1 to x2 - 1, rows y1 to y2 - 1. Any other bits per
// pixel draws nothing.
struct FbAlphaBox {
  FbBits* bits;
  FbStride stride;
  int bpp;
  int x1, y1, x2, y2;
};

// Adds the coverage between the two edges for every sample row from t to b
// inclusive (sample rows of the buffer, inside the box); the edges are
// positioned at t and stepped with the rows. Columns outside the box are
// never touched, however far the edges lie.
void fbRasterizeEdges(const FbAlphaBox& box, RenderEdge* left, RenderEdge* right, int64_t t, int64_t b);

// One shape added into the box; the offsets (whole pixels) take the shape's
// coordinates to the buffer's.
void fbRasterizeTrapezoidBox(const FbAlphaBox& box, const xTrapezoid& trap, int64_t x_off, int64_t y_off);
void fbAddTrapBox(const FbAlphaBox& box, const xTrap& trap, int64_t x_off, int64_t y_off);
void fbAddTriangleBox(const FbAlphaBox& box, const xTriangle& tri, int64_t x_off, int64_t y_off);

// The PictureScreen procedures. The offsets are added to the shapes'
// coordinates, which are relative to the picture's drawable. A pixmap is
// drawn over its whole extent; a window only inside its composite clip.
void fbRasterizeTrapezoid(PicturePtr picture, const xTrapezoid* trap, int x_off, int y_off);
void fbAddTraps(PicturePtr picture, int16_t x_off, int16_t y_off, int ntrap, const xTrap* traps);
void fbAddTriangles(PicturePtr picture, int16_t x_off, int16_t y_off, int ntri, const xTriangle* tris);

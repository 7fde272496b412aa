// The general compositing engine: any operator, any format of the access
// map, transformed sources and masks (nearest and bilinear), alpha maps and
// clips, a row at a time. It is the reference the fast paths are held to.
//
// Each picture becomes an FbCompositeOperand, a cursor over the picture
// that reads a run of pixels as a8r8g8b8 (or as component-alpha mask
// values), writes a run back, and steps right, down, or to a given pixel.
// A transformed or alpha-mapped operand uses the entries after it in its
// array as sub-operands, so operands come in arrays of FbOperandEntries.
#pragma once

#include <cstdint>

#include "render/picture.h"
#include "fb/fbaccess.h"
#include "fb/fbrop.h"

struct FbCompositeOperand {
  enum class Kind : uint8_t { Plain, Transform, External, Gradient };
  Kind kind;
  union {
    // A picture's own pixels. x and y are the current pixel in the pixmap's
    // memory (the drawable's coordinates plus the pixmap's offset); startX
    // is the first column, where a step down returns. A repeating 1 by 1
    // picture is `solid`: every read gives its one pixel.
    struct {
      FbBits* bits;
      int stride;  // in words
      int bpp;
      int x1, y1, x2, y2;  // the pixmap's pixels in memory: nothing outside is read or written
      int xoff, yoff;     // drawable coordinates to memory
      int startX, x, y;
      bool solid;
      const FbAccessMapEntry* access;
    } plain;
    // A transformed picture, read through the next entry. x, y: the current
    // position relative to the picture; leftX, topY: the drawable's origin.
    struct {
      int topY, leftX;
      int startX, x, y;
      const PictTransform* transform;
      int filter;
    } transform;
    // A picture with an alpha map: colour from the next entry, alpha from
    // the one after. alphaDx, alphaDy: from the picture's drawable
    // coordinates to the alpha map's.
    struct {
      int alphaDx, alphaDy;
    } external;
    // A gradient picture: each pixel's colour computed at its position.
    // x, y: the current position in the picture's coordinates (before its
    // transform).
    struct {
      int startX, x, y;
      int leftX, topY;
      const PictTransform* transform;  // null: identity
      const PictGradient* gradient;
      unsigned repeatType;  // PictRepeat*
    } gradient;
  };
  const IndexedColorTable* indexed;
  // What reads of a transformed picture are confined to: the picture's
  // composite clip (drawable coordinates); null for none.
  const Region* clip;
};

inline constexpr int FbOperandEntries = 4;

// Fills operands[0] (and sub-operands after it) to read the picture from
// (x, y) on, in drawable coordinates (the drawable's x and y added). False
// when a format has no access-map row or a picture has no drawable.
bool fbBuildCompositeOperand(PicturePtr picture, FbCompositeOperand* operands, int x, int y, bool transformAllowed,
                             bool alphaMapAllowed);

// Reads `width` pixels from the current position (not moving), as pixels or,
// with maskValue, as component-alpha mask values. Pixels outside the
// pixmap (or outside the clip of a transformed read) are 0.
void fbOperandFetch(FbCompositeOperand* op, int width, uint32_t* out, bool maskValue = false);
// Writes values[i] where it differs from before[i] (the run as fetched);
// nothing outside the pixmap.
void fbOperandStore(FbCompositeOperand* op, int width, const uint32_t* values, const uint32_t* before);
void fbOperandStepOver(FbCompositeOperand* op, int n);
void fbOperandStepDown(FbCompositeOperand* op);
// Moves to (x, y) in drawable coordinates.
void fbOperandSet(FbCompositeOperand* op, int x, int y);

// The composite-function signature shared by the general engine and the
// fast paths: coordinates already in drawable coordinates.
using FbCompositeFunc = void (*)(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc,
                                 int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width,
                                 uint16_t height);

void fbCompositeGeneral(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                        int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height);
// The same, the destination's own pixels (the colour part of an
// alpha-mapped destination) read and written through `destinationAccess` in
// place of their format's own entry when they are of that entry's format.
void fbCompositeGeneralWith(const FbAccessMapEntry& destinationAccess, uint8_t op, PicturePtr src, PicturePtr mask,
                            PicturePtr dst, int16_t xSrc, int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst,
                            int16_t yDst, uint16_t width, uint16_t height);

// A gradient's colour at the point (x, y) of its picture's space, premultiplied
// a8r8g8b8: the parameter t of the point for the gradient's kind, brought
// into [0, 1] by the repeat type (normal wraps it, reflect folds it back,
// none and pad clamp it), the colour
// interpolated between the stops around t (before the first stop the first
// colour, after the last the last) in non-premultiplied 16-bit channels,
// then reduced to 8 bits and premultiplied. Where the point has no
// parameter (a radial gradient outside every circle of the family) the
// colour is transparent.
uint32_t fbGradientPixel(const PictGradient& gradient, unsigned repeatType, double x, double y);

// Test seam: while set, the compositing entry is to choose the general
// engine for every piece, so that each fast path can be compared with it.
extern bool fbCompositeForceGeneral;

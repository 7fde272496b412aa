// Regions: sets of pixels held as lists of non-overlapping boxes in y-x
// banded order. Every layer makes, combines and frees clip lists, exposed
// areas, shapes and damage through these functions only.
//
// A region is in one of four forms:
//  - one box: `data` is null and the region is exactly `extents`;
//  - several boxes: `data` is an array the region owns (`size` > 0);
//  - empty: `data` is &miEmptyData, or an owned array with no boxes;
//  - broken: `data` is &miBrokenData, the result of a failed allocation. It
//    holds no pixels, and an operation that reads it fails in turn.
//
// The operations produce valid regions: boxes sorted by y1 then x1; boxes of
// one band share y1 and y2 and bands do not overlap; within a band boxes are
// disjoint and do not touch; two bands that meet never have the same x-spans
// (they are coalesced); `extents` is the bounding box. A result with exactly
// one box is in the one-box form, one with no boxes uses miEmptyData.
//
// Allocation failures are results, never fatal: the region concerned is
// broken and the operation answers false. miRegionCreate never answers
// null; it hands out the shared miBrokenRegion, which no operation writes.
#pragma once

#include <cstdint>

#include "proto/xproto.h"

struct Box {
  int16_t x1;  // left edge, inclusive
  int16_t y1;  // top edge, inclusive
  int16_t x2;  // right edge, exclusive
  int16_t y2;  // bottom edge, exclusive
};
using BoxPtr = Box*;

// Coordinates are computed in 32 bits and kept in 16 by clamping: a
// position or edge past the coordinate plane stays at its edge rather than
// wrapping round to the other side (where it could cover the screen).
inline int16_t Clamp16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Header of a region's box array; the boxes follow it in the same
// allocation. A `size` of 0 marks a shared static header (never written or
// freed).
struct RegionData {
  int32_t size;      // capacity in boxes
  int32_t numRects;  // boxes in use
};

struct Region {
  Box extents;       // smallest box holding every box of the region
  RegionData* data;  // null for the one-box form
};
using RegionPtr = Region*;

// A span's start: screen coordinates of its leftmost pixel.
struct DDXPointRec {
  int16_t x, y;
};
using DDXPointPtr = DDXPointRec*;


// Orderings a client declares for a rectangle list (the clip-rectangle
// orderings of SetClipRectangles). Only y-x-banded lists are trusted as
// already banded; the others are sorted and merged.
enum : int {
  RectsUnsorted = 6,
  RectsYSorted = 10,
  RectsYXSorted = 14,
  RectsYXBanded = 18,
};

// Answers of miRectIn.
enum : int {
  rgnOUT = 0,   // the box shares no pixel with the region
  rgnIN = 1,    // the region holds the whole box
  rgnPART = 2,  // the region holds part of the box
};

// Shared static records, never freed.
extern Box miEmptyBox;
extern RegionData miEmptyData;
extern RegionData miBrokenData;
extern Region miBrokenRegion;

// ---- Reading a region ----------------------------------------------------
inline Box* miRegionBoxes(RegionData* data) { return reinterpret_cast<Box*>(data + 1); }
inline const Box* miRegionBoxes(const RegionData* data) { return reinterpret_cast<const Box*>(data + 1); }
// Number of boxes: 1 for the one-box form.
inline int miRegionNumRects(const Region* region) { return region->data ? region->data->numRects : 1; }
// The box list: the extents themselves for the one-box form.
inline Box* miRegionRects(Region* region) { return region->data ? miRegionBoxes(region->data) : &region->extents; }
inline const Box* miRegionRects(const Region* region) {
  return region->data ? miRegionBoxes(region->data) : &region->extents;
}
// Nil: no boxes (empty or broken).
inline bool miRegionNil(const Region* region) { return region->data && region->data->numRects == 0; }

// ---- Records -------------------------------------------------------------
// With a box: the one-box form of it (an empty box gives an empty region).
// Without: an empty region, with room for `size` boxes when that exceeds 1.
Region* miRegionCreate(const Box* rect, int size);
void miRegionInit(Region* region, const Box* rect, int size);
// Frees the box array and the record; null and miBrokenRegion are fine.
void miRegionDestroy(Region* region);
// Frees the box array of a record the caller holds; it is left empty.
void miRegionUninit(Region* region);
bool miRegionCopy(Region* dst, const Region* src);
// Gives a one-box dst an owned array sized for src's boxes (boxes not
// copied): used before filling dst's boxes by hand.
bool miRegionDataCopy(Region* dst, const Region* src);
void miRegionReset(Region* region, const Box* box);
void miRegionEmpty(Region* region);
// Makes the region broken; always answers false.
bool miRegionBreak(Region* region);
inline bool miRegionNotEmpty(const Region* region) { return !miRegionNil(region); }
inline bool miRegionBroken(const Region* region) { return region->data == &miBrokenData; }
Box* miRegionExtents(Region* region);
bool miRegionEqual(const Region* a, const Region* b);
// Makes room for n more boxes: the one-box form gets n + 1 (its box
// copied), a shared header n; an owned array grows by n, or for n == 1
// doubles up to 500 boxes and then grows by 250. Failure breaks the region.
bool miRectAlloc(Region* region, int n);

// ---- Set operations ------------------------------------------------------
// The result may be one of the sources and a source may be named twice.
// False when memory runs out or a source is broken: the result is broken.
bool miIntersect(Region* newReg, const Region* reg1, const Region* reg2);
bool miUnion(Region* newReg, const Region* reg1, const Region* reg2);
// regD = regM - regS. A broken minuend is copied (true); a broken
// subtrahend breaks the result.
bool miSubtract(Region* regD, const Region* regM, const Region* regS);
// newReg = box - reg1.
bool miInverse(Region* newReg, const Region* reg1, const Box* invRect);

// Shifts in place, clamping to the 16-bit plane; parts that leave it are
// dropped.
void miTranslateRegion(Region* region, int dx, int dy);
// rgnOUT, rgnIN or rgnPART.
int miRectIn(const Region* region, const Box* box);
// Whether pixel (x, y) is in the region; the box holding it is copied out.
bool miPointInRegion(const Region* region, int x, int y, Box* box);

// ---- The banded engine ---------------------------------------------------
// An overlap procedure writes the result for one band of reg1 (r1 to r1End)
// and one of reg2 (r2 to r2End) over rows y1 to y2; false when the result
// could not grow (it is then broken).
using OverlapProc = bool (*)(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
                             int y1, int y2, bool* overlap);
bool miUnionO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
              bool* overlap);
bool miIntersectO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                  bool* overlap);
bool miSubtractO(Region* newReg, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End, int y1, int y2,
                 bool* overlap);
// Sweeps both sources band by band into newReg, keeping the parts of reg1
// (reg2) that the other does not reach when appendNon1 (appendNon2) is set.
// Sets newReg's extents to the result's bounding box (collapsed at its corner
// when nothing is left). `overlap` may be null.
bool miRegionOp(Region* newReg, const Region* reg1, const Region* reg2, OverlapProc overlapFunc, bool appendNon1,
                bool appendNon2, bool* overlap);
// Sets the extents to the bounding box of the boxes.
void miSetExtents(Region* region);

// ---- Rectangle lists, validation, span clipping --------------------------
// A new region from protocol rectangles declared in `ctype` order; broken
// when memory runs out, never null.
Region* miRectsToRegion(int nrects, const xRectangle* prect, int ctype);
// Appends src's boxes to dst. dst stays valid when src lies wholly after
// (or before) it; otherwise its extents are marked (x2 = x1) for
// miRegionValidate.
bool miRegionAppend(Region* dst, const Region* src);
// Sorts, merges and unites an unsorted, possibly overlapping box list into a
// valid region; *overlap tells whether any two boxes shared a pixel.
bool miRegionValidate(Region* region, bool* overlap);
// Clips spans (points and widths) to the region into the output arrays,
// which must hold nspans * miFindMaxBand(region) spans; answers the number
// written. Unless fSorted, the input spans are reordered by y in place.
int miClipSpans(const Region* region, DDXPointRec* ppt, int* pwidth, int nspans, DDXPointRec* pptNew,
                int* pwidthNew, bool fSorted);
// The largest number of boxes in one band (1 for the one-box form).
int miFindMaxBand(const Region* region);

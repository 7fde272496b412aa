// The framebuffer renderer's module header: the frame-buffer word and how a
// drawable is addressed, the renderer's private slots (screen, window, GC),
// pixmap creation, the screen set-up and the window procedures it installs.
//
// Addressing, binding for all renderer code: pixels are bit strings in rows of
// 32-bit words, least significant bit first (the first pixel of a word is in
// its low bits). A row starts on a word boundary; the stride is kept in bytes
// in the pixmap (devKind) and used in words. A window draws into the pixmap in
// its renderer window slot, offset by that pixmap's own x and y.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "fb/fbgc.h"
#include "fb/fbrop.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

// ---- The frame-buffer word --------------------------------------------------
// FbBits (a word of pixels) and FbStip (a word of a 1-bit image) come with
// the raster operations (fb/fbrop.h).
using FbStride = int;  // a row length in words
inline constexpr int FB_SHIFT = 5;
inline constexpr int FB_UNIT = 1 << FB_SHIFT;  // bits per word
inline constexpr int FB_MASK = FB_UNIT - 1;

// The largest stride the renderer accepts, in bytes: rows stay at most 32767
// words. Heights are limited to 32767 rows.
inline constexpr unsigned FbMaxStrideBytes = 0x1ffff;
inline constexpr int FbMaxHeight = 0x7fff;

// The stride of a row of `width` pixels at `bpp` bits, in bytes (whole
// words). Computed in 64 bits: widths come from clients.
inline constexpr uint64_t FbStrideBytes(uint64_t width, int bpp) {
  return ((width * static_cast<uint64_t>(bpp) + FB_MASK) >> FB_SHIFT) * sizeof(FbBits);
}

// All ones in the low `bpp` bits (all 32 for 32).
inline constexpr FbBits FbFullMask(int bpp) { return bpp >= 32 ? FbAllOnes : (FbBits{1} << bpp) - 1; }

// ---- Per-screen record ------------------------------------------------------
struct FbScreenPrivate {
  uint8_t win32bpp;  // bits per pixel used by windows whose format says 32
  uint8_t pix32bpp;  // ... by pixmaps of depth 24 or less whose format says 32
};

// ---- Private slots ------------------------------------------------------------
// The indexes are allocated once per server generation, by the first screen
// set up in it.
// fbGetGCPrivateIndex and fbGetGCPrivate are declared in fb/fbgc.h; the
// three index functions are defined with the allocation, in fb/fbscreen.cc.
int fbGetScreenPrivateIndex();
int fbGetWinPrivateIndex();
// Allocates the indexes when the generation changed (reporting the GC index
// through gcIndex when given), reserves this screen's GC private and window
// slot, and allocates its screen private. False on any failure.
bool fbAllocatePrivates(ScreenPtr screen, int* gcIndex);

inline FbScreenPrivate* fbGetScreenPrivate(const ScreenRecord* screen) {
  return static_cast<FbScreenPrivate*>(screen->devPrivates[fbGetScreenPrivateIndex()].ptr);
}
// The pixmap a window draws into (its renderer window slot).
inline PixmapPtr fbGetWindowPixmap(const WindowRecord* window) {
  return static_cast<PixmapPtr>(window->devPrivates[fbGetWinPrivateIndex()].ptr);
}
// The pixmap behind any drawable.
inline PixmapPtr fbGetDrawablePixmap(DrawablePtr drawable) {
  if (drawable->type == DRAWABLE_PIXMAP) return reinterpret_cast<PixmapPtr>(drawable);
  return fbGetWindowPixmap(reinterpret_cast<WindowPtr>(drawable));
}

// Where a drawable's pixels are: the first word of its pixmap, the stride in
// words, the bits per pixel, and the offset from drawing coordinates to
// pixmap memory. Drawing coordinates are those the GC operations work in:
// drawable-relative for a pixmap, screen coordinates for a window (the
// window's position already added, as its clip regions are). The offset is
// the pixmap's own x and y: 0 except in a header shifted onto one window's
// pixels (a rootless frame), where it gives back
// the bytes cut off to keep the address whole words.
struct FbDrawableBits {
  FbBits* bits;
  FbStride stride;
  int bpp;
  int xoff, yoff;
};
inline FbDrawableBits fbGetDrawable(DrawablePtr drawable) {
  PixmapPtr pixmap = fbGetDrawablePixmap(drawable);
  FbDrawableBits d;
  d.bits = static_cast<FbBits*>(pixmap->devPrivate.ptr);
  d.stride = pixmap->devKind / static_cast<int>(sizeof(FbBits));
  d.bpp = pixmap->drawable.bitsPerPixel;
  d.xoff = pixmap->drawable.x;
  d.yoff = pixmap->drawable.y;
  return d;
}

// Where a drawable's pixmap has pixels, in drawing coordinates: [x1, x2) x
// [y1, y2). A pixmap drawable's are its own extent. A window's pixmap holds
// the screen rectangle at the pixmap's screen position: all of the screen
// for the screen's pixmap; for a header over one window's pixels (a
// rootless frame) the rectangle
// that window covers, the header's address shifted so that screen
// coordinates reach them. Reads and writes outside would leave the pixels.
struct FbPixelExtent {
  int x1, y1, x2, y2;
};
inline FbPixelExtent fbDrawablePixelExtent(DrawablePtr drawable) {
  PixmapPtr pixmap = fbGetDrawablePixmap(drawable);
  const bool window = drawable->type != DRAWABLE_PIXMAP;
  const int x = window ? pixmap->screen_x : 0;
  const int y = window ? pixmap->screen_y : 0;
  return {x, y, x + pixmap->drawable.width, y + pixmap->drawable.height};
}

// ---- Screen set-up -------------------------------------------------------------
// fbSetupScreen then fbFinishScreenInit. bits: the frame buffer; width and
// height in pixels; dpi per axis; pixelsPerLine: the row length in pixels;
// bpp: the frame buffer's bits per pixel.
bool fbScreenInit(ScreenPtr screen, void* bits, int width, int height, int dpiX, int dpiY, int pixelsPerLine,
                  int bpp);
// Private slots and the renderer's screen procedures.
bool fbSetupScreen(ScreenPtr screen);
// Visuals, the machine-independent screen defaults, CloseScreen.
bool fbFinishScreenInit(ScreenPtr screen, void* bits, int width, int height, int dpiX, int dpiY, int pixelsPerLine,
                        int bpp);
bool fbCloseScreen(int index, ScreenPtr screen);
void fbQueryBestSize(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen);
// The screen's backing-store save and restore. Saving copies each box of
// the region (backing-pixmap coordinates) from the window's pixels at the
// box displaced by (xorg, yorg) into the pixmap at the box; restoring copies
// each box of the region (the window's drawing coordinates) from the pixmap
// at the box displaced by (-xorg, -yorg) into the window at the box. The
// caller keeps the boxes within both the pixmap and the window's pixels.
void fbSaveAreas(PixmapPtr pixmap, RegionPtr region, int xorg, int yorg, WindowPtr window);
void fbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int xorg, int yorg, WindowPtr window);

// Visual helpers for back ends (the machine-independent ones with no
// preferred class).
bool fbInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                   VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB);
bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB);
void fbClearVisualTypes();
// The default colormap of the screen, made and installed; and DirectColor
// stores expanded to one item per pixel they touch (out must have room for
// every such pixel), answering how many were written.
bool fbCreateDefColormap(ScreenPtr screen);
int fbExpandDirectColors(ColormapPtr map, int count, const xColorItem* in, xColorItem* out);

// ---- Pixmaps -------------------------------------------------------------------
// A pixmap of the given size, depth and bits per pixel, or null when the
// stride would exceed FbMaxStrideBytes, the height FbMaxHeight, or memory is
// short. Pixels start zeroed.
PixmapPtr fbCreatePixmapBpp(ScreenPtr screen, int width, int height, int depth, int bpp);
// The screen's CreatePixmap: bits per pixel from the depth's pixmap format.
PixmapPtr fbCreatePixmap(ScreenPtr screen, int width, int height, int depth);
// Releases one reference; frees the pixmap with the last. Always true.
bool fbDestroyPixmap(PixmapPtr pixmap);
// The region of the set bits of a 1-bit pixmap.
RegionPtr fbPixmapToRegion(PixmapPtr pixmap);

// ---- Windows ---------------------------------------------------------------------
PixmapPtr _fbGetWindowPixmap(WindowPtr window);
void _fbSetWindowPixmap(WindowPtr window, PixmapPtr pixmap);
bool fbCreateWindow(WindowPtr window);
bool fbDestroyWindow(WindowPtr window);
bool fbPositionWindow(WindowPtr window, int x, int y);
bool fbMapWindow(WindowPtr window);
bool fbUnmapWindow(WindowPtr window);
bool fbChangeWindowAttributes(WindowPtr window, unsigned long mask);
void fbPaintWindow(WindowPtr window, RegionPtr region, int what);
// What a back end may vary in painting a window (fbPaintWindow is
// fbPaintWindowWith the default): bits ORed into a background or border
// pixel of a 32-bit window, and the fill of a drawable's region with a tile
// whose origin is at (originX, originY) in drawing coordinates.
struct FbPaintWindowPolicy {
  FbBits pixelBits32;
  void (*fillTiled)(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY);
};
void fbPaintWindowWith(const FbPaintWindowPolicy& policy, WindowPtr window, RegionPtr region, int what);
bool fbRealizeFont(ScreenPtr screen, FontPtr font);

// ---- Region fills (window painting) -----------------------------------------------
// Every pixel of the region (drawing coordinates) becomes (d & and) ^ xor;
// and and xor hold the pixel replicated across the word.
void fbFillRegionSolid(DrawablePtr drawable, RegionPtr region, FbBits andBits, FbBits xorBits);
// The region filled with the tile (of the drawable's bits per pixel), its
// origin at the drawable's origin; only the planes of planeMask written.
// Both fills write only where the drawable's pixmap has pixels.
void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, FbBits planeMask = FbAllOnes);
// The same with the tile's origin at (originX, originY) in drawing
// coordinates.
void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY,
                       FbBits planeMask = FbAllOnes);
bool fbUnrealizeFont(ScreenPtr screen, FontPtr font);

// ---- Bit-block transfer and 1-bit expansion (fbblt.cc, fbbltone.cc) ---------------
// Positions and widths in bits, strides in words (may be negative). Every
// destination word becomes FbDoMergeRop(source, destination, merge row of alu
// under pm). reverse walks rows right to left, upsidedown rows bottom to top,
// so overlapping copies are safe. No source word outside the run is read.
void fbBlt(const FbBits* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
           int height, int alu, FbBits pm, int bpp, bool reverse, bool upsidedown);
// fbBlt at 24 bits per pixel with a plane mask that is not uniform over the
// three bytes of the pattern (pm replicated as fbReplicatePixel makes it).
void fbBlt24(const FbBits* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int width,
             int height, int alu, FbBits pm, bool reverse, bool upsidedown);
// fbBlt between 1-bit (stipple) arrays, forward and top to bottom.
void fbBltStip(const FbStip* src, FbStride srcStride, int srcX, FbStip* dst, FbStride dstStride, int dstX, int width,
               int height, int alu, FbBits pm, int bpp);
// Expands a 1-bit source (srcX in bits, stride in words) into pixels of
// dstBpp bits: set source bits through (d & fgAnd) ^ fgXor, clear ones
// through the background pair. dstX and width in destination bits. The
// source is never read at or past src + height * srcStride.
void fbBltOne(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX, int dstBpp,
              int width, int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor);
void fbBltOne24(const FbStip* src, FbStride srcStride, int srcX, FbBits* dst, FbStride dstStride, int dstX,
                int dstBpp, int width, int height, FbBits fgAnd, FbBits fgXor, FbBits bgAnd, FbBits bgXor);
// Stores the bytes of fgXor selected by mask (whole bytes set or clear) into
// n consecutive words.
void fbTransparentSpan(FbBits* dst, FbBits mask, FbBits fgXor, int n);
// One plane of a pixel source into a 1-bit destination: a bit is "set" when
// the source pixel has any bit of planeMask. width in source bits.
void fbBltPlane(const FbBits* src, FbStride srcStride, int srcX, int srcBpp, FbStip* dst, FbStride dstStride,
                int dstX, int width, int height, FbStip fgAnd, FbStip fgXor, FbStip bgAnd, FbStip bgXor,
                Pixel planeMask);

// ---- Innermost leaves a layer over the renderer may give ---------------------------
// A layer that can move large blocks faster than the renderer's loops (a
// window system's block fill and copy) gives the solid-fill and copy routines
// its own innermost step rather than copying them. A leaf takes fbSolid's or
// fbBlt's arguments and the screen of the drawable drawn into, so that it can
// reach that screen's procedures; it must draw exactly what fbSolid or fbBlt
// would.
using FbSolidProc = void (*)(ScreenPtr screen, FbBits* dst, FbStride dstStride, int dstX, int bpp, int width,
                             int height, FbBits andBits, FbBits xorBits);
using FbBltProc = void (*)(const FbBits* src, FbStride srcStride, int srcX, ScreenPtr screen, FbBits* dst,
                           FbStride dstStride, int dstX, int width, int height, int alu, FbBits pm, int bpp,
                           bool reverse, bool upsidedown);

// ---- Fills (fbsolid.cc, fbtile.cc, fbstipple.cc, fbfill.cc) -------------------------
// Solid and/xor pair over a run of bits (dstX and width in bits).
void fbSolid(FbBits* dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits andBits,
             FbBits xorBits);
void fbSolid24(FbBits* dst, FbStride dstStride, int dstX, int width, int height, FbBits andBits, FbBits xorBits);
// Tiles the run: tileWidth, dstX, width and xRot in bits; the tile's origin
// is at bit xRot and at row -yRot relative to the first destination row.
void fbTile(FbBits* dst, FbStride dstStride, int dstX, int width, int height, const FbBits* tile, FbStride tileStride,
            int tileWidth, int tileHeight, int alu, FbBits pm, int bpp, int xRot, int yRot);
// Stipples the run: dstX and width in bits, stipple sizes and xRot in pixels.
// even: the stipple is 32/dstBpp pixels wide with rows padded to a word.
void fbStipple(FbBits* dst, FbStride dstStride, int dstX, int dstBpp, int width, int height, const FbStip* stip,
               FbStride stipStride, int stipWidth, int stipHeight, bool even, FbBits fgAnd, FbBits fgXor,
               FbBits bgAnd, FbBits bgXor, int xRot, int yRot);
// One rectangle (drawing coordinates, already clipped) in the GC's fill style.
void fbFill(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height);
// The PolyFillRectangle operation (drawable-relative rectangles).
void fbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles);
// The part of the box inside each box of the region, with a solid pair.
void fbSolidBoxClipped(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                       FbBits xorBits);
// The same with a layer's solid leaf (not null) in place of fbSolid; fbFillWith
// never takes the MMX fill, which would bypass the leaf. Tiles and stipples
// are drawn as by fbFill.
void fbFillWith(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height, FbSolidProc solid);
void fbPolyFillRectWith(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rectangles, FbSolidProc solid);
void fbSolidBoxClippedWith(DrawablePtr drawable, RegionPtr region, int x1, int y1, int x2, int y2, FbBits andBits,
                           FbBits xorBits, FbSolidProc solid);
void fbFillSpansWith(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, FbSolidProc solid);

// ---- Copies (fbcopy.cc) ------------------------------------------------------------
// A copy procedure: copies each box (destination drawing coordinates) from
// the source displaced by (dx, dy). reverse: rows right to left; upsidedown:
// rows bottom to top. gc may be null (plain copy, all planes).
using fbCopyProc = void (*)(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy,
                            bool reverse, bool upsidedown, Pixel bitPlane, void* closure);
void fbCopyNtoN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel bitPlane, void* closure);
// fbCopyNtoN with a layer's copy leaf (not null) in place of fbBlt; the leaf
// gets the destination's screen.
void fbCopyNtoNWith(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                    bool upsidedown, FbBltProc blt);
void fbCopy1toN(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel bitPlane, void* closure);
void fbCopyNto1(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy, bool reverse,
                bool upsidedown, Pixel bitPlane, void* closure);
void fbCopyWindowProc(DrawablePtr src, DrawablePtr dst, GCPtr gc, BoxPtr boxes, int nbox, int dx, int dy,
                      bool reverse, bool upsidedown, Pixel bitPlane, void* closure);
// Orders the region's boxes so that an overlapping copy reads every source
// pixel before it is overwritten, and calls copyProc once with them.
void fbCopyRegion(DrawablePtr src, DrawablePtr dst, GCPtr gc, RegionPtr region, int dx, int dy, fbCopyProc copyProc,
                  Pixel bitPlane, void* closure);
// Clips the copy of (xIn, yIn, width, height) of src to (xOut, yOut) of dst
// (drawable-relative) against what is visible of the source and the GC's
// composite clip, copies through copyProc and returns the graphics-exposure
// region (destination-relative), or null when none is needed.
RegionPtr fbDoCopy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int xIn, int yIn, int width, int height, int xOut,
                   int yOut, fbCopyProc copyProc, Pixel bitPlane, void* closure);
RegionPtr fbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                     int height, int destinationX, int destinationY);
// fbCopyArea with copyNtoN in place of fbCopyNtoN for drawables of the same
// bits per pixel (24 and 32 bits per pixel still meet in fb24_32CopyMtoN).
RegionPtr fbCopyAreaWith(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                         int height, int destinationX, int destinationY, fbCopyProc copyNtoN);
RegionPtr fbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int sourceX, int sourceY, int width,
                      int height, int destinationX, int destinationY, unsigned long plane);
// The screen's CopyWindow: moves what stays visible of a window's contents
// after it moved from oldOrigin; sourceRegion (screen coordinates, at the old
// position) is translated in place.
void fbCopyWindow(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion);
// The raster op that draws a 1-bit source into 1-bit pixels: a set source
// bit acts as the foreground's bit 0, a clear one as the background's, or
// leaves the destination when not opaque.
int fbOneBitAlu(int alu, FbBits fg, FbBits bg, bool opaque);

// ---- Images, spans and push pixels (fbimage.cc, fbspans.cc, fbpush.cc) -------------
void fbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                int format, char* bits);
// A ZPixmap image (srcStride in words) at (x, y) in drawing coordinates,
// through the clip.
void fbPutZImage(DrawablePtr drawable, RegionPtr clip, int alu, FbBits pm, int x, int y, int width, int height,
                 const FbStip* src, FbStride srcStride);
// A 1-bit image (from bit srcX of each row) at (x, y) in drawing
// coordinates: foreground where set, background where clear when opaque.
void fbPutXYImage(DrawablePtr drawable, RegionPtr clip, FbBits fg, FbBits bg, FbBits pm, int alu, bool opaque, int x,
                  int y, int width, int height, const FbStip* src, FbStride srcStride, int srcX);
// The screen's GetImage (x, y drawable-relative).
void fbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned format, unsigned long planeMask,
                char* dest);
void fbSetSpans(DrawablePtr drawable, GCPtr gc, char* source, DDXPointPtr points, int* widths, int count, int sorted);
// The screen's GetSpans (points in drawing coordinates; not clipped).
void fbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* dest);
void fbFillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void fbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);
// The GC's fill through a 1-bit mask (srcX in bits, stride in words) at
// (x, y) in drawing coordinates, clipped to the composite clip.
void fbPushImage(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                 int width, int height);
// One already clipped piece of fbPushImage.
void fbPushFill(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                int width, int height);
void fbPushPattern(DrawablePtr drawable, GCPtr gc, const FbStip* src, FbStride srcStride, int srcX, int x, int y,
                   int width, int height);

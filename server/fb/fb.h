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
#include "windows/gc.h"
#include "windows/pixmap.h"
#include "windows/window.h"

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
// the pixmap's own x and y: 0 except where the rootless layer points a window
// into its frame's memory.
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

// Visual helpers for back ends (the machine-independent ones with no
// preferred class).
bool fbInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                   VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB);
bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB);
void fbClearVisualTypes();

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
bool fbRealizeFont(ScreenPtr screen, FontPtr font);

// ---- Region fills (window painting) -----------------------------------------------
// Every pixel of the region (drawing coordinates) becomes (d & and) ^ xor;
// and and xor hold the pixel replicated across the word.
void fbFillRegionSolid(DrawablePtr drawable, RegionPtr region, FbBits andBits, FbBits xorBits);
// The region filled with the tile (of the drawable's bits per pixel), its
// origin at the drawable's origin.
void fbFillRegionTiled(DrawablePtr drawable, RegionPtr region, PixmapPtr tile);
bool fbUnrealizeFont(ScreenPtr screen, FontPtr font);

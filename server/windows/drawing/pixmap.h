// Pixmaps: the record, its single allocation (record, private areas and
// pixels together), the per-screen scratch header that wraps memory a caller
// owns, and the CreatePixmap and FreePixmap requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/misc.h"
#include "windows/tree/window.h"

struct PixmapRec {
  DrawableRec drawable;  // type DRAWABLE_PIXMAP, class 0, id 0 until named
  int refcnt;            // the pixmap is freed when this drops to 0
  int devKind;           // stride in bytes; whole 32-bit words for the renderer's pixmaps
  DevUnion devPrivate;   // .ptr: the pixels
  DevUnion* devPrivates;  // private slots, laid out by AllocatePixmap
  // Where the first pixel lies on the screen: 0, 0 but for a window's
  // off-screen contents and the headers windows draw through over a
  // rootless frame.
  int16_t screen_x;
  int16_t screen_y;
};

// One block of the screen's total pixmap size (record, slot array and the
// reserved private areas) plus `extra` bytes for the caller (the pixels).
// The slot array and the private areas are set up; the rest is not
// initialised. Null without memory.
PixmapPtr AllocatePixmap(ScreenPtr screen, size_t extra);

// Where AllocatePixmap's extra bytes start: the total size rounded up to 8.
size_t PixmapPixelOffset(const ScreenRecord* screen);

// A pixmap header describing memory the caller keeps owning, to draw it with
// the ordinary GC operations. Null on failure.
PixmapPtr GetScratchPixmapHeader(ScreenPtr screen, int width, int height, int depth, int bitsPerPixel, int devKind,
                                 void* bits);
// Gives a header back; it never keeps the caller's pointer. Null is ignored.
void FreeScratchPixmapHeader(PixmapPtr pixmap);
// Per generation: the screen's cache starts empty; true.
bool CreateScratchPixmapsForScreen(int screenIndex);
// At screen close: destroys the cached header.
void FreeScratchPixmapsForScreen(int screenIndex);

// Windows and GCs hold counted references on the pixmaps they paint with;
// the screen frees a pixmap with its last reference.
inline void HoldPixmap(PixmapPtr pixmap) {
  if (pixmap) pixmap->refcnt++;
}
inline void ReleasePixmap(PixmapPtr pixmap) {
  if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
}

// The size and depth of a new pixmap on the screen: BadValue (error value
// 0, or the depth) for a side of 0 or a depth the screen lacks (depth 1 is
// always there); else Success.
int CheckNewPixmap(ClientPtr client, const ScreenRecord* screen, int width, int height, int depth);

int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);

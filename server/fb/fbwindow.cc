// The renderer's window procedures: which pixmap a window draws into, its
// background and border patterns, and painting them.
#include "fb/fb.h"
#include "fb/fb24_32.h"

namespace {

// A window's background state.

// Gives a window's tile (held in *slot) the window's bits per pixel and
// pads a narrow one to a whole word. A tile stored in the other layout of
// depth 24 (packed or 32-bit) is replaced by a converted copy; when no copy
// can be made the old tile stays.
void PrepareTile(WindowPtr window, PixmapPtr* slot) {
  if ((*slot)->drawable.bitsPerPixel != window->drawable.bitsPerPixel) {
    if (PixmapPtr converted = fb24_32ReformatTile(*slot, window->drawable.bitsPerPixel)) {
      window->drawable.pScreen->DestroyPixmap(*slot);
      *slot = converted;
    }
  }
  PixmapPtr tile = *slot;
  const unsigned bits = static_cast<unsigned>(tile->drawable.width) * tile->drawable.bitsPerPixel;
  if (bits <= FB_UNIT && (bits & (bits - 1)) == 0) fbPadPixmap(tile);
}

}  // namespace

PixmapPtr _fbGetWindowPixmap(WindowPtr window) { return fbGetWindowPixmap(window); }

void _fbSetWindowPixmap(WindowPtr window, PixmapPtr pixmap) {
  window->devPrivates[fbGetWinPrivateIndex()].ptr = pixmap;
}

bool fbCreateWindow(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  // Every window starts out drawing into the screen pixmap.
  _fbSetWindowPixmap(window, static_cast<PixmapPtr>(screen->devPrivate));
  if (window->drawable.bitsPerPixel == 32) window->drawable.bitsPerPixel = fbGetScreenPrivate(screen)->win32bpp;
  return true;
}

bool fbDestroyWindow(WindowPtr) { return true; }
bool fbPositionWindow(WindowPtr, int, int) { return true; }
bool fbMapWindow(WindowPtr) { return true; }
bool fbUnmapWindow(WindowPtr) { return true; }

bool fbChangeWindowAttributes(WindowPtr window, unsigned long mask) {
  if ((mask & CWBackPixmap) && window->backgroundState == BackgroundPixmap)
    PrepareTile(window, &window->background.pixmap);
  if ((mask & CWBorderPixmap) && !window->borderIsPixel) PrepareTile(window, &window->border.pixmap);
  return true;
}

bool fbRealizeFont(ScreenPtr, FontPtr) { return true; }
bool fbUnrealizeFont(ScreenPtr, FontPtr) { return true; }

void fbPaintWindowWith(const FbPaintWindowPolicy& policy, WindowPtr window, RegionPtr region, int what) {
  const int bpp = window->drawable.bitsPerPixel;
  auto fillPixel = [&](Pixel pixel) {
    if (bpp == 32) pixel |= policy.pixelBits32;
    fbFillRegionSolid(&window->drawable, region, 0, fbReplicatePixel(pixel, bpp));
  };
  if (what == 0) {
    switch (window->backgroundState) {
      case BackgroundNone:
        return;
      case BackgroundParentRelative: {
        WindowPtr ancestor = window;
        do ancestor = ancestor->parent;
        while (ancestor && ancestor->backgroundState == BackgroundParentRelative);
        // Through the screen, so that layers wrapping the painting see it.
        if (ancestor) window->drawable.pScreen->PaintWindowBackground(ancestor, region, what);
        return;
      }
      case BackgroundPixel:
        fillPixel(window->background.pixel);
        return;
      case BackgroundPixmap:
        policy.fillTiled(&window->drawable, region, window->background.pixmap);
        return;
    }
    return;
  }
  if (what == 1) {
    if (window->borderIsPixel) {
      fillPixel(window->border.pixel);
      return;
    }
    // The border tile lines up with the background of the window, or of the
    // ancestor whose background shows through a parent-relative one.
    WindowPtr origin = window;
    while (origin->backgroundState == BackgroundParentRelative && origin->parent) origin = origin->parent;
    policy.fillTiled(&origin->drawable, region, window->border.pixmap);
  }
}

void fbPaintWindow(WindowPtr window, RegionPtr region, int what) {
  static constexpr FbPaintWindowPolicy kRenderer{
      0, [](DrawablePtr drawable, RegionPtr region, PixmapPtr tile) { fbFillRegionTiled(drawable, region, tile); }};
  fbPaintWindowWith(kRenderer, window, region, what);
}

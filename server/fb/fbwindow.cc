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

namespace {

// The nearest ancestor whose background is not parent-relative, or null.
WindowPtr BackgroundSource(WindowPtr window) {
  WindowPtr ancestor = window;
  do ancestor = ancestor->parent;
  while (ancestor && ancestor->backgroundState == BackgroundParentRelative);
  return ancestor;
}

void FillPixel(const FbPaintWindowPolicy& policy, WindowPtr window, RegionPtr region, Pixel pixel) {
  const int bpp = window->drawable.bitsPerPixel;
  if (bpp == 32) pixel |= policy.pixelBits32;
  fbFillRegionSolid(&window->drawable, region, 0, fbReplicatePixel(pixel, bpp));
}

// Paints the window's region with the background of `pattern` (the window
// itself or the ancestor showing through it), a tile lined up with that
// window's origin.
void FillBackground(const FbPaintWindowPolicy& policy, WindowPtr window, WindowPtr pattern, RegionPtr region) {
  switch (pattern->backgroundState) {
    case BackgroundPixel:
      FillPixel(policy, window, region, pattern->background.pixel);
      return;
    case BackgroundPixmap:
      policy.fillTiled(&window->drawable, region, pattern->background.pixmap, pattern->drawable.x, pattern->drawable.y);
      return;
    default:
      return;
  }
}

}  // namespace

void fbPaintWindowWith(const FbPaintWindowPolicy& policy, WindowPtr window, RegionPtr region, int what) {
  // An input-only window has no pixels.
  if (window->drawable.type == UNDRAWABLE_WINDOW) return;
  if (what == 0) {
    if (window->backgroundState != BackgroundParentRelative) {
      FillBackground(policy, window, window, region);
      return;
    }
    WindowPtr ancestor = BackgroundSource(window);
    if (!ancestor) return;
    // Sharing the ancestor's pixels, the window is painted as the ancestor
    // through the screen, so that layers wrapping the painting see it. A
    // window with pixels of its own (redirected, or framed apart from the
    // ancestor) takes the ancestor's pattern into them: painting the
    // ancestor there would miss the window and write outside the
    // ancestor's pixels.
    if (fbGetWindowPixmap(ancestor) == fbGetWindowPixmap(window))
      window->drawable.pScreen->PaintWindowBackground(ancestor, region, what);
    else
      FillBackground(policy, window, ancestor, region);
    return;
  }
  if (what == 1) {
    if (window->borderIsPixel) {
      FillPixel(policy, window, region, window->border.pixel);
      return;
    }
    // The border tile lines up with the background of the window, or of the
    // ancestor whose background shows through a parent-relative one; it is
    // drawn into the window's own pixels.
    WindowPtr origin = window;
    while (origin->backgroundState == BackgroundParentRelative && origin->parent) origin = origin->parent;
    policy.fillTiled(&window->drawable, region, window->border.pixmap, origin->drawable.x, origin->drawable.y);
  }
}

void fbPaintWindow(WindowPtr window, RegionPtr region, int what) {
  static constexpr FbPaintWindowPolicy kRenderer{
      0, [](DrawablePtr drawable, RegionPtr region, PixmapPtr tile, int originX, int originY) {
        fbFillRegionTiled(drawable, region, tile, originX, originY);
      }};
  fbPaintWindowWith(kRenderer, window, region, what);
}

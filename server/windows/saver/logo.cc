// The screen saver's logo: two crossing strokes with cuts, five convex
// polygons filled in the ink (white or black, whichever differs from the
// window's background) or in the window's own background, at a random
// place and size on the screen.
#include <cstdlib>

#include "dix/resource.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/gc/gc.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/window.h"

namespace {

// The logo's place, size and colour only need to vary.
unsigned LogoRandom() { return static_cast<unsigned>(std::rand() & 0x7fffffff); }

// The screen's smaller side must leave room for a logo of at least 32
// pixels and a place to put it.
constexpr int SmallestLogoScreen = 34;

// White for about a fifth of the logos, else black; the other of the two
// when the window's background shows the same colour.
Pixel LogoInk(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  Pixel ink = LogoRandom() % 100 <= 17 ? screen->whitePixel : screen->blackPixel;
  if (window->backgroundState != BackgroundPixel) return ink;
  const Colormap id = wColormap(window);
  auto* colormap = id == None ? nullptr : static_cast<ColormapPtr>(LookupIDByType(id, RT_COLORMAP));
  if (!colormap) return ink;
  const Pixel pixels[2] = {ink, window->background.pixel};
  xrgb colours[2];
  if (QueryColors(colormap, 2, pixels, colours) != Success) return ink;
  if (colours[0].red == colours[1].red && colours[0].green == colours[1].green && colours[0].blue == colours[1].blue)
    ink = ink == screen->whitePixel ? screen->blackPixel : screen->whitePixel;
  return ink;
}

}  // namespace

void ComputeLogo(int screenWidth, int screenHeight, int windowX, int windowY, unsigned randomSize,
                 unsigned randomX, unsigned randomY, LogoShape* logo) {
  const int smaller = screenWidth < screenHeight ? screenWidth : screenHeight;
  int s = 32 + static_cast<int>(randomSize % static_cast<unsigned>(smaller - 32));
  s &= ~1;
  const int x = static_cast<int>(randomX % static_cast<unsigned>(screenWidth - s)) - windowX;
  const int y = static_cast<int>(randomY % static_cast<unsigned>(screenHeight - s)) - windowY;
  logo->size = s;
  logo->x = x;
  logo->y = y;
  int thin = s / 11;
  if (thin < 1) thin = 1;
  const int gap = (thin + 3) / 4;
  const int d31 = 2 * thin + gap;
  const int d21 = d31 / 2;
  const int d32 = d31 - d21;
  auto p = [](int px, int py) { return DDXPointRec{static_cast<int16_t>(px), static_cast<int16_t>(py)}; };
  const DDXPointRec shapes[5][4] = {
      // The broad stroke from top right to bottom left.
      {p(x + s, y), p(x + s - d31, y), p(x, y + s), p(x + d31, y + s)},
      // The lower cut.
      {p(x + d21, y + s), p(x + s / 2, y + s / 2), p(x + s / 2 + d32, y + s / 2), p(x + d31, y + s)},
      // The upper cut.
      {p(x + s - d21, y), p(x + s / 2, y + s / 2), p(x + s / 2 - d32, y + s / 2), p(x + s - d31, y)},
      // The thin stroke from top left to bottom right.
      {p(x, y), p(x + s / 4, y), p(x + s, y + s), p(x + s - s / 4, y + s)},
      // The gap across the thin stroke.
      {p(x + s - thin, y), p(x + s - thin - gap, y), p(x + thin, y + s), p(x + thin + gap, y + s)},
  };
  constexpr bool foreground[5] = {true, false, false, true, false};
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 4; j++) logo->polygons[i][j] = shapes[i][j];
    logo->foreground[i] = foreground[i];
  }
}

void DrawLogo(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->width < SmallestLogoScreen || screen->height < SmallestLogoScreen) return;
  GCPtr gc = GetScratchGC(window->drawable.depth, screen);
  if (!gc) return;
  const Pixel ink = LogoInk(window);
  LogoShape logo;
  ComputeLogo(screen->width, screen->height, window->drawable.x, window->drawable.y, LogoRandom(), LogoRandom(),
              LogoRandom(), &logo);
  for (int i = 0; i < 5; i++) {
    ChangeGCVal values[4];
    Mask mask = GCForeground | GCFillStyle;
    if (logo.foreground[i]) {
      values[0].val = static_cast<uint32_t>(ink);
      values[1].val = FillSolid;
    } else if (window->backgroundState == BackgroundPixel) {
      values[0].val = static_cast<uint32_t>(window->background.pixel);
      values[1].val = FillSolid;
    } else {
      // The window's tile, counted by the GC while it holds it.
      mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
      values[0].val = FillTiled;
      values[1].ptr = window->background.pixmap;
      values[2].val = 0;
      values[3].val = 0;
    }
    if (ChangeGC(gc, mask, values) != Success) break;
    ValidateGC(&window->drawable, gc);
    if (gc->ops->FillPolygon) gc->ops->FillPolygon(&window->drawable, gc, Convex, CoordModeOrigin, 4, logo.polygons[i]);
  }
  FreeScratchGC(gc);
}

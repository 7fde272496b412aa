// Colormap defaults of the machine-independent layer: every screen here
// has a software colormap, one installed at a time.
#include "mi/micmap.h"

#include <cstdlib>

#include "dix/dixutils.h"
#include "dix/resource.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/window.h"

int defaultColorVisualClass = -1;
ColormapPtr miInstalledMaps[MAXSCREENS];

namespace {

constexpr CommandLineOption kOptions[] = {
    {"-cc", TakesValue, [](const char* v) { defaultColorVisualClass = std::atoi(v); }},
};
constexpr UsageLine kUsage[] = {
    {110, "-cc int", "default color visual class"},
};
const OptionGroupRegistrar registrar({.name = "mi", .rank = 40, .options = kOptions, .usage = kUsage});

// The significant bits of a channel and the largest value they hold; a
// visual that claims no bits, or more than 16, is taken at the nearest
// meaningful count.
struct Precision {
  int shift;
  uint32_t lim;
};
Precision PrecisionOf(const VisualRecord* v) {
  int n = v->bitsPerRGBValue;
  if (n < 1) n = 1;
  if (n > 16) n = 16;
  return {16 - n, (1u << n) - 1};
}

uint16_t Reduce(uint32_t value, Precision p) { return static_cast<uint16_t>(((value >> p.shift) * 65535u) / p.lim); }

// value / lim scaled to 16 bits; 0 for a channel without values.
uint32_t Scale(uint32_t value, uint32_t lim) { return lim ? value * 65535u / lim : 0; }

void NoDestroyColormap(ColormapPtr) {}
void NoStoreColors(ColormapPtr, int, xColorItem*) {}

}  // namespace

uint64_t miColormapEntries(int visualClass, int depth) {
  if (depth < 1 || depth > 32) return 0;
  if (visualClass == TrueColor || visualClass == DirectColor) return uint64_t{1} << ((depth + 2) / 3);
  if (depth > 16) return 0;
  return uint64_t{1} << depth;
}

bool miCreateDefColormap(ScreenPtr screen) {
  // A new generation starts with nothing installed.
  miInstalledMaps[screen->myNum] = nullptr;
  VisualRecord* visual = nullptr;
  for (int i = 0; i < screen->numVisuals && !visual; i++)
    if (screen->visuals[i].vid == screen->rootVisual) visual = &screen->visuals[i];
  if (!visual) return false;
  const int alloc = screen->rootDepth == 1 || (visual->c_class & DynamicClass) ? AllocNone : AllocAll;
  ColormapPtr map = nullptr;
  if (CreateColormap(screen->defColormap, screen, visual, &map, alloc, 0) != Success) return false;
  if (screen->rootDepth > 1) {
    uint16_t r = 0xFFFF, g = 0xFFFF, b = 0xFFFF;
    Pixel white = screen->whitePixel;
    if (AllocColor(map, &r, &g, &b, &white, 0) != Success) return false;
    r = g = b = 0;
    Pixel black = screen->blackPixel;
    if (AllocColor(map, &r, &g, &b, &black, 0) != Success) return false;
    screen->whitePixel = white;
    screen->blackPixel = black;
  }
  if (screen->InstallColormap) screen->InstallColormap(map);
  return true;
}

void miInstallColormap(ColormapPtr map) {
  const int index = map->pScreen->myNum;
  ColormapPtr old = miInstalledMaps[index];
  if (map == old) return;
  WindowPtr root = WindowTable ? WindowTable[index] : nullptr;
  if (old && root) {
    Colormap id = old->mid;
    TraverseTree(root, TellLostMap, &id);
  }
  miInstalledMaps[index] = map;
  if (root) {
    Colormap id = map->mid;
    TraverseTree(root, TellGainedMap, &id);
  }
}

void miUninstallColormap(ColormapPtr map) {
  ScreenPtr screen = map->pScreen;
  if (map != miInstalledMaps[screen->myNum] || map->mid == screen->defColormap) return;
  auto* def = static_cast<ColormapPtr>(LookupIDByType(screen->defColormap, RT_COLORMAP));
  if (def && screen->InstallColormap) screen->InstallColormap(def);
}

int miListInstalledColormaps(ScreenPtr screen, Colormap* ids) {
  ColormapPtr map = miInstalledMaps[screen->myNum];
  if (!map) return 0;
  ids[0] = map->mid;
  return 1;
}

void miResolveColor(uint16_t* red, uint16_t* green, uint16_t* blue, VisualRecord* visual) {
  const Precision p = PrecisionOf(visual);
  if (visual->c_class > GrayScale) {
    *red = Reduce(*red, p);
    *green = Reduce(*green, p);
    *blue = Reduce(*blue, p);
    return;
  }
  const uint32_t grey = (30u * *red + 59u * *green + 11u * *blue) / 100u;
  *red = *green = *blue = Reduce(grey, p);
}

bool miInitializeColormap(ColormapPtr map) {
  const VisualRecord* v = map->pVisual;
  const Precision p = PrecisionOf(v);
  const uint32_t maxent = static_cast<uint16_t>(v->ColormapEntries) ? static_cast<uint16_t>(v->ColormapEntries) - 1u
                                                                     : 0u;
  switch (v->c_class) {
    case TrueColor: {
      const uint32_t limr = v->redMask >> v->offsetRed;
      const uint32_t limg = v->greenMask >> v->offsetGreen;
      const uint32_t limb = v->blueMask >> v->offsetBlue;
      for (uint32_t i = 0; i <= maxent; i++) {
        map->red[i].co.local.red = Reduce(Scale(i, limr), p);
        map->green[i].co.local.green = Reduce(Scale(i, limg), p);
        map->blue[i].co.local.blue = Reduce(Scale(i, limb), p);
      }
      break;
    }
    case StaticColor: {
      const uint32_t limr = v->redMask >> v->offsetRed;
      const uint32_t limg = v->greenMask >> v->offsetGreen;
      const uint32_t limb = v->blueMask >> v->offsetBlue;
      for (uint32_t i = 0; i <= maxent; i++) {
        map->red[i].co.local.red = Reduce(Scale((i & v->redMask) >> v->offsetRed, limr), p);
        map->red[i].co.local.green = Reduce(Scale((i & v->greenMask) >> v->offsetGreen, limg), p);
        map->red[i].co.local.blue = Reduce(Scale((i & v->blueMask) >> v->offsetBlue, limb), p);
      }
      break;
    }
    case StaticGray:
      for (uint32_t i = 0; i <= maxent; i++) {
        const uint16_t grey = Reduce(Scale(i, maxent), p);
        map->red[i].co.local = {grey, grey, grey};
      }
      break;
    default:
      break;
  }
  return true;
}

namespace {

// The output item of a pixel: found among those written so far, or added
// with no flags.
xColorItem* ItemFor(Pixel pixel, xColorItem* out, int* used) {
  for (int i = 0; i < *used; i++)
    if (out[i].pixel == pixel) return &out[i];
  xColorItem* item = &out[(*used)++];
  *item = {};
  item->pixel = pixel;
  return item;
}

}  // namespace

int miExpandDirectColors(ColormapPtr map, int count, const xColorItem* in, xColorItem* out) {
  const VisualRecord* v = map->pVisual;
  const Pixel masks[3] = {v->redMask, v->greenMask, v->blueMask};
  const int offsets[3] = {v->offsetRed, v->offsetGreen, v->offsetBlue};
  const uint8_t flags[3] = {DoRed, DoGreen, DoBlue};
  int used = 0;
  for (int i = 0; i < count; i++) {
    for (int c = 0; c < 3; c++) {
      if (!(in[i].flags & flags[c])) continue;
      // Every pixel with this channel's value, whatever the other two hold.
      const int o1 = (c + 1) % 3, o2 = (c + 2) % 3;
      const Pixel own = in[i].pixel & masks[c];
      const uint64_t step1 = uint64_t{1} << offsets[o1], step2 = uint64_t{1} << offsets[o2];
      for (uint64_t a = 0; a <= masks[o1]; a += step1) {
        for (uint64_t b = 0; b <= masks[o2]; b += step2) {
          const Pixel pixel = own | static_cast<Pixel>(a) | static_cast<Pixel>(b);
          xColorItem* item = ItemFor(pixel, out, &used);
          item->flags |= flags[c];
          item->red = map->red[(pixel & v->redMask) >> v->offsetRed].co.local.red;
          item->green = map->green[(pixel & v->greenMask) >> v->offsetGreen].co.local.green;
          item->blue = map->blue[(pixel & v->blueMask) >> v->offsetBlue].co.local.blue;
          if (masks[o2] == 0) break;
        }
        if (masks[o1] == 0) break;
      }
    }
  }
  return used;
}

void miRecolorCursor(ScreenPtr screen, CursorPtr cursor, bool displayed) {
  if (screen->UnrealizeCursor) screen->UnrealizeCursor(screen, cursor);
  // A cursor that cannot be realised again would leave the screen without
  // one: the allocator ends the server instead.
  Must_have_memory = true;
  if (screen->RealizeCursor) screen->RealizeCursor(screen, cursor);
  Must_have_memory = false;
  if (displayed && screen->DisplayCursor) screen->DisplayCursor(screen, cursor);
}

void miSetDefaultColormapProcs(ScreenPtr screen) {
  if (!screen->CreateColormap) screen->CreateColormap = miInitializeColormap;
  if (!screen->DestroyColormap) screen->DestroyColormap = NoDestroyColormap;
  if (!screen->InstallColormap) screen->InstallColormap = miInstallColormap;
  if (!screen->UninstallColormap) screen->UninstallColormap = miUninstallColormap;
  if (!screen->ListInstalledColormaps) screen->ListInstalledColormaps = miListInstalledColormaps;
  if (!screen->StoreColors) screen->StoreColors = NoStoreColors;
  if (!screen->ResolveColor) screen->ResolveColor = miResolveColor;
}

// Colormap and visual defaults of the machine-independent layer: the
// default colormap, the one installed colormap per screen, the colour
// arithmetic of a visual.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "windows/colormaps/colormap.h"
#include "proto/misc.h"

struct xColorItem;

// The class of the default visual chosen by "-cc" (the layer's option of the
// command line); -1: the screen's choice.
extern int defaultColorVisualClass;

// Per screen, the installed colormap (null before the first install of a
// generation).
extern ColormapPtr miInstalledMaps[MAXSCREENS];

// Cells of a colormap of the class at the depth: 2^depth for the indexed
// classes, 2^((depth + 2) / 3) per channel for TrueColor and DirectColor.
// Computed in 64 bits (depth 32 would overflow a 32-bit shift). 0 for an
// indexed class above 16 bits: its cell array could not be held (nor its
// count announced, the protocol's field has 16 bits).
uint64_t miColormapEntries(int visualClass, int depth);

void miInstallColormap(ColormapPtr map);
void miUninstallColormap(ColormapPtr map);
int miListInstalledColormaps(ScreenPtr screen, Colormap* ids);
// Rounds a 16-bit colour to what the visual can show.
void miResolveColor(uint16_t* red, uint16_t* green, uint16_t* blue, VisualRecord* visual);
// Fills the cells of a static map (TrueColor, StaticColor, StaticGray).
bool miInitializeColormap(ColormapPtr map);
// Turns DirectColor stores into one item per affected pixel; returns the
// number written to out, which must have room for every such pixel.
int miExpandDirectColors(ColormapPtr map, int count, const xColorItem* in, xColorItem* out);
void miRecolorCursor(ScreenPtr screen, CursorPtr cursor, bool displayed);

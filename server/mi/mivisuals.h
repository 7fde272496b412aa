// The visuals and depths a screen announces: the back end registers the
// visual classes it offers per depth, and the screen set-up builds the
// screen's visual and depth tables from them (or from the pixmap formats
// when nothing was registered) and picks the root depth and default visual.
#pragma once

#include <cstdint>

#include "dix/hooks.h"
#include "dix/screen.h"

// Visual class bits of a registration: bit n for class n.
inline constexpr int StaticGrayMask = 1 << 0;
inline constexpr int GrayScaleMask = 1 << 1;
inline constexpr int StaticColorMask = 1 << 2;
inline constexpr int PseudoColorMask = 1 << 3;
inline constexpr int TrueColorMask = 1 << 4;
inline constexpr int DirectColorMask = 1 << 5;
inline constexpr int ALL_VISUALS = 0x3f;

// One registration per depth, in registration order.
struct VisualTypeSet {
  VisualTypeSet* next;
  int depth;
  int bitsPerRGB;
  int visuals;       // class mask
  int count;         // classes in the mask
  int preferredCVC;  // class of the default visual, -1 for none
  uint32_t redMask, greenMask, blueMask;
};
extern VisualTypeSet* miVisuals;

// The classes a depth gets when nothing was registered for it.
int miGetDefaultVisualMask(int depth);

// Registers the classes of a depth with its channel masks; when any mask is
// 0 all three are the defaults for the depth (red lowest). False without
// memory.
bool miSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, int preferredCVC, uint32_t redMask,
                              uint32_t greenMask, uint32_t blueMask);
bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB, int preferredCVC);
void miClearVisualTypes();
// Every pixmap format depth without a registration gets an empty one.
bool miSetPixmapDepths();

// Builds the screen's visual and depth arrays (Xalloc'd; the caller frees
// each depth's vids, the depth array and the visual array) and chooses the
// root depth (in: 0 or a wanted depth) and the default visual. sizes: bit
// b - 1 set for each supported bits-per-pixel b. preferredVisualClass: -1
// for none. Consumes the registrations.
// The procedure's type, miInitVisualsProcPtr, is declared with the core's
// hooks (dix/hooks.h), which reset and wrap it every generation.
extern miInitVisualsProcPtr miInitVisualsProc;
bool miInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                   VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB, int preferredVisualClass);
bool miDoInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                     VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB, int preferredVisualClass);
// miInitVisualsProc becomes miDoInitVisuals again.
void miResetInitVisuals();

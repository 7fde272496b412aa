// Registering visual classes per depth and building a screen's visual and
// depth tables from the registrations.
#include "mi/mivisuals.h"

#include <bit>

#include "dix/resource.h"
#include "mi/micmap.h"
#include "proto/xproto.h"
#include "os/os.h"

VisualTypeSet* miVisuals = nullptr;
miInitVisualsProcPtr miInitVisualsProc = miDoInitVisuals;

namespace {

// The order in which a depth's visuals are made.
constexpr int miVisualPriority[] = {PseudoColor, GrayScale, StaticColor, TrueColor, DirectColor, StaticGray};

// Position of the lowest set bit; 0 for an empty mask.
int MaskOffset(uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }

}  // namespace

int miGetDefaultVisualMask(int depth) {
  if (depth > 10) return TrueColorMask | DirectColorMask;
  if (depth >= 6) return ALL_VISUALS;
  if (depth == 1) return StaticGrayMask;
  return StaticGrayMask | GrayScaleMask | StaticColorMask | PseudoColorMask;
}

bool miSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, int preferredCVC, uint32_t redMask,
                              uint32_t greenMask, uint32_t blueMask) {
  auto* set = static_cast<VisualTypeSet*>(Xalloc(sizeof(VisualTypeSet)));
  if (!set) return false;
  if (!redMask || !greenMask || !blueMask) {
    // Red lowest, then green, blue on top; green gets the odd bit.
    const int r = (depth + 2) / 3;
    const int g = (depth - r + 1) / 2;
    const int b = depth - r - g;
    redMask = ((1u << r) - 1);
    greenMask = ((1u << g) - 1) << r;
    blueMask = ((1u << b) - 1) << (r + g);
  }
  set->next = nullptr;
  set->depth = depth;
  set->visuals = visuals;
  set->count = std::popcount(static_cast<unsigned>(visuals));
  set->bitsPerRGB = bitsPerRGB;
  set->preferredCVC = preferredCVC;
  set->redMask = redMask;
  set->greenMask = greenMask;
  set->blueMask = blueMask;
  VisualTypeSet** tail = &miVisuals;
  while (*tail) tail = &(*tail)->next;
  *tail = set;
  return true;
}

bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB, int preferredCVC) {
  return miSetVisualTypesAndMasks(depth, visuals, bitsPerRGB, preferredCVC, 0, 0, 0);
}

void miClearVisualTypes() {
  while (VisualTypeSet* set = miVisuals) {
    miVisuals = set->next;
    Xfree(set);
  }
}

bool miSetPixmapDepths() {
  for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
    const int depth = screenInfo.formats[f].depth;
    bool registered = false;
    for (VisualTypeSet* set = miVisuals; set; set = set->next)
      if (set->depth == depth) registered = true;
    if (!registered && !miSetVisualTypes(depth, 0, 0, -1)) return false;
  }
  return true;
}

bool miInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                   VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB, int preferredVisualClass) {
  if (!miInitVisualsProc) return false;
  return miInitVisualsProc(visuals, depths, nvisuals, ndepths, rootDepth, defaultVisual, sizes, bitsPerRGB,
                           preferredVisualClass);
}

void miResetInitVisuals() { miInitVisualsProc = miDoInitVisuals; }

bool miDoInitVisuals(VisualRecord** visualsOut, DepthRecord** depthsOut, int* nvisualsOut, int* ndepthsOut,
                     int* rootDepth, VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB,
                     int preferredVisualClass) {
  // Nothing registered: every pixmap format whose bits per pixel the caller
  // supports gets the depth's default classes; the others no visual.
  if (!miVisuals) {
    for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
      const PixmapFormatRec& format = screenInfo.formats[f];
      const int classes = (sizes & (1ul << (format.bitsPerPixel - 1))) ? miGetDefaultVisualMask(format.depth) : 0;
      if (!miSetVisualTypes(format.depth, classes, bitsPerRGB, -1)) return false;
    }
  }

  int ndepth = 0;
  int nvisual = 0;
  for (VisualTypeSet* set = miVisuals; set; set = set->next) {
    ndepth++;
    nvisual += set->count;
  }
  auto* depths = static_cast<DepthRecord*>(Xcalloc(static_cast<long>(ndepth) * sizeof(DepthRecord)));
  auto* visuals = static_cast<VisualRecord*>(Xcalloc(static_cast<long>(nvisual ? nvisual : 1) * sizeof(VisualRecord)));
  auto* preferred = static_cast<int*>(Xalloc(static_cast<long>(ndepth) * sizeof(int)));
  if (!depths || !visuals || !preferred) {
    Xfree(depths);
    Xfree(visuals);
    Xfree(preferred);
    return false;
  }

  VisualRecord* visual = visuals;
  DepthRecord* depth = depths;
  int* pref = preferred;
  for (VisualTypeSet* set = miVisuals; set; set = set->next, depth++, pref++) {
    *pref = set->preferredCVC;
    depth->depth = static_cast<uint8_t>(set->depth);
    depth->numVids = static_cast<int16_t>(set->count);
    depth->vids = nullptr;
    if (set->count) {
      depth->vids = static_cast<VisualID*>(Xalloc(static_cast<long>(set->count) * sizeof(VisualID)));
      if (!depth->vids) {
        for (DepthRecord* d = depths; d < depth; d++) Xfree(d->vids);
        Xfree(depths);
        Xfree(visuals);
        Xfree(preferred);
        return false;
      }
    }
    int vid = 0;
    for (int c : miVisualPriority) {
      if (!(set->visuals & (1 << c))) continue;
      visual->c_class = static_cast<int16_t>(c);
      visual->bitsPerRGBValue = static_cast<int16_t>(set->bitsPerRGB);
      // 2^depth cells, or one per value of the widest channel for TrueColor
      // and DirectColor; computed in 64 bits (depth 32 would overflow a
      // 32-bit shift) and kept as the 16-bit count the protocol carries.
      visual->ColormapEntries = static_cast<int16_t>(miColormapEntries(c, set->depth));
      visual->nplanes = static_cast<int16_t>(set->depth);
      visual->vid = FakeClientID(0);
      depth->vids[vid++] = visual->vid;
      switch (c) {
        case PseudoColor:
        case GrayScale:
        case StaticGray:
          visual->redMask = visual->greenMask = visual->blueMask = 0;
          break;
        case TrueColor:
        case DirectColor:
        case StaticColor:
          visual->redMask = set->redMask;
          visual->greenMask = set->greenMask;
          visual->blueMask = set->blueMask;
          break;
      }
      visual->offsetRed = MaskOffset(visual->redMask);
      visual->offsetGreen = MaskOffset(visual->greenMask);
      visual->offsetBlue = MaskOffset(visual->blueMask);
      visual++;
    }
  }
  miClearVisualTypes();

  // The root depth and the default visual. Without a class asked for by the
  // caller or the command line, start at the first depth that prefers one.
  int first = 0;
  if (preferredVisualClass < 0 && defaultColorVisualClass < 0) {
    for (int i = 0; i < ndepth; i++) {
      if (preferred[i] >= 0) {
        first = i;
        break;
      }
    }
  }
  VisualID chosen = 0;
  int chosenDepth = -1;
  for (int i = first; i < ndepth && chosenDepth < 0; i++) {
    int wanted = -1;
    if (defaultColorVisualClass >= 0)
      wanted = defaultColorVisualClass;
    else if (preferredVisualClass >= 0)
      wanted = preferredVisualClass;
    else if (preferred[i] >= 0)
      wanted = preferred[i];
    if (*rootDepth && *rootDepth != depths[i].depth) continue;
    for (int v = 0; v < depths[i].numVids && chosenDepth < 0; v++) {
      const VisualRecord* found = nullptr;
      for (int k = 0; k < nvisual; k++)
        if (visuals[k].vid == depths[i].vids[v]) found = &visuals[k];
      if (!found) continue;
      if (wanted < 0 || found->c_class == wanted) {
        chosen = found->vid;
        chosenDepth = depths[i].depth;
      }
    }
  }
  if (chosenDepth < 0) {
    chosenDepth = depths[0].depth;
    chosen = depths[0].numVids ? depths[0].vids[0] : 0;
  }
  Xfree(preferred);

  *rootDepth = chosenDepth;
  *defaultVisual = chosen;
  *visualsOut = visuals;
  *depthsOut = depths;
  *nvisualsOut = nvisual;
  *ndepthsOut = ndepth;
  return true;
}

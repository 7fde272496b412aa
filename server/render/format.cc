// Picture formats and the per-screen Render table: the default format list
// built from the screen's depths and visuals, the screen's set-up and
// tear-down, format matching, and the colormaps of indexed formats.
#include <bit>
#include <cstring>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "render/glyph.h"
#include "render/picture.h"
#include "os/os.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/window.h"

int PictureScreenPrivateIndex = -1;
int PictureWindowPrivateIndex = -1;
RESTYPE PictureType;
RESTYPE PictFormatType;
RESTYPE GlyphSetType;
int32_t PictureCmapPolicy = PictureCmapPolicyDefault;

namespace {

uint32_t pictureGeneration;

int Bits(uint32_t mask) { return std::popcount(mask); }

}  // namespace

int PictureParseCmapPolicy(const char* name) {
  static const char* const policies[] = {"default", "mono", "gray", "color", "all"};
  for (int i = 0; i < 5; i++)
    if (std::strcmp(name, policies[i]) == 0) return i;
  return PictureCmapPolicyInvalid;
}

PictureScreenPtr GetPictureScreenIfSet(ScreenPtr screen) {
  // An index of an earlier generation names no slot of this one's screens.
  if (PictureScreenPrivateIndex < 0 || PictureScreenPrivateIndex >= screenPrivateCount ||
      pictureGeneration != serverGeneration)
    return nullptr;
  return static_cast<PictureScreenPtr>(screen->devPrivates[PictureScreenPrivateIndex].ptr);
}

PicturePtr GetPictureWindow(WindowPtr window) {
  return static_cast<PicturePtr>(window->devPrivates[PictureWindowPrivateIndex].ptr);
}

void SetPictureWindow(WindowPtr window, PicturePtr picture) {
  window->devPrivates[PictureWindowPrivateIndex].ptr = picture;
}

int FreePictFormat(void*, XID) { return Success; }

// ---- The default format list ---------------------------------------------------------

namespace {

struct FormatInit {
  uint32_t code;  // with bits per pixel; indexed codes carry the visual's index
  uint8_t depth;
};

constexpr int kMaxFormats = 1024;

struct FormatList {
  FormatInit items[kMaxFormats];
  int count = 0;

  void Add(uint32_t code, int depth) {
    for (int i = 0; i < count; i++)
      if (items[i].code == code && items[i].depth == depth) return;
    if (count == kMaxFormats) return;
    items[count++] = {code, static_cast<uint8_t>(depth)};
  }
};

// The depth of a visual: that of the first depth entry naming it; 0 when
// none does.
int VisualDepth(ScreenPtr screen, VisualID vid) {
  for (int d = 0; d < screen->numDepths; d++) {
    const DepthRecord& depth = screen->allowedDepths[d];
    for (int v = 0; v < depth.numVids; v++)
      if (depth.vids[v] == vid) return depth.depth;
  }
  return 0;
}

int DepthBpp(int depth) { return PixmapWidthPaddingInfo[depth].bitsPerPixel; }

void AddVisualFormat(FormatList& list, ScreenPtr screen, int index) {
  const VisualRecord& visual = screen->visuals[index];
  const int depth = VisualDepth(screen, visual.vid);
  if (!depth) return;
  const uint32_t bpp = DepthBpp(depth);
  switch (visual.c_class | DynamicClass) {
    case DirectColor: {
      const uint32_t r = Bits(visual.redMask), g = Bits(visual.greenMask), b = Bits(visual.blueMask);
      uint32_t type;
      if (visual.offsetBlue == 0 && visual.offsetGreen == static_cast<int>(b) &&
          visual.offsetRed == static_cast<int>(b + g))
        type = PICT_TYPE_ARGB;
      else if (visual.offsetRed == 0 && visual.offsetGreen == static_cast<int>(r) &&
               visual.offsetBlue == static_cast<int>(r + g))
        type = PICT_TYPE_ABGR;
      else
        return;  // neither packed at the bottom of the pixel
      list.Add(PictCode(bpp, type, 0, r, g, b), depth);
      break;
    }
    case PseudoColor:
      list.Add(bpp << 24 | PICT_TYPE_COLOR << 16 | static_cast<uint32_t>(index), depth);
      break;
    case GrayScale:
      list.Add(bpp << 24 | PICT_TYPE_GRAY << 16 | static_cast<uint32_t>(index), depth);
      break;
  }
}

void AddDepthFormats(FormatList& list, int depth) {
  switch (DepthBpp(depth)) {
    case 16:
      if (depth >= 12) list.Add(PICT_a4r4g4b4, depth);
      if (depth >= 15) {
        list.Add(PICT_x1r5g5b5, depth);
        list.Add(PICT_x1b5g5r5, depth);
      }
      if (depth >= 16) {
        list.Add(PICT_a1r5g5b5, depth);
        list.Add(PICT_a1b5g5r5, depth);
        list.Add(PICT_r5g6b5, depth);
        list.Add(PICT_b5g6r5, depth);
      }
      break;
    case 24:
      if (depth >= 24) {
        list.Add(PICT_r8g8b8, depth);
        list.Add(PICT_b8g8r8, depth);
      }
      break;
    case 32:
      if (depth >= 24) {
        list.Add(PICT_x8r8g8b8, depth);
        list.Add(PICT_x8b8g8r8, depth);
      }
      break;
  }
}

void FillDirect(PictFormatRec& f, uint32_t code) {
  const uint32_t a = PictCodeA(code), r = PictCodeR(code), g = PictCodeG(code), b = PictCodeB(code);
  auto mask = [](uint32_t bits) { return static_cast<int16_t>((1u << bits) - 1); };
  f.type = PictTypeDirect;
  f.direct.alphaMask = mask(a);
  switch (PictCodeType(code)) {
    case PICT_TYPE_ARGB:
      if (a) f.direct.alpha = static_cast<int16_t>(r + g + b);
      f.direct.redMask = mask(r);
      f.direct.red = static_cast<int16_t>(g + b);
      f.direct.greenMask = mask(g);
      f.direct.green = static_cast<int16_t>(b);
      f.direct.blueMask = mask(b);
      break;
    case PICT_TYPE_ABGR:
      if (a) f.direct.alpha = static_cast<int16_t>(b + g + r);
      f.direct.blueMask = mask(b);
      f.direct.blue = static_cast<int16_t>(g + r);
      f.direct.greenMask = mask(g);
      f.direct.green = static_cast<int16_t>(r);
      f.direct.redMask = mask(r);
      break;
  }
}

// The code a format keeps once registered: its type worked out from its
// masks (or its visual), the channel sizes from the masks, no bits per pixel.
uint32_t NormalisedCode(ScreenPtr screen, const PictFormatRec& f) {
  if (f.type == PictTypeIndexed) {
    int c_class = StaticGray;
    for (int v = 0; v < screen->numVisuals; v++)
      if (screen->visuals[v].vid == f.index.vid) c_class = screen->visuals[v].c_class;
    return PictCode(0, (c_class | DynamicClass) == PseudoColor ? PICT_TYPE_COLOR : PICT_TYPE_GRAY, 0, 0, 0, 0);
  }
  const DirectFormatRec& d = f.direct;
  uint32_t type;
  if (!d.redMask && !d.greenMask && !d.blueMask)
    type = PICT_TYPE_A;
  else if (d.red > d.blue)
    type = PICT_TYPE_ARGB;
  else
    type = PICT_TYPE_ABGR;
  auto bits = [](int16_t m) { return static_cast<uint32_t>(Bits(static_cast<uint16_t>(m))); };
  return PictCode(0, type, bits(d.alphaMask), bits(d.redMask), bits(d.greenMask), bits(d.blueMask));
}

}  // namespace

PictFormatPtr PictureCreateDefaultFormats(ScreenPtr screen, int* nformats) {
  auto* list = new (std::nothrow) FormatList;
  if (!list) return nullptr;
  // Every screen has these.
  list->Add(PICT_a1, 1);
  list->Add(PICT_a8, 8);
  list->Add(PICT_a4, 4);
  list->Add(PICT_a8r8g8b8, 32);
  list->Add(PICT_x8r8g8b8, 32);
  for (int v = 0; v < screen->numVisuals; v++) AddVisualFormat(*list, screen, v);
  for (int d = 0; d < screen->numDepths; d++) AddDepthFormats(*list, screen->allowedDepths[d].depth);

  auto* formats = static_cast<PictFormatPtr>(Xcalloc(XallocArraySize(list->count, sizeof(PictFormatRec))));
  if (!formats) {
    delete list;
    return nullptr;
  }
  for (int i = 0; i < list->count; i++) {
    PictFormatRec& f = formats[i];
    const uint32_t code = list->items[i].code;
    f.id = FakeClientID(0);
    f.depth = list->items[i].depth;
    f.format = code;
    switch (PictCodeType(code)) {
      case PICT_TYPE_ARGB:
      case PICT_TYPE_ABGR:
        FillDirect(f, code);
        break;
      case PICT_TYPE_A:
        f.type = PictTypeDirect;
        f.direct.alphaMask = static_cast<int16_t>((1u << PictCodeA(code)) - 1);
        break;
      case PICT_TYPE_COLOR:
      case PICT_TYPE_GRAY:
        f.type = PictTypeIndexed;
        f.index.vid = screen->visuals[code & 0xffff].vid;
        break;
    }
  }
  *nformats = list->count;
  delete list;
  return formats;
}

// ---- Matching ------------------------------------------------------------------------

PictFormatPtr PictureMatchFormat(ScreenPtr screen, int depth, uint32_t format) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  if (!ps) return nullptr;
  for (int i = 0; i < ps->nformats; i++)
    if (ps->formats[i].depth == depth && ps->formats[i].format == PictCodeNoBpp(format)) return &ps->formats[i];
  return nullptr;
}

PictFormatPtr PictureMatchVisual(ScreenPtr screen, int depth, const VisualRecord* visual) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  if (!ps) return nullptr;
  for (int i = 0; i < ps->nformats; i++) {
    PictFormatRec& f = ps->formats[i];
    if (f.depth != depth) continue;
    switch (visual->c_class) {
      case StaticGray:
      case GrayScale:
      case StaticColor:
      case PseudoColor:
        if (f.type == PictTypeIndexed && f.index.vid == visual->vid) return &f;
        break;
      case TrueColor: {
        if (f.type != PictTypeDirect) break;
        auto placed = [](int16_t mask, int16_t shift) {
          return static_cast<uint32_t>(static_cast<uint16_t>(mask)) << shift;
        };
        if (placed(f.direct.redMask, f.direct.red) == visual->redMask &&
            placed(f.direct.greenMask, f.direct.green) == visual->greenMask &&
            placed(f.direct.blueMask, f.direct.blue) == visual->blueMask)
          return &f;
        break;
      }
      default:
        return nullptr;
    }
  }
  return nullptr;
}

bool PictureSetSubpixelOrder(ScreenPtr screen, int subpixel) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  if (!ps) return false;
  ps->subpixel = static_cast<uint32_t>(subpixel);
  return true;
}

int PictureGetSubpixelOrder(ScreenPtr screen) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  return ps ? static_cast<int>(ps->subpixel) : static_cast<int>(SubPixelUnknown);
}

// ---- Indexed formats ---------------------------------------------------------------

bool PictureInitIndexedFormats(ScreenPtr screen) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  if (!ps) return false;
  for (int i = 0; i < ps->nformats; i++) {
    PictFormatRec& f = ps->formats[i];
    if (f.type != PictTypeIndexed || f.index.pColormap) continue;
    if (f.index.vid == screen->rootVisual) {
      f.index.pColormap = static_cast<ColormapPtr>(LookupIDByType(screen->defColormap, RT_COLORMAP));
    } else {
      VisualRecord* visual = nullptr;
      for (int v = 0; v < screen->numVisuals; v++)
        if (screen->visuals[v].vid == f.index.vid) visual = &screen->visuals[v];
      if (!visual) return false;
      if (CreateColormap(FakeClientID(0), screen, visual, &f.index.pColormap, AllocNone, 0) != Success)
        return false;
    }
    if (!f.index.pColormap || !ps->InitIndexed || !ps->InitIndexed(screen, &f)) return false;
  }
  return true;
}

bool PictureFinishInit() {
  for (int s = 0; s < screenInfo.numScreens; s++)
    if (!PictureInitIndexedFormats(screenInfo.screens[s])) return false;
  return true;
}

// ---- Screen wrappers -----------------------------------------------------------------

namespace {

bool PictureCloseScreen(int index, ScreenPtr screen) {
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  UnwrapSlot(screen->wraps, ps->CloseScreen);
  UnwrapSlot(screen->wraps, ps->DestroyWindow);
  UnwrapSlot(screen->wraps, ps->StoreColors);
  PictureResetFilters(screen);
  for (int i = 0; i < ps->nformats; i++)
    if (ps->formats[i].type == PictTypeIndexed && ps->CloseIndexed) ps->CloseIndexed(screen, &ps->formats[i]);
  // The screen's slot is cleared before the layers below close: they may
  // free the slot array.
  screen->devPrivates[PictureScreenPrivateIndex].ptr = nullptr;
  Xfree(ps->PicturePrivateSizes);
  Xfree(ps->formats);
  Xfree(ps);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

void PictureStoreColors(ColormapPtr colormap, int count, xColorItem* items) {
  ScreenPtr screen = colormap->pScreen;
  PictureScreenPtr ps = GetPictureScreenIfSet(screen);
  {
    Unwrapped below(ps->StoreColors);
    screen->StoreColors(colormap, count, items);
  }
  if (colormap->c_class != PseudoColor && colormap->c_class != GrayScale) return;
  for (int i = 0; i < ps->nformats; i++) {
    PictFormatRec& f = ps->formats[i];
    if (f.type == PictTypeIndexed && f.index.pColormap == colormap) {
      if (ps->UpdateIndexed) ps->UpdateIndexed(screen, &f, count, items);
      return;
    }
  }
}

// Gives up a format array: its first `registered` formats leave the
// resource database first, so that no ID names freed memory.
void DropFormats(PictFormatPtr formats, int registered) {
  for (int i = 0; i < registered; i++) FreeResource(formats[i].id, RT_NONE);
  Xfree(formats);
}

// Per generation: the resource types and the private indexes.
bool PictureInitGeneration() {
  if (PictureScreenPrivateIndex >= 0 && pictureGeneration == serverGeneration) return true;
  PictureType = CreateNewResourceType(FreePicture);
  PictFormatType = CreateNewResourceType(FreePictFormat);
  GlyphSetType = CreateNewResourceType(FreeGlyphSet);
  if (!PictureType || !PictFormatType || !GlyphSetType) return false;
  PictureScreenPrivateIndex = AllocateScreenPrivateIndex();
  if (PictureScreenPrivateIndex < 0) return false;
  PictureWindowPrivateIndex = AllocateWindowPrivateIndex();
  if (PictureWindowPrivateIndex < 0) return false;
  RegisterResourceName(PictureType, "PICTURE");
  RegisterResourceName(PictFormatType, "PICTFORMAT");
  RegisterResourceName(GlyphSetType, "GLYPHSET");
  pictureGeneration = serverGeneration;
  return true;
}

}  // namespace

bool PictureInit(ScreenPtr screen, PictFormatPtr formats, int nformats) {
  if (!PictureInitGeneration() || !AllocateWindowPrivate(screen, PictureWindowPrivateIndex, 0)) {
    Xfree(formats);
    return false;
  }
  if (!formats) {
    formats = PictureCreateDefaultFormats(screen, &nformats);
    if (!formats) return false;
  }
  for (int i = 0; i < nformats; i++) {
    if (!AddResource(formats[i].id, PictFormatType, &formats[i])) {
      DropFormats(formats, i);
      return false;
    }
    formats[i].format = NormalisedCode(screen, formats[i]);
  }
  auto* ps = static_cast<PictureScreenPtr>(Xcalloc(sizeof(PictureScreenRec)));
  if (!ps) {
    DropFormats(formats, nformats);
    return false;
  }
  screen->devPrivates[PictureScreenPrivateIndex].ptr = ps;
  ps->totalPictureSize = sizeof(PictureRec);
  ps->formats = formats;
  ps->fallback = formats;
  ps->nformats = nformats;
  ps->subpixel = SubPixelUnknown;
  WrapSlot(screen->wraps, screen->DestroyWindow, ps->DestroyWindow, PictureDestroyWindow);
  WrapSlot(screen->wraps, screen->CloseScreen, ps->CloseScreen, PictureCloseScreen);
  WrapSlot(screen->wraps, screen->StoreColors, ps->StoreColors, PictureStoreColors);
  if (!PictureSetDefaultFilters(screen) || !GlyphInit(screen)) {
    PictureResetFilters(screen);
    UnwrapSlot(screen->wraps, ps->StoreColors);
    UnwrapSlot(screen->wraps, ps->CloseScreen);
    UnwrapSlot(screen->wraps, ps->DestroyWindow);
    screen->devPrivates[PictureScreenPrivateIndex].ptr = nullptr;
    DropFormats(formats, nformats);
    Xfree(ps);
    return false;
  }
  return true;
}

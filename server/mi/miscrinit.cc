// The machine-independent screen set-up and the screen pixmap.
#include "mi/miscrinit.h"
#include "mi/miwindow.h"

#include "dix/main.h"
#include "dix/privates.h"
#include "os/os.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

int miZeroLineScreenIndex = -1;

namespace {

uint32_t miZeroLineGeneration = 0;

void miNoopBlockHandler(int, void*, void*, void*) {}
void miNoopWakeupHandler(int, void*, unsigned long, void*) {}

// A resolution of 0 or less would divide by zero; such a screen is taken
// to be 75 dots per inch, the value back ends use when nothing was given.
int UsableDpi(int dpi) { return dpi > 0 ? dpi : 75; }

int MillimetresOf(int pixels, int dpi) { return (pixels * 254 + dpi * 5) / (dpi * 10); }

}  // namespace

bool miScreenDevPrivateInit(ScreenPtr screen, int width, void* bits) {
  auto* parms = static_cast<miScreenInitParms*>(Xalloc(sizeof(miScreenInitParms)));
  if (!parms) return false;
  parms->pbits = bits;
  parms->width = width;
  screen->devPrivate = parms;
  return true;
}

bool miScreenInit(ScreenPtr screen, void* bits, int xsize, int ysize, int dpix, int dpiy, int width, int rootDepth,
                  int numDepths, DepthRecord* depths, VisualID rootVisual, int numVisuals, VisualRecord* visuals) {
  dpix = UsableDpi(dpix);
  dpiy = UsableDpi(dpiy);
  screen->width = static_cast<int16_t>(xsize);
  screen->height = static_cast<int16_t>(ysize);
  screen->mmWidth = static_cast<int16_t>(MillimetresOf(xsize, dpix));
  screen->mmHeight = static_cast<int16_t>(MillimetresOf(ysize, dpiy));
  screen->numDepths = static_cast<int16_t>(numDepths);
  screen->rootDepth = static_cast<uint8_t>(rootDepth);
  screen->allowedDepths = depths;
  screen->rootVisual = rootVisual;
  screen->minInstalledCmaps = 1;
  screen->maxInstalledCmaps = 1;
  screen->backingStoreSupport = NotUseful;
  screen->saveUnderSupport = NotUseful;

  screen->ModifyPixmapHeader = miModifyPixmapHeader;
  screen->CreateScreenResources = miCreateScreenResources;
  screen->GetScreenPixmap = miGetScreenPixmap;
  screen->SetScreenPixmap = miSetScreenPixmap;
  screen->numVisuals = static_cast<int16_t>(numVisuals);
  screen->visuals = visuals;
  // A screen with a frame buffer of its own frees its pixmap at close. (The
  // shared-memory image procedures join here with that extension.)
  if (width) screen->CloseScreen = miCloseScreen;

  screen->PointerNonInterestBox = nullptr;
  screen->SourceValidate = nullptr;
  // The window-tree defaults: validation, exposures, marking, moving and
  // resizing.
  miInitWindowProcs(screen);
  screen->ClipNotify = nullptr;
  screen->RestackWindow = nullptr;
  screen->BlockHandler = miNoopBlockHandler;
  screen->WakeupHandler = miNoopWakeupHandler;
  screen->blockData = nullptr;
  screen->wakeupData = nullptr;
  screen->ReparentWindow = nullptr;

  screen->SaveDoomedAreas = nullptr;
  screen->RestoreAreas = nullptr;
  screen->ExposeCopy = nullptr;
  screen->TranslateBackingStore = nullptr;
  screen->ClearBackingStore = nullptr;
  screen->DrawGuarantee = nullptr;

  miSetZeroLineBias(screen, miDefaultZeroLineBias);
  return miScreenDevPrivateInit(screen, width, bits);
}

bool miCreateScreenResources(ScreenPtr screen) {
  auto* parms = static_cast<miScreenInitParms*>(screen->devPrivate);
  void* value;
  if (parms->width) {
    PixmapPtr pixmap = screen->CreatePixmap(screen, 0, 0, screen->rootDepth);
    if (!pixmap) return false;
    const int depth = screen->rootDepth;
    const int stride = static_cast<int>(PixmapBytePad(static_cast<uint64_t>(parms->width), depth));
    if (!screen->ModifyPixmapHeader(pixmap, screen->width, screen->height, depth,
                                    PixmapWidthPaddingInfo[depth].bitsPerPixel, stride, parms->pbits)) {
      screen->DestroyPixmap(pixmap);
      return false;
    }
    value = pixmap;
  } else {
    value = parms->pbits;
  }
  Xfree(parms);
  screen->devPrivate = value;
  return true;
}

bool miModifyPixmapHeader(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel, int devKind,
                          void* bits) {
  if (!pixmap) return false;
  if (width > 0 && height > 0 && depth > 0 && bitsPerPixel > 0 && devKind > 0 && bits) {
    pixmap->drawable.depth = static_cast<uint8_t>(depth);
    pixmap->drawable.bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    pixmap->drawable.id = 0;
    pixmap->drawable.serialNumber = NextSerialNumber();
    pixmap->drawable.x = 0;
    pixmap->drawable.y = 0;
    pixmap->drawable.width = static_cast<uint16_t>(width);
    pixmap->drawable.height = static_cast<uint16_t>(height);
    pixmap->devKind = devKind;
    pixmap->refcnt = 1;
    pixmap->devPrivate.ptr = bits;
    return true;
  }
  if (width > 0) pixmap->drawable.width = static_cast<uint16_t>(width);
  if (height > 0) pixmap->drawable.height = static_cast<uint16_t>(height);
  if (depth > 0) pixmap->drawable.depth = static_cast<uint8_t>(depth);
  if (bitsPerPixel > 0)
    pixmap->drawable.bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
  else if (bitsPerPixel < 0 && depth > 0)
    pixmap->drawable.bitsPerPixel = static_cast<uint8_t>(PixmapWidthPaddingInfo[depth].bitsPerPixel);
  if (devKind > 0)
    pixmap->devKind = devKind;
  else if (devKind < 0 && (width > 0 || depth > 0))
    pixmap->devKind = static_cast<int>(PixmapBytePad(pixmap->drawable.width, pixmap->drawable.depth));
  if (bits) pixmap->devPrivate.ptr = bits;
  return true;
}

bool miCloseScreen(int, ScreenPtr screen) {
  return screen->DestroyPixmap(static_cast<PixmapPtr>(screen->devPrivate));
}

PixmapPtr miGetScreenPixmap(ScreenPtr screen) { return static_cast<PixmapPtr>(screen->devPrivate); }

void miSetScreenPixmap(PixmapPtr pixmap) {
  if (pixmap) pixmap->drawable.pScreen->devPrivate = pixmap;
}

void miSetZeroLineBias(ScreenPtr screen, unsigned bias) {
  if (miZeroLineGeneration != serverGeneration) {
    miZeroLineScreenIndex = AllocateScreenPrivateIndex();
    miZeroLineGeneration = serverGeneration;
  }
  if (miZeroLineScreenIndex >= 0) screen->devPrivates[miZeroLineScreenIndex].uval = bias;
}

unsigned miGetZeroLineBias(ScreenPtr screen) {
  if (miZeroLineScreenIndex < 0 || miZeroLineGeneration != serverGeneration) return miDefaultZeroLineBias;
  return static_cast<unsigned>(screen->devPrivates[miZeroLineScreenIndex].uval);
}

// Giving a screen to the framebuffer renderer: its private slots, the screen
// procedures it installs, visuals and the machine-independent defaults.
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "fb/fb.h"
#include "fb/fb24_32.h"
#include "mi/micmap.h"
#include "mi/migc.h"
#include "mi/miscrinit.h"
#include "mi/mivisuals.h"
#include "os/os.h"
#include "proto/xproto.h"

namespace {

int fbScreenPrivateIndex = -1;
int fbGCPrivateIndex = -1;
int fbWinPrivateIndex = -1;
uint32_t fbGeneration = 0;

// Colormaps are the machine-independent layer's; the renderer only forwards.
bool fbInitializeColormap(ColormapPtr map) { return miInitializeColormap(map); }
void fbInstallColormap(ColormapPtr map) { miInstallColormap(map); }
void fbUninstallColormap(ColormapPtr map) { miUninstallColormap(map); }
int fbListInstalledColormaps(ScreenPtr screen, Colormap* ids) { return miListInstalledColormaps(screen, ids); }
void fbResolveColor(uint16_t* red, uint16_t* green, uint16_t* blue, VisualRecord* visual) {
  miResolveColor(red, green, blue, visual);
}
void fbDestroyColormap(ColormapPtr) {}
void fbStoreColors(ColormapPtr, int, xColorItem*) {}

}  // namespace

int fbGetScreenPrivateIndex() { return fbScreenPrivateIndex; }
int fbGetGCPrivateIndex() { return fbGCPrivateIndex; }
int fbGetWinPrivateIndex() { return fbWinPrivateIndex; }

bool fbAllocatePrivates(ScreenPtr screen, int* gcIndex) {
  if (fbGeneration != serverGeneration) {
    fbGCPrivateIndex = miAllocateGCPrivateIndex();
    fbWinPrivateIndex = AllocateWindowPrivateIndex();
    fbScreenPrivateIndex = AllocateScreenPrivateIndex();
    if (fbScreenPrivateIndex == -1) return false;
    fbGeneration = serverGeneration;
  }
  if (gcIndex) *gcIndex = fbGCPrivateIndex;
  if (!AllocateGCPrivate(screen, fbGCPrivateIndex, sizeof(FbGCPrivate))) return false;
  if (!AllocateWindowPrivate(screen, fbWinPrivateIndex, 0)) return false;
  auto* priv = static_cast<FbScreenPrivate*>(Xalloc(sizeof(FbScreenPrivate)));
  if (!priv) return false;
  // Until fbFinishScreenInit knows the frame buffer, pixmaps use 32 bits.
  priv->win32bpp = 32;
  priv->pix32bpp = 32;
  screen->devPrivates[fbScreenPrivateIndex].ptr = priv;
  return true;
}

void fbQueryBestSize(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen) {
  switch (sizeClass) {
    case CursorShape:
      if (*width > screen->width) *width = static_cast<uint16_t>(screen->width);
      if (*height > screen->height) *height = static_cast<uint16_t>(screen->height);
      break;
    case TileShape:
    case StippleShape: {
      // Narrow patterns are padded to a power of two so that they tile a
      // word exactly.
      unsigned w = *width;
      if ((w & (w - 1)) && w < FB_UNIT) {
        unsigned p = 1;
        while (p < w) p <<= 1;
        *width = static_cast<uint16_t>(p);
      }
      break;
    }
  }
}

void fbSaveAreas(PixmapPtr pixmap, RegionPtr region, int xorg, int yorg, WindowPtr window) {
  fbCopyWindowProc(&window->drawable, &pixmap->drawable, nullptr, miRegionRects(region), miRegionNumRects(region), xorg,
                   yorg, false, false, 0, nullptr);
}

void fbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int xorg, int yorg, WindowPtr window) {
  fbCopyWindowProc(&pixmap->drawable, &window->drawable, nullptr, miRegionRects(region), miRegionNumRects(region), -xorg,
                   -yorg, false, false, 0, nullptr);
}

bool fbSetupScreen(ScreenPtr screen) {
  if (!fbAllocatePrivates(screen, nullptr)) return false;
  screen->defColormap = FakeClientID(0);
  // The default colormap sets the real values when it is made.
  screen->whitePixel = 0;
  screen->blackPixel = 0;
  screen->QueryBestSize = fbQueryBestSize;
  screen->GetImage = fbGetImage;
  screen->GetSpans = fbGetSpans;
  screen->CreateWindow = fbCreateWindow;
  screen->DestroyWindow = fbDestroyWindow;
  screen->PositionWindow = fbPositionWindow;
  screen->ChangeWindowAttributes = fbChangeWindowAttributes;
  screen->RealizeWindow = fbMapWindow;
  screen->UnrealizeWindow = fbUnmapWindow;
  screen->PaintWindowBackground = fbPaintWindow;
  screen->PaintWindowBorder = fbPaintWindow;
  screen->CopyWindow = fbCopyWindow;
  screen->CreatePixmap = fbCreatePixmap;
  screen->DestroyPixmap = fbDestroyPixmap;
  screen->RealizeFont = fbRealizeFont;
  screen->UnrealizeFont = fbUnrealizeFont;
  screen->CreateGC = fbCreateGC;
  screen->CreateColormap = fbInitializeColormap;
  screen->DestroyColormap = fbDestroyColormap;
  screen->InstallColormap = fbInstallColormap;
  screen->UninstallColormap = fbUninstallColormap;
  screen->ListInstalledColormaps = fbListInstalledColormaps;
  screen->StoreColors = fbStoreColors;
  screen->ResolveColor = fbResolveColor;
  screen->BitmapToRegion = fbPixmapToRegion;
  screen->GetWindowPixmap = _fbGetWindowPixmap;
  screen->SetWindowPixmap = _fbSetWindowPixmap;
  // The renderer moves pixels between a window and its backing pixmap; the
  // clip-mask and scratch-pixmap helpers are a backing-store layer's own.
  screen->BackingStoreFuncs = BSFuncRec{};
  screen->BackingStoreFuncs.SaveAreas = fbSaveAreas;
  screen->BackingStoreFuncs.RestoreAreas = fbRestoreAreas;
  return true;
}

bool fbCloseScreen(int, ScreenPtr screen) {
  for (int d = 0; d < screen->numDepths; d++) Xfree(screen->allowedDepths[d].vids);
  Xfree(screen->allowedDepths);
  Xfree(screen->visuals);
  screen->allowedDepths = nullptr;
  screen->visuals = nullptr;
  screen->numDepths = 0;
  screen->numVisuals = 0;
  // The screen pixmap (or, when resources were never made, the set-up
  // record); the frame buffer itself is the back end's.
  Xfree(screen->devPrivate);
  screen->devPrivate = nullptr;
  Xfree(fbGetScreenPrivate(screen));
  screen->devPrivates[fbScreenPrivateIndex].ptr = nullptr;
  return true;
}

bool fbFinishScreenInit(ScreenPtr screen, void* bits, int width, int height, int dpiX, int dpiY, int pixelsPerLine,
                        int bpp) {
  // A 24-bit frame buffer is shown through 32-bit images unless the server
  // announces a 24-bit pixmap format.
  int imageBpp = bpp;
  if (bpp == 24) {
    imageBpp = 32;
    for (int f = 0; f < screenInfo.numPixmapFormats; f++)
      if (screenInfo.formats[f].bitsPerPixel == 24) imageBpp = 24;
  }
  FbScreenPrivate* priv = fbGetScreenPrivate(screen);
  if (imageBpp == 32) {
    priv->win32bpp = static_cast<uint8_t>(bpp);
    priv->pix32bpp = static_cast<uint8_t>(bpp);
  } else {
    priv->win32bpp = 32;
    priv->pix32bpp = 32;
  }

  VisualRecord* visuals = nullptr;
  DepthRecord* depths = nullptr;
  int nvisuals = 0;
  int ndepths = 0;
  int rootDepth = 0;
  VisualID defaultVisual = 0;
  if (!fbInitVisuals(&visuals, &depths, &nvisuals, &ndepths, &rootDepth, &defaultVisual, 1ul << (imageBpp - 1), 8))
    return false;
  if (!miScreenInit(screen, bits, width, height, dpiX, dpiY, pixelsPerLine, rootDepth, ndepths, depths,
                    defaultVisual, nvisuals, visuals)) {
    for (int d = 0; d < ndepths; d++) Xfree(depths[d].vids);
    Xfree(depths);
    Xfree(visuals);
    return false;
  }
  screen->CloseScreen = fbCloseScreen;
  // A packed 24-bit frame buffer behind 32-bit images: the screen pixmap's
  // stride and bits per pixel are those of the packed rows.
  if (bpp == 24 && imageBpp == 32) {
    screen->ModifyPixmapHeader = fb24_32ModifyPixmapHeader;
    screen->CreateScreenResources = fb24_32CreateScreenResources;
  }
  return true;
}

bool fbScreenInit(ScreenPtr screen, void* bits, int width, int height, int dpiX, int dpiY, int pixelsPerLine,
                  int bpp) {
  if (!fbSetupScreen(screen)) return false;
  if (!fbFinishScreenInit(screen, bits, width, height, dpiX, dpiY, pixelsPerLine, bpp)) {
    // The screen is given up: its renderer record goes with it.
    Xfree(fbGetScreenPrivate(screen));
    screen->devPrivates[fbScreenPrivateIndex].ptr = nullptr;
    return false;
  }
  return true;
}

bool fbInitVisuals(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths, int* rootDepth,
                   VisualID* defaultVisual, unsigned long sizes, int bitsPerRGB) {
  return miInitVisuals(visuals, depths, nvisuals, ndepths, rootDepth, defaultVisual, sizes, bitsPerRGB, -1);
}

bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB) {
  return miSetVisualTypes(depth, visuals, bitsPerRGB, -1);
}

void fbClearVisualTypes() { miClearVisualTypes(); }

bool fbCreateDefColormap(ScreenPtr screen) { return miCreateDefColormap(screen); }

int fbExpandDirectColors(ColormapPtr map, int count, const xColorItem* in, xColorItem* out) {
  return miExpandDirectColors(map, count, in, out);
}

// The back end's screen: one screen held in memory, 1024 x 768 at depth 24
// with a TrueColor visual of 8-bit channels, until the display code that
// builds screens from the platform's displays takes its place.
#include <cstring>

#include "os/os.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "mi/miwindow.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kDepth = 24;
constexpr int kBitsPerPixel = 32;
constexpr int kDpi = 96;

// The screen's pixels and its visual and depth tables.
struct DarwinScreenMemory {
  void* bits;
  VisualRecord visual;
  VisualID depth24Vid;
  DepthRecord depths[2];
};

constexpr int MillimetresOf(int pixels) { return (pixels * 254 + kDpi * 5) / (kDpi * 10); }

void DarwinQueryBestSize(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen) {
  if (sizeClass == CursorShape) {
    if (*width > screen->width) *width = static_cast<uint16_t>(screen->width);
    if (*height > screen->height) *height = static_cast<uint16_t>(screen->height);
    return;
  }
  // Tiles and stipples: widths below 32 are raised to a power of two.
  if (*width > 0 && *width < 32 && (*width & (*width - 1))) {
    uint16_t w = 1;
    while (w < *width) w = static_cast<uint16_t>(w << 1);
    *width = w;
  }
}

bool DarwinSaveScreen(ScreenPtr, int) { return true; }
void DarwinBlockHandler(int, void*, void*, void*) {}
void DarwinWakeupHandler(int, void*, unsigned long, void*) {}
bool DarwinWindowTrue(WindowPtr) { return true; }
bool DarwinPositionWindow(WindowPtr, int, int) { return true; }
bool DarwinChangeWindowAttributes(WindowPtr, unsigned long) { return true; }

bool DarwinCloseScreen(int, ScreenPtr screen) {
  auto* memory = static_cast<DarwinScreenMemory*>(screen->devPrivate);
  if (memory) {
    Xfree(memory->bits);
    Xfree(memory);
    screen->devPrivate = nullptr;
  }
  return true;
}

bool DarwinScreenInit(int, ScreenPtr screen, int, char**) {
  auto* memory = static_cast<DarwinScreenMemory*>(Xcalloc(sizeof(DarwinScreenMemory)));
  if (!memory) return false;
  memory->bits = Xcalloc(static_cast<long>(kWidth) * kHeight * (kBitsPerPixel / 8));
  if (!memory->bits) {
    Xfree(memory);
    return false;
  }
  screen->devPrivate = memory;

  VisualRecord& v = memory->visual;
  v.vid = FakeClientID(0);
  v.c_class = 4;  // TrueColor
  v.bitsPerRGBValue = 8;
  v.ColormapEntries = 256;
  v.nplanes = kDepth;
  v.redMask = 0xff0000;
  v.greenMask = 0x00ff00;
  v.blueMask = 0x0000ff;
  v.offsetRed = 16;
  v.offsetGreen = 8;
  v.offsetBlue = 0;
  memory->depth24Vid = v.vid;
  memory->depths[0] = DepthRecord{kDepth, 1, &memory->depth24Vid};
  memory->depths[1] = DepthRecord{1, 0, nullptr};

  screen->width = kWidth;
  screen->height = kHeight;
  screen->mmWidth = static_cast<int16_t>(MillimetresOf(kWidth));
  screen->mmHeight = static_cast<int16_t>(MillimetresOf(kHeight));
  screen->numDepths = 2;
  screen->rootDepth = kDepth;
  screen->allowedDepths = memory->depths;
  screen->rootVisual = v.vid;
  screen->defColormap = FakeClientID(0);
  screen->minInstalledCmaps = 1;
  screen->maxInstalledCmaps = 1;
  screen->backingStoreSupport = 0;  // NotUseful
  screen->saveUnderSupport = 0;
  screen->whitePixel = 0xffffff;
  screen->blackPixel = 0;
  screen->numVisuals = 1;
  screen->visuals = &memory->visual;

  screen->CloseScreen = DarwinCloseScreen;
  screen->QueryBestSize = DarwinQueryBestSize;
  screen->SaveScreen = DarwinSaveScreen;
  screen->CreateWindow = DarwinWindowTrue;
  screen->DestroyWindow = DarwinWindowTrue;
  screen->PositionWindow = DarwinPositionWindow;
  screen->ChangeWindowAttributes = DarwinChangeWindowAttributes;
  screen->RealizeWindow = DarwinWindowTrue;
  screen->UnrealizeWindow = DarwinWindowTrue;
  miInitWindowProcs(screen);
  screen->BlockHandler = DarwinBlockHandler;
  screen->WakeupHandler = DarwinWakeupHandler;
  return true;
}

}  // namespace

void InitOutput(ScreenInfo* info, int argc, char** argv) {
  info->imageByteOrder = 0;  // LSBFirst
  info->bitmapScanlineUnit = 32;
  info->bitmapScanlinePad = 32;
  info->bitmapBitOrder = 0;  // LSBFirst
  info->numPixmapFormats = 2;
  info->formats[0] = PixmapFormatRec{1, 1, 32};
  info->formats[1] = PixmapFormatRec{kDepth, kBitsPerPixel, 32};
  AddScreen(DarwinScreenInit, argc, argv);
}

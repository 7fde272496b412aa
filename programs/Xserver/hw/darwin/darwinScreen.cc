// The back end's screens: each display becomes an X screen drawn by the
// framebuffer renderer. Until the display code that finds the platform's
// displays takes its place, there is one display, 1024 x 768 (or the size
// "-size" gives), whose frame
// buffer is held on the heap in the format "-depth" chose: the display's own
// 24-bit TrueColor (32 bits per pixel, or packed in 24 with "-fbbpp 24"),
// 15-bit TrueColor (16 bits per pixel) or 8-bit PseudoColor.
#include <iterator>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "miext/damage/damage.h"
#include "mi/micmap.h"
#include "fb/fbpict.h"
#include "mi/mivisuals.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/darwinCursor.h"
#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"

int darwinScreensFound = 1;
int darwinScreenIndex = 0;

namespace {

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 768;
constexpr int kLargestDisplay = 8192;

uint32_t darwinScreenGeneration = 0;

// What a display offers, as the display code describes it.
struct DarwinFramebufferDesc {
  void* framebuffer;
  int x, y;
  int width, height;
  int pitch;  // bytes per row
  int colorClass;
  int bitsPerPixel;
  int depth;
  int bitsPerComponent;
  Wrap<CloseScreenProcPtr> CloseScreen;
};

DarwinFramebufferDesc* ScreenDesc(ScreenPtr screen) {
  return static_cast<DarwinFramebufferDesc*>(screen->devPrivates[darwinScreenIndex].ptr);
}

// The in-memory display's format: its own is 24-bit TrueColor. "-depth"
// (and the preferences) store 0 for 8 bits, 1 for 15 and 2 for 24, while the
// platform's display code looks for the depths 8 and 15 themselves; both
// forms are taken here, so that "-depth" does select the format.
void DescribeDisplay(DarwinFramebufferDesc* desc) {
  desc->colorClass = TrueColor;
  desc->bitsPerComponent = 8;
  desc->bitsPerPixel = 32;
  desc->depth = 24;
  if (darwinDesiredDepth == 1 || darwinDesiredDepth == 15) {
    desc->bitsPerComponent = 5;
    desc->bitsPerPixel = 16;
    desc->depth = 15;
  } else if (darwinDesiredDepth == 0 || darwinDesiredDepth == 8) {
    desc->colorClass = PseudoColor;
    desc->bitsPerComponent = 8;
    desc->bitsPerPixel = 8;
    desc->depth = 8;
  }
  // Packed 24-bit storage on request: the renderer converts to and from
  // the 32-bit images of the depth's pixmap format.
  if (desc->depth == 24 && darwinFramebufferBpp == 24) desc->bitsPerPixel = 24;
  desc->x = 0;
  desc->y = 0;
  // The in-memory display takes the size asked for ("-size"; small ones
  // make the fuzzing harness's generations cheap), within sane bounds.
  const bool sized = darwinDesiredWidth > 0 && darwinDesiredHeight > 0 && darwinDesiredWidth <= kLargestDisplay &&
                     darwinDesiredHeight <= kLargestDisplay;
  desc->width = sized ? darwinDesiredWidth : kDisplayWidth;
  desc->height = sized ? darwinDesiredHeight : kDisplayHeight;
  // Rows start on 32-bit boundaries.
  desc->pitch = (desc->width * desc->bitsPerPixel + 31) / 32 * 4;
}

bool DarwinSaveScreen(ScreenPtr, int) { return true; }

// The frame buffer and the description are the back end's; the renderer
// frees its own records below.
bool DarwinCloseScreen(int index, ScreenPtr screen) {
  DarwinFramebufferDesc* desc = ScreenDesc(screen);
  UnwrapSlot(screen->wraps, desc->CloseScreen);
  const bool result = screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
  Xfree(desc->framebuffer);
  Xfree(desc);
  screen->devPrivates[darwinScreenIndex].ptr = nullptr;
  return result;
}

bool DarwinAddScreen(int index, ScreenPtr screen, int, char**) {
  auto* desc = static_cast<DarwinFramebufferDesc*>(Xcalloc(sizeof(DarwinFramebufferDesc)));
  if (!desc) return false;
  screen->devPrivates[darwinScreenIndex].ptr = desc;
  auto fail = [&]() {
    Xfree(desc->framebuffer);
    Xfree(desc);
    screen->devPrivates[darwinScreenIndex].ptr = nullptr;
    return false;
  };
  DescribeDisplay(desc);
  desc->framebuffer = Xcalloc(static_cast<long>(desc->pitch) * desc->height);
  if (!desc->framebuffer) return fail();

  int visualMask;
  switch (desc->colorClass) {
    case TrueColor:
      visualMask = TrueColorMask;
      break;
    case PseudoColor:
      visualMask = PseudoColorMask;
      break;
    case StaticColor:
      visualMask = StaticColorMask;
      break;
    default:
      return fail();
  }
  miClearVisualTypes();
  if (!miSetVisualTypes(desc->depth, visualMask, desc->bitsPerComponent, desc->colorClass)) return fail();
  if (!miSetPixmapDepths()) return fail();

  const int dpi = monitorResolution ? monitorResolution : 75;
  if (!fbScreenInit(screen, desc->framebuffer, desc->width, desc->height, dpi, dpi,
                    desc->pitch / (desc->bitsPerPixel / 8), desc->bitsPerPixel))
    return fail();

  // The display's channels: red highest, blue lowest.
  if (desc->bitsPerPixel > 8) {
    const int b = desc->bitsPerComponent;
    for (int i = 0; i < screen->numVisuals; i++) {
      VisualRecord& visual = screen->visuals[i];
      if (visual.c_class != TrueColor) continue;
      visual.offsetRed = 2 * b;
      visual.offsetGreen = b;
      visual.offsetBlue = 0;
      visual.blueMask = (1u << b) - 1;
      visual.greenMask = visual.blueMask << b;
      visual.redMask = visual.blueMask << (2 * b);
    }
  }
  screen->SaveScreen = DarwinSaveScreen;
  WrapSlot(screen->wraps, screen->CloseScreen, desc->CloseScreen, DarwinCloseScreen);
  // Render: the formats of the screen's depths and visuals (the channels
  // now placed), the renderer's compositing and rasterising procedures.
  if (!fbPictureInit(screen, nullptr, 0)) {
    screen->CloseScreen(index, screen);
    return false;
  }
  // The damage layer watches the renderer's drawing and Render's, and lies
  // below the pointer layer.
  if (!DamageSetup(screen)) {
    screen->CloseScreen(index, screen);
    return false;
  }
  // The pointer layer wraps CloseScreen above the display's own.
  if (!DarwinInitCursor(screen)) {
    screen->CloseScreen(index, screen);
    return false;
  }
  // The default colormap, with white and black allocated in it. A failed
  // screen leaves nothing behind: not the colormap (a resource that would
  // outlive the screen) and not the renderer's records.
  if (!miCreateDefColormap(screen)) {
    if (LookupIDByType(screen->defColormap, RT_COLORMAP)) FreeResource(screen->defColormap, RT_NONE);
    screen->CloseScreen(index, screen);
    return false;
  }
  return true;
}

}  // namespace

void InitOutput(ScreenInfo* info, int argc, char** argv) {
  info->imageByteOrder = LSBFirst;
  info->bitmapScanlineUnit = 32;
  info->bitmapScanlinePad = 32;
  info->bitmapBitOrder = LSBFirst;
  constexpr PixmapFormatRec kFormats[] = {
      {1, 1, 32}, {4, 8, 32}, {8, 8, 32}, {15, 16, 32}, {16, 16, 32}, {24, 32, 32}, {32, 32, 32},
  };
  info->numPixmapFormats = static_cast<int>(std::size(kFormats));
  for (int i = 0; i < info->numPixmapFormats; i++) info->formats[i] = kFormats[i];

  if (darwinScreenGeneration != serverGeneration) {
    darwinScreenIndex = AllocateScreenPrivateIndex();
    if (darwinScreenIndex < 0) FatalError("couldn't allocate the screen private of the display\n");
    darwinScreenGeneration = serverGeneration;
  }
  for (int i = 0; i < darwinScreensFound; i++) AddScreen(DarwinAddScreen, argc, argv);
  if (serverGeneration == 1) QuartzAudioInit();
}

// The back end's screens: each display the display mode finds becomes an X
// screen drawn by the framebuffer renderer. The display mode (quartz.h)
// describes each display and finishes each screen; what is common to every
// mode (visuals, renderer, colormap, origins) is here.
#include <iterator>

#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "fb/fb.h"
#include "fb/fbpict.h"
#include "mi/micmap.h"
#include "mi/miwindow.h"
#include "mi/mivisuals.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinAuthority.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "windows/colormaps/colormap.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/configure.h"

int darwinScreensFound = 0;
int darwinScreenIndex = 0;
int darwinMainScreenX = 0;
int darwinMainScreenY = 0;

namespace {

uint32_t darwinScreenGeneration = 0;
// A screen's saveUnderSupport when the server keeps save-unders itself.
constexpr int ServerSaveUnders = 0x40;
// The display index handed to the display mode's AddScreen: 0 for the first
// screen of a generation, then one more for each later call.
int nextDisplayIndex = 0;

// A fixed 8-bit palette: a 6 x 6 x 6 cube from white (0) to black (215),
// then ramps of red, green, blue and grey down to black (255).
constexpr std::array<DarwinColorItem, 256> MakeClut8() {
  std::array<DarwinColorItem, 256> clut{};
  constexpr uint16_t kCube[6] = {0xffff, 0xcccc, 0x9999, 0x6666, 0x3333, 0};
  constexpr uint16_t kRamp[10] = {0xdddd, 0xbbbb, 0xaaaa, 0x8888, 0x7777, 0x5555, 0x4444, 0x2222, 0x1111, 0x0808};
  for (int i = 0; i < 256; i++) {
    DarwinColorItem& c = clut[i];
    c.pixel = static_cast<uint32_t>(i);
    c.flags = 7;  // red, green and blue given
    if (i < 216) {
      c.red = kCube[i / 36];
      c.green = kCube[i / 6 % 6];
      c.blue = kCube[i % 6];
    } else if (i < 246) {
      const uint16_t level = kRamp[(i - 216) % 10];
      const int channel = (i - 216) / 10;
      c.red = channel == 0 ? level : 0;
      c.green = channel == 1 ? level : 0;
      c.blue = channel == 2 ? level : 0;
    } else {
      c.red = c.green = c.blue = i == 255 ? 0 : kRamp[i - 246];
    }
  }
  // Two places of the cube hold other colours: black and magenta.
  clut[15].red = clut[15].green = clut[15].blue = 0;
  clut[24] = {24, 0xffff, 0, 0xffff, 7, 0};
  return clut;
}

bool DarwinSaveScreen(ScreenPtr, int) { return true; }

// The description (and a frame buffer the mode held on the heap) are the
// back end's; the renderer frees its own records below.
bool DarwinCloseScreen(int index, ScreenPtr screen) {
  DarwinFramebufferDesc* desc = DarwinScreenDesc(screen);
  UnwrapSlot(screen->wraps, desc->CloseScreen);
  const bool result = screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
  Xfree(desc->framebuffer);
  Xfree(desc);
  screen->devPrivates[darwinScreenIndex].ptr = nullptr;
  return result;
}

// The visual mask and preferred class of a colour class; 0 for a class the
// back end does not show.
int VisualMask(int colorClass) {
  switch (colorClass) {
    case TrueColor:
      return TrueColorMask;
    case PseudoColor:
      return PseudoColorMask;
    case StaticColor:
      return StaticColorMask;
    default:
      return 0;
  }
}

// The display's channels: red highest, blue lowest.
void PlaceChannels(ScreenPtr screen, int bitsPerComponent) {
  const int b = bitsPerComponent;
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

// A StaticColor depth-8 screen shows the fixed palette.
void LoadClut8(ScreenPtr screen) {
  ColormapPtr map = miInstalledMaps[screen->myNum];
  if (!map) map = static_cast<ColormapPtr>(LookupIDByType(screen->defColormap, RT_COLORMAP));
  if (!map) return;
  const int entries = std::min<int>(map->pVisual->ColormapEntries, static_cast<int>(darwinClut8.size()));
  for (int i = 0; i < entries; i++) {
    map->red[i].co.local.red = darwinClut8[i].red;
    map->red[i].co.local.green = darwinClut8[i].green;
    map->red[i].co.local.blue = darwinClut8[i].blue;
  }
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
  if (!DarwinModeAddScreen(nextDisplayIndex++, screen)) return fail();

  const int visualMask = VisualMask(desc->colorClass);
  if (!visualMask) return fail();
  miClearVisualTypes();
  if (!miSetVisualTypes(desc->depth, visualMask, desc->bitsPerComponent, desc->colorClass)) return fail();
  if (!miSetPixmapDepths()) return fail();

  const int dpi = monitorResolution ? monitorResolution : 75;
  if (!fbScreenInit(screen, desc->framebuffer, desc->width, desc->height, dpi, dpi,
                    desc->pitch / (desc->bitsPerPixel / 8), desc->bitsPerPixel))
    return fail();
  if (desc->bitsPerPixel > 8) PlaceChannels(screen, desc->bitsPerComponent);
  WrapSlot(screen->wraps, screen->CloseScreen, desc->CloseScreen, DarwinCloseScreen);
  // From here on a failed screen is closed: the renderer's records, the
  // mode's layers and the colormap (a resource that would outlive the
  // screen) are all freed.
  auto close = [&]() {
    if (screen->defColormap && LookupIDByType(screen->defColormap, RT_COLORMAP))
      FreeResource(screen->defColormap, RT_NONE);
    screen->CloseScreen(index, screen);
    return false;
  };
  // Render: the formats of the screen's depths and visuals (the channels
  // now placed), the renderer's compositing and rasterising procedures.
  if (!fbPictureInit(screen, nullptr, 0)) return close();
  screen->SaveScreen = DarwinSaveScreen;
  // The mode's layers (damage, and the frames or the pointer) lie above
  // the renderer.
  if (!DarwinModeSetupScreen(index, screen)) return close();
  if (!miCreateDefColormap(screen)) return close();
  if (desc->depth == 8 && desc->colorClass == StaticColor) LoadClut8(screen);

  dixScreenOrigins[index] = {desc->x, desc->y};
  DebugF("Screen %d added: %dx%d @ (%d,%d)\n", index, desc->width, desc->height, desc->x, desc->y);
  return true;
}

}  // namespace

const std::array<DarwinColorItem, 256> darwinClut8 = MakeClut8();

DarwinFramebufferDesc* DarwinScreenDesc(ScreenPtr screen) {
  return static_cast<DarwinFramebufferDesc*>(screen->devPrivates[darwinScreenIndex].ptr);
}

void DarwinAdjustScreenOrigins(ScreenInfo* info) {
  if (info->numScreens < 1) return;
  // The leftmost screen, ties to the highest.
  DixScreenOrigin main = dixScreenOrigins[0];
  for (int i = 1; i < info->numScreens; i++) {
    const DixScreenOrigin& o = dixScreenOrigins[i];
    if (o.x < main.x || (o.x == main.x && o.y < main.y)) main = o;
  }
  darwinMainScreenX = main.x;
  darwinMainScreenY = main.y;
  if (main.x == 0 && main.y == 0) return;
  for (int i = 0; i < info->numScreens; i++) {
    dixScreenOrigins[i].x -= main.x;
    dixScreenOrigins[i].y -= main.y;
    DebugF("Screen %d placed at X11 coordinate (%d,%d).\n", i, dixScreenOrigins[i].x, dixScreenOrigins[i].y);
  }
}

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
  DarwinModeInitOutput(argc, argv);
  DarwinGrantClientAuthorization();
  nextDisplayIndex = 0;
  for (int i = 0; i < darwinScreensFound; i++) AddScreen(DarwinAddScreen, argc, argv);
  DarwinAdjustScreenOrigins(info);
}

void xf86SetRootClip(ScreenPtr screen, bool enable) {
  WindowPtr root = WindowTable ? WindowTable[screen->myNum] : nullptr;
  if (!root) return;  // between generations: no root to clip
  const bool wasViewable = root->viewable;
  WindowPtr layer = nullptr;
  bool anyMarked = false;
  if (wasViewable) {
    for (WindowPtr child = root->firstChild; child; child = child->nextSib)
      if (screen->MarkOverlappedWindows) anyMarked |= screen->MarkOverlappedWindows(child, child, &layer);
    if (screen->MarkWindow) screen->MarkWindow(root);
    anyMarked = true;
    if (ValidateRecord* record = ValidateRecordOf(root); record && root->borderWidth) {
      RegionPtr visible = miRegionCreate(nullptr, 1);
      if (visible) miSubtract(visible, &root->borderClip, &root->winSize);
      record->before.borderVisible = visible;
      record->before.resized = true;
    }
  }

  const Box box = {0, 0, screen->width, screen->height};
  if (enable) {
    miRegionReset(&root->winSize, &box);
    miRegionReset(&root->borderSize, &box);
    if (wasViewable) miRegionReset(&root->borderClip, &box);
    root->drawable.width = screen->width;
    root->drawable.height = screen->height;
  } else {
    miRegionEmpty(&root->borderClip);
  }
  miRegionBreak(&root->clipList);
  ResizeChildrenWinSize(root, 0, 0, 0, 0);

  RegionPtr oldClip = nullptr;
  bool saveUnders = false;
  if (wasViewable) {
    if (root->backStorage && screen->TranslateBackingStore) {
      oldClip = miRegionCreate(nullptr, 1);
      if (oldClip) miRegionCopy(oldClip, &root->clipList);
    }
    if (root->firstChild) {
      if (screen->MarkOverlappedWindows)
        anyMarked |= screen->MarkOverlappedWindows(root->firstChild, root->firstChild, nullptr);
    } else {
      if (screen->MarkWindow) screen->MarkWindow(root);
      anyMarked = true;
    }
    if (screen->saveUnderSupport == ServerSaveUnders && screen->ChangeSaveUnder)
      saveUnders = screen->ChangeSaveUnder(root, root);
    if (anyMarked && screen->ValidateTree) screen->ValidateTree(root, nullptr, VTOther);
  }
  if (root->backStorage && screen->TranslateBackingStore && (wasViewable || root->backingStore == Always)) {
    if (!oldClip) oldClip = miRegionCreate(nullptr, 1);
    if (oldClip) {
      if (!wasViewable) miRegionEmpty(oldClip);
      RegionPtr exposed = screen->TranslateBackingStore(root, 0, 0, oldClip, root->drawable.x, root->drawable.y);
      if (exposed && screen->WindowExposures) screen->WindowExposures(root, exposed, nullptr);
      if (exposed) miRegionDestroy(exposed);
    }
  }
  if (oldClip) miRegionDestroy(oldClip);
  if (wasViewable) {
    if (anyMarked && screen->HandleExposures) screen->HandleExposures(root);
    if (saveUnders && screen->PostChangeSaveUnder) screen->PostChangeSaveUnder(root, root);
    if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(root, nullptr, VTOther);
  }
  if (root->realized) WindowsRestructured();
  FlushAllOutput();
}

// Screens from the platform's displays, drawn through the window library:
// one X screen per display (or one over all displays), the display mode's
// table for this back end, the usable area of the desktop published on the
// root window, and the library's events handed to the event ring.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <signal.h>
#include <vector>

#include "dix/atom.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/screen.h"
#include "render/picture.h"
#include "miext/damage/damage.h"
#include "os/os.h"
#include "platform/vmac/display.h"
#include "platform/vmac/snapshot.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartzCursor.h"
#include "programs/Xserver/hw/darwin/quartz/quartzRandR.h"
#include "programs/Xserver/hw/darwin/quartz/pseudoramiX.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/dri.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xprScreen.h"
#include "rootless/safeAlpha.h"
#include "windows/properties/property.h"

namespace {

// What the back end keeps per screen: the wraps of its GetSpans (reading the
// displayed pixels of the root) and of CloseScreen (freeing this record).
struct XprScreenRec {
  Wrap<GetSpansProcPtr> GetSpans;
  Wrap<CloseScreenProcPtr> CloseScreen;
};
PrivateKey<XprScreenRec> xprScreenKey;
uint32_t xprGeneration = 0;
Atom workAreaAtom = None;
uint32_t workAreaGeneration = 0;

// The library's events, on the library's own thread: only posts to the
// event ring (and tells direct-rendering clients of their surfaces).
void eventHandler(unsigned kind, const void* data, unsigned length, void*) {
  uint32_t words[2] = {0, 0};
  if (data) std::memcpy(words, data, std::min<size_t>(length, sizeof words));
  switch (kind) {
    case XP_EVENT_DISPLAY_CHANGED:
      QuartzMessageServerThread(AppEventDisplaysChanged, 0);
      // Clients holding a surface for the root hear of the change.
      DRISurfaceNotify(0xdeadbeef, false);
      break;
    case XP_EVENT_WINDOW_STATE:
      if (length >= 8)
        QuartzMessageServerThread(AppEventFrameState, 2, static_cast<int>(words[0]), static_cast<int>(words[1]));
      break;
    case XP_EVENT_SURFACE_DESTROYED:
    case XP_EVENT_SURFACE_CHANGED:
      if (length == 4) DRISurfaceNotify(words[0], kind == XP_EVENT_SURFACE_DESTROYED);
      break;
    case XP_EVENT_WINDOW_MOVED:
      if (length == 4) QuartzMessageServerThread(AppEventFrameMoved, 1, static_cast<int>(words[0]));
      break;
    default:
      break;
  }
}

void xprDisplayInit() {
  const int displays = static_cast<int>(vmac::ActiveDisplays().size());
  darwinScreensFound = noPseudoramiXExtension ? displays : 1;
  // The library starts its event thread here, and a new thread inherits the
  // caller's signal mask: block the scheduler's timer and SIGPIPE meanwhile
  // so only the server thread ever takes them.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  sigaddset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // The options and the event mask are the library's own values.
  const xp_error initialised = xplugin.xp_init(8);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (initialised != XP_Success)
    FatalError("Could not initialize the Xplugin library.");
  xplugin.xp_select_events(59, eventHandler, nullptr);
  AppleDRIExtensionInit();
  xprAppleWMInit();
  if (xprGeneration != serverGeneration) {
    xprScreenKey.index = AllocateScreenPrivateIndex();
    if (xprScreenKey.index < 0) FatalError("couldn't allocate the screen private of the window library\n");
    xprGeneration = serverGeneration;
  }
}

bool xprAddScreen(int index, ScreenPtr screen) {
  DarwinFramebufferDesc* desc = DarwinScreenDesc(screen);
  desc->colorClass = TrueColor;
  desc->bitsPerComponent = 8;
  desc->bitsPerPixel = 32;
  desc->depth = 24;
  if (darwinDesiredDepth == -1) {
    const vmac::DisplayMode mode = vmac::CurrentMode(vmac::MainDisplay());
    desc->bitsPerComponent = mode.bitsPerSample;
    desc->bitsPerPixel = mode.bitsPerPixel;
    desc->depth = mode.samplesPerPixel * mode.bitsPerSample;
  } else if (darwinDesiredDepth == 15) {
    desc->bitsPerComponent = 5;
    desc->bitsPerPixel = 16;
    desc->depth = 15;
  } else if (darwinDesiredDepth == 8) {
    desc->colorClass = PseudoColor;
    desc->bitsPerComponent = 8;
    desc->bitsPerPixel = 8;
    desc->depth = 8;
  }
  vmac::Rect bounds;
  if (noPseudoramiXExtension)
    bounds = displayScreenBounds(displayAtIndex(index));
  else
    xprAddPseudoramiXScreens(&bounds.x, &bounds.y, &bounds.width, &bounds.height);
  // A display that went away meanwhile leaves nothing to show the screen on.
  if (bounds.width <= 0 || bounds.height <= 0) return false;
  desc->x = bounds.x;
  desc->y = bounds.y;
  desc->width = bounds.width;
  desc->height = bounds.height;
  // Windows draw into their frames; the screen has no pixels of its own.
  desc->framebuffer = nullptr;
  desc->pitch = 0;
  return DRIScreenInit(screen);
}

// The displayed pixels of one row of a display, in the pixel layout of the
// depth: 32-bit BGRA (as a little-endian word, alpha highest) or 16-bit
// 1-5-5-5.
void StorePixels(const vmac::Image& image, int x, int y, int count, int depth, uint8_t* out) {
  for (int i = 0; i < count; i++) {
    const uint32_t argb = image.At(x + i, y);
    if (depth > 16) {
      std::memcpy(out + 4 * i, &argb, 4);
    } else {
      const uint16_t v = static_cast<uint16_t>((argb >> 31) << 15 | ((argb >> 19) & 0x1f) << 10 |
                                               ((argb >> 11) & 0x1f) << 5 | ((argb >> 3) & 0x1f));
      std::memcpy(out + 2 * i, &v, 2);
    }
  }
}

// The root window of a screen over all displays shows what the displays
// show: its spans are read from them.
void xprGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination) {
  ScreenPtr screen = drawable->pScreen;
  Unwrapped below(xprScreenKey.Get(screen)->GetSpans);
  const bool isRoot = drawable->type == DRAWABLE_WINDOW && WindowTable &&
                      reinterpret_cast<WindowPtr>(drawable) == WindowTable[screen->myNum];
  if (!isRoot || noPseudoramiXExtension) {
    screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
    return;
  }
  const int depth = drawable->depth;
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
    ErrorF("%s: can't handle drawable depth %u\n", "xprGetSpans", static_cast<unsigned>(depth));
    return;
  }
  const int bytesPerPixel = depth > 16 ? 4 : 2;
  const DixScreenOrigin origin = dixScreenOrigins[screen->myNum];
  for (vmac::DisplayId display : vmac::ActiveDisplays()) {
    const vmac::Rect bounds = vmac::DisplayBounds(display);
    vmac::Image image;
    char* out = destination;
    for (int i = 0; i < count; out += PixmapBytePad(widths[i], depth), i++) {
      const int gx = points[i].x + origin.x + darwinMainScreenX;
      const int gy = points[i].y + origin.y + darwinMainScreenY;
      const int left = std::max(gx, bounds.x);
      const int right = std::min(gx + widths[i], bounds.x + bounds.width);
      if (gy < bounds.y || gy >= bounds.y + bounds.height || left >= right) continue;
      if (image.argb.empty()) image = vmac::SnapshotDisplay(display, false);
      if (image.argb.empty()) break;
      StorePixels(image, left - bounds.x, gy - bounds.y, right - left, depth,
                  reinterpret_cast<uint8_t*>(out) + (left - gx) * bytesPerPixel);
    }
  }
}

bool xprCloseScreen(int index, ScreenPtr screen) {
  XprScreenRec* record = xprScreenKey.Get(screen);
  UnwrapSlot(screen->wraps, record->GetSpans);
  UnwrapSlot(screen->wraps, record->CloseScreen);
  xprScreenKey.Set(screen, nullptr);
  Xfree(record);
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

bool xprSetupScreen(int, ScreenPtr screen) {
  // Frames are composited with their alpha: depth-24 drawing keeps it
  // opaque.
  screen->PaintWindowBackground = SafeAlphaPaintWindow;
  screen->PaintWindowBorder = SafeAlphaPaintWindow;
  if (PictureScreenPtr ps = GetPictureScreen(screen)) ps->Composite = SafeAlphaComposite;
  xprRandRInit(screen);  // the screen works without a size to choose
  if (!DamageSetup(screen)) return false;
  if (!xprInit(screen)) return false;
  auto* record = static_cast<XprScreenRec*>(Xcalloc(sizeof(XprScreenRec)));
  if (!record) return false;
  xprScreenKey.Set(screen, record);
  WrapSlot(screen->wraps, screen->CloseScreen, record->CloseScreen, xprCloseScreen);
  WrapSlot(screen->wraps, screen->GetSpans, record->GetSpans, xprGetSpans);
  return DRIFinishScreenInit(screen);
}

void SetGlobalOffsets() {
  rootlessGlobalOffsetX = darwinMainScreenX;
  rootlessGlobalOffsetY = darwinMainScreenY;
}

void xprInitInput(int, char**) {
  SetGlobalOffsets();
  for (int i = 0; i < screenInfo.numScreens; i++) {
    AppleWMSetScreenOrigin(WindowTable[i]);
    setWorkArea(screenInfo.screens[i]);
  }
}

}  // namespace

QuartzModeProcsRec xprModeProcs = {
    .DisplayInit = xprDisplayInit,
    .AddScreen = xprAddScreen,
    .SetupScreen = xprSetupScreen,
    .InitInput = xprInitInput,
    .InitCursor = QuartzInitCursor,
    .CursorUpdate = nullptr,
    .SuspendScreen = QuartzSuspendXCursor,
    .ResumeScreen = QuartzResumeXCursor,
    .CaptureScreens = nullptr,
    .ReleaseScreens = nullptr,
    .ScreenChanged = nullptr,
    .AddPseudoramiXScreens = xprAddPseudoramiXScreens,
    .UpdateScreen = xprUpdateScreen,
    .IsX11Window = xprIsX11Window,
    .HideWindows = xprHideWindows,
    .FrameForWindow = RootlessFrameForWindow,
    .TopLevelParent = TopLevelParent,
    // Direct-rendering surfaces arrive with that extension.
    .CreateSurface = nullptr,
    .DestroySurface = nullptr,
};

void xprEventHandler(unsigned kind, const void* data, unsigned length) { eventHandler(kind, data, length, nullptr); }

vmac::Rect displayScreenBounds(vmac::DisplayId display) {
  vmac::Rect bounds = vmac::DisplayBounds(display);
  // The main display's top strip is the menu bar's, unless the display is
  // captured (full screen shows no menu bar).
  if (bounds.x == 0 && bounds.y == 0 && !vmac::IsCaptured(display)) {
    bounds.y += aquaMenuBarHeight;
    bounds.height -= aquaMenuBarHeight;
  }
  return bounds;
}

vmac::DisplayId displayAtIndex(int index) {
  const std::vector<vmac::DisplayId> displays = vmac::ActiveDisplays();
  return index >= 0 && index < static_cast<int>(displays.size()) ? displays[index] : 0;
}

void xprAddPseudoramiXScreens(int* x, int* y, int* width, int* height) {
  std::vector<vmac::DisplayId> displays = vmac::ActiveDisplays();
  // A captured main display (full screen) is the only one shown.
  if (!displays.empty() && vmac::IsCaptured(vmac::MainDisplay())) displays.resize(1);
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (vmac::DisplayId display : displays) {
    const vmac::Rect b = displayScreenBounds(display);
    if (b.width <= 0 || b.height <= 0) continue;
    left = any ? std::min(left, b.x) : b.x;
    top = any ? std::min(top, b.y) : b.y;
    right = any ? std::max(right, b.x + b.width) : b.x + b.width;
    bottom = any ? std::max(bottom, b.y + b.height) : b.y + b.height;
    any = true;
  }
  *x = left;
  *y = top;
  *width = right - left;
  *height = bottom - top;
  for (size_t i = 0; i < displays.size(); i++) {
    const vmac::Rect b = displayScreenBounds(displays[i]);
    const int n = static_cast<int>(i);
    ErrorF("PseudoramiX screen %d added: %dx%d @ (%d,%d).\n", n, b.width, b.height, b.x, b.y);
    ErrorF("PseudoramiX screen %d placed at X11 coordinate (%d,%d).\n", n, b.x - left, b.y - top);
    PseudoramiXAddScreen(b.x - left, b.y - top, b.width, b.height);
  }
}

void xprUpdateScreen(ScreenPtr screen) {
  SetGlobalOffsets();
  AppleWMSetScreenOrigin(WindowTable[screen->myNum]);
  RootlessRepositionWindows(screen);
  RootlessUpdateScreenPixmap(screen);
  setWorkArea(screen);
}

std::vector<uint32_t> xprComputeWorkArea() {
  const std::vector<vmac::DisplayId> displays = vmac::ActiveDisplays();
  if (displays.empty()) {
    ErrorF("No screens\n");
    return {};
  }
  // Each display's usable part (without the menu bar and the Dock), placed
  // against the X origin, clamped at 0.
  auto clamp = [](double v) -> uint32_t {
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::trunc(v));
  };
  std::vector<uint32_t> values;
  for (vmac::DisplayId display : displays) {
    const vmac::Rect visible = vmac::VisibleFrame(display);
    values.push_back(clamp(static_cast<double>(visible.x) - darwinMainScreenX));
    values.push_back(clamp(static_cast<double>(visible.y) - darwinMainScreenY));
    values.push_back(clamp(visible.width));
    values.push_back(clamp(visible.height));
  }
  if (values.size() != 4 * displays.size()) FatalError("assert failed on line %d of %s!\n", __LINE__, __FILE__);
  return values;
}

void setWorkArea(ScreenPtr screen) {
  if (noPseudoramiXExtension) return;
  WindowPtr root = WindowTable ? WindowTable[screen->myNum] : nullptr;
  if (!root) return;
  if (workAreaGeneration != serverGeneration) {
    static constexpr char kName[] = "_HW_WORKAREA";
    workAreaAtom = MakeAtom(kName, sizeof kName - 1, true);
    workAreaGeneration = serverGeneration;
  }
  const std::vector<uint32_t> values = xprComputeWorkArea();
  if (values.empty())
    DeleteProperty(root, workAreaAtom);
  else
    ChangeWindowProperty(root, workAreaAtom, XA_CARDINAL, 32, PropModeReplace, values.size(), values.data(), true);
}

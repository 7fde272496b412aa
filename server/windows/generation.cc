// The window system's part of each server generation, and the core's other
// hooks into it (dix/hooks.h).
#include "windows/generation.h"

#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "os/os.h"
#include "windows/colormaps/colormap.h"
#include "windows/cursors/cursor.h"
#include "windows/drawing/pixmap.h"
#include "windows/events/events.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/input/devices.h"
#include "windows/input/grabs.h"
#include "windows/input/sprite.h"
#include "windows/saver/screensaver.h"
#include "windows/settings.h"
#include "windows/tree/window.h"

namespace {

// RT_NONE's delete procedure: there is nothing to free.
int NoDelete(void*, XID) { return Success; }

}  // namespace

const DeleteType CoreResourceDeleteFuncs[RT_LASTPREDEF + 1] = {
    NoDelete,      DeleteWindow, dixDestroyPixmap, FreeGC,          CloseFont,
    FreeCursor,    FreeColormap, FreeClientPixels, OtherClientGone, DeletePassiveGrab,
};

RecordSizes WindowSystemRecordSizes() { return {sizeof(WindowRecord), sizeof(GCRec), sizeof(PixmapRec)}; }

DevUnion*& ColormapPrivates(ColormapRec* colormap) { return colormap->devPrivates; }

Mask RootInputMask(int screen) {
  WindowPtr root = WindowTable ? WindowTable[screen] : nullptr;
  if (!root) return 0;
  return wAllEventMasks(root);
}

void WindowSystemClientGone(ClientPtr client) {
  ReleaseActiveGrabs(client);
  DeleteClientFontStuff(client);
}

void InitWindowSystem() {
  ScreenSaverTime = defaultScreenSaverTime;
  ScreenSaverInterval = defaultScreenSaverInterval;
  ScreenSaverBlanking = defaultScreenSaverBlanking;
  ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
  InitEvents();
  ResetWindowPrivates();
  ResetGCPrivates();
  ResetPixmapPrivates();
  ResetColormapPrivates();
}

void StartWindowSystem(int argc, char** argv) {
  for (int i = 0; i < screenInfo.numScreens; i++)
    if (const char* failed = CreateScreenObjects(i)) FatalError("%s", failed);
  InitInput(argc, argv);
  if (InitAndStartDevices() != Success) FatalError("failed to initialize core devices");

  // The fonts, the default font and the root cursor; the screen saver's
  // start after the root windows.
  Darwin_X_InitFonts();
  if (SetDefaultFontPath(defaultFontPath) != Success)
    ErrorF("failed to set default font path '%s'\n", defaultFontPath);
  if (!SetDefaultFont(defaultTextFont)) FatalError("could not open default font '%s'\n", defaultTextFont);
  rootCursor = CreateRootCursor(defaultCursorFont, 68);
  if (!rootCursor) FatalError("could not open default cursor font '%s'\n", defaultCursorFont);
  if (!noPanoramiXExtension) PanoramiXConsolidate();
  for (int i = 0; i < screenInfo.numScreens; i++) InitRootWindow(WindowTable[i]);
  DefineInitialRootWindow(WindowTable[0]);
  const bool block = noPanoramiXExtension ? CreateConnectionBlock() : PanoramiXCreateConnectionBlock();
  if (!block) FatalError("could not create connection block info");
  // The saver starts off, its idle time from now.
  SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverReset);
}

void StopWindowSystem() {
  if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_OFF, ScreenSaverReset);
  FreeScreenSaverTimer();
}

void CloseWindowSystem() {
  CloseDownDevices();
  for (int i = screenInfo.numScreens - 1; i >= 0; i--) CloseScreenObjects(i);
  CloseDownEvents();
  FreeFonts();
}

const char* CreateScreenObjects(int index) {
  ScreenPtr screen = screenInfo.screens[index];
  if (!CreateScratchPixmapsForScreen(index)) return "failed to create scratch pixmaps";
  if (screen->CreateScreenResources && !screen->CreateScreenResources(screen))
    return "failed to create screen resources";
  if (!CreateGCperDepth(index)) return "failed to create scratch GCs";
  if (!CreateDefaultStipple(index)) return "failed to create default stipple";
  // The default colormap, unless the screen's set-up made it; before the
  // root window, which takes the white and black pixels it sets.
  miSetDefaultColormapProcs(screen);
  if (!LookupIDByType(screen->defColormap, RT_COLORMAP) && !miCreateDefColormap(screen))
    return "could not create default colormap";
  if (!CreateRootWindow(screen)) return "failed to create root window";
  return nullptr;
}

void CloseScreenObjects(int index) {
  ScreenPtr screen = screenInfo.screens[index];
  FreeScratchPixmapsForScreen(index);
  FreeGCperDepth(index);
  FreeDefaultStipple(index);
  if (screen->CloseScreen) screen->CloseScreen(index, screen);
  FreeScreen(screen);
  screenInfo.screens[index] = nullptr;
  screenInfo.numScreens = index;
}

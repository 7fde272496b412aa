// The display mode's glue: the back end's hooks reach the selected table of
// procedures through these, and the displays are re-read here after a
// configuration change.
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/XServer.h"
#include "programs/Xserver/hw/darwin/quartz/quartzAudio.h"
#include "programs/Xserver/hw/darwin/quartz/pseudoramiX.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "windows/events/events.h"
#include "windows/input/sprite.h"

QuartzModeProcsRec* quartzProcs = nullptr;
const char* quartzOpenGLBundle = nullptr;
int quartzRootless = -1;
int quartzStartClients = 1;
int quartzHeadless = 0;
int aquaMenuBarHeight = 0;
int noPseudoramiXExtension = 1;
std::atomic<int> quartzEnableKeyEquivalents = 1;
int quartzUseAGL = 1;
int quartzScreenIndex = -1;

namespace {

uint32_t quartzGeneration = 0;

// The server thread waits here for clients and the event ring; the
// platform keeps no per-wait resources for it, so both handlers only keep
// their registration.
void QuartzBlockHandler(void*, void*, void*) {}
void QuartzWakeupHandler(void*, int, void*) {}

}  // namespace

void DarwinModeInitOutput(int, char**) {
  // The headless screen is chosen on the command line (or by a test) and
  // replaces whatever mode was bound.
  if (quartzHeadless) {
    quartzProcs = &darwinHeadlessModeProcs;
    noPseudoramiXExtension = 1;  // one screen held in memory, over no display
  }
  if (!quartzProcs) FatalError("No display mode was selected.\n");
  if (quartzGeneration != serverGeneration) {
    quartzScreenIndex = AllocateScreenPrivateIndex();
    if (quartzScreenIndex < 0) FatalError("couldn't allocate the screen private of the display mode\n");
    if (serverGeneration == 1) QuartzAudioInit();
    if (!RegisterBlockAndWakeupHandlers(QuartzBlockHandler, QuartzWakeupHandler, nullptr))
      FatalError("Could not register block and wakeup handlers.");
    quartzGeneration = serverGeneration;
  }
  if (quartzProcs->DisplayInit) quartzProcs->DisplayInit();
  if (!noPseudoramiXExtension) PseudoramiXExtensionInit();
}

void DarwinModeInitInput(int argc, char** argv) {
  QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
  if (quartzProcs && quartzProcs->InitInput) quartzProcs->InitInput(argc, argv);
}

bool DarwinModeAddScreen(int index, ScreenPtr screen) {
  return quartzProcs && quartzProcs->AddScreen && quartzProcs->AddScreen(index, screen);
}

bool DarwinModeSetupScreen(int index, ScreenPtr screen) {
  if (!quartzProcs) return false;
  if (quartzProcs->SetupScreen && !quartzProcs->SetupScreen(index, screen)) return false;
  return !quartzProcs->InitCursor || quartzProcs->InitCursor(screen);
}

void DarwinModeGiveUp() {
  if (quartzRootless == 0 && quartzProcs && quartzProcs->ReleaseScreens) quartzProcs->ReleaseScreens();
}

void QuartzUpdateScreens(bool notifyRoot) {
  if (noPseudoramiXExtension || screenInfo.numScreens != 1 || !quartzProcs) return;
  ScreenPtr screen = screenInfo.screens[0];
  WindowPtr root = WindowTable ? WindowTable[0] : nullptr;
  if (!root) return;

  PseudoramiXResetScreens();
  int x = 0, y = 0, width = 0, height = 0;
  if (quartzProcs->AddPseudoramiXScreens) quartzProcs->AddPseudoramiXScreens(&x, &y, &width, &height);
  if (width <= 0 || height <= 0) return;  // no display to show the screen on

  dixScreenOrigins[0] = {x, y};
  screen->mmWidth = static_cast<int16_t>(screen->mmWidth * (static_cast<double>(width) / screen->width));
  screen->mmHeight = static_cast<int16_t>(screen->mmHeight * (static_cast<double>(height) / screen->height));
  screen->width = static_cast<int16_t>(width);
  screen->height = static_cast<int16_t>(height);

  DarwinAdjustScreenOrigins(&screenInfo);
  if (quartzProcs->UpdateScreen) quartzProcs->UpdateScreen(screen);

  const int sx = dixScreenOrigins[0].x + darwinMainScreenX;
  const int sy = dixScreenOrigins[0].y + darwinMainScreenY;
  AppleWMSetScreenOrigin(root);
  if (screen->ResizeWindow)
    screen->ResizeWindow(root, x - sx, y - sy, static_cast<unsigned>(width), static_cast<unsigned>(height), nullptr);
  if (screen->PaintWindowBackground) screen->PaintWindowBackground(root, &root->borderClip, PW_BACKGROUND);
  ScreenRestructured(screen);
  if (!notifyRoot) return;

  xEvent event{};
  event.u.u.type = ConfigureNotify;
  event.u.configureNotify.window = root->drawable.id;
  event.u.configureNotify.aboveSibling = None;
  event.u.configureNotify.x = static_cast<int16_t>(x - sx);
  event.u.configureNotify.y = static_cast<int16_t>(y - sy);
  event.u.configureNotify.width = static_cast<uint16_t>(width);
  event.u.configureNotify.height = static_cast<uint16_t>(height);
  event.u.configureNotify.borderWidth = root->borderWidth;
  event.u.configureNotify.overrideRedirect = static_cast<uint8_t>(root->overrideRedirect);
  DeliverEvents(root, &event, 1, nullptr);
}

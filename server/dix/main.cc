// The server's entry and its generation loop: each generation builds every
// piece of server state, runs the request loop until a reset or termination
// is asked for, and tears the state down again in a fixed order.
#include "dix/main.h"

#include <cstdlib>
#include <cstring>

#include "dix/atom.h"
#include "os/auth.h"
#include "dix/client.h"
#include "os/cmdline.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "extensions/protocol/panoramix.h"
#include "mi/micmap.h"
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "os/waitfor.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "windows/input/devices.h"
#include "windows/drawing/pixmap.h"
#include "windows/cursors/cursor.h"
#include "windows/events/events.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/saver/screensaver.h"
#include "windows/settings.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

uint32_t serverGeneration;
char** argvGlobal;
int argcGlobal;

namespace {

bool restart;

// Until the back end installs its own pair in InitInput, the request loop
// always looks for input events.
int alwaysCheckForInput[2] = {0, 1};

}  // namespace

void InitVisualWrap() {
  // The visual set-up of the screens is the drawing layer's; nothing wraps
  // it until the GL module arrives.
}

int dix_main(int argc, char** argv, char** envp) {
  display = const_cast<char*>("0");
  InitGlobals();
  DarwinHandleGUI(argc, argv, envp);
  if (restart) FatalError("server restarted. Jumped through uninitialized pointer?\n");
  restart = true;

  CheckUserParameters(argc, argv, envp);
  CheckUserAuthorization();
  InitConnectionLimits();
  argcGlobal = argc;
  argvGlobal = argv;
  if (const char* xauthority = std::getenv("XAUTHORITY")) InitAuthorization(xauthority);
  ProcessCommandLine(argc, argv);

  while (true) {
    serverGeneration++;
    ScreenSaverTime = defaultScreenSaverTime;
    ScreenSaverInterval = defaultScreenSaverInterval;
    ScreenSaverBlanking = defaultScreenSaverBlanking;
    ScreenSaverAllowExposures = defaultScreenSaverAllowExposures;
    InitBlockAndWakeupHandlers();
    OsInit();

    if (serverGeneration == 1) {
      CreateWellKnownSockets();
      InitProcVectors();
      for (int i = 1; i < MAXCLIENTS; i++) clients[i] = nullptr;
      serverClient = static_cast<ClientPtr>(Xalloc(sizeof(ClientRecord)));
      if (!serverClient) FatalError("couldn't create server client");
      InitClient(serverClient, 0, nullptr);
    } else {
      ResetWellKnownSockets();
    }
    clients[0] = serverClient;
    currentMaxClients = 1;
    if (!InitClientResources(serverClient)) FatalError("couldn't init server resources");
    SetInputCheck(&alwaysCheckForInput[0], &alwaysCheckForInput[1]);

    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numScreens = 0;
    screenInfo.numVideoScreens = -1;
    WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
    if (!WindowTable) FatalError("couldn't create root window table");
    SetPaddingInfo(1, 1, 32);

    InitAtoms();
    InitEvents();
    ResetClientPrivates();
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    ResetColormapPrivates();
    InitCallbackManager();
    InitVisualWrap();

    InitOutput(&screenInfo, argc, argv);
    if (screenInfo.numScreens < 1) FatalError("no screens found");
    if (screenInfo.numVideoScreens < 0) screenInfo.numVideoScreens = screenInfo.numScreens;
    InitExtensions(argc, argv);
    if (!InitClientPrivates(serverClient)) FatalError("failed to allocate serverClient devprivates");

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
    for (int i = 0; i < screenInfo.numScreens; i++) InitRootWindow(WindowTable[i]);
    DefineInitialRootWindow(WindowTable[0]);
    if (!CreateConnectionBlock()) FatalError("could not create connection block info");
    // The saver starts off, its idle time from now.
    SaveScreens(SCREEN_SAVER_FORCER, ScreenSaverReset);

    Dispatch();

    if (screenIsSaved == SCREEN_SAVER_ON) SaveScreens(SCREEN_SAVER_OFF, ScreenSaverReset);
    FreeScreenSaverTimer();
    CloseDownExtensions();
    {
      // The server's own resources are freed without the XINERAMA layer.
      const bool panoramiX = noPanoramiXExtension;
      noPanoramiXExtension = true;
      FreeAllResources();
      noPanoramiXExtension = panoramiX;
    }
    CloseDownDevices();
    for (int i = screenInfo.numScreens - 1; i >= 0; i--) CloseScreenObjects(i);
    CloseDownEvents();
    Xfree(WindowTable);
    WindowTable = nullptr;
    FreeFonts();
    FreeAuditTimer();
    if (serverClient->privates) {
      Xfree(serverClient->privates);
      serverClient->privates = nullptr;
    }

    const bool terminating = dispatchException & DE_TERMINATE;
    if (terminating) CloseWellKnownConnections();
    OsCleanup(terminating);
    if (terminating) {
      ddxGiveUp();
      return 0;
    }
    Xfree(ConnectionInfo);
    ConnectionInfo = nullptr;
  }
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

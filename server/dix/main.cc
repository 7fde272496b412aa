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
#include "os/os.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "os/waitfor.h"
#include "dix/hooks.h"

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
  // Every generation starts from the drawing layer's own visual set-up, so
  // that the GL module wraps that and not last generation's wrapper.
  miResetInitVisuals();
  DarwinGlxWrapInitVisuals(&miInitVisualsProc);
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
    StartGeneration(argc, argv);
    Dispatch();
    if (EndGeneration()) return 0;
  }
}

void StartGeneration(int argc, char** argv) {
  serverGeneration++;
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
  ResetClientPrivates();
  ResetScreenPrivates();
  InitWindowSystem();
  InitCallbackManager();
  InitVisualWrap();

  InitOutput(&screenInfo, argc, argv);
  if (screenInfo.numScreens < 1) FatalError("no screens found");
  if (screenInfo.numVideoScreens < 0) screenInfo.numVideoScreens = screenInfo.numScreens;
  InitExtensions(argc, argv);
  if (!InitClientPrivates(serverClient)) FatalError("failed to allocate serverClient devprivates");

  StartWindowSystem(argc, argv);
}

bool EndGeneration() {
  StopWindowSystem();
  CloseDownExtensions();
  {
    // The server's own resources are freed without the XINERAMA layer.
    const bool panoramiX = noPanoramiXExtension;
    noPanoramiXExtension = true;
    FreeAllResources();
    noPanoramiXExtension = panoramiX;
  }
  CloseWindowSystem();
  Xfree(WindowTable);
  WindowTable = nullptr;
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
    return true;
  }
  Xfree(ConnectionInfo);
  ConnectionInfo = nullptr;
  return false;
}

// Pointer motion with the software cursor on against off, on the back
// end's framebuffer screen built in this process: each iteration moves the
// pointer (mostly a few pixels, every 16th move a jump across the screen),
// lets the pointer layer update the sprite and runs the screen's block
// handler, as one pass of the server's loop does. The figure is the cost
// with the cursor drawn as a ratio to the same motion with a sprite that
// draws nothing (1 = the cursor costs nothing).
#include <cstdint>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/main.h"
#include "windows/generation.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "mi/mipointer.h"
#include "mi/misprite.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "ratio.h"
#include "windows/cursors/cursor.h"
#include "windows/tree/window.h"

namespace {

miPointerScreenFuncRec quietFuncs;

// One generation with the back end's screen and its root window, and a
// 16 x 16 two-colour cursor shown on it; null when it cannot be built.
ScreenPtr Screen() {
  static ScreenPtr screen = [] () -> ScreenPtr {
    serverGeneration++;
    InitProcVectors();
    for (int i = 0; i < MAXCLIENTS; i++) clients[i] = nullptr;
    serverClient = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
    if (!serverClient) return nullptr;
    InitClient(serverClient, 0, nullptr);
    clients[0] = serverClient;
    currentMaxClients = 1;
    nextFreeClientID = 1;
    if (!InitClientResources(serverClient)) return nullptr;
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numScreens = 0;
    WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
    SetPaddingInfo(1, 1, 32);
    ResetClientPrivates();
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    ResetColormapPrivates();
    InitCallbackManager();
    quartzHeadless = 1;  // the screen held in memory
    InitOutput(&screenInfo, 0, nullptr);
    if (screenInfo.numScreens != 1) return nullptr;
    screenInfo.numVideoScreens = 1;
    if (!InitClientPrivates(serverClient) || CreateScreenObjects(0)) return nullptr;
    InitRootWindow(WindowTable[0]);
    ScreenPtr s = screenInfo.screens[0];
    // No input devices: the motion events go nowhere.
    miPointerScreenPtr pointer = miPointerGetScreen(s);
    quietFuncs = *pointer->screenFuncs;
    quietFuncs.EnqueueEvent = [](xEvent*) {};
    pointer->screenFuncs = &quietFuncs;
    CursorMetricRec metrics = {16, 16, 1, 1};
    auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
    auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
    for (long i = 0; i < CursorBitmapBytes(16, 16); i++) {
      source[i] = 0x0f;
      mask[i] = 0xff;
    }
    CursorPtr cursor = Darwin_X_AllocCursor(source, mask, &metrics, 0, 0, 0, 0xffff, 0xffff, 0xffff);
    if (!cursor) return nullptr;
    s->DisplayCursor(s, cursor);
    return s;
  }();
  return screen;
}

void Motion(benchmark::State& state, bool drawn) {
  ScreenPtr screen = Screen();
  if (!screen) {
    state.SkipWithError("no screen");
    return;
  }
  miPointerScreenPtr pointer = miPointerGetScreen(screen);
  miPointerSpriteFuncPtr saved = pointer->spriteFuncs;
  if (!drawn) {
    // Takes the cursor off the screen, then moves nothing.
    saved->SetCursor(screen, nullptr, 0, 0);
    pointer->spriteFuncs = &miNullSpriteFuncs;
  }
  uint32_t time = 1;
  int x = 200, y = 200, step = 0;
  for (auto _ : state) {
    if (++step % 16 == 0) {
      x = 100 + (x * 7 + 311) % 800;
      y = 100 + (y * 5 + 173) % 500;
    } else {
      x += (step & 4) ? 3 : -3;
      y += (step & 8) ? 2 : -2;
    }
    miPointerAbsoluteCursor(x, y, time++);
    miPointerUpdate();
    screen->BlockHandler(0, nullptr, nullptr, nullptr);
  }
  pointer->spriteFuncs = saved;
  if (!drawn) saved->SetCursor(screen, miPointer.cursor, miPointer.x, miPointer.y);
}

void BM_MotionSoftwareCursor(benchmark::State& state) { Motion(state, true); }
void BM_MotionNoCursor(benchmark::State& state) { Motion(state, false); }

BENCHMARK(BM_MotionNoCursor);
BENCHMARK(BM_MotionSoftwareCursor);
HW_RATIO("motion with the software cursor, to motion without", "BM_MotionSoftwareCursor", "BM_MotionNoCursor");

}  // namespace

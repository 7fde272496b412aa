#include "bench_screen.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dix/atom.h"
#include "dix/client.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "windows/tree/window.h"

namespace hwbench {

ScreenPtr InProcessScreen() {
  static ScreenPtr screen = [] {
    serverGeneration++;
    serverClient = static_cast<ClientPtr>(std::calloc(1, sizeof(ClientRecord)));
    InitClient(serverClient, 0, nullptr);
    clients[0] = serverClient;
    currentMaxClients = 1;
    nextFreeClientID = 1;
    InitClientResources(serverClient);
    screenInfo.arraySize = MAXSCREENS;
    screenInfo.numScreens = 0;
    WindowTable = static_cast<WindowPtr*>(std::calloc(MAXSCREENS, sizeof(WindowPtr)));
    ResetScreenPrivates();
    ResetWindowPrivates();
    ResetGCPrivates();
    ResetPixmapPrivates();
    SetPaddingInfo(1, 1, 32);
    InitAtoms();
    InitCallbackManager();
    quartzHeadless = 1;  // the screen held in memory
    InitOutput(&screenInfo, 0, nullptr);
    return screenInfo.numScreens ? screenInfo.screens[0] : nullptr;
  }();
  return screen;
}

Canvas::Canvas(int size, int clipBands) {
  ScreenPtr screen = InProcessScreen();
  if (!screen) return;
  pixmap = screen->CreatePixmap(screen, size, size, 24);
  int status = 0;
  const uint32_t fg = 0x00336699;
  gc = CreateGC(&pixmap->drawable, GCForeground, &fg, &status, nullptr);
  if (clipBands > 1) {
    std::vector<xRectangle> rects;
    const int band = size / clipBands;
    for (int i = 0; i < clipBands; i++)
      rects.push_back({0, static_cast<int16_t>(i * band), static_cast<uint16_t>(size), static_cast<uint16_t>(band)});
    SetClipRects(gc, 0, 0, clipBands, rects.data(), YXBanded);
  }
  ValidateGC(&pixmap->drawable, gc);
}

Canvas::~Canvas() {
  if (gc) FreeGCRecord(gc);
  if (pixmap) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
}

}  // namespace hwbench

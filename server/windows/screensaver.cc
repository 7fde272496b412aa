// The screen saver: its states, the idle timer that starts it, the saver
// window and its logo, and the requests SetScreenSaver, GetScreenSaver and
// ForceScreenSaver.
//
// On each screen the saver either lets the display layer blank the screen
// (the screen's SaveScreen procedure), or covers the screen with a window of
// its own: black, or the root's background with the logo drawn at a random
// place and moved a little at every cycle.
#include "windows/screensaver.h"

#include <cstdlib>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/io.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "proto/xproto.h"
#include "windows/gc.h"
#include "windows/settings.h"
#include "windows/window.h"

int ScreenSaverTime;
int ScreenSaverInterval;
int ScreenSaverBlanking;
int ScreenSaverAllowExposures;

ScreenSaverStuffRec savedScreenInfo[MAXSCREENS];
int screenIsSaved = SCREEN_SAVER_OFF;

namespace {

OsTimerPtr ScreenSaverTimer;

// The idle timer's callback: waits out the rest of the idle time since the
// last device event, then starts the saver and comes back every interval to
// cycle it (an interval of 0 stops the timer).
uint32_t ScreenSaverTimeoutExpire(OsTimerPtr, uint32_t now, void*) {
  const uint32_t elapsed = now - lastDeviceEventTime.milliseconds;
  const auto timeout = static_cast<uint32_t>(ScreenSaverTime);
  if (elapsed < timeout) return timeout - elapsed;
  ResetOsBuffers();
  SaveScreens(SCREEN_SAVER_ON, ScreenSaverActive);
  return static_cast<uint32_t>(ScreenSaverInterval);
}

// A value from the program's random source; the logo's place, size and
// colour and the cycle offsets only need to vary.
int SaverRandom() { return std::rand() & 0x7fffffff; }

// Background states of a window.
constexpr unsigned BackgroundPixel = 2;
constexpr unsigned BackgroundPixmap = 3;

}  // namespace

void SetScreenSaverTimer() {
  if (ScreenSaverTime > 0) {
    ScreenSaverTimer = TimerSet(ScreenSaverTimer, 0, static_cast<uint32_t>(ScreenSaverTime),
                                ScreenSaverTimeoutExpire, nullptr);
  } else {
    FreeScreenSaverTimer();
  }
}

void FreeScreenSaverTimer() {
  if (!ScreenSaverTimer) return;
  TimerFree(ScreenSaverTimer);
  ScreenSaverTimer = nullptr;
}

void InitScreenSaverRecord(int screenIndex) {
  savedScreenInfo[screenIndex].pWindow = nullptr;
  savedScreenInfo[screenIndex].wid = FakeClientID(0);
  savedScreenInfo[screenIndex].blanked = SCREEN_ISNT_SAVED;
  savedScreenInfo[screenIndex].ExternalScreenSaver = nullptr;
  screenIsSaved = SCREEN_SAVER_OFF;
}

void ScreenSaverWindowGone(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screen && savedScreenInfo[screen->myNum].pWindow == window) savedScreenInfo[screen->myNum].pWindow = nullptr;
}

void SaveScreens(int on, int mode) {
  int state = on;
  const bool forced = on == SCREEN_SAVER_FORCER;
  int what;
  if (forced) {
    UpdateCurrentTime();
    lastDeviceEventTime = currentTime;
    state = mode == ScreenSaverReset ? SCREEN_SAVER_OFF : SCREEN_SAVER_ON;
    what = state;
  } else {
    what = state == screenIsSaved ? SCREEN_SAVER_CYCLE : state;
  }

  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    ScreenSaverStuffRec& saver = savedScreenInfo[i];
    if (forced && screen->SaveScreen) screen->SaveScreen(screen, SCREEN_SAVER_FORCER);
    if (saver.ExternalScreenSaver && saver.ExternalScreenSaver(screen, what, forced)) continue;
    if (what == screenIsSaved) continue;
    switch (what) {
      case SCREEN_SAVER_OFF:
        if (saver.blanked == SCREEN_IS_BLANKED) {
          if (screen->SaveScreen) screen->SaveScreen(screen, state);
        } else if (saver.pWindow) {
          saver.pWindow = nullptr;
          FreeResource(saver.wid, RT_NONE);
        }
        break;
      case SCREEN_SAVER_CYCLE:
        if (saver.blanked == SCREEN_IS_TILED && saver.pWindow) {
          WindowPtr window = saver.pWindow;
          // The root's clip is computed as for an unsaved screen while the
          // saver window moves.
          screenIsSaved = SCREEN_SAVER_OFF;
          if (logoScreenSaver && screen->ClearToBackground)
            screen->ClearToBackground(window, 0, 0, 0, 0, false);
          if (screen->MoveWindow)
            screen->MoveWindow(window, -(SaverRandom() % 32), -(SaverRandom() % 32), window->nextSib, VTMove);
          if (logoScreenSaver) DrawLogo(window);
          screenIsSaved = SCREEN_SAVER_ON;
        } else if (saver.blanked == SCREEN_IS_BLANKED) {
          if (screen->SaveScreen) screen->SaveScreen(screen, SCREEN_SAVER_CYCLE);
        }
        break;
      case SCREEN_SAVER_ON:
        if (ScreenSaverBlanking != DontPreferBlanking && screen->SaveScreen &&
            screen->SaveScreen(screen, state)) {
          saver.blanked = SCREEN_IS_BLANKED;
          break;
        }
        if (ScreenSaverAllowExposures != DontAllowExposures && TileScreenSaver(i, SCREEN_IS_BLACK)) {
          saver.blanked = SCREEN_IS_BLACK;
          break;
        }
        saver.blanked = ScreenSaverAllowExposures != DontAllowExposures && TileScreenSaver(i, SCREEN_IS_TILED)
                            ? SCREEN_IS_TILED
                            : SCREEN_ISNT_SAVED;
        break;
      default:
        break;
    }
  }
  screenIsSaved = state;
  if (mode == ScreenSaverReset) SetScreenSaverTimer();
}

bool TileScreenSaver(int screenIndex, int kind) {
  ScreenPtr screen = screenInfo.screens[screenIndex];
  WindowPtr root = WindowTable[screenIndex];
  ScreenSaverStuffRec& saver = savedScreenInfo[screenIndex];
  Mask mask = 0;
  uint32_t attributes[3];
  uint32_t* value = attributes;
  bool rootTile = false;
  if (kind == SCREEN_IS_TILED) {
    if (root->backgroundState == BackgroundPixel) {
      *value++ = root->background.pixel;
      mask |= CWBackPixel;
    } else if (root->backgroundState == BackgroundPixmap) {
      *value++ = None;  // the root tile is given below
      mask |= CWBackPixmap;
      rootTile = true;
    }
  } else if (kind == SCREEN_IS_BLACK) {
    *value++ = screen->blackPixel;
    mask |= CWBackPixel;
  }
  *value++ = 1;  // override-redirect
  mask |= CWOverrideRedirect;
  // The saver hides the pointer with an invisible cursor once cursors can
  // be made; until then the window shows the root's cursor.

  int error = Success;
  WindowPtr window =
      CreateWindow(saver.wid, root, -32, -32, static_cast<unsigned>(screen->width) + 32,
                   static_cast<unsigned>(screen->height) + 32, 0, InputOutput, mask, attributes, 0, serverClient,
                   wVisual(root), &error);
  if (!window) return false;
  if (!AddResource(window->drawable.id, RT_WINDOW, window)) return false;
  saver.pWindow = window;
  if (rootTile) {
    MakeRootTile(window);
    if (screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(window, CWBackPixmap);
  }
  MapWindow(window, serverClient);
  if (kind == SCREEN_IS_TILED && logoScreenSaver) DrawLogo(window);
  return true;
}

void ComputeLogo(int screenWidth, int screenHeight, int windowX, int windowY, unsigned randomSize,
                 unsigned randomX, unsigned randomY, LogoShape* logo) {
  const int smaller = screenWidth < screenHeight ? screenWidth : screenHeight;
  int s = 32 + static_cast<int>(randomSize % static_cast<unsigned>(smaller - 32));
  s &= ~1;
  const int x = static_cast<int>(randomX % static_cast<unsigned>(screenWidth - s)) - windowX;
  const int y = static_cast<int>(randomY % static_cast<unsigned>(screenHeight - s)) - windowY;
  logo->size = s;
  logo->x = x;
  logo->y = y;
  int thin = s / 11;
  if (thin < 1) thin = 1;
  const int gap = (thin + 3) / 4;
  const int d31 = 2 * thin + gap;
  const int d21 = d31 / 2;
  const int d32 = d31 - d21;
  auto p = [](int px, int py) { return DDXPointRec{static_cast<int16_t>(px), static_cast<int16_t>(py)}; };
  const DDXPointRec shapes[5][4] = {
      // The broad stroke from top right to bottom left.
      {p(x + s, y), p(x + s - d31, y), p(x, y + s), p(x + d31, y + s)},
      // The lower cut.
      {p(x + d21, y + s), p(x + s / 2, y + s / 2), p(x + s / 2 + d32, y + s / 2), p(x + d31, y + s)},
      // The upper cut.
      {p(x + s - d21, y), p(x + s / 2, y + s / 2), p(x + s / 2 - d32, y + s / 2), p(x + s - d31, y)},
      // The thin stroke from top left to bottom right.
      {p(x, y), p(x + s / 4, y), p(x + s, y + s), p(x + s - s / 4, y + s)},
      // The gap across the thin stroke.
      {p(x + s - thin, y), p(x + s - thin - gap, y), p(x + thin, y + s), p(x + thin + gap, y + s)},
  };
  constexpr bool foreground[5] = {true, false, false, true, false};
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 4; j++) logo->polygons[i][j] = shapes[i][j];
    logo->foreground[i] = foreground[i];
  }
}

void DrawLogo(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->width <= 32 || screen->height <= 32) return;
  GCPtr gc = GetScratchGC(window->drawable.depth, screen);
  if (!gc) return;
  // White for a fifth of the logos or so, else black. (A foreground equal
  // to a pixel background in colour becomes the other of the two once
  // colormaps can be asked.)
  const Pixel ink = SaverRandom() % 100 <= 17 ? screen->whitePixel : screen->blackPixel;
  LogoShape logo;
  ComputeLogo(screen->width, screen->height, window->drawable.x, window->drawable.y,
              static_cast<unsigned>(SaverRandom()), static_cast<unsigned>(SaverRandom()),
              static_cast<unsigned>(SaverRandom()), &logo);
  for (int i = 0; i < 5; i++) {
    ChangeGCVal values[4];
    Mask mask = GCForeground | GCFillStyle;
    if (logo.foreground[i]) {
      values[0].val = static_cast<uint32_t>(ink);
      values[1].val = FillSolid;
    } else if (window->backgroundState == BackgroundPixel) {
      values[0].val = static_cast<uint32_t>(window->background.pixel);
      values[1].val = FillSolid;
    } else {
      // The window's tile, counted by the GC while it holds it.
      mask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
      values[0].val = FillTiled;
      values[1].ptr = window->background.pixmap;
      values[2].val = 0;
      values[3].val = 0;
    }
    if (ChangeGC(gc, mask, values) != Success) break;
    ValidateGC(&window->drawable, gc);
    if (gc->ops->FillPolygon) gc->ops->FillPolygon(&window->drawable, gc, Convex, CoordModeOrigin, 4, logo.polygons[i]);
  }
  FreeScratchGC(gc);
}

// ---- Requests -----------------------------------------------------------------

int ProcSetScreenSaver(ClientPtr client) {
  auto* stuff = RequestExact<xSetScreenSaverReq>(client);
  if (!stuff) return BadLength;
  const int blankingOption = stuff->preferBlank;
  if (blankingOption != DontPreferBlanking && blankingOption != PreferBlanking &&
      blankingOption != DefaultBlanking) {
    client->errorValue = static_cast<uint32_t>(blankingOption);
    return BadValue;
  }
  const int exposureOption = stuff->allowExpose;
  if (exposureOption != DontAllowExposures && exposureOption != AllowExposures &&
      exposureOption != DefaultExposures) {
    client->errorValue = static_cast<uint32_t>(exposureOption);
    return BadValue;
  }
  if (stuff->timeout < -1) {
    client->errorValue = static_cast<uint32_t>(stuff->timeout);
    return BadValue;
  }
  if (stuff->interval < -1) {
    client->errorValue = static_cast<uint32_t>(stuff->interval);
    return BadValue;
  }
  ScreenSaverBlanking = blankingOption == DefaultBlanking ? defaultScreenSaverBlanking : blankingOption;
  ScreenSaverAllowExposures =
      exposureOption == DefaultExposures ? defaultScreenSaverAllowExposures : exposureOption;
  ScreenSaverTime = stuff->timeout == -1 ? defaultScreenSaverTime : stuff->timeout * 1000;
  ScreenSaverInterval = stuff->interval == -1 ? defaultScreenSaverInterval : stuff->interval * 1000;
  SetScreenSaverTimer();
  return client->closeException;
}

int ProcGetScreenSaver(ClientPtr client) {
  if (!RequestExact<xReq>(client)) return BadLength;
  xGetScreenSaverReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = 0;
  reply.timeout = static_cast<uint16_t>(ScreenSaverTime / 1000);
  reply.interval = static_cast<uint16_t>(ScreenSaverInterval / 1000);
  reply.preferBlanking = static_cast<uint8_t>(ScreenSaverBlanking);
  reply.allowExposures = static_cast<uint8_t>(ScreenSaverAllowExposures);
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

int ProcForceScreenSaver(ClientPtr client) {
  auto* stuff = RequestExact<xForceScreenSaverReq>(client);
  if (!stuff) return BadLength;
  if (stuff->mode != ScreenSaverReset && stuff->mode != ScreenSaverActive) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  SaveScreens(SCREEN_SAVER_FORCER, stuff->mode);
  return client->closeException;
}

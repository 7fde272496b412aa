// The screen saver: its states, the idle timer that starts it, the saver
// window and its logo, and the requests SetScreenSaver, GetScreenSaver and
// ForceScreenSaver.
//
// On each screen the saver either lets the display layer blank the screen
// (the screen's SaveScreen procedure), or covers the screen with a window of
// its own: black, or the root's background with the logo drawn at a random
// place and moved a little at every cycle.
#include "windows/saver/screensaver.h"

#include <cstdlib>
#include <cstring>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/settings.h"
#include "windows/tree/window.h"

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

// A value from the program's random source; the cycle offsets only need to
// vary.
int SaverRandom() { return std::rand() & 0x7fffffff; }

// A 16 x 16 cursor with nothing visible, its hot spot in the middle; null
// without memory.
CursorPtr InvisibleCursor() {
  CursorMetricRec metrics = {16, 16, 8, 8};
  auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  if (!source || !mask) {
    Xfree(source);
    Xfree(mask);
    return nullptr;
  }
  return Darwin_X_AllocCursor(source, mask, &metrics, 0, 0, 0, 0, 0, 0);
}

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
        // Preferring blanking: the display layer blanks, or else a black
        // window covers the screen. Otherwise the tiled window with the
        // logo.
        if (ScreenSaverBlanking != DontPreferBlanking) {
          if (screen->SaveScreen && screen->SaveScreen(screen, state)) {
            saver.blanked = SCREEN_IS_BLANKED;
            break;
          }
          if (ScreenSaverAllowExposures != DontAllowExposures && TileScreenSaver(i, SCREEN_IS_BLACK)) {
            saver.blanked = SCREEN_IS_BLACK;
            break;
          }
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
  uint32_t attributes[3];  // background, override-redirect, cursor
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
  // An invisible cursor hides the pointer over the saver. Without memory
  // for it the window shows the root's cursor.
  XID cursorID = None;
  if (CursorPtr cursor = InvisibleCursor()) {
    cursorID = FakeClientID(0);
    if (AddResource(cursorID, RT_CURSOR, cursor)) {
      *value++ = cursorID;
      mask |= CWCursor;
    } else {
      cursorID = None;
    }
  }

  int error = Success;
  WindowPtr window =
      CreateWindow(saver.wid, root, -32, -32, static_cast<unsigned>(screen->width) + 32,
                   static_cast<unsigned>(screen->height) + 32, 0, InputOutput, mask, attributes, 0, serverClient,
                   wVisual(root), &error);
  // The window holds the cursor now.
  if (cursorID != None) FreeResource(cursorID, RT_NONE);
  if (!window) return false;
  if (!AddResource(window->drawable.id, RT_WINDOW, window)) return false;
  saver.pWindow = window;
  // Without memory for the tile the saver keeps the background it was made with.
  if (rootTile && MakeRootTile(window) && screen->ChangeWindowAttributes)
    screen->ChangeWindowAttributes(window, CWBackPixmap);
  MapWindow(window, serverClient);
  if (kind == SCREEN_IS_TILED && logoScreenSaver) DrawLogo(window);
  return true;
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
  return SendReply(client, reply);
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

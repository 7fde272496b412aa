// The pointer layer and the generic event queue.
#include "mi/mipointer.h"

#include <cstring>

#include "dix/main.h"
#include "dix/privates.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/input/devices.h"
#include "windows/input/sprite.h"

int miPointerScreenIndex = -1;
miPointerRec miPointer;

namespace {

uint32_t miPointerGeneration = 0;
// The generate flag of the last SetCursorPosition, until the next one.
bool GenerateEvent = false;

miPointerScreenPtr PointerPriv(ScreenPtr screen) {
  return static_cast<miPointerScreenPtr>(screen->devPrivates[miPointerScreenIndex].ptr);
}

// An entirely transparent cursor (no pixel of its image visible) is shown
// as none: the sprite neither draws it nor saves what lies under it.
bool IsTransparent(CursorPtr cursor) { return cursor && cursor->bits->emptyMask; }

bool miPointerCloseScreen(int index, ScreenPtr screen) {
  if (screen == miPointer.screen) miPointer.screen = nullptr;
  if (screen == miPointer.spriteScreen) miPointer.spriteScreen = nullptr;
  miPointerScreenPtr priv = PointerPriv(screen);
  UnwrapSlot(screen->wraps, priv->CloseScreen);
  Xfree(priv);
  screen->devPrivates[miPointerScreenIndex].ptr = nullptr;
  return screen->CloseScreen ? screen->CloseScreen(index, screen) : true;
}

bool miPointerRealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  miPointerScreenPtr priv = PointerPriv(screen);
  return priv->spriteFuncs->RealizeCursor(screen, cursor);
}

bool miPointerUnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
  miPointerScreenPtr priv = PointerPriv(screen);
  return priv->spriteFuncs->UnrealizeCursor(screen, cursor);
}

bool miPointerDisplayCursor(ScreenPtr screen, CursorPtr cursor) {
  miPointer.cursor = cursor;
  miPointer.screen = screen;
  miPointerUpdate();
  return true;
}

void miPointerConstrainCursor(ScreenPtr, BoxPtr box) {
  miPointer.limits = *box;
  miPointer.confined = PointerConfinedToScreen();
}

// The whole screen is reachable: the hot box is the result.
void miPointerCursorLimits(ScreenPtr, CursorPtr, BoxPtr hotBox, BoxPtr result) { *result = *hotBox; }

bool miPointerSetCursorPosition(ScreenPtr screen, int x, int y, bool generateEvent) {
  GenerateEvent = generateEvent;
  miPointerScreenPtr priv = PointerPriv(screen);
  priv->screenFuncs->WarpCursor(screen, x, y);
  if (!generateEvent) miPointerUpdate();
  return true;
}

void miPointerPointerNonInterestBox(ScreenPtr, BoxPtr) {}

// The cursor slot's recolouring: a shown cursor is shown again.
void miPointerRecolorCursor(ScreenPtr screen, CursorPtr cursor, bool displayed) {
  if (displayed && screen->DisplayCursor) screen->DisplayCursor(screen, cursor);
}

// The sprite follows the position unless it waits for miPointerUpdate.
void MoveSprite(ScreenPtr screen, int x, int y) {
  miPointerScreenPtr priv = PointerPriv(screen);
  if (!priv->waitForUpdate && screen == miPointer.spriteScreen) {
    miPointer.devx = x;
    miPointer.devy = y;
    if (!IsTransparent(miPointer.cursor)) priv->spriteFuncs->MoveCursor(screen, x, y);
  }
  miPointer.x = x;
  miPointer.y = y;
  miPointer.screen = screen;
}

void miPointerMove(ScreenPtr screen, int x, int y, uint32_t time) {
  MoveSprite(screen, x, y);

  xEvent event{};
  event.u.u.type = MotionNotify;
  event.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  event.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  event.u.keyButtonPointer.time = time;
  PointerPriv(screen)->screenFuncs->EnqueueEvent(&event);

  // Motions with the same time share one entry; a full ring loses its
  // oldest entry.
  const int end = miPointer.historyEnd;
  if (miPointer.historyStart != end) {
    const int newest = (end + MOTION_SIZE - 1) % MOTION_SIZE;
    miHistoryRec& last = miPointer.history[newest];
    if (last.ms == time) {
      last.x = static_cast<int16_t>(x);
      last.y = static_cast<int16_t>(y);
      last.screen = screen;
      return;
    }
  }
  miHistoryRec& entry = miPointer.history[end];
  entry.ms = time;
  entry.x = static_cast<int16_t>(x);
  entry.y = static_cast<int16_t>(y);
  entry.screen = screen;
  miPointer.historyEnd = (end + 1) % MOTION_SIZE;
  if (miPointer.historyEnd == miPointer.historyStart)
    miPointer.historyStart = (miPointer.historyStart + 1) % MOTION_SIZE;
}

}  // namespace

// ---- The sprite that draws nothing ---------------------------------------------------

namespace {
bool NullRealize(ScreenPtr, CursorPtr) { return true; }
void NullSetCursor(ScreenPtr, CursorPtr, int, int) {}
void NullMoveCursor(ScreenPtr, int, int) {}
}  // namespace

miPointerSpriteFuncRec miNullSpriteFuncs = {NullRealize, NullRealize, NullSetCursor, NullMoveCursor};

// ---- Set-up ---------------------------------------------------------------------------

bool miPointerInitialize(ScreenPtr screen, miPointerSpriteFuncPtr spriteFuncs, miPointerScreenFuncPtr screenFuncs,
                         bool waitForUpdate) {
  if (miPointerScreenIndex < 0 || miPointerGeneration != serverGeneration) {
    miPointerScreenIndex = AllocateScreenPrivateIndex();
    if (miPointerScreenIndex < 0) return false;
    miPointerGeneration = serverGeneration;
  }
  auto* priv = static_cast<miPointerScreenPtr>(Xcalloc(sizeof(miPointerScreenRec)));
  if (!priv) return false;
  priv->spriteFuncs = spriteFuncs;
  priv->screenFuncs = screenFuncs;
  // The back end's table takes the generic queue where it left a gap.
  if (!screenFuncs->EnqueueEvent) screenFuncs->EnqueueEvent = mieqEnqueue;
  if (!screenFuncs->NewEventScreen) screenFuncs->NewEventScreen = mieqSwitchScreen;
  priv->waitForUpdate = waitForUpdate;
  priv->showTransparent = false;
  screen->devPrivates[miPointerScreenIndex].ptr = priv;
  WrapSlot(screen->wraps, screen->CloseScreen, priv->CloseScreen, miPointerCloseScreen);

  screen->ConstrainCursor = miPointerConstrainCursor;
  screen->CursorLimits = miPointerCursorLimits;
  screen->DisplayCursor = miPointerDisplayCursor;
  screen->RealizeCursor = miPointerRealizeCursor;
  screen->UnrealizeCursor = miPointerUnrealizeCursor;
  screen->SetCursorPosition = miPointerSetCursorPosition;
  screen->RecolorCursor = miPointerRecolorCursor;
  screen->PointerNonInterestBox = miPointerPointerNonInterestBox;

  miPointer = miPointerRec{};
  miPointer.limits = {0, 0, 32767, 32767};
  return true;
}

miPointerScreenPtr miPointerGetScreen(ScreenPtr screen) {
  if (miPointerScreenIndex < 0 || !screen || !screen->devPrivates) return nullptr;
  return PointerPriv(screen);
}

// ---- The back end's entry points ---------------------------------------------------------

void miPointerAbsoluteCursor(int x, int y, uint32_t time) {
  ScreenPtr screen = miPointer.screen;
  if (!screen) return;
  if ((x < 0 || x >= screen->width || y < 0 || y >= screen->height) && !miPointer.confined) {
    ScreenPtr newScreen = screen;
    PointerPriv(screen)->screenFuncs->CursorOffScreen(&newScreen, &x, &y);
    if (newScreen != screen) {
      screen = newScreen;
      PointerPriv(screen)->screenFuncs->NewEventScreen(screen, false);
      miPointer.limits.x2 = screen->width;
      miPointer.limits.y2 = screen->height;
    }
  }
  if (x < miPointer.limits.x1)
    x = miPointer.limits.x1;
  else if (x >= miPointer.limits.x2)
    x = miPointer.limits.x2 - 1;
  if (y < miPointer.limits.y1)
    y = miPointer.limits.y1;
  else if (y >= miPointer.limits.y2)
    y = miPointer.limits.y2 - 1;
  if (x == miPointer.x && y == miPointer.y && screen == miPointer.screen) return;
  miPointerMove(screen, x, y, time);
}

void miPointerDeltaCursor(int dx, int dy, uint32_t time) { miPointerAbsoluteCursor(miPointer.x + dx, miPointer.y + dy, time); }

void miPointerWarpCursor(ScreenPtr screen, int x, int y) {
  if (screen != miPointer.screen) PointerPriv(screen)->screenFuncs->NewEventScreen(screen, true);
  if (GenerateEvent)
    miPointerMove(screen, x, y, GetTimeInMillis());
  else
    MoveSprite(screen, x, y);
}

void miPointerUpdate() {
  ScreenPtr screen = miPointer.screen;
  if (!screen) return;
  miPointerScreenPtr priv = PointerPriv(screen);
  CursorPtr shown = IsTransparent(miPointer.cursor) && !priv->showTransparent ? nullptr : miPointer.cursor;
  if (screen != miPointer.spriteScreen) {
    if (ScreenPtr old = miPointer.spriteScreen) {
      miPointerScreenPtr oldPriv = PointerPriv(old);
      if (miPointer.cursor) oldPriv->spriteFuncs->SetCursor(old, nullptr, 0, 0);
      oldPriv->screenFuncs->CrossScreen(old, false);
    }
    priv->screenFuncs->CrossScreen(screen, true);
    priv->spriteFuncs->SetCursor(screen, shown, miPointer.x, miPointer.y);
    miPointer.devx = miPointer.x;
    miPointer.devy = miPointer.y;
    miPointer.spriteCursor = miPointer.cursor;
    miPointer.spriteScreen = screen;
  } else if (miPointer.cursor != miPointer.spriteCursor) {
    priv->spriteFuncs->SetCursor(screen, shown, miPointer.x, miPointer.y);
    miPointer.devx = miPointer.x;
    miPointer.devy = miPointer.y;
    miPointer.spriteCursor = miPointer.cursor;
  } else if (miPointer.x != miPointer.devx || miPointer.y != miPointer.devy) {
    miPointer.devx = miPointer.x;
    miPointer.devy = miPointer.y;
    if (!IsTransparent(miPointer.cursor)) priv->spriteFuncs->MoveCursor(screen, miPointer.x, miPointer.y);
  }
}

ScreenPtr miPointerCurrentScreen() { return miPointer.screen; }

void miPointerPosition(int* x, int* y) {
  *x = miPointer.x;
  *y = miPointer.y;
}

void miPointerSetNewScreen(int screenNumber, int x, int y) {
  ScreenPtr screen = screenInfo.screens[screenNumber];
  PointerPriv(screen)->screenFuncs->NewEventScreen(screen, false);
  NewCurrentScreen(screen, x, y);
  miPointer.limits.x2 = screen->width;
  miPointer.limits.y2 = screen->height;
}

void miRegisterPointerDevice(ScreenPtr, DeviceIntPtr device) { miPointer.pointer = device; }

int miPointerGetMotionBufferSize() { return MOTION_SIZE; }

int miPointerGetMotionEvents(DeviceIntPtr, void* buffer, uint32_t start, uint32_t stop, ScreenPtr) {
  auto* coords = static_cast<xTimecoord*>(buffer);
  int count = 0;
  for (int i = miPointer.historyStart; i != miPointer.historyEnd; i = (i + 1) % MOTION_SIZE) {
    const miHistoryRec& entry = miPointer.history[i];
    if (entry.ms >= stop) break;
    if (entry.ms >= start) {
      coords[count].time = entry.ms;
      coords[count].x = entry.x;
      coords[count].y = entry.y;
      count++;
    }
  }
  return count;
}

// ---- The generic event queue -----------------------------------------------------------
// A ring of 256 events with the screen each was posted for. This system's
// back end has its own queue; these are only the defaults of the pointer
// layer's table.

namespace {

struct QueuedEvent {
  xEvent event;
  ScreenPtr screen;
};

struct EventQueue {
  int head, tail;
  uint32_t lastEventTime;
  bool lastMotion;
  ScreenPtr pEnqueueScreen;
  ScreenPtr pDequeueScreen;
  QueuedEvent events[256];
};

EventQueue miEventQueue;

}  // namespace

void mieqEnqueue(xEvent* event) {
  const bool isMotion = event->u.u.type == MotionNotify;
  int slot;
  if (isMotion && miEventQueue.lastMotion && miEventQueue.tail != miEventQueue.head) {
    // A motion that follows a queued motion replaces it.
    slot = (miEventQueue.tail + 255) % 256;
  } else {
    const int next = (miEventQueue.tail + 1) % 256;
    if (next == miEventQueue.head) return;  // full: dropped
    slot = miEventQueue.tail;
    miEventQueue.tail = next;
  }
  QueuedEvent& q = miEventQueue.events[slot];
  q.event = *event;
  // Times that step back a little are raised to the last one.
  const uint32_t time = event->u.keyButtonPointer.time;
  if (time < miEventQueue.lastEventTime && miEventQueue.lastEventTime - time < 10000)
    q.event.u.keyButtonPointer.time = miEventQueue.lastEventTime;
  miEventQueue.lastEventTime = q.event.u.keyButtonPointer.time;
  q.screen = miEventQueue.pEnqueueScreen;
  miEventQueue.lastMotion = isMotion;
}

void mieqSwitchScreen(ScreenPtr screen, bool fromDIX) {
  miEventQueue.pEnqueueScreen = screen;
  if (fromDIX) miEventQueue.pDequeueScreen = screen;
}

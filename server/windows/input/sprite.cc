// The pointer sprite: its position and confinement, the window under it,
// the cursor it shows, and the QueryPointer, WarpPointer and RecolorCursor
// requests.
//
// The combined coordinate space of several screens is not built: every
// position here is in the root coordinates of the sprite's own screen.
#include "windows/input/sprite.h"

#include <algorithm>

#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/crossing.h"
#include "windows/cursors/cursor.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/childindex.h"
#include "windows/tree/mapreq.h"
#include "windows/tree/window.h"

namespace {

struct HotSpot {
  int x, y;
  ScreenPtr pScreen;
};

struct SpriteState {
  CursorPtr current;  // shown; no reference held
  Box hotLimits;      // the confinement: the confine window's extents, or the root
  bool confined;      // a grab keeps the pointer on its screen
  RegionPtr hotShape;  // the confine window's shape, when it has one
  Box physLimits;     // what the display layer allows
  WindowPtr win;      // the deepest mapped window under the pointer
  HotSpot hot;        // logical position
  HotSpot hotPhys;    // physical position
};

SpriteState sprite;

// Root first, the window under the pointer last (spriteTraceGood entries).
// Allocated at the first generation and kept; grown 10 at a time.
WindowPtr* spriteTrace;
int spriteTraceSize;
int spriteTraceGood;

GrabPtr PointerGrab() { return inputInfo.pointer ? inputInfo.pointer->grab : nullptr; }

bool HasBoundingShape(WindowPtr w) { return w->optional && w->optional->boundingShape; }

void ClampToBox(const Box& box, int* x, int* y) {
  if (*x < box.x1)
    *x = box.x1;
  else if (*x >= box.x2)
    *x = box.x2 - 1;
  if (*y < box.y1)
    *y = box.y1;
  else if (*y >= box.y2)
    *y = box.y2 - 1;
}

// The display layer's procedures, each optional for a screen without a
// pointer layer (the tree tests' screens).
void Limits(ScreenPtr screen, CursorPtr cursor, Box* hot, Box* result) {
  if (screen->CursorLimits)
    screen->CursorLimits(screen, cursor, hot, result);
  else
    *result = *hot;
}
void Constrain(ScreenPtr screen, Box* box) {
  if (screen->ConstrainCursor) screen->ConstrainCursor(screen, box);
}
void SetPosition(ScreenPtr screen, int x, int y, bool generate) {
  if (screen->SetCursorPosition) screen->SetCursorPosition(screen, x, y, generate);
}
void Display(ScreenPtr screen, CursorPtr cursor) {
  if (screen->DisplayCursor) screen->DisplayCursor(screen, cursor);
}

WindowPtr RootOf(ScreenPtr screen) { return WindowTable[screen->myNum]; }

}  // namespace

// ---- Life cycle --------------------------------------------------------------------

void InitSprite() {
  sprite = SpriteState{};
  if (spriteTraceSize == 0) {
    spriteTraceSize = 32;
    spriteTrace = static_cast<WindowPtr*>(Xalloc(sizeof(WindowPtr) * spriteTraceSize));
    if (!spriteTrace) FatalError("failed to allocate spriteTrace");
  }
  spriteTraceGood = 0;
}

void CloseDownSprite() {
  Xfree(spriteTrace);
  spriteTrace = nullptr;
  spriteTraceSize = 0;
  spriteTraceGood = 0;
}

void DefineInitialRootWindow(WindowPtr root) {
  ScreenPtr screen = root->drawable.pScreen;
  sprite.hotPhys = {screen->width / 2, screen->height / 2, screen};
  sprite.hot = sprite.hotPhys;
  sprite.hotLimits = {0, 0, static_cast<int16_t>(screen->width), static_cast<int16_t>(screen->height)};
  sprite.hotShape = nullptr;
  sprite.win = root;
  sprite.current = wCursor(root);
  spriteTraceGood = 1;
  spriteTrace[0] = root;
  Limits(screen, sprite.current, &sprite.hotLimits, &sprite.physLimits);
  sprite.confined = false;
  Constrain(screen, &sprite.physLimits);
  SetPosition(screen, sprite.hot.x, sprite.hot.y, false);
  Display(screen, sprite.current);
}

// ---- Motion ---------------------------------------------------------------------------

WindowPtr XYToWindow(int x, int y) {
  spriteTraceGood = 1;
  for (WindowPtr w = TopmostChildAt(spriteTrace[0], x, y); w; w = TopmostChildAt(w, x, y)) {
    if (spriteTraceGood >= spriteTraceSize) {
      spriteTraceSize += 10;
      spriteTrace = static_cast<WindowPtr*>(XNFrealloc(spriteTrace, sizeof(WindowPtr) * spriteTraceSize));
    }
    spriteTrace[spriteTraceGood++] = w;
  }
  return spriteTrace[spriteTraceGood - 1];
}

bool CheckMotion(xEvent* event) {
  if (spriteTraceGood == 0) return true;  // no root yet
  WindowPtr prevWin = sprite.win;
  // A played event's position was put into the confinement by
  // CheckVirtualMotion; the pointer the device moved is not touched.
  if (event && !PlayingEvents()) {
    if (sprite.hot.pScreen != sprite.hotPhys.pScreen) {
      sprite.hot.pScreen = sprite.hotPhys.pScreen;
      spriteTrace[0] = RootOf(sprite.hot.pScreen);
    }
    int x = event->u.keyButtonPointer.rootX;
    int y = event->u.keyButtonPointer.rootY;
    ClampToBox(sprite.physLimits, &x, &y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
    sprite.hot.x = x;
    sprite.hot.y = y;
    sprite.hotPhys = sprite.hot;
    if (x != event->u.keyButtonPointer.rootX || y != event->u.keyButtonPointer.rootY)
      SetPosition(sprite.hotPhys.pScreen, x, y, false);
    event->u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    event->u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  }
  sprite.win = XYToWindow(sprite.hot.x, sprite.hot.y);
  if (sprite.win == prevWin) return true;
  if (prevWin) {
    if (!event) UpdateCurrentTime();
    DoEnterLeaveEvents(prevWin, sprite.win, NotifyNormal);
  }
  PostNewCursor();
  return false;
}

void WindowsRestructured() { CheckMotion(nullptr); }

void SyntheticMotion(int x, int y) {
  DeviceIntPtr pointer = inputInfo.pointer;
  if (!pointer || !pointer->processInputProc) return;
  xEvent event{};
  event.u.u.type = MotionNotify;
  event.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
  event.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  event.u.keyButtonPointer.time = PlayingEvents() ? PlayingEventTime().milliseconds : currentTime.milliseconds;
  pointer->processInputProc(&event, pointer, 1);
}

void CheckVirtualMotion(xEvent* event, ScreenPtr* eventScreen, WindowPtr window) {
  if (event) {
    sprite.hot.x = event->u.keyButtonPointer.rootX;
    sprite.hot.y = event->u.keyButtonPointer.rootY;
    if (*eventScreen) sprite.hot.pScreen = *eventScreen;
    GrabPtr grab = PointerGrab();
    window = grab ? grab->confineTo : nullptr;
  }
  if (window) {
    if (window->drawable.pScreen != sprite.hot.pScreen) sprite.hot = {0, 0, window->drawable.pScreen};
    ClampToBox(*miRegionExtents(&window->borderSize), &sprite.hot.x, &sprite.hot.y);
    if (HasBoundingShape(window)) ConfineToShape(&window->borderSize, &sprite.hot.x, &sprite.hot.y);
    if (event) {
      event->u.keyButtonPointer.rootX = static_cast<int16_t>(sprite.hot.x);
      event->u.keyButtonPointer.rootY = static_cast<int16_t>(sprite.hot.y);
      *eventScreen = sprite.hot.pScreen;
    }
  }
  if (sprite.hot.pScreen) spriteTrace[0] = RootOf(sprite.hot.pScreen);
}

void SetPhysicalPosition(int x, int y) {
  sprite.hotPhys.x = x;
  sprite.hotPhys.y = y;
}

// ---- Confinement ----------------------------------------------------------------------

void ConfineToShape(RegionPtr shape, int* px, int* py) {
  Box box;
  int x = *px;
  int y = *py;
  if (miPointInRegion(shape, x, y, &box)) return;
  const Box& ext = shape->extents;
  int incy = 1;
  // Rows outside the extents hold no point: the scan starts at the nearest
  // row that may.
  if (y < ext.y1) y = ext.y1;
  for (;;) {
    // Along the row to the right, then to the left.
    for (int i = x; i < ext.x2; i++)
      if (miPointInRegion(shape, i, y, &box)) {
        *px = i;
        *py = y;
        return;
      }
    for (int i = x - 1; i >= ext.x1; i--)
      if (miPointInRegion(shape, i, y, &box)) {
        *px = i;
        *py = y;
        return;
      }
    y += incy;
    if (incy > 0 && y >= ext.y2) {
      // Past the bottom: the rows above the starting one, going up.
      incy = -1;
      y = std::min(*py - 1, ext.y2 - 1);
    }
    if (incy < 0 && y < ext.y1) return;
  }
}

void CheckPhysLimits(CursorPtr cursor, bool generateEvents, bool confineToScreen, ScreenPtr screen) {
  if (!cursor) return;
  HotSpot moved = sprite.hotPhys;
  if (screen)
    moved.pScreen = screen;
  else
    screen = moved.pScreen;
  Limits(screen, cursor, &sprite.hotLimits, &sprite.physLimits);
  sprite.confined = confineToScreen;
  Constrain(screen, &sprite.physLimits);
  ClampToBox(sprite.physLimits, &moved.x, &moved.y);
  if (sprite.hotShape) ConfineToShape(sprite.hotShape, &moved.x, &moved.y);
  if (screen != sprite.hotPhys.pScreen || moved.x != sprite.hotPhys.x || moved.y != sprite.hotPhys.y) {
    if (screen != sprite.hotPhys.pScreen) sprite.hotPhys = moved;
    SetPosition(screen, moved.x, moved.y, generateEvents);
    if (!generateEvents) SyntheticMotion(moved.x, moved.y);
  }
}

void ConfineCursorToWindow(WindowPtr window, bool generateEvents, bool confineToScreen) {
  if (PlayingEvents()) {
    // The windows learn where the pointer now is at the played event's
    // time; the limits follow once the queue is done.
    CheckVirtualMotion(nullptr, nullptr, window);
    SyntheticMotion(sprite.hot.x, sprite.hot.y);
    return;
  }
  sprite.hotLimits = *miRegionExtents(&window->borderSize);
  sprite.hotShape = HasBoundingShape(window) ? &window->borderSize : nullptr;
  CheckPhysLimits(sprite.current, generateEvents, confineToScreen, window->drawable.pScreen);
}

void ConfineCursorToGrabWindow(WindowPtr confineTo, bool generateEvents) {
  if (confineTo->drawable.pScreen != sprite.hotPhys.pScreen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
  ConfineCursorToWindow(confineTo, generateEvents, true);
}

void RedoPointerConfinement() {
  GrabPtr grab = PointerGrab();
  if (grab && grab->confineTo)
    ConfineCursorToGrabWindow(grab->confineTo, true);
  else if (sprite.hotPhys.pScreen)
    ConfineCursorToWindow(RootOf(sprite.hotPhys.pScreen), true, false);
}

void NewCurrentScreen(ScreenPtr screen, int x, int y) {
  sprite.hotPhys.x = x;
  sprite.hotPhys.y = y;
  if (screen != sprite.hotPhys.pScreen) ConfineCursorToWindow(RootOf(screen), true, false);
}

void ScreenRestructured(ScreenPtr) { RedoPointerConfinement(); }

void CheckCursorConfinement(WindowPtr window) {
  GrabPtr grab = PointerGrab();
  if (!grab || !grab->confineTo) return;
  WindowPtr confineTo = grab->confineTo;
  if (!BorderSizeNotEmpty(confineTo)) {
    if (inputInfo.pointer->DeactivateGrab) inputInfo.pointer->DeactivateGrab(inputInfo.pointer);
  } else if (window == confineTo || IsParent(window, confineTo)) {
    ConfineCursorToWindow(confineTo, true, true);
  }
}

bool BorderSizeNotEmpty(WindowPtr window) { return miRegionNotEmpty(&window->borderSize); }

// ---- The cursor shown -----------------------------------------------------------------

void PostNewCursor() {
  // The cursor follows the played events once they are all played.
  if (PlayingEvents()) return;
  WindowPtr window = sprite.win;
  if (GrabPtr grab = PointerGrab()) {
    if (grab->cursor) {
      ChangeToCursor(grab->cursor);
      return;
    }
    if (!IsParent(grab->window, sprite.win)) window = grab->window;
  }
  for (; window; window = window->parent)
    if (window->optional && window->optional->cursor) {
      ChangeToCursor(window->optional->cursor);
      return;
    }
}

void WindowHasNewCursor(WindowPtr) { PostNewCursor(); }

void ChangeToCursor(CursorPtr cursor) {
  if (cursor == sprite.current) return;
  // A new hot spot may move the limits; re-checking them with an unchanged
  // hot spot changes nothing.
  CheckPhysLimits(cursor, false, sprite.confined, nullptr);
  if (sprite.hotPhys.pScreen) Display(sprite.hotPhys.pScreen, cursor);
  sprite.current = cursor;
}

// ---- Accessors ------------------------------------------------------------------------

WindowPtr GetCurrentRootWindow() {
  if (spriteTraceGood) return spriteTrace[0];
  return WindowTable ? WindowTable[0] : nullptr;
}

WindowPtr GetSpriteWindow() {
  if (sprite.win) return sprite.win;
  return WindowTable ? WindowTable[0] : nullptr;
}

CursorPtr GetSpriteCursor() { return sprite.current; }

int SpriteTraceDepth() { return spriteTraceGood; }

WindowPtr SpriteTraceWindow(int depth) { return spriteTrace[depth]; }

void GetSpritePosition(int* x, int* y) {
  *x = sprite.hot.x;
  *y = sprite.hot.y;
}

ScreenPtr GetSpriteScreen() { return sprite.hot.pScreen; }

ScreenPtr GetPhysicalScreen() { return sprite.hotPhys.pScreen; }

bool PointerConfinedToScreen() { return sprite.confined; }

// The screen the pointer is on, for the extensions that shift positions on
// the combined screen; 0 while the screens are apart.
int XineramaGetCursorScreen() { return !noPanoramiXExtension && sprite.hot.pScreen ? sprite.hot.pScreen->myNum : 0; }

bool IsParent(WindowPtr a, WindowPtr b) {
  if (!a || !b) return false;
  for (WindowPtr w = b->parent; w; w = w->parent)
    if (w == a) return true;
  return false;
}

// ---- Requests -------------------------------------------------------------------------

int ProcQueryPointer(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (MotionHintWindow()) MaybeStopHint(inputInfo.pointer, client);
  xQueryPointerReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = 0;
  uint16_t mask = 0;
  if (inputInfo.pointer && inputInfo.pointer->button) mask |= inputInfo.pointer->button->state;
  if (inputInfo.keyboard && inputInfo.keyboard->key) mask |= inputInfo.keyboard->key->state;
  rep.mask = mask;
  WindowPtr root = GetCurrentRootWindow();
  rep.root = root ? root->drawable.id : None;
  rep.rootX = static_cast<int16_t>(sprite.hot.x);
  rep.rootY = static_cast<int16_t>(sprite.hot.y);
  rep.child = None;
  if (sprite.hot.pScreen == window->drawable.pScreen) {
    rep.sameScreen = 1;
    rep.winX = static_cast<int16_t>(sprite.hot.x - window->drawable.x);
    rep.winY = static_cast<int16_t>(sprite.hot.y - window->drawable.y);
    for (WindowPtr w = sprite.win; w; w = w->parent)
      if (w->parent == window) {
        rep.child = w->drawable.id;
        break;
      }
  } else {
    rep.sameScreen = 0;
    rep.winX = 0;
    rep.winY = 0;
  }
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

int ProcWarpPointer(ClientPtr client) {
  auto* stuff = RequestExact<xWarpPointerReq>(client);
  if (!stuff) return BadLength;
  WindowPtr dest = nullptr;
  if (stuff->dstWid != None) {
    dest = SecurityLookupWindow(stuff->dstWid, client, SecurityReadAccess);
    if (!dest) return BadWindow;
  }
  int x = sprite.hotPhys.x;
  int y = sprite.hotPhys.y;
  if (stuff->srcWid != None) {
    WindowPtr source = SecurityLookupWindow(stuff->srcWid, client, SecurityReadAccess);
    if (!source) return BadWindow;
    const int left = source->drawable.x + stuff->srcX;
    const int top = source->drawable.y + stuff->srcY;
    // The pointer must be inside the source rectangle (a zero width or
    // height reaching to the window's edge) and see the source there.
    if (source->drawable.pScreen != sprite.hotPhys.pScreen || x < left || y < top ||
        (stuff->srcWidth != 0 && left + int{stuff->srcWidth} < x) ||
        (stuff->srcHeight != 0 && top + int{stuff->srcHeight} < y) || !PointInWindowIsVisible(source, x, y))
      return Success;
  }
  ScreenPtr newScreen;
  if (dest) {
    x = dest->drawable.x;
    y = dest->drawable.y;
    newScreen = dest->drawable.pScreen;
  } else {
    newScreen = sprite.hotPhys.pScreen;
  }
  if (!newScreen) return Success;
  x += stuff->dstX;
  y += stuff->dstY;
  if (x < 0) x = 0;
  if (x >= newScreen->width) x = newScreen->width - 1;
  if (y < 0) y = 0;
  if (y >= newScreen->height) y = newScreen->height - 1;
  if (newScreen == sprite.hotPhys.pScreen) {
    ClampToBox(sprite.physLimits, &x, &y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
    SetPosition(newScreen, x, y, true);
  } else if (!PointerConfinedToScreen()) {
    NewCurrentScreen(newScreen, x, y);
  }
  return Success;
}

int ProcRecolorCursor(ClientPtr client) {
  auto* stuff = RequestExact<xRecolorCursorReq>(client);
  if (!stuff) return BadLength;
  auto* cursor = static_cast<CursorPtr>(SecurityLookupIDByType(client, stuff->cursor, RT_CURSOR, SecurityWriteAccess));
  if (!cursor) {
    client->errorValue = stuff->cursor;
    return BadCursor;
  }
  RecolorCursorOnScreens(cursor, stuff->foreRed, stuff->foreGreen, stuff->foreBlue, stuff->backRed, stuff->backGreen,
                         stuff->backBlue, sprite.current, sprite.hotPhys.pScreen);
  return Success;
}

// The pointer sprite: its position and confinement, the window under it,
// the cursor it shows, and the QueryPointer, WarpPointer and RecolorCursor
// requests.
//
// Positions are root coordinates of the sprite's own screen, except on the
// combined screen (XINERAMA): there one sprite moves over all screens, its
// positions in screen 0's root coordinates, and the window under it is
// found in screen 0's tree, whose windows stand for the combined ones.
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
  // The combined screen only: hot and hotPhys stay on screen 0 there.
  ScreenPtr screen;     // the screen the pointer is shown on
  Region Reg1;          // the confine window over all screens
  Region Reg2;          // the same, for played motion
  WindowPtr windows[MAXSCREENS];  // the per-screen copies of one window
  WindowPtr confineWin;  // null for the root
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

// ---- The combined screen ----------------------------------------------------------------

bool Combined() { return !noPanoramiXExtension; }

// Screen s's origin relative to screen 0's.
int OffsetX(int s) { return dixScreenOrigins[s].x - dixScreenOrigins[0].x; }
int OffsetY(int s) { return dixScreenOrigins[s].y - dixScreenOrigins[0].y; }

bool InScreen(int s, int x, int y) {
  ScreenPtr screen = screenInfo.screens[s];
  return x >= dixScreenOrigins[s].x && x < dixScreenOrigins[s].x + screen->width && y >= dixScreenOrigins[s].y &&
         y < dixScreenOrigins[s].y + screen->height;
}

// Fills sprite.windows with the window's copy on every screen; false when
// one is missing.
bool XineramaSetWindowPntrs(WindowPtr window) {
  const int n = screenInfo.numScreens;
  if (window == WindowTable[0]) {
    for (int s = 0; s < n; s++) sprite.windows[s] = WindowTable[s];
    return true;
  }
  if (n == 1) {
    sprite.windows[0] = window;
    return true;
  }
  return XineramaWindowCopies && XineramaWindowCopies(window, sprite.windows);
}

// The window's border-size over all screens, in screen 0's coordinates.
void BuildCombinedRegion(Region* region) {
  const int n = screenInfo.numScreens;
  miRegionUninit(region);
  miRegionInit(region, nullptr, 0);
  miRegionCopy(region, &sprite.windows[n - 1]->borderSize);
  for (int s = n - 2; s >= 0; s--) {
    miTranslateRegion(region, OffsetX(s + 1) - OffsetX(s), OffsetY(s + 1) - OffsetY(s));
    miUnion(region, region, &sprite.windows[s]->borderSize);
  }
}

void EmptyRegion(Region* region) {
  miRegionUninit(region);
  miRegionInit(region, nullptr, 0);
}

void XineramaSetCursorPosition(int x, int y, bool generate) {
  x += dixScreenOrigins[0].x;
  y += dixScreenOrigins[0].y;
  ScreenPtr screen = sprite.screen;
  if (!screen || !InScreen(screen->myNum, x, y)) {
    for (int s = 0; s < screenInfo.numScreens; s++) {
      if (screen && s == screen->myNum) continue;
      if (InScreen(s, x, y)) {
        screen = screenInfo.screens[s];
        break;
      }
    }
  }
  if (!screen) return;
  sprite.screen = screen;
  sprite.hotPhys.x = x - dixScreenOrigins[0].x;
  sprite.hotPhys.y = y - dixScreenOrigins[0].y;
  SetPosition(screen, x - dixScreenOrigins[screen->myNum].x, y - dixScreenOrigins[screen->myNum].y, generate);
}

void XineramaConstrainCursor() {
  ScreenPtr screen = sprite.screen;
  if (!screen) return;
  Box box = sprite.physLimits;
  const int dx = OffsetX(screen->myNum), dy = OffsetY(screen->myNum);
  box.x1 = static_cast<int16_t>(box.x1 - dx);
  box.x2 = static_cast<int16_t>(box.x2 - dx);
  box.y1 = static_cast<int16_t>(box.y1 - dy);
  box.y2 = static_cast<int16_t>(box.y2 - dy);
  Constrain(screen, &box);
}

void XineramaCheckPhysLimits(CursorPtr cursor, bool generate) {
  if (!cursor) return;
  int x = sprite.hotPhys.x, y = sprite.hotPhys.y;
  // The display layer sets no limits of its own over several screens.
  sprite.physLimits = sprite.hotLimits;
  ClampToBox(sprite.physLimits, &x, &y);
  if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
  if (x != sprite.hotPhys.x || y != sprite.hotPhys.y) {
    XineramaSetCursorPosition(x, y, generate);
    if (!generate) SyntheticMotion(x, y);
  }
  XineramaConstrainCursor();
}

void XineramaCheckVirtualMotion(xEvent* event, WindowPtr window) {
  if (event) {
    sprite.hot.x = event->u.keyButtonPointer.rootX;
    sprite.hot.y = event->u.keyButtonPointer.rootY;
    GrabPtr grab = PointerGrab();
    window = grab ? grab->confineTo : nullptr;
  }
  if (window && XineramaSetWindowPntrs(window)) {
    BuildCombinedRegion(&sprite.Reg2);
    ClampToBox(sprite.Reg2.extents, &sprite.hot.x, &sprite.hot.y);
    if (miRegionNumRects(&sprite.Reg2) > 1) ConfineToShape(&sprite.Reg2, &sprite.hot.x, &sprite.hot.y);
    if (event) {
      event->u.keyButtonPointer.rootX = static_cast<int16_t>(sprite.hot.x);
      event->u.keyButtonPointer.rootY = static_cast<int16_t>(sprite.hot.y);
    }
  }
  spriteTrace[0] = WindowTable[0];
}

void XineramaConfineCursorToWindow(WindowPtr window, bool generate) {
  if (PlayingEvents()) {
    XineramaCheckVirtualMotion(nullptr, window);
    SyntheticMotion(sprite.hot.x, sprite.hot.y);
    return;
  }
  if (!XineramaSetWindowPntrs(window)) return;
  BuildCombinedRegion(&sprite.Reg1);
  sprite.hotLimits = sprite.Reg1.extents;
  sprite.hotShape = miRegionNumRects(&sprite.Reg1) > 1 ? &sprite.Reg1 : nullptr;
  sprite.confined = false;
  sprite.confineWin = window == WindowTable[0] ? nullptr : window;
  XineramaCheckPhysLimits(sprite.current, generate);
}

}  // namespace

XineramaWindowCopiesProc XineramaWindowCopies = nullptr;

void XineramaToScreen0(int* x, int* y) {
  if (!Combined() || !sprite.screen) return;
  *x += OffsetX(sprite.screen->myNum);
  *y += OffsetY(sprite.screen->myNum);
}

void XineramaFromScreen0(int* x, int* y) {
  if (!Combined() || !sprite.screen) return;
  *x -= OffsetX(sprite.screen->myNum);
  *y -= OffsetY(sprite.screen->myNum);
}

// ---- Life cycle --------------------------------------------------------------------

void InitSprite() {
  miRegionUninit(&sprite.Reg1);
  miRegionUninit(&sprite.Reg2);
  sprite = SpriteState{};
  EmptyRegion(&sprite.Reg1);
  EmptyRegion(&sprite.Reg2);
  if (spriteTraceSize == 0) {
    spriteTraceSize = 32;
    spriteTrace = static_cast<WindowPtr*>(Xalloc(sizeof(WindowPtr) * spriteTraceSize));
    if (!spriteTrace) FatalError("failed to allocate spriteTrace");
  }
  spriteTraceGood = 0;
}

void CloseDownSprite() {
  EmptyRegion(&sprite.Reg1);
  EmptyRegion(&sprite.Reg2);
  sprite.hotShape = nullptr;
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
  if (Combined()) {
    // The whole combined space, in screen 0's coordinates.
    int right = 0, bottom = 0;
    for (int s = 0; s < screenInfo.numScreens; s++) {
      right = std::max(right, dixScreenOrigins[s].x + screenInfo.screens[s]->width);
      bottom = std::max(bottom, dixScreenOrigins[s].y + screenInfo.screens[s]->height);
    }
    sprite.hotLimits = {static_cast<int16_t>(-dixScreenOrigins[0].x), static_cast<int16_t>(-dixScreenOrigins[0].y),
                        static_cast<int16_t>(right - dixScreenOrigins[0].x),
                        static_cast<int16_t>(bottom - dixScreenOrigins[0].y)};
    sprite.physLimits = sprite.hotLimits;
    sprite.confineWin = nullptr;
    sprite.hotShape = nullptr;
    sprite.screen = screen;
    EmptyRegion(&sprite.Reg1);
    EmptyRegion(&sprite.Reg2);
  }
}

// ---- Motion ---------------------------------------------------------------------------

namespace {

// On the combined screen a shaped window's shape on screen 0 ends at screen
// 0's edge: the point is looked for in the copy of each screen.
bool InCombinedShape(WindowPtr window, int x, int y) {
  Box box;
  if (miPointInRegion(&window->borderSize, x, y, &box)) return true;
  if (!XineramaSetWindowPntrs(window)) return false;
  for (int s = 1; s < screenInfo.numScreens; s++)
    if (miPointInRegion(&sprite.windows[s]->borderSize, x - OffsetX(s), y - OffsetY(s), &box)) return true;
  return false;
}

WindowPtr ChildAt(WindowPtr parent, int x, int y) {
  if (!Combined()) return TopmostChildAt(parent, x, y);
  for (WindowPtr w = parent->firstChild; w; w = w->nextSib) {
    const int bw = w->borderWidth;
    if (!w->mapped || x < w->drawable.x - bw || x >= w->drawable.x + w->drawable.width + bw ||
        y < w->drawable.y - bw || y >= w->drawable.y + w->drawable.height + bw)
      continue;
    if (HasBoundingShape(w) && !InCombinedShape(w, x, y)) continue;
    return w;
  }
  return nullptr;
}

}  // namespace

WindowPtr XYToWindow(int x, int y) {
  spriteTraceGood = 1;
  for (WindowPtr w = ChildAt(spriteTrace[0], x, y); w; w = ChildAt(w, x, y)) {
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
  if (event && !PlayingEvents() && Combined()) {
    // The device reports positions on the screen the pointer is shown on.
    int x = event->u.keyButtonPointer.rootX;
    int y = event->u.keyButtonPointer.rootY;
    XineramaToScreen0(&x, &y);
    const int reportedX = x, reportedY = y;
    ClampToBox(sprite.physLimits, &x, &y);
    if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
    sprite.hot.x = sprite.hotPhys.x = x;
    sprite.hot.y = sprite.hotPhys.y = y;
    if (x != reportedX || y != reportedY) XineramaSetCursorPosition(x, y, false);
    event->u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    event->u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  } else if (event && Combined()) {
    // A played motion: its position was put into the confinement, in
    // screen 0's coordinates, before it was moved to the pointer's screen.
    event->u.keyButtonPointer.rootX = static_cast<int16_t>(sprite.hot.x);
    event->u.keyButtonPointer.rootY = static_cast<int16_t>(sprite.hot.y);
  } else if (event && !PlayingEvents()) {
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
  if (Combined()) {
    XineramaFromScreen0(&x, &y);
    event.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    event.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
  }
  pointer->processInputProc(&event, pointer, 1);
}

void CheckVirtualMotion(xEvent* event, ScreenPtr* eventScreen, WindowPtr window) {
  if (Combined()) {
    XineramaCheckVirtualMotion(event, window);
    return;
  }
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
  if (Combined()) {
    XineramaCheckPhysLimits(cursor, generateEvents);
    return;
  }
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
  if (Combined()) {
    XineramaConfineCursorToWindow(window, generateEvents);
    return;
  }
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
  // One space over all screens: the pointer keeps its place.
  if (Combined()) {
    ConfineCursorToWindow(confineTo, generateEvents, true);
    return;
  }
  if (confineTo->drawable.pScreen != sprite.hotPhys.pScreen) sprite.hotPhys.x = sprite.hotPhys.y = 0;
  ConfineCursorToWindow(confineTo, generateEvents, true);
}

void RedoPointerConfinement() {
  GrabPtr grab = PointerGrab();
  if (grab && grab->confineTo)
    ConfineCursorToGrabWindow(grab->confineTo, true);
  else if (Combined())
    ConfineCursorToWindow(WindowTable[0], true, false);
  else if (sprite.hotPhys.pScreen)
    ConfineCursorToWindow(RootOf(sprite.hotPhys.pScreen), true, false);
}

void NewCurrentScreen(ScreenPtr screen, int x, int y) {
  if (Combined()) {
    const int s = screen->myNum;
    sprite.hotPhys.x = x + OffsetX(s);
    sprite.hotPhys.y = y + OffsetY(s);
    if (screen == sprite.screen) return;
    sprite.screen = screen;
    ConfineCursorToWindow(sprite.confineWin ? sprite.confineWin : WindowTable[0], true, false);
    if (PlayingEvents()) return;
    SetPosition(screen, sprite.hotPhys.x - OffsetX(s), sprite.hotPhys.y - OffsetY(s), false);
    // Nothing reports the move as motion (the display layer is told not
    // to): the windows learn where the pointer now is from this one.
    SyntheticMotion(sprite.hotPhys.x, sprite.hotPhys.y);
    return;
  }
  sprite.hotPhys.x = x;
  sprite.hotPhys.y = y;
  if (screen != sprite.hotPhys.pScreen) ConfineCursorToWindow(RootOf(screen), true, false);
}

void ScreenRestructured(ScreenPtr) { RedoPointerConfinement(); }

void CheckCursorConfinement(WindowPtr window) {
  // The copies on the other screens follow screen 0's windows.
  if (Combined() && window->drawable.pScreen->myNum != 0) return;
  GrabPtr grab = PointerGrab();
  if (!grab || !grab->confineTo) return;
  WindowPtr confineTo = grab->confineTo;
  if (!BorderSizeNotEmpty(confineTo)) {
    if (inputInfo.pointer->DeactivateGrab) inputInfo.pointer->DeactivateGrab(inputInfo.pointer);
  } else if (window == confineTo || IsParent(window, confineTo)) {
    ConfineCursorToWindow(confineTo, true, true);
  }
}

bool BorderSizeNotEmpty(WindowPtr window) {
  if (miRegionNotEmpty(&window->borderSize)) return true;
  if (!Combined() || !XineramaSetWindowPntrs(window)) return false;
  for (int s = 1; s < screenInfo.numScreens; s++)
    if (miRegionNotEmpty(&sprite.windows[s]->borderSize)) return true;
  return false;
}

void ReinitializeRootWindow(WindowPtr, int dx, int dy) {
  if (!Combined()) return;
  sprite.hot.x -= dx;
  sprite.hot.y -= dy;
  sprite.hotPhys.x -= dx;
  sprite.hotPhys.y -= dy;
  sprite.hotLimits.x1 = static_cast<int16_t>(sprite.hotLimits.x1 - dx);
  sprite.hotLimits.y1 = static_cast<int16_t>(sprite.hotLimits.y1 - dy);
  sprite.hotLimits.x2 = static_cast<int16_t>(sprite.hotLimits.x2 - dx);
  sprite.hotLimits.y2 = static_cast<int16_t>(sprite.hotLimits.y2 - dy);
  // The regions move with the positions and limits.
  if (miRegionNotEmpty(&sprite.Reg1)) miTranslateRegion(&sprite.Reg1, -dx, -dy);
  if (miRegionNotEmpty(&sprite.Reg2)) miTranslateRegion(&sprite.Reg2, -dx, -dy);
  RedoPointerConfinement();
}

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
  if (ScreenPtr shown = Combined() ? sprite.screen : sprite.hotPhys.pScreen) Display(shown, cursor);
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
int XineramaGetCursorScreen() { return Combined() && sprite.screen ? sprite.screen->myNum : 0; }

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
  if (Combined()) {
    // Clients see the combined space from its own origin.
    rep.rootX = static_cast<int16_t>(rep.rootX + dixScreenOrigins[0].x);
    rep.rootY = static_cast<int16_t>(rep.rootY + dixScreenOrigins[0].y);
    if (window == WindowTable[0]) {
      rep.winX = static_cast<int16_t>(rep.winX + dixScreenOrigins[0].x);
      rep.winY = static_cast<int16_t>(rep.winY + dixScreenOrigins[0].y);
    }
  }
  WriteReplyToClient(client, sizeof(rep), &rep);
  return Success;
}

namespace {

// The point (screen 0's coordinates) is visible in one of the window's
// copies.
bool VisibleOnSomeScreen(WindowPtr window, int x, int y) {
  if (!window->realized || !XineramaSetWindowPntrs(window)) return false;
  Box box;
  for (int s = 0; s < screenInfo.numScreens; s++)
    if (miPointInRegion(&sprite.windows[s]->borderClip, x - OffsetX(s), y - OffsetY(s), &box)) return true;
  return false;
}

// Positions of screen 0's root are its combined-space positions less
// screen 0's origin.
void WindowOrigin(WindowPtr window, int* x, int* y) {
  *x = window->drawable.x;
  *y = window->drawable.y;
  if (window == WindowTable[0]) {
    *x -= dixScreenOrigins[0].x;
    *y -= dixScreenOrigins[0].y;
  }
}

// Whether the pointer at (x, y) is inside WarpPointer's source rectangle
// at (left, top): a zero width or height reaches to the window's edge.
bool InWarpSource(const xWarpPointerReq* stuff, int left, int top, int x, int y) {
  return x >= left && y >= top && (stuff->srcWidth == 0 || left + int{stuff->srcWidth} >= x) &&
         (stuff->srcHeight == 0 || top + int{stuff->srcHeight} >= y);
}

int XineramaWarpPointer(ClientPtr client, const xWarpPointerReq* stuff) {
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
    int left, top;
    WindowOrigin(source, &left, &top);
    if (!InWarpSource(stuff, left + stuff->srcX, top + stuff->srcY, x, y) || !VisibleOnSomeScreen(source, x, y))
      return Success;
  }
  if (dest) WindowOrigin(dest, &x, &y);
  x += stuff->dstX;
  y += stuff->dstY;
  ClampToBox(sprite.physLimits, &x, &y);
  if (sprite.hotShape) ConfineToShape(sprite.hotShape, &x, &y);
  XineramaSetCursorPosition(x, y, true);
  return Success;
}

}  // namespace

int ProcWarpPointer(ClientPtr client) {
  auto* stuff = RequestExact<xWarpPointerReq>(client);
  if (!stuff) return BadLength;
  if (Combined()) return XineramaWarpPointer(client, stuff);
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
    // The pointer must be inside the source rectangle and see the source
    // there.
    if (source->drawable.pScreen != sprite.hotPhys.pScreen ||
        !InWarpSource(stuff, source->drawable.x + stuff->srcX, source->drawable.y + stuff->srcY, x, y) ||
        !PointInWindowIsVisible(source, x, y))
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
                         stuff->backBlue, sprite.current, Combined() ? sprite.screen : sprite.hotPhys.pScreen);
  return Success;
}

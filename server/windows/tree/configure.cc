// Window configuration: ConfigureWindow with its redirection to a window
// manager and its stack modes, CirculateWindow, ReparentWindow, the geometry
// regions (winSize, borderSize) and window gravity.
//
// The repainting and clip recomputation of a change belong to the screen's
// window procedures (MoveWindow, ResizeWindow, ChangeBorderWidth,
// MarkOverlappedWindows, ValidateTree...); this file decides what changes,
// in which order, and which events say so.
#include "windows/tree/configure.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "regions/region.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/input/inputhooks.h"
#include "windows/tree/childindex.h"
#include "windows/tree/window.h"

namespace {

// On the combined screen a client sees a top-level window's position in the
// combined space, which starts at screen 0's origin; the events come from
// screen 0's copy.
int16_t CombinedX(WindowPtr parent, int x) {
  return static_cast<int16_t>(!noPanoramiXExtension && !parent->parent ? x + dixScreenOrigins[0].x : x);
}
int16_t CombinedY(WindowPtr parent, int y) {
  return static_cast<int16_t>(!noPanoramiXExtension && !parent->parent ? y + dixScreenOrigins[0].y : y);
}

constexpr Mask ChangeMask = CWX | CWY | CWWidth | CWHeight;
// The server provides save-unders itself (set at root window creation).
constexpr int8_t ServerSaveUnders = 0x40;


Box MakeBox(int x1, int y1, int x2, int y2) { return Box{Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)}; }

// The window's box including its border, in screen coordinates.
Box OuterBox(const WindowRecord* window) {
  const int bw = window->borderWidth;
  const int x = window->drawable.x;
  const int y = window->drawable.y;
  return MakeBox(x - bw, y - bw, x + window->drawable.width + bw, y + window->drawable.height + bw);
}

bool BoxesOverlap(const Box& a, const Box& b) { return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2; }

RegionPtr BoundingShape(const WindowRecord* window) {
  return window->optional ? window->optional->boundingShape : nullptr;
}
RegionPtr ClipShape(const WindowRecord* window) { return window->optional ? window->optional->clipShape : nullptr; }

bool HasBorder(const WindowRecord* window) { return window->borderWidth || ClipShape(window); }

// Some client selected SubstructureRedirect on the window.
bool RedirectSend(const WindowRecord* window) {
  return (wAllEventMasks(window) & SubstructureRedirectMask) != 0;
}

bool ResizeRedirected(const WindowRecord* window) {
  return (wAllEventMasks(window) & ResizeRedirectMask) != 0;
}

bool RegionMeetsBox(const Region* region, const Box& box) { return miRectIn(region, &box) != rgnOUT; }

// The new next sibling of a window that restacks with the given stack mode
// and (optional) sibling, its new outer box being box.
WindowPtr WhereDoIGoInTheStack(WindowPtr window, WindowPtr sibling, const Box& box, int smode) {
  WindowPtr parent = window->parent;
  WindowPtr head = RealChildHead(parent);
  WindowPtr first = head ? head->nextSib : parent->firstChild;
  if (window == parent->firstChild && window == parent->lastChild) return nullptr;
  switch (smode) {
    case Above:
      if (sibling) return sibling;
      return window == first ? window->nextSib : first;
    case Below:
      if (sibling) return sibling->nextSib != window ? sibling->nextSib : window->nextSib;
      return nullptr;
    case TopIf:
    case BottomIf:
    case Opposite:
      break;
    default:
      ErrorF("Internal error in ConfigureWindow, smode == %d\n", smode);
      return window->nextSib;
  }
  // The conditional modes move nothing for an unmapped window or sibling.
  if ((!window->mapped || (sibling && !sibling->mapped)) && !permitOldBugs) return window->nextSib;
  if (sibling) {
    if (!RegionMeetsBox(&sibling->borderSize, box)) return window->nextSib;
    const bool above = StackedAbove(sibling, window);
    if (smode == TopIf) return above ? first : window->nextSib;
    if (smode == BottomIf) return above ? window->nextSib : nullptr;
    return above ? first : nullptr;
  }
  if (smode == TopIf) return AnyWindowOverlapsMe(window, head, &box) ? first : window->nextSib;
  if (smode == BottomIf) return IOverlapAnyWindow(window, &box) ? nullptr : window->nextSib;
  if (AnyWindowOverlapsMe(window, head, &box)) return first;
  if (IOverlapAnyWindow(window, &box)) return nullptr;
  return window->nextSib;
}

// Places the window at its origin within its parent and recomputes its
// regions.
void PlaceAtOrigin(WindowPtr window) {
  WindowPtr parent = window->parent;
  window->drawable.x = Clamp16(parent->drawable.x + window->origin.x);
  window->drawable.y = Clamp16(parent->drawable.y + window->origin.y);
  SetWinSize(window);
  SetBorderSize(window);
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->PositionWindow) screen->PositionWindow(window, window->drawable.x, window->drawable.y);
}

}  // namespace

// ---- Geometry regions ----------------------------------------------------------

void ClippedRegionFromBox(WindowPtr window, RegionPtr region, int x, int y, int w, int h) {
  const Box& extents = window->winSize.extents;
  Box box = MakeBox(std::max<int>(x, extents.x1), std::max<int>(y, extents.y1), std::min<int>(x + w, extents.x2),
                    std::min<int>(y + h, extents.y2));
  if (box.x1 > box.x2) box.x2 = box.x1;
  if (box.y1 > box.y2) box.y2 = box.y1;
  miRegionReset(region, &box);
  miIntersect(region, region, &window->winSize);
}

void SetWinSize(WindowPtr window) {
  const int x = window->drawable.x;
  const int y = window->drawable.y;
  const int w = window->drawable.width;
  const int h = window->drawable.height;
  if (window->redirectDraw || !window->parent) {
    const Box box = MakeBox(x, y, x + w, y + h);
    miRegionReset(&window->winSize, &box);
  } else {
    ClippedRegionFromBox(window->parent, &window->winSize, x, y, w, h);
  }
  RegionPtr bounding = BoundingShape(window);
  RegionPtr clip = ClipShape(window);
  if (bounding || clip) {
    miTranslateRegion(&window->winSize, -x, -y);
    if (bounding) miIntersect(&window->winSize, &window->winSize, bounding);
    if (clip) miIntersect(&window->winSize, &window->winSize, clip);
    miTranslateRegion(&window->winSize, x, y);
  }
}

void SetBorderSize(WindowPtr window) {
  if (!HasBorder(window)) {
    miRegionCopy(&window->borderSize, &window->winSize);
    ChildIndexMoved(window);
    return;
  }
  const int bw = window->borderWidth;
  const int x = window->drawable.x;
  const int y = window->drawable.y;
  const int w = window->drawable.width + 2 * bw;
  const int h = window->drawable.height + 2 * bw;
  if (window->redirectDraw || !window->parent) {
    const Box box = MakeBox(x - bw, y - bw, x - bw + w, y - bw + h);
    miRegionReset(&window->borderSize, &box);
  } else {
    ClippedRegionFromBox(window->parent, &window->borderSize, x - bw, y - bw, w, h);
  }
  if (RegionPtr bounding = BoundingShape(window)) {
    miTranslateRegion(&window->borderSize, -x, -y);
    miIntersect(&window->borderSize, &window->borderSize, bounding);
    miTranslateRegion(&window->borderSize, x, y);
    miUnion(&window->borderSize, &window->borderSize, &window->winSize);
  }
  ChildIndexMoved(window);
}

RegionPtr CreateUnclippedWinSize(WindowPtr window) {
  const int x = window->drawable.x;
  const int y = window->drawable.y;
  const Box box = MakeBox(x, y, x + window->drawable.width, y + window->drawable.height);
  RegionPtr region = miRegionCreate(&box, 1);
  RegionPtr bounding = BoundingShape(window);
  RegionPtr clip = ClipShape(window);
  if (region && (bounding || clip)) {
    miTranslateRegion(region, -x, -y);
    if (bounding) miIntersect(region, region, bounding);
    if (clip) miIntersect(region, region, clip);
    miTranslateRegion(region, x, y);
  }
  return region;
}

// ---- Overlap tests -----------------------------------------------------------------

RegionPtr MakeBoundingRegion(WindowPtr window, const Box* box) {
  RegionPtr region = miRegionCreate(box, 1);
  RegionPtr bounding = BoundingShape(window);
  if (region && bounding) {
    miTranslateRegion(region, -window->drawable.x, -window->drawable.y);
    miIntersect(region, region, bounding);
    miTranslateRegion(region, window->drawable.x, window->drawable.y);
  }
  return region;
}

bool ShapeOverlap(WindowPtr window, const Box* windowBox, WindowPtr sibling, const Box* siblingBox) {
  if (!BoundingShape(window) && !BoundingShape(sibling)) return true;
  RegionPtr a = MakeBoundingRegion(window, windowBox);
  RegionPtr b = MakeBoundingRegion(sibling, siblingBox);
  bool overlap = false;
  if (a && b) {
    miIntersect(a, a, b);
    overlap = miRegionNotEmpty(a);
  }
  if (a) miRegionDestroy(a);
  if (b) miRegionDestroy(b);
  return overlap;
}

namespace {

// Whether a mapped sibling from `from` down to `until` (excluded) overlaps
// the window's box, bounding shapes included. Only the siblings near the
// box are looked at.
bool AnySiblingOverlaps(WindowPtr window, WindowPtr from, WindowPtr until, const Box* box) {
  std::vector<WindowPtr> near;
  ChildrenMeeting(window->parent, *box, from, until, &near);
  for (WindowPtr sibling : near) {
    if (!sibling->mapped) continue;
    const Box siblingBox = OuterBox(sibling);
    if (BoxesOverlap(siblingBox, *box) && ShapeOverlap(window, box, sibling, &siblingBox)) return true;
  }
  return false;
}

}  // namespace

bool IOverlapAnyWindow(WindowPtr window, const Box* box) {
  return window->nextSib && AnySiblingOverlaps(window, window->nextSib, nullptr, box);
}

bool AnyWindowOverlapsMe(WindowPtr window, WindowPtr stop, const Box* box) {
  // The siblings above the window, below stop.
  if (stop == window) return false;
  WindowPtr from = stop ? stop->nextSib : window->parent->firstChild;
  return from != window && AnySiblingOverlaps(window, from, window, box);
}

// ---- Stacking ----------------------------------------------------------------------

WindowPtr MoveWindowInStack(WindowPtr window, WindowPtr next) {
  WindowPtr parent = window->parent;
  ScreenPtr screen = window->drawable.pScreen;
  WindowPtr oldNext = window->nextSib;
  if (oldNext == next) {
    if (screen->RestackWindow) screen->RestackWindow(window, oldNext);
    return window;
  }
  WindowPtr firstChange = nullptr;
  if (!next) {
    // To the bottom.
    if (parent->firstChild == window) parent->firstChild = oldNext;
    firstChange = oldNext;
    oldNext->prevSib = window->prevSib;
    if (window->prevSib) window->prevSib->nextSib = oldNext;
    parent->lastChild->nextSib = window;
    window->prevSib = parent->lastChild;
    window->nextSib = nullptr;
    parent->lastChild = window;
  } else if (parent->firstChild == next) {
    // To the top.
    firstChange = window;
    if (parent->lastChild == window) parent->lastChild = window->prevSib;
    if (oldNext) oldNext->prevSib = window->prevSib;
    if (window->prevSib) window->prevSib->nextSib = oldNext;
    window->nextSib = next;
    window->prevSib = nullptr;
    next->prevSib = window;
    parent->firstChild = window;
  } else {
    if (parent->firstChild == window) firstChange = parent->firstChild = oldNext;
    if (parent->lastChild == window) {
      parent->lastChild = window->prevSib;
      firstChange = window;
    }
    if (oldNext) oldNext->prevSib = window->prevSib;
    if (window->prevSib) window->prevSib->nextSib = oldNext;
    window->nextSib = next;
    window->prevSib = next->prevSib;
    if (next->prevSib) next->prevSib->nextSib = window;
    next->prevSib = window;
  }
  ChildIndexLinked(window);
  // Whichever of the window and its old neighbour below now comes first.
  if (!firstChange) firstChange = StackedAbove(window, oldNext) ? window : oldNext;
  if (screen->RestackWindow) screen->RestackWindow(window, oldNext);
  return firstChange;
}

void ReflectStackChange(WindowPtr window, WindowPtr next, VTKind kind) {
  if (!window->parent) return;
  const bool wasViewable = window->viewable;
  ScreenPtr screen = window->drawable.pScreen;
  WindowPtr firstChange = MoveWindowInStack(window, next);
  if (wasViewable && screen->MarkOverlappedWindows) {
    WindowPtr layer = window;
    const bool anyMarked = screen->MarkOverlappedWindows(window, firstChange, &layer);
    if (layer != window) firstChange = layer;
    bool saveUnders = false;
    if (screen->saveUnderSupport == ServerSaveUnders && screen->ChangeSaveUnder)
      saveUnders = screen->ChangeSaveUnder(layer, firstChange);
    if (anyMarked) {
      if (screen->ValidateTree) screen->ValidateTree(layer->parent, firstChange, kind);
      if (screen->HandleExposures) screen->HandleExposures(layer->parent);
    }
    if (saveUnders && screen->PostChangeSaveUnder) screen->PostChangeSaveUnder(layer, firstChange);
    if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, firstChange, kind);
  }
  if (window->realized) WindowsRestructured();
}

// ---- Gravity -----------------------------------------------------------------------

void GravityTranslate(int x, int y, int oldX, int oldY, int dw, int dh, unsigned gravity, int* destX,
                      int* destY) {
  switch (gravity) {
    case NorthGravity:
      *destX = x + dw / 2;
      *destY = y;
      break;
    case NorthEastGravity:
      *destX = x + dw;
      *destY = y;
      break;
    case WestGravity:
      *destX = x;
      *destY = y + dh / 2;
      break;
    case CenterGravity:
      *destX = x + dw / 2;
      *destY = y + dh / 2;
      break;
    case EastGravity:
      *destX = x + dw;
      *destY = y + dh / 2;
      break;
    case SouthWestGravity:
      *destX = x;
      *destY = y + dh;
      break;
    case SouthGravity:
      *destX = x + dw / 2;
      *destY = y + dh;
      break;
    case SouthEastGravity:
      *destX = x + dw;
      *destY = y + dh;
      break;
    case StaticGravity:
      *destX = oldX;
      *destY = oldY;
      break;
    default:  // NorthWest, Forget (and Unmap, the same value)
      *destX = x;
      *destY = y;
      break;
  }
}

void ResizeChildrenWinSize(WindowPtr window, int dx, int dy, int dw, int dh) {
  for (WindowPtr child = window->firstChild; child; child = child->nextSib) {
    if ((dw || dh) && child->winGravity > NorthWestGravity) {
      int x = child->origin.x;
      int y = child->origin.y;
      GravityTranslate(x, y, x - dx, y - dy, dw, dh, child->winGravity, &x, &y);
      if (x != child->origin.x || y != child->origin.y) {
        xEvent event;
        std::memset(&event, 0, sizeof(event));
        event.u.u.type = GravityNotify;
        event.u.gravity.window = child->drawable.id;
        event.u.gravity.x = static_cast<int16_t>(x - child->borderWidth);
        event.u.gravity.y = static_cast<int16_t>(y - child->borderWidth);
        DeliverEvents(child, &event, 1, nullptr);
        child->origin.x = Clamp16(x);
        child->origin.y = Clamp16(y);
      }
    }
    PlaceAtOrigin(child);
    // The child's descendants follow it, in pre-order. The walk keeps no
    // stack: a deep tree cannot exhaust the server's own stack.
    WindowPtr w = child->firstChild;
    while (w) {
      PlaceAtOrigin(w);
      if (w->firstChild) {
        w = w->firstChild;
        continue;
      }
      while (!w->nextSib && w->parent != child) w = w->parent;
      w = w->nextSib;
    }
  }
}

// ---- ConfigureWindow ---------------------------------------------------------------

int ConfigureWindow(WindowPtr window, Mask mask, const uint32_t* values, ClientPtr client) {
  WindowPtr parent = window->parent;
  if (window->drawable.c_class == InputOnly && (mask & CWBorderWidth)) return BadMatch;
  if ((mask & CWSibling) && !(mask & CWStackMode)) return BadMatch;

  // The current outer corner relative to the parent's inside.
  int x = window->drawable.x;
  int y = window->drawable.y;
  if (parent) {
    x -= parent->drawable.x + window->borderWidth;
    y -= parent->drawable.y + window->borderWidth;
  }
  const int beforeX = x;
  const int beforeY = y;
  unsigned w = window->drawable.width;
  unsigned h = window->drawable.height;
  unsigned bw = window->borderWidth;

  const uint32_t* value = values;
  int action = RESTACK_WIN;
  if (mask & ChangeMask) {
    if (mask & CWX) x = static_cast<int16_t>(*value++);
    if (mask & CWY) y = static_cast<int16_t>(*value++);
    action = MOVE_WIN;
    if (mask & (CWWidth | CWHeight)) {
      if (mask & CWWidth) w = static_cast<uint16_t>(*value++);
      if (mask & CWHeight) h = static_cast<uint16_t>(*value++);
      if (!w || !h) {
        client->errorValue = 0;
        return BadValue;
      }
      action = RESIZE_WIN;
    }
  }

  XID siblingId = None;
  WindowPtr sibling = nullptr;
  int smode = Above;
  Mask rest = mask & ~ChangeMask;
  while (rest) {
    const Mask bit = rest & (~rest + 1);
    rest &= ~bit;
    switch (bit) {
      case CWBorderWidth:
        bw = static_cast<uint16_t>(*value++);
        break;
      case CWSibling:
        siblingId = *value++;
        sibling = SecurityLookupWindow(siblingId, client, SecurityReadAccess);
        if (!sibling) {
          client->errorValue = siblingId;
          return BadWindow;
        }
        if (sibling->parent != parent || sibling == window) return BadMatch;
        break;
      case CWStackMode:
        smode = static_cast<uint8_t>(*value++);
        if (smode != TopIf && smode != BottomIf && smode != Opposite && smode != Above && smode != Below) {
          client->errorValue = static_cast<uint32_t>(smode);
          return BadValue;
        }
        break;
      default:
        client->errorValue = mask;
        return BadValue;
    }
  }

  // A root window stays where it is.
  if (!parent) return Success;

  WindowPtr next = window->nextSib;
  if (mask & CWStackMode) {
    const Box box = MakeBox(parent->drawable.x + x, parent->drawable.y + y,
                            parent->drawable.x + x + static_cast<int>(w + 2 * bw),
                            parent->drawable.y + y + static_cast<int>(h + 2 * bw));
    next = WhereDoIGoInTheStack(window, sibling, box, smode);
  }

  xEvent event;
  // The leader of an application group takes its members' top-level
  // configure requests, in the window manager's place.
  ClientPtr leader = GroupLeaderFor(window, parent, client);
  if (!window->overrideRedirect && (leader || RedirectSend(parent))) {
    std::memset(&event, 0, sizeof(event));
    event.u.u.type = ConfigureRequest;
    event.u.u.detail = static_cast<uint8_t>((mask & CWStackMode) ? smode : Above);
    event.u.configureRequest.parent = parent->drawable.id;
    event.u.configureRequest.window = window->drawable.id;
    event.u.configureRequest.sibling = (mask & CWSibling) ? siblingId : None;
    event.u.configureRequest.x = CombinedX(parent, x);
    event.u.configureRequest.y = CombinedY(parent, y);
    event.u.configureRequest.width = static_cast<uint16_t>(w);
    event.u.configureRequest.height = static_cast<uint16_t>(h);
    event.u.configureRequest.borderWidth = static_cast<uint16_t>(bw);
    event.u.configureRequest.valueMask = static_cast<uint16_t>(mask);
    if (leader) {
      event.u.configureRequest.parent = XagId(clients[CLIENT_ID(window->drawable.id)]);
      TryClientEvents(leader, &event, 1, 0, 0, nullptr);
      return Success;
    }
    if (MaybeDeliverEventsToClient(parent, &event, 1, SubstructureRedirectMask, client) == 1) return Success;
  }

  if (action == RESIZE_WIN) {
    bool sizeChange = w != window->drawable.width || h != window->drawable.height;
    if (sizeChange && ResizeRedirected(window)) {
      std::memset(&event, 0, sizeof(event));
      event.u.u.type = ResizeRequest;
      event.u.resizeRequest.window = window->drawable.id;
      event.u.resizeRequest.width = static_cast<uint16_t>(w);
      event.u.resizeRequest.height = static_cast<uint16_t>(h);
      if (MaybeDeliverEventsToClient(window, &event, 1, ResizeRedirectMask, client) == 1) {
        // The client that redirects resizes decides the size; a move asked
        // for in the same request still happens.
        w = window->drawable.width;
        h = window->drawable.height;
        sizeChange = false;
      }
    }
    if (!sizeChange) {
      if (mask & (CWX | CWY))
        action = MOVE_WIN;
      else if (mask & (CWStackMode | CWBorderWidth))
        action = RESTACK_WIN;
      else
        return Success;
    }
  }

  if (action != RESIZE_WIN) {
    const bool changes = ((mask & CWX) && x != beforeX) || ((mask & CWY) && y != beforeY) ||
                         ((mask & CWBorderWidth) && bw != window->borderWidth) || (mask & CWStackMode);
    if (!changes) return Success;
  }

  std::memset(&event, 0, sizeof(event));
  event.u.u.type = ConfigureNotify;
  event.u.configureNotify.window = window->drawable.id;
  event.u.configureNotify.aboveSibling = next ? next->drawable.id : None;
  event.u.configureNotify.x = CombinedX(window->parent, x);
  event.u.configureNotify.y = CombinedY(window->parent, y);
  event.u.configureNotify.width = static_cast<uint16_t>(w);
  event.u.configureNotify.height = static_cast<uint16_t>(h);
  event.u.configureNotify.borderWidth = static_cast<uint16_t>(bw);
  event.u.configureNotify.overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
  DeliverEvents(window, &event, 1, nullptr);

  ScreenPtr screen = window->drawable.pScreen;
  if (mask & CWBorderWidth) {
    if (action == RESTACK_WIN) {
      window->borderWidth = static_cast<uint16_t>(bw);
      if (screen->MoveWindow) screen->MoveWindow(window, x, y, next, VTOther);
      CheckCursorConfinement(window);
      return Success;
    }
    if (action == MOVE_WIN && beforeX + window->borderWidth == x + static_cast<int>(bw) &&
        beforeY + window->borderWidth == y + static_cast<int>(bw)) {
      // The inside stays in place: only the border changes.
      action = REBORDER_WIN;
      if (screen->ChangeBorderWidth) screen->ChangeBorderWidth(window, bw);
    } else {
      window->borderWidth = static_cast<uint16_t>(bw);
    }
  }
  if (action == MOVE_WIN) {
    if (screen->MoveWindow) screen->MoveWindow(window, x, y, next, (mask & CWBorderWidth) ? VTOther : VTMove);
  } else if (action == RESIZE_WIN) {
    if (screen->ResizeWindow) screen->ResizeWindow(window, x, y, w, h, next);
  } else if (mask & CWStackMode) {
    ReflectStackChange(window, next, VTOther);
  }
  if (action != RESTACK_WIN) CheckCursorConfinement(window);
  return Success;
}

// ---- CirculateWindow ---------------------------------------------------------------

int CirculateWindow(WindowPtr parent, int direction, ClientPtr client) {
  WindowPtr head = RealChildHead(parent);
  WindowPtr first = head ? head->nextSib : parent->firstChild;
  WindowPtr window = nullptr;
  if (direction == RaiseLowest) {
    for (WindowPtr w = parent->lastChild; w && w != head; w = w->prevSib) {
      const Box box = OuterBox(w);
      if (w->mapped && AnyWindowOverlapsMe(w, head, &box)) {
        window = w;
        break;
      }
    }
  } else {
    for (WindowPtr w = first; w; w = w->nextSib) {
      const Box box = OuterBox(w);
      if (w->mapped && IOverlapAnyWindow(w, &box)) {
        window = w;
        break;
      }
    }
  }
  if (!window) return Success;

  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.circulate.event = parent->drawable.id;
  event.u.circulate.window = window->drawable.id;
  event.u.circulate.place = static_cast<uint8_t>(direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom);
  if (RedirectSend(parent)) {
    event.u.u.type = CirculateRequest;
    if (MaybeDeliverEventsToClient(parent, &event, 1, SubstructureRedirectMask, client) == 1) return Success;
  }
  event.u.u.type = CirculateNotify;
  DeliverEvents(window, &event, 1, nullptr);
  ReflectStackChange(window, direction == RaiseLowest ? first : nullptr, VTStack);
  return Success;
}

// ---- ReparentWindow ----------------------------------------------------------------

int ReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientPtr client) {
  // The new parent may not be the window or one of its inferiors.
  for (WindowPtr w = newParent; w; w = w->parent)
    if (w == window) return BadMatch;
  if (!MakeWindowOptional(window)) return BadAlloc;

  const bool wasMapped = window->mapped;
  if (wasMapped) UnmapWindow(window, false);

  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = ReparentNotify;
  event.u.reparent.window = window->drawable.id;
  event.u.reparent.parent = newParent->drawable.id;
  event.u.reparent.x = CombinedX(newParent, x);
  event.u.reparent.y = CombinedY(newParent, y);
  event.u.reparent.overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
  DeliverEvents(window, &event, 1, newParent);

  // Unlink from the old parent.
  ChildIndexUnlinking(window);
  WindowPtr priorParent = window->parent;
  if (window->nextSib)
    window->nextSib->prevSib = window->prevSib;
  else
    priorParent->lastChild = window->prevSib;
  if (window->prevSib)
    window->prevSib->nextSib = window->nextSib;
  else
    priorParent->firstChild = window->nextSib;

  // On top of the new parent's children, below a screen saver window.
  window->parent = newParent;
  LinkOnTopOfSiblings(window, newParent);

  const int bw = window->borderWidth;
  window->origin.x = Clamp16(x + bw);
  window->origin.y = Clamp16(y + bw);
  window->drawable.x = Clamp16(newParent->drawable.x + window->origin.x);
  window->drawable.y = Clamp16(newParent->drawable.y + window->origin.y);
  SetWinSize(window);
  SetBorderSize(window);
  ScreenPtr screen = window->drawable.pScreen;
  if (screen->ReparentWindow) screen->ReparentWindow(window, priorParent);
  if (screen->PositionWindow) screen->PositionWindow(window, window->drawable.x, window->drawable.y);
  ResizeChildrenWinSize(window, 0, 0, 0, 0);

  CheckWindowOptionalNeed(window);
  if (wasMapped) MapWindow(window, client);
  RecalculateDeliverableEvents(window);
  return Success;
}

// ---- Requests ----------------------------------------------------------------------

int ProcReparentWindow(ClientPtr client) {
  auto* stuff = RequestExact<xReparentWindowReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  WindowPtr parent = SecurityLookupWindow(stuff->parent, client, SecurityWriteAccess);
  if (!parent) return BadWindow;
  if (window->drawable.pScreen != parent->drawable.pScreen) return BadMatch;
  if (window->backgroundState == BackgroundParentRelative && parent->drawable.depth != window->drawable.depth)
    return BadMatch;
  if (window->drawable.c_class != InputOnly && parent->drawable.c_class == InputOnly) return BadMatch;
  const int result = ReparentWindow(window, parent, stuff->x, stuff->y, client);
  if (result != Success) return result;
  return client->closeException;
}

int ProcConfigureWindow(ClientPtr client) {
  auto* stuff = RequestAtLeast<xConfigureWindowReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  if (!RequestWithValues<xConfigureWindowReq>(client, stuff->mask)) return BadLength;
  const auto* values = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  const int result = ConfigureWindow(window, stuff->mask, values, client);
  if (result != Success) return result;
  return client->closeException;
}

int ProcCirculateWindow(ClientPtr client) {
  auto* stuff = RequestExact<xCirculateWindowReq>(client);
  if (!stuff) return BadLength;
  if (stuff->direction != RaiseLowest && stuff->direction != LowerHighest) {
    client->errorValue = stuff->direction;
    return BadValue;
  }
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  CirculateWindow(window, stuff->direction, client);
  return client->closeException;
}

// Window creation and attributes: CreateWindow, ChangeWindowAttributes and
// GetWindowAttributes.
#include "windows/cursors/cursor.h"
#include "windows/tree/winattr.h"

#include <algorithm>
#include <cstring>

#include "os/os.h"
#include "dix/dispatch.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "regions/region.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/configure.h"
#include "windows/events/events.h"
#include "windows/input/inputhooks.h"
#include "windows/drawing/pixmap.h"
#include "windows/settings.h"
#include "windows/tree/window.h"

namespace {

// The attributes an InputOnly window has: window gravity, override-redirect,
// event mask, do-not-propagate mask and cursor.
constexpr Mask InputOnlyAttributes = 0x5A20;

const DrawableRec* DrawableOf(PixmapPtr pixmap) { return reinterpret_cast<const DrawableRec*>(pixmap); }

// A window holds a reference on its background and border pixmaps.
void ReleaseBackgroundPixmap(WindowPtr window) {
  if (window->backgroundState == BackgroundPixmap) ReleasePixmap(window->background.pixmap);
}

void ReleaseBorderPixmap(WindowPtr window) {
  if (!window->borderIsPixel) ReleasePixmap(window->border.pixmap);
}

// A pixmap to paint the window with: it must exist and match the window's
// depth and screen.
int LookupWindowPixmap(WindowPtr window, XID id, ClientPtr client, PixmapPtr* out) {
  auto* pixmap = static_cast<PixmapPtr>(SecurityLookupIDByType(client, id, RT_PIXMAP, SecurityReadAccess));
  if (!pixmap) {
    client->errorValue = id;
    return BadPixmap;
  }
  if (DrawableOf(pixmap)->depth != window->drawable.depth || DrawableOf(pixmap)->pScreen != window->drawable.pScreen)
    return BadMatch;
  *out = pixmap;
  return Success;
}

// The colormap's visual and screen.
bool LookupColormap(ClientPtr client, Colormap id, VisualID* visual, ScreenPtr* mapScreen) {
  auto* map = static_cast<ColormapPtr>(SecurityLookupIDByType(client, id, RT_COLORMAP, SecurityReadAccess));
  if (!map) return false;
  *visual = map->pVisual->vid;
  *mapScreen = map->pScreen;
  return true;
}

bool HasBorder(WindowPtr window) {
  return window->borderWidth || (window->optional && window->optional->clipShape);
}

int BitsPerPixelOfDepth(int depth) {
  for (int i = 0; i < screenInfo.numPixmapFormats; i++)
    if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
  return depth;
}

bool VisualHasDepth(ScreenPtr screen, VisualID visual, int depth) {
  for (int i = 0; i < screen->numDepths; i++) {
    const DepthRecord& d = screen->allowedDepths[i];
    if (depth && d.depth != depth) continue;
    for (int j = 0; j < d.numVids; j++)
      if (d.vids[j] == visual) return true;
  }
  return false;
}


ClientPtr WindowOwner(WindowPtr window) { return clients[CLIENT_ID(window->drawable.id)]; }

// The cursor attribute; the window holds a reference on its cursor.
int ChangeCursor(WindowPtr window, XID id, ClientPtr client, bool* checkOptional) {
  CursorRec* cursor = nullptr;
  if (id != None) {
    cursor = static_cast<CursorRec*>(SecurityLookupIDByType(client, id, RT_CURSOR, SecurityReadAccess));
    if (!cursor) {
      client->errorValue = id;
      return BadCursor;
    }
  }
  // None on a root means the default root cursor, the one the server
  // made at start-up (a root always shows a cursor of its own).
  if (!window->parent && id == None) {
    cursor = rootCursor;
    if (!cursor) return Success;
  }
  CursorRec* old = nullptr;
  if (cursor != wCursor(window)) {
    // Children that inherit the current cursor keep it.
    for (WindowPtr child = window->firstChild; child; child = child->nextSib)
      if (!child->optional && !child->cursorIsNone && !MakeWindowOptional(child)) return BadAlloc;
    if (!cursor) {
      window->cursorIsNone = 1;
      if (window->optional) {
        old = window->optional->cursor;
        window->optional->cursor = nullptr;
        *checkOptional = true;
      }
    } else {
      if (!window->optional) {
        if (!MakeWindowOptional(window)) return BadAlloc;
      } else if (window->parent && !window->parent->cursorIsNone && wCursor(window->parent) == cursor) {
        *checkOptional = true;
      }
      old = window->optional->cursor;
      window->optional->cursor = cursor;
      cursor->refcnt++;
      window->cursorIsNone = 0;
      for (WindowPtr child = window->firstChild; child; child = child->nextSib)
        if (child->optional && child->optional->cursor == cursor) CheckWindowOptionalNeed(child);
    }
    if (window->realized) WindowHasNewCursor(window);
    if (old) FreeCursor(old, 0);
  }
  return Success;
}

int ChangeColormap(WindowPtr window, Colormap id, ClientPtr client, bool* checkOptional) {
  WindowPtr parent = window->parent;
  // A top-level window of an application group's member takes the group's
  // default colormap for CopyFromParent (it must still suit the window).
  if (id == CopyFromParent && parent && !parent->parent)
    if (Colormap groupColormap = XagDefaultColormap(client)) id = groupColormap;
  if (id == CopyFromParent) {
    if (!parent || (window->optional && window->optional->visual != wVisual(parent)) ||
        parent->drawable.c_class == InputOnly || wColormap(parent) == None)
      return BadMatch;
    id = wColormap(parent);
  }
  VisualID mapVisual = 0;
  ScreenPtr mapScreen = nullptr;
  if (!LookupColormap(client, id, &mapVisual, &mapScreen)) {
    client->errorValue = id;
    return BadColor;
  }
  if (mapVisual != wVisual(window) || mapScreen != window->drawable.pScreen) return BadMatch;
  if (window->drawable.c_class == InputOutput && wColormap(window) == id) return Success;
  if (!window->optional) {
    if (!MakeWindowOptional(window)) return BadAlloc;
  } else if (parent && wColormap(parent) == id) {
    *checkOptional = true;
  }
  // Children that inherit the old colormap keep it.
  for (WindowPtr child = window->firstChild; child; child = child->nextSib)
    if (!child->optional && !MakeWindowOptional(child)) return BadAlloc;
  window->optional->colormap = id;
  for (WindowPtr child = window->firstChild; child; child = child->nextSib)
    if (child->optional && child->optional->colormap == id) CheckWindowOptionalNeed(child);
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = ColormapNotify;
  event.u.colormap.window = window->drawable.id;
  event.u.colormap.colormap = id;
  event.u.colormap.isNew = 1;
  event.u.colormap.state = IsMapInstalled(id, window) ? 1 : 0;
  DeliverEvents(window, &event, 1, nullptr);
  return Success;
}

}  // namespace

void ReleaseWindowPixmaps(WindowPtr window) {
  ReleaseBorderPixmap(window);
  ReleaseBackgroundPixmap(window);
}

int CheckNewWindow(WindowPtr parent, unsigned* windowClass, int* depth, VisualID* visual, Mask valueMask,
                   ClientPtr client) {
  ScreenPtr screen = parent->drawable.pScreen;
  if (*windowClass == CopyFromParent) *windowClass = parent->drawable.c_class;
  if (*windowClass != InputOutput && *windowClass != InputOnly) {
    client->errorValue = *windowClass;
    return BadValue;
  }
  if ((*windowClass == InputOnly && *depth) || (*windowClass == InputOutput && parent->drawable.c_class == InputOnly))
    return BadMatch;
  if (*windowClass == InputOutput && *depth == 0) *depth = parent->drawable.depth;
  const VisualID parentVisual = wVisual(parent);
  if (*visual == CopyFromParent) *visual = parentVisual;
  if ((*visual != parentVisual || *depth != parent->drawable.depth) && !VisualHasDepth(screen, *visual, *depth))
    return BadMatch;
  if (*windowClass == InputOutput && !(valueMask & (CWBorderPixmap | CWBorderPixel)) &&
      *depth != parent->drawable.depth)
    return BadMatch;
  if (*windowClass == InputOutput && !(valueMask & CWColormap) &&
      (*visual != parentVisual || wColormap(parent) == None))
    return BadMatch;
  return Success;
}

WindowPtr CreateWindow(XID id, WindowPtr parent, int x, int y, unsigned width, unsigned height, unsigned borderWidth,
                       unsigned windowClass, Mask valueMask, const uint32_t* values, int depth, ClientPtr client,
                       VisualID visual, int* error) {
  ScreenPtr screen = parent->drawable.pScreen;
  // A top-level window of an application group's member takes the group's
  // root visual for CopyFromParent.
  if (visual == CopyFromParent && !parent->parent && client)
    if (VisualID groupVisual = XagRootVisual(client)) visual = groupVisual;
  *error = CheckNewWindow(parent, &windowClass, &depth, &visual, valueMask, client);
  if (*error != Success) return nullptr;
  // An input-only window has no border.
  if (windowClass == InputOnly && borderWidth) {
    *error = BadMatch;
    return nullptr;
  }
  WindowPtr window = AllocateWindow(screen);
  if (!window) {
    *error = BadAlloc;
    return nullptr;
  }

  window->drawable = parent->drawable;
  window->drawable.depth = static_cast<uint8_t>(depth);
  if (depth != parent->drawable.depth)
    window->drawable.bitsPerPixel = static_cast<uint8_t>(BitsPerPixelOfDepth(depth));
  window->drawable.type = windowClass == InputOnly ? UNDRAWABLE_WINDOW : DRAWABLE_WINDOW;
  window->drawable.serialNumber = NextSerialNumber();
  window->drawable.id = id;
  window->drawable.c_class = static_cast<uint8_t>(windowClass);

  window->parent = parent;
  window->nextSib = window->prevSib = window->firstChild = window->lastChild = nullptr;
  window->valdata = nullptr;
  window->backStorage = nullptr;
  window->optional = nullptr;
  window->deliverableEvents = 0;
  window->eventMask = 0;
  window->backgroundState = BackgroundNone;
  window->borderIsPixel = 0;
  window->cursorIsNone = 1;
  window->backingStore = NotUseful;
  window->saveUnder = 0;
  window->DIXsaveUnder = 0;
  window->bitGravity = ForgetGravity;
  window->winGravity = NorthWestGravity;
  window->overrideRedirect = 0;
  window->visibility = VisibilityNotViewable;
  window->mapped = 0;
  window->realized = 0;
  window->viewable = 0;
  window->dontPropagate = 0;
  window->forcedBS = 0;
  window->redirectDraw = 0;
  miRegionInit(&window->clipList, nullptr, 1);
  miRegionInit(&window->borderClip, nullptr, 1);
  miRegionInit(&window->winSize, nullptr, 1);
  miRegionInit(&window->borderSize, nullptr, 1);

  if (visual != wVisual(parent)) {
    if (!MakeWindowOptional(window)) {
      Xfree(window);
      *error = BadAlloc;
      return nullptr;
    }
    window->optional->visual = visual;
    window->optional->colormap = None;
  }
  KeepOptionalWithinReach(window);

  window->borderWidth = static_cast<uint16_t>(borderWidth);
  if (client->trustLevel != XSecurityClientTrusted) {
    window->backgroundState = BackgroundPixel;
    window->background.pixel = 0;
  }
  window->borderIsPixel = parent->borderIsPixel;
  window->border = parent->border;
  if (!window->borderIsPixel) HoldPixmap(window->border.pixmap);

  // The protocol's x and y are those of the border's corner.
  window->origin.x = Clamp16(x + static_cast<int>(borderWidth));
  window->origin.y = Clamp16(y + static_cast<int>(borderWidth));
  window->drawable.width = static_cast<uint16_t>(width);
  window->drawable.height = static_cast<uint16_t>(height);
  window->drawable.x = Clamp16(parent->drawable.x + window->origin.x);
  window->drawable.y = Clamp16(parent->drawable.y + window->origin.y);

  LinkOnTopOfSiblings(window, parent);

  SetWinSize(window);
  SetBorderSize(window);

  if (screen->CreateWindow && !screen->CreateWindow(window)) {
    *error = BadAlloc;
    DeleteWindow(window, None);
    return nullptr;
  }
  if (screen->PositionWindow) screen->PositionWindow(window, window->drawable.x, window->drawable.y);

  if (!(valueMask & CWEventMask)) RecalculateDeliverableEvents(window);

  if (valueMask) {
    const int result = Darwin_X_ChangeWindowAttributes(window, valueMask, values, WindowOwner(window));
    if (result != Success) {
      *error = result;
      DeleteWindow(window, None);
      return nullptr;
    }
  }
  if (!(valueMask & CWBackingStore) && defaultBackingStore != NotUseful) {
    const uint32_t value = static_cast<uint32_t>(defaultBackingStore);
    Darwin_X_ChangeWindowAttributes(window, CWBackingStore, &value, WindowOwner(window));
    window->forcedBS = 1;
  }

  if (wAllEventMasks(parent) & SubstructureNotifyMask) {
    xEvent event;
    std::memset(&event, 0, sizeof(event));
    event.u.u.type = CreateNotify;
    event.u.createNotify.window = id;
    event.u.createNotify.parent = parent->drawable.id;
    event.u.createNotify.x = static_cast<int16_t>(x);
    event.u.createNotify.y = static_cast<int16_t>(y);
    event.u.createNotify.width = static_cast<uint16_t>(width);
    event.u.createNotify.height = static_cast<uint16_t>(height);
    event.u.createNotify.borderWidth = static_cast<uint16_t>(borderWidth);
    event.u.createNotify.overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
    DeliverEvents(parent, &event, 1, nullptr);
  }
  *error = Success;
  return window;
}

int Darwin_X_ChangeWindowAttributes(WindowPtr window, Mask valueMask, const uint32_t* values, ClientPtr client) {
  if (window->drawable.c_class == InputOnly && (valueMask & ~InputOnlyAttributes)) return BadMatch;
  ScreenPtr screen = window->drawable.pScreen;
  WindowPtr parent = window->parent;
  int error = Success;
  bool checkOptional = false;
  bool borderRelative = false;
  Mask changed = 0;
  Mask remaining = valueMask;
  const uint32_t* value = values;
  while (remaining && error == Success) {
    const Mask bit = remaining & (~remaining + 1);
    remaining &= ~bit;
    const uint32_t v = *value++;
    const unsigned low = v & 0xff;
    switch (bit) {
      case CWBackPixmap:
        if (window->backgroundState == BackgroundParentRelative) borderRelative = true;
        if (v == None) {
          // An untrusted client may not make a window see-through.
          if (client->trustLevel != XSecurityClientTrusted) break;
          if (parent) {
            ReleaseBackgroundPixmap(window);
            window->backgroundState = BackgroundNone;
          } else if (!MakeRootTile(window)) {
            error = BadAlloc;
            break;
          }
        } else if (v == ParentRelative) {
          if (parent && parent->drawable.depth != window->drawable.depth) {
            error = BadMatch;
            break;
          }
          if (parent) {
            ReleaseBackgroundPixmap(window);
            window->backgroundState = BackgroundParentRelative;
          } else if (!MakeRootTile(window)) {
            error = BadAlloc;
            break;
          }
          borderRelative = true;
        } else {
          PixmapPtr pixmap = nullptr;
          error = LookupWindowPixmap(window, v, client, &pixmap);
          if (error != Success) break;
          ReleaseBackgroundPixmap(window);
          window->backgroundState = BackgroundPixmap;
          window->background.pixmap = pixmap;
          HoldPixmap(pixmap);
        }
        changed |= CWBackPixmap;
        break;
      case CWBackPixel:
        if (window->backgroundState == BackgroundParentRelative) borderRelative = true;
        ReleaseBackgroundPixmap(window);
        window->backgroundState = BackgroundPixel;
        window->background.pixel = v;
        changed = (changed & ~CWBackPixmap) | CWBackPixel;
        break;
      case CWBorderPixmap:
        if (v == CopyFromParent) {
          if (!parent || parent->drawable.depth != window->drawable.depth) {
            error = BadMatch;
            break;
          }
          ReleaseBorderPixmap(window);
          window->borderIsPixel = parent->borderIsPixel;
          window->border = parent->border;
          if (window->borderIsPixel) {
            changed = (changed & ~CWBorderPixmap) | CWBorderPixel;
          } else {
            HoldPixmap(window->border.pixmap);
            changed = (changed & ~CWBorderPixel) | CWBorderPixmap;
          }
        } else {
          PixmapPtr pixmap = nullptr;
          error = LookupWindowPixmap(window, v, client, &pixmap);
          if (error != Success) break;
          ReleaseBorderPixmap(window);
          window->borderIsPixel = 0;
          window->border.pixmap = pixmap;
          HoldPixmap(pixmap);
          changed |= CWBorderPixmap;
        }
        break;
      case CWBorderPixel:
        ReleaseBorderPixmap(window);
        window->borderIsPixel = 1;
        window->border.pixel = v;
        changed = (changed & ~CWBorderPixmap) | CWBorderPixel;
        break;
      case CWBitGravity:
      case CWWinGravity:
        if (low > StaticGravity) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        if (bit == CWBitGravity)
          window->bitGravity = low;
        else
          window->winGravity = low;
        changed |= bit;
        break;
      case CWBackingStore:
        if (low > Always) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        window->backingStore = low;
        window->forcedBS = 0;
        changed |= bit;
        break;
      case CWBackingPlanes:
      case CWBackingPixel: {
        const uint32_t fallback = bit == CWBackingPlanes ? ~0u : 0u;
        if (!window->optional && v == fallback) break;
        if (!MakeWindowOptional(window)) {
          error = BadAlloc;
          break;
        }
        if (bit == CWBackingPlanes)
          window->optional->backingBitPlanes = v;
        else
          window->optional->backingPixel = v;
        if (v == fallback) checkOptional = true;
        changed |= bit;
        break;
      }
      case CWOverrideRedirect:
        if (low > 1) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        window->overrideRedirect = low;
        changed |= bit;
        break;
      case CWSaveUnder:
        if (low > 1) {
          client->errorValue = low;
          error = BadValue;
          break;
        }
        if (parent && window->saveUnder != low && window->viewable && screen->saveUnderSupport == 0x40) {
          // Save-unders provided by the server follow the flag at once.
          deltaSaveUndersViewable += low ? 1 : -1;
          window->saveUnder = low;
          WindowPtr target = window;
          WindowPtr first = window->nextSib;
          if (window->firstChild && screen->GetLayerWindow) {
            WindowPtr layer = screen->GetLayerWindow(window);
            target = layer->parent ? layer->parent : layer;
          }
          if (screen->ChangeSaveUnder && screen->ChangeSaveUnder(target, first) && screen->PostChangeSaveUnder)
            screen->PostChangeSaveUnder(target, first);
        } else {
          window->saveUnder = low;
        }
        changed |= bit;
        break;
      case CWEventMask:
        error = EventSelectForWindow(window, client, v);
        if (error == Success) changed |= bit;
        break;
      case CWDontPropagate:
        error = EventSuppressForWindow(window, client, v, &checkOptional);
        if (error == Success) changed |= bit;
        break;
      case CWColormap:
        error = ChangeColormap(window, v, client, &checkOptional);
        if (error == Success) changed |= bit;
        break;
      case CWCursor:
        error = ChangeCursor(window, v, client, &checkOptional);
        if (error == Success) changed |= bit;
        break;
      default:
        client->errorValue = valueMask;
        error = BadValue;
        break;
    }
  }
  if (checkOptional) CheckWindowOptionalNeed(window);
  if (screen->ChangeWindowAttributes) screen->ChangeWindowAttributes(window, changed);
  // A new border, or one that showed the parent's background through a
  // ParentRelative background, is painted now.
  if (((changed & (CWBorderPixel | CWBorderPixmap)) || borderRelative) && window->viewable && HasBorder(window) &&
      screen->PaintWindowBorder) {
    Region exposed;
    miRegionInit(&exposed, nullptr, 1);
    miSubtract(&exposed, &window->borderClip, &window->winSize);
    screen->PaintWindowBorder(window, &exposed, PW_BORDER);
    miRegionUninit(&exposed);
  }
  return error;
}

void Darwin_X_GetWindowAttributes(WindowPtr window, ClientPtr client, xGetWindowAttributesReply* reply) {
  std::memset(reply, 0, sizeof(*reply));
  reply->type = X_Reply;
  reply->sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply->length = 3;
  reply->bitGravity = static_cast<uint8_t>(window->bitGravity);
  reply->winGravity = static_cast<uint8_t>(window->winGravity);
  reply->backingStore = static_cast<uint8_t>(
      window->forcedBS && window->backingStore != static_cast<unsigned>(Always) ? NotUseful : window->backingStore);
  reply->backingBitPlanes = window->optional ? window->optional->backingBitPlanes : ~0u;
  reply->backingPixel = window->optional ? window->optional->backingPixel : 0;
  reply->saveUnder = static_cast<uint8_t>(window->saveUnder);
  reply->overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
  reply->mapState = !window->mapped ? IsUnmapped : window->realized ? IsViewable : IsUnviewable;
  reply->colormap = wColormap(window);
  reply->mapInstalled = reply->colormap != None && IsMapInstalled(reply->colormap, window);
  reply->yourEventMask = EventMaskForClient(window, client);
  reply->allEventMasks = wAllEventMasks(window);
  reply->doNotPropagateMask = static_cast<uint16_t>(wDontPropagateMask(window));
  reply->windowClass = window->drawable.c_class;
  reply->visualID = wVisual(window);
}

int ProcCreateWindow(ClientPtr client) {
  auto* stuff = RequestAtLeast<xCreateWindowReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->wid, client)) {
    client->errorValue = stuff->wid;
    return BadIDChoice;
  }
  WindowPtr parent = SecurityLookupWindow(stuff->parent, client, SecurityWriteAccess);
  if (!parent) return BadWindow;
  if (!RequestWithValues<xCreateWindowReq>(client, stuff->mask)) return BadLength;
  if (!stuff->width || !stuff->height) {
    client->errorValue = 0;
    return BadValue;
  }
  int error = Success;
  const auto* values = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  WindowPtr window =
      CreateWindow(stuff->wid, parent, stuff->x, stuff->y, stuff->width, stuff->height, stuff->borderWidth,
                   stuff->windowClass, stuff->mask, values, stuff->depth, client, stuff->visual, &error);
  if (!window) return error;
  // The creator's own selection stays out of the way while the resource is
  // added: a failed add destroys the window without telling it.
  const Mask selected = window->eventMask;
  window->eventMask = 0;
  if (!AddResource(window->drawable.id, RT_WINDOW, window)) return BadAlloc;
  window->eventMask = selected;
  return client->closeException;
}

int ProcChangeWindowAttributes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeWindowAttributesReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  // The value list is checked once the window is known.
  if (!RequestWithValues<xChangeWindowAttributesReq>(client, stuff->valueMask)) return BadLength;
  const auto* values = reinterpret_cast<const uint32_t*>(RequestTail(stuff));
  const int result = Darwin_X_ChangeWindowAttributes(window, stuff->valueMask, values, client);
  if (result != Success) return result;
  return client->closeException;
}

int ProcGetWindowAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xGetWindowAttributesReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;
  xGetWindowAttributesReply reply;
  Darwin_X_GetWindowAttributes(window, client, &reply);
  return SendReply(client, reply);
}

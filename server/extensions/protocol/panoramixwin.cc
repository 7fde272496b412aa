// XINERAMA's replacements of the core's window, colormap and geometry
// requests. A request on a logical window or colormap is run once per
// screen through the core's own handler, with the screen's IDs written into
// the request and, for a window placed on the root, its position moved into
// the screen's own coordinates. Requests that reply run the screens from the
// last down to screen 0, whose handler alone replies; GetGeometry and
// TranslateCoords answer from screen 0's windows in the combined space, and
// the other screens' exposures and visibility are reported through screen
// 0's windows.
#include <bit>
#include <cstdint>

#include "dix/dispatch.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/protocol/panoramix.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/xproto.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/childindex.h"
#include "windows/tree/window.h"

namespace {

enum class Order { Forward, Backward };

// The values an InputOnly window may carry: nothing it would draw with.
constexpr uint32_t kInputOnlyValues = CWWinGravity | CWOverrideRedirect | CWEventMask | CWDontPropagate | CWCursor;

// The position of a mask bit's value in a value list: the values of the
// lower bits come first.
int ValueIndex(uint32_t mask, uint32_t bit) { return std::popcount(mask & (bit - 1)); }

// Whether a window whose parent has this ID sits on the root: the logical
// root and the saver window carry screen 0's IDs.
bool IsRootId(XID id) {
  return (WindowTable && WindowTable[0] && id == WindowTable[0]->drawable.id) || id == savedScreenInfo[0].wid;
}

PanoramiXResource* Logical(ClientPtr client, XID id, RESTYPE type, Mask access) {
  return static_cast<PanoramiXResource*>(SecurityLookupIDByType(client, id, type, access));
}

// Runs the core handler of the current request once per screen, after
// `substitute(screen)` has written that screen's IDs and coordinates into
// the request. Stops at the first error unless every screen must run; then
// the result is that of the last screen run.
template <typename Substitute>
int Replay(ClientPtr client, Order order, bool everyScreen, Substitute&& substitute) {
  const ProcFunc core = SavedProcVector[MajorOpcodeOf(client)];
  int result = Success;
  for (int i = 0; i < PanoramiXNumScreens; i++) {
    const int screen = order == Order::Forward ? i : PanoramiXNumScreens - 1 - i;
    substitute(screen);
    result = core(client);
    if (result != Success && !everyScreen) break;
    if (client->gone) break;
  }
  return result;
}

// The logical records a window's value list names: background and border
// pixmaps and the colormap. Null where the list names none (or a value that
// is no resource: None, ParentRelative, CopyFromParent).
struct WindowValueResources {
  PanoramiXResource* background = nullptr;
  PanoramiXResource* border = nullptr;
  PanoramiXResource* colormap = nullptr;
  int backgroundAt = -1, borderAt = -1, colormapAt = -1;
};

int LookupWindowValues(ClientPtr client, uint32_t mask, const uint32_t* values, WindowValueResources* out) {
  if (mask & CWBackPixmap) {
    const int at = ValueIndex(mask, CWBackPixmap);
    if (values[at] > ParentRelative) {
      out->background = Logical(client, values[at], XRT_PIXMAP, SecurityReadAccess);
      if (!out->background) return Refuse(client, BadPixmap, values[at]);
      out->backgroundAt = at;
    }
  }
  if (mask & CWBorderPixmap) {
    const int at = ValueIndex(mask, CWBorderPixmap);
    if (values[at] != None) {
      out->border = Logical(client, values[at], XRT_PIXMAP, SecurityReadAccess);
      if (!out->border) return Refuse(client, BadPixmap, values[at]);
      out->borderAt = at;
    }
  }
  if (mask & CWColormap) {
    const int at = ValueIndex(mask, CWColormap);
    if (values[at] != None) {
      out->colormap = Logical(client, values[at], XRT_COLORMAP, SecurityReadAccess);
      if (!out->colormap) return Refuse(client, BadColor, values[at]);
      out->colormapAt = at;
    }
  }
  return Success;
}

void SubstituteWindowValues(const WindowValueResources& found, uint32_t* values, int screen) {
  if (found.background) values[found.backgroundAt] = found.background->info[screen];
  if (found.border) values[found.borderAt] = found.border->info[screen];
  if (found.colormap) values[found.colormapAt] = found.colormap->info[screen];
}

// The visual of screen s that stands for visual v of screen 0.
VisualID VisualOnScreen(VisualID v, int screen) {
  return PanoramiXVisualTable ? PanoramiXVisualTable[v * MAXSCREENS + screen] : 0;
}

int16_t Shifted(int value, int by) { return static_cast<int16_t>(value - by); }

// ---- Windows ---------------------------------------------------------------------------

int PanoramiXCreateWindow(ClientPtr client) {
  auto* stuff = RequestAtLeast<xCreateWindowReq>(client);
  if (!stuff || !RequestWithValues<xCreateWindowReq>(client, stuff->mask)) return BadLength;
  PanoramiXResource* parent = Logical(client, stuff->parent, XRT_WINDOW, SecurityWriteAccess);
  if (!parent) return Refuse(client, BadWindow, stuff->parent);
  if (stuff->windowClass == CopyFromParent) stuff->windowClass = parent->u.win.c_class;
  if (stuff->windowClass == InputOnly && (stuff->mask & ~kInputOnlyValues)) return BadMatch;
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  WindowValueResources found;
  if (int status = LookupWindowValues(client, stuff->mask, values, &found); status != Success) return status;
  if (stuff->windowClass == InputOnly) stuff->visual = CopyFromParent;
  const VisualID visual = stuff->visual;
  if (visual >= static_cast<VisualID>(PanoramiXVisualCount)) return Refuse(client, BadValue, visual);
  // An ID the client may not use fails on screen 0, last: refused before
  // any other screen gets a window.
  if (!LegalNewID(stuff->wid, client)) return Refuse(client, BadIDChoice, stuff->wid);

  PanoramiXResource* record = PanoramiXNewLogical(client, stuff->wid, XRT_WINDOW);
  if (!record) return BadAlloc;
  record->u.win.visibility = VisibilityNotViewable;
  record->u.win.c_class = static_cast<uint8_t>(stuff->windowClass);
  record->u.win.root = 0;

  const bool onRoot = IsRootId(stuff->parent);
  const int x = stuff->x, y = stuff->y;
  const int result = Replay(client, Order::Backward, false, [&](int s) {
    stuff->wid = record->info[s];
    stuff->parent = parent->info[s];
    if (onRoot) {
      stuff->x = Shifted(x, panoramiXdataPtr[s].x);
      stuff->y = Shifted(y, panoramiXdataPtr[s].y);
    }
    SubstituteWindowValues(found, values, s);
    if (visual != CopyFromParent) stuff->visual = VisualOnScreen(visual, s);
  });
  if (result != Success) {
    Xfree(record);
    return result;
  }
  return PanoramiXRegisterLogical(client, record);
}

int PanoramiXChangeWindowAttributes(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangeWindowAttributesReq>(client);
  if (!stuff || !RequestWithValues<xChangeWindowAttributesReq>(client, stuff->valueMask)) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityWriteAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  if (window->u.win.c_class == InputOnly && (stuff->valueMask & ~kInputOnlyValues)) return BadMatch;
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  WindowValueResources found;
  if (int status = LookupWindowValues(client, stuff->valueMask, values, &found); status != Success) return status;
  return Replay(client, Order::Backward, true, [&](int s) {
    stuff->window = window->info[s];
    SubstituteWindowValues(found, values, s);
  });
}

// The rows that only name one window: its IDs per screen.
template <Order order, Mask access>
int ReplayOnWindow(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->id, XRT_WINDOW, access);
  if (!window) return Refuse(client, BadWindow, stuff->id);
  return Replay(client, order, false, [&](int s) { stuff->id = window->info[s]; });
}

int PanoramiXDestroyWindow(ClientPtr client) {
  return ReplayOnWindow<Order::Backward, SecurityDestroyAccess>(client);
}
int PanoramiXDestroySubwindows(ClientPtr client) {
  return ReplayOnWindow<Order::Backward, SecurityDestroyAccess>(client);
}
int PanoramiXMapWindow(ClientPtr client) { return ReplayOnWindow<Order::Forward, SecurityReadAccess>(client); }
int PanoramiXMapSubwindows(ClientPtr client) { return ReplayOnWindow<Order::Forward, SecurityReadAccess>(client); }
int PanoramiXUnmapWindow(ClientPtr client) { return ReplayOnWindow<Order::Forward, SecurityReadAccess>(client); }
int PanoramiXUnmapSubwindows(ClientPtr client) {
  return ReplayOnWindow<Order::Forward, SecurityReadAccess>(client);
}

int PanoramiXChangeSaveSet(ClientPtr client) {
  auto* stuff = RequestExact<xChangeSaveSetReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityReadAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  return Replay(client, Order::Backward, false, [&](int s) { stuff->window = window->info[s]; });
}

int PanoramiXReparentWindow(ClientPtr client) {
  auto* stuff = RequestExact<xReparentWindowReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityWriteAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  PanoramiXResource* parent = Logical(client, stuff->parent, XRT_WINDOW, SecurityWriteAccess);
  if (!parent) return Refuse(client, BadWindow, stuff->parent);
  const bool onRoot = IsRootId(stuff->parent);
  const int x = stuff->x, y = stuff->y;
  return Replay(client, Order::Backward, false, [&](int s) {
    stuff->window = window->info[s];
    stuff->parent = parent->info[s];
    if (onRoot) {
      stuff->x = Shifted(x, panoramiXdataPtr[s].x);
      stuff->y = Shifted(y, panoramiXdataPtr[s].y);
    }
  });
}

int PanoramiXConfigureWindow(ClientPtr client) {
  auto* stuff = RequestAtLeast<xConfigureWindowReq>(client);
  if (!stuff || !RequestWithValues<xConfigureWindowReq>(client, stuff->mask)) return BadLength;
  // The core window tells where the window sits now.
  WindowPtr core = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!core) return Refuse(client, BadWindow, stuff->window);
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityWriteAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  auto* values = reinterpret_cast<uint32_t*>(RequestTail(stuff));
  PanoramiXResource* sibling = nullptr;
  const int siblingAt = ValueIndex(stuff->mask, CWSibling);
  if (stuff->mask & CWSibling) {
    sibling = Logical(client, values[siblingAt], XRT_WINDOW, SecurityReadAccess);
    if (!sibling) return Refuse(client, BadWindow, values[siblingAt]);
  }
  const bool onRoot = core->parent && IsRootId(core->parent->drawable.id);
  const int xAt = (stuff->mask & CWX) ? ValueIndex(stuff->mask, CWX) : -1;
  const int yAt = (stuff->mask & CWY) ? ValueIndex(stuff->mask, CWY) : -1;
  // Coordinates are 16-bit values sent in 32-bit words.
  const int x = xAt >= 0 ? static_cast<int16_t>(values[xAt]) : 0;
  const int y = yAt >= 0 ? static_cast<int16_t>(values[yAt]) : 0;
  // Screen 0 last: what follows its move (the pointer's confinement to the
  // window, the window under the pointer) reads every screen's copy, and
  // the others must have moved by then.
  return Replay(client, Order::Backward, false, [&](int s) {
    stuff->window = window->info[s];
    if (sibling) values[siblingAt] = sibling->info[s];
    if (onRoot && xAt >= 0) values[xAt] = static_cast<uint32_t>(x - panoramiXdataPtr[s].x);
    if (onRoot && yAt >= 0) values[yAt] = static_cast<uint32_t>(y - panoramiXdataPtr[s].y);
  });
}

int PanoramiXCirculateWindow(ClientPtr client) {
  auto* stuff = RequestExact<xCirculateWindowReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityWriteAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  return Replay(client, Order::Forward, false, [&](int s) { stuff->window = window->info[s]; });
}

int PanoramiXClearToBackground(ClientPtr client) {
  auto* stuff = RequestExact<xClearAreaReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityWriteAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  const bool isRoot = window->u.win.root != 0;
  const int x = stuff->x, y = stuff->y;
  return Replay(client, Order::Backward, false, [&](int s) {
    stuff->window = window->info[s];
    if (isRoot) {
      stuff->x = Shifted(x, panoramiXdataPtr[s].x);
      stuff->y = Shifted(y, panoramiXdataPtr[s].y);
    }
  });
}

// ---- Computed replies ------------------------------------------------------------------

int PanoramiXGetGeometry(ClientPtr client) {
  auto* stuff = RequestExact<xGetGeometryReq>(client);
  if (!stuff) return BadLength;
  auto* drawable =
      static_cast<DrawablePtr>(SecurityLookupIDByClass(client, stuff->id, RC_DRAWABLE, SecurityReadAccess));
  if (!drawable) return Refuse(client, BadDrawable, stuff->id);
  auto reply = ReplyTo<xGetGeometryReply>(client);
  reply.root = WindowTable[0]->drawable.id;
  reply.depth = drawable->depth;
  reply.width = drawable->width;
  reply.height = drawable->height;
  if (drawable->type != DRAWABLE_PIXMAP) {
    const auto* window = reinterpret_cast<const WindowRecord*>(drawable);
    if (stuff->id == WindowTable[0]->drawable.id) {
      reply.width = static_cast<uint16_t>(PanoramiXPixWidth);
      reply.height = static_cast<uint16_t>(PanoramiXPixHeight);
    } else {
      int x = window->origin.x - window->borderWidth;
      int y = window->origin.y - window->borderWidth;
      if (window->parent && IsRootId(window->parent->drawable.id)) {
        x += panoramiXdataPtr[0].x;
        y += panoramiXdataPtr[0].y;
      }
      reply.x = static_cast<int16_t>(x);
      reply.y = static_cast<int16_t>(y);
      reply.borderWidth = window->borderWidth;
    }
  }
  return SendReply(client, reply);
}

int PanoramiXTranslateCoords(ClientPtr client) {
  auto* stuff = RequestExact<xTranslateCoordsReq>(client);
  if (!stuff) return BadLength;
  WindowPtr source = SecurityLookupWindow(stuff->srcWid, client, SecurityReadAccess);
  if (!source) return Refuse(client, BadWindow, stuff->srcWid);
  WindowPtr destination = SecurityLookupWindow(stuff->dstWid, client, SecurityReadAccess);
  if (!destination) return Refuse(client, BadWindow, stuff->dstWid);
  auto reply = ReplyTo<xTranslateCoordsReply>(client);
  reply.sameScreen = 1;
  reply.child = None;
  // The point in screen 0's coordinates, where windows of the combined
  // screen lie wherever their logical position puts them.
  int x, y;
  if (IsRootId(stuff->srcWid)) {
    x = stuff->srcX - panoramiXdataPtr[0].x;
    y = stuff->srcY - panoramiXdataPtr[0].y;
  } else {
    x = source->drawable.x + stuff->srcX;
    y = source->drawable.y + stuff->srcY;
  }
  if (WindowPtr child = TopmostChildAt(destination, x, y)) reply.child = child->drawable.id;
  x -= destination->drawable.x;
  y -= destination->drawable.y;
  if (IsRootId(stuff->dstWid)) {
    x += panoramiXdataPtr[0].x;
    y += panoramiXdataPtr[0].y;
  }
  reply.dstX = static_cast<int16_t>(x);
  reply.dstY = static_cast<int16_t>(y);
  return SendReply(client, reply);
}

// ---- Colormaps -------------------------------------------------------------------------

PanoramiXResource* LogicalColormap(ClientPtr client, XID id, Mask access) {
  // Colormap requests name the colormap in their error even when it is
  // found.
  client->errorValue = id;
  return Logical(client, id, XRT_COLORMAP, access);
}

int PanoramiXCreateColormap(ClientPtr client) {
  auto* stuff = RequestExact<xCreateColormapReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* window = Logical(client, stuff->window, XRT_WINDOW, SecurityReadAccess);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  const VisualID visual = stuff->visual;
  if (visual == 0 || visual >= static_cast<VisualID>(PanoramiXVisualCount)) return Refuse(client, BadValue, visual);
  if (!LegalNewID(stuff->mid, client)) return Refuse(client, BadIDChoice, stuff->mid);
  PanoramiXResource* record = PanoramiXNewLogical(client, stuff->mid, XRT_COLORMAP);
  if (!record) return BadAlloc;
  const int result = Replay(client, Order::Backward, false, [&](int s) {
    stuff->mid = record->info[s];
    stuff->window = window->info[s];
    stuff->visual = VisualOnScreen(visual, s);
  });
  if (result != Success) {
    Xfree(record);
    return result;
  }
  return PanoramiXRegisterLogical(client, record);
}

int PanoramiXCopyColormapAndFree(ClientPtr client) {
  auto* stuff = RequestExact<xCopyColormapAndFreeReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* source =
      LogicalColormap(client, stuff->srcCmap, SecurityReadAccess | SecurityWriteAccess);
  if (!source) return BadColor;
  if (!LegalNewID(stuff->mid, client)) return Refuse(client, BadIDChoice, stuff->mid);
  PanoramiXResource* record = PanoramiXNewLogical(client, stuff->mid, XRT_COLORMAP);
  if (!record) return BadAlloc;
  const int result = Replay(client, Order::Backward, false, [&](int s) {
    stuff->mid = record->info[s];
    stuff->srcCmap = source->info[s];
  });
  if (result != Success) {
    Xfree(record);
    return result;
  }
  return PanoramiXRegisterLogical(client, record);
}

// The colormap requests whose colormap is the first field after the
// header: their lengths are checked first, as the core checks them.
template <typename Req>
int ReplayOnColormap(ClientPtr client, Req* stuff, Mask access, bool everyScreen) {
  PanoramiXResource* map = LogicalColormap(client, stuff->cmap, access);
  if (!map) return BadColor;
  return Replay(client, Order::Backward, everyScreen, [&](int s) { stuff->cmap = map->info[s]; });
}

template <Mask access>
int ReplayOnColormapId(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  PanoramiXResource* map = LogicalColormap(client, stuff->id, access);
  if (!map) return BadColor;
  return Replay(client, Order::Backward, false, [&](int s) { stuff->id = map->info[s]; });
}

int PanoramiXFreeColormap(ClientPtr client) { return ReplayOnColormapId<SecurityDestroyAccess>(client); }
int PanoramiXInstallColormap(ClientPtr client) { return ReplayOnColormapId<SecurityReadAccess>(client); }
int PanoramiXUninstallColormap(ClientPtr client) { return ReplayOnColormapId<SecurityReadAccess>(client); }

int PanoramiXAllocColor(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorReq>(client);
  if (!stuff) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

int PanoramiXAllocNamedColor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xAllocNamedColorReq>(client);
  if (!stuff || !RequestWithBytes<xAllocNamedColorReq>(client, stuff->nbytes)) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

int PanoramiXAllocColorCells(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorCellsReq>(client);
  if (!stuff) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

int PanoramiXAllocColorPlanes(ClientPtr client) {
  auto* stuff = RequestExact<xAllocColorPlanesReq>(client);
  if (!stuff) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

int PanoramiXFreeColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xFreeColorsReq>(client);
  if (!stuff) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, true);
}

int PanoramiXStoreColors(ClientPtr client) {
  auto* stuff = RequestAtLeast<xStoreColorsReq>(client);
  if (!stuff || RequestTailBytes<xStoreColorsReq>(client) % sizeof(xColorItem)) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

int PanoramiXStoreNamedColor(ClientPtr client) {
  auto* stuff = RequestAtLeast<xStoreNamedColorReq>(client);
  if (!stuff || !RequestWithBytes<xStoreNamedColorReq>(client, stuff->nbytes)) return BadLength;
  return ReplayOnColormap(client, stuff, SecurityWriteAccess, false);
}

struct Replacement {
  uint8_t opcode;
  ProcFunc proc;
};

constexpr Replacement kWindowReplacements[] = {
    {X_CreateWindow, PanoramiXCreateWindow},
    {X_ChangeWindowAttributes, PanoramiXChangeWindowAttributes},
    {X_DestroyWindow, PanoramiXDestroyWindow},
    {X_DestroySubwindows, PanoramiXDestroySubwindows},
    {X_ChangeSaveSet, PanoramiXChangeSaveSet},
    {X_ReparentWindow, PanoramiXReparentWindow},
    {X_MapWindow, PanoramiXMapWindow},
    {X_MapSubwindows, PanoramiXMapSubwindows},
    {X_UnmapWindow, PanoramiXUnmapWindow},
    {X_UnmapSubwindows, PanoramiXUnmapSubwindows},
    {X_ConfigureWindow, PanoramiXConfigureWindow},
    {X_CirculateWindow, PanoramiXCirculateWindow},
    {X_GetGeometry, PanoramiXGetGeometry},
    {X_TranslateCoords, PanoramiXTranslateCoords},
    {X_ClearArea, PanoramiXClearToBackground},
    {X_CreateColormap, PanoramiXCreateColormap},
    {X_FreeColormap, PanoramiXFreeColormap},
    {X_CopyColormapAndFree, PanoramiXCopyColormapAndFree},
    {X_InstallColormap, PanoramiXInstallColormap},
    {X_UninstallColormap, PanoramiXUninstallColormap},
    {X_AllocColor, PanoramiXAllocColor},
    {X_AllocNamedColor, PanoramiXAllocNamedColor},
    {X_AllocColorCells, PanoramiXAllocColorCells},
    {X_AllocColorPlanes, PanoramiXAllocColorPlanes},
    {X_FreeColors, PanoramiXFreeColors},
    {X_StoreColors, PanoramiXStoreColors},
    {X_StoreNamedColor, PanoramiXStoreNamedColor},
};

}  // namespace

WindowPtr PanoramiXExposureWindow(WindowPtr window, int* dx, int* dy) {
  *dx = *dy = 0;
  const int screen = window->drawable.pScreen->myNum;
  if (!window->parent) {
    *dx = panoramiXdataPtr[screen].x;
    *dy = panoramiXdataPtr[screen].y;
    return WindowTable[0];
  }
  PanoramiXResource* record = PanoramiXFindIDByScrnum(XRT_WINDOW, window->drawable.id, screen);
  if (!record) return nullptr;
  return static_cast<WindowPtr>(LookupIDByType(record->info[0], RT_WINDOW));
}

WindowPtr PanoramiXVisibilityWindow(WindowPtr window) {
  const int screen = window->drawable.pScreen->myNum;
  PanoramiXResource* record = PanoramiXFindIDByScrnum(XRT_WINDOW, window->drawable.id, screen);
  if (!record) return nullptr;
  const unsigned state = window->visibility;
  if (record->u.win.visibility == state) return nullptr;
  auto copy = [&](int s) { return static_cast<WindowPtr>(LookupIDByType(record->info[s], RT_WINDOW)); };
  for (int s = 0; s < PanoramiXNumScreens; s++) {
    if (s == screen) continue;
    const WindowPtr other = copy(s);
    if (!other) continue;
    // Unobscured while partly hidden elsewhere is partly hidden; fully
    // hidden only once hidden on every screen.
    if (state == VisibilityUnobscured && other->visibility == VisibilityPartiallyObscured) return nullptr;
    if (state == VisibilityFullyObscured && other->visibility != VisibilityFullyObscured) return nullptr;
  }
  record->u.win.visibility = static_cast<uint8_t>(state);
  return copy(0);
}

void PanoramiXWindowUnrealized(WindowPtr window) {
  if (auto* record = static_cast<PanoramiXResource*>(LookupIDByType(window->drawable.id, XRT_WINDOW)))
    record->u.win.visibility = VisibilityNotViewable;
}

void PanoramiXInstallWindowReplacements() {
  for (const Replacement& r : kWindowReplacements) ProcVector[r.opcode] = r.proc;
}

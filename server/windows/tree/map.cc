// Mapping, unmapping and destroying windows, with their events; the
// realized and viewable flags of whole subtrees.
//
// Every walk over a subtree is a loop over the tree links, never recursion:
// a client may nest windows as deep as it likes.
#include <cstring>
#include <vector>

#include "os/os.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "windows/properties/property.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "windows/events/events.h"
#include "windows/input/inputhooks.h"
#include "windows/events/selection.h"
#include "windows/tree/winattr.h"
#include "windows/saver/screensaver.h"
#include "windows/tree/childindex.h"
#include "windows/tree/window.h"

namespace {

// The screen's save-under support when the server itself provides save-unders.
constexpr int ServerSaveUnders = 0x40;

bool ServerProvidesSaveUnders(ScreenPtr screen) {
  return screen->saveUnderSupport == ServerSaveUnders && screen->ChangeSaveUnder;
}

bool Selects(WindowPtr window, Mask mask) { return wAllEventMasks(window) & mask; }

// StructureNotify on the window or SubstructureNotify on its parent.
bool StructureSelected(WindowPtr window) {
  return Selects(window, StructureNotifyMask) || (window->parent && Selects(window->parent, SubstructureNotifyMask));
}

void SendStructureEvent(WindowPtr window, xEvent* event) {
  if (StructureSelected(window)) DeliverEvents(window, event, 1, nullptr);
}

void SendMapNotify(WindowPtr window) {
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = MapNotify;
  event.u.mapNotify.window = window->drawable.id;
  event.u.mapNotify.overrideRedirect = static_cast<uint8_t>(window->overrideRedirect);
  SendStructureEvent(window, &event);
}

void SendUnmapNotify(WindowPtr window, bool fromConfigure) {
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = UnmapNotify;
  event.u.unmapNotify.window = window->drawable.id;
  event.u.unmapNotify.fromConfigure = fromConfigure;
  SendStructureEvent(window, &event);
}

void SendDestroyNotify(WindowPtr window) {
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = DestroyNotify;
  event.u.destroyNotify.window = window->drawable.id;
  SendStructureEvent(window, &event);
}

// True when a window manager took the map request (the window stays
// unmapped until it maps it).
bool RedirectMapRequest(WindowPtr window, ClientPtr client) {
  WindowPtr parent = window->parent;
  if (window->overrideRedirect) return false;
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = MapRequest;
  event.u.mapRequest.window = window->drawable.id;
  // The leader of an application group takes its members' top-level map
  // requests, in the window manager's place, told the group in the parent
  // field.
  if (ClientPtr leader = GroupLeaderFor(window, parent, client)) {
    event.u.mapRequest.parent = XagId(clients[CLIENT_ID(window->drawable.id)]);
    TryClientEvents(leader, &event, 1, 0, 0, nullptr);
    return true;
  }
  if (!Selects(parent, SubstructureRedirectMask)) return false;
  event.u.mapRequest.parent = parent->drawable.id;
  return MaybeDeliverEventsToClient(parent, &event, 1, SubstructureRedirectMask, client) == 1;
}

// The next window of a pre-order walk of top's subtree after window, not
// entering window's children; null at the end.
WindowPtr NextSkippingChildren(WindowPtr top, WindowPtr window) {
  while (window != top && !window->nextSib) window = window->parent;
  return window == top ? nullptr : window->nextSib;
}

// One inferior of a window being destroyed: its resource entry goes (its
// delete procedure is not run again) and then the window itself.
void DestroyInferior(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  SendDestroyNotify(window);
  FreeResource(window->drawable.id, RT_WINDOW);
  if (window->viewable && window->saveUnder) deltaSaveUndersViewable--;
  window->viewable = 0;
  if (window->realized) {
    window->realized = 0;
    if (screen->UnrealizeWindow) screen->UnrealizeWindow(window);
  }
  FreeWindowResources(window);
  Xfree(window);
}

// Destroys every inferior of the window in post-order: the deepest first,
// siblings from top to bottom, each parent after its children.
void CrushTree(WindowPtr top) {
  WindowPtr child = top->firstChild;
  if (!child) return;
  // Every window whose children all go drops its index of them at once,
  // rather than each child leaving it in turn.
  DropChildIndex(top);
  for (;;) {
    while (child->firstChild) {
      DropChildIndex(child);
      child = child->firstChild;
    }
    for (;;) {
      WindowPtr parent = child->parent;
      WindowPtr next = child->nextSib;
      DestroyInferior(child);
      if (next) {
        child = next;
        break;
      }
      parent->firstChild = parent->lastChild = nullptr;
      if (parent == top) return;
      child = parent;
    }
  }
}

void UnlinkFromParent(WindowPtr window) {
  WindowPtr parent = window->parent;
  if (!parent) return;
  if (parent->firstChild == window) parent->firstChild = window->nextSib;
  if (parent->lastChild == window) parent->lastChild = window->prevSib;
  if (window->nextSib) window->nextSib->prevSib = window->prevSib;
  if (window->prevSib) window->prevSib->nextSib = window->nextSib;
}

}  // namespace

void RealizeTree(WindowPtr top) {
  ScreenPtr screen = top->drawable.pScreen;
  WindowPtr window = top;
  while (window) {
    if (!window->mapped) {
      window = NextSkippingChildren(top, window);
      continue;
    }
    window->realized = 1;
    if (window->saveUnder) deltaSaveUndersViewable++;
    window->viewable = window->drawable.c_class == InputOutput;
    if (window->viewable) ChildIndexPending(window);
    if (screen->RealizeWindow) screen->RealizeWindow(window);
    window = window->firstChild ? window->firstChild : NextSkippingChildren(top, window);
  }
}

void UnrealizeTree(WindowPtr top, bool fromConfigure) {
  ScreenPtr screen = top->drawable.pScreen;
  WindowPtr window = top;
  while (window) {
    if (!window->realized) {
      window = NextSkippingChildren(top, window);
      continue;
    }
    window->realized = 0;
    window->visibility = VisibilityNotViewable;
    if (!noPanoramiXExtension && screen->myNum == 0) PanoramiXWindowUnrealized(window);
    if (screen->UnrealizeWindow) screen->UnrealizeWindow(window);
    DeleteWindowFromAnyEvents(window, false);
    if (window->viewable) {
      if (window->saveUnder) deltaSaveUndersViewable--;
      window->viewable = 0;
      if (window->backStorage && screen->SaveDoomedAreas)
        screen->SaveDoomedAreas(window, &window->clipList, 0, 0);
      if (screen->MarkUnrealizedWindow) screen->MarkUnrealizedWindow(window, top, fromConfigure);
      window->drawable.serialNumber = NextSerialNumber();
    }
    window = window->firstChild ? window->firstChild : NextSkippingChildren(top, window);
  }
}

int MapWindow(WindowPtr window, ClientPtr client) {
  if (window->mapped) return Success;
  ScreenPtr screen = window->drawable.pScreen;
  WindowPtr parent = window->parent;
  // An untrusted client may not slip an input-only window over a trusted
  // client's windows.
  if (client->trustLevel != XSecurityClientTrusted && window->drawable.c_class == InputOnly && parent) {
    ClientPtr owner = clients[CLIENT_ID(parent->drawable.id)];
    if (!owner || owner->trustLevel == XSecurityClientTrusted) return Success;
  }
  if (!parent) {
    window->mapped = 1;
    window->realized = 1;
    window->viewable = window->drawable.c_class == InputOutput;
    if (screen->RealizeWindow) screen->RealizeWindow(window);
    if (screen->ClipNotify) screen->ClipNotify(window, 0, 0);
    if (screen->PostValidateTree) screen->PostValidateTree(nullptr, window, VTMap);
    if (screen->WindowExposures) {
      Region exposed;
      miRegionInit(&exposed, nullptr, 1);
      miRegionCopy(&exposed, &window->clipList);
      screen->WindowExposures(window, &exposed, nullptr);
      miRegionUninit(&exposed);
    }
    return Success;
  }
  if (RedirectMapRequest(window, client)) return Success;

  window->mapped = 1;
  SendMapNotify(window);
  if (!parent->realized) return Success;
  RealizeTree(window);
  if (window->viewable) {
    WindowPtr layer = window;
    const bool marked =
        screen->MarkOverlappedWindows && screen->MarkOverlappedWindows(window, window, &layer);
    if (!layer) layer = window;
    bool saveUnders = false;
    if (ServerProvidesSaveUnders(screen)) saveUnders = screen->ChangeSaveUnder(layer, window->nextSib);
    if (marked) {
      if (screen->ValidateTree) screen->ValidateTree(layer->parent, layer, VTMap);
      if (screen->HandleExposures) screen->HandleExposures(layer->parent);
    }
    if (saveUnders && screen->PostChangeSaveUnder) screen->PostChangeSaveUnder(layer, window->nextSib);
    if (marked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, layer, VTMap);
  }
  WindowsRestructured();
  return Success;
}

ClientPtr GroupLeaderFor(WindowPtr window, WindowPtr parent, ClientPtr requester) {
  if (window->overrideRedirect) return nullptr;
  ClientPtr owner = clients[CLIENT_ID(window->drawable.id)];
  if (!owner) return nullptr;
  ClientPtr leader = XagLeader(owner);
  if (!leader || leader == requester || !XagIsControlledRoot(owner, parent)) return nullptr;
  return leader;
}

int MapSubwindows(WindowPtr parent, ClientPtr client) {
  ScreenPtr screen = parent->drawable.pScreen;
  const bool redirect = Selects(parent, SubstructureRedirectMask);
  WindowPtr firstMapped = nullptr;
  std::vector<WindowPtr> shown;  // the children that became viewable, top first
  bool saveUnderWork = false;
  for (WindowPtr child = parent->firstChild; child; child = child->nextSib) {
    if (child->mapped) continue;
    if (redirect && !child->overrideRedirect && RedirectMapRequest(child, client)) continue;
    child->mapped = 1;
    SendMapNotify(child);
    if (!firstMapped) firstMapped = child;
    if (parent->realized) {
      RealizeTree(child);
      if (child->viewable) {
        shown.push_back(child);
        if (child->saveUnder && ServerProvidesSaveUnders(screen)) saveUnderWork = true;
      }
    }
  }
  if (!firstMapped) return Success;
  bool anyMarked = MarkShownChildren(screen, shown.data(), static_cast<int>(shown.size()));
  WindowPtr layer = screen->GetLayerWindow ? screen->GetLayerWindow(parent) : parent;
  if (layer->parent != parent) {
    if (screen->MarkWindow) screen->MarkWindow(layer);
    anyMarked = true;
    firstMapped = layer;
  }
  bool postSave = false;
  WindowPtr saveFirst = nullptr;
  if (anyMarked) {
    if (layer->parent == parent) {
      if (saveUnderWork && ServerProvidesSaveUnders(screen)) {
        for (WindowPtr child = parent->firstChild; child; child = child->nextSib) {
          const bool changed = screen->ChangeSaveUnder(child, child->nextSib);
          if (changed && !postSave) saveFirst = child->nextSib;
          postSave |= changed;
        }
      }
    } else if ((saveUnderWork || screen->saveUnderSupport == ServerSaveUnders) && screen->ChangeSaveUnder) {
      postSave = screen->ChangeSaveUnder(layer, layer);
      saveFirst = layer;
    }
    if (screen->ValidateTree) screen->ValidateTree(layer->parent, firstMapped, VTMap);
    if (screen->HandleExposures) screen->HandleExposures(layer->parent);
  }
  if (postSave && screen->PostChangeSaveUnder) screen->PostChangeSaveUnder(layer, saveFirst);
  if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, firstMapped, VTMap);
  WindowsRestructured();
  return Success;
}

int UnmapWindow(WindowPtr window, bool fromConfigure) {
  if (!window->mapped || !window->parent) return Success;
  ScreenPtr screen = window->drawable.pScreen;
  const bool wasRealized = window->realized;
  const bool wasViewable = window->viewable;
  SendUnmapNotify(window, fromConfigure);
  WindowPtr layer = window;
  if (wasViewable && !fromConfigure) {
    window->valdata = UnmapValData;
    ChildIndexPending(window);
    if (screen->MarkOverlappedWindows) screen->MarkOverlappedWindows(window, window->nextSib, &layer);
    if (!layer) layer = window;
    if (screen->MarkWindow) screen->MarkWindow(layer->parent);
  }
  window->mapped = 0;
  if (wasRealized) UnrealizeTree(window, fromConfigure);
  if (wasViewable) {
    if (!fromConfigure) {
      if (screen->ValidateTree) screen->ValidateTree(layer->parent, window, VTUnmap);
      if (screen->HandleExposures) screen->HandleExposures(layer->parent);
    }
    if (ServerProvidesSaveUnders(screen) && screen->ChangeSaveUnder(layer, window->nextSib) &&
        screen->PostChangeSaveUnder)
      screen->PostChangeSaveUnder(layer, window->nextSib);
    window->DIXsaveUnder = 0;
    if (!fromConfigure && screen->PostValidateTree) screen->PostValidateTree(layer->parent, window, VTUnmap);
  }
  if (wasRealized && !fromConfigure) WindowsRestructured();
  return Success;
}

int UnmapSubwindows(WindowPtr parent) {
  if (!parent->firstChild) return Success;
  ScreenPtr screen = parent->drawable.pScreen;
  const bool wasRealized = parent->realized;
  const bool wasViewable = parent->viewable;
  WindowPtr layer = wasViewable && screen->GetLayerWindow ? screen->GetLayerWindow(parent) : parent;
  WindowPtr head = RealChildHead(parent);
  bool anyMarked = false;
  for (WindowPtr child = parent->lastChild; child != head; child = child->prevSib) {
    if (!child->mapped) continue;
    SendUnmapNotify(child, false);
    if (child->viewable) {
      child->valdata = UnmapValData;
      ChildIndexPending(child);
      anyMarked = true;
    }
    child->mapped = 0;
    if (child->realized) UnrealizeTree(child, false);
    if (wasViewable) {
      child->DIXsaveUnder = 0;
      if (child->backStorage && screen->SaveDoomedAreas) screen->SaveDoomedAreas(child, &child->clipList, 0, 0);
    }
  }
  if (wasViewable) {
    if (anyMarked) {
      WindowPtr start = head;
      if (layer->parent == parent) {
        if (screen->MarkWindow) screen->MarkWindow(parent);
      } else {
        if (screen->MarkOverlappedWindows) screen->MarkOverlappedWindows(parent, layer, nullptr);
        if (screen->MarkWindow) {
          screen->MarkWindow(layer->parent);
          for (WindowPtr w = parent; w != layer->parent; w = w->parent) screen->MarkWindow(w);
        }
        start = parent->firstChild;
      }
      if (screen->ValidateTree) screen->ValidateTree(layer->parent, start, VTUnmap);
      if (screen->HandleExposures) screen->HandleExposures(layer->parent);
    }
    if (ServerProvidesSaveUnders(screen) && screen->ChangeSaveUnder(layer, layer) && screen->PostChangeSaveUnder)
      screen->PostChangeSaveUnder(layer, layer);
    if (anyMarked && screen->PostValidateTree) screen->PostValidateTree(layer->parent, head, VTUnmap);
  }
  if (wasRealized) WindowsRestructured();
  return Success;
}

int DestroySubwindows(WindowPtr parent, ClientPtr) {
  // Unmapping them all first lets the screen recompute the clips once.
  UnmapSubwindows(parent);
  // They all go: the index of them goes first, in one step.
  DropChildIndex(parent);
  // Bottom first, each with its own DestroyNotify. A child that is not in
  // the resource database would stay: the loop stops rather than spin.
  while (WindowPtr child = parent->lastChild) {
    FreeResource(child->drawable.id, RT_NONE);
    if (parent->lastChild == child) break;
  }
  return Success;
}

int DeleteWindow(void* value, XID id) {
  auto* window = static_cast<WindowPtr>(value);
  UnmapWindow(window, false);
  CrushTree(window);
  WindowPtr parent = window->parent;
  if (id && parent) SendDestroyNotify(window);
  FreeWindowResources(window);
  if (parent) {
    UnlinkFromParent(window);
  } else if (WindowTable && WindowTable[window->drawable.pScreen->myNum] == window) {
    WindowTable[window->drawable.pScreen->myNum] = nullptr;
  }
  Xfree(window);
  return Success;
}

void FreeWindowResources(WindowPtr window) {
  ScreenPtr screen = window->drawable.pScreen;
  DeleteWindowFromAnySaveSet(window);
  DeleteWindowFromAnySelections(window);
  ScreenSaverWindowGone(window);
  DeleteWindowFromAnyEvents(window, true);
  miRegionUninit(&window->clipList);
  miRegionUninit(&window->winSize);
  miRegionUninit(&window->borderClip);
  miRegionUninit(&window->borderSize);
  if (window->optional) {
    if (window->optional->boundingShape) miRegionDestroy(window->optional->boundingShape);
    if (window->optional->clipShape) miRegionDestroy(window->optional->clipShape);
    window->optional->boundingShape = window->optional->clipShape = nullptr;
  }
  ReleaseWindowPixmaps(window);
  DeleteAllWindowProperties(window);
  if (screen->DestroyWindow) screen->DestroyWindow(window);
  DisposeWindowOptional(window);
  ChildIndexUnlinking(window);
  DropChildIndex(window);
}

void SendVisibilityNotify(WindowPtr window) {
  // With XINERAMA the client hears of the window's visibility over all its
  // copies, on screen 0's.
  WindowPtr target = noPanoramiXExtension ? window : PanoramiXVisibilityWindow(window);
  if (!target) return;
  xEvent event;
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = VisibilityNotify;
  event.u.visibility.window = target->drawable.id;
  event.u.visibility.state = static_cast<uint8_t>(window->visibility);
  DeliverEvents(target, &event, 1, nullptr);
}

RegionPtr NotClippedByChildren(WindowPtr window) {
  RegionPtr region = miRegionCreate(nullptr, 1);
  if (region && (window->parent || !RealChildHead(window)))
    miIntersect(region, &window->borderClip, &window->winSize);
  return region;
}

bool PointInWindowIsVisible(WindowPtr window, int x, int y) {
  Box box;
  return window->realized && miPointInRegion(&window->borderClip, x, y, &box);
}

bool VisibleBoundingBoxFromPoint(WindowPtr window, int x, int y, BoxPtr box) {
  return window->realized && miPointInRegion(&window->clipList, x, y, box);
}

// ---- Requests -------------------------------------------------------------------

namespace {

// The requests that name one window and act on it.
template <int (*Act)(WindowPtr, ClientPtr), Mask Access>
int WindowRequest(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, Access);
  if (!window) return BadWindow;
  Act(window, client);
  return client->closeException;
}

int DestroyOne(WindowPtr window, ClientPtr) {
  // A root window stays, without error.
  if (window->parent) FreeResource(window->drawable.id, RT_NONE);
  return Success;
}
int UnmapOne(WindowPtr window, ClientPtr) { return UnmapWindow(window, false); }
int UnmapChildren(WindowPtr window, ClientPtr) { return UnmapSubwindows(window); }

}  // namespace

int ProcDestroyWindow(ClientPtr client) { return WindowRequest<DestroyOne, SecurityDestroyAccess>(client); }
int ProcDestroySubwindows(ClientPtr client) {
  return WindowRequest<DestroySubwindows, SecurityDestroyAccess>(client);
}
int ProcMapWindow(ClientPtr client) { return WindowRequest<MapWindow, SecurityReadAccess>(client); }
int ProcMapSubwindows(ClientPtr client) { return WindowRequest<MapSubwindows, SecurityReadAccess>(client); }
int ProcUnmapWindow(ClientPtr client) { return WindowRequest<UnmapOne, SecurityReadAccess>(client); }
int ProcUnmapSubwindows(ClientPtr client) { return WindowRequest<UnmapChildren, SecurityReadAccess>(client); }

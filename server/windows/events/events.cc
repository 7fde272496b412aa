// Event delivery: the filters that map event types to the mask bits that
// select them, delivery to the clients of one window, and the last step
// before a client's output buffer.
#include "windows/events/events.h"

#include <cstring>

#include "os/cmdline.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/events/focus.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xihooks.h"
#include "windows/tree/window.h"

namespace {

constexpr Mask kInitialFilters[128] = {
    NoSuchEvent,  // 0 error
    NoSuchEvent,  // 1 reply
    0x1,          // KeyPress
    0x2,          // KeyRelease
    0x4,          // ButtonPress
    0x8,          // ButtonRelease
    0x40,         // MotionNotify
    0x10,         // EnterNotify
    0x20,         // LeaveNotify
    0x200000,     // FocusIn
    0x200000,     // FocusOut
    0x4000,       // KeymapNotify
    0x8000,       // Expose
    0,            // GraphicsExpose
    0,            // NoExpose
    0x10000,      // VisibilityNotify
    0x80000,      // CreateNotify
    0xa0000,      // DestroyNotify
    0xa0000,      // UnmapNotify
    0xa0000,      // MapNotify
    0x100000,     // MapRequest
    0xa0000,      // ReparentNotify
    0xa0000,      // ConfigureNotify
    0x100000,     // ConfigureRequest
    0xa0000,      // GravityNotify
    0x40000,      // ResizeRequest
    0xa0000,      // CirculateNotify
    0x100000,     // CirculateRequest
    0x400000,     // PropertyNotify
    0,            // SelectionClear
    0,            // SelectionRequest
    0,            // SelectionNotify
    0x800000,     // ColormapNotify
    0,            // ClientMessage
    0,            // MappingNotify
};


// Event types that raise the receiving client's scheduling priority.
uint32_t criticalEvents[4] = {(1u << KeyPress) | (1u << KeyRelease) | (1u << ButtonPress) | (1u << ButtonRelease) |
                              (1u << MotionNotify)};

bool IsCritical(int type) { return criticalEvents[type >> 5] & (1u << (type & 31)); }

ClientPtr WindowClient(WindowPtr window) { return clients[CLIENT_ID(window->drawable.id)]; }

}  // namespace

Mask filters[128];
Mask lastEventMask = OwnerGrabButtonMask;
Mask DontPropagateMasks[8];
int DontPropagateRefCnts[8];

Mask wDontPropagateMask(const WindowRecord* window) {
  if (window->dontPropagate) return DontPropagateMasks[window->dontPropagate];
  return window->optional ? window->optional->dontPropagateMask : 0;
}

void SetMaskForEvent(Mask mask, int event) {
  if (event < LASTEvent || event >= MAXEVENTS) FatalError("SetMaskForEvent: bogus event number");
  filters[event] = mask;
}

void SetCriticalEvent(int event) {
  if (event >= MAXEVENTS) FatalError("SetCriticalEvent: bogus event number");
  criticalEvents[event >> 5] |= 1u << (event & 31);
}

void InitEvents() {
  static bool filtersSet;
  if (!filtersSet) {
    std::memcpy(filters, kInitialFilters, sizeof(filters));
    filtersSet = true;
  }
  filters[MotionNotify] = PointerMotionMask;
  lastEventMask = OwnerGrabButtonMask;
  for (int i = 0; i < 8; i++) {
    DontPropagateMasks[i] = 0;
    DontPropagateRefCnts[i] = 0;
  }
  SetMotionHintWindow(nullptr);
  // Each generation's clock starts now, and so does its idle time.
  currentTime.months = 0;
  currentTime.milliseconds = GetTimeInMillis();
  lastDeviceEventTime = currentTime;
  // Events still queued for frozen devices die with the generation.
  FreeQueuedEvents();
  InitSprite();
}

void CloseDownEvents() {
  CloseDownSprite();
}

int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab) {
  if (!client || client == serverClient || client->gone) return 0;
  if (filter != CantBeFiltered && !(mask & filter)) return 0;
  if (grab && !GrabBelongsTo(grab, client)) return -1;
  // A sent MotionNotify keeps the detail its sender gave it.
  if (events->u.u.type == MotionNotify) {
    if (mask & PointerMotionHintMask) {
      // A hint is already outstanding at this window: the client asks for
      // the pointer before it hears of motion there again.
      WindowPtr hint = MotionHintWindow();
      if ((hint ? hint->drawable.id : None) == events->u.keyButtonPointer.event) return 1;
      events->u.u.detail = NotifyHint;
    } else {
      events->u.u.detail = NotifyNormal;
    }
  }
  const int type = events->u.u.type & 0177;
  if (type != KeymapNotify) {
    for (int i = 0; i < count; i++) events[i].u.u.sequenceNumber = static_cast<uint16_t>(client->sequence);
  }
  if (IsCritical(type)) {
    if (client->schedPriority < SMART_MAX_PRIORITY) client->schedPriority++;
    SetCriticalOutputPending();
  }
  WriteEventsToClient(client, count, events);
  return 1;
}

int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int maskIndex) {
  const int type = events->u.u.type;
  int deliveries = 0;
  int refusals = 0;
  ClientPtr deliveredTo = nullptr;
  Mask deliveryMask = 0;
  auto tally = [&](int result, ClientPtr client, Mask mask) {
    if (result > 0) {
      deliveries++;
      deliveredTo = client;
      deliveryMask = mask;
    } else if (result < 0) {
      refusals++;
    }
  };
  // Extension events are selected through the input extension's own masks.
  if (filter != CantBeFiltered && (type & 0x40))
    return xiDeliveryHooks ? xiDeliveryHooks->deliverToWindow(window, events, count, filter, grab, maskIndex) : 0;
  {
    if (filter != CantBeFiltered && !(wAllEventMasks(window) & filter)) return 0;
    ClientPtr owner = WindowClient(window);
    tally(TryClientEvents(owner, events, count, window->eventMask, filter, grab), owner, window->eventMask);
    if (filter != CantBeFiltered && window->optional) {
      for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
        ClientPtr client = clients[CLIENT_ID(other->resource)];
        tally(TryClientEvents(client, events, count, other->mask, filter, grab), client, other->mask);
      }
    }
  }
  if (deliveries) {
    if (type == ButtonPress && !grab)
      ActivateImplicitGrab(window, deliveredTo, deliveryMask);
    else if (type == MotionNotify)
      SetMotionHintWindow(window);
  }
  return deliveries ? deliveries : -refusals;
}

namespace {
// With XINERAMA the windows of the other screens are copies of screen 0's:
// their redirects are answered as taken, and their structure events are
// not sent, so that a client hears of each change once, from screen 0.
bool OnCopyScreen(WindowPtr window) { return !noPanoramiXExtension && window->drawable.pScreen->myNum != 0; }
int TakenOnCopyScreen(ClientPtr client) { return client && client != serverClient && !client->gone ? 1 : 0; }
}  // namespace

int MaybeDeliverEventsToClient(WindowPtr window, xEvent* events, int count, Mask filter, ClientPtr dontClient) {
  if (window->eventMask & filter) {
    ClientPtr owner = WindowClient(window);
    if (owner == dontClient) return 0;
    if (OnCopyScreen(window)) return TakenOnCopyScreen(owner);
    return TryClientEvents(owner, events, count, window->eventMask, filter, nullptr);
  }
  if (window->optional) {
    for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
      if (!(other->mask & filter)) continue;
      ClientPtr client = clients[CLIENT_ID(other->resource)];
      if (client == dontClient) return 0;
      if (OnCopyScreen(window)) return TakenOnCopyScreen(client);
      return TryClientEvents(client, events, count, other->mask, filter, nullptr);
    }
  }
  return 2;
}

int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent) {
  if (OnCopyScreen(window)) return count;
  if (count == 0) return 0;
  const int type = events->u.u.type & 0177;
  const Mask filter = filters[type];
  if ((filter & SubstructureNotifyMask) && type != CreateNotify) events->u.destroyNotify.event = window->drawable.id;
  if (filter != (StructureNotifyMask | SubstructureNotifyMask))
    return DeliverEventsToWindow(window, events, count, filter, nullptr, 0);
  int deliveries = DeliverEventsToWindow(window, events, count, StructureNotifyMask, nullptr, 0);
  if (window->parent) {
    events->u.destroyNotify.event = window->parent->drawable.id;
    deliveries += DeliverEventsToWindow(window->parent, events, count, SubstructureNotifyMask, nullptr, 0);
    if (type == ReparentNotify && otherParent) {
      events->u.destroyNotify.event = otherParent->drawable.id;
      deliveries += DeliverEventsToWindow(otherParent, events, count, SubstructureNotifyMask, nullptr, 0);
    }
  }
  return deliveries;
}

// ---- Device events ---------------------------------------------------------------

void FixUpEventFromWindow(xEvent* event, WindowPtr window, XID child, bool calcChild) {
  if (calcChild) {
    // The child of the window on the way up from the window under the pointer.
    child = None;
    for (WindowPtr w = GetSpriteWindow(); w; w = w->parent) {
      if (w == window) break;
      if (w->parent == window) {
        child = w->drawable.id;
        break;
      }
    }
  }
  WindowPtr root = GetCurrentRootWindow();
  event->u.keyButtonPointer.root = root->drawable.id;
  event->u.keyButtonPointer.event = window->drawable.id;
  if (root->drawable.pScreen == window->drawable.pScreen) {
    event->u.keyButtonPointer.sameScreen = 1;
    event->u.keyButtonPointer.child = child;
    event->u.keyButtonPointer.eventX = static_cast<int16_t>(event->u.keyButtonPointer.rootX - window->drawable.x);
    event->u.keyButtonPointer.eventY = static_cast<int16_t>(event->u.keyButtonPointer.rootY - window->drawable.y);
  } else {
    event->u.keyButtonPointer.sameScreen = 0;
    event->u.keyButtonPointer.child = None;
    event->u.keyButtonPointer.eventX = 0;
    event->u.keyButtonPointer.eventY = 0;
  }
}

int DeliverDeviceEvents(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr device,
                        int count) {
  const int type = event->u.u.type;
  // Extension events propagate through the input extension's masks.
  if (type & 0x40)
    return xiDeliveryHooks ? xiDeliveryHooks->deliverDeviceEvents(window, event, grab, stopAt, device, count) : 0;
  const Mask filter = filters[type & 0177];
  // Nobody on the way to the root wants it.
  if (!(filter & window->deliverableEvents)) return 0;
  XID child = None;
  for (WindowPtr w = window; w; w = w->parent) {
    if (wAllEventMasks(w) & filter) {
      FixUpEventFromWindow(event, w, child, false);
      const int deliveries = DeliverEventsToWindow(w, event, count, filter, grab, 0);
      if (deliveries > 0) return deliveries;
      if (deliveries < 0) return 0;
    }
    if (w == stopAt || (filter & wDontPropagateMask(w))) return 0;
    child = w->drawable.id;
  }
  return 0;
}

void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count) {
  WindowPtr focus = CoreFocusWindow();
  if (focus == NoneWin) return;
  if (focus == PointerRootWin) {
    DeliverDeviceEvents(window, event, nullptr, nullptr, keyboard, count);
    return;
  }
  bool focusAbovePointer = false;
  for (WindowPtr w = window; w; w = w->parent)
    if (w == focus) {
      focusAbovePointer = true;
      break;
    }
  if (focusAbovePointer && DeliverDeviceEvents(window, event, nullptr, focus, keyboard, count)) return;
  FixUpEventFromWindow(event, focus, None, false);
  DeliverEventsToWindow(focus, event, count, filters[event->u.u.type & 0177], nullptr, 0);
}

Mask EventMaskForClient(WindowPtr window, ClientPtr client) {
  if (WindowClient(window) == client) return window->eventMask;
  if (window->optional) {
    for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
      if (CLIENT_ID(other->resource) == client->index) return other->mask;
  }
  return 0;
}

// ---- Selections ---------------------------------------------------------------

namespace {

bool IsWindowClient(WindowPtr window, ClientPtr client) {
  return CLIENT_ID(window->drawable.id) == client->index;
}

}  // namespace

int EventSelectForWindow(WindowPtr window, ClientPtr client, Mask mask) {
  if (mask & ~AllEventMasks) {
    client->errorValue = mask;
    return BadValue;
  }
  const Mask check = mask & AtMostOneClient;
  if (check & wAllEventMasks(window)) {
    if (!IsWindowClient(window, client) && (check & window->eventMask)) return BadAccess;
    if (window->optional) {
      for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
        if (CLIENT_ID(other->resource) != client->index && (other->mask & check))
          return BadAccess;
    }
  }
  Mask oldMask = 0;
  if (IsWindowClient(window, client)) {
    oldMask = window->eventMask;
    window->eventMask = mask;
  } else {
    OtherClientsPtr found = nullptr;
    if (window->optional) {
      for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
        if (CLIENT_ID(other->resource) == client->index) {
          found = other;
          break;
        }
    }
    if (found) {
      if (mask == 0) {
        // Unlinks and frees the record, and recomputes the masks.
        FreeResource(found->resource, RT_NONE);
        return Success;
      }
      oldMask = found->mask;
      found->mask = mask;
    } else {
      if (!MakeWindowOptional(window)) return BadAlloc;
      auto* other = static_cast<OtherClientsPtr>(Xalloc(sizeof(OtherClientsRec)));
      if (!other) return BadAlloc;
      other->mask = mask;
      other->resource = FakeClientID(client->index);
      other->next = window->optional->otherClients;
      window->optional->otherClients = other;
      // On failure the resource system has already unlinked and freed the
      // record through OtherClientGone.
      if (!AddResource(other->resource, RT_OTHERCLIENT, window)) return BadAlloc;
    }
  }
  // A client that newly asks for hints here starts with none outstanding.
  if (MotionHintWindow() == window && (mask & PointerMotionHintMask) && !(oldMask & PointerMotionHintMask) &&
      !PointerIsGrabbed())
    SetMotionHintWindow(nullptr);
  RecalculateDeliverableEvents(window);
  return Success;
}

int EventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, bool* checkOptional) {
  if ((mask & ~PropagateMask) && !permitOldBugs) {
    client->errorValue = mask;
    return BadValue;
  }
  const unsigned previous = window->dontPropagate;
  if (previous) DontPropagateRefCnts[previous]--;
  int taken = mask ? -1 : 0;
  if (mask) {
    int freeIndex = 0;
    for (int i = 7; i > 0; i--) {
      if (DontPropagateRefCnts[i] == 0) {
        freeIndex = i;
      } else if (DontPropagateMasks[i] == mask) {
        taken = i;
        break;
      }
    }
    if (taken < 0 && freeIndex) {
      DontPropagateMasks[freeIndex] = mask;
      taken = freeIndex;
    }
  }
  if (taken >= 0) {
    window->dontPropagate = static_cast<unsigned>(taken);
    if (taken) DontPropagateRefCnts[taken]++;
    if (window->optional) {
      window->optional->dontPropagateMask = mask;
      *checkOptional = true;
    }
  } else {
    if (!window->optional && !MakeWindowOptional(window)) {
      if (previous) DontPropagateRefCnts[previous]++;
      return BadAlloc;
    }
    window->dontPropagate = 0;
    window->optional->dontPropagateMask = mask;
  }
  RecalculateDeliverableEvents(window);
  return Success;
}

// A pre-order walk by the tree links rather than recursion: a client may
// nest windows as deep as it likes, and no call stack should follow it.
void RecalculateDeliverableEvents(WindowPtr window) {
  WindowPtr w = window;
  for (;;) {
    if (w->optional) {
      Mask others = 0;
      for (OtherClientsPtr other = w->optional->otherClients; other; other = other->next) others |= other->mask;
      w->optional->otherEventMasks = others;
    }
    Mask deliverable = wAllEventMasks(w);
    if (w->parent) deliverable |= w->parent->deliverableEvents & PropagateMask & ~wDontPropagateMask(w);
    // Only the propagating events (the low 16 bits) are asked about.
    w->deliverableEvents = static_cast<uint16_t>(deliverable);
    if (w->firstChild) {
      w = w->firstChild;
      continue;
    }
    while (w != window && !w->nextSib) w = w->parent;
    if (w == window) return;
    w = w->nextSib;
  }
}

// ---- SendEvent --------------------------------------------------------------------

namespace {

// True when ancestor is a strict ancestor of the window.
bool IsStrictAncestor(WindowPtr ancestor, WindowPtr window) {
  for (WindowPtr w = window->parent; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

}  // namespace

int ProcSendEvent(ClientPtr client) {
  auto* stuff = RequestExact<xSendEventReq>(client);
  if (!stuff) return BadLength;
  const unsigned type = stuff->event.u.u.type;
  if (type > X_Reply && type < static_cast<unsigned>(LASTEvent)) {
    if (type == ClientMessage && !permitOldBugs) {
      const unsigned format = stuff->event.u.u.detail;
      if (format != 8 && format != 16 && format != 32) {
        client->errorValue = format;
        return BadValue;
      }
    }
  } else if (!(type >= 64 && type < static_cast<unsigned>(lastEvent))) {
    client->errorValue = type;
    return BadValue;
  }
  // An event that could not be swapped for a client of the other byte
  // order is refused whatever the sender's order: otherwise a client of
  // the server's order could send what no receiver can read.
  if (!EventSwapVector[type] || EventSwapVector[type] == NotImplemented) {
    client->errorValue = type;
    return BadValue;
  }
  if ((stuff->eventMask & ~AllEventMasks) && !permitOldBugs) {
    client->errorValue = stuff->eventMask;
    return BadValue;
  }
  WindowPtr destination;
  WindowPtr effectiveFocus = nullptr;  // the window propagation stops at
  if (stuff->destination == PointerWindow) {
    destination = GetSpriteWindow();
  } else if (stuff->destination == InputFocus) {
    WindowPtr focus = CoreFocusWindow();
    if (focus == NoneWin) return Success;
    if (focus == PointerRootWin) focus = GetCurrentRootWindow();
    WindowPtr pointerWindow = GetSpriteWindow();
    destination = IsStrictAncestor(focus, pointerWindow) ? pointerWindow : focus;
    effectiveFocus = focus;
  } else {
    destination = SecurityLookupWindow(stuff->destination, client, SecurityReadAccess);
  }
  if (!destination) return BadWindow;
  if (stuff->propagate != 0 && stuff->propagate != 1) {
    client->errorValue = stuff->propagate;
    return BadValue;
  }
  stuff->event.u.u.type = static_cast<uint8_t>(type | SendEventBit);
  if (!stuff->propagate) {
    // The mask is the filter: a mask of 0 reaches the window's creator only.
    DeliverEventsToWindow(destination, &stuff->event, 1, stuff->eventMask, nullptr, 0);
    return Success;
  }
  Mask mask = stuff->eventMask;
  for (WindowPtr w = destination; w; w = w->parent) {
    if (DeliverEventsToWindow(w, &stuff->event, 1, mask, nullptr, 0) > 0) break;
    if (w == effectiveFocus) break;
    mask &= ~wDontPropagateMask(w);
    if (!mask) break;
  }
  return Success;
}

// ---- The input extension's delivery -----------------------------------------------------

const XIDeliveryHooks* xiDeliveryHooks = nullptr;

void SetXIDeliveryHooks(const XIDeliveryHooks* hooks) { xiDeliveryHooks = hooks; }

// Event delivery: the filters that map event types to the mask bits that
// select them, delivery to the clients of one window, and the last step
// before a client's output buffer.
#include "windows/events.h"

#include <cstring>

#include "os/cmdline.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "os/io.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/window.h"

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
}

void CloseDownEvents() {}

void WriteEventsToClient(ClientPtr client, int count, xEvent* events) {
  if (count <= 0) return;
  EventInfo info{client, events, count};
  CallCallbacks(&EventCallback, &info);
  if (!client->swapped) {
    WriteToClient(client, count * static_cast<int>(sizeof(xEvent)), reinterpret_cast<const char*>(events));
    return;
  }
  for (int i = 0; i < count; i++) {
    const int type = events[i].u.u.type & 0177;
    EventSwapPtr swap = EventSwapVector[type];
    if (swap == NotImplemented) {
      // Never send an event in the wrong byte order: close the client.
      ErrorF("client %d: event type %d cannot be byte-swapped; closing the client\n", client->index, type);
      MarkClientException(client);
      return;
    }
    xEvent swapped;
    swap(&events[i], &swapped);
    WriteToClient(client, sizeof(xEvent), reinterpret_cast<const char*>(&swapped));
  }
}

int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab) {
  if (!client || client == serverClient || client->gone) return 0;
  if (filter != CantBeFiltered && !(mask & filter)) return 0;
  (void)grab;  // grabs arrive with the input devices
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

int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int) {
  // Extension events are selected through the extension's own masks, which
  // arrive with the input extension: nobody selects them yet.
  if (filter != CantBeFiltered && (events->u.u.type & 0x40)) return 0;
  if (filter != CantBeFiltered && !((window->eventMask | wOtherEventMasks(window)) & filter)) return 0;
  int deliveries = 0;
  int refusals = 0;
  const int owner = TryClientEvents(WindowClient(window), events, count, window->eventMask, filter, grab);
  if (owner > 0)
    deliveries++;
  else if (owner < 0)
    refusals++;
  if (filter != CantBeFiltered && window->optional) {
    for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next) {
      const int r = TryClientEvents(clients[CLIENT_ID(other->resource)], events, count, other->mask, filter, grab);
      if (r > 0)
        deliveries++;
      else if (r < 0)
        refusals++;
    }
  }
  // The implicit grab of a ButtonPress and the motion-hint window arrive
  // with the pointer device.
  return deliveries ? deliveries : -refusals;
}

int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent) {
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
  if (check & (window->eventMask | wOtherEventMasks(window))) {
    if (!IsWindowClient(window, client) && (check & window->eventMask)) return BadAccess;
    if (window->optional) {
      for (OtherClientsPtr other = window->optional->otherClients; other; other = other->next)
        if (CLIENT_ID(other->resource) != client->index && (other->mask & check))
          return BadAccess;
    }
  }
  if (IsWindowClient(window, client)) {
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
  // The pointer's motion-hint window arrives with the pointer device.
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

void RecalculateDeliverableEvents(WindowPtr window) {
  WindowPtr w = window;
  for (;;) {
    if (w->optional) {
      Mask others = 0;
      for (OtherClientsPtr other = w->optional->otherClients; other; other = other->next) others |= other->mask;
      w->optional->otherEventMasks = others;
    }
    Mask deliverable = w->eventMask | wOtherEventMasks(w);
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
  if ((stuff->eventMask & ~AllEventMasks) && !permitOldBugs) {
    client->errorValue = stuff->eventMask;
    return BadValue;
  }
  // Without a pointer, the window under it is the first screen's root; the
  // focus stays PointerRoot, which is that root too.
  WindowPtr destination;
  WindowPtr effectiveFocus = nullptr;
  if (stuff->destination == PointerWindow) {
    destination = WindowTable[0];
  } else if (stuff->destination == InputFocus) {
    destination = effectiveFocus = WindowTable[0];
  } else {
    destination = LookupWindow(stuff->destination, client);
  }
  if (!destination) return BadWindow;
  if (stuff->propagate != 0 && stuff->propagate != 1) {
    client->errorValue = stuff->propagate;
    return BadValue;
  }
  stuff->event.u.u.type = static_cast<uint8_t>(type | SendEventBit);
  if (!stuff->propagate) {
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

// Event delivery: the event filters, writing events to clients and the
// delivery of server-made events to the clients of a window.
#pragma once

#include "core/client.h"
#include "core/misc.h"

struct xEvent;
struct GrabRec;
using GrabPtr = GrabRec*;

// One client's selection on a window that the client did not create; the
// window's optional record lists them, newest first.
struct OtherClientsRec {
  OtherClientsRec* next;
  XID resource;  // made with FakeClientID for the selecting client
  Mask mask;
};
using OtherClientsPtr = OtherClientsRec*;

// Per event type, the event-mask bit that selects it.
extern Mask filters[128];
// An event type that no mask selects.
inline constexpr Mask NoSuchEvent = 0x80000000;
inline constexpr Mask CantBeFiltered = 0;

// Per-generation set-up and final clean-up of the event state.
void InitEvents();
void CloseDownEvents();

// Writes events to one client: the event callback, then one write, or a
// swapped copy of each event for a client of the other byte order.
void WriteEventsToClient(ClientPtr client, int count, xEvent* events);
// 1 delivered, 0 not wanted, -1 refused because a grab belongs to another
// client.
int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab);
// Deliveries to the selecting clients of one window; when none, 0 or the
// negative count of refusals.
int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int maskIndex);
// Server-made events; the number of deliveries.
int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent);
// The mask the client has selected on the window.
Mask EventMaskForClient(WindowPtr window, ClientPtr client);
void SetMaskForEvent(Mask mask, int event);
void SetCriticalEvent(int event);

// Event delivery: the event filters, writing events to clients and the
// delivery of server-made events to the clients of a window.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

struct xEvent;
struct GrabRec;
using GrabPtr = GrabRec*;
struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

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

// 1 delivered, 0 not wanted, -1 refused because a grab belongs to another
// client.
int TryClientEvents(ClientPtr client, xEvent* events, int count, Mask mask, Mask filter, GrabPtr grab);
// Deliveries to the selecting clients of one window; when none, 0 or the
// negative count of refusals.
int DeliverEventsToWindow(WindowPtr window, xEvent* events, int count, Mask filter, GrabPtr grab, int maskIndex);
// Redirect events (MapRequest, ConfigureRequest, CirculateRequest): to the
// one client selecting the filter on the window, unless that is dontClient
// (then 0). 1 delivered, 0 not, 2 nobody selects it.
int MaybeDeliverEventsToClient(WindowPtr window, xEvent* events, int count, Mask filter, ClientPtr dontClient);
// Sets the window-relative fields of a device event for delivery to the
// window: root, event window, same-screen, child (found from the window
// under the pointer when calcChild) and event x, y.
void FixUpEventFromWindow(xEvent* event, WindowPtr window, XID child, bool calcChild);
// Propagates a device event up from the window to the first window where
// a client wants it, stopping after stopAt, at a do-not-propagate mask that
// holds the event, or where a grab refused it. Deliveries, or 0.
int DeliverDeviceEvents(WindowPtr window, xEvent* event, GrabPtr grab, WindowPtr stopAt, DeviceIntPtr device, int count);
// A keyboard event: to the focus, or through the window under the pointer
// when that is inside the focus.
void DeliverFocusedEvent(DeviceIntPtr keyboard, xEvent* event, WindowPtr window, int count);
// Server-made events; the number of deliveries.
int DeliverEvents(WindowPtr window, xEvent* events, int count, WindowPtr otherParent);
// The mask the client has selected on the window.
Mask EventMaskForClient(WindowPtr window, ClientPtr client);
void SetMaskForEvent(Mask mask, int event);

// Every event-mask bit up to OwnerGrabButtonMask; higher bits are BadValue.
inline constexpr Mask AllEventMasks = 0x01ffffff;
// The events that propagate, and the only bits a do-not-propagate mask holds.
inline constexpr Mask PropagateMask = 0x3f4f;
// SubstructureRedirect, ResizeRedirect, ButtonPress: one client per window.
inline constexpr Mask AtMostOneClient = 0x140004;
// The highest event-mask bit; reset each generation.
extern Mask lastEventMask;

// Shared do-not-propagate masks: entry 0 is always 0; entries 1-7 are shared
// among windows (their reference counts say how many), a window with index 0
// takes its mask from its optional record.
extern Mask DontPropagateMasks[8];
extern int DontPropagateRefCnts[8];
// The window's do-not-propagate mask, wherever it is kept.
Mask wDontPropagateMask(const WindowRecord* window);

// The client's selection on the window: the creator's own mask, or an
// other-client record. Success, BadValue, BadAccess or BadAlloc.
int EventSelectForWindow(WindowPtr window, ClientPtr client, Mask mask);
// The do-not-propagate attribute. Success, BadValue or BadAlloc;
// *checkOptional is set when the optional record changed.
int EventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, bool* checkOptional);
// Recomputes otherEventMasks and deliverableEvents of the window and its
// descendants, parents first.
void RecalculateDeliverableEvents(WindowPtr window);
// The SendEvent request.
int ProcSendEvent(ClientPtr client);
void SetCriticalEvent(int event);

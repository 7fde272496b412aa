// The request loop: request vectors, the smart scheduler, the error event,
// and the hooks that extensions reach into (callback lists and their call
// data, the server grab and the selection table).
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "proto/misc.h"

// Bits of dispatchException.
enum : int {
  DE_RESET = 1,
  DE_TERMINATE = 2,
  DE_PRIORITYCHANGE = 4,
};

// Set from signal handlers, read by the request loop. Its bits are set and
// cleared with atomic read-modify-writes (|=, &=): a plain read then write
// in the loop would lose a bit that a signal set in between (a lost
// DE_TERMINATE leaves the server running after SIGTERM).
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers need a lock-free flag");
extern std::atomic<int> dispatchException;
extern volatile sig_atomic_t isItTimeToYield;

// The input check: device events are pending while the two pointed-to ints
// differ. The back end points them at the head and tail of its event ring,
// which other threads advance without a lock; a stale read only delays the
// processing of input by one step. Null pointers mean "never pending".
extern const volatile int* checkForInput[2];

inline void SetInputCheck(const volatile int* c0, const volatile int* c1) {
  checkForInput[0] = c0;
  checkForInput[1] = c1;
}

// Whether the two words differ. They are read as atomic words, since the
// producers run on other threads (a plain read would be a data race).
inline bool InputWordsDiffer(const volatile int* c0, const volatile int* c1) {
  return __atomic_load_n(c0, __ATOMIC_RELAXED) != __atomic_load_n(c1, __ATOMIC_RELAXED);
}

inline bool InputCheckPending() {
  const volatile int* c0 = checkForInput[0];
  const volatile int* c1 = checkForInput[1];
  return c0 && c1 && InputWordsDiffer(c0, c1);
}

// The client whose requests are being run; null between turns.
extern ClientPtr requestingClient;
// That client, when it was closed and destroyed during its own turn: its
// record is freed when the turn ends, not before.
extern ClientPtr clientClosedInTurn;

// Largest request length, in 4-byte units, that is dispatched.
extern uint32_t maxBigRequestSize;

// ---- Request vectors -----------------------------------------------------
struct xEvent;
using ReplySwapPtr = void (*)(ClientPtr client, int size, void* reply);
using EventSwapPtr = void (*)(xEvent* from, xEvent* to);

inline constexpr int InitialVectorSize = 8;
extern ProcFunc InitialVector[InitialVectorSize];
extern ProcFunc ProcVector[256];
extern ProcFunc SwappedProcVector[256];
extern ProcFunc UntrustedProcVector[256];
extern ProcFunc SwappedUntrustedProcVector[256];
extern ReplySwapPtr ReplySwapVector[256];
extern EventSwapPtr EventSwapVector[128];

// Fills every empty entry once per process (first generation). Defined with
// the core's request table by the window system (windows/tables.cc).
void InitProcVectors();
int ProcBadRequest(ClientPtr client);
int ProcNoOperation(ClientPtr client);
int ProcQueryBestSize(ClientPtr client);
// The holes of the swap vectors: a client of the other byte order that
// reaches one is closed (the reply or event is not written).
void ReplyNotSwappd(ClientPtr client, int size, void* reply);
void NotImplemented(xEvent* from, xEvent* to);

// ---- The loop ------------------------------------------------------------
void Dispatch();
// ready holds count (at least 1) client slots; returns the chosen one.
int SmartScheduleClient(const int* ready, int count);
inline constexpr int SMART_MIN_PRIORITY = -20;
inline constexpr int SMART_MAX_PRIORITY = 20;
extern int SmartLastIndex[SMART_MAX_PRIORITY - SMART_MIN_PRIORITY + 1];
extern ClientPtr SmartLastClient;

void SendErrorToClient(ClientPtr client, unsigned majorCode, unsigned minorCode, XID resId, int errorCode);
// Writes events to one client: the event callback, then one write, or a
// swapped copy of each event for a client of the other byte order.
void WriteEventsToClient(ClientPtr client, int count, xEvent* events);
int MinorOpcodeOfRequest(ClientPtr client);

// ---- Server grab ----------------------------------------------------------
enum GrabState : int { GrabNone = 0, GrabActive = 1, GrabKickout = 2 };
extern int grabState;
extern ClientPtr grabClient;
// Clients that asked for the server while another client held it.
extern uint32_t grabWaiters[MAXCLIENTS / 32];
void UngrabServer(ClientPtr client);
int ProcGrabServer(ClientPtr client);
int ProcUngrabServer(ClientPtr client);

// ---- Selections -----------------------------------------------------------
struct SelectionRecord {
  Atom selection;
  TimeStamp lastTimeChanged;
  XID window;
  WindowPtr pWin;
  ClientPtr client;
};
extern SelectionRecord* CurrentSelections;
extern int NumCurrentSelections;

// ---- Callback lists and their call data ------------------------------------
// Client created, set up, retained or gone (look at client->state).
struct ClientStateInfo {
  ClientPtr client;
  const void* prefix;  // the set-up prefix, when set-up has just completed
  const void* setup;   // the set-up block, likewise
};
extern CallbackListPtr ClientStateCallback;

// Every batch of events before it is swapped and written.
struct EventInfo {
  ClientPtr client;
  xEvent* events;
  int count;
};
extern CallbackListPtr EventCallback;

// Device events as they are processed.
struct DeviceEventInfo {
  xEvent* events;
  int count;
};
extern CallbackListPtr DeviceEventCallback;

// Selection owner changes.
enum SelectionCallbackKind : int {
  SelectionSetOwner = 0,
  SelectionWindowDestroy = 1,
  SelectionClientClose = 2,
};
struct SelectionInfo {
  SelectionRecord* selection;
  SelectionCallbackKind kind;
};
extern CallbackListPtr SelectionCallback;

// The reply and flush callbacks are the output layer's (os/output.h), the
// skipped-request callback the input layer's (os/input.h); the server-grab
// callback is the connection layer's (os/connection.h).

// The request loop of one server generation and its smart scheduler.
#include "dix/dispatch.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "os/connection.h"
#include "dix/extension.h"
#include "os/input.h"
#include "os/output.h"
#include "os/os.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/waitfor.h"
#include "proto/xproto.h"
#include "dix/hooks.h"
#include "dix/screen.h"

ClientPtr requestingClient;
ClientPtr clientClosedInTurn;
EventFilterProc XkbEventFilter;

int SmartLastIndex[SMART_MAX_PRIORITY - SMART_MIN_PRIORITY + 1];
ClientPtr SmartLastClient;


int SmartScheduleClient(const int* ready, int count) {
  const long now = SmartScheduleTime;
  const long idle = 2 * SmartScheduleSlice;
  ClientPtr best = nullptr;
  int bestPriority = INT_MIN;
  int bestDistance = 0;

  for (int i = 0; i < count; i++) {
    ClientPtr c = clients[ready[i]];
    if (!c) continue;
    // A client that was not ready for two slices regains a step.
    if (now - c->schedCheckTick >= idle && c->schedPriority < 0) c->schedPriority++;
    c->schedCheckTick = now;
    // Equal priorities take turns in slot order after the one served last.
    const int distance = static_cast<uint8_t>(c->index - SmartLastIndex[c->schedPriority - SMART_MIN_PRIORITY]);
    if (c->schedPriority > bestPriority || (c->schedPriority == bestPriority && distance > bestDistance)) {
      best = c;
      bestPriority = c->schedPriority;
      bestDistance = distance;
    }
  }
  if (!best) return ready[0];
  SmartLastIndex[bestPriority - SMART_MIN_PRIORITY] = best->index;
  if (best != SmartLastClient) {
    best->schedStartTick = now;
    SmartLastClient = best;
  }
  if (count > 1) {
    SmartScheduleSlice = SmartScheduleInterval;
  } else if (now - best->schedStartTick > 1000 && SmartScheduleSlice < SmartScheduleMaxSlice) {
    // A client that has run alone for over a second gets longer turns.
    SmartScheduleSlice += SmartScheduleInterval;
  }
  return best->index;
}

void WriteEventsToClient(ClientPtr client, int count, xEvent* events) {
  if (count <= 0) return;
  if (XkbEventFilter && !XkbEventFilter(client, count, events)) return;
  // The combined screen: device events carry screen 0's coordinates, which
  // clients see from the combined space's own origin.
  xEvent shifted;
  if (!noPanoramiXExtension && (dixScreenOrigins[0].x || dixScreenOrigins[0].y)) {
    const int type = events->u.u.type;
    if (type >= KeyPress && type <= LeaveNotify) {
      shifted = *events;
      auto& kbp = shifted.u.keyButtonPointer;
      kbp.rootX = static_cast<int16_t>(kbp.rootX + dixScreenOrigins[0].x);
      kbp.rootY = static_cast<int16_t>(kbp.rootY + dixScreenOrigins[0].y);
      const DrawablePtr root = RootDrawable(0);
      if (root && kbp.event == root->id) {
        kbp.eventX = static_cast<int16_t>(kbp.eventX + dixScreenOrigins[0].x);
        kbp.eventY = static_cast<int16_t>(kbp.eventY + dixScreenOrigins[0].y);
      }
      events = &shifted;
      count = 1;
    }
  }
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
    // Zeroed first: a swapper writes only the fields its event has, and
    // whatever it leaves must not be this stack's old bytes.
    xEvent swapped{};
    swap(&events[i], &swapped);
    WriteToClient(client, sizeof(xEvent), reinterpret_cast<const char*>(&swapped));
  }
}

int MinorOpcodeOfRequest(ClientPtr client) {
  const int major = MajorOpcodeOf(client);
  if (major < EXTENSION_BASE) return 0;
  const int index = major - EXTENSION_BASE;
  if (index >= NumExtensions || !extensions[index]->MinorOpcode) return 0;
  return extensions[index]->MinorOpcode(client);
}

void SendErrorToClient(ClientPtr client, unsigned majorCode, unsigned minorCode, XID resId, int errorCode) {
  xError rep{};
  rep.type = X_Error;
  rep.errorCode = static_cast<uint8_t>(errorCode);
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.resourceID = resId;
  rep.minorCode = static_cast<uint16_t>(minorCode);
  rep.majorCode = static_cast<uint8_t>(majorCode);
  WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&rep));
}

namespace {

// The handler of the current request in the client's vector. A client still
// in connection set-up has only the two set-up entries; any other opcode
// from it closes the client rather than reaching an empty entry. Only a turn
// that began in set-up looks (SetUp): a client's vector leaves the set-up
// one once, when set-up completes, and never returns to it.
template <bool SetUp>
int DispatchRequest(ClientPtr client) {
  const uint8_t major = MajorOpcodeOf(client);
  if constexpr (SetUp) {
    if (client->requestVector == InitialVector && (major >= InitialVectorSize || !InitialVector[major])) {
      MarkClientException(client);
      return BadRequest;
    }
  }
  return client->requestVector[major](client);
}

void DrainInput() {
  if (InputCheckPending()) {
    ProcessInputEvents();
    FlushIfCriticalOutputPending();
  }
}

// Runs one client's turn: requests until the client yields, runs out of
// input, uses up its slice or fails. The loop is built once per byte order,
// so that the step from one request to the next decodes the length without
// asking the client which order it uses, and once for clients in set-up.
template <RequestOrder Order, bool SetUp>
void ServeTurn(ClientPtr client) {
  const int slot = client->index;
  const long start = SmartScheduleTime;
  RequestReader<Order> reader(client);
  // What does not change within a turn is read once: the request limit and
  // where device events are counted (set when the devices start; before
  // that, two words that never differ).
  const uint64_t maxDispatchedBytes = uint64_t{maxBigRequestSize} << 2;
  // Any limit the server takes is above the longest request a 16-bit
  // length can give, which the read-ahead hands out unchecked.
  assert(maxDispatchedBytes >= 4u * 0xFFFF);
  static constexpr int kNoDeviceEvents = 0;
  const bool devices = checkForInput[0] && checkForInput[1];
  const volatile int* const eventsIn = devices ? checkForInput[0] : &kNoDeviceEvents;
  const volatile int* const eventsOut = devices ? checkForInput[1] : &kNoDeviceEvents;
  // Whatever ends the turn early sets isItTimeToYield, so that one flag is
  // all a request that succeeded is followed by: the timer at the end of the
  // slice, a closing connection (the record may be gone), a connection
  // marked for closing, a client ignored or put to sleep.
  if (!SmartScheduleDisable) SmartScheduleTurnEnd = start + SmartScheduleSlice;
  bool drained = false;
  while (!isItTimeToYield) {
    // Device events may close clients, this one among them.
    if (InputWordsDiffer(eventsIn, eventsOut)) {
      DrainInput();
      if (isItTimeToYield) break;
    }
    // Most requests are held whole in the buffer, and within the limit.
    const bool held = reader.HoldsNext(client);
    const int length = held ? reader.TakeNext(client) : reader.ReadSlowly(client);
    if (!held) {
      if (length < 0) {
        CloseDownClient(client);
        return;
      }
      if (length == 0) {
        drained = true;
        break;
      }
    }
    client->sequence++;
    const uint8_t major = MajorOpcodeOf(client);
    const int result = !held && static_cast<uint64_t>(length) > maxDispatchedBytes ? int{BadLength}
                                                                                     : DispatchRequest<SetUp>(client);
    if (result != Success) {
      // A handler may have closed its own client (KillClient): never touch
      // a freed record, and leave a closed one alone.
      if (clients[slot] != client || client->gone) return;
      if (client->closeException)
        CloseDownClient(client);
      else
        SendErrorToClient(client, major, MinorOpcodeOfRequest(client), client->errorValue, result);
      return;
    }
  }
  if (clients[slot] != client || client->gone) return;
  // A connection that failed during a request (a write error, a reply that
  // cannot be swapped) is closed even when its handler succeeded.
  if (client->closeException) {
    CloseDownClient(client);
    return;
  }
  // A client that used up its slice loses a step of priority.
  if (!drained && !SmartScheduleDisable && SmartScheduleTime - start >= SmartScheduleSlice &&
      client->schedPriority > SMART_MIN_PRIORITY)
    client->schedPriority--;
}

void ServeClient(ClientPtr client) {
  const int slot = client->index;
  isItTimeToYield = false;
  requestingClient = client;
  const bool setUp = client->requestVector == InitialVector;
  if (client->swapped)
    setUp ? ServeTurn<RequestOrder::Swapped, true>(client) : ServeTurn<RequestOrder::Swapped, false>(client);
  else
    setUp ? ServeTurn<RequestOrder::Native, true>(client) : ServeTurn<RequestOrder::Native, false>(client);
  SmartScheduleTurnEnd = LONG_MAX;
  FlushAllOutput();
  if (clients[slot] == client) client->schedStopTick = SmartScheduleTime;
  requestingClient = nullptr;
  if (clientClosedInTurn) {
    Xfree(clientClosedInTurn);
    clientClosedInTurn = nullptr;
  }
  ReleaseTurnInput();
}

void KillAllClients() {
  for (int i = 1; i < currentMaxClients; i++) {
    if (clients[i]) {
      clients[i]->closeDownMode = DestroyAll;
      CloseDownClient(clients[i]);
    }
  }
}

}  // namespace

void Dispatch() {
  nextFreeClientID = 1;
  Xfree(CurrentSelections);
  CurrentSelections = nullptr;
  NumCurrentSelections = 0;
  nClients = 0;

  auto* ready = static_cast<int*>(Xalloc(static_cast<long>(sizeof(int)) * MaxClients));
  if (!ready) return;

  while (!dispatchException) {
    DrainInput();
    int n = WaitForSomething(ready);
    if (n > 0 && !SmartScheduleDisable) {
      ready[0] = SmartScheduleClient(ready, n);
      n = 1;
    }
    // The last entry of the ready list first.
    while (!dispatchException && --n >= 0) {
      ClientPtr client = clients[ready[n]];
      if (!client) continue;
      if (grabState == GrabKickout) {
        // From now on only the grabbing client is served.
        grabState = GrabActive;
        break;
      }
      ServeClient(client);
    }
    dispatchException &= ~DE_PRIORITYCHANGE;
  }
  KillAllClients();
  Xfree(ready);
  dispatchException &= ~DE_RESET;
}

int ProcNoOperation(ClientPtr client) {
  // Any body is padding; only a length of 0 (possible without big requests)
  // is refused.
  return RequestAtLeast<xReq>(client) ? Success : BadLength;
}

void UngrabServer(ClientPtr client) {
  grabState = GrabNone;
  grabClient = nullptr;
  ListenToAllClients();
  // Only one waiting client is let in: the lowest slot of the highest
  // non-empty group of 32. The next waits for the end of its grab.
  for (int word = MAXCLIENTS / 32 - 1; word >= 0; word--) {
    if (!grabWaiters[word]) continue;
    const int bit = __builtin_ctz(grabWaiters[word]);
    grabWaiters[word] &= ~(1u << bit);
    if (ClientPtr waiter = clients[word * 32 + bit]) AttendClient(waiter);
    break;
  }
  ServerGrabInfoRec info{client, SERVER_UNGRABBED};
  CallCallbacks(&ServerGrabCallback, &info);
}

int ProcQueryBestSize(ClientPtr client) {
  auto* stuff = RequestExact<xQueryBestSizeReq>(client);
  if (!stuff) return BadLength;
  if (stuff->sizeClass > StippleShape) {
    client->errorValue = stuff->sizeClass;
    return BadValue;
  }
  DrawablePtr drawable;
  if (client->trustLevel == XSecurityClientTrusted && stuff->drawable == client->lastDrawableId &&
      client->lastDrawable)
    drawable = client->lastDrawable;
  else  // any drawable: the drawable look-up hides InputOnly windows, which answer BadMatch below
    drawable = static_cast<DrawablePtr>(
        SecurityLookupIDByClass(client, stuff->drawable, RC_DRAWABLE, SecurityReadAccess));
  if (!drawable) {
    client->errorValue = stuff->drawable;
    return BadDrawable;
  }
  if (stuff->sizeClass != CursorShape && drawable->type == UNDRAWABLE_WINDOW) return BadMatch;
  ScreenPtr screen = drawable->pScreen;
  uint16_t width = stuff->width;
  uint16_t height = stuff->height;
  if (screen->QueryBestSize) screen->QueryBestSize(stuff->sizeClass, &width, &height, screen);
  xQueryBestSizeReply rep{};
  rep.type = X_Reply;
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = 0;
  rep.width = width;
  rep.height = height;
  WriteReplyToClient(client, sizeof(rep), &rep);
  return client->closeException;
}

std::atomic<int> dispatchException;
volatile sig_atomic_t isItTimeToYield;

const volatile int* checkForInput[2] = {nullptr, nullptr};

uint32_t maxBigRequestSize = 4194303;

int grabState = GrabNone;
ClientPtr grabClient;
uint32_t grabWaiters[MAXCLIENTS / 32];

SelectionRecord* CurrentSelections;
int NumCurrentSelections;

CallbackListPtr ClientStateCallback;
CallbackListPtr EventCallback;
CallbackListPtr DeviceEventCallback;
CallbackListPtr SelectionCallback;

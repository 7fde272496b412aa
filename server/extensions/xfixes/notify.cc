// XFIXES's events: clients follow a selection's changes of owner, or the
// cursor the server shows, by selecting on one of their windows. Each
// selection is a record in one of two lists, held by a resource of the
// selecting client (so it goes with the client) and freed with the window
// through a resource on the window's ID.
#include <cstring>
#include <new>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "extensions/xfixes/xfixes.h"
#include "proto/xfixesproto.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/tree/window.h"

int XFixesEventBase = 0;

namespace {

struct InterestList;

// One client's selection of events on one window (and, for selection
// events, one selection atom).
struct Interest {
  Interest* next;
  InterestList* list;
  Atom selection;  // unused in the cursor list
  uint32_t mask;
  ClientPtr client;
  // The window only identifies the selection: events carry its ID, so that
  // nothing reads a window that goes before its selections do (a closing
  // client's resources go in no particular order).
  WindowPtr window;
  XID windowId;
  XID clientResource;
};

struct InterestList {
  Interest* head;
};

InterestList cursorInterest, selectionInterest;
RESTYPE InterestClientType = 0;  // value: the record
RESTYPE InterestWindowType = 0;  // value: the window; ID: the window's
bool selectionCallbackOn = false;

void XFixesSelectionCallback(CallbackListPtr*, void*, void* data);

// The core calls this module on selection changes only while somebody
// listens: selections nobody follows cost nothing.
bool CheckSelectionCallback() {
  const bool wanted = selectionInterest.head != nullptr;
  if (wanted == selectionCallbackOn) return true;
  if (wanted) {
    if (!AddCallback(&SelectionCallback, XFixesSelectionCallback, nullptr)) return false;
  } else {
    DeleteCallback(&SelectionCallback, XFixesSelectionCallback, nullptr);
  }
  selectionCallbackOn = wanted;
  return true;
}

int FreeInterest(void* value, XID) {
  auto* record = static_cast<Interest*>(value);
  InterestList* list = record->list;
  for (Interest** link = &list->head; *link; link = &(*link)->next)
    if (*link == record) {
      *link = record->next;
      break;
    }
  delete record;
  if (list == &selectionInterest) CheckSelectionCallback();
  return Success;
}

// The window's end: every selection on it goes, with its client resource.
int FreeInterestWindow(void* value, XID) {
  auto* window = static_cast<WindowPtr>(value);
  for (InterestList* list : {&cursorInterest, &selectionInterest})
    for (Interest* record = list->head; record;) {
      Interest* next = record->next;
      if (record->window == window) FreeResource(record->clientResource, RT_NONE);
      record = next;
    }
  return Success;
}

// Sets the client's selection on the window (and atom) to mask; mask 0
// drops it.
int SelectInterest(ClientPtr client, InterestList& list, XID windowId, Atom selection, uint32_t mask,
                   uint32_t validMask) {
  WindowPtr window = SecurityLookupWindow(windowId, client, SecurityReadAccess);
  if (!window) {
    client->errorValue = windowId;
    return BadWindow;
  }
  if (mask & ~validMask) {
    client->errorValue = mask;
    return BadValue;
  }
  Interest* record = list.head;
  while (record && !(record->client == client && record->window == window && record->selection == selection))
    record = record->next;
  if (!mask) {
    if (record) FreeResource(record->clientResource, RT_NONE);
    return Success;
  }
  if (!record) {
    record = new (std::nothrow) Interest{nullptr, &list, selection, 0, client, window, window->drawable.id,
                                           FakeClientID(client->index)};
    if (!record) return BadAlloc;
    // A failing AddResource runs the type's delete function on the value.
    if (!LookupIDByType(window->drawable.id, InterestWindowType) &&
        !AddResource(window->drawable.id, InterestWindowType, window)) {
      delete record;
      return BadAlloc;
    }
    if (!AddResource(record->clientResource, InterestClientType, record)) return BadAlloc;
    Interest** tail = &list.head;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    if (&list == &selectionInterest && !CheckSelectionCallback()) {
      FreeResource(record->clientResource, RT_NONE);
      return BadAlloc;
    }
  }
  record->mask = mask;
  return Success;
}

// Writes one event record to the client with its sequence number.
template <typename Event>
void SendTo(ClientPtr client, Event& notify) {
  static_assert(sizeof(Event) == sizeof(xEvent));
  if (client == serverClient || client->gone) return;
  notify.sequenceNumber = static_cast<uint16_t>(client->sequence);
  xEvent event;
  std::memcpy(&event, &notify, sizeof(event));
  WriteEventsToClient(client, 1, &event);
}

void XFixesSelectionCallback(CallbackListPtr*, void*, void* data) {
  const auto* info = static_cast<const SelectionInfo*>(data);
  // The subtype is the kind of change; the mask bit 1 << kind.
  if (info->kind != SelectionSetOwner && info->kind != SelectionWindowDestroy && info->kind != SelectionClientClose)
    return;
  const SelectionRecord& selection = *info->selection;
  xXFixesSelectionNotifyEvent notify{};
  notify.type = static_cast<uint8_t>(XFixesEventBase + XFixesSelectionNotify);
  notify.subtype = static_cast<uint8_t>(info->kind);
  notify.owner = info->kind == SelectionSetOwner ? selection.window : None;
  notify.selection = selection.selection;
  notify.timestamp = currentTime.milliseconds;
  notify.selectionTimestamp = selection.lastTimeChanged.milliseconds;
  for (Interest* record = selectionInterest.head; record; record = record->next) {
    if (record->selection != selection.selection || !(record->mask & (1u << info->kind))) continue;
    notify.window = record->windowId;
    SendTo(record->client, notify);
  }
}

}  // namespace

bool XFixesNotifyInit() {
  cursorInterest = {};
  selectionInterest = {};
  selectionCallbackOn = false;  // the core's callback lists start empty
  InterestClientType = CreateNewResourceType(FreeInterest);
  InterestWindowType = CreateNewResourceType(FreeInterestWindow);
  return InterestClientType && InterestWindowType;
}

void XFixesNotifyReset() {
  cursorInterest = {};
  selectionInterest = {};
  CheckSelectionCallback();
  InterestClientType = InterestWindowType = 0;
}

int ProcXFixesSelectSelectionInput(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesSelectSelectionInputReq>(client);
  if (!stuff) return BadLength;
  return SelectInterest(client, selectionInterest, stuff->window, stuff->selection, stuff->eventMask,
                        XFixesSelectionEventMask);
}

int ProcXFixesSelectCursorInput(ClientPtr client) {
  auto* stuff = RequestExact<xXFixesSelectCursorInputReq>(client);
  if (!stuff) return BadLength;
  return SelectInterest(client, cursorInterest, stuff->window, None, stuff->eventMask, XFixesCursorEventMask);
}

void XFixesSendCursorNotify(CursorPtr cursor) {
  xXFixesCursorNotifyEvent notify{};
  notify.type = static_cast<uint8_t>(XFixesEventBase + XFixesCursorNotify);
  notify.subtype = 0;  // the shown cursor changed
  notify.cursorSerial = cursor ? cursor->serialNumber : 0;
  notify.timestamp = currentTime.milliseconds;
  notify.name = cursor ? cursor->name : None;
  for (Interest* record = cursorInterest.head; record; record = record->next) {
    if (!(record->mask & XFixesCursorEventMask)) continue;
    notify.window = record->windowId;
    SendTo(record->client, notify);
  }
}

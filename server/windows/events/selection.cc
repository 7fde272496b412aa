// Selections: SetSelectionOwner, GetSelectionOwner and ConvertSelection,
// and the loss of ownership when the owner window goes.
//
// Each selection name gets an entry on first use; entries are never removed
// within a generation, so an entry without owner keeps the time of its last
// change, which still refuses older SetSelectionOwner requests.
#include "windows/events/selection.h"

#include <cstring>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

namespace {

SelectionRecord* FindSelection(Atom selection) {
  for (int i = 0; i < NumCurrentSelections; i++)
    if (CurrentSelections[i].selection == selection) return &CurrentSelections[i];
  return nullptr;
}

// Nothing keeps a pointer into the table past a call, so it may move when
// it grows.
SelectionRecord* AddSelection(Atom selection) {
  auto* grown = static_cast<SelectionRecord*>(
      Xrealloc(CurrentSelections, static_cast<long>(sizeof(SelectionRecord)) * (NumCurrentSelections + 1)));
  if (!grown) return nullptr;
  CurrentSelections = grown;
  SelectionRecord* entry = &CurrentSelections[NumCurrentSelections++];
  entry->selection = selection;
  entry->lastTimeChanged = TimeStamp{0, 0};
  entry->window = None;
  entry->pWin = nullptr;
  entry->client = nullptr;
  return entry;
}

}  // namespace

void InitSelections() {
  Xfree(CurrentSelections);
  CurrentSelections = nullptr;
  NumCurrentSelections = 0;
}

void DeleteWindowFromAnySelections(WindowPtr window) {
  for (int i = 0; i < NumCurrentSelections; i++) {
    SelectionRecord* entry = &CurrentSelections[i];
    if (entry->pWin != window) continue;
    SelectionInfo info{entry, SelectionWindowDestroy};
    CallCallbacks(&SelectionCallback, &info);
    entry->window = None;
    entry->pWin = nullptr;
    entry->client = nullptr;
  }
}

int ProcSetSelectionOwner(ClientPtr client) {
  auto* stuff = RequestExact<xSetSelectionOwnerReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  const TimeStamp time = ClientTimeToServerTime(stuff->time);
  // A time in the future changes nothing.
  if (CompareTimeStamps(time, currentTime) == LATER) return client->closeException;

  WindowPtr window = nullptr;
  if (stuff->window != None) {
    window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
    if (!window) return BadWindow;
  }
  if (!ValidAtom(stuff->selection)) {
    client->errorValue = stuff->selection;
    return BadAtom;
  }

  SelectionRecord* entry = FindSelection(stuff->selection);
  if (entry) {
    // A request older than the last change lost the race.
    if (CompareTimeStamps(time, entry->lastTimeChanged) == EARLIER) return client->closeException;
    if (entry->client && (!window || entry->client != client)) {
      xEvent event;
      std::memset(&event, 0, sizeof(event));
      event.u.u.type = SelectionClear;
      event.u.selectionClear.time = time.milliseconds;
      event.u.selectionClear.window = entry->window;
      event.u.selectionClear.atom = entry->selection;
      TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventMask, nullptr);
    }
  } else {
    entry = AddSelection(stuff->selection);
    if (!entry) return BadAlloc;
  }
  entry->lastTimeChanged = time;
  entry->window = stuff->window;
  entry->pWin = window;
  entry->client = window ? client : nullptr;

  SelectionInfo info{entry, SelectionSetOwner};
  CallCallbacks(&SelectionCallback, &info);
  return client->closeException;
}

int ProcGetSelectionOwner(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  if (!ValidAtom(stuff->id)) {
    client->errorValue = stuff->id;
    return BadAtom;
  }
  xGetSelectionOwnerReply reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = 0;
  const SelectionRecord* entry = FindSelection(stuff->id);
  reply.owner = entry ? entry->window : None;
  return SendReply(client, reply);
}

int ProcConvertSelection(ClientPtr client) {
  auto* stuff = RequestExact<xConvertSelectionReq>(client);
  if (!stuff) return BadLength;
  WindowPtr requestor = SecurityLookupWindow(stuff->requestor, client, SecurityReadAccess);
  if (!requestor) return BadWindow;
  if (!ValidAtom(stuff->selection) || !ValidAtom(stuff->target) ||
      (stuff->property != None && !ValidAtom(stuff->property))) {
    client->errorValue = stuff->property;
    return BadAtom;
  }

  xEvent event;
  const SelectionRecord* entry = FindSelection(stuff->selection);
  if (entry && entry->window != None && entry->client &&
      (!client->checkAccess ||
       client->checkAccess(client, entry->window, RT_WINDOW, SecurityReadAccess, entry->pWin))) {
    std::memset(&event, 0, sizeof(event));
    event.u.u.type = SelectionRequest;
    event.u.selectionRequest.time = stuff->time;
    event.u.selectionRequest.owner = entry->window;
    event.u.selectionRequest.requestor = stuff->requestor;
    event.u.selectionRequest.selection = stuff->selection;
    event.u.selectionRequest.target = stuff->target;
    event.u.selectionRequest.property = stuff->property;
    if (TryClientEvents(entry->client, &event, 1, NoEventMask, NoEventMask, nullptr) == 1)
      return client->closeException;
  }
  // No owner, or it could not be asked: the conversion fails at once.
  std::memset(&event, 0, sizeof(event));
  event.u.u.type = SelectionNotify;
  event.u.selectionNotify.time = stuff->time;
  event.u.selectionNotify.requestor = stuff->requestor;
  event.u.selectionNotify.selection = stuff->selection;
  event.u.selectionNotify.target = stuff->target;
  event.u.selectionNotify.property = None;
  TryClientEvents(client, &event, 1, NoEventMask, NoEventMask, nullptr);
  return client->closeException;
}

#include "dix/sleepuntil.h"

#include "dix/dixutils.h"
#include "dix/main.h"
#include "dix/resource.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace {

struct SertafiedRec {
  SertafiedRec* next;
  TimeStamp revive;
  ClientPtr client;
  XID id;
  ClientSleepNotifyProc notifyFunc;
  void* closure;
};
using SertafiedPtr = SertafiedRec*;

SertafiedPtr pPending;  // earliest revive time first; equal times in arrival order
RESTYPE SertafiedResType;
uint32_t SertafiedGeneration;
bool BlockHandlerRegistered;

void ClientAwaken(ClientPtr client, void*) {
  if (!client->gone) AttendClient(client);
}

int SertafiedDelete(void* value, XID) {
  auto* sleeper = static_cast<SertafiedPtr>(value);
  for (SertafiedPtr* prev = &pPending; *prev; prev = &(*prev)->next)
    if (*prev == sleeper) {
      *prev = sleeper->next;
      break;
    }
  if (sleeper->notifyFunc) sleeper->notifyFunc(sleeper->client, sleeper->closure);
  Xfree(sleeper);
  return Success;
}

// Now in the queue's terms: the clock's milliseconds, with the months of
// the server time, one more when the clock wrapped since the server time.
TimeStamp Now() {
  TimeStamp now{currentTime.months, GetTimeInMillis()};
  if (now.milliseconds < currentTime.milliseconds) now.months++;
  return now;
}

// Wakes every sleeper whose time has come; true when any woke.
bool WakeDue(TimeStamp now) {
  bool woke = false;
  while (pPending && CompareTimeStamps(pPending->revive, now) != LATER) {
    woke = true;
    // Freeing the resource unlinks the record and notifies.
    FreeResource(pPending->id, RT_NONE);
  }
  return woke;
}

void SertafiedBlockHandler(void*, void* timeout, void*) {
  if (!pPending) return;
  const TimeStamp now = Now();
  if (WakeDue(now)) AdjustWaitForDelay(timeout, 0);
  if (pPending) AdjustWaitForDelay(timeout, pPending->revive.milliseconds - now.milliseconds);
}

void SertafiedWakeupHandler(void*, int, void*) {
  WakeDue(Now());
  if (!pPending) {
    RemoveBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr);
    BlockHandlerRegistered = false;
  }
}

}  // namespace

bool ClientSleepUntil(ClientPtr client, TimeStamp revive, ClientSleepNotifyProc notify, void* closure) {
  if (SertafiedGeneration != serverGeneration) {
    SertafiedResType = CreateNewResourceType(SertafiedDelete);
    if (!SertafiedResType) return false;
    SertafiedGeneration = serverGeneration;
    BlockHandlerRegistered = false;
    // Records of an earlier generation were freed with its resources.
    pPending = nullptr;
  }
  auto* sleeper = static_cast<SertafiedPtr>(Xalloc(sizeof(SertafiedRec)));
  if (!sleeper) return false;
  *sleeper = SertafiedRec{nullptr, revive, client, FakeClientID(client->index), nullptr, closure};
  if (!BlockHandlerRegistered) {
    if (!RegisterBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr)) {
      Xfree(sleeper);
      return false;
    }
    BlockHandlerRegistered = true;
  }
  // A failed AddResource frees the record through the delete procedure,
  // which then has nothing to notify.
  if (!AddResource(sleeper->id, SertafiedResType, sleeper)) return false;
  sleeper->notifyFunc = notify ? notify : ClientAwaken;
  SertafiedPtr* at = &pPending;
  while (*at && CompareTimeStamps((*at)->revive, revive) != LATER) at = &(*at)->next;
  sleeper->next = *at;
  *at = sleeper;
  IgnoreClient(client);
  return true;
}

#include "dix/dixutils.h"

#include "dix/dispatch.h"
#include "os/os.h"
#include "dix/screen.h"
#include "dix/hooks.h"

// ---- Time ---------------------------------------------------------------

TimeStamp currentTime;
TimeStamp lastDeviceEventTime;

namespace {
constexpr uint32_t HalfMonth = 0x80000000u;  // 2^31 milliseconds

// The server clock read now, with a month added when the millisecond count
// has wrapped since currentTime was last set.
TimeStamp ClockNow() {
  TimeStamp now{currentTime.months, GetTimeInMillis()};
  if (now.milliseconds < currentTime.milliseconds) now.months++;
  return now;
}
}  // namespace

int CompareTimeStamps(TimeStamp a, TimeStamp b) {
  if (a.months < b.months) return EARLIER;
  if (a.months > b.months) return LATER;
  if (a.milliseconds < b.milliseconds) return EARLIER;
  if (a.milliseconds > b.milliseconds) return LATER;
  return SAMETIME;
}

// A client time names the moment nearest to the server time: half a month
// either way decides which month it falls in.
TimeStamp ClientTimeToServerTime(uint32_t c) {
  if (c == CurrentTime) return currentTime;
  TimeStamp ts{currentTime.months, c};
  uint32_t now = currentTime.milliseconds;
  if (c > now && c - now > HalfMonth)
    ts.months--;
  else if (c < now && now - c > HalfMonth)
    ts.months++;
  return ts;
}

void UpdateCurrentTime() {
  TimeStamp systime = ClockNow();
  // Device events carry their own times and may move currentTime forward;
  // take them first so that the server time never goes back.
  if (InputCheckPending()) ProcessInputEvents();
  if (CompareTimeStamps(systime, currentTime) == LATER) currentTime = systime;
}

void UpdateCurrentTimeIf() {
  TimeStamp systime = ClockNow();
  if (InputCheckPending()) return;
  currentTime = systime;
}

// ---- Names --------------------------------------------------------------

namespace {
// ISO Latin-1 upper case: A-Z, and 192-222 except 215 (multiplication sign).
// 223 (sharp s) has no upper-case partner and is left alone.
constexpr unsigned char ISOLatin1ToLower(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215)) return static_cast<unsigned char>(c + 32);
  return c;
}
}  // namespace

void CopyISOLatin1Lowered(unsigned char* dest, const unsigned char* source, int length) {
  for (int i = 0; i < length; i++) dest[i] = ISOLatin1ToLower(source[i]);
  dest[length > 0 ? length : 0] = '\0';
}

// A negative length means the string ends only at a zero byte; a string
// that has ended reads as zero bytes.
int CompareISOLatin1Lowered(const unsigned char* a, int alen, const unsigned char* b, int blen) {
  for (int i = 0;; i++) {
    unsigned char c1 = (alen < 0 || i < alen) ? a[i] : 0;
    unsigned char c2 = (blen < 0 || i < blen) ? b[i] : 0;
    c1 = ISOLatin1ToLower(c1);
    c2 = ISOLatin1ToLower(c2);
    if (c1 == 0 || c1 != c2) return static_cast<int>(c1) - static_cast<int>(c2);
  }
}

// ---- Block and wakeup handlers -------------------------------------------

namespace {
struct BlockWakeupHandler {
  BlockHandlerProcPtr BlockHandler;
  WakeupHandlerProcPtr WakeupHandler;
  void* blockData;
  bool deleted;
};

BlockWakeupHandler* handlers;
int numHandlers;
int sizeHandlers;
int inHandler;          // nesting depth of BlockHandler/WakeupHandler
bool handlerDeleted;    // some entry is marked deleted

bool SameHandler(const BlockWakeupHandler& h, BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup,
                 void* data) {
  return h.BlockHandler == block && h.WakeupHandler == wakeup && h.blockData == data;
}

void RemoveHandlerAt(int i) {
  for (; i < numHandlers - 1; i++) handlers[i] = handlers[i + 1];
  numHandlers--;
}

// Drops the entries removed while handlers were running. Only the outermost
// pass does it, so that no pass in progress has entries moved under it.
void PurgeDeletedHandlers() {
  if (!handlerDeleted || inHandler != 1) return;
  int kept = 0;
  for (int i = 0; i < numHandlers; i++)
    if (!handlers[i].deleted) handlers[kept++] = handlers[i];
  numHandlers = kept;
  handlerDeleted = false;
}
}  // namespace

bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, void* data) {
  if (numHandlers >= sizeHandlers) {
    long bytes = XallocArraySize(sizeHandlers + 1L, sizeof(BlockWakeupHandler));
    auto* grown = static_cast<BlockWakeupHandler*>(Xrealloc(handlers, bytes));
    if (!grown) return false;
    handlers = grown;
    sizeHandlers++;
  }
  handlers[numHandlers++] = BlockWakeupHandler{block, wakeup, data, false};
  return true;
}

void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, void* data) {
  for (int i = 0; i < numHandlers; i++) {
    // An entry already marked deleted has been removed; a second removal of
    // the same triple belongs to the next matching entry.
    if (handlers[i].deleted || !SameHandler(handlers[i], block, wakeup, data)) continue;
    if (inHandler) {
      handlers[i].deleted = true;
      handlerDeleted = true;
    } else {
      RemoveHandlerAt(i);
    }
    return;
  }
}

void InitBlockAndWakeupHandlers() {
  Xfree(handlers);
  handlers = nullptr;
  numHandlers = 0;
  sizeHandlers = 0;
  handlerDeleted = false;
}

void BlockHandler(void* timeout, void* readmask) {
  ++inHandler;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    screen->BlockHandler(i, screen->blockData, timeout, readmask);
  }
  // numHandlers is re-read each time: handlers registered meanwhile run too.
  for (int i = 0; i < numHandlers; i++) {
    BlockWakeupHandler h = handlers[i];
    h.BlockHandler(h.blockData, timeout, readmask);
  }
  PurgeDeletedHandlers();
  --inHandler;
}

void WakeupHandler(int result, void* readmask) {
  ++inHandler;
  for (int i = numHandlers - 1; i >= 0; i--) {
    // Handlers registered meanwhile land past i and are not run this time.
    if (i >= numHandlers) continue;
    BlockWakeupHandler h = handlers[i];
    h.WakeupHandler(h.blockData, result, readmask);
  }
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    screen->WakeupHandler(i, screen->wakeupData, static_cast<unsigned long>(result), readmask);
  }
  PurgeDeletedHandlers();
  --inHandler;
}

// ---- Work queue ---------------------------------------------------------

namespace {
struct WorkItem {
  WorkItem* next;
  WorkProc function;
  ClientPtr client;
  void* closure;
  bool running;  // its procedure is being called
  bool done;     // to be unlinked and freed once no pass runs
};

WorkItem* workQueue;
WorkItem** workQueueLast = &workQueue;
int workQueuePasses;  // passes over the queue now running, one inside another

// Unlinks and frees the items that are done. Only when no pass runs: a
// pass holds its place in the queue, and a procedure may close a client
// whose items a pass inside it (ProcessWorkQueueZombies) then ends.
void SweepWorkQueue() {
  WorkItem** p = &workQueue;
  while (WorkItem* q = *p) {
    if (q->done) {
      *p = q->next;
      Xfree(q);
    } else {
      p = &q->next;
    }
  }
  workQueueLast = p;
}

// Calls the items for which `select` holds; an item is done when `finished`
// says so given its procedure's result. Items queued by a procedure during
// the pass are appended and visited in the same pass. An item whose
// procedure is running (in a pass this one runs inside) is not called
// again: a zombie pass marks it done, and it goes when its call returns.
template <typename Select, typename Finished>
void RunWorkQueue(Select select, Finished finished, bool zombies) {
  ++workQueuePasses;
  for (WorkItem* q = workQueue; q; q = q->next) {
    if (q->done || !select(q)) continue;
    if (q->running) {
      if (zombies) q->done = true;
      continue;
    }
    q->running = true;
    const bool result = q->function(q->client, q->closure);
    q->running = false;
    if (finished(result)) q->done = true;
  }
  if (--workQueuePasses == 0) SweepWorkQueue();
}
}  // namespace

bool QueueWorkProc(WorkProc proc, ClientPtr client, void* closure) {
  auto* q = static_cast<WorkItem*>(Xalloc(sizeof(WorkItem)));
  if (!q) return false;
  *q = WorkItem{nullptr, proc, client, closure, false, false};
  *workQueueLast = q;
  workQueueLast = &q->next;
  return true;
}

void ProcessWorkQueue() {
  RunWorkQueue([](WorkItem*) { return true; }, [](bool finished) { return finished; }, false);
}

// The items of clients that have gone run once more, so that they can clean
// up, and are dropped whatever they answer. Their client's record may be
// freed as soon as this returns: a done item's client is never looked at.
void ProcessWorkQueueZombies() {
  RunWorkQueue([](WorkItem* q) { return q->client && q->client->gone; }, [](bool) { return true; }, true);
}

// ---- Callback lists -----------------------------------------------------

namespace {
CallbackListPtr** listsToCleanup;
int numCallbackListsToCleanup;

bool _AddCallback(CallbackListPtr* pcbl, CallbackProcPtr proc, void* data) {
  auto* cbr = static_cast<CallbackEntry*>(Xalloc(sizeof(CallbackEntry)));
  if (!cbr) return false;
  *cbr = CallbackEntry{proc, data, false, (*pcbl)->list};
  (*pcbl)->list = cbr;
  return true;
}

bool _DeleteCallback(CallbackListPtr* pcbl, CallbackProcPtr proc, void* data) {
  CallbackListPtr cbl = *pcbl;
  for (CallbackEntry **link = &cbl->list, *cbr; (cbr = *link); link = &cbr->next) {
    // An entry already marked deleted is gone as far as callers know.
    if (cbr->deleted || cbr->proc != proc || cbr->data != data) continue;
    if (cbl->inCallback) {
      cbr->deleted = true;
      cbl->numDeleted++;
    } else {
      *link = cbr->next;
      Xfree(cbr);
    }
    return true;
  }
  return false;
}

void _CallCallbacks(CallbackListPtr* pcbl, void* callData) {
  CallbackListPtr cbl = *pcbl;
  ++cbl->inCallback;
  // Entries deleted during this pass are still called; entries added during
  // it go to the head and wait for the next pass.
  for (CallbackEntry* cbr = cbl->list; cbr; cbr = cbr->next) cbr->proc(pcbl, cbr->data, callData);
  if (--cbl->inCallback) return;

  if (cbl->deleted) {
    cbl->funcs.DeleteCallbackList(pcbl);
    return;
  }
  for (CallbackEntry **link = &cbl->list, *cbr; cbl->numDeleted > 0 && (cbr = *link);) {
    if (cbr->deleted) {
      *link = cbr->next;
      Xfree(cbr);
      cbl->numDeleted--;
    } else {
      link = &cbr->next;
    }
  }
}

void _DeleteCallbackList(CallbackListPtr* pcbl) {
  CallbackListPtr cbl = *pcbl;
  if (cbl->inCallback) {
    cbl->deleted = true;
    return;
  }
  for (int i = 0; i < numCallbackListsToCleanup; i++) {
    if (listsToCleanup[i] == pcbl) {
      listsToCleanup[i] = nullptr;
      break;
    }
  }
  for (CallbackEntry* cbr = cbl->list; cbr;) {
    CallbackEntry* next = cbr->next;
    Xfree(cbr);
    cbr = next;
  }
  Xfree(cbl);
  *pcbl = nullptr;
}
}  // namespace

const CallbackManager default_cbfuncs = {_AddCallback, _DeleteCallback, _CallCallbacks, _DeleteCallbackList};

bool CreateCallbackList(CallbackListPtr* pcbl, const CallbackManager* manager) {
  if (!pcbl) return false;
  auto* cbl = static_cast<CallbackListPtr>(Xalloc(sizeof(CallbackListRec)));
  if (!cbl) return false;
  *cbl = CallbackListRec{manager ? *manager : default_cbfuncs, 0, false, 0, nullptr};

  int slot = 0;
  while (slot < numCallbackListsToCleanup && listsToCleanup[slot]) slot++;
  if (slot == numCallbackListsToCleanup) {
    long bytes = XallocArraySize(numCallbackListsToCleanup + 1L, sizeof(CallbackListPtr*));
    listsToCleanup = static_cast<CallbackListPtr**>(XNFrealloc(listsToCleanup, bytes));
    numCallbackListsToCleanup++;
  }
  listsToCleanup[slot] = pcbl;
  *pcbl = cbl;
  return true;
}

bool AddCallback(CallbackListPtr* pcbl, CallbackProcPtr proc, void* data) {
  if (!pcbl) return false;
  if (!*pcbl && !CreateCallbackList(pcbl, nullptr)) return false;
  return (*pcbl)->funcs.AddCallback(pcbl, proc, data);
}

bool DeleteCallback(CallbackListPtr* pcbl, CallbackProcPtr proc, void* data) {
  if (!pcbl || !*pcbl) return false;
  return (*pcbl)->funcs.DeleteCallback(pcbl, proc, data);
}

void CallCallbacks(CallbackListPtr* pcbl, void* callData) {
  if (!pcbl || !*pcbl) return;
  (*pcbl)->funcs.CallCallbacks(pcbl, callData);
}

void DeleteCallbackList(CallbackListPtr* pcbl) {
  if (!pcbl || !*pcbl) return;
  (*pcbl)->funcs.DeleteCallbackList(pcbl);
}

void InitCallbackManager() {
  for (int i = 0; i < numCallbackListsToCleanup; i++) {
    CallbackListPtr* pcbl = listsToCleanup[i];
    if (pcbl && *pcbl) (*pcbl)->funcs.DeleteCallbackList(pcbl);
  }
  Xfree(listsToCleanup);
  listsToCleanup = nullptr;
  numCallbackListsToCleanup = 0;
}

// ---- Save sets ----------------------------------------------------------

int AlterSaveSetForClient(ClientPtr client, WindowPtr window, unsigned mode, bool toRoot, bool remap) {
  int count = client->saveSetCount;
  SaveSetElt* set = client->saveSet;
  int j = 0;
  while (j < count && set[j].window != window) j++;

  if (mode == SetModeInsert) {
    if (j < count) return Success;  // already there
    long bytes = XallocArraySize(count + 1L, sizeof(SaveSetElt));
    set = static_cast<SaveSetElt*>(Xrealloc(client->saveSet, bytes));
    if (!set) return BadAlloc;
    set[count] = SaveSetElt{window, toRoot, remap};
    client->saveSet = set;
    client->saveSetCount = count + 1;
    return Success;
  }
  if (mode == SetModeDelete && j < count) {
    for (; j < count - 1; j++) set[j] = set[j + 1];
    count--;
    if (count) {
      // A failed shrink keeps the larger array.
      auto* shrunk = static_cast<SaveSetElt*>(Xrealloc(set, XallocArraySize(count, sizeof(SaveSetElt))));
      if (shrunk) client->saveSet = shrunk;
    } else {
      Xfree(set);
      client->saveSet = nullptr;
    }
    client->saveSetCount = count;
  }
  return Success;
}

void DeleteWindowFromAnySaveSet(WindowPtr window) {
  for (int i = 0; i < currentMaxClients; i++) {
    ClientPtr client = clients[i];
    if (client && client->saveSetCount) AlterSaveSetForClient(client, window, SetModeDelete, false, false);
  }
}

// ---- Other --------------------------------------------------------------

void NoopDDA() {}

// Small services shared across the server: time stamps, Latin-1 case
// folding, block and wakeup handlers, the work queue, sleeping clients,
// callback lists and save sets.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

// ---- Time ---------------------------------------------------------------
extern TimeStamp currentTime;
// The server time of the latest device event.
extern TimeStamp lastDeviceEventTime;
enum TimestampOrder { EARLIER = -1, SAMETIME = 0, LATER = 1 };
int CompareTimeStamps(TimeStamp a, TimeStamp b);
TimeStamp ClientTimeToServerTime(uint32_t c);
void UpdateCurrentTime();
void UpdateCurrentTimeIf();

// ---- Names --------------------------------------------------------------
void CopyISOLatin1Lowered(unsigned char* dest, const unsigned char* source, int length);
int CompareISOLatin1Lowered(const unsigned char* a, int alen, const unsigned char* b, int blen);

// ---- Block and wakeup handlers -------------------------------------------
using BlockHandlerProcPtr = void (*)(void* blockData, void* timeout, void* readmask);
using WakeupHandlerProcPtr = void (*)(void* blockData, int result, void* readmask);
bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, void* data);
void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr block, WakeupHandlerProcPtr wakeup, void* data);
void InitBlockAndWakeupHandlers();
void BlockHandler(void* timeout, void* readmask);
void WakeupHandler(int result, void* readmask);

// ---- Work queue ---------------------------------------------------------
using WorkProc = bool (*)(ClientPtr client, void* closure);
bool QueueWorkProc(WorkProc proc, ClientPtr client, void* closure);
void ProcessWorkQueue();
void ProcessWorkQueueZombies();

// ---- Sleeping clients (implemented with the connection code) -------------
using ClientSleepProc = bool (*)(ClientPtr client, void* closure);
bool ClientSleep(ClientPtr client, ClientSleepProc proc, void* closure);
bool ClientSignal(ClientPtr client);
void ClientWakeup(ClientPtr client);
bool ClientIsAsleep(ClientPtr client);

// ---- Callback lists -----------------------------------------------------
struct CallbackListRec;
using CallbackListPtr = CallbackListRec*;
using CallbackProcPtr = void (*)(CallbackListPtr* list, void* data, void* callData);
struct CallbackManager {
  bool (*AddCallback)(CallbackListPtr* list, CallbackProcPtr proc, void* data);
  bool (*DeleteCallback)(CallbackListPtr* list, CallbackProcPtr proc, void* data);
  void (*CallCallbacks)(CallbackListPtr* list, void* callData);
  void (*DeleteCallbackList)(CallbackListPtr* list);
};

struct CallbackEntry {
  CallbackProcPtr proc;
  void* data;
  bool deleted;  // deleted while the list was being called; unlinked after
  CallbackEntry* next;
};

// Callers hold a list by the address of a CallbackListPtr; a null pointer
// is an empty list. Deletions made while the list is being called (of
// entries or of the list itself) are deferred until the outermost call ends.
struct CallbackListRec {
  CallbackManager funcs;
  int inCallback;  // nesting depth of calls in progress
  bool deleted;    // the list itself is to be deleted after the call
  int numDeleted;  // entries marked deleted and not yet unlinked
  CallbackEntry* list;
};

// The manager used when none is given: newest callback first.
extern const CallbackManager default_cbfuncs;
bool CreateCallbackList(CallbackListPtr* list, const CallbackManager* manager);
bool AddCallback(CallbackListPtr* list, CallbackProcPtr proc, void* data);
bool DeleteCallback(CallbackListPtr* list, CallbackProcPtr proc, void* data);
void CallCallbacks(CallbackListPtr* list, void* callData);
void DeleteCallbackList(CallbackListPtr* list);
void InitCallbackManager();

// ---- Save sets ----------------------------------------------------------
enum SaveSetMode { SetModeInsert = 0, SetModeDelete = 1 };
int AlterSaveSetForClient(ClientPtr client, WindowPtr window, unsigned mode, bool toRoot, bool remap);
void DeleteWindowFromAnySaveSet(WindowPtr window);

// ---- Other --------------------------------------------------------------
// A procedure that does nothing, wherever one is required. Callers cast it
// to the procedure type they need.
void NoopDDA();

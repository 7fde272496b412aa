// Sleeping clients: a client whose request waits for something is ignored
// until it is signalled, then its procedure runs from the work queue.
#include "os/connection.h"
#include "dix/dixutils.h"
#include "os/os.h"

namespace {

struct SleepQueueEntry {
  SleepQueueEntry* next;
  ClientPtr client;
  ClientSleepProc function;
  void* closure;
};

SleepQueueEntry* sleepQueue;  // newest first

SleepQueueEntry* FindEntry(ClientPtr client) {
  for (SleepQueueEntry* q = sleepQueue; q; q = q->next)
    if (q->client == client) return q;
  return nullptr;
}

}  // namespace

bool ClientSleep(ClientPtr client, ClientSleepProc function, void* closure) {
  auto* q = static_cast<SleepQueueEntry*>(Xalloc(sizeof(SleepQueueEntry)));
  if (!q) return false;
  IgnoreClient(client);
  *q = SleepQueueEntry{sleepQueue, client, function, closure};
  sleepQueue = q;
  return true;
}

bool ClientSignal(ClientPtr client) {
  SleepQueueEntry* q = FindEntry(client);
  return q && QueueWorkProc(q->function, q->client, q->closure);
}

void ClientWakeup(ClientPtr client) {
  for (SleepQueueEntry** prev = &sleepQueue; *prev; prev = &(*prev)->next) {
    SleepQueueEntry* q = *prev;
    if (q->client == client) {
      *prev = q->next;
      Xfree(q);
      if (!client->gone) AttendClient(client);
      return;
    }
  }
}

bool ClientIsAsleep(ClientPtr client) { return FindEntry(client) != nullptr; }

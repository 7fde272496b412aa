// The server's one blocking point (WaitForSomething), its timers and the
// descriptor sets of the OS layer.
#pragma once

#include <cstdint>
#include <sys/select.h>

// ---- Descriptor sets -----------------------------------------------------
// 1024 bits, one per descriptor, in 32-bit words; the layout of the system's
// fd_set, so a set can be handed to select. Copies and combinations cover
// every word; emptiness tests and walks cover descriptors 0 to 255, which
// holds every descriptor the connection layer admits.
inline constexpr int kFdSetSize = 1024;
inline constexpr int kFdSetWords = kFdSetSize / 32;
inline constexpr int kFdSetWalkWords = 8;

struct FdSet {
  uint32_t word[kFdSetWords];
};
static_assert(sizeof(FdSet) == sizeof(fd_set));

// Operations on descriptors outside 0..1023 do nothing (membership is
// false): no descriptor can index past the set.
inline bool FdInRange(int fd) { return fd >= 0 && fd < kFdSetSize; }
inline void FdSetAdd(FdSet& set, int fd) {
  if (FdInRange(fd)) set.word[fd / 32] |= 1u << (fd % 32);
}
inline void FdSetRemove(FdSet& set, int fd) {
  if (FdInRange(fd)) set.word[fd / 32] &= ~(1u << (fd % 32));
}
inline bool FdSetHas(const FdSet& set, int fd) {
  return FdInRange(fd) && (set.word[fd / 32] >> (fd % 32)) & 1u;
}
inline void FdSetClear(FdSet& set) {
  for (uint32_t& w : set.word) w = 0;
}
inline bool FdSetAny(const FdSet& set) {
  for (int i = 0; i < kFdSetWalkWords; i++)
    if (set.word[i]) return true;
  return false;
}
// dst = a | b, dst = a & b, dst = a & ~b.
inline void FdSetOr(FdSet& dst, const FdSet& a, const FdSet& b) {
  for (int i = 0; i < kFdSetWords; i++) dst.word[i] = a.word[i] | b.word[i];
}
inline void FdSetAnd(FdSet& dst, const FdSet& a, const FdSet& b) {
  for (int i = 0; i < kFdSetWords; i++) dst.word[i] = a.word[i] & b.word[i];
}
inline void FdSetAndNot(FdSet& dst, const FdSet& a, const FdSet& b) {
  for (int i = 0; i < kFdSetWords; i++) dst.word[i] = a.word[i] & ~b.word[i];
}
inline fd_set* AsFdSet(FdSet& set) { return reinterpret_cast<fd_set*>(&set); }

// 1-based position of the lowest set bit, 0 for 0.
int mffs(uint32_t word);

// Calls fn(fd) for every member below 256, in ascending order. The set may
// change meanwhile: each word is read once.
template <typename Fn>
void ForEachFd(const FdSet& set, Fn fn) {
  for (int i = 0; i < kFdSetWalkWords; i++) {
    uint32_t mask = set.word[i];
    while (mask) {
      int bit = mffs(mask) - 1;
      mask &= ~(1u << bit);
      fn(i * 32 + bit);
    }
  }
}

extern FdSet AllSockets;               // everything the wait reads
extern FdSet AllClients;               // attended client connections
extern FdSet WellKnownConnections;     // listening sockets
extern FdSet EnabledDevices;           // input-device descriptors
extern FdSet ClientsWithInput;         // a whole request is buffered
extern FdSet LastSelectMask;           // the read set of the latest wait
extern FdSet ClientsWriteBlocked;      // waiting for writability
extern FdSet OutputPending;            // buffered output to flush
extern FdSet IgnoredClientsWithInput;  // set aside by IgnoreClient with a request buffered
extern FdSet GrabImperviousClients;    // keep running during others' grabs
extern FdSet SavedAllSockets;          // what a server grab set aside
extern FdSet SavedAllClients;
extern FdSet SavedClientsWithInput;
extern bool AnyClientsWriteBlocked;

// ---- Timers --------------------------------------------------------------
struct OsTimer;
using OsTimerPtr = OsTimer*;
// Returns the delay (ms) after which to fire again, 0 to stay inactive.
using OsTimerCallback = uint32_t (*)(OsTimerPtr timer, uint32_t now, void* arg);

struct OsTimer {
  OsTimerPtr next;
  uint32_t expires;  // GetTimeInMillis() value, wrapping
  OsTimerCallback callback;
  void* arg;
};

enum : int {
  TimerFlagAbsolute = 1,  // millis is an absolute time, not a delay
  TimerFlagFireOld = 2,   // an armed timer runs its old callback once first
};

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, uint32_t millis, OsTimerCallback callback, void* arg);
void TimerCancel(OsTimerPtr timer);
void TimerFree(OsTimerPtr timer);
void TimerCheck();
bool TimerForce(OsTimerPtr timer);
void TimerInit();

// ---- Waiting ---------------------------------------------------------------
// Drops the descriptor from what the wait watches, now: called before it is
// closed, and when a number comes back (a new connection or device), so that
// no registration of an old file under the same number survives.
void WaitForgetFd(int fd);
// Makes what the wait watches, before any signal handler may call WakeWait.
void WaitPrepare();
// Ends the current or next wait at once: for signal handlers (it is
// async-signal-safe) and other threads that set dispatchException.
void WakeWait();
// Counts the waits. Bytes that arrive between two waits are reported by the
// next one, so a read that found the socket empty need not be repeated
// before it.
extern uint32_t WaitCount;

// Fills ready with client slots (the caller's array has MaxClients entries)
// and returns their count; 0 asks the caller to loop.
int WaitForSomething(int* ready);

// For block handlers: waitTime is the time-out argument of a block handler
// (the address of a struct timeval pointer); lowers it to delay ms, or sets
// it when there is none. Never lengthens it.
void AdjustWaitForDelay(void* waitTime, unsigned long delay);

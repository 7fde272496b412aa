// WaitForSomething: the one place where the server thread blocks, plus the
// server's timers.
#include "os/waitfor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/epoll.h>
#include <sys/time.h>

#include "dix/client.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "os/output.h"
#include "os/os.h"

FdSet AllSockets;
FdSet AllClients;
FdSet WellKnownConnections;
FdSet EnabledDevices;
FdSet ClientsWithInput;
FdSet LastSelectMask;
FdSet ClientsWriteBlocked;
FdSet OutputPending;
FdSet IgnoredClientsWithInput;
FdSet GrabImperviousClients;
FdSet SavedAllSockets;
FdSet SavedAllClients;
FdSet SavedClientsWithInput;
bool AnyClientsWriteBlocked;
uint32_t WaitCount = 1;

int mffs(uint32_t word) { return __builtin_ffs(static_cast<int>(word)); }

// ---- Timers --------------------------------------------------------------

namespace {

// Active timers, sorted by expiry; equal expiries in the order they were set.
OsTimerPtr timers;

// True when a time has come: the signed 32-bit difference is 0 or less, so
// the comparison holds across the wrap of the millisecond clock.
bool IsDue(uint32_t expires, uint32_t now) { return static_cast<int32_t>(expires - now) <= 0; }

// Fires the timer that *prev points at: unlinks it, calls it, and re-arms it
// by the delay the callback answers.
void DoTimer(OsTimerPtr timer, uint32_t now, OsTimerPtr* prev) {
  *prev = timer->next;
  timer->next = nullptr;
  uint32_t delay = timer->callback(timer, now, timer->arg);
  if (delay) TimerSet(timer, 0, delay, timer->callback, timer->arg);
}

// Runs every timer that is due against one fixed now; true when the first
// one was due.
bool RunDueTimers() {
  uint32_t now = GetTimeInMillis();
  bool firstDue = timers && IsDue(timers->expires, now);
  while (timers && IsDue(timers->expires, now)) DoTimer(timers, now, &timers);
  return firstDue;
}

// Unlinks the timer; false when it was not active.
bool Unlink(OsTimerPtr timer) {
  for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
    if (*prev == timer) {
      *prev = timer->next;
      timer->next = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, uint32_t millis, OsTimerCallback callback, void* arg) {
  uint32_t now = GetTimeInMillis();
  if (!timer) {
    timer = static_cast<OsTimerPtr>(Xalloc(sizeof(OsTimer)));
    if (!timer) return nullptr;
    timer->next = nullptr;
    timer->expires = 0;
    timer->callback = nullptr;
    timer->arg = nullptr;
  } else if (Unlink(timer) && (flags & TimerFlagFireOld)) {
    timer->callback(timer, now, timer->arg);
  }
  if (!millis) return timer;
  if (!(flags & TimerFlagAbsolute)) millis += now;
  timer->expires = millis;
  timer->callback = callback;
  timer->arg = arg;
  if (IsDue(millis, now)) {
    timer->next = nullptr;
    uint32_t delay = callback(timer, now, arg);
    if (!delay) return timer;
    timer->expires = now + delay;
  }
  OsTimerPtr* prev = &timers;
  while (*prev && IsDue((*prev)->expires, timer->expires)) prev = &(*prev)->next;
  timer->next = *prev;
  *prev = timer;
  return timer;
}

void TimerCancel(OsTimerPtr timer) {
  if (timer) Unlink(timer);
}

void TimerFree(OsTimerPtr timer) {
  if (!timer) return;
  TimerCancel(timer);
  Xfree(timer);
}

void TimerCheck() { RunDueTimers(); }

bool TimerForce(OsTimerPtr timer) {
  for (OsTimerPtr* prev = &timers; *prev; prev = &(*prev)->next) {
    if (*prev == timer) {
      DoTimer(timer, GetTimeInMillis(), prev);
      return true;
    }
  }
  return false;
}

void TimerInit() {
  while (timers) {
    OsTimerPtr timer = timers;
    timers = timer->next;
    Xfree(timer);
  }
}

// ---- Waiting ---------------------------------------------------------------

void AdjustWaitForDelay(void* waitTime, unsigned long delay) {
  static timeval delayValue;
  auto** wt = static_cast<timeval**>(waitTime);
  if (!*wt) {
    delayValue.tv_sec = static_cast<time_t>(delay / 1000);
    delayValue.tv_usec = static_cast<suseconds_t>((delay % 1000) * 1000);
    *wt = &delayValue;
    return;
  }
  unsigned long current = static_cast<unsigned long>((*wt)->tv_sec) * 1000 +
                          static_cast<unsigned long>((*wt)->tv_usec) / 1000;
  if (delay < current) {
    (*wt)->tv_sec = static_cast<time_t>(delay / 1000);
    (*wt)->tv_usec = static_cast<suseconds_t>((delay % 1000) * 1000);
  }
}

namespace {

// The ready list: the readable clients of the highest protocol priority
// present, in ascending descriptor order.
int BuildReadyList(const FdSet& readable, int* ready) {
  int count = 0;
  int highest = 0;
  ForEachFd(readable, [&](int fd) {
    int slot = ClientSlotOfFd(fd);
    if (!slot || !clients[slot]) return;
    int priority = clients[slot]->priority;
    if (count == 0 || priority > highest) {
      ready[0] = slot;
      count = 1;
      highest = priority;
    } else if (priority == highest) {
      ready[count++] = slot;
    }
  });
  return count;
}

// ---- The kernel's ready list ----------------------------------------------
// The wait asks the kernel for what is ready rather than handing it every
// descriptor each time, so a wake-up costs what is ready, not what is
// connected. The registrations follow the wanted sets lazily: each wait
// registers only what changed since the one before.

constexpr int kWatchFds = kFdSetWalkWords * 32;

int epollFd = -1;
FdSet WatchedRead;   // registered for reading
FdSet WatchedWrite;  // registered for writing

// A pipe whose read end every wait watches: a signal handler that asks the
// server to stop or reset writes a byte, so a wait that began just after
// the wait loop last looked at dispatchException still ends at once (the
// handler may also run on another thread of the process, which a signal
// could never interrupt the wait from).
int wakeRead = -1, wakeWrite = -1;

int EpollFd() {
  if (epollFd < 0) {
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) FatalError("WaitForSomething(): epoll_create1: errno=%d\n", errno);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) FatalError("WaitForSomething(): pipe2: errno=%d\n", errno);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake[0];
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, wake[0], &ev) != 0)
      FatalError("WaitForSomething(): epoll_ctl: errno=%d\n", errno);
    wakeRead = wake[0];
    wakeWrite = wake[1];
  }
  return epollFd;
}

void DrainWakeups() {
  char bytes[64];
  while (read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

// Makes the registrations those of the wanted sets. False when a descriptor
// is not open: it stays unregistered, for CheckConnections to find.
bool Watch(const FdSet& read, const FdSet& write) {
  bool allOpen = true;
  for (int i = 0; i < kFdSetWalkWords; i++) {
    uint32_t changed = (read.word[i] ^ WatchedRead.word[i]) | (write.word[i] ^ WatchedWrite.word[i]);
    while (changed) {
      const int bit = mffs(changed) - 1;
      changed &= ~(1u << bit);
      const int fd = i * 32 + bit;
      epoll_event ev{};
      ev.events = (FdSetHas(read, fd) ? EPOLLIN : 0u) | (FdSetHas(write, fd) ? EPOLLOUT : 0u);
      ev.data.fd = fd;
      if (!ev.events) {
        WaitForgetFd(fd);
        continue;
      }
      const bool watched = FdSetHas(WatchedRead, fd) || FdSetHas(WatchedWrite, fd);
      int rc = epoll_ctl(EpollFd(), watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
      // A number reused behind the registrations' back: try the other way.
      if (rc < 0 && (errno == ENOENT || errno == EEXIST))
        rc = epoll_ctl(EpollFd(), errno == ENOENT ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
      FdSetRemove(WatchedRead, fd);
      FdSetRemove(WatchedWrite, fd);
      if (rc < 0) {
        if (errno == EBADF) allOpen = false;
        continue;
      }
      if (ev.events & EPOLLIN) FdSetAdd(WatchedRead, fd);
      if (ev.events & EPOLLOUT) FdSetAdd(WatchedWrite, fd);
    }
  }
  return allOpen;
}

// True when a registered descriptor has been closed behind the server's
// back (the kernel then drops it from the ready list without a word). One
// system call; made only when a wait found nothing ready.
bool AnyWatchedFdClosed() {
  pollfd fds[kWatchFds];
  nfds_t count = 0;
  FdSet watched;
  FdSetOr(watched, WatchedRead, WatchedWrite);
  ForEachFd(watched, [&](int fd) { fds[count++] = pollfd{fd, 0, 0}; });
  if (!count || poll(fds, count, 0) <= 0) return false;
  for (nfds_t i = 0; i < count; i++)
    if (fds[i].revents & POLLNVAL) return true;
  return false;
}

// The wait: the readable and writable members of read and write replace
// them. As select answers, with the error of a descriptor that is not open.
int WaitForEvents(FdSet& read, FdSet* write, const timeval* wt) {
  static const FdSet none{};
  if (!Watch(read, write ? *write : none)) {
    errno = EBADF;
    return -1;
  }
  int timeout = -1;
  if (wt) {
    const long long ms = static_cast<long long>(wt->tv_sec) * 1000 + (wt->tv_usec + 999) / 1000;
    timeout = static_cast<int>(std::min<long long>(std::max(ms, 0ll), INT_MAX));
  }
  epoll_event events[kWatchFds];
  WaitCount++;
  const int n = epoll_wait(EpollFd(), events, kWatchFds, timeout);
  if (n < 0) return n;
  FdSetClear(read);
  if (write) FdSetClear(*write);
  int result = 0;
  for (int i = 0; i < n; i++) {
    const int fd = events[i].data.fd;
    if (fd == wakeRead) {
      DrainWakeups();
      continue;
    }
    const uint32_t what = events[i].events;
    const bool failed = what & (EPOLLERR | EPOLLHUP);
    if (FdSetHas(WatchedRead, fd) && (what & EPOLLIN || failed)) {
      FdSetAdd(read, fd);
      result++;
    }
    if (write && FdSetHas(WatchedWrite, fd) && (what & EPOLLOUT || failed)) {
      FdSetAdd(*write, fd);
      result++;
    }
  }
  return result;
}

}  // namespace

void WaitPrepare() { EpollFd(); }

void WakeWait() {
  if (wakeWrite < 0) return;
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] ssize_t n = write(wakeWrite, &byte, 1);
  errno = saved;
}

void WaitForgetFd(int fd) {
  if (!FdSetHas(WatchedRead, fd) && !FdSetHas(WatchedWrite, fd)) return;
  epoll_ctl(EpollFd(), EPOLL_CTL_DEL, fd, nullptr);
  FdSetRemove(WatchedRead, fd);
  FdSetRemove(WatchedWrite, fd);
}

int WaitForSomething(int* ready) {
  FdSet clientsReadable;
  FdSetClear(clientsReadable);
  FdSet clientsWritable;
  timeval waittime{};
  timeval* wt = nullptr;
  bool busy = false;  // clients already hold whole requests: only poll

  for (;;) {
    ProcessWorkQueue();
    if (AnyConnectionsLost) CloseLostConnections();

    if (FdSetAny(ClientsWithInput)) {
      if (SmartScheduleDisable) {
        clientsReadable = ClientsWithInput;
        break;
      }
      busy = true;
      waittime = timeval{};
      wt = &waittime;
    }
    if (!busy) {
      wt = nullptr;
      if (timers) {
        int32_t timeout = static_cast<int32_t>(timers->expires - GetTimeInMillis());
        if (timeout < 0) timeout = 0;
        waittime.tv_sec = timeout / 1000;
        waittime.tv_usec = (timeout % 1000) * 1000;
        wt = &waittime;
      }
    }
    // Clients holding whole requests stay registered (they count as ready
    // whatever their sockets say): the registrations do not churn as
    // clients come and go from that set.
    LastSelectMask = AllSockets;

    SmartScheduleIdle = true;
    BlockHandler(&wt, &LastSelectMask);
    if (NewOutputPending) FlushAllOutput();
    // Connections that failed meanwhile are closed before anything waits.
    if (AnyConnectionsLost) continue;

    int result;
    int selectErrno = 0;
    if (dispatchException) {
      result = -1;
      WakeupHandler(result, &LastSelectMask);
    } else {
      clientsWritable = ClientsWriteBlocked;
      result = WaitForEvents(LastSelectMask, AnyClientsWriteBlocked ? &clientsWritable : nullptr, wt);
      selectErrno = errno;
      // Nothing ready: the quiet moment to look for descriptors closed
      // behind the server's back, which the kernel drops silently.
      if (result == 0 && !busy && AnyWatchedFdClosed()) {
        result = -1;
        selectErrno = EBADF;
      }
      WakeupHandler(result, &LastSelectMask);
      if (result >= 0) {
        SmartScheduleIdle = false;
        if (SmartScheduleTimerStopped) SmartScheduleStartTimer();
      }
    }

    if (result <= 0) {
      if (dispatchException) return 0;
      if (result < 0) {
        if (selectErrno == EBADF) {
          if (!CheckConnections()) ErrorF("WaitForSomething(): a descriptor is not open, none found\n");
          if (!FdSetAny(AllClients)) return 0;
        } else if (selectErrno == EINVAL) {
          FatalError("WaitForSomething(): wait: errno=%d\n", selectErrno);
        } else if (selectErrno != EINTR) {
          ErrorF("WaitForSomething(): wait: errno=%d\n", selectErrno);
        }
      } else if (busy) {
        LastSelectMask = ClientsWithInput;
        clientsReadable = ClientsWithInput;
        break;
      }
      if (InputCheckPending()) return 0;
      if (timers && RunDueTimers()) return 0;
      continue;
    }

    if (!InputCheckPending() && timers && RunDueTimers()) return 0;
    if (busy) FdSetOr(LastSelectMask, LastSelectMask, ClientsWithInput);
    if (AnyClientsWriteBlocked && FdSetAny(clientsWritable)) {
      NewOutputPending = true;
      FdSetOr(OutputPending, OutputPending, clientsWritable);
      FdSetAndNot(ClientsWriteBlocked, ClientsWriteBlocked, clientsWritable);
      if (!FdSetAny(ClientsWriteBlocked)) AnyClientsWriteBlocked = false;
    }

    FdSet devicesReadable;
    FdSetAnd(devicesReadable, LastSelectMask, EnabledDevices);
    FdSetAnd(clientsReadable, LastSelectMask, AllClients);
    FdSet listenersReadable;
    FdSetAnd(listenersReadable, LastSelectMask, WellKnownConnections);
    // Accepting goes through the work queue: at once when nothing else is
    // readable, otherwise after the ready clients have been served.
    if (FdSetAny(listenersReadable)) QueueWorkProc(EstablishNewConnections, nullptr, &LastSelectMask);
    if (!FdSetAny(devicesReadable) && !FdSetAny(clientsReadable)) continue;
    if (!FdSetAny(clientsReadable)) return 0;
    break;
  }

  return BuildReadyList(clientsReadable, ready);
}

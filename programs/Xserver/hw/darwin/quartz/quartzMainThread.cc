#include "programs/Xserver/hw/darwin/quartz/quartzMainThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/vmac/executor.h"

namespace {

// Main-thread work the server thread waits for: the main thread marks each
// done, or stops and so releases every waiter.
std::mutex mainWorkLock;
std::condition_variable mainWorkDone;
enum class MainThreadState { None, Serving, Stopped };
MainThreadState mainThread = MainThreadState::None;
int mainThreadWaiters = 0;
QuartzMainThreadDispatcher mainThreadDispatcher;  // guarded by mainWorkLock; empty: the vmac queue

}  // namespace

bool QuartzPerformOnMainThread(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mainWorkLock);
    if (mainThread == MainThreadState::Stopped) return false;
    if (mainThread == MainThreadState::None || vmac::IsMainThread()) {
      work();
      return true;
    }
  }
  auto done = std::make_shared<bool>(false);
  QuartzMainThreadDispatcher dispatch;
  {
    std::lock_guard<std::mutex> lock(mainWorkLock);
    dispatch = mainThreadDispatcher;
  }
  if (!dispatch) dispatch = vmac::RunOnMainThread;
  dispatch([work = std::move(work), done] {
    work();
    {
      std::lock_guard<std::mutex> lock(mainWorkLock);
      *done = true;
    }
    mainWorkDone.notify_all();
  });
  std::unique_lock<std::mutex> lock(mainWorkLock);
  mainThreadWaiters++;
  mainWorkDone.wait(lock, [&] { return *done || mainThread == MainThreadState::Stopped; });
  mainThreadWaiters--;
  return *done;
}

void QuartzMainThreadStarting() {
  vmac::SetMainThread();
  std::lock_guard<std::mutex> lock(mainWorkLock);
  mainThread = MainThreadState::Serving;
}

void QuartzMainThreadStopping() {
  {
    std::lock_guard<std::mutex> lock(mainWorkLock);
    mainThread = MainThreadState::Stopped;
  }
  mainWorkDone.notify_all();
}

void QuartzSetMainThreadDispatcher(QuartzMainThreadDispatcher dispatcher) {
  std::lock_guard<std::mutex> lock(mainWorkLock);
  mainThreadDispatcher = std::move(dispatcher);
}

int QuartzMainThreadWaiters() {
  std::lock_guard<std::mutex> lock(mainWorkLock);
  return mainThreadWaiters;
}

#include "programs/Xserver/hw/darwin/quartz/quartzShim.h"

#include <csignal>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "dix/main.h"
#include "platform/vmac/display.h"
#include "platform/vmac/executor.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

namespace {

// A process whose main thread never reads its messages keeps only the
// latest ones.
constexpr size_t kKeptMessages = 1024;
std::mutex messagesLock;
std::condition_variable messageQueued;
std::vector<QuartzPortMessage> messages;

// Held by the X server thread for the whole run of the server's entry.
std::recursive_mutex serverLock;
std::thread serverThread;

void SetSignalBlocked(int sig, bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void RunServer(int argc, char** argv, char** envp) {
  SetSignalBlocked(SIGALRM, false);
  {
    std::lock_guard<std::recursive_mutex> lock(serverLock);
    dix_main(argc, argv, envp);
  }
  QuartzMessageMainThread(MainMsgServerEnded, nullptr, 0);
}

// Main-thread work the server thread waits for: the main thread marks each
// done, or stops and so releases every waiter.
std::mutex mainWorkLock;
std::condition_variable mainWorkDone;
enum class MainThreadState { None, Serving, Stopped };
MainThreadState mainThread = MainThreadState::None;
int mainThreadWaiters = 0;
QuartzMainThreadDispatcher mainThreadDispatcher;  // guarded by mainWorkLock; empty: the vmac queue

// The full-screen mode: the main display's mode before it was entered.
std::mutex fullScreenLock;
bool inFullScreen = false;
int originalModeId = 0;

}  // namespace

void QuartzQueuePortMessage(int id, const void* data, int length) {
  QuartzPortMessage message{id, {}};
  if (data && length > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    message.data.assign(bytes, bytes + length);
  }
  {
    std::lock_guard<std::mutex> lock(messagesLock);
    if (messages.size() == kKeptMessages) messages.erase(messages.begin());
    messages.push_back(std::move(message));
  }
  messageQueued.notify_all();
}

std::vector<QuartzPortMessage> QuartzTakePortMessages() {
  std::lock_guard<std::mutex> lock(messagesLock);
  return std::exchange(messages, {});
}

bool QuartzWaitForPortMessage(int id, int limitMs) {
  std::unique_lock<std::mutex> lock(messagesLock);
  return messageQueued.wait_for(lock, std::chrono::milliseconds(limitMs), [id] {
    for (const QuartzPortMessage& m : messages)
      if (m.id == id) return true;
    return false;
  });
}

void DarwinModeInitInput(int argc, char** argv) {
  QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
  if (quartzProcs && quartzProcs->InitInput) quartzProcs->InitInput(argc, argv);
}

bool QuartzStartServerThread(int argc, char** argv, char** envp) {
  if (serverThread.joinable()) return false;
  // What the application does before it starts the server: the command
  // line taken and, unless the screen is held in memory, the window
  // library bound.
  static bool tookCommandLine = false;
  if (!tookCommandLine) {
    tookCommandLine = true;
    DarwinTakeCommandLine(argc, argv, envp);
    DarwinGUIHandledElsewhere();
    if (!quartzHeadless) {
      if (quartzRootless < 0) quartzRootless = 1;
      if (quartzRootless) aquaMenuBarHeight = vmac::MenuBarHeight();
      if (!QuartzModeBundleInit()) return false;
    }
  }
  SetSignalBlocked(SIGALRM, true);
  SetSignalBlocked(SIGPIPE, true);
  QuartzMainThreadStarting();
  try {
    serverThread = std::thread(RunServer, argc, argv, envp);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool QuartzServerIsRunning() {
  if (!serverLock.try_lock()) return true;
  serverLock.unlock();
  return false;
}

void QuartzJoinServerThread() {
  QuartzMainThreadStopping();
  if (serverThread.joinable()) serverThread.join();
}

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

void QuartzSwitchToFullScreenMode(int modeId) {
  const vmac::DisplayId display = vmac::MainDisplay();
  std::lock_guard<std::mutex> lock(fullScreenLock);
  if (!inFullScreen) {
    originalModeId = vmac::CurrentMode(display).id;
    vmac::CaptureDisplay(display);
    inFullScreen = true;
  }
  vmac::SwitchMode(display, modeId);
}

void QuartzSwitchToNonFullScreenMode() {
  const vmac::DisplayId display = vmac::MainDisplay();
  std::lock_guard<std::mutex> lock(fullScreenLock);
  if (!inFullScreen) return;
  vmac::SwitchMode(display, originalModeId);
  vmac::ReleaseDisplay(display);
  inFullScreen = false;
}

bool QuartzIsInFullScreenMode() {
  std::lock_guard<std::mutex> lock(fullScreenLock);
  return inFullScreen;
}

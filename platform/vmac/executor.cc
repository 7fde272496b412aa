#include "platform/vmac/executor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace vmac {
namespace {

std::mutex queueLock;
std::condition_variable queued;
std::deque<std::function<void()>> work;
std::thread::id mainThread;
bool mainThreadSet = false;

}  // namespace

void SetMainThread() {
  std::lock_guard lock(queueLock);
  mainThread = std::this_thread::get_id();
  mainThreadSet = true;
}

bool IsMainThread() {
  std::lock_guard lock(queueLock);
  return mainThreadSet && mainThread == std::this_thread::get_id();
}

void RunOnMainThread(std::function<void()> item) {
  {
    std::lock_guard lock(queueLock);
    work.push_back(std::move(item));
  }
  queued.notify_all();
}

int PumpMainThread() { return PumpMainThreadFor(0); }

int PumpMainThreadFor(int milliseconds) {
  std::unique_lock lock(queueLock);
  if (!mainThreadSet) {
    mainThread = std::this_thread::get_id();
    mainThreadSet = true;
  }
  if (milliseconds > 0)
    queued.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return !work.empty(); });
  int ran = 0;
  while (!work.empty()) {
    std::function<void()> item = std::move(work.front());
    work.pop_front();
    lock.unlock();  // work may queue more work
    item();
    ++ran;
    lock.lock();
  }
  return ran;
}

}  // namespace vmac

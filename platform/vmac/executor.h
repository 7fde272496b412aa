// The main thread's work queue: what the system's main run loop would run.
// Any thread enqueues; the thread that owns the run loop (the application's
// main thread, or a test standing in for it) runs the queue when it pumps.
#pragma once

#include <functional>

namespace vmac {

// Makes the calling thread the main thread. The first thread to pump is the
// main thread when nobody called this.
void SetMainThread();
bool IsMainThread();

// Queues work for the main thread; never runs it on the caller's stack, so a
// caller holding a lock cannot deadlock against the work.
void RunOnMainThread(std::function<void()> work);

// Runs what is queued (and what that work queues in turn) on the main
// thread; returns how many items ran.
int PumpMainThread();

// Waits until work is queued or the timeout (milliseconds) passes, then
// pumps; returns how many items ran.
int PumpMainThreadFor(int milliseconds);

}  // namespace vmac

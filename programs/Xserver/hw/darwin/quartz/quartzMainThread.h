// Work the X server thread hands to the main thread: the main thread runs it
// (a display-mode switch must be made there) while the server thread waits.
// The wait also ends when the main thread stops serving, so a quit racing
// the work leaves no thread waiting for the other.
#pragma once

#include <functional>

// Another thread (the X server thread): runs work on the main thread and
// waits until it is done. Until a main thread serves work (a server that
// owns the process's main thread) the work runs here, and so it does when
// called on the main thread itself. The wait also ends when the main thread
// stops serving: false then, and at once once it has stopped (the work may
// not have run).
bool QuartzPerformOnMainThread(std::function<void()> work);
// The calling thread is the main thread and serves work from now on (the
// application says so when it takes the main thread), or stops: every
// waiting thread gives up.
void QuartzMainThreadStarting();
void QuartzMainThreadStopping();
// Where work for the main thread is queued: the virtual Mac's main-thread
// queue unless the application's run loop serves it (the application sets
// this when it takes the main thread).
using QuartzMainThreadDispatcher = std::function<void(std::function<void()>)>;
void QuartzSetMainThreadDispatcher(QuartzMainThreadDispatcher dispatcher);
// How many threads wait for work on the main thread now.
int QuartzMainThreadWaiters();

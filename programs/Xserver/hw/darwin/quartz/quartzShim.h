// What the back end calls in the application that the front end does not
// take yet: port messages to the main thread while no front end exists
// (kept in a queue that tests read), the X server thread for tests that
// start the server without the application, the glue that tells the main
// thread the server has started, and work run on the main thread. Each is
// one named function that the front end replaces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/Xserver/hw/darwin/quartz/XServer.h"


struct QuartzPortMessage {
  int id;
  std::vector<uint8_t> data;  // empty for a message without data
};

// Any thread: while no front end exists (QuartzMessageMainThread sends to
// the front end's port when one does), queues the message for the main
// thread, never waiting. With a length the message carries a copy of that
// many bytes of data.
void QuartzQueuePortMessage(int id, const void* data, int length);
// The main thread: the queued messages, oldest first (the queue is emptied).
std::vector<QuartzPortMessage> QuartzTakePortMessages();
// The main thread: waits until a message with that id is queued (left in
// the queue) or the safety limit passes; false then.
bool QuartzWaitForPortMessage(int id, int limitMs = 30000);

// The input glue of the display mode, from InitInput: tells the main thread
// that the server has started (MainMsgServerStarted).
void DarwinModeInitInput(int argc, char** argv);

// Starts the X server thread: it holds the server lock while the server's
// entry (dix_main with these arguments, which must outlive the server) runs,
// then sends MainMsgServerEnded. The calling thread becomes the main thread:
// SIGALRM (the scheduler's timer, taken by the server thread) and SIGPIPE
// are blocked on it. False when a server thread was started before or the
// thread cannot be made.
bool QuartzStartServerThread(int argc, char** argv, char** envp);
// Whether the server's entry is running (the server lock is held).
bool QuartzServerIsRunning();
// Waits for the X server thread to end.
void QuartzJoinServerThread();

// ---- Work on the main thread ------------------------------------------------------------
// Another thread (the X server thread): runs work on the main thread and
// waits until it is done. Until a main thread serves work (a server that
// owns the process's main thread) the work runs here, and so it does when
// called on the main thread itself. The wait also ends when the main thread
// stops serving, so a quit racing a display-mode switch leaves no thread
// waiting for the other: false then, and at once once it has stopped (the
// work may not have run).
bool QuartzPerformOnMainThread(std::function<void()> work);
// The main thread serves work from now on (QuartzStartServerThread says so
// for its caller), or stops: every waiting thread gives up. Joining the
// server thread stops it first.
void QuartzMainThreadStarting();
void QuartzMainThreadStopping();
// Where work for the main thread is queued: the virtual Mac's main-thread
// queue unless the application's run loop serves it (the front end sets
// this when it takes the main thread).
using QuartzMainThreadDispatcher = std::function<void(std::function<void()>)>;
void QuartzSetMainThreadDispatcher(QuartzMainThreadDispatcher dispatcher);
// How many threads wait for work on the main thread now.
int QuartzMainThreadWaiters();

// The application's full-screen mode (main thread): the main display
// captured and switched into a display mode, and back to the mode it had
// with the capture released.
void QuartzSwitchToFullScreenMode(int modeId);
void QuartzSwitchToNonFullScreenMode();
bool QuartzIsInFullScreenMode();

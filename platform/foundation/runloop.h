// A run loop per thread, over poll(2).
//
// A run loop waits for its sources in one named mode at a time. Sources are
// descriptors, timers, delayed performs, performs sent from other threads
// and ports; each is added to one or more modes, or to the common modes (a
// set of modes, "default", "modal-panel" and "event-tracking" unless more
// are added). A run in a mode with no sources returns at once.
//
// runMode(mode, limit) runs the loop once: it fires due timers and waits
// until one source other than a timer has been handled, until the limit
// passes, or until stop() is called, and answers whether it ran at all. A
// handler may run the loop again (nesting); stop() ends the innermost run.
//
// Everything here but perform(), stop() and wake() is for the loop's own
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
inline constexpr TimePoint kDistantFuture = TimePoint::max();
inline constexpr TimePoint kDistantPast = TimePoint::min();
// Now plus a number of seconds (a negative or zero delay gives now).
TimePoint after(double seconds);

inline constexpr std::string_view kDefaultMode = "DefaultRunLoopMode";
inline constexpr std::string_view kModalPanelMode = "ModalPanelRunLoopMode";
inline constexpr std::string_view kEventTrackingMode = "EventTrackingRunLoopMode";
inline constexpr std::string_view kCommonModes = "CommonModes";

// The modes a source is added to; kCommonModes stands for the common set.
using Modes = std::vector<std::string>;
Modes defaultModes();  // {kDefaultMode}
Modes commonModes();   // {kCommonModes}

// A timer fires on the run loop it is added to, in the modes it is added
// in; a repeating one then moves its fire date on by its interval (past
// missed fires, never firing twice to catch up).
class Timer : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  static Ref<Timer> create(double interval, bool repeats, std::function<void(Timer&)> fire);
  TimePoint fireDate() const;
  void setFireDate(TimePoint when);  // kDistantFuture parks the timer
  double interval() const;
  bool isValid() const;
  void invalidate();  // removes it from every run loop; it never fires again
  void fire();        // fires now, outside the schedule

 private:
  friend class RunLoop;
  struct State;
  Timer();
  std::shared_ptr<State> state_;
};

class RunLoopRef;
namespace detail {
struct RunLoopShared;
}

class RunLoop {
 public:
  // The calling thread's loop, made on first use.
  static RunLoop& current();
  // The main thread's loop: the loop of the thread that called
  // setMainThread(), or of the first thread that asked for main().
  static RunLoop& main();
  static void setMainThread();
  static bool isMainThread();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Descriptors. The handler runs on this loop with the poll events seen
  // (POLLIN, POLLOUT, POLLHUP, POLLERR ...) while the source stays added.
  using SourceId = std::uint64_t;
  SourceId addDescriptor(int fd, short events, std::function<void(short revents)> handler,
                         const Modes& modes = defaultModes());
  void removeDescriptor(SourceId id);

  // Timers (the loop holds a reference until the timer is invalidated).
  void addTimer(const Ref<Timer>& timer, const Modes& modes = defaultModes());
  Ref<Timer> scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fire,
                           const Modes& modes = defaultModes());

  // Delayed performs, keyed by target and selector so that they can be
  // cancelled; the target and argument are retained until the perform runs
  // or is cancelled.
  void performAfterDelay(Object* target, Selector sel, Value argument, double delay,
                         const Modes& modes = defaultModes());
  // The same for code that is not a method: `key` only identifies it.
  void performAfterDelay(const void* key, Selector sel, std::function<void()> fn, double delay,
                         const Modes& modes = defaultModes());
  void cancelPerforms(const void* target);
  void cancelPerforms(const void* target, Selector sel);

  // From any thread: runs fn on this loop's thread in one of the modes.
  // With wait, returns once fn has run; a wait from the loop's own thread
  // runs fn at once. An exception fn raises is the loop's (it propagates
  // out of the run) unless wait was asked, when it is raised again in the
  // waiting thread.
  void perform(std::function<void()> fn, const Modes& modes = commonModes(), bool wait = false);

  // Ports and other sources that wake the loop from other threads hook in
  // here: a handler that runs when signal() has been called for it.
  SourceId addSignalledSource(std::function<void()> handler, const Modes& modes);
  void signal(SourceId id);  // any thread
  void removeSignalledSource(SourceId id);

  // Running.
  bool runMode(std::string_view mode, TimePoint limit);
  void runUntil(TimePoint limit);  // runMode(default) repeatedly until the limit or stop
  void run();                       // runMode(default) until nothing is left in it
  void stop();                      // any thread: ends the innermost run
  void wake();                      // any thread: makes the current wait return early
  // The mode of the innermost run, empty when the loop is not running.
  std::string currentMode() const;
  void addCommonMode(std::string_view mode);
  // Whether the mode has any source (what decides runMode's early return).
  bool hasSources(std::string_view mode) const;

  // A handle other threads may keep past this loop's end (see RunLoopRef).
  RunLoopRef ref() const;

  ~RunLoop();

 private:
  RunLoop();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A weak handle on a run loop for other threads: each call does nothing
// (and answers false) once the loop has gone, so a sender that may outlive
// the receiving thread never touches a dead loop.
class RunLoopRef {
 public:
  RunLoopRef() = default;
  bool signal(RunLoop::SourceId id) const;
  bool wake() const;
  // Like RunLoop::perform without waiting.
  bool perform(std::function<void()> fn, const Modes& modes = commonModes()) const;
  bool alive() const { return !shared_.expired(); }

 private:
  friend class RunLoop;
  std::weak_ptr<detail::RunLoopShared> shared_;
};

// Object-style performs.
void performSelectorAfterDelay(Object* target, Selector sel, Value argument, double delay,
                               const Modes& modes = defaultModes());
void cancelPreviousPerformRequests(Object* target);
void cancelPreviousPerformRequests(Object* target, Selector sel);
void performSelectorOnMainThread(Object* target, Selector sel, Value argument, bool wait,
                                 const Modes& modes = commonModes());

}  // namespace platform

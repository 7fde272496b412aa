#include "platform/foundation/runloop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

TimePoint after(double seconds) {
  TimePoint now = Clock::now();
  if (!(seconds > 0)) return now;  // also NaN
  using Seconds = std::chrono::duration<double>;
  // Far-off delays saturate instead of overflowing the clock's range.
  if (Seconds(seconds) >= std::chrono::duration_cast<Seconds>(kDistantFuture - now)) return kDistantFuture;
  return now + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

Modes defaultModes() { return {std::string(kDefaultMode)}; }
Modes commonModes() { return {std::string(kCommonModes)}; }

namespace {

// Orders timers and delayed performs that fall due at the same moment by
// the order they were made in.
std::atomic<std::uint64_t> gSequence{0};

// The thread blocked in perform(..., wait=true) until the loop has run fn.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::exception_ptr error;

  void finish(std::exception_ptr e) {
    std::lock_guard lock(mutex);
    error = std::move(e);
    finished = true;
    done.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return finished; });
    if (error) std::rethrow_exception(error);
  }
};

// A run of the loop, innermost last; stop() marks the innermost.
struct Frame {
  std::string mode;
  std::atomic<bool> stopped{false};
};

// Timers know the loops they are in so that invalidate() can take them out.
struct TimerHost {
  virtual void forgetTimer(const Timer* timer) = 0;

 protected:
  ~TimerHost() = default;
};

Clock::duration toDuration(double seconds) {
  using Seconds = std::chrono::duration<double>;
  // A repeating timer moves on by at least a tenth of a millisecond, so a
  // zero interval cannot make the loop spin.
  constexpr double kMinimum = 0.0001;
  constexpr double kMaximum = 1e9;  // about thirty years: no overflow below
  return std::chrono::duration_cast<Clock::duration>(Seconds(std::clamp(seconds, kMinimum, kMaximum)));
}

// The next date on the timer's grid after now: a repeating timer never
// fires twice to catch up.
TimePoint nextFireDate(TimePoint last, Clock::duration step, TimePoint now) {
  constexpr auto kFar = std::chrono::hours(24 * 365);
  if (last < now - kFar) return now + step;  // a date far back (or the distant past)
  auto missed = (now - last) / step + 1;
  return last + missed * step;
}

}  // namespace

// ---------------------------------------------------------------------------
// What other threads may touch, shared with RunLoopRef handles so that it
// outlives the loop for a sender that still holds one.

namespace detail {

struct RunLoopShared {
  struct Perform {
    std::function<void()> fn;
    Modes modes;
    std::shared_ptr<Waiter> waiter;
  };

  int wakeFd = -1;
  std::mutex mutex;
  std::deque<Perform> performs;
  std::set<RunLoop::SourceId> signalled;
  std::vector<Frame*> frames;
  bool wakeRequested = false;
  bool closed = false;

  RunLoopShared() {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) raise(exception_names::kGeneric, std::string("cannot make a run loop: ") + std::strerror(errno));
  }
  ~RunLoopShared() { ::close(wakeFd); }
  RunLoopShared(const RunLoopShared&) = delete;
  RunLoopShared& operator=(const RunLoopShared&) = delete;

  void poke() const {
    std::uint64_t one = 1;
    // A full counter (EAGAIN) already means "awake"; nothing else can fail.
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void drain() const {
    std::uint64_t count;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

  bool signal(RunLoop::SourceId id) {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      signalled.insert(id);
    }
    poke();
    return true;
  }
  bool wake() {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      wakeRequested = true;
    }
    poke();
    return true;
  }
  bool enqueue(Perform p) {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      performs.push_back(std::move(p));
    }
    poke();
    return true;
  }
  void stop() {
    {
      std::lock_guard lock(mutex);
      if (frames.empty()) return;
      frames.back()->stopped = true;
    }
    poke();
  }
  // Ends every wait still queued: the loop that would have run them is gone.
  void close() {
    std::deque<Perform> left;
    {
      std::lock_guard lock(mutex);
      closed = true;
      left.swap(performs);
    }
    for (auto& p : left) {
      if (p.waiter) {
        p.waiter->finish(std::make_exception_ptr(
            PlatformException(exception_names::kGeneric, "the run loop ended before the perform ran")));
      }
    }
  }
};

}  // namespace detail

// ---------------------------------------------------------------------------
// Timers

struct Timer::State {
  Clock::duration step{};
  double interval = 0;
  bool repeats = false;
  std::function<void(Timer&)> fire;
  TimePoint fireDate{};
  bool valid = true;
  int active = 0;  // > 0 while its handler runs (not re-entered by a nested run)
  std::uint64_t sequence = 0;
  std::vector<TimerHost*> hosts;
};

namespace {

// Counts a handler as running for as long as it runs, exceptions included.
class ActiveGuard {
 public:
  explicit ActiveGuard(int& count) : count_(count) { ++count_; }
  ~ActiveGuard() { --count_; }
  ActiveGuard(const ActiveGuard&) = delete;
  ActiveGuard& operator=(const ActiveGuard&) = delete;

 private:
  int& count_;
};

}  // namespace

Timer::Timer() : state_(std::make_shared<State>()) {}

const Class& Timer::staticClass() {
  static const Class& c = ClassBuilder<Timer>("Timer")
                              .property("interval", &Timer::interval)
                              .property("isValid", &Timer::isValid)
                              .method("invalidate", &Timer::invalidate)
                              .method("fire", &Timer::fire)
                              .build();
  return c;
}

Ref<Timer> Timer::create(double interval, bool repeats, std::function<void(Timer&)> fire) {
  Ref<Timer> t = Ref<Timer>::adopt(new Timer());
  State& s = *t->state_;
  s.interval = interval;
  s.step = toDuration(interval);
  s.repeats = repeats;
  s.fire = std::move(fire);
  s.fireDate = after(interval);
  s.sequence = gSequence.fetch_add(1);
  return t;
}

TimePoint Timer::fireDate() const { return state_->fireDate; }
void Timer::setFireDate(TimePoint when) { state_->fireDate = when; }
double Timer::interval() const { return state_->interval; }
bool Timer::isValid() const { return state_->valid; }

void Timer::invalidate() {
  if (!state_->valid) return;
  Ref<Timer> self(this);  // the loops may hold the last references
  state_->valid = false;
  std::vector<TimerHost*> hosts;
  hosts.swap(state_->hosts);
  for (TimerHost* h : hosts) h->forgetTimer(this);
}

void Timer::fire() {
  if (!state_->valid) return;
  Ref<Timer> self(this);
  std::shared_ptr<State> s = state_;
  ActiveGuard active(s->active);
  struct OneShot {
    Timer& t;
    ~OneShot() {
      if (!t.state_->repeats) t.invalidate();
    }
  } oneShot{*this};
  if (s->fire) s->fire(*this);
}

// ---------------------------------------------------------------------------
// The loop

struct RunLoop::Impl final : TimerHost {
  struct Source {
    SourceId id = 0;
    bool isSignalled = false;
    int fd = -1;
    short events = 0;
    std::function<void(short)> onEvents;
    std::function<void()> onSignal;
    Modes modes;
    bool removed = false;
    int active = 0;
  };
  struct TimerEntry {
    Ref<Timer> timer;
    Modes modes;
  };
  struct Delayed {
    const void* key = nullptr;
    Selector sel;
    std::function<void()> fn;
    TimePoint when{};
    Modes modes;
    std::uint64_t sequence = 0;
    bool done = false;  // ran or cancelled
  };
  // A handler chosen to run in this pass of the loop.
  struct Candidate {
    SourceId order;  // 0 stands for the queue of cross-thread performs
    std::shared_ptr<Source> source;
    short revents = 0;
  };

  std::shared_ptr<detail::RunLoopShared> shared = std::make_shared<detail::RunLoopShared>();
  std::thread::id owner = std::this_thread::get_id();
  std::map<SourceId, std::shared_ptr<Source>> sources;  // ordered: the order they were added
  SourceId nextId = 1;
  std::vector<TimerEntry> timers;
  std::vector<std::shared_ptr<Delayed>> delayed;
  std::vector<std::string> common{std::string(kDefaultMode), std::string(kModalPanelMode),
                                  std::string(kEventTrackingMode)};
  SourceId lastServed = 0;  // where the next pass starts looking, so no source starves the others

  ~Impl() {
    shared->close();
    for (auto& e : timers) {
      auto& hosts = e.timer->state_->hosts;
      hosts.erase(std::remove(hosts.begin(), hosts.end(), static_cast<TimerHost*>(this)), hosts.end());
    }
  }

  bool inModes(const Modes& modes, std::string_view mode) const {
    for (const auto& m : modes) {
      if (m == mode) return true;
      if (m == kCommonModes && std::find(common.begin(), common.end(), mode) != common.end()) return true;
    }
    return false;
  }

  void forgetTimer(const Timer* timer) override {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const TimerEntry& e) { return e.timer.get() == timer; }),
                 timers.end());
  }

  SourceId addSource(std::shared_ptr<Source> s) {
    s->id = nextId++;
    SourceId id = s->id;
    sources.emplace(id, std::move(s));
    return id;
  }
  void removeSource(SourceId id) {
    auto it = sources.find(id);
    if (it == sources.end()) return;
    // The handler may be running (it may be the one removing itself): the
    // pass that runs it keeps its own reference.
    it->second->removed = true;
    if (it->second->isSignalled) {
      std::lock_guard lock(shared->mutex);
      shared->signalled.erase(id);
    }
    sources.erase(it);
  }

  bool hasSources(std::string_view mode) const {
    for (const auto& [id, s] : sources)
      if (inModes(s->modes, mode)) return true;
    for (const auto& e : timers)
      if (inModes(e.modes, mode)) return true;
    for (const auto& d : delayed)
      if (inModes(d->modes, mode)) return true;
    std::lock_guard lock(shared->mutex);
    for (const auto& p : shared->performs)
      if (inModes(p.modes, mode)) return true;
    return false;
  }

  // --- timers and delayed performs

  struct Due {
    TimePoint when;
    std::uint64_t sequence;
    Ref<Timer> timer;
    std::shared_ptr<Delayed> perform;
  };

  bool timerDue(const TimerEntry& e, std::string_view mode, TimePoint now) const {
    const Timer::State& s = *e.timer->state_;
    return s.valid && s.active == 0 && s.fireDate <= now && inModes(e.modes, mode);
  }

  void fireDue(std::string_view mode) {
    TimePoint now = Clock::now();
    std::vector<Due> due;
    for (const auto& e : timers)
      if (timerDue(e, mode, now)) due.push_back({e.timer->state_->fireDate, e.timer->state_->sequence, e.timer, nullptr});
    for (const auto& d : delayed)
      if (!d->done && d->when <= now && inModes(d->modes, mode)) due.push_back({d->when, d->sequence, nullptr, d});
    std::sort(due.begin(), due.end(),
              [](const Due& a, const Due& b) { return a.when != b.when ? a.when < b.when : a.sequence < b.sequence; });
    for (auto& d : due) {
      if (d.timer) {
        fireTimer(*d.timer, mode, now);
      } else if (!d.perform->done) {
        d.perform->done = true;
        delayed.erase(std::find(delayed.begin(), delayed.end(), d.perform));
        d.perform->fn();
      }
    }
  }

  void fireTimer(Timer& t, std::string_view mode, TimePoint now) {
    // An earlier handler of this pass may have moved, invalidated or
    // unscheduled it.
    auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerEntry& e) { return e.timer.get() == &t; });
    if (it == timers.end() || !timerDue(*it, mode, now)) return;
    Timer::State& s = *t.state_;
    if (s.repeats) s.fireDate = nextFireDate(s.fireDate, s.step, now);
    t.fire();
  }

  TimePoint nextDate(std::string_view mode) const {
    TimePoint next = kDistantFuture;
    for (const auto& e : timers) {
      const Timer::State& s = *e.timer->state_;
      if (s.valid && s.active == 0 && inModes(e.modes, mode)) next = std::min(next, s.fireDate);
    }
    for (const auto& d : delayed)
      if (inModes(d->modes, mode)) next = std::min(next, d->when);
    return next;
  }

  // Marks them done too: a pass that already picked them as due skips them.
  template <class Match>
  void cancel(Match match) {
    std::erase_if(delayed, [&](const std::shared_ptr<Delayed>& d) {
      if (!match(*d)) return false;
      d->done = true;
      return true;
    });
  }

  // --- sources

  bool signalledReady(const Source& s, std::string_view mode) const {
    return s.isSignalled && !s.removed && s.active == 0 && inModes(s.modes, mode);
  }

  // Whether something is ready without waiting: a perform or a signal.
  bool pendingWork(std::string_view mode) {
    std::lock_guard lock(shared->mutex);
    for (const auto& p : shared->performs)
      if (inModes(p.modes, mode)) return true;
    for (SourceId id : shared->signalled) {
      auto it = sources.find(id);
      if (it != sources.end() && signalledReady(*it->second, mode)) return true;
    }
    return false;
  }

  // The wait until wakeAt for ppoll: null for no limit.
  static timespec* timeoutFor(TimePoint wakeAt, timespec& ts) {
    if (wakeAt == kDistantFuture) return nullptr;
    TimePoint now = Clock::now();
    auto left = wakeAt <= now ? Clock::duration::zero() : wakeAt - now;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return &ts;
  }

  // Waits until wakeAt for the mode's descriptors (those whose handler is
  // not running) or a wake-up, and answers the descriptors that are ready.
  std::vector<Candidate> waitForDescriptors(std::string_view mode, TimePoint wakeAt) {
    std::vector<pollfd> fds{{shared->wakeFd, POLLIN, 0}};
    std::vector<std::shared_ptr<Source>> polled;
    for (const auto& [id, s] : sources) {
      if (s->isSignalled || s->active > 0 || !inModes(s->modes, mode)) continue;
      fds.push_back({s->fd, s->events, 0});
      polled.push_back(s);
    }
    timespec ts{};
    int n = ::ppoll(fds.data(), fds.size(), timeoutFor(wakeAt, ts), nullptr);
    std::vector<Candidate> ready;
    if (n <= 0) return ready;  // the limit, or a signal (EINTR): the caller looks again
    if (fds[0].revents) shared->drain();
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) ready.push_back({polled[i - 1]->id, polled[i - 1], fds[i].revents});
    return ready;
  }

  void addSignalled(std::vector<Candidate>& out, std::string_view mode) {
    std::lock_guard lock(shared->mutex);
    for (const auto& p : shared->performs) {
      if (inModes(p.modes, mode)) {
        out.push_back({0, nullptr, 0});
        break;
      }
    }
    for (SourceId id : shared->signalled) {
      auto it = sources.find(id);
      if (it != sources.end() && signalledReady(*it->second, mode)) out.push_back({id, it->second, 0});
    }
  }

  // Runs one ready handler, taking turns by source order; answers whether
  // there was one.
  bool serveOne(std::string_view mode, std::vector<Candidate> ready) {
    addSignalled(ready, mode);
    if (ready.empty()) return false;
    std::sort(ready.begin(), ready.end(), [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
    auto pick = std::find_if(ready.begin(), ready.end(), [&](const Candidate& c) { return c.order > lastServed; });
    if (pick == ready.end()) pick = ready.begin();
    Candidate c = std::move(*pick);
    lastServed = c.order;
    if (!c.source) return runPerform(mode);
    if (c.source->removed) return false;  // removed by an earlier handler: look again
    ActiveGuard active(c.source->active);
    if (c.source->isSignalled) {
      {
        std::lock_guard lock(shared->mutex);
        shared->signalled.erase(c.source->id);
      }
      c.source->onSignal();
    } else {
      c.source->onEvents(c.revents);
    }
    return true;
  }

  bool runPerform(std::string_view mode) {
    detail::RunLoopShared::Perform p;
    {
      std::lock_guard lock(shared->mutex);
      auto it = std::find_if(shared->performs.begin(), shared->performs.end(),
                             [&](const auto& q) { return inModes(q.modes, mode); });
      if (it == shared->performs.end()) return false;
      p = std::move(*it);
      shared->performs.erase(it);
    }
    if (!p.waiter) {
      p.fn();
      return true;
    }
    try {
      p.fn();
      p.waiter->finish(nullptr);
    } catch (...) {
      p.waiter->finish(std::current_exception());
    }
    return true;
  }

  // --- running

  // Keeps the run on the frame stack for exactly as long as it runs.
  class FrameGuard {
   public:
    FrameGuard(detail::RunLoopShared& shared, Frame& frame) : shared_(shared) {
      std::lock_guard lock(shared_.mutex);
      shared_.frames.push_back(&frame);
    }
    ~FrameGuard() {
      std::lock_guard lock(shared_.mutex);
      shared_.frames.pop_back();
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

   private:
    detail::RunLoopShared& shared_;
  };

  bool takeWake() {
    std::lock_guard lock(shared->mutex);
    return std::exchange(shared->wakeRequested, false);
  }

  bool run(std::string_view mode, TimePoint limit, bool* stopped) {
    if (!hasSources(mode)) return false;
    Frame frame;
    frame.mode = std::string(mode);
    FrameGuard guard(*shared, frame);
    for (;;) {
      // What the handlers of a pass autorelease lives until the pass ends.
      AutoreleasePool pool;
      fireDue(frame.mode);
      if (frame.stopped) break;
      TimePoint wakeAt = pendingWork(frame.mode) ? kDistantPast : std::min(limit, nextDate(frame.mode));
      auto ready = waitForDescriptors(frame.mode, wakeAt);
      if (frame.stopped) break;
      if (serveOne(frame.mode, std::move(ready))) break;
      if (frame.stopped || takeWake() || Clock::now() >= limit || !hasSources(frame.mode)) break;
    }
    if (stopped) *stopped = frame.stopped;
    return true;
  }
};

namespace {

std::atomic<RunLoop*> gMainLoop{nullptr};

// The thread's loop, made on first use and ended with the thread; the main
// loop is kept to the end of the process, as other threads may still post
// to it while the main thread's thread-local objects are being destroyed.
struct LoopHolder {
  RunLoop* loop = nullptr;
  ~LoopHolder() {
    // Cleared first: what the loop releases must not find it half-destroyed.
    RunLoop* l = std::exchange(loop, nullptr);
    if (l != gMainLoop.load()) delete l;
  }
};
thread_local LoopHolder tLoop;

void performOn(Object& target, Selector sel, const Value& argument) {
  if (sel.argumentCount() == 0) {
    target.perform(sel);
  } else {
    target.perform(sel, {argument});
  }
}

}  // namespace

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::current() {
  if (!tLoop.loop) tLoop.loop = new RunLoop();
  return *tLoop.loop;
}

RunLoop& RunLoop::main() {
  RunLoop* m = gMainLoop.load();
  if (m) return *m;
  RunLoop* mine = &current();
  return gMainLoop.compare_exchange_strong(m, mine) ? *mine : *m;
}

void RunLoop::setMainThread() { gMainLoop.store(&current()); }

bool RunLoop::isMainThread() {
  RunLoop* m = gMainLoop.load();
  if (m) return tLoop.loop == m;
  // No main loop chosen yet: the process's first thread is the main one.
  return ::gettid() == ::getpid();
}

RunLoop::SourceId RunLoop::addDescriptor(int fd, short events, std::function<void(short)> handler, const Modes& modes) {
  auto s = std::make_shared<Impl::Source>();
  s->fd = fd;
  s->events = events;
  s->onEvents = std::move(handler);
  s->modes = modes;
  return impl_->addSource(std::move(s));
}

void RunLoop::removeDescriptor(SourceId id) { impl_->removeSource(id); }

void RunLoop::addTimer(const Ref<Timer>& timer, const Modes& modes) {
  if (!timer || !timer->isValid()) return;
  auto it = std::find_if(impl_->timers.begin(), impl_->timers.end(),
                         [&](const Impl::TimerEntry& e) { return e.timer == timer; });
  if (it != impl_->timers.end()) {
    for (const auto& m : modes)
      if (std::find(it->modes.begin(), it->modes.end(), m) == it->modes.end()) it->modes.push_back(m);
    return;
  }
  impl_->timers.push_back({timer, modes});
  timer->state_->hosts.push_back(impl_.get());
}

Ref<Timer> RunLoop::scheduleTimer(double interval, bool repeats, std::function<void(Timer&)> fire, const Modes& modes) {
  Ref<Timer> t = Timer::create(interval, repeats, std::move(fire));
  addTimer(t, modes);
  return t;
}

void RunLoop::performAfterDelay(Object* target, Selector sel, Value argument, double delay, const Modes& modes) {
  if (!target) return;
  Ref<Object> held(target);
  performAfterDelay(
      target, sel, [held, sel, argument] { performOn(*held, sel, argument); }, delay, modes);
}

void RunLoop::performAfterDelay(const void* key, Selector sel, std::function<void()> fn, double delay,
                                const Modes& modes) {
  auto d = std::make_shared<Impl::Delayed>();
  d->key = key;
  d->sel = sel;
  d->fn = std::move(fn);
  d->when = after(delay);
  d->modes = modes;
  d->sequence = gSequence.fetch_add(1);
  impl_->delayed.push_back(std::move(d));
}

void RunLoop::cancelPerforms(const void* target) {
  impl_->cancel([&](const Impl::Delayed& d) { return d.key == target; });
}

void RunLoop::cancelPerforms(const void* target, Selector sel) {
  impl_->cancel([&](const Impl::Delayed& d) { return d.key == target && d.sel == sel; });
}

void RunLoop::perform(std::function<void()> fn, const Modes& modes, bool wait) {
  if (wait && std::this_thread::get_id() == impl_->owner) {
    fn();
    return;
  }
  auto waiter = wait ? std::make_shared<Waiter>() : nullptr;
  if (!impl_->shared->enqueue({std::move(fn), modes, waiter})) {
    if (wait) raise(exception_names::kGeneric, "the run loop has ended");
    return;
  }
  if (waiter) waiter->wait();
}

RunLoop::SourceId RunLoop::addSignalledSource(std::function<void()> handler, const Modes& modes) {
  auto s = std::make_shared<Impl::Source>();
  s->isSignalled = true;
  s->onSignal = std::move(handler);
  s->modes = modes;
  return impl_->addSource(std::move(s));
}

void RunLoop::signal(SourceId id) { impl_->shared->signal(id); }
void RunLoop::removeSignalledSource(SourceId id) { impl_->removeSource(id); }

bool RunLoop::runMode(std::string_view mode, TimePoint limit) { return impl_->run(mode, limit, nullptr); }

void RunLoop::runUntil(TimePoint limit) {
  bool stopped = false;
  while (impl_->run(kDefaultMode, limit, &stopped) && !stopped && Clock::now() < limit) {
  }
}

void RunLoop::run() {
  bool stopped = false;
  while (impl_->run(kDefaultMode, kDistantFuture, &stopped) && !stopped) {
  }
}

void RunLoop::stop() { impl_->shared->stop(); }
void RunLoop::wake() { impl_->shared->wake(); }

std::string RunLoop::currentMode() const {
  // Only the loop's thread changes the stack; the lock is for stop().
  std::lock_guard lock(impl_->shared->mutex);
  return impl_->shared->frames.empty() ? std::string() : impl_->shared->frames.back()->mode;
}

void RunLoop::addCommonMode(std::string_view mode) {
  if (mode == kCommonModes) return;
  if (std::find(impl_->common.begin(), impl_->common.end(), mode) == impl_->common.end())
    impl_->common.emplace_back(mode);
}

bool RunLoop::hasSources(std::string_view mode) const { return impl_->hasSources(mode); }

RunLoopRef RunLoop::ref() const {
  RunLoopRef r;
  r.shared_ = impl_->shared;
  return r;
}

bool RunLoopRef::signal(RunLoop::SourceId id) const {
  auto s = shared_.lock();
  return s && s->signal(id);
}

bool RunLoopRef::wake() const {
  auto s = shared_.lock();
  return s && s->wake();
}

bool RunLoopRef::perform(std::function<void()> fn, const Modes& modes) const {
  auto s = shared_.lock();
  return s && s->enqueue({std::move(fn), modes, nullptr});
}

// ---------------------------------------------------------------------------
// Object-style performs

void performSelectorAfterDelay(Object* target, Selector sel, Value argument, double delay, const Modes& modes) {
  RunLoop::current().performAfterDelay(target, sel, std::move(argument), delay, modes);
}

void cancelPreviousPerformRequests(Object* target) { RunLoop::current().cancelPerforms(target); }

void cancelPreviousPerformRequests(Object* target, Selector sel) { RunLoop::current().cancelPerforms(target, sel); }

void performSelectorOnMainThread(Object* target, Selector sel, Value argument, bool wait, const Modes& modes) {
  if (!target) return;
  Ref<Object> held(target);
  RunLoop::main().perform([held, sel, argument] { performOn(*held, sel, argument); }, modes, wait);
}

}  // namespace platform

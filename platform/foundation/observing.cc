#include "platform/foundation/observing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/foundation/format.h"

namespace platform {

void KeyValueObserver::observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo&,
                                          void*) {
  raise(exception_names::kInternalInconsistency,
        format("%p: an observation of the key %@ of %@ was received but not handled.",
               static_cast<const void*>(this), key, object ? object->description() : std::string("(null)")));
}

struct ObservingAccess {
  static void mark(const Object& object) { object.observed_.store(true, std::memory_order_release); }
};

namespace {

struct Registration {
  KeyValueObserver* observer;
  std::string key;
  unsigned options;
  void* context;
  bool removed = false;  // guarded by the registry's mutex
  int active = 0;        // deliveries running; guarded likewise
};
using RegistrationRef = std::shared_ptr<Registration>;

int pathContext;  // the observations that follow dependent key paths

// Follows one key path from an object: observes its first key and, when
// there is more of the path, the rest of it from the object that key holds
// (again whenever that object changes). Every change along the way is
// passed on, before and after.
class PathWatch : public KeyValueObserver {
 public:
  using Notify = std::function<void(bool prior)>;
  PathWatch(Object& object, Ref<Object> keep, std::string_view path, Notify notify)
      : object_(object), keep_(std::move(keep)), notify_(std::move(notify)) {
    std::size_t dot = path.find('.');
    head_ = std::string(path.substr(0, dot));
    if (dot != std::string_view::npos) rest_ = std::string(path.substr(dot + 1));
    addObserver(object_, this, head_, observing_options::kPrior, &pathContext);
    hook();
  }
  ~PathWatch() override {
    child_.reset();
    removeObserver(object_, this, head_, &pathContext);
  }
  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void* context) override {
    if (context != &pathContext) return KeyValueObserver::observeValueForKey(key, object, change, context);
    if (!change.prior && !rest_.empty()) {
      child_.reset();
      hook();
    }
    notify_(change.prior);
  }

 private:
  void hook() {
    if (rest_.empty()) return;
    Value v;
    try {
      v = object_.valueForKey(head_);
    } catch (const PlatformException&) {
      return;
    }
    if (Object* next = v.as<Object>()) child_ = std::make_unique<PathWatch>(*next, Ref<Object>(next), rest_, notify_);
  }

  Object& object_;
  Ref<Object> keep_;  // an intermediate object, kept while it is followed
  std::string head_, rest_;
  Notify notify_;
  std::unique_ptr<PathWatch> child_;
};
using Forwarders = std::vector<std::unique_ptr<PathWatch>>;

struct Registry {
  std::mutex mutex;
  std::condition_variable delivered;
  std::unordered_map<const Object*, std::vector<RegistrationRef>> byObject;
  // The dependent key paths by class and key, and those being followed by
  // observed object and key (an entry without watches is being built).
  std::map<const Class*, std::map<std::string, std::vector<std::string>, std::less<>>> dependents;
  std::map<std::pair<const Object*, std::string>, Forwarders> forwarders;
};

Registry& registry() {
  static Registry* r = new Registry;  // objects may end after static destruction began
  return *r;
}

std::atomic<std::size_t> registrationCount{0};

// The deliveries this thread is in, so that an observer removing itself
// from inside its own notification does not wait for itself.
thread_local std::vector<const Registration*> delivering;

// A change announced but not yet done, on the announcing thread.
struct Pending {
  const Object* object;
  std::string key;
  Value oldValue;
};
thread_local std::vector<Pending> pendingChanges;

std::vector<RegistrationRef> registrationsFor(const Object& object, std::string_view key) {
  std::vector<RegistrationRef> found;
  if (registrationCount.load(std::memory_order_acquire) == 0) return found;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byObject.find(&object);
  if (it == r.byObject.end()) return found;
  for (const RegistrationRef& reg : it->second)
    if (reg->key == key) found.push_back(reg);
  return found;
}

bool anyWants(const std::vector<RegistrationRef>& regs, unsigned option) {
  return std::any_of(regs.begin(), regs.end(), [&](const RegistrationRef& r) { return (r->options & option) != 0; });
}

// The key's value, or the objects at the indexes of its array; null when
// the key cannot be read.
Value currentValue(const Object& object, std::string_view key, KeyValueChange kind,
                   const std::vector<std::size_t>& indexes) {
  Value v;
  try {
    v = object.valueForKey(key);
  } catch (const PlatformException&) {
    return Value();
  }
  if (kind == KeyValueChange::Setting) return v;
  Array picked;
  if (const Array* all = v.asArray())
    for (std::size_t i : indexes)
      if (i < all->size()) picked.push_back((*all)[i]);
  return Value(std::move(picked));
}

void deliver(const RegistrationRef& reg, Object& object, const KeyValueChangeInfo& change) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (reg->removed) return;
    ++reg->active;
  }
  delivering.push_back(reg.get());
  struct Done {
    const RegistrationRef& reg;
    ~Done() {
      delivering.pop_back();
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      --reg->active;
      r.delivered.notify_all();
    }
  } done{reg};
  reg->observer->observeValueForKey(reg->key, &object, change, reg->context);
}

KeyValueChangeInfo changeFor(const Registration& reg, KeyValueChange kind, const std::vector<std::size_t>& indexes,
                             const Value& oldValue, const Value& newValue, bool prior) {
  KeyValueChangeInfo info;
  info.kind = kind;
  info.indexes = indexes;
  info.prior = prior;
  if (reg.options & observing_options::kOld) info.oldValue = oldValue;
  if ((reg.options & observing_options::kNew) && !prior) info.newValue = newValue;
  return info;
}

// The dependent key paths of the key for a class; called with the
// registry's lock held.
std::vector<std::string> pathsAffecting(Registry& r, const Class& cls, std::string_view key) {
  for (const Class* c = &cls; c; c = c->superclass()) {
    auto byClass = r.dependents.find(c);
    if (byClass == r.dependents.end()) continue;
    auto byKey = byClass->second.find(key);
    if (byKey != byClass->second.end()) return byKey->second;
  }
  return {};
}

// Starts following the key's dependent paths when it got its first
// observer.
void followDependents(Object& object, std::string_view key) {
  Registry& r = registry();
  std::pair<const Object*, std::string> at{&object, std::string(key)};
  std::vector<std::string> paths;
  // The class first: making its record may declare its dependent keys.
  const Class& cls = object.isa();
  {
    std::lock_guard lock(r.mutex);
    if (r.forwarders.count(at)) return;
    paths = pathsAffecting(r, cls, key);
    if (paths.empty()) return;
    r.forwarders[at];  // being built
  }
  Forwarders built;
  std::string k(key);
  Object* o = &object;
  for (const std::string& path : paths)
    built.push_back(std::make_unique<PathWatch>(object, Ref<Object>(), path, [o, k](bool prior) {
      if (prior)
        willChangeValueForKey(*o, k);
      else
        didChangeValueForKey(*o, k);
    }));
  std::lock_guard lock(r.mutex);
  auto it = r.forwarders.find(at);
  if (it != r.forwarders.end() && it->second.empty()) it->second = std::move(built);
  // else the key lost its observers meanwhile: `built` goes now
}

}  // namespace

void setKeyPathsAffectingKey(const Class& cls, std::string_view key, std::vector<std::string> keyPaths) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.dependents[&cls][std::string(key)] = std::move(keyPaths);
}

void addObserver(Object& object, KeyValueObserver* observer, std::string_view key, unsigned options,
                 void* context) {
  if (!observer) return;
  auto reg = std::make_shared<Registration>(Registration{observer, std::string(key), options, context});
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.byObject[&object].push_back(reg);
    ObservingAccess::mark(object);
    registrationCount.fetch_add(1, std::memory_order_release);
  }
  followDependents(object, key);
  if (options & observing_options::kInitial) {
    Value now = (options & observing_options::kNew) ? currentValue(object, key, KeyValueChange::Setting, {}) : Value();
    deliver(reg, object, changeFor(*reg, KeyValueChange::Setting, {}, Value(), now, false));
  }
}

void removeObserver(Object& object, KeyValueObserver* observer, std::string_view key, void* context) {
  Registry& r = registry();
  Forwarders unfollowed;  // ended outside the lock
  std::unique_lock lock(r.mutex);
  auto it = r.byObject.find(&object);
  if (it == r.byObject.end()) return;
  std::vector<RegistrationRef> gone;
  auto& regs = it->second;
  for (auto at = regs.begin(); at != regs.end();) {
    const Registration& reg = **at;
    if (reg.observer == observer && reg.key == key && (!context || reg.context == context)) {
      (*at)->removed = true;
      gone.push_back(std::move(*at));
      at = regs.erase(at);
    } else {
      ++at;
    }
  }
  bool keyLeft = std::any_of(regs.begin(), regs.end(), [&](const RegistrationRef& reg) { return reg->key == key; });
  if (regs.empty()) r.byObject.erase(it);
  registrationCount.fetch_sub(gone.size(), std::memory_order_release);
  if (!gone.empty() && !keyLeft) {
    auto f = r.forwarders.find({&object, std::string(key)});
    if (f != r.forwarders.end()) {
      unfollowed = std::move(f->second);
      r.forwarders.erase(f);
    }
  }
  // Deliveries on other threads finish first; this thread's own (an
  // observer removing itself while told) cannot be waited for.
  r.delivered.wait(lock, [&] {
    for (const RegistrationRef& reg : gone) {
      auto mine = std::count(delivering.begin(), delivering.end(), reg.get());
      if (reg->active > mine) return false;
    }
    return true;
  });
  lock.unlock();
  unfollowed.clear();
}

bool hasObservers(const Object& object, std::string_view key) { return !registrationsFor(object, key).empty(); }

void willChangeValueForKey(Object& object, std::string_view key) {
  willChange(object, KeyValueChange::Setting, {}, key);
}

void didChangeValueForKey(Object& object, std::string_view key) { didChange(object, KeyValueChange::Setting, {}, key); }

void willChange(Object& object, KeyValueChange kind, std::vector<std::size_t> indexes, std::string_view key) {
  std::vector<RegistrationRef> regs = registrationsFor(object, key);
  if (regs.empty()) return;
  Value old;
  if (kind != KeyValueChange::Insertion && anyWants(regs, observing_options::kOld))
    old = currentValue(object, key, kind, indexes);
  pendingChanges.push_back({&object, std::string(key), old});
  for (const RegistrationRef& reg : regs)
    if (reg->options & observing_options::kPrior)
      deliver(reg, object, changeFor(*reg, kind, indexes, old, Value(), true));
}

void didChange(Object& object, KeyValueChange kind, std::vector<std::size_t> indexes, std::string_view key) {
  Value old;
  for (auto it = pendingChanges.rbegin(); it != pendingChanges.rend(); ++it) {
    if (it->object == &object && it->key == key) {
      old = std::move(it->oldValue);
      pendingChanges.erase(std::next(it).base());
      break;
    }
  }
  std::vector<RegistrationRef> regs = registrationsFor(object, key);
  if (regs.empty()) return;
  Value now;
  if (kind != KeyValueChange::Removal && anyWants(regs, observing_options::kNew))
    now = currentValue(object, key, kind, indexes);
  for (const RegistrationRef& reg : regs) deliver(reg, object, changeFor(*reg, kind, indexes, old, now, false));
}

namespace observing_detail {

bool anyObserved() { return registrationCount.load(std::memory_order_acquire) != 0; }

void forgetObject(const Object* object) {
  Registry& r = registry();
  std::vector<Forwarders> unfollowed;  // ended outside the lock
  {
    std::lock_guard lock(r.mutex);
    auto it = r.byObject.find(object);
    if (it == r.byObject.end()) return;
    for (const RegistrationRef& reg : it->second) reg->removed = true;
    registrationCount.fetch_sub(it->second.size(), std::memory_order_release);
    r.byObject.erase(it);
    for (auto f = r.forwarders.lower_bound({object, std::string()}); f != r.forwarders.end() && f->first.first == object;) {
      unfollowed.push_back(std::move(f->second));
      f = r.forwarders.erase(f);
    }
  }
}

}  // namespace observing_detail

}  // namespace platform

#include "platform/foundation/observing.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

struct Registry {
  std::mutex mutex;
  std::condition_variable delivered;
  std::unordered_map<const Object*, std::vector<RegistrationRef>> byObject;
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

}  // namespace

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
  if (options & observing_options::kInitial) {
    Value now = (options & observing_options::kNew) ? currentValue(object, key, KeyValueChange::Setting, {}) : Value();
    deliver(reg, object, changeFor(*reg, KeyValueChange::Setting, {}, Value(), now, false));
  }
}

void removeObserver(Object& object, KeyValueObserver* observer, std::string_view key, void* context) {
  Registry& r = registry();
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
  if (regs.empty()) r.byObject.erase(it);
  registrationCount.fetch_sub(gone.size(), std::memory_order_release);
  // Deliveries on other threads finish first; this thread's own (an
  // observer removing itself while told) cannot be waited for.
  r.delivered.wait(lock, [&] {
    for (const RegistrationRef& reg : gone) {
      auto mine = std::count(delivering.begin(), delivering.end(), reg.get());
      if (reg->active > mine) return false;
    }
    return true;
  });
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
  std::lock_guard lock(r.mutex);
  auto it = r.byObject.find(object);
  if (it == r.byObject.end()) return;
  for (const RegistrationRef& reg : it->second) reg->removed = true;
  registrationCount.fetch_sub(it->second.size(), std::memory_order_release);
  r.byObject.erase(it);
}

}  // namespace observing_detail

}  // namespace platform

#include "platform/foundation/object.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/foundation/format.h"
#include "platform/foundation/observing.h"

namespace platform {

// Reference counting

void retainObject(const Object* object) noexcept { object->refs_.fetch_add(1, std::memory_order_relaxed); }

void releaseObject(const Object* object) noexcept {
  if (object->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

bool retainObjectIfAlive(const Object* object) noexcept {
  std::size_t refs = object->refs_.load(std::memory_order_relaxed);
  while (refs != 0) {
    if (object->refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Selectors

struct Selector::Entry {
  std::string name;
  int arguments;
};

namespace {

struct SelectorTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Selector::Entry>> entries;
};

SelectorTable& selectorTable() {
  static SelectorTable* table = new SelectorTable;  // lives as long as the selectors handed out
  return *table;
}

}  // namespace

Selector::Selector(std::string_view name) {
  if (name.empty()) return;
  SelectorTable& table = selectorTable();
  std::lock_guard lock(table.mutex);
  auto [it, added] = table.entries.try_emplace(std::string(name));
  if (added)
    it->second.reset(new Entry{std::string(name), static_cast<int>(std::count(name.begin(), name.end(), ':'))});
  entry_ = it->second.get();
}

const std::string& Selector::name() const {
  static const std::string none;
  return entry_ ? entry_->name : none;
}

int Selector::argumentCount() const { return entry_ ? entry_->arguments : 0; }

// Exceptions

PlatformException::PlatformException(std::string name, std::string reason, Dictionary userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {}

void raise(std::string name, std::string reason) { throw PlatformException(std::move(name), std::move(reason)); }

// Classes

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, const Class*> byName;
};

ClassRegistry& classRegistry() {
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

}  // namespace

const Class& Class::registerClass(Class* c) {
  ClassRegistry& registry = classRegistry();
  std::lock_guard lock(registry.mutex);
  registry.byName[c->name_] = c;  // a class is made once; the record lives for the process
  return *c;
}

const Class* Class::named(std::string_view name) {
  ClassRegistry& registry = classRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.byName.find(std::string(name));
  return it == registry.byName.end() ? nullptr : it->second;
}

bool Class::isSubclassOf(const Class& other) const {
  for (const Class* c = this; c; c = c->super_)
    if (c == &other) return true;
  return false;
}

const Class::Method* Class::findMethod(Selector sel) const {
  for (const Class* c = this; c; c = c->super_) {
    auto it = c->methods_.find(sel);
    if (it != c->methods_.end()) return &it->second;
  }
  return nullptr;
}

const Class::Getter* Class::findGetter(std::string_view key) const {
  for (const Class* c = this; c; c = c->super_) {
    auto it = c->getters_.find(key);
    if (it != c->getters_.end()) return &it->second;
  }
  return nullptr;
}

const Class::Setter* Class::findSetter(std::string_view key) const {
  for (const Class* c = this; c; c = c->super_) {
    auto it = c->setters_.find(key);
    if (it != c->setters_.end()) return &it->second;
  }
  return nullptr;
}

// Objects

Object::~Object() {
  // Registrations naming this object must not reach one made at its address.
  if (observed_.load(std::memory_order_acquire)) observing_detail::forgetObject(this);
}

const Class& Object::staticClass() {
  static const Class& c = Class::registerClass(new Class("Object", nullptr));
  return c;
}

std::string Object::description() const { return format("<%@: %p>", isa().name(), static_cast<const void*>(this)); }

bool Object::respondsToSelector(Selector sel) const { return isa().findMethod(sel) != nullptr; }

Value Object::perform(Selector sel, std::span<const Value> args) {
  if (sel.empty()) raise(exception_names::kInvalidArgument, "perform called with the empty selector");
  const Class::Method* method = isa().findMethod(sel);
  if (!method) {
    if (Object* target = forwardingTargetForSelector(sel); target && target != this) return target->perform(sel, args);
    Ref<Object> keep(this);
    return forwardInvocation(sel, args);
  }
  if (static_cast<int>(args.size()) != sel.argumentCount())
    raise(exception_names::kInvalidArgument,
          format("-[%@ %@]: called with %u arguments instead of %d", isa().name(), sel.name(),
                 static_cast<unsigned>(args.size()), sel.argumentCount()));
  Ref<Object> keep(this);  // the method may drop the last other reference
  return (*method)(*this, args);
}

Value Object::forwardInvocation(Selector sel, std::span<const Value>) {
  raise(exception_names::kInvalidArgument,
        format("-[%@ %@]: unrecognized selector sent to instance %p", isa().name(), sel.name(),
               static_cast<const void*>(this)));
}

Value Object::valueForKey(std::string_view key) const {
  if (const Class::Getter* get = isa().findGetter(key)) return (*get)(*this);
  return valueForUndefinedKey(key);
}

void Object::setValueForKey(std::string_view key, const Value& value) {
  const Class::Setter* set = isa().findSetter(key);
  if (!set) return setValueForUndefinedKey(key, value);
  // Setting through a property tells the key's observers.
  if (!observed_.load(std::memory_order_acquire) || !hasObservers(*this, key)) return (*set)(*this, value);
  willChangeValueForKey(*this, key);
  try {
    (*set)(*this, value);
  } catch (...) {
    didChangeValueForKey(*this, key);
    throw;
  }
  didChangeValueForKey(*this, key);
}

Value Object::valueForKeyPath(std::string_view path) const {
  size_t dot = path.find('.');
  Value v = valueForKey(path.substr(0, dot));
  if (dot == std::string_view::npos) return v;
  Object* next = v.asObject();
  return next ? next->valueForKeyPath(path.substr(dot + 1)) : Value();
}

Value Object::valueForUndefinedKey(std::string_view key) const {
  raise(exception_names::kUndefinedKey,
        format("[<%@ %p> valueForUndefinedKey:]: this class is not key value coding-compliant for the key %@.",
               isa().name(), static_cast<const void*>(this), key));
}

void Object::setValueForUndefinedKey(std::string_view key, const Value&) {
  raise(exception_names::kUndefinedKey,
        format("[<%@ %p> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key %@.",
               isa().name(), static_cast<const void*>(this), key));
}

// Autorelease pools

namespace {
thread_local AutoreleasePool* innermostPool = nullptr;
}

AutoreleasePool::AutoreleasePool() : outer_(innermostPool) { innermostPool = this; }

AutoreleasePool::~AutoreleasePool() {
  innermostPool = outer_;
  // Released in the order added; an object released here may add to the
  // outer pool, never to this one.
  for (auto& object : objects_) object.reset();
}

void AutoreleasePool::add(Ref<Object> object) {
  if (innermostPool) innermostPool->objects_.push_back(std::move(object));
}

}  // namespace platform

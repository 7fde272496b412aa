// The application's small object runtime.
//
// - Selector: an interned method name; its argument count is the number of
//   ':' in it ("setValue:forKey:" takes two).
// - Class: a named record with a superclass and a table of methods by
//   selector and of properties by key. Target/action, performs, delayed
//   performs and notifications call methods through it by selector.
// - Object: the reference-counted root of every runtime object. It answers
//   respondsToSelector, perform, and key-value reading and writing through
//   its class's properties (never its fields directly).
// - PlatformException: the platform's own exception, distinct from every
//   other exception, so that a handler can catch it and let others pass.
//
// A class of the runtime is a C++ class derived from Object that overrides
// isa() with a Class made once by ClassBuilder:
//
//   class Bottle : public platform::Object {
//    public:
//     static const platform::Class& staticClass();
//     const platform::Class& isa() const override { return staticClass(); }
//     std::string name() const;
//     void setName(std::string);
//     void quit();
//   };
//   const platform::Class& Bottle::staticClass() {
//     static const platform::Class& c = platform::ClassBuilder<Bottle>("Bottle", Object::staticClass())
//         .property("name", &Bottle::name, &Bottle::setName)
//         .method("quit", &Bottle::quit)
//         .build();
//     return c;
//   }
//
// Method arguments and results are Values (or types that convert to and
// from one: bool, integers, double, std::string, Data, Array, Dictionary,
// Ref<T> and T* of runtime classes).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/foundation/ref.h"
#include "platform/foundation/value.h"

namespace platform {

class Class;
class Object;

class Selector {
 public:
  Selector() = default;  // the empty selector, matches nothing
  Selector(std::string_view name);
  Selector(const char* name) : Selector(std::string_view(name)) {}

  const std::string& name() const;
  int argumentCount() const;
  bool empty() const { return entry_ == nullptr; }

  friend bool operator==(Selector a, Selector b) { return a.entry_ == b.entry_; }
  friend bool operator<(Selector a, Selector b) { return a.entry_ < b.entry_; }

  struct Entry;  // the interned name; one per distinct selector

 private:
  const Entry* entry_ = nullptr;
};

// The platform's exception: a name (one of the names below or any other),
// a reason and optional information.
class PlatformException : public std::exception {
 public:
  PlatformException(std::string name, std::string reason, Dictionary userInfo = {});
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Dictionary& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return reason_.c_str(); }
  // How "%@" shows it: the reason.
  std::string description() const { return reason_; }

 private:
  std::string name_, reason_;
  Dictionary userInfo_;
};

namespace exception_names {
inline constexpr const char* kGeneric = "GenericException";
inline constexpr const char* kInvalidArgument = "InvalidArgumentException";
inline constexpr const char* kInternalInconsistency = "InternalInconsistencyException";
inline constexpr const char* kRange = "RangeException";
inline constexpr const char* kUndefinedKey = "UndefinedKeyException";
inline constexpr const char* kFileHandleOperation = "FileHandleOperationException";
inline constexpr const char* kInvalidReceivePort = "InvalidReceivePortException";
inline constexpr const char* kInvalidSendPort = "InvalidSendPortException";
inline constexpr const char* kPortTimeout = "PortTimeoutException";
inline constexpr const char* kAssertionFailure = "AssertionFailureException";
}  // namespace exception_names

[[noreturn]] void raise(std::string name, std::string reason);

class Class {
 public:
  using Method = std::function<Value(Object& self, std::span<const Value> args)>;
  using Getter = std::function<Value(const Object& self)>;
  using Setter = std::function<void(Object& self, const Value& value)>;

  const std::string& name() const { return name_; }
  const Class* superclass() const { return super_; }
  bool isSubclassOf(const Class& other) const;  // also true for the class itself

  // The method for a selector in this class or its superclasses, or null.
  const Method* findMethod(Selector sel) const;
  const Getter* findGetter(std::string_view key) const;
  const Setter* findSetter(std::string_view key) const;

  // A class made by ClassBuilder, by name; null when none is made yet.
  static const Class* named(std::string_view name);

 private:
  template <class T>
  friend class ClassBuilder;
  friend class Object;
  Class(std::string name, const Class* super) : name_(std::move(name)), super_(super) {}
  static const Class& registerClass(Class* c);

  std::string name_;
  const Class* super_;
  std::map<Selector, Method> methods_;
  std::map<std::string, Getter, std::less<>> getters_;
  std::map<std::string, Setter, std::less<>> setters_;
};

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  static const Class& staticClass();
  virtual const Class& isa() const { return staticClass(); }
  bool isKindOfClass(const Class& c) const { return isa().isSubclassOf(c); }

  // "<ClassName: 0x...>" unless a class says better.
  virtual std::string description() const;

  // Whether perform would find a method (forwarding not counted).
  virtual bool respondsToSelector(Selector sel) const;
  // An object to send messages this one does not understand to (proxies).
  virtual Object* forwardingTargetForSelector(Selector) const { return nullptr; }
  // The last resort of perform, for a selector that neither the class nor
  // the forwarding target has a method for: objects that answer messages
  // of another runtime override it. The default raises the
  // unrecognized-selector exception.
  virtual Value forwardInvocation(Selector sel, std::span<const Value> args);
  // Calls the method for the selector with the arguments. Raises an
  // invalid-argument PlatformException when neither this object nor its
  // forwarding target understands it, or when the number of arguments is
  // not the selector's.
  Value perform(Selector sel, std::span<const Value> args = {});
  Value perform(Selector sel, std::initializer_list<Value> args) {
    return perform(sel, std::span<const Value>(args.begin(), args.size()));
  }

  // Key-value coding through the class's properties. An unknown key calls
  // valueForUndefinedKey / setValueForUndefinedKey, which raise an
  // undefined-key PlatformException.
  virtual Value valueForKey(std::string_view key) const;
  virtual void setValueForKey(std::string_view key, const Value& value);
  Value valueForKeyPath(std::string_view path) const;  // "a.b.c"
  virtual Value valueForUndefinedKey(std::string_view key) const;
  virtual void setValueForUndefinedKey(std::string_view key, const Value& value);

  std::size_t retainCount() const { return refs_.load(std::memory_order_relaxed); }

 private:
  friend void retainObject(const Object*) noexcept;
  friend void releaseObject(const Object*) noexcept;
  friend struct ObservingAccess;
  friend bool retainObjectIfAlive(const Object*) noexcept;
  mutable std::atomic<std::size_t> refs_{1};
  // Set once an observer registers for any key of the object (observing.h),
  // so that objects nobody observes never look the registry up.
  mutable std::atomic<bool> observed_{false};
};

// Conversions between Values and method parameter and result types.
template <class T, class = void>
struct ValueTraits;

template <>
struct ValueTraits<Value> {
  static Value from(const Value& v) { return v; }
  static Value to(Value v) { return v; }
};
template <>
struct ValueTraits<bool> {
  static bool from(const Value& v) { return v.boolValue(); }
  static Value to(bool b) { return Value(b); }
};
template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const Value& v) { return static_cast<T>(v.integerValue()); }
  static Value to(T i) { return Value(static_cast<std::int64_t>(i)); }
};
template <>
struct ValueTraits<double> {
  static double from(const Value& v) { return v.doubleValue(); }
  static Value to(double d) { return Value(d); }
};
template <>
struct ValueTraits<std::string> {
  static std::string from(const Value& v) { return v.stringValue(); }
  static Value to(std::string s) { return Value(std::move(s)); }
};
template <>
struct ValueTraits<Data> {
  static Data from(const Value& v) { return v.asData() ? *v.asData() : Data{}; }
  static Value to(Data d) { return Value(std::move(d)); }
};
template <>
struct ValueTraits<Array> {
  static Array from(const Value& v) { return v.asArray() ? *v.asArray() : Array{}; }
  static Value to(Array a) { return Value(std::move(a)); }
};
template <>
struct ValueTraits<Dictionary> {
  static Dictionary from(const Value& v) { return v.asDictionary() ? *v.asDictionary() : Dictionary{}; }
  static Value to(Dictionary d) { return Value(std::move(d)); }
};
template <class T>
struct ValueTraits<Ref<T>> {
  static Ref<T> from(const Value& v) { return Ref<T>(v.as<T>()); }
  static Value to(Ref<T> r) { return Value(Ref<Object>(std::move(r))); }
};
template <class T>
struct ValueTraits<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static T* from(const Value& v) { return v.as<T>(); }
  static Value to(T* p) { return Value(Ref<Object>(p)); }
};

template <class T>
using ValueArg = ValueTraits<std::remove_cvref_t<T>>;

// Builds a class's record once; build() registers it by name.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name, const Class& super = Object::staticClass())
      : c_(new Class(std::move(name), &super)) {}

  // A method by selector; a member function taking as many parameters as
  // the selector has ':' (checked when the method is called).
  template <class R, class C, class... A>
  ClassBuilder& method(Selector sel, R (C::*fn)(A...)) {
    c_->methods_[sel] = [fn](Object& self, std::span<const Value> args) -> Value {
      return call(static_cast<C&>(self), fn, args, std::index_sequence_for<A...>{});
    };
    return *this;
  }
  template <class R, class C, class... A>
  ClassBuilder& method(Selector sel, R (C::*fn)(A...) const) {
    c_->methods_[sel] = [fn](Object& self, std::span<const Value> args) -> Value {
      return call(static_cast<const C&>(self), fn, args, std::index_sequence_for<A...>{});
    };
    return *this;
  }
  ClassBuilder& method(Selector sel, Class::Method m) {
    c_->methods_[sel] = std::move(m);
    return *this;
  }

  // A readable (and, with a setter, writable) key.
  template <class R, class C>
  ClassBuilder& property(std::string key, R (C::*get)() const) {
    c_->getters_[key] = [get](const Object& self) -> Value {
      return ValueArg<R>::to((static_cast<const C&>(self).*get)());
    };
    return *this;
  }
  template <class R, class C, class S>
  ClassBuilder& property(std::string key, R (C::*get)() const, void (C::*set)(S)) {
    property(key, get);
    c_->setters_[key] = [set](Object& self, const Value& v) {
      (static_cast<C&>(self).*set)(ValueArg<S>::from(v));
    };
    return *this;
  }

  const Class& build() { return Class::registerClass(c_); }

 private:
  template <class Self, class F, std::size_t... I>
  static Value call(Self& self, F fn, std::span<const Value> args, std::index_sequence<I...>) {
    using R = decltype((self.*fn)(ValueArg<decltype(argType<I>(fn))>::from(args[I])...));
    if constexpr (std::is_void_v<R>) {
      (self.*fn)(ValueArg<decltype(argType<I>(fn))>::from(args[I])...);
      return Value();
    } else {
      return ValueArg<R>::to((self.*fn)(ValueArg<decltype(argType<I>(fn))>::from(args[I])...));
    }
  }
  template <std::size_t I, class R, class C, class... A>
  static std::tuple_element_t<I, std::tuple<A...>> argType(R (C::*)(A...));
  template <std::size_t I, class R, class C, class... A>
  static std::tuple_element_t<I, std::tuple<A...>> argType(R (C::*)(A...) const);

  Class* c_;
};

// Keeps objects alive until the innermost pool of the thread ends, for code
// that hands out references it does not want to own.
class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;
  // Adds to the thread's innermost pool; with none, the object is released
  // at once (and a leak is never made).
  static void add(Ref<Object> object);

 private:
  std::vector<Ref<Object>> objects_;
  AutoreleasePool* outer_;
};

template <class T>
T* autorelease(Ref<T> r) {
  T* p = r.get();
  AutoreleasePool::add(std::move(r));
  return p;
}

}  // namespace platform

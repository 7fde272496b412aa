// The bridge between the application's object runtime and the embedded
// Python interpreter.
//
// Python sees the C++ side through the built-in module "hwbridge":
// - HWObject, the base class of the product's Python classes: every
//   subclass registers itself under its class name (the last definition
//   wins) and lookUpClass(name) answers it or None; alloc() answers an
//   instance whose __init__ has not run, init() answers self, and
//   valueForKey_/setValue_forKey_ are its key-value coding (a method read
//   as a key is called; a key is written through set<Key>_ when there is
//   one).
// - Proxy, a C++ object seen from Python: the attribute foo_bar_ performs
//   the selector "foo:bar:" (an AttributeError when the object does not
//   respond to it), valueForKey_ and setValue_forKey_ read and write keys;
//   equality is the identity of the C++ object. A PlatformException raised
//   by such a call is raised in Python as PlatformError(name, reason).
// - the functions log, HWLog, sharedCollection, applicationDelegate,
//   stringQuotedForBash, componentsOfCommandLine, getDisplayStringForPath,
//   mainBundleResourcePath and mainBundleSharedSupportPath, and
//   create(className, initializer, *args), which makes an object of a C++
//   class that offers that initialiser (RegisterBridgeInitializer).
//
// C++ sees a Python object as a PythonObject: perform calls the Python
// method named by the selector (every ':' an '_'), on a class its class
// method; key-value coding goes through the object's valueForKey_ and
// setValue_forKey_ (or the default rule on objects that lack them);
// description is str().
//
// Values cross as: None and null; bool; int and a 64-bit integer (a larger
// int raises OverflowError); float and real; str and UTF-8 string; bytes
// and data; list or tuple and array (an array arrives as a list); dict with
// str keys and dictionary, order kept; a date arrives as its seconds since
// 1970. Any other Python object becomes a PythonObject (the same one for as
// long as C++ holds it), any other C++ object a Proxy; each crosses back as
// the original.
//
// Threads: every entry from C++ into Python holds the interpreter lock
// (GIL) for its duration, on any thread; a call from Python into C++
// releases it while the C++ side runs, so that C++ code may wait for
// another thread that calls into Python. A Python exception escaping into
// C++ is printed on standard error and raised as a PlatformException named
// "PythonException" whose reason is "<type name>: <str()>"; a
// PlatformError escaping back into C++ raises the original exception.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/object.h"

// The interpreter's object type, without its headers.
struct _object;
using PyObject = _object;

namespace hw {

inline constexpr const char* kPythonExceptionName = "PythonException";

// Adds "hwbridge" to the interpreter's built-in modules; must run before
// the interpreter starts (the host calls it).
void RegisterBridgeModule();

// Holds the interpreter lock on this thread while it lives (nests).
class PythonLock {
 public:
  PythonLock();
  ~PythonLock();
  PythonLock(const PythonLock&) = delete;
  PythonLock& operator=(const PythonLock&) = delete;

 private:
  int state_;
};

// A Python object seen from C++. Holds a strong reference to it, dropped
// with the lock held.
class PythonObject : public platform::Object {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  // The wrapper of a Python object (the caller holds the lock): the live
  // one when there is one, else a new one.
  static platform::Ref<PythonObject> wrap(PyObject* object);
  ~PythonObject() override;

  // The object itself (borrowed; use with the lock held).
  PyObject* pyObject() const { return object_; }

  std::string description() const override;
  bool respondsToSelector(platform::Selector sel) const override;
  platform::Value forwardInvocation(platform::Selector sel, std::span<const platform::Value> args) override;
  platform::Value valueForKey(std::string_view key) const override;
  void setValueForKey(std::string_view key, const platform::Value& value) override;

  // Public for makeRef; use wrap().
  explicit PythonObject(PyObject* object);

 private:
  PyObject* object_;
};

// The Python name of a selector: every ':' an '_'.
std::string PythonNameForSelector(platform::Selector sel);

// The registered HWObject subclass of that name as a PythonObject, or null
// when there is none (or no interpreter).
platform::Ref<PythonObject> LookUpPythonClass(const std::string& name);

// Conversions (the caller holds the lock). ToPython answers a new
// reference, or null with a Python exception set; FromPython answers false
// with a Python exception set.
PyObject* ToPython(const platform::Value& value);
bool FromPython(PyObject* object, platform::Value* out);

// Prints the Python exception that is set on standard error and clears it
// (a SystemExit too, which never ends the process here). The caller holds
// the lock.
void PrintPythonError();

// Turns the Python exception that is set into the PlatformException above
// (printing it first) and raises it. The caller holds the lock.
[[noreturn]] void RaisePythonError();

// What hwbridge.sharedCollection() answers: the provider's object (the
// bottle collection plugs itself in; null or no provider: None).
void setBridgeCollectionProvider(std::function<platform::Ref<platform::Object>()> provider);

// Offers Python the initialiser of a C++ class: hwbridge.create(className,
// initializer, *args) calls make with the arguments (null: None).
using BridgeInitializer = std::function<platform::Ref<platform::Object>(std::span<const platform::Value>)>;
void RegisterBridgeInitializer(std::string className, std::string initializer, BridgeInitializer make);

}  // namespace hw

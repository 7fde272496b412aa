#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "application/python_bridge.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "application/file_additions.h"
#include "application/hw_log.h"
#include "application/string_additions.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"

namespace hw {
namespace {

using platform::Object;
using platform::PlatformException;
using platform::Ref;
using platform::Selector;
using platform::Value;

// The Python half of the module, run into its namespace when it is made.
constexpr const char* kModuleSource = R"PY(
import types as _types

_classes = {}


class PlatformError(Exception):
    """A platform exception of the C++ side: its name and its reason."""

    def __init__(self, name, reason):
        super().__init__(name, reason)
        self.name = name
        self.reason = reason

    def __str__(self):
        return f"{self.name}: {self.reason}"


def lookUpClass(name):
    """The HWObject subclass registered under the name, or None."""
    return _classes.get(name)


def _readKey(obj, key):
    try:
        value = getattr(obj, key)
    except AttributeError:
        raise AttributeError(f"{type(obj).__name__} object has no key {key!r}") from None
    if isinstance(value, _types.MethodType):
        value = value()
    return value


def _writeKey(obj, value, key):
    setter = getattr(obj, "set" + key[:1].upper() + key[1:] + "_", None)
    if callable(setter):
        setter(value)
    else:
        setattr(obj, key, value)


class HWObject:
    """The root of the product's Python classes, which C++ finds by name."""

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        _classes[cls.__name__] = cls

    @classmethod
    def alloc(cls):
        return cls.__new__(cls)

    def init(self):
        return self

    def valueForKey_(self, key):
        return _readKey(self, key)

    def setValue_forKey_(self, value, key):
        _writeKey(self, value, key)


def _valueForKey(obj, key):
    if not isinstance(obj, type):
        method = getattr(obj, "valueForKey_", None)
        if callable(method):
            return method(key)
    return _readKey(obj, key)


def _setValueForKey(obj, value, key):
    if not isinstance(obj, type):
        method = getattr(obj, "setValue_forKey_", None)
        if callable(method):
            method(value, key)
            return
    _writeKey(obj, value, key)
)PY";

// What the module made, kept for the life of the process (the interpreter
// is never finalised).
PyObject* gProxyType = nullptr;
PyObject* gMethodType = nullptr;
PyObject* gPlatformError = nullptr;
PyObject* gValueForKey = nullptr;
PyObject* gSetValueForKey = nullptr;
PyObject* gLookUpClass = nullptr;

std::mutex gProviderMutex;
std::function<Ref<Object>()> gCollectionProvider;
// The C++ classes Python may create, by class name and initialiser.
std::map<std::pair<std::string, std::string>, BridgeInitializer> gInitializers;

// The live wrappers by the Python object they hold, so that an object
// crossing into C++ twice is the same runtime object both times.
std::mutex gWrappersMutex;
std::unordered_map<PyObject*, PythonObject*>& Wrappers() {
  static auto* wrappers = new std::unordered_map<PyObject*, PythonObject*>;
  return *wrappers;
}

// An owned Python reference, dropped at the end of the scope (with the
// lock, which every scope holding one also holds).
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject* o) : o_(o) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(o_); }
  PyObject* get() const { return o_; }
  PyObject* release() { return std::exchange(o_, nullptr); }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject* o_ = nullptr;
};

std::string PythonTypeName(PyObject* o) { return Py_TYPE(o)->tp_name; }

// The text of a Python object, or a placeholder when str() fails.
std::string Text(PyObject* o) {
  PyRef s(PyObject_Str(o));
  const char* utf8 = s ? PyUnicode_AsUTF8(s.get()) : nullptr;
  if (!utf8) {
    PyErr_Clear();
    return "<unprintable " + PythonTypeName(o) + " object>";
  }
  return utf8;
}

// Prints a fetched exception on standard error. A SystemExit is only shown:
// the interpreter's own printing would end the process for it. The
// exception is not kept as sys.last_value, whose traceback would keep every
// object of its frames (proxies of C++ objects among them) alive.
void PrintError(PyObject* type, PyObject* value, PyObject* tb) {
  if (PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
    PyErr_Display(type, value, tb);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return;
  }
  PyErr_Restore(type, value, tb);
  PyErr_PrintEx(0);
}

// ------------------------------------------------------------------- Proxy

struct ProxyObject {
  PyObject_HEAD Object* object;
};

struct ProxyMethodObject {
  PyObject_HEAD Object* object;
  Selector selector;
};

// Drops a proxy's reference to its C++ object. The last one destroys the
// object, whose destructor may wait for a thread that calls into Python:
// that happens with the lock let go.
void ReleaseFromPython(Object* object) {
  if (object->retainCount() > 1) {
    platform::releaseObject(object);
    return;
  }
  Py_BEGIN_ALLOW_THREADS;
  platform::releaseObject(object);
  Py_END_ALLOW_THREADS;
}

bool IsProxy(PyObject* o) { return gProxyType && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(gProxyType)); }

PyObject* NewProxy(Object* object) {
  auto* type = reinterpret_cast<PyTypeObject*>(gProxyType);
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  platform::retainObject(object);
  reinterpret_cast<ProxyObject*>(self)->object = object;
  return self;
}

void ProxyDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Object* object = std::exchange(reinterpret_cast<ProxyObject*>(self)->object, nullptr);
  type->tp_free(self);
  Py_DECREF(type);
  if (object) ReleaseFromPython(object);
}

PyObject* ProxyRepr(PyObject* self) {
  Object* object = reinterpret_cast<ProxyObject*>(self)->object;
  return PyUnicode_FromString(("<hwbridge.Proxy of " + object->description() + ">").c_str());
}

PyObject* ProxyStr(PyObject* self) {
  return PyUnicode_FromString(reinterpret_cast<ProxyObject*>(self)->object->description().c_str());
}

Py_hash_t ProxyHash(PyObject* self) {
  auto h = static_cast<Py_hash_t>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<ProxyObject*>(self)->object) >> 4);
  return h == -1 ? -2 : h;
}

PyObject* ProxyCompare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !IsProxy(other)) Py_RETURN_NOTIMPLEMENTED;
  bool same = reinterpret_cast<ProxyObject*>(self)->object == reinterpret_cast<ProxyObject*>(other)->object;
  return PyBool_FromLong(same == (op == Py_EQ));
}

// The selectors a proxy always answers: key-value coding and the question
// whether the object responds.
bool IsKeyValueSelector(const std::string& name) {
  return name == "valueForKey:" || name == "setValue:forKey:" || name == "valueForKeyPath:" ||
         name == "respondsToSelector:";
}

bool Responds(const Object& object, Selector sel) {
  if (object.respondsToSelector(sel)) return true;
  const Object* target = object.forwardingTargetForSelector(sel);
  return target && target != &object && target->respondsToSelector(sel);
}

PyObject* ProxyGetAttr(PyObject* self, PyObject* name) {
  PyObject* found = PyObject_GenericGetAttr(self, name);
  if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
  const char* attribute = PyUnicode_AsUTF8(name);
  if (!attribute) return nullptr;
  // The interpreter's own protocol names are never selectors.
  if (std::strncmp(attribute, "__", 2) == 0) return nullptr;
  PyErr_Clear();
  std::string selectorName(attribute);
  for (char& c : selectorName)
    if (c == '_') c = ':';
  Selector sel(selectorName);
  Object* object = reinterpret_cast<ProxyObject*>(self)->object;
  if (!IsKeyValueSelector(selectorName) && !Responds(*object, sel)) {
    PyErr_Format(PyExc_AttributeError, "%s does not respond to %s", object->description().c_str(),
                 selectorName.c_str());
    return nullptr;
  }
  auto* type = reinterpret_cast<PyTypeObject*>(gMethodType);
  PyObject* method = type->tp_alloc(type, 0);
  if (!method) return nullptr;
  auto* m = reinterpret_cast<ProxyMethodObject*>(method);
  platform::retainObject(object);
  m->object = object;
  new (&m->selector) Selector(sel);
  return method;
}

void MethodDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Object* object = std::exchange(reinterpret_cast<ProxyMethodObject*>(self)->object, nullptr);
  type->tp_free(self);
  Py_DECREF(type);
  if (object) ReleaseFromPython(object);
}

// Raises PlatformError(name, reason) in Python.
void SetPlatformError(const PlatformException& e) {
  PyRef error(PyObject_CallFunction(gPlatformError, "ss", e.name().c_str(), e.reason().c_str()));
  if (error) PyErr_SetObject(gPlatformError, error.get());
}

// Runs C++ work for Python with the lock released; answers false with a
// Python exception set when the work raised.
bool RunUnlocked(const std::function<void()>& work) {
  std::optional<PlatformException> platformError;
  std::optional<std::string> otherError;
  Py_BEGIN_ALLOW_THREADS;
  try {
    work();
  } catch (const PlatformException& e) {
    platformError = e;
  } catch (const std::exception& e) {
    otherError = e.what();
  } catch (...) {
    otherError = "an unknown C++ exception";
  }
  Py_END_ALLOW_THREADS;
  if (platformError) {
    SetPlatformError(*platformError);
    return false;
  }
  if (otherError) {
    PyErr_SetString(PyExc_RuntimeError, otherError->c_str());
    return false;
  }
  return true;
}

std::optional<std::string> StringArgument(PyObject* o, const char* what) {
  if (!PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError, "%s must be a str, not %s", what, Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
  if (!utf8) return std::nullopt;
  return std::string(utf8, static_cast<std::size_t>(size));
}

PyObject* MethodCall(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto* m = reinterpret_cast<ProxyMethodObject*>(self);
  if (kwargs && PyDict_Size(kwargs) > 0) {
    PyErr_Format(PyExc_TypeError, "%s takes no keyword arguments", m->selector.name().c_str());
    return nullptr;
  }
  Py_ssize_t count = PyTuple_GET_SIZE(args);
  if (count != m->selector.argumentCount()) {
    PyErr_Format(PyExc_TypeError, "%s takes %d arguments (%zd given)", m->selector.name().c_str(),
                 m->selector.argumentCount(), count);
    return nullptr;
  }
  std::vector<Value> values(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i)
    if (!FromPython(PyTuple_GET_ITEM(args, i), &values[static_cast<std::size_t>(i)])) return nullptr;

  Ref<Object> object(m->object);
  const std::string& name = m->selector.name();
  std::function<Value()> call;
  if (name == "valueForKey:" || name == "valueForKeyPath:" || name == "respondsToSelector:") {
    std::optional<std::string> key = StringArgument(PyTuple_GET_ITEM(args, 0), name.c_str());
    if (!key) return nullptr;
    if (name == "valueForKey:")
      call = [&object, key] { return object->valueForKey(*key); };
    else if (name == "valueForKeyPath:")
      call = [&object, key] { return object->valueForKeyPath(*key); };
    else
      call = [&object, key] { return Value(Responds(*object, Selector(*key))); };
  } else if (name == "setValue:forKey:") {
    std::optional<std::string> key = StringArgument(PyTuple_GET_ITEM(args, 1), name.c_str());
    if (!key) return nullptr;
    call = [&object, &values, key] {
      object->setValueForKey(*key, values[0]);
      return Value();
    };
  } else {
    Selector sel = m->selector;
    call = [&object, &values, sel] { return object->perform(sel, values); };
  }
  Value result;
  if (!RunUnlocked([&] { result = call(); })) return nullptr;
  return ToPython(result);
}

// ------------------------------------------------------ module functions

PyObject* TextArgumentCall(PyObject* arg, const std::function<PyObject*(const std::string&)>& fn) {
  std::optional<std::string> text = StringArgument(arg, "the argument");
  if (!text) return nullptr;
  return fn(*text);
}

PyObject* PyString(const std::string& s) { return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr); }

PyObject* BridgeLog(PyObject*, PyObject* arg) {
  std::string text = Text(arg);
  if (!RunUnlocked([&] { platform::logText(text); })) return nullptr;
  Py_RETURN_NONE;
}

PyObject* BridgeHWLog(PyObject*, PyObject* arg) {
  std::string text = Text(arg);
  if (!RunUnlocked([&] {
        if (HWLogEnabled()) platform::logText(text);
      }))
    return nullptr;
  Py_RETURN_NONE;
}

PyObject* ProxyOrNone(const Ref<Object>& object) {
  if (!object) Py_RETURN_NONE;
  return ToPython(Value(object));
}

PyObject* BridgeSharedCollection(PyObject*, PyObject*) {
  std::function<Ref<Object>()> provider;
  {
    std::lock_guard lock(gProviderMutex);
    provider = gCollectionProvider;
  }
  if (!provider) Py_RETURN_NONE;
  Ref<Object> collection;
  if (!RunUnlocked([&] { collection = provider(); })) return nullptr;
  return ProxyOrNone(collection);
}

PyObject* BridgeApplicationDelegate(PyObject*, PyObject*) {
  Ref<Object> delegate;
  if (platform::Application::hasShared()) delegate = Ref<Object>(platform::Application::shared().delegate());
  return ProxyOrNone(delegate);
}

PyObject* BridgeStringQuotedForBash(PyObject*, PyObject* arg) {
  return TextArgumentCall(arg, [](const std::string& s) { return PyString(stringQuotedForBash(s)); });
}

PyObject* BridgeComponentsOfCommandLine(PyObject*, PyObject* arg) {
  return TextArgumentCall(arg, [](const std::string& s) {
    platform::Array words;
    for (std::string& w : componentsOfCommandLine(s)) words.emplace_back(std::move(w));
    return ToPython(Value(std::move(words)));
  });
}

PyObject* BridgeGetDisplayStringForPath(PyObject*, PyObject* arg) {
  return TextArgumentCall(arg, [](const std::string& path) -> PyObject* {
    std::string shown;
    if (!RunUnlocked([&] { shown = getDisplayStringForPath(platform::FileManager::defaultManager(), path); }))
      return nullptr;
    return PyString(shown);
  });
}

PyObject* BridgeResourcePath(PyObject*, PyObject*) { return PyString(platform::Bundle::main()->resourcePath()); }

PyObject* BridgeSharedSupportPath(PyObject*, PyObject*) {
  return PyString(platform::Bundle::main()->sharedSupportPath());
}

// create(className, initializer, *args): a new object of a C++ class made
// by that initialiser, or None when it fails; a class or initialiser that
// is not offered to Python is a LookupError.
PyObject* BridgeCreate(PyObject*, PyObject* args) {
  const Py_ssize_t count = PyTuple_Size(args);
  if (count < 2) {
    PyErr_SetString(PyExc_TypeError, "create() takes a class name, an initialiser and its arguments");
    return nullptr;
  }
  std::optional<std::string> className = StringArgument(PyTuple_GetItem(args, 0), "the class name");
  if (!className) return nullptr;
  std::optional<std::string> initializer = StringArgument(PyTuple_GetItem(args, 1), "the initialiser");
  if (!initializer) return nullptr;
  BridgeInitializer make;
  {
    std::lock_guard lock(gProviderMutex);
    auto it = gInitializers.find({*className, *initializer});
    if (it != gInitializers.end()) make = it->second;
  }
  if (!make) {
    PyErr_Format(PyExc_LookupError, "no initialiser %s of %s", initializer->c_str(), className->c_str());
    return nullptr;
  }
  std::vector<Value> values(static_cast<std::size_t>(count - 2));
  for (Py_ssize_t i = 2; i < count; i++)
    if (!FromPython(PyTuple_GetItem(args, i), &values[static_cast<std::size_t>(i - 2)])) return nullptr;
  Ref<Object> made;
  if (!RunUnlocked([&] { made = make(values); })) return nullptr;
  return ProxyOrNone(made);
}

PyMethodDef kFunctions[] = {
    {"create", BridgeCreate, METH_VARARGS, "A new object of a C++ class by its initialiser, or None."},
    {"log", BridgeLog, METH_O, "Writes the text to the application's log."},
    {"HWLog", BridgeHWLog, METH_O, "Writes the text to the log when HW_LOG, HW_DEBUGMSG or DEBUG is set."},
    {"sharedCollection", BridgeSharedCollection, METH_NOARGS, "The shared bottle collection, or None."},
    {"applicationDelegate", BridgeApplicationDelegate, METH_NOARGS, "The application's delegate, or None."},
    {"stringQuotedForBash", BridgeStringQuotedForBash, METH_O, "The text as one literal bash word."},
    {"componentsOfCommandLine", BridgeComponentsOfCommandLine, METH_O, "The words of a command line."},
    {"getDisplayStringForPath", BridgeGetDisplayStringForPath, METH_O, "The path as a person is shown it."},
    {"mainBundleResourcePath", BridgeResourcePath, METH_NOARGS, "The main bundle's resource folder."},
    {"mainBundleSharedSupportPath", BridgeSharedSupportPath, METH_NOARGS, "The main bundle's shared-support folder."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "hwbridge", "The application's side of the bridge.", -1, kFunctions,
                       nullptr, nullptr, nullptr, nullptr};

PyObject* MakeType(const char* name, std::vector<PyType_Slot> slots, std::size_t size) {
  slots.push_back({0, nullptr});
  PyType_Spec spec = {name, static_cast<int>(size), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                      slots.data()};
  return PyType_FromSpec(&spec);
}

PyObject* Take(PyObject* dict, const char* name) {
  PyObject* o = PyDict_GetItemString(dict, name);
  Py_XINCREF(o);
  return o;
}

PyObject* InitBridgeModule() {
  PyRef module(PyModule_Create(&kModule));
  if (!module) return nullptr;
  if (!gProxyType) {
    gProxyType = MakeType("hwbridge.Proxy",
                          {{Py_tp_dealloc, reinterpret_cast<void*>(ProxyDealloc)},
                           {Py_tp_repr, reinterpret_cast<void*>(ProxyRepr)},
                           {Py_tp_str, reinterpret_cast<void*>(ProxyStr)},
                           {Py_tp_hash, reinterpret_cast<void*>(ProxyHash)},
                           {Py_tp_richcompare, reinterpret_cast<void*>(ProxyCompare)},
                           {Py_tp_getattro, reinterpret_cast<void*>(ProxyGetAttr)},
                           {Py_tp_doc, const_cast<char*>("A C++ object of the application.")}},
                          sizeof(ProxyObject));
    gMethodType = MakeType("hwbridge.ProxyMethod",
                           {{Py_tp_dealloc, reinterpret_cast<void*>(MethodDealloc)},
                            {Py_tp_call, reinterpret_cast<void*>(MethodCall)}},
                           sizeof(ProxyMethodObject));
    if (!gProxyType || !gMethodType) return nullptr;
  }
  if (PyModule_AddObjectRef(module.get(), "Proxy", gProxyType) < 0) return nullptr;
  PyObject* dict = PyModule_GetDict(module.get());
  if (PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) < 0) return nullptr;
  PyRef ran(PyRun_String(kModuleSource, Py_file_input, dict, dict));
  if (!ran) return nullptr;
  gPlatformError = Take(dict, "PlatformError");
  gValueForKey = Take(dict, "_valueForKey");
  gSetValueForKey = Take(dict, "_setValueForKey");
  gLookUpClass = Take(dict, "lookUpClass");
  return module.release();
}

// Raises the undefined-key exception for a key a Python object lacks.
[[noreturn]] void RaiseUndefinedKey(PyObject* object, std::string_view key, bool writing) {
  PyErr_Clear();
  platform::raise(platform::exception_names::kUndefinedKey,
                  platform::format(writing ? "[<%@ %p> setValue:forUndefinedKey:]: this class is not key value "
                                             "coding-compliant for the key %@."
                                           : "[<%@ %p> valueForUndefinedKey:]: this class is not key value "
                                             "coding-compliant for the key %@.",
                                   PythonTypeName(object), static_cast<const void*>(object), key));
}

}  // namespace

// --------------------------------------------------------------- the lock

PythonLock::PythonLock() : state_(PyGILState_Ensure()) {}
PythonLock::~PythonLock() { PyGILState_Release(static_cast<PyGILState_STATE>(state_)); }

void RegisterBridgeModule() { PyImport_AppendInittab("hwbridge", &InitBridgeModule); }

std::string PythonNameForSelector(Selector sel) {
  std::string name = sel.name();
  for (char& c : name)
    if (c == ':') c = '_';
  return name;
}

// ---------------------------------------------------------- errors

void PrintPythonError() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return;
  PyErr_NormalizeException(&type, &value, &tb);
  PrintError(type, value, tb);
}

void RaisePythonError() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) platform::raise(kPythonExceptionName, "an unknown Python error");
  PyErr_NormalizeException(&type, &value, &tb);
  std::string name = kPythonExceptionName, reason;
  if (gPlatformError && value && PyObject_IsInstance(value, gPlatformError) == 1) {
    // A platform exception that went through Python unhandled comes out
    // as it went in.
    PyRef n(PyObject_GetAttrString(value, "name")), r(PyObject_GetAttrString(value, "reason"));
    PyErr_Clear();
    name = n ? Text(n.get()) : name;
    reason = r ? Text(r.get()) : Text(value);
  } else {
    const char* typeName = PyExceptionClass_Check(type) ? PyExceptionClass_Name(type) : "Exception";
    if (const char* dot = std::strrchr(typeName, '.')) typeName = dot + 1;
    std::string message = value ? Text(value) : std::string();
    reason = message.empty() ? std::string(typeName) : std::string(typeName) + ": " + message;
  }
  PrintError(type, value, tb);
  platform::raise(name, reason);
}

// -------------------------------------------------------- conversions

PyObject* ToPython(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      Py_RETURN_NONE;
    case Value::Kind::Bool:
      return PyBool_FromLong(*value.asBool());
    case Value::Kind::Integer:
      return PyLong_FromLongLong(*value.asInteger());
    case Value::Kind::Real:
      return PyFloat_FromDouble(*value.asReal());
    case Value::Kind::String:
      return PyString(*value.asString());
    case Value::Kind::Data: {
      const platform::Data& d = *value.asData();
      return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(d.data()), static_cast<Py_ssize_t>(d.size()));
    }
    case Value::Kind::Date:
      return PyFloat_FromDouble(value.asDate()->secondsSince1970);
    case Value::Kind::Array: {
      const platform::Array& a = *value.asArray();
      PyRef list(PyList_New(static_cast<Py_ssize_t>(a.size())));
      if (!list) return nullptr;
      for (std::size_t i = 0; i < a.size(); ++i) {
        PyObject* item = ToPython(a[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case Value::Kind::Dictionary: {
      PyRef dict(PyDict_New());
      if (!dict) return nullptr;
      for (const auto& [key, item] : *value.asDictionary()) {
        PyRef k(PyString(key)), v(ToPython(item));
        if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
      }
      return dict.release();
    }
    case Value::Kind::Object: {
      Object* object = value.asObject();
      if (!object) Py_RETURN_NONE;
      if (auto* python = dynamic_cast<PythonObject*>(object)) {
        Py_INCREF(python->pyObject());
        return python->pyObject();
      }
      return NewProxy(object);
    }
  }
  Py_RETURN_NONE;
}

namespace {

bool FromPythonInner(PyObject* o, Value* out) {
  if (o == Py_None) {
    *out = Value();
    return true;
  }
  if (PyBool_Check(o)) {
    *out = Value(o == Py_True);
    return true;
  }
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) {
      PyErr_SetString(PyExc_OverflowError, "int too large for a 64-bit integer");
      return false;
    }
    if (n == -1 && PyErr_Occurred()) return false;
    *out = Value(n);
    return true;
  }
  if (PyFloat_Check(o)) {
    *out = Value(PyFloat_AS_DOUBLE(o));
    return true;
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
    if (!utf8) return false;
    *out = Value(std::string(utf8, static_cast<std::size_t>(size)));
    return true;
  }
  if (PyBytes_Check(o)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
    *out = Value(platform::Data(bytes, bytes + PyBytes_GET_SIZE(o)));
    return true;
  }
  if (IsProxy(o)) {
    *out = Value(Ref<Object>(reinterpret_cast<ProxyObject*>(o)->object));
    return true;
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    PyRef items(PySequence_Fast(o, "not a sequence"));
    if (!items) return false;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    platform::Array array;
    array.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      Value item;
      if (!FromPython(PySequence_Fast_GET_ITEM(items.get(), i), &item)) return false;
      array.push_back(std::move(item));
    }
    *out = Value(std::move(array));
    return true;
  }
  if (PyDict_Check(o)) {
    bool stringKeys = true;
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    while (PyDict_Next(o, &pos, &key, &item))
      if (!PyUnicode_Check(key)) stringKeys = false;
    if (stringKeys) {
      platform::Dictionary dict;
      pos = 0;
      while (PyDict_Next(o, &pos, &key, &item)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
        Value v;
        if (!utf8 || !FromPython(item, &v)) return false;
        dict.set(std::string_view(utf8, static_cast<std::size_t>(size)), std::move(v));
      }
      *out = Value(std::move(dict));
      return true;
    }
  }
  // Anything else (instances, classes, a dict with other keys) stays a
  // Python object.
  *out = Value(Ref<Object>(PythonObject::wrap(o)));
  return true;
}

}  // namespace

bool FromPython(PyObject* o, Value* out) {
  if (Py_EnterRecursiveCall(" while converting a Python value for C++")) return false;
  bool ok = FromPythonInner(o, out);
  Py_LeaveRecursiveCall();
  return ok;
}

// -------------------------------------------------------- PythonObject

const platform::Class& PythonObject::staticClass() {
  static const platform::Class& c = platform::ClassBuilder<PythonObject>("PythonObject").build();
  return c;
}

PythonObject::PythonObject(PyObject* object) : object_(object) { Py_INCREF(object_); }

Ref<PythonObject> PythonObject::wrap(PyObject* object) {
  std::lock_guard lock(gWrappersMutex);
  auto& wrappers = Wrappers();
  if (auto it = wrappers.find(object); it != wrappers.end() && platform::retainObjectIfAlive(it->second))
    return Ref<PythonObject>::adopt(it->second);
  Ref<PythonObject> made = platform::makeRef<PythonObject>(object);
  wrappers[object] = made.get();
  return made;
}

PythonObject::~PythonObject() {
  PythonLock lock;
  {
    std::lock_guard guard(gWrappersMutex);
    auto& wrappers = Wrappers();
    if (auto it = wrappers.find(object_); it != wrappers.end() && it->second == this) wrappers.erase(it);
  }
  Py_DECREF(object_);
}

std::string PythonObject::description() const {
  PythonLock lock;
  return Text(object_);
}

bool PythonObject::respondsToSelector(Selector sel) const {
  if (Object::respondsToSelector(sel)) return true;
  PythonLock lock;
  PyRef attribute(PyObject_GetAttrString(object_, PythonNameForSelector(sel).c_str()));
  if (!attribute) {
    PyErr_Clear();
    return false;
  }
  return PyCallable_Check(attribute.get());
}

Value PythonObject::forwardInvocation(Selector sel, std::span<const Value> args) {
  PythonLock lock;
  auto unrecognized = [&] {
    PyErr_Clear();
    platform::raise(platform::exception_names::kInvalidArgument,
                    platform::format("-[%@ %@]: unrecognized selector sent to instance %p", PythonTypeName(object_),
                                     sel.name(), static_cast<const void*>(object_)));
  };
  if (static_cast<int>(args.size()) != sel.argumentCount())
    platform::raise(platform::exception_names::kInvalidArgument,
                    platform::format("-[%@ %@]: called with %u arguments instead of %d", PythonTypeName(object_),
                                     sel.name(), static_cast<unsigned>(args.size()), sel.argumentCount()));
  PyRef method(PyObject_GetAttrString(object_, PythonNameForSelector(sel).c_str()));
  if (!method) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) unrecognized();
    RaisePythonError();
  }
  if (!PyCallable_Check(method.get())) unrecognized();
  PyRef arguments(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  if (!arguments) RaisePythonError();
  for (std::size_t i = 0; i < args.size(); ++i) {
    PyObject* item = ToPython(args[i]);
    if (!item) RaisePythonError();
    PyTuple_SET_ITEM(arguments.get(), static_cast<Py_ssize_t>(i), item);
  }
  PyRef result(PyObject_Call(method.get(), arguments.get(), nullptr));
  if (!result) RaisePythonError();
  Value value;
  if (!FromPython(result.get(), &value)) RaisePythonError();
  return value;
}

Value PythonObject::valueForKey(std::string_view key) const {
  PythonLock lock;
  PyRef name(PyString(std::string(key)));
  if (!name) RaisePythonError();
  PyRef result(PyObject_CallFunctionObjArgs(gValueForKey, object_, name.get(), nullptr));
  if (!result) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) RaiseUndefinedKey(object_, key, false);
    RaisePythonError();
  }
  Value value;
  if (!FromPython(result.get(), &value)) RaisePythonError();
  return value;
}

void PythonObject::setValueForKey(std::string_view key, const Value& value) {
  PythonLock lock;
  PyRef name(PyString(std::string(key)));
  PyRef converted(ToPython(value));
  if (!name || !converted) RaisePythonError();
  PyRef result(PyObject_CallFunctionObjArgs(gSetValueForKey, object_, converted.get(), name.get(), nullptr));
  if (!result) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) RaiseUndefinedKey(object_, key, true);
    RaisePythonError();
  }
}

Ref<PythonObject> LookUpPythonClass(const std::string& name) {
  if (!Py_IsInitialized()) return nullptr;
  PythonLock lock;
  if (!gLookUpClass) {
    // The module is made on its first import.
    PyRef module(PyImport_ImportModule("hwbridge"));
    if (!module) RaisePythonError();
  }
  PyRef result(PyObject_CallFunction(gLookUpClass, "s", name.c_str()));
  if (!result) RaisePythonError();
  if (result.get() == Py_None) return nullptr;
  return PythonObject::wrap(result.get());
}

void RegisterBridgeInitializer(std::string className, std::string initializer, BridgeInitializer make) {
  std::lock_guard lock(gProviderMutex);
  gInitializers[{std::move(className), std::move(initializer)}] = std::move(make);
}

void setBridgeCollectionProvider(std::function<Ref<Object>()> provider) {
  std::lock_guard lock(gProviderMutex);
  gCollectionProvider = std::move(provider);
}

}  // namespace hw

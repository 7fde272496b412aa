// The embedded interpreter: its set-up, the product's set-up scripts, the
// string-fix bundle and the class slots.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "application/python_host.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "application/hw_log.h"
#include "application/python_bridge.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace hw {
namespace {

using platform::Ref;

// The classes in the order they are looked up, with what is logged when
// one is missing.
struct ClassSlot {
  const char* name;
  const char* missing;
};
constexpr ClassSlot kClassSlots[] = {
    {"BottleQuery", "Unable to load the BottleQuery class.\n"},
    {"BottleManagement", "Unable to load the BottleManagement class.\n"},
    {"HWSetup", "Unable to load the HWSetup class.\n"},
    {"HearthwayConfig", "Unable to load the HearthwayConfig class.\n"},
    {"AppDetector", "Unable to load the AppDetector class.\n"},
    {"CDDetector", "Unable to load the CDDetector class.\n"},
    {"R7Profiles", "Unable to load the R7Profiles class.\n"},
    {"InstallTask", "Unable to load the InstallTask class.\n"},
    {"Engine", "Unable to load the Engine class.\n"},
    {"HWUtils", "Unable to load the hwUtils class.\n"},
    {"HWMenu", "Unable to load the hwMenu class.\n"},
    {"BottleWrapperBase", "Unable to load the BottleWrapperBase class.\n"},
    {"BottleWrapper", "Unable to load the BottleWrapper class.\n"},
};

constexpr const char* kInitializationFailure = "Initialization Failure";
constexpr const char* kInitializationFailureText =
    "Hearthway is unable to initialize a critical component.\n\n%@\n\nThe program will now exit.";

// The class initialisation's state. The mutex is recursive so that a use
// of a slot from inside the initialisation (the scripts calling back into
// C++) returns at once instead of waiting for itself.
std::recursive_mutex& InitMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}
bool started = false;
bool testing = false;
// Never destroyed: dropping a Python class at exit would need the
// interpreter lock while other threads may still hold it.
std::map<std::string, Ref<platform::Object>>& Slots() {
  static auto* slots = new std::map<std::string, Ref<platform::Object>>;
  return *slots;
}

platform::Object* Slot(const char* name) {
  HWSetupLib::initialize();
  std::lock_guard lock(InitMutex());
  auto it = Slots().find(name);
  return it == Slots().end() ? nullptr : it->second.get();
}

[[noreturn]] void RaiseInternal(std::string message) {
  platform::raise(platform::exception_names::kInternalInconsistency, std::move(message));
}

std::string WithoutLastComponents(std::string path, int count) {
  for (int i = 0; i < count; ++i) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.erase(slash == 0 ? 1 : slash);
  }
  return path;
}

std::string LastComponent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A resource of the application bundle: its path when it exists, else
// where it would lie (so that a failure can name it).
std::string AppResource(const std::string& appPath, const std::string& file) {
  auto dot = file.rfind('.');
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  std::string type = dot == std::string::npos ? "" : file.substr(dot + 1);
  if (Ref<platform::Bundle> app = platform::Bundle::withPath(appPath)) {
    std::string found = app->pathForResource(name, type);
    if (!found.empty()) return found;
    return app->resourcePath() + "/" + file;
  }
  return appPath + "/Contents/Resources/" + file;
}

void FlushStandardStreams() {
  for (const char* name : {"stdout", "stderr"}) {
    PyObject* stream = PySys_GetObject(name);  // borrowed
    if (!stream || stream == Py_None) continue;
    PyObject* r = PyObject_CallMethod(stream, "flush", nullptr);
    if (r)
      Py_DECREF(r);
    else
      PyErr_Clear();
  }
}

// Runs a script file in the main module, named by its last path
// component, as the interpreter runs a program; answers whether it ran to
// the end (its error is printed otherwise).
bool RunScript(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) {
    PySys_WriteStderr("%.900s: %.100s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::string name = LastComponent(path);
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  PyObject* globals = main ? PyModule_GetDict(main) : nullptr;
  if (!globals) {
    std::fclose(file);
    PrintPythonError();
    return false;
  }
  bool setFile = false;
  if (!PyDict_GetItemString(globals, "__file__")) {
    PyObject* fileName = PyUnicode_DecodeFSDefault(name.c_str());
    setFile = fileName && PyDict_SetItemString(globals, "__file__", fileName) == 0;
    Py_XDECREF(fileName);
    PyErr_Clear();
  }
  // The interpreter closes the file.
  PyObject* result = PyRun_FileExFlags(file, name.c_str(), Py_file_input, globals, globals, 1, nullptr);
  bool ok = result != nullptr;
  if (result)
    Py_DECREF(result);
  else
    PrintPythonError();
  FlushStandardStreams();
  if (setFile && PyDict_DelItemString(globals, "__file__") < 0) PyErr_Clear();
  return ok;
}

// The interpreter lock taken for the set-up, released as the set-up ends
// (or fails): when the lock was already this thread's (the interpreter has
// just been made here), this thread also gives it up entirely.
class SetupLock {
 public:
  explicit SetupLock(bool madeHere) : state_(PyGILState_Ensure()), madeHere_(madeHere) {}
  ~SetupLock() { release(); }
  void release() {
    if (released_) return;
    released_ = true;
    PyGILState_Release(state_);
    if (madeHere_ && state_ == PyGILState_LOCKED) PyEval_SaveThread();
  }

 private:
  PyGILState_STATE state_;
  bool madeHere_;
  bool released_ = false;
};

void StartInterpreter(const std::string& script) {
  RegisterBridgeModule();
  PyPreConfig preconfig;
  PyPreConfig_InitPythonConfig(&preconfig);
  // Text crosses the bridge as UTF-8, whatever the locale says.
  preconfig.utf8_mode = 1;
  PyStatus status = Py_PreInitialize(&preconfig);
  if (PyStatus_Exception(status))
    RaiseInternal(platform::format("Failed to initialize Python: %@", status.err_msg ? status.err_msg : "unknown"));

  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  config.use_environment = 1;  // PYTHONPATH, set above, is read
  // The bundle is the program's, not a cache: no compiled files beside the
  // product's modules.
  config.write_bytecode = 0;
  // The system's interpreter: its standard library is found from here.
  status = PyConfig_SetBytesString(&config, &config.program_name, "/usr/bin/python3");
  if (!PyStatus_Exception(status)) {
    std::string argument = script;
    char* argv[] = {argument.data()};
    status = PyConfig_SetBytesArgv(&config, 1, argv);
  }
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status))
    RaiseInternal(platform::format("Failed to initialize Python: %@", status.err_msg ? status.err_msg : "unknown"));
}

// Loads the string-fix bundle at the folder: nothing, or why it failed.
std::optional<std::string> LoadStringFixBundle(const std::string& folder) {
  Ref<platform::Bundle> bundle = platform::Bundle::withPath(folder);
  if (!bundle) return std::string("no such bundle");
  const std::string& executable = bundle->executablePath();
  if (executable.empty()) return std::string("the bundle has no executable");
  if (!executable.starts_with(bundle->bundlePath() + "/") || executable.find("/../") != std::string::npos)
    return std::string("the bundle's executable lies outside it");
  dlerror();
  void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return std::string(why ? why : "its executable cannot be loaded");
  }
  // Once loaded it stays loaded, whatever its answer.
  auto init = reinterpret_cast<bool (*)()>(dlsym(handle, kStringFixEntryPoint));
  if (!init) return platform::format("its executable lacks %@", kStringFixEntryPoint);
  if (!init()) return std::string("its initialisation failed");
  return std::nullopt;
}

void LoadStringFix(const std::string& appPath) {
  platform::Value preference = platform::UserDefaults::standardUserDefaults().objectForKey(kStringFixPreferenceKey);
  if (preference.isNumber() && !preference.boolValue()) return;
  std::string path = platform::Bundle::main()->builtInPlugInsPath() + "/" + kStringFixBundleName;
  std::optional<std::string> error = LoadStringFixBundle(path);
  if (error) {
    std::string fallback = appPath + "/Contents/PlugIns/" + kStringFixBundleName;
    if (Ref<platform::Bundle> app = platform::Bundle::withPath(appPath))
      fallback = app->builtInPlugInsPath() + "/" + kStringFixBundleName;
    if (fallback != path) {
      path = fallback;
      error = LoadStringFixBundle(path);
    }
  }
  if (error) {
    platform::log("Unable to load the string-fix bundle %@: %@", path, *error);
    return;
  }
  HWLog("Loaded the string-fix bundle %@", path);
}

void TellApplicationToTerminate() {
  if (!platform::Application::hasShared()) return;
  if (platform::RunLoop::isMainThread()) {
    platform::Application::shared().terminate();
  } else {
    platform::RunLoop::main().perform([] { platform::Application::shared().terminate(); });
  }
}

}  // namespace

std::string PythonHostHearthwayRoot() {
  if (platform::Application::hasShared()) {
    platform::Application& app = platform::Application::shared();
    try {
      platform::Value root = app.respondsToSelector("hearthwayRoot") ? app.perform("hearthwayRoot")
                                                                      : app.valueForKey("hearthwayRoot");
      if (const std::string* s = root.asString(); s && !s->empty()) return *s;
    } catch (const platform::PlatformException&) {
      // An application without the product's folders: the main bundle's.
    }
  }
  return platform::Bundle::main()->sharedSupportPath() + "/quillet";
}

void InitializePython(const std::string& s) {
  // 1. The product's modules are found on PYTHONPATH.
  const std::string root = PythonHostHearthwayRoot();
  ::setenv("PYTHONPATH", (root + "/lib/python").c_str(), 1);

  // 4. The scripts, from the application bundle (the root's bundle); they
  // are needed now because the argument vector is part of the
  // interpreter's configuration.
  const std::string appPath = WithoutLastComponents(root, 3);
  const std::string base = AppResource(appPath, "libhwsetupbase.py");
  const std::string script = !s.empty() && s.front() == '/' ? s : AppResource(appPath, s);

  // 2, 3, 5. The interpreter, in UTF-8 mode, without its signal handlers,
  // its argument vector the one script; then the lock.
  const bool madeHere = !Py_IsInitialized();
  if (madeHere) StartInterpreter(script);
  SetupLock lock(madeHere);
  if (!madeHere) {
    PyObject* argv = Py_BuildValue("[s]", script.c_str());
    if (!argv || PySys_SetObject("argv", argv) < 0) PyErr_Clear();
    Py_XDECREF(argv);
  }

  // 6-8. hwutils.HW_ROOT.
  PyObject* hwutils = PyImport_ImportModule("hwutils");
  if (!hwutils) {
    PrintPythonError();
    RaiseInternal("Failed to import hwutils module into Python.  See console for errors.");
  }
  PyObject* rootString = PyUnicode_DecodeFSDefault(root.c_str());
  if (!rootString) {
    PrintPythonError();
    Py_DECREF(hwutils);
    RaiseInternal("Failed to create Python string for Hearthway root.  See console for errors.");
  }
  if (PyObject_SetAttrString(hwutils, "HW_ROOT", rootString) < 0) {
    PrintPythonError();
    Py_DECREF(rootString);
    Py_DECREF(hwutils);
    RaiseInternal("Failed to set hwutils.HW_ROOT.  See console for errors.");
  }
  Py_DECREF(rootString);
  Py_DECREF(hwutils);

  // 9. The base script, then the main one.
  std::optional<std::string> failed;
  if (!RunScript(base))
    failed = base;
  else if (!RunScript(script))
    failed = script;

  // 10-11.
  lock.release();
  if (failed) RaiseInternal(platform::format("Failed to run Python script '%@'.  See console for errors.", *failed));

  // 12.
  LoadStringFix(appPath);
}

void HWSetupLib::initialize() {
  std::lock_guard lock(InitMutex());
  if (started) return;
  started = true;
  if (testing) return;

  try {
    InitializePython("libhwsetup.py");
  } catch (const platform::PlatformException& e) {
    Ref<platform::Bundle> main = platform::Bundle::main();
    Ref<platform::Alert> alert = platform::Alert::withMessageText(
        main->localizedString(kInitializationFailure), main->localizedString("OK"), "", "",
        platform::format(main->localizedString(kInitializationFailureText), e.description()));
    alert->runModal();
    TellApplicationToTerminate();
    return;
  }

  for (const ClassSlot& slot : kClassSlots) {
    Ref<PythonObject> cls;
    try {
      cls = LookUpPythonClass(slot.name);
    } catch (const platform::PlatformException&) {
      // Printed already; the class counts as missing.
    }
    if (!cls) {
      platform::logText(slot.missing);
      TellApplicationToTerminate();
      return;
    }
    Slots()[slot.name] = Ref<platform::Object>(std::move(cls));
  }
}

bool HWSetupLib::isInitialized() {
  std::lock_guard lock(InitMutex());
  return started;
}

void HWSetupLib::setClassesForTesting(std::map<std::string, platform::Ref<platform::Object>> classes) {
  std::lock_guard lock(InitMutex());
  testing = true;
  Slots() = std::move(classes);
}

platform::Object* HWSetupLib::bottleQueryClass() { return Slot("BottleQuery"); }
platform::Object* HWSetupLib::bottleManagementClass() { return Slot("BottleManagement"); }
platform::Object* HWSetupLib::hwSetupClass() { return Slot("HWSetup"); }
platform::Object* HWSetupLib::hearthwayConfigClass() { return Slot("HearthwayConfig"); }
platform::Object* HWSetupLib::appDetectorClass() { return Slot("AppDetector"); }
platform::Object* HWSetupLib::cdDetectorClass() { return Slot("CDDetector"); }
platform::Object* HWSetupLib::r7ProfilesClass() { return Slot("R7Profiles"); }
platform::Object* HWSetupLib::installTaskClass() { return Slot("InstallTask"); }
platform::Object* HWSetupLib::hwAiEngineClass() { return Slot("Engine"); }
platform::Object* HWSetupLib::hwUtilsClass() { return Slot("HWUtils"); }
platform::Object* HWSetupLib::hwMenuClass() { return Slot("HWMenu"); }
platform::Object* HWSetupLib::bottleWrapperBaseClass() { return Slot("BottleWrapperBase"); }
platform::Object* HWSetupLib::bottleWrapperClass() { return Slot("BottleWrapper"); }

}  // namespace hw

// The embedded Python interpreter and the classes of the product's Python
// side that the application looks up by name.
//
// A class slot holds a runtime object that stands for the Python class:
// performing a selector on it calls the class's method of that name
// ("setBottle:isDefault:" calls setBottle_isDefault_), and "alloc" answers
// a new, uninitialised instance to send an "init..." message to. The first
// use of any slot starts the interpreter and looks the classes up; when
// that fails the application has been told to terminate and the slots stay
// empty (null).
#pragma once

#include <map>
#include <string>

#include "platform/foundation/object.h"

namespace hw {

// The string-fix bundle, loaded from the built-in plug-ins folder of the
// main bundle (else of the application bundle) once the scripts have run,
// and the preference that turns it off: only a number whose value is NO
// does.
inline constexpr const char* kStringFixBundleName = "HWStringFix.bundle";
inline constexpr const char* kStringFixPreferenceKey = "LoadStringFixBundle";
// The function the bundle's executable exports; loading fails unless it
// answers true.
inline constexpr const char* kStringFixEntryPoint = "HWStringFixBundleInit";

// The product's folder (the application bundle's shared support with
// "quillet"): the shared application's hearthwayRoot when it has one, else
// the main bundle's.
std::string PythonHostHearthwayRoot();

// Sets up the interpreter and runs the product's two set-up scripts (the
// base script, then `script`: a path, or the name of a resource of the
// application bundle). Raises an internal-inconsistency PlatformException
// naming what failed. The interpreter lock is released again before it
// returns or raises, so that any thread may call into Python afterwards.
void InitializePython(const std::string& script);

class HWSetupLib {
 public:
  static platform::Object* bottleQueryClass();
  static platform::Object* bottleManagementClass();
  static platform::Object* hwSetupClass();
  static platform::Object* hearthwayConfigClass();
  static platform::Object* appDetectorClass();
  static platform::Object* cdDetectorClass();
  static platform::Object* r7ProfilesClass();
  static platform::Object* installTaskClass();
  static platform::Object* hwAiEngineClass();
  static platform::Object* hwUtilsClass();
  static platform::Object* hwMenuClass();
  static platform::Object* bottleWrapperBaseClass();
  static platform::Object* bottleWrapperClass();

  // The class initialisation: runs once, on the first use of a slot (a
  // use from inside it, by the scripts, finds the slots still empty).
  // Failures are shown (the "Initialization Failure" alert) or logged, and
  // the shared application, when there is one, is told to terminate.
  static void initialize();
  static bool isInitialized();

  // Tests: these objects stand for the Python classes of those names (a
  // name missing from the map is a missing class), and no interpreter is
  // started. Call before the first use of a slot.
  static void setClassesForTesting(std::map<std::string, platform::Ref<platform::Object>> classes);
};

}  // namespace hw

// The environment of the programs the application starts, and the product's
// folders it names.
//
// The application sets most variables once in its own process environment
// during launch (setEnvironmentVariables); every launched program inherits
// them. What only a launch needs (the product's root and the X display) is
// added to a copy for that launch (getEnvironmentForXConnection).
//
// The process environment changes only on the main thread (the platform
// refuses otherwise); children are given a snapshot of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/defaults.h"
#include "platform/foundation/value.h"

namespace hw {

// How a variable is set or removed. The application goes through the
// Python side's HWSetup, so that Python and the process see the same
// values; direct() changes the process environment itself.
struct EnvironmentSetter {
  std::function<void(std::string_view name, std::string_view value)> set;
  std::function<void(std::string_view name)> unset;
  static EnvironmentSetter direct();
};

// The product's folders.
// "<first application-support folder of the user's domain>/<name>" and
// the same of the local (machine-wide) domain, tilde expanded.
std::string getAppSupportDirForProductNamed(std::string_view name);
std::string getSystemAppSupportDirForProductNamed(std::string_view name);
// The same for the product's display name.
std::string getAppSupportDir();
std::string getSystemAppSupportDir();
// getAppSupportDir() + "Bottles": the default of the BottleDir preference.
std::string getDefaultBottleDir();
// The BottleDir preference ("" when it is not a string or number).
std::string getBottleDir(const platform::UserDefaults& defaults);
// HW_MANAGED_BOTTLE_PATH when it is set; else the ManagedBottleDirs
// preference (an array joined with ":", a string as it is); nothing when
// that gives no non-empty text.
std::optional<std::string> managedBottlePath(const platform::UserDefaults& defaults);

// The DYLD_FALLBACK_LIBRARY_PATH to set, given its current value, the
// home folder, the FallbackLibraryPath preference and whether
// "/usr/X11/lib" is readable: the preference before the current list (or,
// when that is empty, the home's lib folder, /lib and /usr/lib), with
// "/usr/X11/lib" after it when it is readable and not listed yet. Nothing
// when the preference is empty or already listed: then the variable is
// left as it is.
std::optional<std::string> fallbackLibraryPath(std::string_view current, std::string_view home,
                                               std::string_view fallback, bool x11LibReadable);

// What setEnvironmentVariables needs from the application.
struct EnvironmentInputs {
  std::string x11Root;
  // The product's preferences (UseFallbackLibraryPath, FallbackLibraryPath,
  // BottleDir, ManagedBottleDirs), read here and never written.
  const platform::UserDefaults* defaults = nullptr;
  EnvironmentSetter setter = EnvironmentSetter::direct();
  // Called last, to start keeping http_proxy in step with the system's
  // proxy settings; may be empty.
  std::function<void()> beginMonitoringProxy;
};

// Sets HOME (when it is empty or not a folder), DYLD_FALLBACK_LIBRARY_PATH
// (when UseFallbackLibraryPath is on), the font and bottle variables and
// VERSIONER_PERL_PREFER_32_BIT, then begins the proxy monitoring. Runs once
// per process: later calls do nothing and answer false. Main thread only.
//
// DYLD_FALLBACK_LIBRARY_PATH keeps its own name: it is the product's
// programs' own fallback and is never turned into LD_LIBRARY_PATH, which
// would change how every other program of the system loads.
bool setEnvironmentVariables(const EnvironmentInputs& inputs);

// A copy of the process environment with HW_ROOT and DISPLAY (":" and the
// display number) for a program that talks to the X server; nothing while
// the server is not ready.
std::optional<platform::Dictionary> getEnvironmentForXConnection(bool ready, std::string_view hearthwayRoot,
                                                                 std::string_view displayNumber);

}  // namespace hw

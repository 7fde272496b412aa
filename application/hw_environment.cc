#include "application/hw_environment.h"

#include <sys/stat.h>

#include <atomic>
#include <vector>

#include "application/hw_application.h"
#include "application/hw_log.h"
#include "application/string_additions.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/process.h"
#include "platform/foundation/unicode.h"

namespace hw {

namespace {

using platform::Value;

std::atomic<bool> environmentSet{false};

std::string firstSearchPath(unsigned domain) {
  std::vector<std::string> paths =
      platform::searchPathsForDirectories(platform::SearchPathDirectory::kApplicationSupport, domain, true);
  return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string_view> components(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = list.find(':', start);
    out.push_back(list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

bool hasComponent(std::string_view list, std::string_view component) {
  for (std::string_view c : components(list))
    if (c == component) return true;
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> fallbackLibraryPath(std::string_view current, std::string_view home,
                                               std::string_view fallback, bool x11LibReadable) {
  std::string path(current);
  if (path.empty()) path = std::string(home) + "/lib" + ":/lib:/usr/lib";
  if (x11LibReadable && !hasComponent(path, "/usr/X11/lib")) path += ":/usr/X11/lib";
  if (fallback.empty() || hasComponent(path, fallback)) return std::nullopt;
  return std::string(fallback) + ":" + path;
}

EnvironmentSetter EnvironmentSetter::direct() {
  return {[](std::string_view name, std::string_view value) { platform::process::setEnvironmentValue(name, value); },
          [](std::string_view name) { platform::process::unsetEnvironmentValue(name); }};
}

std::string getAppSupportDirForProductNamed(std::string_view name) {
  return platform::appendingPathComponent(firstSearchPath(platform::search_domains::kUser), name);
}

std::string getSystemAppSupportDirForProductNamed(std::string_view name) {
  return platform::appendingPathComponent(firstSearchPath(platform::search_domains::kLocal), name);
}

std::string getAppSupportDir() { return getAppSupportDirForProductNamed(kProductDisplayName); }
std::string getSystemAppSupportDir() { return getSystemAppSupportDirForProductNamed(kProductDisplayName); }
std::string getDefaultBottleDir() { return platform::appendingPathComponent(getAppSupportDir(), "Bottles"); }

std::string getBottleDir(const platform::UserDefaults& defaults) {
  return defaults.stringForKey("BottleDir").value_or(std::string());
}

std::optional<std::string> managedBottlePath(const platform::UserDefaults& defaults) {
  if (std::optional<std::string> set = platform::process::environmentValue("HW_MANAGED_BOTTLE_PATH"))
    return set->empty() ? std::nullopt : set;
  const Value dirs = defaults.objectForKey("ManagedBottleDirs");
  std::string joined;
  if (const platform::Array* list = dirs.asArray()) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i) joined += ':';
      joined += (*list)[i].stringValue();
    }
  } else if (const std::string* text = dirs.asString()) {
    joined = *text;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

bool setEnvironmentVariables(const EnvironmentInputs& inputs) {
  if (environmentSet.load()) return false;
  const EnvironmentSetter& env = inputs.setter;

  // 1. A HOME that is empty or no folder (a file, a folder since removed)
  // would send every program's settings astray: take the user's own.
  std::string home = platform::process::environmentValue("HOME").value_or(std::string());
  if (!isDirectory(home)) {
    home = platform::process::userHomeDirectory();
    HWLog("Setting HOME=%@\n", home);
    env.set("HOME", home);
  }

  const platform::UserDefaults* defaults = inputs.defaults;
  // 2. The product's libraries first in the fallback search of its own
  // programs.
  if (defaults && defaults->boolForKey("UseFallbackLibraryPath")) {
    const std::optional<std::string> value = fallbackLibraryPath(
        platform::process::environmentValue("DYLD_FALLBACK_LIBRARY_PATH").value_or(std::string()), home,
        defaults->stringForKey("FallbackLibraryPath").value_or(std::string()),
        platform::FileManager::defaultManager().isReadableFileAtPath("/usr/X11/lib"));
    if (value) {
      HWLog("Setting DYLD_FALLBACK_LIBRARY_PATH=%@\n", *value);
      env.set("DYLD_FALLBACK_LIBRARY_PATH", platform::unicode::decomposed(*value));
    }
  }

  // 3. Where the fonts, their configuration and the bottles are.
  const std::string& x11 = inputs.x11Root;
  env.set("FONTCONFIG_ROOT", stringInFileSystemRepresentationForm(x11));
  env.set("HW_FONTCONFIG_PATH",
          stringInFileSystemRepresentationForm(platform::appendingPathComponent(x11, "etc/fonts")));
  env.set("FONT_ENCODINGS_DIRECTORY", stringInFileSystemRepresentationForm(platform::appendingPathComponent(
                                          x11, "lib/X11/fonts/encodings/encodings.dir")));
  if (defaults) {
    env.set("HW_BOTTLE_PATH", stringInFileSystemRepresentationForm(getBottleDir(*defaults)));
    if (std::optional<std::string> managed = managedBottlePath(*defaults)) env.set("HW_MANAGED_BOTTLE_PATH", *managed);
  }
  env.set("VERSIONER_PERL_PREFER_32_BIT", "yes");

  // 4. http_proxy from now on follows the system's proxy settings.
  if (inputs.beginMonitoringProxy) inputs.beginMonitoringProxy();
  environmentSet.store(true);
  return true;
}

std::optional<platform::Dictionary> getEnvironmentForXConnection(bool ready, std::string_view hearthwayRoot,
                                                                 std::string_view displayNumber) {
  if (!ready) return std::nullopt;
  platform::Dictionary environment = platform::process::environment();
  environment.set("HW_ROOT", Value(hearthwayRoot));
  environment.set("DISPLAY", Value(":" + std::string(displayNumber)));
  return environment;
}

}  // namespace hw

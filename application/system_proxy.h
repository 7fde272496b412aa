// The system's proxy settings, kept in http_proxy.
//
// The settings live in a property list at a stand-in path of the system's
// configuration (settingsPath below): a dictionary with
//   HTTPEnable  number   HTTP proxying is on when it is non-zero
//   HTTPProxy   string   the proxy host
//   HTTPPort    number   the proxy port (may be missing)
// The file is read when monitoring begins and again after every change of
// its folder, seen through inotify as a descriptor source of the main run
// loop in the common modes; the folder is watched rather than the file, so
// a file replaced by a rename is seen too, and while the folder is missing
// its nearest existing ancestor is watched until it appears.
//
// When proxying is on and the host is a non-empty string, http_proxy is
// "http://HOST:PORT/" ("http://HOST/" without a port); otherwise, and when
// the file is missing or unreadable, http_proxy is removed.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "application/hw_environment.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/value.h"

namespace hw {

class SystemProxy {
 public:
  // $HOME/Library/Preferences/SystemConfiguration/proxies.plist.
  static std::string settingsPath();
  // The http_proxy value the settings give, or nothing.
  static std::optional<std::string> httpProxyForSettings(const platform::Value& settings);

  explicit SystemProxy(std::string path = settingsPath(), EnvironmentSetter setter = EnvironmentSetter::direct());
  ~SystemProxy();  // stops watching
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

  const std::string& path() const { return path_; }
  // Starts watching the file on the current (main) run loop and applies
  // the settings once. A second call does nothing.
  void beginMonitoring();
  bool isMonitoring() const { return inotify_ >= 0; }
  // Reads the file and sets or removes http_proxy.
  void setHttpProxyEnvironmentVariableFromSystemConfiguration();

 private:
  void watchNearestFolder();
  void observeProxyChange();

  std::string path_;
  EnvironmentSetter setter_;
  int inotify_ = -1;
  int watch_ = -1;
  std::string watched_;
  platform::RunLoop* loop_ = nullptr;
  platform::RunLoop::SourceId source_ = 0;
};

}  // namespace hw

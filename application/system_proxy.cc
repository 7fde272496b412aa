#include "application/system_proxy.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/process.h"

namespace hw {

namespace {

using platform::Value;

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SystemProxy::settingsPath() {
  return platform::process::homeDirectory() + "/Library/Preferences/SystemConfiguration/proxies.plist";
}

std::optional<std::string> SystemProxy::httpProxyForSettings(const Value& settings) {
  const platform::Dictionary* d = settings.asDictionary();
  if (!d) return std::nullopt;
  const Value& enable = d->get("HTTPEnable");
  if (!enable.isNumber() || !enable.boolValue()) return std::nullopt;
  const std::string* host = d->get("HTTPProxy").asString();
  if (!host || host->empty()) return std::nullopt;
  const Value& port = d->get("HTTPPort");
  std::string portText;
  if (port.isNumber())
    portText = std::to_string(port.integerValue());
  else if (const std::string* text = port.asString())
    portText = *text;
  // No port gives the host alone: "http://host:/" is no address.
  if (portText.empty()) return "http://" + *host + "/";
  return "http://" + *host + ":" + portText + "/";
}

SystemProxy::SystemProxy(std::string path, EnvironmentSetter setter)
    : path_(std::move(path)), setter_(std::move(setter)) {}

SystemProxy::~SystemProxy() {
  if (loop_) loop_->removeDescriptor(source_);
  if (inotify_ >= 0) ::close(inotify_);
}

void SystemProxy::beginMonitoring() {
  if (inotify_ >= 0) return;
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    platform::log("Cannot watch the proxy settings: %s\n", std::string(std::strerror(errno)));
  } else {
    watchNearestFolder();
    loop_ = &platform::RunLoop::current();
    source_ = loop_->addDescriptor(
        inotify_, POLLIN, [this](short) { observeProxyChange(); }, platform::commonModes());
  }
  setHttpProxyEnvironmentVariableFromSystemConfiguration();
}

void SystemProxy::watchNearestFolder() {
  // The settings' folder, or while it is missing the nearest ancestor that
  // exists, so that its creation is seen.
  std::string folder = platform::deletingLastPathComponent(path_);
  while (!folder.empty() && folder != "/" && !isFolder(folder)) folder = platform::deletingLastPathComponent(folder);
  if (folder.empty()) folder = std::string("/");
  if (folder == watched_ && watch_ >= 0) return;
  if (watch_ >= 0) ::inotify_rm_watch(inotify_, watch_);
  watch_ = ::inotify_add_watch(inotify_, folder.c_str(), kWatchMask);
  watched_ = watch_ >= 0 ? folder : std::string();
}

void SystemProxy::observeProxyChange() {
  // Drain what is queued: one re-read covers every event of the batch.
  alignas(inotify_event) char buffer[4096];
  while (::read(inotify_, buffer, sizeof buffer) > 0) {
  }
  try {
    watchNearestFolder();
    setHttpProxyEnvironmentVariableFromSystemConfiguration();
  } catch (const platform::PlatformException& e) {
    platform::log("%s: ignoring exception: %@\n", "observeProxyChange", e.description());
  }
}

void SystemProxy::setHttpProxyEnvironmentVariableFromSystemConfiguration() {
  const platform::PlistReadResult settings = platform::readPropertyListFile(path_);
  std::optional<std::string> proxy = settings.ok() ? httpProxyForSettings(settings.value) : std::nullopt;
  if (proxy)
    setter_.set("http_proxy", *proxy);
  else
    setter_.unset("http_proxy");
}

}  // namespace hw

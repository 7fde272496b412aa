// The Dock icon's feedback while launched programs start: one socket per
// launch that the program reports to once it is up, and a timer that draws
// the launches still waiting over the application icon.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "application/hw_server.h"
#include "application/private_socket.h"
#include "application/string_additions.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/appkit/image.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"

namespace hw {

using platform::Object;
using platform::Ref;
using platform::Value;

namespace {

constexpr const char* kInitWithIcon = "-[LaunchFeedbackInfo initWithIcon:]";
constexpr const char* kConnectionAccepted = "-[LaunchFeedbackInfo connectionAccepted:]";
constexpr const char* kSocketFolderPrefix = "hwlaunch.";
constexpr const char* kSocketName = "notify";
constexpr int kBadgeSize = 32;
constexpr int kIconSize = 128;
// A launch that never reports is drawn with counters 0 to this, then dropped.
constexpr std::int32_t kLastTick = 800;

void LogSetUpFailure(int error) { platform::log("%s: failed to set up socket; errno %d", kInitWithIcon, error); }

}  // namespace

// ---- LaunchFeedbackInfo --------------------------------------------------------------------------

const platform::Class& LaunchFeedbackInfo::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<LaunchFeedbackInfo>("LaunchFeedbackInfo", HWObject::staticClass())
          .method("connectionAccepted:", &LaunchFeedbackInfo::connectionAccepted)
          .method("connectionDataArrived:", &LaunchFeedbackInfo::connectionDataArrived)
          .method("lifeCounter", &LaunchFeedbackInfo::lifeCounter)
          .method("setLifeCounter:", &LaunchFeedbackInfo::setLifeCounter)
          .method("notified", &LaunchFeedbackInfo::notified)
          .method("setNotified:", &LaunchFeedbackInfo::setNotified)
          .method("socketPath", &LaunchFeedbackInfo::socketPath)
          .method("badgeIcon", [](Object& self, std::span<const Value>) -> Value {
            return Value(platform::ImageObject::create(static_cast<LaunchFeedbackInfo&>(self).badgeIcon()));
          })
          .build();
  return c;
}

Ref<LaunchFeedbackInfo> LaunchFeedbackInfo::initWithIcon(const platform::Image& icon) {
  Ref<LaunchFeedbackInfo> info = platform::makeRef<LaunchFeedbackInfo>();
  if (!info->setUp(icon)) return nullptr;
  return info;
}

bool LaunchFeedbackInfo::setUp(const platform::Image& icon) {
  int error = 0;
  std::optional<PrivateSocket> socket = ListenOnPrivateSocket(kSocketFolderPrefix, kSocketName, 5, &error);
  if (!socket) {
    LogSetUpFailure(error);
    return false;
  }
  const int fd = socket->fd;
  socketFolder_ = socket->folder;
  socketPath_ = socket->path;
  socketHandle_ = platform::FileHandle::create(fd, true);
  if (!socketHandle_) {
    ::close(fd);
    return false;
  }
  platform::NotificationCenter::defaultCenter().addObserver(
      this, "connectionAccepted:", platform::kFileHandleConnectionAcceptedNotification, socketHandle_.get());
  socketHandle_->acceptConnectionInBackgroundAndNotify();
  badgeIcon_ = platform::resizedImage(icon, kBadgeSize, kBadgeSize);
  lifeCounter_ = 0;
  return true;
}

LaunchFeedbackInfo::~LaunchFeedbackInfo() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (readLimit_) readLimit_->invalidate();
  if (connection_) connection_->closeFile();
  closeSocket();
}

void LaunchFeedbackInfo::closeSocket() {
  if (socketFolder_.empty()) return;
  if (socketHandle_) {
    platform::NotificationCenter::defaultCenter().removeObserver(
        this, platform::kFileHandleConnectionAcceptedNotification, socketHandle_.get());
    socketHandle_->closeFile();
  }
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  ::rmdir(socketFolder_.c_str());
  socketFolder_.clear();
}

void LaunchFeedbackInfo::connectionAccepted(platform::Notification* notification) {
  // Only the first connection is taken: no other accept is asked for.
  platform::NotificationCenter::defaultCenter().removeObserver(
      this, platform::kFileHandleConnectionAcceptedNotification, socketHandle_.get());
  if (connection_ || notified_) return;
  const Value item =
      notification ? notification->userInfo().get(platform::kFileHandleNotificationFileHandleItem) : Value();
  auto* connection = item.as<platform::FileHandle>();
  if (!connection) {
    const Value error = notification ? notification->userInfo().get(platform::kFileHandleError) : Value();
    platform::log("%s: exception trying to read from connection: %@", kConnectionAccepted,
                  std::string("accept failed: ") + std::strerror(static_cast<int>(error.integerValue())));
    notified_ = true;
    return;
  }
  connection_ = platform::retained(connection);
  // Read as it arrives on the run loop; a program that connects and then
  // says nothing never holds the main thread.
  connection_->setNonBlocking(true);
  platform::NotificationCenter::defaultCenter().addObserver(
      this, "connectionDataArrived:", platform::kFileHandleReadCompletionNotification, connection_.get());
  readLimit_ = platform::RunLoop::current().scheduleTimer(kReadLimitSeconds, false,
                                                          [this](platform::Timer&) { finishConnection(); });
  connection_->readInBackgroundAndNotify();
}

void LaunchFeedbackInfo::connectionDataArrived(platform::Notification* notification) {
  if (!connection_ || !notification || notification->object() != connection_.get()) return;
  const Value& data = notification->userInfo().get(platform::kFileHandleNotificationDataItem);
  if (!data.asData()) {
    const int error = static_cast<int>(notification->userInfo().get(platform::kFileHandleError).integerValue());
    platform::log("%s: exception trying to read from connection: %@", kConnectionAccepted,
                  std::string("read failed: ") + std::strerror(error));
    dropConnection();
    notified_ = true;
    return;
  }
  received_.append(data.asData()->begin(), data.asData()->end());
  if (!data.asData()->empty() && received_.size() < 4) {
    connection_->readInBackgroundAndNotify();
    return;
  }
  finishConnection();
}

void LaunchFeedbackInfo::finishConnection() {
  if (!connection_) return;
  dropConnection();
  std::uint32_t word = 0;
  std::memcpy(&word, received_.data(), std::min<std::size_t>(received_.size(), sizeof word));
  if (received_.size() < sizeof word || word != kLaunchedWord)
    platform::log("%s: got an unexpected launch-notify response: %u/0x%08x\n", kConnectionAccepted, word, word);
  notified_ = true;
}

void LaunchFeedbackInfo::dropConnection() {
  if (readLimit_) {
    readLimit_->invalidate();
    readLimit_ = nullptr;
  }
  if (connection_) {
    platform::NotificationCenter::defaultCenter().removeObserver(
        this, platform::kFileHandleReadCompletionNotification, connection_.get());
    connection_->closeFile();
    connection_ = nullptr;
  }
}

// ---- HWServer ---------------------------------------------------------------------------------

HWServer::FeedbackTimer::~FeedbackTimer() {
  if (timer) timer->invalidate();
}

void HWServer::addLaunchFeedbackMethods(platform::ClassBuilder<HWServer>& builder) {
  builder.method("updateLaunchNotify", &HWServer::updateLaunchNotify)
      .method("startLaunchNotify:",
              [](Object& self, std::span<const Value> a) -> Value {
                const auto* icon = a[0].as<platform::ImageObject>();
                if (!icon) return Value();
                return Value(static_cast<HWServer&>(self).startLaunchNotify(icon->image()));
              })
      .method("finishedLaunches", &HWServer::finishedLaunches)
      .method("applicationIcon", [](Object& self, std::span<const Value>) -> Value {
        return Value(platform::ImageObject::create(static_cast<HWServer&>(self).applicationIcon()));
      });
}

Ref<LaunchFeedbackInfo> HWServer::startLaunchNotify(const platform::Image& icon) {
  Ref<LaunchFeedbackInfo> info = LaunchFeedbackInfo::initWithIcon(icon);
  if (!info) return nullptr;
  pendingAppLaunches_.push_back(info);
  if (!launchFeedbackTimer_.timer)
    launchFeedbackTimer_.timer =
        platform::RunLoop::current().scheduleTimer(0.05, true, [this](platform::Timer&) { updateLaunchNotify(); });
  launchFeedbackTimer_.timer->setFireDate(platform::Clock::now());
  return info;
}

void HWServer::updateLaunchNotify() {
  const platform::Image icon = applicationIcon();
  if (pendingAppLaunches_.empty()) {
    if (launchFeedbackTimer_.timer) launchFeedbackTimer_.timer->setFireDate(platform::kDistantFuture);
    finishedLaunches();
    return;
  }
  platform::Image image = platform::makeImage(icon.width, icon.height);
  platform::drawImage(image, icon, 0, 0, icon.width, icon.height, 1.0);
  const Value info = launchFeedbackDrawInfoForImageSize(icon.width, icon.height);
  // Kept until the tick is done: a drawing hook may look at any of them.
  const std::vector<Ref<LaunchFeedbackInfo>> launches = pendingAppLaunches_;
  std::vector<Ref<LaunchFeedbackInfo>> remaining;
  int position = 0;
  for (const Ref<LaunchFeedbackInfo>& launch : launches) {
    if (launch->notified() || launch->lifeCounter() > kLastTick) {
      ++(launch->notified() ? launchesEndedByReport_ : launchesEndedAtTimeOut_);
      launch->closeSocket();
    } else {
      drawLaunchFeedback(launch.get(), position++, info, image);
      remaining.push_back(launch);
    }
    if (launch->lifeCounter() < std::numeric_limits<std::int32_t>::max())
      launch->setLifeCounter(launch->lifeCounter() + 1);
  }
  // Launches started by a drawing hook meanwhile stay.
  for (const Ref<LaunchFeedbackInfo>& launch : pendingAppLaunches_)
    if (std::find(launches.begin(), launches.end(), launch) == launches.end()) remaining.push_back(launch);
  pendingAppLaunches_ = std::move(remaining);
  setDockIcon(std::move(image));
}

Value HWServer::launchFeedbackDrawInfoForImageSize(int, int) { return Value(); }

void HWServer::drawLaunchFeedback(LaunchFeedbackInfo*, int, const Value&, platform::Image&) {}

void HWServer::finishedLaunches() {}

platform::Image HWServer::applicationIcon() const {
  static const platform::Image icon = platform::resizedImage(
      platform::workspaceIcon(platform::WorkspaceIconKind::Application), kIconSize, kIconSize);
  return icon;
}

void HWServer::restoreDockIcon() { setDockIcon(applicationIcon()); }

void HWServer::setDockIcon(platform::Image image) {
  platform::Application& app = platform::App();
  app.setApplicationIconImage(std::move(image));
  // The application model announces no icon change: the Dock is told here.
  platform::mirrorDockIcon(app);
}

}  // namespace hw

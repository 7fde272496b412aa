// One launch waiting to say that its program is up, for the Dock icon's
// feedback.
//
// Each has its own listening UNIX-domain socket, bound as "notify" inside
// a fresh folder of mode 0700 in the temporary folder (nobody else can
// connect, or put something at the name first). The launched program gets
// the socket's path in HW_LAUNCH_NOTIFY_SOCKET, connects and writes one
// 32-bit word in the machine's byte order: 289. Only the first connection
// is accepted; its word is read on the main run loop as it arrives, never
// with the main thread waiting, and a connection that has not sent four
// bytes within kReadLimitSeconds is given up. Whatever the connection
// sent, the launch is then notified (its feedback ends at the next tick);
// anything but 289 is logged. The socket and its folder are removed when
// the object goes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "application/hw_object.h"
#include "platform/appkit/application.h"
#include "platform/foundation/filehandle.h"
#include "platform/foundation/notification.h"
#include "platform/foundation/runloop.h"

namespace hw {

class LaunchFeedbackInfo : public HWObject {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }

  static constexpr std::uint32_t kLaunchedWord = 289;
  // The address record's path field holds 104 bytes, a terminating zero
  // included.
  static constexpr std::size_t kMaxSocketPath = 103;
  static constexpr double kReadLimitSeconds = 1.0;

  // Null, with the failure logged, when the socket cannot be set up.
  static platform::Ref<LaunchFeedbackInfo> initWithIcon(const platform::Image& icon);
  ~LaunchFeedbackInfo() override;

  std::int32_t lifeCounter() const { return lifeCounter_; }
  void setLifeCounter(std::int32_t counter) { lifeCounter_ = counter; }
  bool notified() const { return notified_; }
  void setNotified(bool notified) { notified_ = notified; }
  // The launch's icon at 32 by 32.
  const platform::Image& badgeIcon() const { return badgeIcon_; }
  const std::string& socketPath() const { return socketPath_; }
  platform::FileHandle* socketHandle() const { return socketHandle_.get(); }

  // Stops listening and removes the socket and its folder, once the launch
  // is no longer drawn (or the application ends): nothing listens there
  // any more, and nothing is left behind in the temporary folder.
  void closeSocket();

  // The accepted-connection notification of the listening handle.
  void connectionAccepted(platform::Notification* notification);
  // A read on the accepted connection.
  void connectionDataArrived(platform::Notification* notification);

  // Public for makeRef; use initWithIcon.
  LaunchFeedbackInfo() = default;

 private:
  bool setUp(const platform::Image& icon);
  void readFromConnection();
  // Judges what the connection sent and ends it.
  void finishConnection();
  void dropConnection();

  platform::Ref<platform::FileHandle> socketHandle_;
  std::string socketPath_;
  std::string socketFolder_;
  platform::Image badgeIcon_;
  std::int32_t lifeCounter_ = 0;
  bool notified_ = false;
  platform::Ref<platform::FileHandle> connection_;
  std::string received_;
  platform::Ref<platform::Timer> readLimit_;
};

}  // namespace hw

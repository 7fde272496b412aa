// The Dock feedback of launches: the launch-notify socket and what the
// launched program says on it, the ticks that draw and drop launches, and
// the Dock icon once feedback ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "application/launch_harness.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/foundation/filemanager.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/snapshot.h"

namespace hw::launch_test {
namespace {

using platform::Value;

constexpr const char* kUnexpected =
    "-[LaunchFeedbackInfo connectionAccepted:]: got an unexpected launch-notify response: ";

class LaunchFeedbackTest : public LaunchTest {
 protected:
  // Opens a document with the stand-in launcher in the mode and answers
  // the launch's feedback, its timer parked so that the test ticks.
  LaunchFeedbackInfo* openWithFeedback(const char* mode) {
    setMode(mode);
    server->runClient(home_.path() + "/Notes.txt", std::nullopt);
    if (server->launchFeedbackTimer()) server->launchFeedbackTimer()->setFireDate(platform::kDistantFuture);
    return feedbackOf(lastTask());
  }
  bool pending(const LaunchFeedbackInfo* launch) const {
    for (const auto& p : server->pendingAppLaunches())
      if (p.get() == launch) return true;
    return false;
  }
  platform::Image icon() const { return platform::makeImage(64, 64); }
};

TEST_F(LaunchFeedbackTest, ALaunchThatReports289EndsAtTheNextTick) {
  makeReady();
  test_support::LogCapture log;
  LaunchFeedbackInfo* feedback = openWithFeedback("289");
  ASSERT_NE(feedback, nullptr);
  ASSERT_TRUE(WaitFor([&] { return feedback->notified(); }));
  EXPECT_TRUE(server->isReadingErrorOutputOfTask(lastTask()->taskId())) << "the program still runs";
  EXPECT_NE(feedback->lifeCounter(), std::numeric_limits<std::int32_t>::max()) << "ended by the socket";
  EXPECT_FALSE(Contains(log.lines(), kUnexpected));
  const std::size_t drawnBefore = server->drawn.size();
  server->updateLaunchNotify();
  EXPECT_FALSE(pending(feedback));
  EXPECT_EQ(server->drawn.size(), drawnBefore) << "not drawn in the tick that drops it";
  release();
  EXPECT_TRUE(waitUntilDone(lastTask()));
}

TEST_F(LaunchFeedbackTest, AWrongShortEmptyOrMissingWordIsLoggedAndStillEndsTheLaunch) {
  makeReady();
  struct Case {
    const char* mode;
    const char* logged;
  };
  const Case cases[] = {
      {"290", "290/0x00000122"},
      {"short", "289/0x00000121"},  // two bytes of it only
      {"silent", "0/0x00000000"},   // connected and closed
      {"mute", "0/0x00000000"},     // connected and said nothing: given up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::remove(holdPath().c_str());
    std::remove(progressPath().c_str());
    test_support::LogCapture log;
    LaunchFeedbackInfo* feedback = openWithFeedback(c.mode);
    ASSERT_NE(feedback, nullptr);
    ASSERT_TRUE(WaitFor([&] { return feedback->notified(); }));
    EXPECT_TRUE(Contains(log.lines(), std::string(kUnexpected) + c.logged)) << testing::PrintToString(log.lines());
    EXPECT_TRUE(server->isReadingErrorOutputOfTask(lastTask()->taskId())) << "ended by the socket";
    server->updateLaunchNotify();
    EXPECT_FALSE(pending(feedback));
    release();
    EXPECT_TRUE(waitUntilDone(lastTask()));
  }
}

TEST_F(LaunchFeedbackTest, ASecondConnectionIsNeverAccepted) {
  makeReady();
  test_support::LogCapture log;
  LaunchFeedbackInfo* feedback = openWithFeedback("twice");
  ASSERT_NE(feedback, nullptr);
  ASSERT_TRUE(WaitFor([&] { return feedback->notified() && FileHasLine(progressPath(), "second written"); }));
  EXPECT_FALSE(feedback->socketHandle()->hasBackgroundOperation()) << "no accept is asked for any more";
  // Whatever the loop has to do, the second connection's 290 is never read.
  release();
  EXPECT_TRUE(waitUntilDone(lastTask()));
  EXPECT_FALSE(Contains(log.lines(), kUnexpected));
}

TEST_F(LaunchFeedbackTest, TheSocketLivesInAPrivateFolderThatGoesWithTheLaunch) {
  test_support::LogCapture log;
  std::string socket, folder;
  {
    platform::Ref<LaunchFeedbackInfo> feedback = LaunchFeedbackInfo::initWithIcon(icon());
    ASSERT_TRUE(feedback);
    socket = feedback->socketPath();
    folder = socket.substr(0, socket.rfind('/'));
    EXPECT_EQ(folder.rfind(platform::temporaryDirectory(), 0), 0u) << socket;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(feedback->badgeIcon().width, 32);
    EXPECT_EQ(feedback->badgeIcon().height, 32);
    EXPECT_EQ(feedback->lifeCounter(), 0);
    EXPECT_FALSE(feedback->notified());
  }
  EXPECT_FALSE(Exists(socket));
  EXPECT_FALSE(Exists(folder));
  EXPECT_FALSE(Contains(log.lines(), "failed to set up socket"));
}

TEST_F(LaunchFeedbackTest, ASocketPathPast103BytesGivesNoFeedbackAndTheLaunchGoesOn) {
  makeReady();
  // The socket is <TMPDIR>/hwlaunch.XXXXXX/notify: 22 bytes after the
  // folder's path and its slash.
  const auto tmpdirFor = [&](std::size_t socketLength) {
    std::string dir = home_.path() + "/";
    dir += std::string(socketLength - 22 - dir.size() - 1, 'd');
    ::mkdir(dir.c_str(), 0700);
    return dir;
  };
  {
    setenv("TMPDIR", tmpdirFor(103).c_str(), 1);
    platform::Ref<LaunchFeedbackInfo> fits = LaunchFeedbackInfo::initWithIcon(icon());
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->socketPath().size(), 103u);
  }
  setenv("TMPDIR", tmpdirFor(104).c_str(), 1);
  test_support::LogCapture log;
  EXPECT_FALSE(LaunchFeedbackInfo::initWithIcon(icon()));
  EXPECT_TRUE(Contains(log.lines(), "-[LaunchFeedbackInfo initWithIcon:]: failed to set up socket; errno 36"))
      << testing::PrintToString(log.lines());

  std::remove(recordPath().c_str());
  server->runClient(home_.path() + "/Notes.txt", std::string("default"));
  ASSERT_NE(lastTask(), nullptr) << "launched all the same";
  EXPECT_EQ(feedbackOf(lastTask()), nullptr);
  EXPECT_TRUE(server->pendingAppLaunches().empty());
  const std::optional<LauncherRecord> record = waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->env.at("HW_LAUNCH_NOTIFY_SOCKET"), std::nullopt);
  EXPECT_EQ(record->env.at("DISPLAY"), std::optional<std::string>(":65000"));
  release();
  EXPECT_TRUE(waitUntilDone(lastTask()));
}

TEST_F(LaunchFeedbackTest, EachTickDrawsTheLaunchesStillWaitingInOrder) {
  platform::Ref<LaunchFeedbackInfo> first = server->startLaunchNotify(icon());
  platform::Ref<LaunchFeedbackInfo> second = server->startLaunchNotify(icon());
  platform::Ref<LaunchFeedbackInfo> third = server->startLaunchNotify(icon());
  ASSERT_TRUE(first && second && third);
  ASSERT_NE(server->launchFeedbackTimer(), nullptr);
  server->launchFeedbackTimer()->setFireDate(platform::kDistantFuture);

  server->updateLaunchNotify();
  ASSERT_EQ(server->drawn.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server->drawn[i].position, i);
  first->setNotified(true);
  server->drawn.clear();
  server->updateLaunchNotify();
  ASSERT_EQ(server->drawn.size(), 2u);
  EXPECT_EQ(server->drawn[0].launch, second);
  EXPECT_EQ(server->drawn[0].position, 0) << "counted among those drawn";
  EXPECT_EQ(server->drawn[1].launch, third);
  EXPECT_EQ(server->drawn[1].position, 1);
  EXPECT_EQ(server->pendingAppLaunches(), (std::vector<platform::Ref<LaunchFeedbackInfo>>{second, third}));
  EXPECT_EQ(server->finished, 0);
}

TEST_F(LaunchFeedbackTest, ALaunchThatNeverReportsIsDrawn801TimesThenDropped) {
  platform::Ref<LaunchFeedbackInfo> launch = server->startLaunchNotify(icon());
  ASSERT_TRUE(launch);
  server->launchFeedbackTimer()->setFireDate(platform::kDistantFuture);
  for (int tick = 0; tick < 801; ++tick) server->updateLaunchNotify();
  ASSERT_EQ(server->drawn.size(), 801u);
  EXPECT_EQ(server->drawn.front().counter, 0);
  EXPECT_EQ(server->drawn.back().counter, 800);
  EXPECT_EQ(server->pendingAppLaunches().size(), 1u);
  EXPECT_TRUE(Exists(launch->socketPath()));
  EXPECT_EQ(server->launchesEndedAtTimeOut(), 0);
  server->updateLaunchNotify();
  EXPECT_EQ(server->drawn.size(), 801u);
  EXPECT_TRUE(server->pendingAppLaunches().empty());
  EXPECT_EQ(server->launchesEndedAtTimeOut(), 1);
  EXPECT_EQ(server->launchesEndedByReport(), 0);
  // Dropped, it listens no more: its socket and folder go at once, though
  // the launch's record may hold it for as long as its program runs.
  const std::string socket = launch->socketPath();
  EXPECT_FALSE(Exists(socket));
  EXPECT_FALSE(Exists(socket.substr(0, socket.rfind('/'))));
  EXPECT_EQ(server->finished, 0);
  server->updateLaunchNotify();
  EXPECT_EQ(server->finished, 1) << "told once none is pending";
  EXPECT_EQ(server->launchFeedbackTimer()->fireDate(), platform::kDistantFuture) << "parked";
  // The next launch wakes it again.
  platform::Ref<LaunchFeedbackInfo> next = server->startLaunchNotify(icon());
  EXPECT_LE(server->launchFeedbackTimer()->fireDate(), platform::Clock::now());
}

TEST_F(LaunchFeedbackTest, TheTimerTicksByItselfUntilTheLaunchesEnd) {
  platform::Ref<LaunchFeedbackInfo> launch = server->startLaunchNotify(icon());
  ASSERT_TRUE(launch);
  ASSERT_TRUE(WaitFor([&] { return server->drawn.size() >= 2; }));
  launch->setLifeCounter(std::numeric_limits<std::int32_t>::max());
  ASSERT_TRUE(WaitFor([&] { return server->finished > 0; }));
  EXPECT_TRUE(server->pendingAppLaunches().empty());
  EXPECT_EQ(server->launchFeedbackTimer()->fireDate(), platform::kDistantFuture);
}

TEST_F(LaunchFeedbackTest, TheDockShowsThePlainApplicationIconOnceFeedbackEndsAndAtQuit) {
  server->badge = true;
  platform::Image red = platform::makeImage(64, 64);
  std::fill(red.argb.begin(), red.argb.end(), 0xffff0000);
  const vmac::IconImage plain = platform::dockIconImage(server->applicationIcon());
  ASSERT_GT(plain.width, 0);
  EXPECT_EQ(server->applicationIcon().width, 128);
  EXPECT_EQ(server->applicationIcon().height, 128);

  platform::Ref<LaunchFeedbackInfo> launch = server->startLaunchNotify(red);
  server->launchFeedbackTimer()->setFireDate(platform::kDistantFuture);
  server->updateLaunchNotify();
  EXPECT_NE(vmac::DockIcon(), plain) << "the badge is drawn";
  const vmac::Image badged = vmac::SnapshotDesktop(false);
  launch->setNotified(true);
  server->updateLaunchNotify();
  EXPECT_EQ(vmac::DockIcon(), plain);
  EXPECT_EQ(platform::App().applicationIconImage(), server->applicationIcon());
  EXPECT_NE(vmac::SnapshotDesktop(false).argb, badged.argb) << "the desktop's Dock shows it";

  platform::Ref<LaunchFeedbackInfo> another = server->startLaunchNotify(red);
  server->launchFeedbackTimer()->setFireDate(platform::kDistantFuture);
  server->updateLaunchNotify();
  EXPECT_NE(vmac::DockIcon(), plain);
  const std::string socket = another->socketPath();
  ASSERT_TRUE(Exists(socket));
  server->applicationWillTerminate(nullptr);
  EXPECT_EQ(vmac::DockIcon(), plain) << "feedback still pending is taken off at quit";
  EXPECT_FALSE(Exists(socket)) << "and its socket folder removed, while the launch itself is still held";
  EXPECT_FALSE(Exists(socket.substr(0, socket.rfind('/'))));
}

}  // namespace
}  // namespace hw::launch_test

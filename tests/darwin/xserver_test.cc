// The X server's front end on the test's main thread, without a server:
// port messages sent from other threads and handled on the main loop, the
// server's state through start, quit and end, the quit question, files
// opened before the server runs, the events it posts to the server, and
// the system version it checks.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "os/os.h"
#include "platform/appkit/system_models.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "tests/darwin/frontend_harness.h"

namespace {

using hwtest::FrontEndTest;
using hwtest::RunUntilHandled;
using platform::TerminateReply;

hwtest::PrivateHome home;

int EventType(const xEvent& e) { return e.u.u.type; }

// Holds the server lock on a thread of its own, as the X server thread
// does while the server runs, until released.
class LockHolder {
 public:
  explicit LockHolder(platform::RecursiveLock& lock)
      : thread_([this, &lock] {
          lock.lock();
          taken_.set_value();
          release_.get_future().wait();
          lock.unlock();
        }) {
    taken_.get_future().wait();
  }
  ~LockHolder() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> taken_, release_;
  std::thread thread_;
};

TEST_F(FrontEndTest, MessagesFromAnotherThreadArriveInOrderOnTheMainLoop) {
  std::thread sender([] {
    QuartzMessageMainThread(MainMsgActivate, nullptr, 0);
    QuartzMessageMainThread(99, nullptr, 0);
  });
  sender.join();
  ASSERT_TRUE(RunUntilHandled(*server, 99));
  EXPECT_EQ(server->handled[MainMsgActivate], 1);
  EXPECT_TRUE(platform::App().isActive());
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], "Unknown message from server thread.");
}

TEST_F(FrontEndTest, MessagesAreHandledInTheModalPanelModeButNotWhileTracking) {
  QuartzMessageMainThread(MainMsgActivate, nullptr, 0);
  platform::RunLoop& loop = platform::RunLoop::main();
  loop.runMode(platform::kEventTrackingMode, platform::after(0));
  EXPECT_EQ(server->handled[MainMsgActivate], 0);
  loop.runMode(platform::kModalPanelMode, platform::after(30));
  EXPECT_EQ(server->handled[MainMsgActivate], 1);
}

TEST_F(FrontEndTest, WindowListArrivesAsTitleAndShortcutPairs) {
  const uint8_t bytes[] = {'1', 'x', 't', 'e', 'r', 'm', 0, 0, 'e', 'd', 0};
  QuartzMessageMainThread(MainMsgWindowList, bytes, sizeof bytes);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgWindowList));
  const platform::Array& seen = server->windowList();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].asArray());
  EXPECT_EQ((*seen[0].asArray())[0].stringValue(), "xterm");
  EXPECT_EQ((*seen[0].asArray())[1].stringValue(), "49");
  EXPECT_EQ((*seen[1].asArray())[0].stringValue(), "ed");
  EXPECT_EQ((*seen[1].asArray())[1].stringValue(), "") << "shortcut 0 is none";
}

TEST_F(FrontEndTest, WindowCheckCarriesTheIndex) {
  int32_t index = 3;
  QuartzMessageMainThread(MainMsgWindowCheck, &index, sizeof index);
  index = 99;  // the message carries its own copy
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgWindowCheck));
  EXPECT_EQ(server->checkedWindowItem(), 3);
}

TEST_F(FrontEndTest, CanQuitChangesTellTheHookOnlyOnAChange) {
  const int32_t values[] = {1, 1, 0, 0};
  for (int32_t v : values) QuartzMessageMainThread(MainMsgCanQuit, &v, sizeof v);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgCanQuit, 4));
  EXPECT_EQ(server->canQuitChanges, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  EXPECT_FALSE(server->quitWithoutQuery());
}

TEST_F(FrontEndTest, PostEventPassesTheRecordUnchanged) {
  xEvent event{};
  event.u.u.type = 36;
  event.u.keyButtonPointer.time = 1234;
  QuartzMessageMainThread(MainMsgPostEvent, &event, sizeof event);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgPostEvent));
  ASSERT_EQ(server->posted.size(), 1u);
  EXPECT_EQ(std::memcmp(&server->posted[0], &event, sizeof event), 0);
}

TEST_F(FrontEndTest, SendXEventStampsTheTime) {
  platform::Data record(sizeof(xEvent), 0);
  record[0] = 6;
  const uint32_t before = GetTimeInMillis();
  server->sendXEvent(record);
  const uint32_t after = GetTimeInMillis();
  ASSERT_EQ(server->posted.size(), 1u);
  uint32_t stamped;
  std::memcpy(&stamped, reinterpret_cast<const uint8_t*>(&server->posted[0]) + 4, 4);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_EQ(EventType(server->posted[0]), 6);
}

TEST_F(FrontEndTest, QuitServerPostsTheQuitEvent) {
  server->quitServer();
  ASSERT_EQ(server->posted.size(), 1u);
  EXPECT_EQ(EventType(server->posted[0]), AppEventQuit);
  EXPECT_EQ(server->serverState(), XServer::QuitRequested);
}

TEST_F(FrontEndTest, ServerEndedByItselfTerminatesTheApplication) {
  quartzServerQuitting = 0;
  QuartzMessageMainThread(MainMsgServerEnded, nullptr, 0);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgServerEnded));
  EXPECT_EQ(server->serverState(), XServer::Ended);
  EXPECT_FALSE(server->sendServerEvents());
  EXPECT_TRUE(platform::App().isTerminated());
}

TEST_F(FrontEndTest, QuitBeforeTheServerRunsTerminatesAtOnceWithoutAsking) {
  platform::App().terminate();
  EXPECT_TRUE(platform::App().isTerminated());
  EXPECT_EQ(platform::shownModalCount(), 0u);
  EXPECT_EQ(quartzServerQuitting.load(), 1);
  EXPECT_EQ(server->serverState(), XServer::Ended);
}

// The quit question while the server runs (the lock held elsewhere).
struct QuitCase {
  const char* name;
  int state;
  bool startsClients;
  bool withoutQuery;
  const char* answer;  // the button, or null when no alert is expected
  TerminateReply reply;
  bool eventsAfter;
};

class QuitQuestionTest : public FrontEndTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(QuitQuestionTest, AnswersAsTheStateAndTheUserSay) {
  const QuitCase& c = GetParam();
  const int savedStartClients = quartzStartClients;
  quartzStartClients = c.startsClients;
  quartzServerQuitting = 0;
  server->setQuitWithoutQuery(c.withoutQuery);
  if (c.state == XServer::Running) {
    server->finishStartX();  // as message 1 does
    server->posted.clear();
  }
  if (c.answer) platform::queueModalResponse(platform::ModalResponse::titled(c.answer));
  int reply;
  {
    LockHolder running(server->serverLock());
    reply = server->applicationShouldTerminate(&platform::App());
  }
  quartzStartClients = savedStartClients;
  EXPECT_EQ(reply, static_cast<int>(c.reply));
  EXPECT_EQ(platform::shownModalCount(), c.answer ? 1u : 0u);
  if (c.answer) {
    const platform::ModalRecord shown = platform::shownModals().back();
    EXPECT_EQ(shown.messageText, "Quit X server?");
    EXPECT_EQ(shown.informativeText, "Quitting the X server will terminate any running X Window System programs.");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Quit", "Cancel"}));
  }
  EXPECT_EQ(server->sendServerEvents(), c.eventsAfter);
  const bool quitPosted = !server->posted.empty() && EventType(server->posted.back()) == AppEventQuit;
  EXPECT_EQ(quitPosted, c.reply == TerminateReply::Now && c.state == XServer::Running);
}

const QuitCase kQuitCases[] = {
    {"CancelKeepsEventsFlowing", XServer::Running, false, false, "Cancel", TerminateReply::Cancel, true},
    {"QuitQuitsTheServer", XServer::Running, false, false, "Quit", TerminateReply::Now, false},
    {"NoQuestionWithoutQuery", XServer::Running, false, true, nullptr, TerminateReply::Now, false},
    {"NoQuestionWhenClientsStartAndNoneRuns", XServer::Running, true, false, nullptr, TerminateReply::Now, false},
};

INSTANTIATE_TEST_SUITE_P(States, QuitQuestionTest, testing::ValuesIn(kQuitCases),
                         [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* path;
  bool running;
  bool accepted;
  bool pending;
};

class OpenFileTest : public FrontEndTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFileTest, FilesBeforeTheServerRunsWaitAndDisplayNamesAreRefused) {
  const OpenCase& c = GetParam();
  const int savedStartClients = quartzStartClients;
  quartzStartClients = 0;
  if (c.running) server->finishStartX();
  EXPECT_EQ(platform::App().openFile(c.path), c.accepted);
  EXPECT_EQ(server->pendingClients().size(), c.pending ? 1u : 0u);
  EXPECT_EQ(server->ranClients.size(), c.running && c.accepted ? 1u : 0u);
  quartzStartClients = savedStartClients;
}

const OpenCase kOpenCases[] = {
    {":0", false, false, false},
    {"/tmp/app.x11", false, true, true},
    {"/tmp/app.x11", true, true, false},
    {":1", true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Paths, OpenFileTest, testing::ValuesIn(kOpenCases));

TEST_F(FrontEndTest, PendingFilesRunOnceTheServerStarted) {
  const int savedStartClients = quartzStartClients;
  quartzStartClients = 0;
  ASSERT_TRUE(platform::App().openFile("/tmp/one"));
  ASSERT_TRUE(platform::App().openFile("/tmp/two"));
  QuartzMessageMainThread(MainMsgServerStarted, nullptr, 0);
  ASSERT_TRUE(RunUntilHandled(*server, MainMsgServerStarted));
  quartzStartClients = savedStartClients;
  EXPECT_EQ(server->ranClients, (std::vector<std::string>{"/tmp/one", "/tmp/two"}));
  EXPECT_TRUE(server->pendingClients().empty());
  EXPECT_EQ(server->serverState(), XServer::Running);
  EXPECT_TRUE(server->sendServerEvents());
}

TEST_F(FrontEndTest, ShowingTellsThePointerAndModifiersHidingWritesThePasteboard) {
  const int savedRootless = quartzRootless;
  quartzRootless = 1;
  server->finishStartX();  // the application is not active: stays hidden
  EXPECT_FALSE(server->serverVisible());
  server->posted.clear();
  platform::App().setMouseLocation({10, 20});
  platform::App().setCurrentModifierFlags(0x20002 | 0x200);  // left shift and a bit X is not told
  server->showServer(true);
  ASSERT_EQ(server->posted.size(), 3u);
  EXPECT_EQ(EventType(server->posted[0]), MotionNotify);
  EXPECT_EQ(server->posted[0].u.keyButtonPointer.rootX, 10);
  EXPECT_EQ(EventType(server->posted[1]), AppEventModifiers);
  int32_t flags;
  std::memcpy(&flags, reinterpret_cast<const uint8_t*>(&server->posted[1]) + 12, 4);
  EXPECT_EQ(flags, 0x20002);
  EXPECT_EQ(EventType(server->posted[2]), AppEventReadPasteboard);
  EXPECT_TRUE(server->serverVisible());
  server->showServer(true);  // no change: nothing
  EXPECT_EQ(server->posted.size(), 3u);
  server->showServer(false);
  ASSERT_EQ(server->posted.size(), 4u);
  EXPECT_EQ(EventType(server->posted[3]), AppEventWritePasteboard);
  EXPECT_FALSE(server->serverVisible());
  quartzRootless = savedRootless;
}

struct VersionCase {
  int major, minor;
  bool failMajor, failMinor;
  bool expected;
};

class VersionTest : public FrontEndTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, SnowLeopardOrLater) {
  const VersionCase& c = GetParam();
  platform::setSystemVersion(c.major, c.minor, 0);
  platform::setSystemVersionQueryFails(platform::SystemVersionPart::Major, c.failMajor);
  platform::setSystemVersionQueryFails(platform::SystemVersionPart::Minor, c.failMinor);
  EXPECT_EQ(server->isSnowLeopardOrLater(), c.expected);
  EXPECT_EQ(server->perform("isSnowLeopardOrLater").boolValue(), c.expected);
  platform::setSystemVersionQueryFails(platform::SystemVersionPart::Major, false);
  platform::setSystemVersionQueryFails(platform::SystemVersionPart::Minor, false);
}

const VersionCase kVersions[] = {
    {10, 5, false, false, false}, {10, 6, false, false, true},  {11, 0, false, false, true},
    {9, 9, false, false, false},  {10, 6, true, false, false},  {10, 6, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest, testing::ValuesIn(kVersions));

TEST_F(FrontEndTest, PowerMessagesAllowTheChangeAndClipTheRootInFullScreen) {
  const int savedRootless = quartzRootless;
  quartzRootless = 0;
  server->powerDidChange(platform::kPowerMessageSystemWillSleep, 7);
  server->powerDidChange(platform::kPowerMessageSystemHasPoweredOn, 8);
  server->powerDidChange(platform::kPowerMessageCanSystemSleep, 9);
  quartzRootless = savedRootless;
  ASSERT_EQ(server->posted.size(), 2u);
  EXPECT_EQ(EventType(server->posted[0]), AppEventRootClip);
  EXPECT_EQ(EventType(server->posted[1]), AppEventRootClip);
  int32_t clip[2];
  for (int i = 0; i < 2; i++) std::memcpy(&clip[i], reinterpret_cast<const uint8_t*>(&server->posted[i]) + 12, 4);
  EXPECT_EQ(clip[0], 0);  // off before the sleep
  EXPECT_EQ(clip[1], 1);  // on again after it
}

TEST_F(FrontEndTest, TheApplicationReachesTheDelegateBySelector) {
  for (const char* sel : {"handlePortMessage:", "applicationShouldTerminate:", "application:openFile:",
                          "applicationWillTerminate:", "sendXEvent:", "showServer:", "startX", "run"})
    EXPECT_TRUE(server->respondsToSelector(sel)) << sel;
}

}  // namespace

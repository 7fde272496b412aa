// The back end's event ring and its processing, with recording stand-ins
// for the two core devices: the ring's bound (255 kept, the next dropped
// and counted in a log line), posts that never wait on a full wake-up pipe,
// device times that never run backwards by less than ten seconds, unknown
// event types dropped with a line on standard error, platform key codes
// turned into the keyboard's, scroll amounts into clicks, button masks into
// presses and releases, modifier flags into modifier key presses, and
// modifier-clicks into buttons 2 and 3, the application events into the
// work each asks for. Producers on other threads post while the server
// thread drains.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "core/os_test_support.h"
#include "dix/dispatch.h"
#include "dix/screen.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "proto/xproto.h"
#include "support/stand_in_calls.h"
#include "tests/darwin/frontend_harness.h"
#include "windows/input/devices.h"

namespace {

struct Seen {
  int device;  // 0 keyboard, 1 pointer
  int type;
  int detail;
  uint32_t time;
  int rootX = 0;
};
std::vector<Seen> seen;

void RecordKeyboard(xEvent* e, DeviceIntPtr, int) {
  seen.push_back({0, e->u.u.type, e->u.u.detail, e->u.keyButtonPointer.time, e->u.keyButtonPointer.rootX});
}
void RecordPointer(xEvent* e, DeviceIntPtr, int) {
  seen.push_back({1, e->u.u.type, e->u.u.detail, e->u.keyButtonPointer.time});
}

bool operator==(const Seen& a, const Seen& b) {
  return a.device == b.device && a.type == b.type && a.detail == b.detail;
}
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << (s.device ? "pointer" : "keyboard") << " type " << s.type << " detail " << s.detail;
}

xEvent Event(int type, int detail = 0, uint32_t time = 0) {
  xEvent e{};
  e.u.u.type = static_cast<uint8_t>(type);
  e.u.u.detail = static_cast<uint8_t>(detail);
  e.u.keyButtonPointer.time = time;
  return e;
}

class EventRing : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    keyboard_.processInputProc = RecordKeyboard;
    pointer_.processInputProc = RecordPointer;
    KeySymsRec unused;
    DarwinLoadKeyboardMapping(&unused);
    DarwinEQInit(&keyboard_, &pointer_);
    darwinScrollThreshold = 6;
    darwinFakeButtons = 0;
  }
  void TearDown() override {
    ProcessInputEvents();
    darwinFakeButtons = 0;
    darwinFakeMouse2Mask = NX_COMMANDMASK;
    darwinFakeMouse3Mask = NX_ALTERNATEMASK;
  }
  static void Post(int type, int detail = 0, uint32_t time = 0) {
    xEvent e = Event(type, detail, time);
    DarwinEQEnqueue(&e);
  }
  std::vector<Seen> Drain() {
    seen.clear();
    ProcessInputEvents();
    return seen;
  }

  DeviceIntRec keyboard_{};
  DeviceIntRec pointer_{};
};

// X key code of a platform key code.
int X(int mac) { return DarwinMacKeycodeToXKeycode(mac) + 8; }

TEST_F(EventRing, HoldsTwoHundredFiftyFiveEventsAndCountsWhatItDrops) {
  struct Case {
    int posted;
    size_t kept;
    const char* logged;  // null: no line
  };
  const Case cases[] = {
      {255, 255, nullptr},
      {256, 255, "Event ring full: dropped 1 event.\n"},
      {300, 255, "Event ring full: dropped 45 events.\n"},
      {10, 10, nullptr},
  };
  for (const Case& c : cases) {
    const unsigned droppedBefore = DarwinEQDroppedEvents();
    StderrCapture capture;
    for (int i = 0; i < c.posted; i++) Post(KeyPress, i % 2 ? 0 : 1);
    EXPECT_EQ(Drain().size(), c.kept) << c.posted << " posted";
    const std::string log = capture.Take();
    EXPECT_EQ(DarwinEQDroppedEvents() - droppedBefore, static_cast<unsigned>(c.posted) - c.kept);
    if (c.logged)
      EXPECT_EQ(log, c.logged) << c.posted << " posted";
    else
      EXPECT_EQ(log.find("Event ring full"), std::string::npos) << log;
    EXPECT_TRUE(Drain().empty());
  }
}

// The application's thread posts even while the server thread is not
// draining the wake-up pipe: with the pipe full, a post still returns (and
// the event is in the ring).
TEST_F(EventRing, PostingNeverWaitsForAFullWakeUpPipe) {
  ASSERT_TRUE(DarwinCreateWakeupPipe());
  // A description of the pipe's own, non-blocking, fills it to the brim.
  const int filler = open(("/proc/self/fd/" + std::to_string(darwinEventWriteFD)).c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0) << strerror(errno);
  const std::vector<char> block(4096, 0);
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, block.data(), 1) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  close(filler);

  std::promise<void> posted;
  std::thread application([&posted] {
    Post(KeyPress, 0);
    posted.set_value();
  });
  // Only a safety limit: a blocked post is let go by emptying the pipe.
  const bool returned = posted.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  char drain[4096];
  while (read(darwinEventReadFD, drain, sizeof drain) > 0) {
  }
  application.join();
  EXPECT_TRUE(returned) << "the post waited for the server thread to read the pipe";
  EXPECT_EQ(Drain(), (std::vector<Seen>{{0, KeyPress, X(0), 0}}));
}

TEST_F(EventRing, TimesSlightlyBehindTakeTheLastTime) {
  struct Case {
    uint32_t first, second;
    uint32_t delivered;
  };
  const Case cases[] = {
      {100000, 95000, 100000},  // 5 s behind
      {100000, 90001, 100000},  // 9.999 s behind
      {100000, 90000, 90000},   // 10 s behind: its own
      {100000, 100500, 100500},
  };
  for (const Case& c : cases) {
    Post(KeyPress, 0, c.first);
    Post(KeyRelease, 0, c.second);
    std::vector<Seen> s = Drain();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].time, c.delivered) << c.first << " then " << c.second;
  }
}

TEST_F(EventRing, UnknownTypesAreDroppedWithALine) {
  StderrCapture capture;
  for (int type : {0, 1, 7, 35, 54, 200}) Post(type);
  Post(KeyPress, 0);
  std::vector<Seen> s = Drain();
  const std::string log = capture.Take();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], (Seen{0, KeyPress, X(0), 0}));
  for (int type : {0, 1, 7, 35, 54, 200})
    EXPECT_NE(log.find("Unknown application defined event type " + std::to_string(type) + ".\n"), std::string::npos)
        << log;
}

TEST_F(EventRing, KeysWithoutAnXKeyAreReportedAndDropped) {
  StderrCapture capture;
  Post(KeyPress, 54);   // no X key
  Post(KeyPress, 130);  // beyond the table
  Post(KeyRelease, 0);
  std::vector<Seen> s = Drain();
  const std::string log = capture.Take();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], (Seen{0, KeyRelease, 38, 0})) << "the platform's A key is the PC's";
  EXPECT_NE(log.find("got bad X keycode -4 for Mac keycode 54"), std::string::npos) << log;
  EXPECT_NE(log.find("got bad X keycode -7 for Mac keycode 130"), std::string::npos) << log;
}

xEvent AppEvent(int type, int32_t a1, int32_t a2 = 0) {
  xEvent e = Event(type);
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + 12, &a1, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + 16, &a2, 4);
  return e;
}

TEST_F(EventRing, ScrollAmountsBecomeClicksOfButtonsFourAndFive) {
  struct Case {
    const char* name;
    std::vector<int> amounts;
    std::vector<int> clicksPerStep;  // the button of each press, 0 for no click
  };
  const Case cases[] = {
      {"small steps up accumulate", {1, 1, 1, 1, 1, 1, 1}, {4, 0, 0, 0, 0, 0, 4}},
      {"down after up clicks at once", {-12}, {5}},
      {"zero does nothing", {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.amounts.size(); i++) {
      xEvent e = AppEvent(AppEventScroll, c.amounts[i]);
      DarwinEQEnqueue(&e);
      std::vector<Seen> s = Drain();
      std::vector<Seen> want;
      if (c.clicksPerStep[i]) {
        const int clicks = c.amounts[i] == -12 ? 2 : 1;
        for (int k = 0; k < clicks; k++) {
          want.push_back({1, ButtonPress, c.clicksPerStep[i], 0});
          want.push_back({1, ButtonRelease, c.clicksPerStep[i], 0});
        }
      }
      EXPECT_EQ(s, want) << "step " << i;
    }
  }
  // -12 after up: the remainder starts at 5, 17 gives two clicks and 5 left;
  // one more step down of 1 makes 6, a third click.
  xEvent e = AppEvent(AppEventScroll, -1);
  DarwinEQEnqueue(&e);
  EXPECT_EQ(Drain(), (std::vector<Seen>{{1, ButtonPress, 5, 0}, {1, ButtonRelease, 5, 0}}));
}

TEST_F(EventRing, ButtonMasksPressAndReleaseButtonsTwoToFive) {
  struct Case {
    int changed, pressed;
    std::vector<Seen> want;
  };
  const Case cases[] = {
      {0x2, 0x2, {{1, ButtonPress, 3, 0}}},
      {0x2, 0x0, {{1, ButtonRelease, 3, 0}}},
      {0x1, 0x1, {}},
      {0x1c, 0x14, {{1, ButtonPress, 2, 0}, {1, ButtonRelease, 4, 0}, {1, ButtonPress, 5, 0}}},
  };
  for (const Case& c : cases) {
    xEvent e = AppEvent(AppEventButtons, c.changed, c.pressed);
    DarwinEQEnqueue(&e);
    EXPECT_EQ(Drain(), c.want) << "changed " << c.changed << " pressed " << c.pressed;
  }
}

TEST_F(EventRing, ModifierFlagsPressAndReleaseTheModifierKeys) {
  const int shiftL = X(56), controlL = X(59), capsLock = X(57), commandL = X(55);
  struct Case {
    uint32_t flags;
    std::vector<Seen> want;
  };
  const Case cases[] = {
      {NX_SHIFTMASK | NX_DEVICELSHIFTKEYMASK, {{0, KeyPress, shiftL, 0}}},
      {NX_SHIFTMASK | NX_DEVICELSHIFTKEYMASK | NX_CONTROLMASK | NX_DEVICELCTLKEYMASK, {{0, KeyPress, controlL, 0}}},
      {NX_DEVICELCMDKEYMASK, {{0, KeyRelease, controlL, 0}, {0, KeyRelease, shiftL, 0}, {0, KeyPress, commandL, 0}}},
      // Caps lock toggles: a press and a release whichever way it changed.
      {NX_DEVICELCMDKEYMASK | NX_ALPHASHIFTMASK, {{0, KeyPress, capsLock, 0}, {0, KeyRelease, capsLock, 0}}},
      {0, {{0, KeyPress, capsLock, 0}, {0, KeyRelease, capsLock, 0}, {0, KeyRelease, commandL, 0}}},
  };
  for (const Case& c : cases) {
    xEvent e = AppEvent(AppEventModifiers, static_cast<int32_t>(c.flags));
    DarwinEQEnqueue(&e);
    EXPECT_EQ(Drain(), c.want) << "flags " << std::hex << c.flags;
  }
}

TEST_F(EventRing, ModifierClicksBecomeButtonsTwoAndThree) {
  darwinFakeButtons = 1;
  struct Case {
    const char* name;
    uint32_t held;
    int button;
  };
  const Case cases[] = {
      {"command: button 2", NX_COMMANDMASK, 2},
      {"option: button 3", NX_ALTERNATEMASK, 3},
      {"both: button 2 wins", NX_COMMANDMASK | NX_ALTERNATEMASK, 2},
      {"neither: button 1", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xEvent flags = AppEvent(AppEventModifiers, static_cast<int32_t>(c.held));
    DarwinEQEnqueue(&flags);
    Drain();
    Post(ButtonPress, 1);
    Post(ButtonRelease, 1);
    EXPECT_EQ(Drain(), (std::vector<Seen>{{1, ButtonPress, c.button, 0}, {1, ButtonRelease, c.button, 0}}));
    xEvent none = AppEvent(AppEventModifiers, 0);
    DarwinEQEnqueue(&none);
    Drain();
  }
}

TEST_F(EventRing, ASideMaskReleasesItsKeyForTheFakeButtonAndPressesItAgain) {
  darwinFakeButtons = 1;
  darwinFakeMouse2Mask = NX_DEVICELCMDKEYMASK;
  const int commandL = X(55);
  xEvent flags = AppEvent(AppEventModifiers, NX_COMMANDMASK | NX_DEVICELCMDKEYMASK);
  DarwinEQEnqueue(&flags);
  EXPECT_EQ(Drain(), (std::vector<Seen>{{0, KeyPress, commandL, 0}}));
  Post(ButtonPress, 1);
  EXPECT_EQ(Drain(), (std::vector<Seen>{{0, KeyRelease, commandL, 0}, {1, ButtonPress, 2, 0}}));
  Post(ButtonRelease, 1);
  EXPECT_EQ(Drain(), (std::vector<Seen>{{1, ButtonRelease, 2, 0}, {0, KeyPress, commandL, 0}}));
  xEvent none = AppEvent(AppEventModifiers, 0);
  DarwinEQEnqueue(&none);
  Drain();
}

// The display mode's suspend and resume, recorded with the stand-ins.
void RecordSuspend(ScreenPtr screen) { QuartzRecordStandInCall("SuspendScreen(" + std::to_string(screen->myNum) + ")"); }
void RecordResume(ScreenPtr screen, int x, int y) {
  QuartzRecordStandInCall("ResumeScreen(" + std::to_string(screen->myNum) + ", " + std::to_string(x) + ", " +
                          std::to_string(y) + ")");
}

// The back end's application events on a server of two screens (without
// root windows: the root clip and the re-reading of the displays have
// nothing to change): what each asks of the display mode, the
// window-manager extension, the gamma and the main thread. Each case starts
// with the server shown.
class ApplicationEvents : public EventRing {
 protected:
  void SetUp() override {
    saved_ = screenInfo;
    savedProcs_ = quartzProcs;
    quartzProcs = &procs_;
    screens_[0].myNum = 0;
    screens_[1].myNum = 1;
    screenInfo.numScreens = 2;
    screenInfo.screens[0] = &screens_[0];
    screenInfo.screens[1] = &screens_[1];
    EventRing::SetUp();
    // The window manager's events are seen in order with the other work.
    appleWMEventWatcher = [](int type, unsigned mask, int kind, int argument) {
      QuartzRecordStandInCall("AppleWMSendEvent(" + std::to_string(type) + ", " + std::to_string(mask) + ", " +
                              std::to_string(kind) + ", " + std::to_string(argument) + ")");
    };
    QuartzTakeStandInCalls();
    // The front end the port messages to the main thread go to.
    platform::RunLoop::setMainThread();
    frontEnd_ = platform::makeRef<hwtest::RecordingXServer>();
  }
  void TearDown() override {
    appleWMEventWatcher = nullptr;
    EventRing::TearDown();
    screenInfo = saved_;
    quartzProcs = savedProcs_;
    dispatchException = 0;
    isItTimeToYield = 0;
    quartzServerVisible = 1;
    frontEnd_ = nullptr;
  }
  // The ids of the port messages the front end has received since the last
  // call.
  std::vector<int> MessageIds() {
    EXPECT_TRUE(hwtest::RunUntilAllHandled(*frontEnd_));
    return frontEnd_->takeReceivedIds();
  }

  ScreenInfo saved_;
  ScreenRecord screens_[2]{};
  QuartzModeProcsRec procs_{.SuspendScreen = RecordSuspend, .ResumeScreen = RecordResume};
  QuartzModeProcsRec* savedProcs_ = nullptr;
  platform::Ref<hwtest::RecordingXServer> frontEnd_;
};

TEST_F(ApplicationEvents, EachAsksForItsOwnWork) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<xEvent> events;
    Calls calls;
    std::vector<int> messages;
  };
  auto show = [](int x, int y) {
    xEvent e = AppEvent(AppEventShow, 0);
    e.u.keyButtonPointer.rootX = static_cast<int16_t>(x);
    e.u.keyButtonPointer.rootY = static_cast<int16_t>(y);
    return e;
  };
  const xEvent hide = AppEvent(AppEventHide, 0);
  const Case cases[] = {
      {"show while shown: only the activation", {show(5, 6)}, {"AppleWMSendEvent(1, 2, 0, 0)"}, {}},
      {"hide",
       {hide},
       {"AppleWMSendEvent(1, 2, 1, 0)", "SuspendScreen(0)", "SuspendScreen(1)"},
       {MainMsgReleaseScreens}},
      {"hide, then show at the pointer",
       {hide, show(30, 40)},
       {"AppleWMSendEvent(1, 2, 1, 0)", "SuspendScreen(0)", "SuspendScreen(1)", "ResumeScreen(0, 30, 40)", "ResumeScreen(1, 30, 40)",
        "AppleWMSendEvent(1, 2, 0, 0)"},
       {MainMsgReleaseScreens}},
      {"hide twice suspends once",
       {hide, hide},
       {"AppleWMSendEvent(1, 2, 1, 0)", "SuspendScreen(0)", "SuspendScreen(1)", "AppleWMSendEvent(1, 2, 1, 0)"},
       {MainMsgReleaseScreens, MainMsgReleaseScreens}},
      {"root clip while hidden does nothing",
       {hide, AppEvent(AppEventRootClip, 1)},
       {"AppleWMSendEvent(1, 2, 1, 0)", "SuspendScreen(0)", "SuspendScreen(1)"},
       {MainMsgReleaseScreens}},
      {"window command", {AppEvent(AppEventWindowCommand, 9, 4)}, {"AppleWMSendEvent(0, 1, 9, 4)"}, {}},
      {"pasteboard command", {AppEvent(AppEventPasteboardCommand, 0, 7)}, {"AppleWMSendEvent(2, 4, 0, 7)"}, {}},
      {"displays changed: nothing to re-read without roots", {AppEvent(AppEventDisplaysChanged, 0)}, {}, {}},
      {"frame state and frame moved are ignored",
       {AppEvent(AppEventFrameState, 3, 1), AppEvent(AppEventFrameMoved, 3)}, {}, {}},
      {"screen size restored: no screen here offers sizes", {AppEvent(AppEventRestoreRandR, 0)}, {}, {}},
      {"gamma reset", {AppEvent(AppEventGammaReset, 0)}, {}, {}},
      {"gamma on", {AppEvent(AppEventGammaOn, 0)}, {}, {}},
      {"gamma off", {AppEvent(AppEventGammaOff, 0)}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quartzServerVisible = 1;
    for (const xEvent& e : c.events) DarwinEQEnqueue(&e);
    EXPECT_TRUE(Drain().empty()) << "no device sees an application event";
    EXPECT_EQ(QuartzTakeStandInCalls(), c.calls);
    EXPECT_EQ(MessageIds(), c.messages);
  }
}

// A producer only posts: the work an event asks for is done on the server
// thread, when it drains the ring.
TEST_F(ApplicationEvents, WorkIsDoneOnlyWhenTheServerThreadDrains) {
  std::thread application([] {
    QuartzMessageServerThread(AppEventGammaOn, 0);
    QuartzMessageServerThread(AppEventHide, 0);
  });
  application.join();
  EXPECT_TRUE(QuartzTakeStandInCalls().empty());
  EXPECT_TRUE(MessageIds().empty());
  EXPECT_EQ(quartzServerVisible, 1);
  Drain();
  EXPECT_EQ(QuartzTakeStandInCalls().size(), 3u);
  EXPECT_EQ(MessageIds(), (std::vector<int>{MainMsgReleaseScreens}));
  EXPECT_EQ(quartzServerVisible, 0);
}

TEST_F(ApplicationEvents, QuitEndsTheServerAtItsNextCheck) {
  EXPECT_FALSE(dispatchException & DE_TERMINATE);
  QuartzMessageServerThread(AppEventQuit, 0);
  Drain();
  EXPECT_TRUE(dispatchException & DE_TERMINATE);
}

// A reset empties the ring of the old generation's input, but a quit the
// application posted meanwhile still ends the server: it waits for that.
TEST_F(ApplicationEvents, AQuitPostedAcrossAResetIsKept) {
  Post(KeyPress, X(0));
  QuartzMessageServerThread(AppEventQuit, 0);
  Post(KeyRelease, X(0));
  DarwinEQInit(&keyboard_, &pointer_);
  EXPECT_FALSE(dispatchException & DE_TERMINATE);
  EXPECT_TRUE(Drain().empty()) << "the keys went with the old generation";
  EXPECT_TRUE(dispatchException & DE_TERMINATE);
  dispatchException &= ~DE_TERMINATE;
  Post(KeyPress, X(0));
  DarwinEQInit(&keyboard_, &pointer_);
  EXPECT_TRUE(Drain().empty());
  EXPECT_FALSE(dispatchException & DE_TERMINATE) << "no quit, none made up";
}

TEST_F(ApplicationEvents, MessagesToTheServerThreadCarryTheirArguments) {
  // Argument 1 and 2 of a window command reach the handler; more than four
  // arguments put none.
  QuartzMessageServerThread(AppEventWindowCommand, 2, 11, 12);
  QuartzMessageServerThread(AppEventWindowCommand, 5, 1, 2, 3, 4, 5);
  Drain();
  EXPECT_EQ(QuartzTakeStandInCalls(),
            (std::vector<std::string>{"AppleWMSendEvent(0, 1, 11, 12)", "AppleWMSendEvent(0, 1, 0, 0)"}));
}

// Two producers are the application's main thread and the window library's
// callback thread; three show that nothing depends on there being two.
TEST_F(EventRing, EventsFromProducerThreadsArriveWholeAndInOrder) {
  constexpr int kMaxThreads = 3;
  constexpr int kPerThread = 3000;
  for (int threads : {2, kMaxThreads}) {
    SCOPED_TRACE(std::to_string(threads) + " producers");
    const unsigned droppedBefore = DarwinEQDroppedEvents();
    std::atomic<int> running{threads};
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; t++)
      producers.emplace_back([t, &running] {
        for (int i = 0; i < kPerThread; i++) {
          xEvent e = Event(KeyPress, t);  // platform keys 0, 1, 2
          e.u.keyButtonPointer.rootX = static_cast<int16_t>(i);
          DarwinEQEnqueue(&e);
          if (i % 32 == 31) std::this_thread::yield();
        }
        running--;
      });
    std::vector<Seen> all;
    StderrCapture capture;  // the drop counts logged on the way
    while (running > 0) {
      ProcessInputEvents();
      all.insert(all.end(), seen.begin(), seen.end());
      seen.clear();
    }
    for (auto& p : producers) p.join();
    ProcessInputEvents();
    all.insert(all.end(), seen.begin(), seen.end());
    seen.clear();
    capture.Take();
    // A full ring drops (and counts); whatever arrives is whole and in each
    // producer's order, and nothing is lost beyond what was counted.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.size() + (DarwinEQDroppedEvents() - droppedBefore), static_cast<size_t>(threads * kPerThread));
    int last[kMaxThreads] = {-1, -1, -1};
    for (const Seen& s : all) {
      int t = -1;
      for (int k = 0; k < threads; k++)
        if (s.detail == X(k)) t = k;
      ASSERT_GE(t, 0) << s;
      EXPECT_GT(s.rootX, last[t]) << "producer " << t;
      last[t] = s.rootX;
    }
  }
}

}  // namespace

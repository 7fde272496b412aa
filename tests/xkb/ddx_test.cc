// What XKB asks of the back end, on devices built here: the AccessX beep
// sequences under a fake clock (every beep sounds, the timer's included),
// whether auto-repeat is done in software, the keyboard's control and LED
// procedures, faked pointer and device buttons, and termination.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "dix/dispatch.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"

namespace {

uint32_t fakeNow = 100000;
uint32_t FakeClock() { return fakeNow; }

struct Bell {
  int pitch, duration;
  bool operator==(const Bell&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bell& b) { return os << "{" << b.pitch << " Hz, " << b.duration << " ms}"; }

std::vector<Bell> bells;
uint32_t bellTakes = 0;  // how long the bell procedure keeps the clock running
void RecordBell(int, DeviceIntPtr, void* ctrl, int) {
  const auto* c = static_cast<KeybdCtrl*>(ctrl);
  bells.push_back({c->bell_pitch, c->bell_duration});
  fakeNow += bellTakes;
}

std::vector<uint32_t> ledsSeen;   // the keyboard feedback's LEDs at each control call
std::vector<bool> repeatSeen;     // its auto-repeat flag at each call
void RecordKbdCtrl(DeviceIntPtr, KeybdCtrl* ctrl) {
  ledsSeen.push_back(ctrl->leds);
  repeatSeen.push_back(ctrl->autoRepeat);
}
int ledCtrlCalls = 0;
void RecordLedCtrl(DeviceIntPtr, LedCtrl*) { ledCtrlCalls++; }

std::vector<xEvent> pointerEvents;
void RecordPointer(xEvent* events, DeviceIntPtr, int count) {
  pointerEvents.insert(pointerEvents.end(), events, events + count);
}

int NoOpDeviceProc(DeviceIntPtr, int) { return Success; }

class DDX : public testing::Test {
 protected:
  void SetUp() override {
    InitAtoms();
    InitEvents();
    savedInput_ = inputInfo;
    inputInfo = InputInfo{};
    SetTimeSourceForTesting(FakeClock);
    keyboard = AddInputDevice(NoOpDeviceProc, true);
    pointer = AddInputDevice(NoOpDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    std::vector<KeySym> syms(248, 0);
    KeySymsRec keySyms{syms.data(), 8, 255, 1};
    ASSERT_TRUE(InitKeyboardDeviceStruct(keyboard, &keySyms, nullptr, RecordBell, RecordKbdCtrl));
    const uint8_t map[4] = {0, 1, 2, 3};
    ASSERT_TRUE(InitPointerDeviceStruct(pointer, map, 3, nullptr, nullptr, 0));
    pointer->processInputProc = RecordPointer;
    keymap.ctrls = &ctrls;
    ctrls.enabledCtrls = XkbAudibleBellMask;
    info.desc = &keymap;
    info.device = keyboard;
    savedXkbInfo_ = keyboard->key->xkbInfo;
    keyboard->key->xkbInfo = &info;
    bells.clear();
    ledsSeen.clear();
    repeatSeen.clear();
    pointerEvents.clear();
    bellTakes = 0;
    ledCtrlCalls = 0;
  }

  void TearDown() override {
    TimerFree(info.beepTimer);
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(keyboard->kbdfeed->xkb_sli));
    keyboard->kbdfeed->xkb_sli = nullptr;
    keyboard->key->xkbInfo = savedXkbInfo_;
    CloseDownDevices();
    inputInfo = savedInput_;
    CloseDownEvents();
    SetTimeSourceForTesting(nullptr);
    FreeAllAtoms();
    dispatchException = 0;
  }

  // Lets the beep timer run until the sequence is over; the delays it was
  // armed with.
  std::vector<uint32_t> RunBeepTimer() {
    std::vector<uint32_t> delays;
    while (info.beepTimer && delays.size() < 10) {
      const uint32_t delay = info.beepTimer->expires - fakeNow;
      const uint32_t before = fakeNow;
      fakeNow += delay;
      // Forcing a timer that is not armed does nothing.
      if (!TimerForce(info.beepTimer)) {
        fakeNow = before;
        break;
      }
      delays.push_back(delay);
    }
    return delays;
  }

  XkbKeymap keymap{};
  XkbControls ctrls{};
  XkbDeviceInfo info{};
  DeviceIntPtr keyboard = nullptr;
  DeviceIntPtr pointer = nullptr;

 private:
  InputInfo savedInput_{};
  void* savedXkbInfo_ = nullptr;
};

TEST_F(DDX, EveryBeepOfASequenceSoundsAfterItsPause) {
  struct Case {
    const char* name;
    unsigned type;
    std::vector<Bell> beeps;
    std::vector<uint32_t> delays;  // the timer's, from the end of each call
  };
  const Case cases[] = {
      {"feature on", XkbFeatureOnBeep, {{500, 100}, {1000, 50}}, {160}},
      {"feature off", XkbFeatureOffBeep, {{1000, 100}, {500, 50}}, {160}},
      {"feature change", XkbFeatureChangeBeep, {{2000, 50}, {2000, 50}}, {110}},
      {"indicator change", XkbLedChangeBeep, {{2000, 50}, {2000, 50}}, {110}},
      {"slow keys warning", XkbSlowWarnBeep, {{2000, 50}, {2000, 50}, {2000, 50}}, {110, 110}},
      {"slow key press", XkbSlowPressBeep, {{1500, 1}}, {}},
      {"slow key accept", XkbSlowAcceptBeep, {{1500, 1}}, {}},
      {"slow key release", XkbSlowReleaseBeep, {{1500, 1}}, {}},
      {"slow key reject", XkbSlowRejectBeep, {{250, 50}}, {}},
      {"bounce key reject", XkbBounceRejectBeep, {{250, 50}}, {}},
      {"sticky latch", XkbStickyLatchBeep, {{500, 50}, {2000, 50}}, {110}},
      {"sticky lock", XkbStickyLockBeep, {{2000, 50}}, {}},
      {"sticky unlock", XkbStickyUnlockBeep, {{500, 50}}, {}},
      {"indicator on", XkbLedOnBeep, {{2000, 50}}, {}},
      {"indicator off", XkbLedOffBeep, {{500, 50}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bells.clear();
    EXPECT_TRUE(XkbDDXAccessXBeep(keyboard, c.type, 0));
    EXPECT_EQ(RunBeepTimer(), c.delays);
    EXPECT_EQ(bells, c.beeps);
    EXPECT_EQ(keyboard->kbdfeed->ctrl.bell_pitch, defaultKeyboardControl.bell_pitch) << "the feedback is restored";
  }
  EXPECT_NE(MakeAtom("AX_FeatureOn", 12, false), None) << "the bell names exist";
}

TEST_F(DDX, ABellThatTakesItsTimeShortensThePause) {
  bellTakes = 30;
  XkbDDXAccessXBeep(keyboard, XkbFeatureOnBeep, 0);
  ASSERT_NE(info.beepTimer, nullptr);
  EXPECT_EQ(info.beepTimer->expires - fakeNow, 60u + 70u);
  bellTakes = 200;
  XkbDDXAccessXBeep(keyboard, XkbFeatureOnBeep, 0);
  EXPECT_EQ(info.beepTimer->expires - fakeNow, 60u) << "the tone is over when the procedure returns";
}

TEST_F(DDX, ANewBeepReplacesARunningSequence) {
  XkbDDXAccessXBeep(keyboard, XkbFeatureOnBeep, 0);
  XkbDDXAccessXBeep(keyboard, XkbStickyLockBeep, 0);
  EXPECT_TRUE(RunBeepTimer().empty());
  EXPECT_EQ(bells, (std::vector<Bell>{{500, 100}, {2000, 50}}));
}

TEST_F(DDX, LaterBeepsNeedTheAudibleBell) {
  ctrls.enabledCtrls = 0;
  XkbDDXAccessXBeep(keyboard, XkbStickyLatchBeep, 0);
  RunBeepTimer();
  EXPECT_TRUE(bells.empty());
}

TEST_F(DDX, UnknownBeepKindsAreReportedAndSoundNothing) {
  StderrCapture capture;
  XkbDDXAccessXBeep(keyboard, 99, 0);
  XkbDDXAccessXBeep(keyboard, 0, 0);
  EXPECT_EQ(capture.Take(), "Unknown beep type 99\n");
  EXPECT_TRUE(bells.empty());
}

TEST_F(DDX, SoftwareRepeatIsUsedUnlessTheSystemsRepeatWillDo) {
  struct Case {
    const char* name;
    bool autoRepeat;
    uint16_t delay, interval;
    uint32_t enabled;
    bool soft;
  };
  const Case cases[] = {
      {"default rates", true, 660, 40, XkbRepeatKeysMask, false},
      {"other rates", true, 500, 30, XkbRepeatKeysMask, true},
      {"other rates, repeat keys off", true, 500, 30, 0, false},
      {"default rates with slow keys", true, 660, 40, XkbRepeatKeysMask | XkbSlowKeysMask, true},
      {"default rates with mouse keys", true, 660, 40, XkbRepeatKeysMask | XkbMouseKeysMask, true},
      {"auto-repeat off", false, 500, 30, XkbRepeatKeysMask, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard->kbdfeed->ctrl.autoRepeat = c.autoRepeat;
    ctrls.repeatDelay = c.delay;
    ctrls.repeatInterval = c.interval;
    ctrls.enabledCtrls = c.enabled;
    EXPECT_EQ(XkbDDXUsesSoftRepeat(keyboard), c.soft);
    // The back end's procedure sees auto-repeat off while XKB repeats.
    info.kbdProc = RecordKbdCtrl;
    repeatSeen.clear();
    XkbDDXKeybdCtrlProc(keyboard, &keyboard->kbdfeed->ctrl);
    EXPECT_EQ(repeatSeen, std::vector<bool>{c.autoRepeat && !c.soft});
    EXPECT_EQ(keyboard->kbdfeed->ctrl.autoRepeat, c.autoRepeat);
  }
  EXPECT_FALSE(XkbDDXUsesSoftRepeat(pointer)) << "no keyboard feedback";
  EXPECT_FALSE(XkbDDXUsesSoftRepeat(nullptr));
}

TEST_F(DDX, ChangedPerKeyRepeatReachesTheFeedback) {
  XkbControls before = ctrls, after = ctrls;
  after.perKeyRepeat[3] = 0x0f;
  keyboard->kbdfeed->ctrl.autoRepeats[3] = 0;
  keyboard->kbdfeed->ctrl.autoRepeats[4] = 0x55;  // unchanged in the controls: left alone
  EXPECT_TRUE(XkbDDXChangeControls(keyboard, &before, &after));
  EXPECT_EQ(keyboard->kbdfeed->ctrl.autoRepeats[3], 0x0f);
  EXPECT_EQ(keyboard->kbdfeed->ctrl.autoRepeats[4], 0x55);
  EXPECT_TRUE(repeatSeen.empty()) << "the per-key repeat control did not change";
  after.enabledCtrls |= XkbPerKeyRepeatMask;
  XkbDDXChangeControls(keyboard, &before, &after);
  EXPECT_EQ(repeatSeen.size(), 1u);
}

TEST_F(DDX, IndicatorsGoToTheirFeedbacksProcedure) {
  XkbDDXUpdateIndicators(keyboard, 0x5);
  EXPECT_EQ(ledsSeen, std::vector<uint32_t>{0x5});
  XkbLedInfo kbdLeds{};
  kbdLeds._class = KbdFeedbackClass;
  kbdLeds.fb.kf = keyboard->kbdfeed;
  XkbDDXUpdateDeviceIndicators(keyboard, &kbdLeds, 0x3);
  EXPECT_EQ(ledsSeen, (std::vector<uint32_t>{0x5, 0x3}));
  ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(keyboard, RecordLedCtrl));
  ledCtrlCalls = 0;
  XkbLedInfo ledLeds{};
  ledLeds._class = LedFeedbackClass;
  ledLeds.fb.lf = keyboard->leds;
  XkbDDXUpdateDeviceIndicators(keyboard, &ledLeds, 0x1);
  EXPECT_EQ(ledCtrlCalls, 1);
  EXPECT_EQ(ledsSeen.size(), 2u);
}

TEST_F(DDX, OnlyButtonsThePointerHasArePressed) {
  for (int button : {0, 1, 3, 4, 9, 255}) XkbDDXFakePointerButton(ButtonPress, button);
  XkbDDXFakePointerButton(MotionNotify, 1);
  XkbDDXFakePointerButton(ButtonRelease, 2);
  ASSERT_EQ(pointerEvents.size(), 3u);
  EXPECT_EQ(pointerEvents[0].u.u.detail, 1);
  EXPECT_EQ(pointerEvents[1].u.u.detail, 3);
  EXPECT_EQ(pointerEvents[2].u.u.type, ButtonRelease);
  EXPECT_EQ(pointerEvents[2].u.keyButtonPointer.time, fakeNow);
}

TEST_F(DDX, DeviceButtonsAreFakedOnlyOnAnOtherDeviceThatIsOn) {
  const XkbDeviceEventCodes saved = XkbDDXDeviceEvents;
  XkbDDXDeviceEvents = {70, 71, 72};
  pointer->on = true;
  XkbDDXFakeDeviceButton(pointer, true, 1);  // the core pointer
  DeviceIntPtr extra = AddInputDevice(NoOpDeviceProc, true);
  const uint8_t map[3] = {0, 1, 2};
  ASSERT_TRUE(InitButtonClassDeviceStruct(extra, 2, map));
  extra->processInputProc = RecordPointer;
  XkbDDXFakeDeviceButton(extra, true, 1);  // not on
  extra->on = true;
  XkbDDXFakeDeviceButton(extra, true, 3);  // no such button
  XkbDDXFakeDeviceButton(extra, false, 2);
  XkbDDXDeviceEvents = {};
  XkbDDXFakeDeviceButton(extra, true, 2);  // no X Input codes
  XkbDDXDeviceEvents = saved;
  ASSERT_EQ(pointerEvents.size(), 1u) << "a device without axes sends no valuator event";
  EXPECT_EQ(pointerEvents[0].u.u.type, 71);
  EXPECT_EQ(pointerEvents[0].u.keyButtonPointer.pad1, extra->id);
}

TEST_F(DDX, TerminateAsksTheDispatcherToEnd) {
  dispatchException = 0;
  XkbKeyAction terminate{XkbSA_Terminate, {}};
  EXPECT_EQ(XkbDDXTerminateServer(keyboard, 10, &terminate), 0);
  EXPECT_TRUE(dispatchException & DE_TERMINATE);
}

}  // namespace

// AccessX under a fake clock: which key events it lets through, holds back
// or makes up, what it reports and beeps, and which controls it switches.
// Its calls out of the module are replaced by recorders, so the keyboard
// here is only the records AccessX reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extensions/input/xkb/xkbaccessx.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbkeymap.h"
#include "extensions/input/xkb/xkbleds.h"
#include "os/os.h"
#include "os/waitfor.h"

namespace {

constexpr KeyCode kShiftL = 50;
constexpr KeyCode kShiftR = 62;
constexpr KeyCode kA = 38;
constexpr KeyCode kB = 56;
constexpr uint32_t kStart = 100000;

uint32_t fakeNow;
uint32_t FakeClock() { return fakeNow; }

// What left AccessX, with the clock's time (relative to kStart).
struct KeyEvent {
  uint32_t at;
  int type;
  int key;
  bool markedRepeat;
  bool operator==(const KeyEvent&) const = default;
};
struct Notify {
  uint32_t at;
  uint16_t detail;
  int key;
  bool operator==(const Notify&) const = default;
};
struct Beep {
  uint32_t at;
  unsigned type;
  bool operator==(const Beep&) const = default;
};
std::vector<KeyEvent> keyEvents;
std::vector<Notify> notifies;
std::vector<Beep> beeps;
std::vector<int> pointerEvents;
std::vector<uint16_t> stateNotifies;
std::vector<std::pair<unsigned, unsigned>> latchCalls;
bool softRepeat;

std::ostream& operator<<(std::ostream& os, const KeyEvent& e) {
  return os << "{" << e.at << (e.type == KeyPress ? " press " : " release ") << e.key
            << (e.markedRepeat ? " repeat}" : "}");
}
std::ostream& operator<<(std::ostream& os, const Notify& n) {
  return os << "{" << n.at << " detail " << n.detail << " key " << n.key << "}";
}
std::ostream& operator<<(std::ostream& os, const Beep& b) { return os << "{" << b.at << " beep " << b.type << "}"; }

// The key goes down or up as the core would record it.
void RecordKey(xEvent* event, DeviceIntPtr keyboard, int) {
  keyEvents.push_back({fakeNow - kStart, event->u.u.type, event->u.u.detail, XkbLastRepeatEvent == event});
  FixKeyState(event, keyboard);
}
void RecordPointer(xEvent* event, DeviceIntPtr pointer, int) {
  pointerEvents.push_back(event->u.u.type);
  uint16_t bit = static_cast<uint16_t>(0x100 << (event->u.u.detail - 1));
  if (event->u.u.type == ButtonPress) pointer->button->state |= bit;
  if (event->u.u.type == ButtonRelease) pointer->button->state &= static_cast<uint16_t>(~bit);
}
void RecordNotify(DeviceIntPtr, xkbAccessXNotify* event) {
  notifies.push_back({fakeNow - kStart, event->detail, event->keycode});
}
void RecordStateNotify(DeviceIntPtr, xkbStateNotify* event) { stateNotifies.push_back(event->changed); }
bool RecordBeep(DeviceIntPtr, unsigned type, unsigned) {
  beeps.push_back({fakeNow - kStart, type});
  return true;
}
bool SoftRepeat(DeviceIntPtr) { return softRepeat; }
// Unlatching as the latch filters would.
int RecordLatch(DeviceIntPtr keyboard, unsigned mask, unsigned latches) {
  latchCalls.emplace_back(mask, latches);
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  info->state.latched_mods = static_cast<uint8_t>((info->state.latched_mods & ~mask) | (mask & latches));
  return 0;
}

// Keys 8 to 255 with controls; two Shift keys and two letters have a
// symbol each.
XkbKeymap* BuildKeymap() {
  XkbKeymap* keymap = SrvXkbAllocKeyboard();
  if (!keymap) return nullptr;
  keymap->minKeyCode = 8;
  keymap->maxKeyCode = 255;
  if (SrvXkbAllocClientMap(keymap, XkbKeySymsMask, 0) != Success || SrvXkbAllocControls(keymap) != Success) {
    SrvXkbFreeKeyboard(keymap, 0, true);
    return nullptr;
  }
  for (auto [key, sym] : {std::pair{kShiftL, 0xffe1u}, {kShiftR, 0xffe2u}, {kA, 0x61u}, {kB, 0x62u}}) {
    XkbKeySym* syms = SrvXkbResizeKeySyms(keymap, key, 1);
    syms[0] = sym;
    keymap->map->keySymMap[key].groupInfo = XkbSetGroupInfo(1, XkbWrapIntoRange, 0);
    keymap->map->keySymMap[key].width = 1;
  }
  return keymap;
}

// A keyboard with its XKB record, a keyboard feedback on which key A
// repeats, and a pointer with buttons.
class AccessX : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
  // A fresh keyboard, clock and recorders: each case of a table starts here.
  void Restart() {
    Stop();
    Start();
  }

  void Start() {
    keyEvents.clear();
    notifies.clear();
    beeps.clear();
    pointerEvents.clear();
    stateNotifies.clear();
    latchCalls.clear();
    softRepeat = false;
    saved = AccessXCallsForTesting;
    AccessXCallsForTesting = {
        .processKeyboardEvent = RecordKey,
        .corePointerEvent = RecordPointer,
        .sendAccessXNotify = RecordNotify,
        .sendStateNotify = RecordStateNotify,
        .beep = RecordBeep,
        .usesSoftRepeat = SoftRepeat,
        .latchModifiers = RecordLatch,
    };
    fakeNow = kStart;
    SetTimeSourceForTesting(FakeClock);

    keymap = BuildKeymap();
    ASSERT_NE(keymap, nullptr);
    ctrls = keymap->ctrls;

    info = {};
    info.desc = keymap;
    info.device = &keyboard;
    keyClass = {};
    keyClass.xkbInfo = &info;
    feedback = {};
    feedback.ctrl.autoRepeat = true;
    SetBit(feedback.ctrl.autoRepeats, kA);
    keyboard = {};
    keyboard.key = &keyClass;
    keyboard.kbdfeed = &feedback;
    buttons = {};
    pointer = {};
    pointer.button = &buttons;
    inputInfo.keyboard = &keyboard;
    inputInfo.pointer = &pointer;

    AccessXInit(&keyboard);
  }
  void Stop() {
    // Freeing the info frees its timers; this info is the test's own.
    for (OsTimerPtr t : {info.slowKeysTimer, info.bounceKeysTimer, info.repeatKeyTimer, info.krgTimer,
                         info.mouseKeyTimer, info.beepTimer})
      TimerFree(t);
    inputInfo.keyboard = nullptr;
    inputInfo.pointer = nullptr;
    SetTimeSourceForTesting(nullptr);
    AccessXCallsForTesting = saved;
    // The keyboard feedback's LED record is made on first use.
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(feedback.xkb_sli));
    SrvXkbFreeKeyboard(keymap, 0, true);
    keymap = nullptr;
  }

  static xEvent Event(int type, int detail) {
    xEvent event{};
    event.u.u.type = static_cast<uint8_t>(type);
    event.u.u.detail = static_cast<uint8_t>(detail);
    event.u.keyButtonPointer.time = fakeNow;
    return event;
  }
  bool Press(KeyCode key) {
    xEvent event = Event(KeyPress, key);
    return AccessXFilterPressEvent(&event, &keyboard, 1);
  }
  bool Release(KeyCode key) {
    xEvent event = Event(KeyRelease, key);
    return AccessXFilterReleaseEvent(&event, &keyboard, 1);
  }
  void Tap(KeyCode key, uint32_t holdMs = 50) {
    Press(key);
    Wait(holdMs);
    Release(key);
  }
  void Pointer(int type, int button = 1) {
    xEvent event = Event(type, button);
    ProcessPointerEvent(&event, &pointer, 1);
  }
  // Runs the server's timers millisecond by millisecond, as the wait loop
  // would see them come due.
  void Wait(uint32_t ms) {
    for (uint32_t i = 0; i < ms; i++) {
      fakeNow++;
      TimerCheck();
    }
  }
  uint32_t Now() const { return fakeNow - kStart; }
  bool On(uint32_t mask) const { return (ctrls->enabledCtrls & mask) != 0; }

  AccessXCalls saved{};
  XkbKeymap* keymap = nullptr;
  XkbControls* ctrls = nullptr;
  XkbDeviceInfo info{};
  KeyClassRec keyClass{};
  KbdFeedbackRec feedback{};
  DeviceIntRec keyboard{};
  ButtonClassRec buttons{};
  DeviceIntRec pointer{};
};

TEST_F(AccessX, InitSetsTheTimingDefaultsAndTheCurve) {
  EXPECT_EQ(ctrls->repeatDelay, 660);
  EXPECT_EQ(ctrls->repeatInterval, 40);
  EXPECT_EQ(ctrls->debounceDelay, 300);
  EXPECT_EQ(ctrls->slowKeysDelay, 300);
  EXPECT_EQ(ctrls->mkDelay, 160);
  EXPECT_EQ(ctrls->mkInterval, 40);
  EXPECT_EQ(ctrls->mkTimeToMax, 30);
  EXPECT_EQ(ctrls->mkMaxSpeed, 30);
  EXPECT_EQ(ctrls->mkCurve, 500);
  EXPECT_EQ(ctrls->mkDfltBtn, 1);
  EXPECT_EQ(ctrls->axTimeout, 120);
  EXPECT_EQ(ctrls->axtCtrlsMask, 0x1eu);
  EXPECT_EQ(ctrls->axtCtrlsValues, 0u);
  EXPECT_EQ(ctrls->axtOptsMask, XkbAX_IndicatorFBMask);
  EXPECT_EQ(ctrls->axtOptsValues, 0);
  EXPECT_EQ(ctrls->axOptions, 0xcef);
  EXPECT_EQ(ctrls->enabledCtrls, XkbAccessXTimeoutMask | XkbAccessXFeedbackMask);
  EXPECT_DOUBLE_EQ(info.mouseKeysCurve, 1.5);
  EXPECT_DOUBLE_EQ(info.mouseKeysCurveFactor, 30 / std::pow(30.0, 1.5));
}

TEST_F(AccessX, CurveFactorSurvivesATimeToMaximumOfZero) {
  ctrls->mkTimeToMax = 0;
  AccessXComputeCurveFactor(&info, ctrls);
  EXPECT_DOUBLE_EQ(info.mouseKeysCurve, 1.5);
  EXPECT_DOUBLE_EQ(info.mouseKeysCurveFactor, 30.0);
}

// A key counts only after it was held for the slow-keys delay (300 ms).
TEST_F(AccessX, SlowKeysDeliverOnlyKeysHeldPastTheDelay) {
  struct Case {
    uint32_t holdMs;
    std::vector<KeyEvent> events;
    std::vector<Notify> notifies;
    std::vector<Beep> beeps;  // with every slow-keys feedback wanted
  };
  const Case cases[] = {
      {100, {}, {{0, XkbAXN_SKPress, kA}, {100, XkbAXN_SKReject, kA}}, {{0, 5}, {100, 7}}},
      {400,
       {{300, KeyPress, kA, false}, {400, KeyRelease, kA, false}},
       {{0, XkbAXN_SKPress, kA}, {300, XkbAXN_SKAccept, kA}, {400, XkbAXN_SKRelease, kA}},
       {{0, 5}, {300, 6}, {400, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdMs);
    Restart();
    ctrls->enabledCtrls |= XkbSlowKeysMask;
    ctrls->axOptions |= XkbAX_SKPressFBMask | XkbAX_SKAcceptFBMask | XkbAX_SKReleaseFBMask | XkbAX_SKRejectFBMask;
    EXPECT_TRUE(Press(kA));
    Wait(c.holdMs);
    EXPECT_EQ(Release(kA), c.events.empty());
    Wait(1000);
    EXPECT_EQ(keyEvents, c.events);
    EXPECT_EQ(notifies, c.notifies);
    EXPECT_EQ(beeps, c.beeps);
  }
}

// Each slow-keys beep follows its own feedback option.
TEST_F(AccessX, SlowKeysBeepsFollowTheirOwnFeedback) {
  struct Case {
    uint16_t options;
    uint32_t holdMs;
    std::vector<Beep> beeps;
  };
  const Case cases[] = {
      {XkbAX_SKRejectFBMask, 400, {}},
      {XkbAX_SKReleaseFBMask, 400, {{400, XkbSlowReleaseBeep}}},
      {XkbAX_SKReleaseFBMask, 100, {}},
      {XkbAX_SKRejectFBMask, 100, {{100, XkbSlowRejectBeep}}},
      {XkbAX_SKAcceptFBMask, 400, {{300, XkbSlowAcceptBeep}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << " " << c.holdMs);
    Restart();
    ctrls->enabledCtrls |= XkbSlowKeysMask;
    ctrls->axOptions = c.options;
    Tap(kA, c.holdMs);
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST_F(AccessX, SlowKeysHoldBackTheAutoRepeatOfThePendingKey) {
  ctrls->enabledCtrls |= XkbSlowKeysMask;
  Press(kA);
  Wait(100);
  EXPECT_TRUE(Press(kA));  // the back end's repeat of the held key
  Wait(300);
  EXPECT_EQ(keyEvents, (std::vector<KeyEvent>{{300, KeyPress, kA, false}}));
  EXPECT_EQ(notifies, (std::vector<Notify>{{0, XkbAXN_SKPress, kA}, {300, XkbAXN_SKAccept, kA}}));
}

TEST_F(AccessX, AZeroSlowKeysDelayAcceptsAtTheNextTimerCheck) {
  ctrls->enabledCtrls |= XkbSlowKeysMask;
  ctrls->slowKeysDelay = 0;
  Press(kA);
  Wait(1);
  EXPECT_EQ(keyEvents, (std::vector<KeyEvent>{{1, KeyPress, kA, false}}));
}

// A key pressed again within the debounce delay (300 ms) of its release is
// ignored, press and release.
TEST_F(AccessX, BounceKeysIgnoreAKeyPressedAgainTooSoon) {
  struct Case {
    uint32_t gapMs;
    std::vector<KeyEvent> events;
    std::vector<Beep> beeps;
  };
  const Case cases[] = {
      {100, {{0, KeyPress, kA, false}, {50, KeyRelease, kA, false}}, {{150, XkbBounceRejectBeep}}},
      {400,
       {{0, KeyPress, kA, false},
        {50, KeyRelease, kA, false},
        {450, KeyPress, kA, false},
        {500, KeyRelease, kA, false}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapMs);
    Restart();
    ctrls->enabledCtrls |= XkbBounceKeysMask;
    Tap(kA);
    Wait(c.gapMs);
    Tap(kA);
    EXPECT_EQ(keyEvents, c.events);
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST_F(AccessX, BounceKeysLeaveOtherKeysAlone) {
  ctrls->enabledCtrls |= XkbBounceKeysMask;
  Tap(kA);
  Wait(10);
  Tap(kB);
  EXPECT_EQ(keyEvents.size(), 4u);
}

// Shift pressed and released five times, each press within 15 s of the
// one before, switches sticky keys; anything else restarts the count.
TEST_F(AccessX, FiveShiftPressesToggleStickyKeys) {
  struct Step {
    KeyCode key;
    uint32_t pauseBefore;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool stickyAfter;
  };
  const std::vector<Step> fiveShifts(5, Step{kShiftL, 200});
  std::vector<Step> mixedShifts = {{kShiftL, 0}, {kShiftR, 200}, {kShiftL, 200}, {kShiftR, 200}, {kShiftL, 200}};
  std::vector<Step> letterBetween = {{kShiftL, 0}, {kShiftL, 200}, {kShiftL, 200}, {kA, 200}, {kShiftL, 200},
                                     {kShiftL, 200}};
  std::vector<Step> longPause = {{kShiftL, 0}, {kShiftL, 200}, {kShiftL, 16000}, {kShiftL, 200}, {kShiftL, 200}};
  std::vector<Step> longPauseThenFive = longPause;
  longPauseThenFive.insert(longPauseThenFive.end(), {{kShiftL, 200}, {kShiftL, 200}});
  const Case cases[] = {
      {"five", fiveShifts, true},
      {"four", std::vector<Step>(4, Step{kShiftL, 200}), false},
      {"left and right", mixedShifts, true},
      {"a letter between", letterBetween, false},
      {"a pause over 15 s", longPause, false},
      {"five after the pause", longPauseThenFive, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ctrls->enabledCtrls |= XkbAccessXKeysMask;
    for (const Step& s : c.steps) {
      Wait(s.pauseBefore);
      Tap(s.key);
    }
    EXPECT_EQ(On(XkbStickyKeysMask), c.stickyAfter);
    EXPECT_EQ(beeps.size(), c.stickyAfter ? 1u : 0u);
    if (c.stickyAfter) {
      EXPECT_EQ(beeps[0].type, unsigned{XkbFeatureOnBeep});
    }
    // Every Shift event still reached the keyboard.
    for (const KeyEvent& e : keyEvents) EXPECT_FALSE(e.markedRepeat);
    EXPECT_EQ(keyEvents.size(), 2 * c.steps.size());
  }
}

TEST_F(AccessX, FiveMoreShiftPressesSwitchStickyKeysOffAgain) {
  ctrls->enabledCtrls |= XkbAccessXKeysMask;
  for (int i = 0; i < 10; i++) {
    Wait(200);
    Tap(kShiftL);
  }
  EXPECT_FALSE(On(XkbStickyKeysMask));
  EXPECT_EQ(beeps, (std::vector<Beep>{{1250, XkbFeatureOnBeep}, {2500, XkbFeatureOffBeep}}));
}

TEST_F(AccessX, WithoutAccessXKeysShiftPressesCountForNothing) {
  for (int i = 0; i < 5; i++) {
    Wait(200);
    Tap(kShiftL);
  }
  EXPECT_FALSE(On(XkbStickyKeysMask));
}

// Shift held for 8 s switches slow keys; with the slow-warning feedback a
// warning beep comes at 4 s.
TEST_F(AccessX, ShiftHeldEightSecondsTogglesSlowKeys) {
  struct Case {
    bool slowWarn;
    std::vector<Beep> beeps;
  };
  const Case cases[] = {
      {false, {{8000, XkbFeatureOnBeep}}},
      {true, {{4000, XkbSlowWarnBeep}, {8000, XkbFeatureOnBeep}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slowWarn);
    Restart();
    ctrls->enabledCtrls |= XkbAccessXKeysMask;
    if (!c.slowWarn) ctrls->axOptions &= ~XkbAX_SlowWarnFBMask;
    Press(kShiftL);
    Wait(7999);
    EXPECT_FALSE(On(XkbSlowKeysMask));
    Wait(1);
    EXPECT_TRUE(On(XkbSlowKeysMask));
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(info.krgTimerActive, XkbKRGOff);
  }
}

TEST_F(AccessX, ShiftHeldEightSecondsAgainSwitchesSlowAndBounceKeysOff) {
  ctrls->enabledCtrls |= XkbAccessXKeysMask | XkbSlowKeysMask | XkbBounceKeysMask;
  ctrls->axOptions &= ~(XkbAX_SlowWarnFBMask | XkbAX_SKPressFBMask | XkbAX_SKAcceptFBMask);
  Press(kShiftL);
  Wait(8000);
  EXPECT_FALSE(On(XkbSlowKeysMask | XkbBounceKeysMask));
  EXPECT_EQ(beeps, (std::vector<Beep>{{8000, XkbFeatureOffBeep}}));
  // The Shift press itself was accepted as a slow key on the way.
  EXPECT_EQ(keyEvents, (std::vector<KeyEvent>{{300, KeyPress, kShiftL, false}}));
}

TEST_F(AccessX, ReleasingShiftOrPressingAnotherKeyStopsTheSequence) {
  for (bool release : {true, false}) {
    SCOPED_TRACE(release);
    Restart();
    ctrls->enabledCtrls |= XkbAccessXKeysMask;
    Press(kShiftL);
    Wait(5000);
    if (release)
      Release(kShiftL);
    else
      Press(kA);
    Wait(5000);
    EXPECT_FALSE(On(XkbSlowKeysMask));
  }
}

// Two minutes after the last key release, without pointer use, the
// timeout switches slow, bounce, sticky and mouse keys off.
TEST_F(AccessX, TimeoutSwitchesControlsOffAfterTwoMinutes) {
  constexpr uint32_t kSwitched = XkbSlowKeysMask | XkbBounceKeysMask | XkbStickyKeysMask | XkbMouseKeysMask;
  struct Case {
    const char* name;
    uint32_t pointerAt;  // after the release; 0: no pointer use
    uint32_t offAt;      // after the release
  };
  const Case cases[] = {
      {"no pointer use", 0, 120000},
      {"pointer used after a minute", 60000, 180000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ctrls->enabledCtrls |= kSwitched | XkbRepeatKeysMask;
    Press(kA);
    Wait(10);
    Release(kA);  // slow keys holds both back, but the release starts the timeout
    beeps.clear();
    if (c.pointerAt) {
      Wait(c.pointerAt);
      Pointer(MotionNotify);
      Wait(c.offAt - c.pointerAt - 1);
    } else {
      Wait(c.offAt - 1);
    }
    EXPECT_EQ(ctrls->enabledCtrls & kSwitched, kSwitched);
    Wait(1);
    EXPECT_EQ(ctrls->enabledCtrls & kSwitched, 0u);
    EXPECT_TRUE(On(XkbRepeatKeysMask | XkbAccessXTimeoutMask));
    EXPECT_EQ(info.krgTimerActive, XkbKRGOff);
    // The options the timeout touches (the indicator feedback) were clear.
    EXPECT_EQ(ctrls->axOptions, 0xcef);
    EXPECT_TRUE(beeps.empty());
  }
}

TEST_F(AccessX, TimeoutSetsItsOptionsAndBeepsTheChange) {
  struct Case {
    uint16_t options, mask, values;
    unsigned beep;
  };
  const Case cases[] = {
      {0x000, 0x030, 0x030, XkbFeatureOnBeep},
      {0x030, 0x030, 0x000, XkbFeatureOffBeep},
      {0x010, 0x030, 0x020, XkbFeatureChangeBeep},
  };
  for (const Case& c : cases) {
    Restart();
    ctrls->axOptions = c.options;
    ctrls->axtOptsMask = c.mask;
    ctrls->axtOptsValues = c.values;
    Tap(kA);
    Wait(120000);
    EXPECT_EQ(ctrls->axOptions, c.values);
    EXPECT_EQ(beeps, (std::vector<Beep>{{120050, c.beep}}));
  }
}

TEST_F(AccessX, WithoutTheTimeoutControlNothingIsSwitchedOff) {
  ctrls->enabledCtrls &= ~XkbAccessXTimeoutMask;
  ctrls->enabledCtrls |= XkbStickyKeysMask;
  Tap(kA);
  Wait(121000);
  EXPECT_TRUE(On(XkbStickyKeysMask));
}

// Software auto-repeat: after the repeat delay, a release and a press of
// the key at every interval, the release named as a repeat.
TEST_F(AccessX, SoftwareRepeatSendsMarkedPairsAtTheInterval) {
  softRepeat = true;
  ctrls->enabledCtrls |= XkbRepeatKeysMask;
  Press(kA);
  Wait(740);
  Release(kA);
  Wait(1000);
  EXPECT_EQ(keyEvents, (std::vector<KeyEvent>{{0, KeyPress, kA, false},
                                              {660, KeyRelease, kA, true},
                                              {660, KeyPress, kA, false},
                                              {700, KeyRelease, kA, true},
                                              {700, KeyPress, kA, false},
                                              {740, KeyRelease, kA, true},
                                              {740, KeyPress, kA, false},
                                              {740, KeyRelease, kA, false}}));
  EXPECT_EQ(info.repeatKey, 0);
}

TEST_F(AccessX, SoftwareRepeatOnlyWhenEverythingAsksForIt) {
  struct Case {
    const char* name;
    KeyCode key;
    bool soft, autoRepeat, repeatKeys;
  };
  const Case cases[] = {
      {"key without its repeat bit", kB, true, true, true},
      {"back end repeats", kA, false, true, true},
      {"auto-repeat off", kA, true, false, true},
      {"repeat keys off", kA, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    softRepeat = c.soft;
    feedback.ctrl.autoRepeat = c.autoRepeat;
    if (c.repeatKeys) ctrls->enabledCtrls |= XkbRepeatKeysMask;
    Press(c.key);
    Wait(2000);
    EXPECT_EQ(keyEvents.size(), 1u);
  }
}

TEST_F(AccessX, AnAcceptedSlowKeyRepeatsAndBounceRejectsDoNot) {
  softRepeat = true;
  ctrls->enabledCtrls |= XkbRepeatKeysMask | XkbSlowKeysMask;
  Press(kA);
  Wait(300 + 660 + 40);
  Release(kA);
  EXPECT_EQ(keyEvents, (std::vector<KeyEvent>{{300, KeyPress, kA, false},
                                              {960, KeyRelease, kA, true},
                                              {960, KeyPress, kA, false},
                                              {1000, KeyRelease, kA, true},
                                              {1000, KeyPress, kA, false},
                                              {1000, KeyRelease, kA, false}}));

  Restart();
  softRepeat = true;
  ctrls->enabledCtrls |= XkbRepeatKeysMask | XkbBounceKeysMask;
  Tap(kA);
  Wait(10);
  EXPECT_TRUE(Press(kA));
  Wait(2000);
  EXPECT_EQ(keyEvents.size(), 2u);
}

TEST_F(AccessX, CancelRepeatKeyStopsOnlyThatKey) {
  softRepeat = true;
  ctrls->enabledCtrls |= XkbRepeatKeysMask;
  Press(kA);
  AccessXCancelRepeatKey(&info, kB);
  EXPECT_EQ(info.repeatKey, kA);
  AccessXCancelRepeatKey(&info, kA);
  Wait(2000);
  EXPECT_EQ(keyEvents.size(), 1u);
}

TEST_F(AccessX, TwoKeysTogetherSwitchStickyKeysOff) {
  ctrls->enabledCtrls |= XkbStickyKeysMask;
  ctrls->axOptions |= XkbAX_TwoKeysMask;
  info.state.base_mods = ShiftMask;
  info.state.locked_mods = LockMask;
  Press(kA);
  EXPECT_FALSE(On(XkbStickyKeysMask));
  EXPECT_EQ(info.state.locked_mods, 0);  // sticky keys off clears every lock
  EXPECT_EQ(beeps, (std::vector<Beep>{{0, XkbFeatureOffBeep}}));
  EXPECT_EQ(keyEvents.size(), 1u);
}

// A button ends a modifier latch; every button event reports the pointer
// buttons' state part.
TEST_F(AccessX, ButtonReleaseRemovesALatch) {
  info.state.latched_mods = ShiftMask;
  info.lockedPtrButtons = 1 << 1 | 1 << 3;
  Pointer(ButtonPress);
  EXPECT_TRUE(latchCalls.empty());
  EXPECT_EQ(info.state.latched_mods, ShiftMask);
  Pointer(ButtonRelease);
  EXPECT_EQ(pointerEvents, (std::vector<int>{ButtonPress, ButtonRelease}));
  EXPECT_EQ(latchCalls, (std::vector<std::pair<unsigned, unsigned>>{{0xff, 0}}));
  EXPECT_EQ(info.state.latched_mods, 0);
  EXPECT_EQ(info.lockedPtrButtons, 1 << 3);
  ASSERT_EQ(stateNotifies.size(), 2u);
  for (uint16_t changed : stateNotifies) EXPECT_TRUE(changed & XkbPointerButtonMask);
  EXPECT_EQ(info.lastPtrEventTime, fakeNow);
}

// The same through the key action filters: Shift latched as a sticky
// Shift key latches it, the release ends the latch and reports it.
TEST_F(AccessX, ButtonReleaseEndsALatchOfTheActionFilters) {
  AccessXCallsForTesting.latchModifiers = saved.latchModifiers;
  ASSERT_EQ(SrvXkbLatchModifiers(&keyboard, ShiftMask, ShiftMask), Success);
  XkbComputeDerivedState(&info);
  ASSERT_EQ(info.state.latched_mods, ShiftMask);
  ASSERT_EQ(info.state.mods, ShiftMask);
  keyClass.state = XkbStateFieldFromRec(info.state);
  Pointer(ButtonPress);
  Pointer(ButtonRelease);
  EXPECT_EQ(info.state.latched_mods, 0);
  EXPECT_EQ(info.state.mods, 0);
  EXPECT_EQ(keyClass.state & ShiftMask, 0);
  ASSERT_EQ(stateNotifies.size(), 2u);
  EXPECT_EQ(stateNotifies[0], XkbPointerButtonMask);
  EXPECT_EQ(stateNotifies[1] & (XkbModifierLatchMask | XkbModifierStateMask | XkbPointerButtonMask),
            XkbModifierLatchMask | XkbModifierStateMask | XkbPointerButtonMask);
}

TEST_F(AccessX, PointerButtonsFollowThePointerAndMotionReportsNothing) {
  Pointer(ButtonPress, 2);
  EXPECT_EQ(info.state.ptr_buttons, 0x200);
  Pointer(MotionNotify);
  Pointer(ButtonRelease, 2);
  EXPECT_EQ(info.state.ptr_buttons, 0);
  EXPECT_EQ(stateNotifies.size(), 2u);
  EXPECT_TRUE(latchCalls.empty());
}

TEST_F(AccessX, PointerUseRestartsTheShiftCount) {
  ctrls->enabledCtrls |= XkbAccessXKeysMask;
  for (int i = 0; i < 5; i++) {
    Wait(200);
    Tap(kShiftL);
    if (i == 2) Pointer(MotionNotify);
  }
  EXPECT_FALSE(On(XkbStickyKeysMask));
}

}  // namespace

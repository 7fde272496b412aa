// Input devices without a server around them: the device limit, start-up
// with devices whose procedures fail, close-down per generation (the
// sanitizer's leak check sees anything left), keysym maps that widen but
// never narrow, the modifier key map, feedback ids, and the core
// keyboard's and pointer's state rules (key counts per modifier, repeated
// presses, buttons pressed twice).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "dix/dixutils.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"

namespace {

// What the device procedures of the test devices saw, and what they answer.
struct ProcLog {
  std::vector<std::pair<int, int>> calls;  // device id, request
  int failInitOf = -1;                     // id whose DEVICE_INIT fails
  int failOnOf = -1;                       // id whose DEVICE_ON fails
};
ProcLog procLog;

int TestDeviceProc(DeviceIntPtr device, int what) {
  procLog.calls.push_back({device->id, what});
  if (what == DEVICE_INIT && device->id == procLog.failInitOf) return BadAlloc;
  if (what == DEVICE_ON && device->id == procLog.failOnOf) return BadAlloc;
  device->on = what == DEVICE_ON;
  return Success;
}

class Devices : public testing::Test {
 protected:
  void SetUp() override {
    procLog = {};
    inputInfo = {};
    InitEvents();
  }
  void TearDown() override {
    CloseDownDevices();
    CloseDownEvents();
  }
};

TEST_F(Devices, TwentyDevicesPerGenerationAndTheCountStartsAgainAfterCloseDown) {
  for (int generation = 0; generation < 2; generation++) {
    for (int i = 0; i < MAX_DEVICES; i++) {
      DeviceIntPtr d = AddInputDevice(TestDeviceProc, true);
      ASSERT_NE(d, nullptr) << "device " << i;
      EXPECT_EQ(d->id, i);
    }
    EXPECT_EQ(AddInputDevice(TestDeviceProc, true), nullptr);
    CloseDownDevices();
    EXPECT_EQ(inputInfo.off_devices, nullptr);
    EXPECT_EQ(inputInfo.devices, nullptr);
  }
}

TEST_F(Devices, StartUpEnablesWhatInitialisesAndNamesAMissingCoreDevice) {
  struct Case {
    const char* name;
    int failInit;  // 0 keyboard, 1 pointer, 2 the extra device, -1 none
    int failOn;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"all start", -1, -1, Success, ""},
      {"extra device's init fails", 2, -1, Success, ""},
      {"keyboard's init fails", 0, -1, BadImplementation, "No core keyboard\n"},
      {"pointer's init fails", 1, -1, BadImplementation, "No core pointer\n"},
      {"keyboard refuses to go on", -1, 0, BadImplementation, "No core keyboard\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    procLog = {};
    procLog.failInitOf = c.failInit;
    procLog.failOnOf = c.failOn;
    DeviceIntPtr keyboard = AddInputDevice(TestDeviceProc, true);
    DeviceIntPtr pointer = AddInputDevice(TestDeviceProc, true);
    DeviceIntPtr extra = AddInputDevice(TestDeviceProc, true);
    DeviceIntPtr idle = AddInputDevice(TestDeviceProc, false);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    StderrCapture capture;
    EXPECT_EQ(InitAndStartDevices(), c.result);
    EXPECT_EQ(capture.Take(), c.message);
    for (DeviceIntPtr d : {keyboard, pointer, extra, idle}) {
      const bool shouldBeOn = d != idle && d->id != c.failInit && d->id != c.failOn;
      EXPECT_EQ(LookupDevice(d->id), d);
      bool enabled = false;
      for (DeviceIntPtr e = inputInfo.devices; e; e = e->next) enabled |= e == d;
      EXPECT_EQ(enabled, shouldBeOn) << "device " << int{d->id};
      EXPECT_EQ(d->on, shouldBeOn) << "device " << int{d->id};
      EXPECT_EQ(d->inited, d->id != c.failInit) << "device " << int{d->id};
    }
    EXPECT_EQ(std::string(keyboard->name), "keyboard");
    EXPECT_EQ(std::string(pointer->name), "pointer");
    CloseDownDevices();
    // Closing calls DEVICE_CLOSE only for the devices that initialised.
    int closes = 0;
    for (auto [id, what] : procLog.calls)
      if (what == DEVICE_CLOSE) {
        closes++;
        EXPECT_NE(id, c.failInit);
      }
    EXPECT_EQ(closes, c.failInit >= 0 ? 3 : 4);
  }
}

TEST_F(Devices, DisableAndEnableMoveADeviceBetweenTheLists) {
  DeviceIntPtr d = AddInputDevice(TestDeviceProc, false);
  EXPECT_FALSE(EnableDevice(d)) << "not initialised yet";
  EXPECT_FALSE(DisableDevice(d)) << "not enabled";
  StderrCapture noCoreDevices;
  InitAndStartDevices();
  noCoreDevices.Take();
  EXPECT_TRUE(EnableDevice(d));
  EXPECT_EQ(inputInfo.devices, d);
  EXPECT_FALSE(EnableDevice(d)) << "already enabled";
  EXPECT_TRUE(DisableDevice(d));
  EXPECT_EQ(inputInfo.off_devices, d);
  EXPECT_FALSE(d->on);
}

// A keysym map of rows filled with (key code << 8) + column + 1.
struct Map {
  std::vector<KeySym> syms;
  KeySymsRec rec;
  Map(int min, int max, int width) : syms((max - min + 1) * width) {
    for (int k = min; k <= max; k++)
      for (int c = 0; c < width; c++) syms[(k - min) * width + c] = (k << 8) + c + 1;
    rec = KeySymsRec{syms.data(), static_cast<KeyCode>(min), static_cast<KeyCode>(max), width};
  }
};

TEST_F(Devices, KeySymMapsWidenButNeverNarrow) {
  struct Case {
    const char* name;
    int srcMin, srcMax, srcWidth;
    int width;  // of the destination afterwards
  };
  const Case cases[] = {
      {"narrower source", 10, 12, 2, 4},
      {"same width", 9, 20, 4, 4},
      {"wider source", 30, 31, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceIntPtr d = AddInputDevice(TestDeviceProc, true);
    Map original(8, 40, 4);
    ASSERT_TRUE(InitKeyClassDeviceStruct(d, &original.rec, nullptr));
    Map source(c.srcMin, c.srcMax, c.srcWidth);
    ASSERT_TRUE(SetKeySymsMap(&d->key->curKeySyms, &source.rec));
    const KeySymsRec& now = d->key->curKeySyms;
    ASSERT_EQ(now.mapWidth, c.width);
    for (int k = 8; k <= 40; k++)
      for (int col = 0; col < c.width; col++) {
        const bool changed = k >= c.srcMin && k <= c.srcMax;
        KeySym want;
        if (changed)
          want = col < c.srcWidth ? static_cast<KeySym>((k << 8) + col + 1) : NoSymbol;
        else
          want = col < 4 ? static_cast<KeySym>((k << 8) + col + 1) : NoSymbol;
        ASSERT_EQ(now.map[(k - 8) * c.width + col], want) << "key " << k << " column " << col;
      }
  }
}

TEST_F(Devices, ModifierKeyMapListsKeysFrom8InOrderAndIgnoresCodes0To7) {
  uint8_t modifiers[256] = {};
  modifiers[3] = ShiftMask;  // not a key code a keyboard can have
  modifiers[62] = ShiftMask;
  modifiers[50] = ShiftMask;
  modifiers[37] = ControlMask;
  modifiers[64] = Mod1Mask | Mod2Mask;
  Map keys(8, 255, 1);
  DeviceIntPtr d = AddInputDevice(TestDeviceProc, true);
  ASSERT_TRUE(InitKeyClassDeviceStruct(d, &keys.rec, modifiers));
  KeyClassPtr k = d->key;
  ASSERT_EQ(k->maxKeysPerModifier, 2);
  const std::vector<KeyCode> want = {50, 62, 0, 0, 37, 0, 64, 0, 64, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<KeyCode>(k->modifierKeyMap, k->modifierKeyMap + 16), want);
}

TEST_F(Devices, FeedbacksAreNumberedFromZeroNewestFirst) {
  DeviceIntPtr d = AddInputDevice(TestDeviceProc, true);
  ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(d, nullptr));
  ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(d, nullptr));
  EXPECT_EQ(d->leds->ctrl.id, 1);
  EXPECT_EQ(d->leds->next->ctrl.id, 0);
  EXPECT_EQ(d->leds->ctrl.led_mask, 0xffffffffu);
  const KeySym supported[] = {'a', 'b'};
  ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(d, nullptr, 8, 2, supported));
  EXPECT_EQ(d->stringfeed->ctrl.symbols_supported[1], KeySym{'b'});
  EXPECT_EQ(d->stringfeed->ctrl.num_symbols_displayed, 0);
  ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(d, nullptr, nullptr));
  EXPECT_EQ(d->bell->ctrl.percent, 50);
  ASSERT_TRUE(InitIntegerFeedbackClassDeviceStruct(d, nullptr));
  EXPECT_EQ(d->intfeed->ctrl.max_value, 100);
}

TEST_F(Devices, ClassAllocationFailuresLeaveTheDeviceWithoutTheClass) {
  DeviceIntPtr d = AddInputDevice(TestDeviceProc, true);
  Map keys(8, 20, 2);
  uint8_t modifiers[256] = {};
  modifiers[9] = ShiftMask;
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(InitKeyClassDeviceStruct(d, &keys.rec, modifiers));
  const uint8_t map[4] = {0, 1, 2, 3};
  EXPECT_FALSE(InitPointerDeviceStruct(d, map, 3, nullptr, nullptr, 0));
  EXPECT_FALSE(InitStringFeedbackClassDeviceStruct(d, nullptr, 4, 0, nullptr));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(d->key, nullptr);
  EXPECT_EQ(d->button, nullptr);
  EXPECT_EQ(d->stringfeed, nullptr);
}

// ---- The core devices' state rules ----------------------------------------------------
// No window exists, so nothing is delivered; the state left in the classes
// is what the rules say.

class CoreState : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    keyboard = AddInputDevice(TestDeviceProc, true);
    pointer = AddInputDevice(TestDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    Map keys(8, 255, 2);
    uint8_t modifiers[256] = {};
    modifiers[50] = ShiftMask;  // Shift_L
    modifiers[62] = ShiftMask;  // Shift_R
    modifiers[37] = ControlMask;
    ASSERT_TRUE(InitKeyboardDeviceStruct(keyboard, &keys.rec, modifiers, nullptr, nullptr));
    const uint8_t map[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(InitPointerDeviceStruct(pointer, map, 5, nullptr, nullptr, 0));
  }

  void Feed(DeviceIntPtr device, int type, int detail) {
    xEvent e{};
    e.u.u.type = static_cast<uint8_t>(type);
    e.u.u.detail = static_cast<uint8_t>(detail);
    e.u.keyButtonPointer.time = ++time;
    device->processInputProc(&e, device, 1);
  }

  DeviceIntPtr keyboard = nullptr;
  DeviceIntPtr pointer = nullptr;
  uint32_t time = 1000;
};

TEST_F(CoreState, ModifierStateFollowsTheKeysHeld) {
  struct Step {
    int type, key;
    uint16_t state;  // modifier state afterwards
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one shift", {{KeyPress, 50, ShiftMask}, {KeyRelease, 50, 0}}},
      {"two shifts, one released",
       {{KeyPress, 50, ShiftMask}, {KeyPress, 62, ShiftMask}, {KeyRelease, 50, ShiftMask}, {KeyRelease, 62, 0}}},
      {"a repeated modifier press counts once", {{KeyPress, 50, ShiftMask}, {KeyPress, 50, ShiftMask}, {KeyRelease, 50, 0}}},
      {"a release of a key that is up changes nothing", {{KeyRelease, 37, 0}, {KeyPress, 37, ControlMask}, {KeyRelease, 37, 0}}},
      {"a repeated ordinary key stays down", {{KeyPress, 20, 0}, {KeyPress, 20, 0}, {KeyRelease, 20, 0}}},
      {"shift and control", {{KeyPress, 37, ControlMask}, {KeyPress, 62, ControlMask | ShiftMask}, {KeyRelease, 37, ShiftMask}, {KeyRelease, 62, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& s : c.steps) {
      Feed(keyboard, s.type, s.key);
      EXPECT_EQ(keyboard->key->state, s.state) << "after key " << s.key;
      EXPECT_EQ(BitIsOn(keyboard->key->down, s.key), s.type == KeyPress) << "key " << s.key;
    }
    for (int m = 0; m < 8; m++) EXPECT_EQ(keyboard->key->modifierKeyCount[m], 0) << "modifier " << m;
  }
}

TEST_F(CoreState, ButtonsPressedTwiceCountOnceAndDetailZeroOnlyMarksTheBitmap) {
  ButtonClassPtr b = pointer->button;
  Feed(pointer, ButtonPress, 1);
  Feed(pointer, ButtonPress, 1);
  EXPECT_EQ(b->buttonsDown, 1);
  EXPECT_EQ(b->state, Button1Mask);
  EXPECT_EQ(b->motionMask, ButtonMotionMask);
  EXPECT_EQ(filters[MotionNotify], PointerMotionMask | Button1Mask | ButtonMotionMask);
  Feed(pointer, ButtonPress, 3);
  EXPECT_EQ(b->buttonsDown, 2);
  Feed(pointer, ButtonRelease, 1);
  EXPECT_EQ(b->buttonsDown, 1);
  EXPECT_EQ(b->motionMask, ButtonMotionMask) << "button 3 is still down";
  Feed(pointer, ButtonRelease, 3);
  EXPECT_EQ(b->buttonsDown, 0);
  EXPECT_EQ(b->state, 0);
  EXPECT_EQ(b->motionMask, 0u);
  EXPECT_EQ(filters[MotionNotify], PointerMotionMask);

  Feed(pointer, ButtonPress, 0);
  EXPECT_TRUE(BitIsOn(b->down, 0));
  EXPECT_EQ(b->state, 0) << "detail 0 has no state bit";
  Feed(pointer, ButtonRelease, 0);
  EXPECT_EQ(b->buttonsDown, 0);
}

long allocations;
bool CountAllocation(long) {
  allocations++;
  return false;
}

TEST_F(CoreState, ProcessingEventsAllocatesNothing) {
  allocations = 0;
  SetAllocFailHookForTesting(CountAllocation);
  for (int i = 0; i < 1000; i++) {
    Feed(keyboard, KeyPress, 20 + i % 50);
    Feed(pointer, ButtonPress, 1 + i % 5);
    Feed(pointer, MotionNotify, 0);
    Feed(pointer, ButtonRelease, 1 + i % 5);
    Feed(keyboard, KeyRelease, 20 + i % 50);
  }
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(allocations, 0);
}

TEST_F(CoreState, DeviceTimesBecomeTheServerTimeUnlessFarBehind) {
  currentTime = TimeStamp{0, 500000};
  xEvent e{};
  e.u.u.type = KeyPress;
  e.u.u.detail = 20;
  e.u.keyButtonPointer.time = 400000;  // less than five minutes behind
  keyboard->processInputProc(&e, keyboard, 1);
  EXPECT_EQ(currentTime.months, 0u);
  EXPECT_EQ(currentTime.milliseconds, 500000u);
  EXPECT_EQ(lastDeviceEventTime.milliseconds, 500000u);
  e.u.u.type = KeyRelease;
  e.u.keyButtonPointer.time = 100000;  // far behind: the clock wrapped
  keyboard->processInputProc(&e, keyboard, 1);
  EXPECT_EQ(currentTime.months, 1u);
  EXPECT_EQ(currentTime.milliseconds, 100000u);
}

}  // namespace

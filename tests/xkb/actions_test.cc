// Key events through XKB's key behaviours, action look-up and filters on a
// keyboard built here: what reaches the clients (core key and button events
// with their state, on a real screen's root window), what the XKB state
// becomes, where the pointer is moved, what a device's buttons receive, and
// the server's termination asked by a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dix/dispatch.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "dix/atom.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"
#include "windows/input/sprite.h"

namespace {

// ---- Actions ------------------------------------------------------------------------------

XkbKeyAction Act(uint8_t type, std::initializer_list<uint8_t> data = {}) {
  XkbKeyAction a{};
  a.type = type;
  std::copy(data.begin(), data.end(), a.data);
  return a;
}
XkbKeyAction Mods(uint8_t type, uint8_t mask, uint8_t flags = 0) { return Act(type, {flags, mask, mask}); }
XkbKeyAction Group(uint8_t type, int group, uint8_t flags = 0) {
  return Act(type, {flags, static_cast<uint8_t>(group)});
}
XkbKeyAction MovePtr(int x, int y, uint8_t flags = 0) {
  return Act(XkbSA_MovePtr, {flags, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x),
                             static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y)});
}
XkbKeyAction Button(uint8_t type, int button, int count = 0, uint8_t flags = 0) {
  return Act(type, {flags, static_cast<uint8_t>(count), static_cast<uint8_t>(button)});
}
XkbKeyAction PtrDflt(int value, uint8_t flags = 0) { return Act(XkbSA_SetPtrDflt, {flags, 1, static_cast<uint8_t>(value)}); }
XkbKeyAction Controls(uint8_t type, uint32_t ctrls) {
  return Act(type, {0, static_cast<uint8_t>(ctrls >> 24), static_cast<uint8_t>(ctrls >> 16),
                    static_cast<uint8_t>(ctrls >> 8), static_cast<uint8_t>(ctrls)});
}
XkbKeyAction Iso(uint8_t mask, uint8_t affect = 0) { return Act(XkbSA_ISOLock, {0, mask, mask, 0, affect}); }

// ---- A keymap built by hand -----------------------------------------------------------------

// Key types: 0 one level, 1 two levels chosen by Shift.
class TestKeymap {
 public:
  TestKeymap() {
    keymap.minKeyCode = 8;
    keymap.maxKeyCode = 255;
    keymap.ctrls = &ctrls;
    keymap.map = &symbols;
    keymap.server = &server;
    shiftEntry = XkbKeyTypeEntry{1, 1, {ShiftMask, ShiftMask, 0}};
    types[0] = XkbKeyType{{0, 0, 0}, 1, 0, nullptr, nullptr, 0, nullptr};
    types[1] = XkbKeyType{{ShiftMask, ShiftMask, 0}, 2, 1, &shiftEntry, nullptr, 0, nullptr};
    symbols.types = types;
    symbols.numTypes = 2;
    symbols.keySymMap = symMaps;
    server.keyActs = keyActs;
    server.behaviors = behaviors;
    acts.push_back({});
    Publish();
    ctrls.numGroups = 4;
    ctrls.mkDfltBtn = 1;
  }

  // The key's actions: one list of levels per group (one or two levels).
  void SetKey(int key, const std::vector<std::vector<XkbKeyAction>>& groups, uint8_t outOfRange = XkbWrapIntoRange,
              int redirectGroup = 0) {
    int width = 1;
    for (const auto& levels : groups) width = std::max(width, static_cast<int>(levels.size()));
    const uint8_t type = width == 2 ? 1 : 0;
    symMaps[key] = XkbKeySymMap{{type, type, type, type},
                                XkbSetGroupInfo(static_cast<int>(groups.size()), outOfRange, redirectGroup),
                                static_cast<uint8_t>(width), 0};
    keyActs[key] = static_cast<uint16_t>(acts.size());
    for (const auto& levels : groups)
      for (int l = 0; l < width; l++) acts.push_back(l < static_cast<int>(levels.size()) ? levels[l] : XkbKeyAction{});
    Publish();
  }
  void SetKey(int key, XkbKeyAction action) { SetKey(key, {{action}}); }

  XkbKeymap keymap{};
  XkbControls ctrls{};
  XkbBehavior behaviors[256]{};

 private:
  void Publish() {
    server.acts = acts.data();
    server.numActs = static_cast<uint16_t>(acts.size());
  }
  XkbKeymapSymbols symbols{};
  XkbKeymapActions server{};
  XkbKeyType types[2]{};
  XkbKeyTypeEntry shiftEntry{};
  XkbKeySymMap symMaps[256]{};
  uint16_t keyActs[256]{};
  std::vector<XkbKeyAction> acts;
};

// ---- Keys of the test keyboard --------------------------------------------------------------

enum : int {
  kA = 38,  // no action
  kB = 56,  // no action
  kShiftL = 50,
  kShiftR = 62,
  kControl = 37,
  kCapsLock = 66,
  kLatchMod1 = 64,  // LatchMods Mod1, clear locks and latch to lock
  kSetGroup = 113,
  kLockGroup = 114,
  kLatchGroup = 115,
  kIsoLock = 116,
  kMoveRight = 84,
  kClick = 87,        // PtrBtn 1
  kDoubleClick3 = 88, // PtrBtn 3 twice
  kLockBtn2 = 89,
  kLockBtnNoLock = 90,
  kLockBtnNoUnlock = 91,
  kClickBtn9 = 92,    // a button the pointer lacks
  kOverlay1On = 95,   // SetControls overlay1
  kStickyLock = 96,   // LockControls stickyKeys
  kMessage = 97,      // ActionMessage on press and release, no key event
  kMessageKey = 98,   // ActionMessage on press with the key event
  kRedirect = 99,     // RedirectKey to kA with Control
  kDeviceBtn = 100,
  kTerminate = 101,
  kSwitchScreen = 102,
  kPrivate = 103,
  kLockKey = 104,     // lock behaviour
  kRadio1 = 105,      // radio group 0
  kRadio2 = 106,
  kOverlaid = 107,    // overlay 1 behaviour to kB
  kTwoGroups = 108,   // SetMods Control in group 1, Mod1 in group 2
  kIsoLockKeepMods = 109,  // ISOLock that leaves modifier actions alone
};

struct Delivered {
  int type, detail, state;
  bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  return os << "{" << d.type << ", " << d.detail << ", 0x" << std::hex << d.state << std::dec << "}";
}

// The pointer positions the screen was asked for.
std::vector<std::pair<int, int>> cursorMoves;
bool RecordCursorPosition(ScreenPtr, int x, int y, bool) {
  cursorMoves.push_back({x, y});
  return true;
}

// What the extra device's input procedure received.
std::vector<xEvent> deviceEvents;
void RecordDeviceEvents(xEvent* events, DeviceIntPtr, int count) {
  deviceEvents.insert(deviceEvents.end(), events, events + count);
}

int NoOpDeviceProc(DeviceIntPtr, int) { return Success; }

// The pitches the keyboard's bell rang at.
std::vector<int> bellPitches;
void RecordBell(int, DeviceIntPtr, void* ctrl, int) { bellPitches.push_back(static_cast<KeybdCtrl*>(ctrl)->bell_pitch); }

class KeyActions : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    InitEvents();
    savedInput_ = inputInfo;
    inputInfo = InputInfo{};
    keyboard = AddInputDevice(NoOpDeviceProc, true);
    pointer = AddInputDevice(NoOpDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    std::vector<KeySym> syms(248 * 2, 0);
    KeySymsRec keySyms{syms.data(), 8, 255, 2};
    uint8_t modifiers[256] = {};
    modifiers[kShiftL] = modifiers[kShiftR] = ShiftMask;
    modifiers[kControl] = ControlMask;
    ASSERT_TRUE(InitKeyboardDeviceStruct(keyboard, &keySyms, modifiers, RecordBell, nullptr));
    const uint8_t map[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(InitPointerDeviceStruct(pointer, map, 5, nullptr, nullptr, 0));
    keyboard->on = pointer->on = true;
    keyboard->processInputProc = ProcessKeyboardEvent;
    DefineInitialRootWindow(root());

    BuildKeymap();
    info.desc = &km.keymap;
    info.device = keyboard;
    info.dfltPtrDelta = 1;
    info.radioGroups = radioGroups;
    info.nRadioGroups = 1;
    savedXkbInfo_ = keyboard->key->xkbInfo;
    keyboard->key->xkbInfo = &info;

    savedSetCursorPosition_ = screen()->SetCursorPosition;
    screen()->SetCursorPosition = RecordCursorPosition;
    cursorMoves.clear();
    deviceEvents.clear();
    bellPitches.clear();

    XkbEventBase = kXkbEventBase;
    client = NewClient();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(EventSelectForWindow(root(), client, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask),
              Success);
    Output(client);
  }

  void TearDown() override {
    Reset();
    for (OsTimerPtr t : {info.mouseKeyTimer, info.beepTimer, info.slowKeysTimer, info.bounceKeysTimer,
                         info.repeatKeyTimer, info.krgTimer})
      TimerFree(t);
    screen()->SetCursorPosition = savedSetCursorPosition_;
    XkbRemoveResourceClient(keyboard, kInterestId);
    // The LED record XKB hangs on the keyboard feedback on first use.
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(keyboard->kbdfeed->xkb_sli));
    keyboard->kbdfeed->xkb_sli = nullptr;
    keyboard->key->xkbInfo = savedXkbInfo_;
    CloseDownDevices();
    inputInfo = savedInput_;
    CloseDownEvents();
    XkbDisableLockActions = false;
    dispatchException = 0;
    ScreenFixture::TearDown();
  }

  void BuildKeymap() {
    km.SetKey(kShiftL, Mods(XkbSA_SetMods, ShiftMask));
    km.SetKey(kShiftR, Mods(XkbSA_SetMods, ShiftMask));
    km.SetKey(kControl, Mods(XkbSA_SetMods, ControlMask));
    km.SetKey(kCapsLock, Mods(XkbSA_LockMods, LockMask));
    km.SetKey(kLatchMod1, Mods(XkbSA_LatchMods, Mod1Mask, XkbSA_ClearLocks | XkbSA_LatchToLock));
    km.SetKey(kSetGroup, Group(XkbSA_SetGroup, 1));
    km.SetKey(kLockGroup, Group(XkbSA_LockGroup, 1));
    km.SetKey(kLatchGroup, Group(XkbSA_LatchGroup, 1));
    km.SetKey(kIsoLock, Iso(ShiftMask));
    km.SetKey(kIsoLockKeepMods, Iso(ShiftMask, XkbSA_ISONoAffectMods));
    km.SetKey(kMoveRight, MovePtr(5, 0));
    km.SetKey(kClick, Button(XkbSA_PtrBtn, 1));
    km.SetKey(kDoubleClick3, Button(XkbSA_PtrBtn, 3, 2));
    km.SetKey(kLockBtn2, Button(XkbSA_LockPtrBtn, 2));
    km.SetKey(kLockBtnNoLock, Button(XkbSA_LockPtrBtn, 2, 0, XkbSA_LockNoLock));
    km.SetKey(kLockBtnNoUnlock, Button(XkbSA_LockPtrBtn, 2, 0, XkbSA_LockNoUnlock));
    km.SetKey(kClickBtn9, Button(XkbSA_PtrBtn, 9));
    km.SetKey(kOverlay1On, Controls(XkbSA_SetControls, XkbOverlay1Mask));
    km.SetKey(kStickyLock, Controls(XkbSA_LockControls, XkbStickyKeysMask));
    km.SetKey(kMessage, Act(XkbSA_ActionMessage, {XkbSA_MessageOnPress | XkbSA_MessageOnRelease, '%', 's', '%', 'n'}));
    km.SetKey(kMessageKey, Act(XkbSA_ActionMessage, {XkbSA_MessageOnPress | XkbSA_MessageGenKeyEvent, 'h', 'i'}));
    km.SetKey(kRedirect, Act(XkbSA_RedirectKey, {kA, ControlMask, ControlMask, 0, 0, 0, 0}));
    km.SetKey(kDeviceBtn, Act(XkbSA_DeviceBtn, {0, 0, 2, 0}));  // the device id is set by the test
    km.SetKey(kTerminate, Act(XkbSA_Terminate));
    km.SetKey(kSwitchScreen, Act(XkbSA_SwitchScreen, {0, 1}));
    km.SetKey(kPrivate, Act(XkbSA_Private, {1, 2, 3}));
    km.SetKey(kTwoGroups, {{Mods(XkbSA_SetMods, ControlMask)}, {Mods(XkbSA_SetMods, Mod1Mask)}});
    km.behaviors[kLockKey] = XkbBehavior{XkbKB_Lock, 0};
    km.behaviors[kRadio1] = km.behaviors[kRadio2] = XkbBehavior{XkbKB_RadioGroup, 0};
    km.behaviors[kOverlaid] = XkbBehavior{XkbKB_Overlay1, kB};
    radioGroups[0] = XkbRadioGroup{0, 2, 0, 0, {kRadio1, kRadio2}};
  }

  void Feed(int type, int key) {
    xEvent e{};
    e.u.u.type = static_cast<uint8_t>(type);
    e.u.u.detail = static_cast<uint8_t>(key);
    e.u.keyButtonPointer.time = ++time_;
    keyboard->processInputProc(&e, keyboard, 1);
  }
  void Tap(int key) {
    Feed(KeyPress, key);
    Feed(KeyRelease, key);
  }

  // The key and button events the client received since the last call.
  std::vector<Delivered> Received() {
    std::vector<Delivered> out;
    const std::vector<uint8_t> bytes = Output(client);
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      xEvent e;
      std::memcpy(&e, bytes.data() + at, 32);
      const int type = e.u.u.type & 0x7f;
      if (type >= KeyPress && type <= ButtonRelease) out.push_back({type, e.u.u.detail, e.u.keyButtonPointer.state});
      if (type == kXkbEventBase) xkbEvents.push_back(e);
    }
    return out;
  }

  void Enable(uint32_t ctrls) { km.ctrls.enabledCtrls |= ctrls; }

  // Every key up, no latch pending, the state cleared (filters outlive
  // the cases of a table).
  void Reset() {
    for (int key = 8; key < 256; key++)
      if (BitIsOn(keyboard->key->down, key)) Feed(KeyRelease, key);
    SrvXkbLatchModifiers(keyboard, 0xff, 0);
    info.state = XkbState{};
    keyboard->key->state = 0;
    Received();
  }

  // The XKB events of a kind among those received so far, taken.
  template <typename Event>
  std::vector<Event> Take(uint8_t kind) {
    Received();
    std::vector<Event> out;
    for (const xEvent& e : xkbEvents) {
      Event event;
      std::memcpy(&event, &e, sizeof event);
      if (event.xkbType == kind) out.push_back(event);
    }
    xkbEvents.clear();
    return out;
  }

  // The client asks for every XKB event of the keyboard.
  void SelectXkbEvents() {
    client->xkbFlags = XkbClientAwareFlag;
    XkbClientInterest* in = XkbAddClientResource(keyboard, client, kInterestId);
    ASSERT_NE(in, nullptr);
    in->stateNotifyMask = 0xffff;
    in->ctrlsNotifyMask = 0xffffffff;
    in->bellNotifyMask = in->actionMessageMask = 1;
  }

  static constexpr uint8_t kXkbEventBase = 90;
  static constexpr uint32_t kInterestId = 0x5a5a;
  std::vector<xEvent> xkbEvents;
  TestKeymap km;
  XkbDeviceInfo info{};
  XkbRadioGroup radioGroups[1]{};
  DeviceIntPtr keyboard = nullptr;
  DeviceIntPtr pointer = nullptr;
  ClientPtr client = nullptr;

 private:
  uint32_t time_ = 1000;
  InputInfo savedInput_{};
  void* savedXkbInfo_ = nullptr;
  SetCursorPositionProcPtr savedSetCursorPosition_ = nullptr;
};

constexpr int P = KeyPress, R = KeyRelease, BP = ButtonPress, BR = ButtonRelease;

// A script of key events, what the client receives for it and the XKB
// modifier state afterwards.
struct Step {
  int type, key;
};
struct Script {
  const char* name;
  std::vector<Step> steps;
  std::vector<Delivered> received;
  uint8_t base, latched, locked;
  uint32_t enable = 0;  // controls switched on first
  uint16_t axOptions = 0;
};

TEST_F(KeyActions, ModifierActionsSetLatchAndLock) {
  const uint16_t shift = ShiftMask, lock = LockMask, mod1 = Mod1Mask, control = ControlMask;
  const Script scripts[] = {
      {"set while held",
       {{P, kShiftL}, {P, kA}, {R, kA}, {R, kShiftL}, {P, kA}},
       {{P, kShiftL, 0}, {P, kA, shift}, {R, kA, shift}, {R, kShiftL, shift}, {P, kA, 0}},
       0, 0, 0},
      {"two keys of one modifier hold it until both are up",
       {{P, kShiftL}, {P, kShiftR}, {R, kShiftL}, {P, kA}, {R, kShiftR}},
       {{P, kShiftL, 0}, {P, kShiftR, shift}, {R, kShiftL, shift}, {P, kA, shift}, {R, kShiftR, shift}},
       0, 0, 0},
      {"lock on the first press, unlock on the second",
       {{P, kCapsLock}, {R, kCapsLock}, {P, kA}, {P, kCapsLock}, {R, kCapsLock}},
       {{P, kCapsLock, 0}, {R, kCapsLock, lock}, {P, kA, lock}, {P, kCapsLock, lock}, {R, kCapsLock, lock}},
       0, 0, 0},
      {"a latch lasts for the next key",
       {{P, kLatchMod1}, {R, kLatchMod1}, {P, kA}, {R, kA}},
       {{P, kLatchMod1, 0}, {R, kLatchMod1, mod1}, {P, kA, mod1}, {R, kA, 0}},
       0, 0, 0},
      {"the latch key pressed again locks (latch to lock)",
       {{P, kLatchMod1}, {R, kLatchMod1}, {P, kLatchMod1}, {R, kLatchMod1}, {P, kA}},
       {{P, kLatchMod1, 0}, {R, kLatchMod1, mod1}, {P, kLatchMod1, mod1}, {R, kLatchMod1, mod1}, {P, kA, mod1}},
       0, 0, Mod1Mask},
      {"a latch key used with another key acts as a set",
       {{P, kLatchMod1}, {P, kA}, {R, kLatchMod1}, {R, kA}},
       {{P, kLatchMod1, 0}, {P, kA, mod1}, {R, kLatchMod1, mod1}, {R, kA, 0}},
       0, 0, 0},
      {"a redirect key delivers its new key with the modifiers it names",
       {{P, kShiftL}, {P, kRedirect}, {R, kRedirect}, {P, kA}},
       {{P, kShiftL, 0}, {P, kA, shift | control}, {R, kA, shift | control}, {P, kA, shift}},
       ShiftMask, 0, 0},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    info.state = XkbState{};
    for (const Step& step : s.steps) Feed(step.type, step.key);
    EXPECT_EQ(Received(), s.received);
    EXPECT_EQ(info.state.base_mods, s.base);
    EXPECT_EQ(info.state.latched_mods, s.latched);
    EXPECT_EQ(info.state.locked_mods, s.locked);
    Reset();
  }
}

TEST_F(KeyActions, StickyKeysLatchSetModifiersAndLockThemWithLatchToLock) {
  const uint16_t shift = ShiftMask;
  const Script scripts[] = {
      {"a tapped Shift latches; the next key is delivered with Shift and ends the latch",
       {{P, kShiftL}, {R, kShiftL}, {P, kA}, {R, kA}, {P, kB}},
       {{P, kShiftL, 0}, {R, kShiftL, shift}, {P, kA, shift}, {R, kA, 0}, {P, kB, 0}},
       0, 0, 0, XkbStickyKeysMask},
      {"without latch to lock a second tap is a plain Shift",
       {{P, kShiftL}, {R, kShiftL}, {P, kShiftL}, {R, kShiftL}, {P, kA}},
       {{P, kShiftL, 0}, {R, kShiftL, shift}, {P, kShiftL, shift}, {R, kShiftL, shift}, {P, kA, 0}},
       0, 0, 0, XkbStickyKeysMask},
      {"with latch to lock two taps lock Shift and a third unlocks it",
       {{P, kShiftL}, {R, kShiftL}, {P, kShiftL}, {R, kShiftL}, {P, kA}, {R, kA}, {P, kShiftL}, {R, kShiftL}},
       {{P, kShiftL, 0}, {R, kShiftL, shift}, {P, kShiftL, shift}, {R, kShiftL, shift}, {P, kA, shift},
        {R, kA, shift}, {P, kShiftL, shift}, {R, kShiftL, shift}},
       0, 0, 0, XkbStickyKeysMask, XkbAX_LatchToLockMask},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    info.state = XkbState{};
    km.ctrls.enabledCtrls = s.enable;
    km.ctrls.axOptions = s.axOptions;
    for (const Step& step : s.steps) Feed(step.type, step.key);
    EXPECT_EQ(Received(), s.received);
    EXPECT_EQ(info.state.base_mods, s.base);
    EXPECT_EQ(info.state.latched_mods, s.latched);
    EXPECT_EQ(info.state.locked_mods, s.locked);
    Reset();
  }
}

TEST_F(KeyActions, GroupActionsSetLatchAndLockTheGroup) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int base, latched, locked;
  };
  const Case cases[] = {
      {"set while held", {{P, kSetGroup}}, 1, 0, 0},
      {"set ends with its key", {{P, kSetGroup}, {R, kSetGroup}}, 0, 0, 0},
      {"lock", {{P, kLockGroup}, {R, kLockGroup}}, 0, 0, 1},
      {"latch", {{P, kLatchGroup}, {R, kLatchGroup}}, 0, 1, 0},
      {"a latch ends with the next key", {{P, kLatchGroup}, {R, kLatchGroup}, {P, kA}}, 0, 0, 0},
      // The lock key held does not apply the group lock a second time.
      {"a group lock with a lock key held moves the group once",
       {{P, kCapsLock}, {P, kLockGroup}, {R, kLockGroup}, {R, kCapsLock}}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) Feed(step.type, step.key);
    EXPECT_EQ(info.state.base_group, c.base);
    EXPECT_EQ(info.state.latched_group, c.latched);
    EXPECT_EQ(info.state.locked_group, c.locked);
    Reset();
  }
}

TEST_F(KeyActions, AGroupOutsideTheKeysGroupsFollowsItsGroupInformation) {
  struct Case {
    const char* name;
    uint8_t rule;
    int redirect;
    int group;      // the effective group
    uint8_t mods;   // what the key sets: Control in its group 1, Mod1 in group 2
  };
  const Case cases[] = {
      {"group 1 is the key's first group", XkbWrapIntoRange, 0, 0, ControlMask},
      {"wrap: group 4 of 2 is group 2", XkbWrapIntoRange, 0, 3, Mod1Mask},
      {"wrap: group 3 of 2 is group 1", XkbWrapIntoRange, 0, 2, ControlMask},
      {"clamp: the last group", XkbClampIntoRange, 0, 2, Mod1Mask},
      {"redirect to group 2", XkbRedirectIntoRange, 1, 3, Mod1Mask},
      {"redirect to a group the key lacks gives group 1", XkbRedirectIntoRange, 3, 3, ControlMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    km.SetKey(kTwoGroups, {{Mods(XkbSA_SetMods, ControlMask)}, {Mods(XkbSA_SetMods, Mod1Mask)}}, c.rule, c.redirect);
    info.state = XkbState{};
    info.state.group = info.state.locked_group = static_cast<uint8_t>(c.group);
    Feed(P, kTwoGroups);
    EXPECT_EQ(info.state.base_mods, c.mods);
    Feed(R, kTwoGroups);
  }
}

TEST_F(KeyActions, ShiftLevelChoosesTheAction) {
  km.SetKey(kB, {{Act(XkbSA_NoAction), Mods(XkbSA_SetMods, Mod2Mask)}});
  info.state = XkbState{};
  Feed(P, kB);
  EXPECT_EQ(info.state.base_mods, 0);
  Feed(R, kB);
  info.state.locked_mods = info.state.mods = ShiftMask;
  Feed(P, kB);
  EXPECT_EQ(info.state.base_mods, Mod2Mask);
}

TEST_F(KeyActions, IsoLockSetsWhileHeldAndLocksWhenTappedAlone) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint8_t locked;
    uint8_t base = 0;
  };
  const Case cases[] = {
      {"tapped alone it locks its modifiers", {{P, kIsoLock}, {R, kIsoLock}}, ShiftMask},
      {"an ordinary key meanwhile does not keep it from locking", {{P, kIsoLock}, {P, kA}, {R, kIsoLock}},
       ShiftMask},
      {"base modifiers down at its press are locked instead", {{P, kControl}, {P, kIsoLock}, {R, kIsoLock}},
       ControlMask, ControlMask},
      {"told not to affect modifiers, a set stays a set and it locks on release",
       {{P, kIsoLockKeepMods}, {P, kControl}, {R, kControl}, {R, kIsoLockKeepMods}}, ShiftMask},
      {"nor are base modifiers locked", {{P, kControl}, {P, kIsoLockKeepMods}, {R, kIsoLockKeepMods}}, ShiftMask,
       ControlMask},
      {"a set pressed with it becomes a lock", {{P, kIsoLock}, {P, kControl}, {R, kControl}, {R, kIsoLock}},
       ControlMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info.state = XkbState{};
    for (const Step& step : c.steps) Feed(step.type, step.key);
    EXPECT_EQ(info.state.locked_mods, c.locked);
    EXPECT_EQ(info.state.base_mods, c.base);
    Reset();
  }
}

TEST_F(KeyActions, MovePtrMovesThePointerAndHoldsBackOtherKeys) {
  int x0, y0;
  GetSpritePosition(&x0, &y0);
  Enable(XkbMouseKeysMask);
  Feed(P, kMoveRight);
  Feed(P, kA);
  Feed(R, kA);
  Feed(R, kMoveRight);
  EXPECT_TRUE(Received().empty()) << "neither the mouse key nor the key pressed meanwhile is delivered";
  EXPECT_EQ(cursorMoves, (std::vector<std::pair<int, int>>{{x0 + 5, y0}}));
  EXPECT_EQ(info.mouseKey, 0);
}

TEST_F(KeyActions, MovePtrMovesByOrToItsCoordinates) {
  Enable(XkbMouseKeysMask);
  int x0, y0;
  GetSpritePosition(&x0, &y0);
  struct Case {
    XkbKeyAction action;
    std::pair<int, int> to;
  };
  const Case cases[] = {
      {MovePtr(-3, 4), {x0 - 3, y0 + 4}},
      {MovePtr(10, 4, XkbSA_MoveAbsoluteX), {10, y0 + 4}},
      {MovePtr(10, 20, XkbSA_MoveAbsoluteX | XkbSA_MoveAbsoluteY), {10, 20}},
      {MovePtr(-300, 20, XkbSA_MoveAbsoluteY), {x0 - 300, 20}},
  };
  for (const Case& c : cases) {
    cursorMoves.clear();
    km.SetKey(kB, c.action);
    Tap(kB);
    EXPECT_EQ(cursorMoves, (std::vector<std::pair<int, int>>{c.to}));
  }
}

TEST_F(KeyActions, MovePtrWithMouseKeysOffIsAnOrdinaryKey) {
  Feed(P, kMoveRight);
  Feed(R, kMoveRight);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{P, kMoveRight, 0}, {R, kMoveRight, 0}}));
  EXPECT_TRUE(cursorMoves.empty());
}

TEST_F(KeyActions, MouseKeysTimerRepeatsTheMoveAndAccelerates) {
  // Mouse keys acceleration sends keys through AccessX first; it is not
  // what this test is about.
  keyboard->processInputProc = XkbProcessKeyboardEvent;
  Enable(XkbMouseKeysMask | XkbMouseKeysAccelMask);
  km.ctrls.mkDelay = 160;
  km.ctrls.mkInterval = 40;
  km.ctrls.mkTimeToMax = 2;
  km.ctrls.mkMaxSpeed = 10;
  info.mouseKeysCurve = 1.0;
  info.mouseKeysCurveFactor = 0.5;  // steps 0.5, 1.0, then the maximum speed
  int x0, y0;
  GetSpritePosition(&x0, &y0);
  Feed(P, kMoveRight);
  ASSERT_NE(info.mouseKeyTimer, nullptr);
  for (int i = 0; i < 3; i++) TimerForce(info.mouseKeyTimer);
  // Each move is from the sprite's position, which the recorder leaves.
  const std::vector<std::pair<int, int>> want = {{x0 + 5, y0}, {x0 + 3, y0}, {x0 + 5, y0}, {x0 + 50, y0}};
  EXPECT_EQ(cursorMoves, want);
  Feed(R, kMoveRight);
  cursorMoves.clear();
  TimerForce(info.mouseKeyTimer);
  EXPECT_TRUE(cursorMoves.empty()) << "the release stops the moves";
}

TEST_F(KeyActions, PointerButtonActionsClickLockAndRelease) {
  Enable(XkbMouseKeysMask);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Delivered> received;
    uint8_t locked;
  };
  const uint16_t b2 = Button2Mask;
  const Case cases[] = {
      {"press and release follow the key", {{P, kClick}, {R, kClick}}, {{BP, 1, 0}, {BR, 1, Button1Mask}}, 0},
      {"a count clicks at the press", {{P, kDoubleClick3}, {R, kDoubleClick3}},
       {{BP, 3, 0}, {BR, 3, Button3Mask}, {BP, 3, 0}, {BR, 3, Button3Mask}}, 0},
      {"a lock presses, the next tap releases", {{P, kLockBtn2}, {R, kLockBtn2}, {P, kLockBtn2}, {R, kLockBtn2}},
       {{BP, 2, 0}, {BR, 2, b2}}, 0},
      {"a lock stays locked until tapped again", {{P, kLockBtn2}, {R, kLockBtn2}}, {{BP, 2, 0}}, 1 << 2},
      {"never lock", {{P, kLockBtnNoLock}, {R, kLockBtnNoLock}}, {}, 0},
      {"never unlock", {{P, kLockBtnNoUnlock}, {R, kLockBtnNoUnlock}, {P, kLockBtnNoUnlock}, {R, kLockBtnNoUnlock}},
       {{BP, 2, 0}}, 1 << 2},
      {"a button the pointer lacks is not pressed", {{P, kClickBtn9}, {R, kClickBtn9}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info.lockedPtrButtons = 0;
    for (const Step& step : c.steps) Feed(step.type, step.key);
    EXPECT_EQ(Received(), c.received);
    EXPECT_EQ(info.lockedPtrButtons, c.locked);
    // Let go of whatever the case left pressed.
    if (BitIsOn(pointer->button->down, 2)) {
      xEvent e{};
      e.u.u.type = ButtonRelease;
      e.u.u.detail = 2;
      pointer->processInputProc(&e, pointer, 1);
    }
    Received();
  }
}

TEST_F(KeyActions, SetPtrDfltChangesTheDefaultButtonIn8Bits) {
  Enable(XkbMouseKeysMask);
  struct Case {
    uint8_t before;
    XkbKeyAction action;
    uint8_t after;
  };
  const Case cases[] = {
      {1, PtrDflt(-1), 1}, {1, PtrDflt(-2), 5}, {3, PtrDflt(1), 4},
      {5, PtrDflt(1), 5},  {2, PtrDflt(4, XkbSA_DfltBtnAbsolute), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << int{c.before} << " by " << int{static_cast<int8_t>(c.action.data[2])});
    km.SetKey(kB, c.action);
    km.ctrls.mkDfltBtn = c.before;
    Tap(kB);
    EXPECT_EQ(km.ctrls.mkDfltBtn, c.after);
  }
  // The default button is the one a button action without its own uses.
  km.SetKey(kB, Button(XkbSA_PtrBtn, 0));
  km.ctrls.mkDfltBtn = 3;
  Received();
  Tap(kB);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{BP, 3, 0}, {BR, 3, Button3Mask}}));
}

TEST_F(KeyActions, ControlActionsSwitchControlsWhileHeldOrUntilPressedAgain) {
  Feed(P, kOverlay1On);
  EXPECT_TRUE(km.ctrls.enabledCtrls & XkbOverlay1Mask);
  Feed(R, kOverlay1On);
  EXPECT_FALSE(km.ctrls.enabledCtrls & XkbOverlay1Mask);

  EXPECT_EQ(Received(), (std::vector<Delivered>{{P, kOverlay1On, 0}, {R, kOverlay1On, 0}}));

  // A locking control stays on after its key; the next press and release
  // turn it off.
  Tap(kStickyLock);
  EXPECT_TRUE(km.ctrls.enabledCtrls & XkbStickyKeysMask);
  Tap(kStickyLock);
  EXPECT_FALSE(km.ctrls.enabledCtrls & XkbStickyKeysMask);
}

TEST_F(KeyActions, StickyKeysGoingOffClearsEveryLatchAndLock) {
  Tap(kStickyLock);
  // Latches and locks as requests leave them, with no latch key pending.
  info.state.latched_mods = ShiftMask;
  info.state.latched_group = 2;
  info.state.locked_mods = LockMask;
  info.state.locked_group = 1;
  Tap(kStickyLock);
  EXPECT_EQ(info.state.latched_mods, 0);
  EXPECT_EQ(info.state.latched_group, 0);
  EXPECT_EQ(info.state.locked_mods, 0);
  EXPECT_EQ(info.state.locked_group, 0);
}

TEST_F(KeyActions, MessageKeysAreDeliveredOnlyWhenTheyAskForTheKeyEvent) {
  Tap(kMessage);
  EXPECT_TRUE(Received().empty());
  Feed(P, kMessage);
  Feed(P, kA);
  Feed(R, kMessage);
  Feed(R, kA);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{R, kA, 0}})) << "other keys are held back while it is down";
  Tap(kMessageKey);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{P, kMessageKey, 0}, {R, kMessageKey, 0}}));
}

TEST_F(KeyActions, DeviceButtonActionsPressTheNamedDevicesButton) {
  DeviceIntPtr extra = AddInputDevice(NoOpDeviceProc, true);
  const uint8_t map[4] = {0, 1, 2, 3};
  ASSERT_TRUE(InitButtonClassDeviceStruct(extra, 3, map));
  ASSERT_TRUE(InitValuatorClassDeviceStruct(extra, 2, nullptr, 0, Relative));
  extra->valuator->axisVal[0] = 7;
  extra->valuator->axisVal[1] = -3;
  extra->on = true;
  extra->processInputProc = RecordDeviceEvents;
  const XkbDeviceEventCodes saved = XkbDDXDeviceEvents;
  XkbDDXDeviceEvents = {70, 71, 72};
  km.SetKey(kDeviceBtn, Act(XkbSA_DeviceBtn, {0, 0, 2, extra->id}));
  km.SetKey(kB, Act(XkbSA_DeviceBtn, {0, 0, 4, extra->id}));  // the device has 3 buttons
  Tap(kDeviceBtn);
  Tap(kB);
  ASSERT_EQ(deviceEvents.size(), 4u);
  EXPECT_EQ(deviceEvents[0].u.u.type, 70);
  EXPECT_EQ(deviceEvents[0].u.u.detail, 2);
  EXPECT_EQ(deviceEvents[0].u.keyButtonPointer.pad1, extra->id | 0x80);
  const auto* valuator = reinterpret_cast<const uint8_t*>(&deviceEvents[1]);
  EXPECT_EQ(valuator[0], 72);
  EXPECT_EQ(valuator[6], 2) << "two axes";
  int32_t first;
  std::memcpy(&first, valuator + 8, 4);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(deviceEvents[2].u.u.type, 71);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{P, kB, 0}, {R, kB, 0}}))
      << "a button the device lacks starts nothing and the key is delivered";

  // A locking device button: pressed when it is up, released (on the key's
  // release) when the press found it down, unless it never unlocks.
  const auto types = [] {
    std::vector<int> out;
    for (const xEvent& e : deviceEvents) out.push_back(e.u.u.type);
    deviceEvents.clear();
    return out;
  };
  deviceEvents.clear();
  km.SetKey(kB, Act(XkbSA_LockDeviceBtn, {0, 0, 2, extra->id}));
  Tap(kB);
  EXPECT_EQ(types(), (std::vector<int>{70, 72}));
  SetBit(extra->button->down, 2);
  Tap(kB);
  EXPECT_EQ(types(), (std::vector<int>{71, 72}));
  km.SetKey(kB, Act(XkbSA_LockDeviceBtn, {XkbSA_LockNoUnlock, 0, 2, extra->id}));
  Tap(kB);
  EXPECT_TRUE(types().empty());
  XkbDDXDeviceEvents = saved;
}

TEST_F(KeyActions, TerminateAsksTheDispatcherToEndTheServer) {
  dispatchException = 0;
  Tap(kTerminate);
  EXPECT_TRUE(dispatchException & DE_TERMINATE);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{R, kTerminate, 0}}));
  dispatchException = 0;
}

TEST_F(KeyActions, SwitchScreenAndPrivateKeysAreHeldBack) {
  Tap(kSwitchScreen);
  Tap(kPrivate);
  EXPECT_TRUE(Received().empty());
}

TEST_F(KeyActions, KeyBehaviours) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Delivered> received;
    uint32_t enable = 0;
  };
  const Case cases[] = {
      {"a repeated press is a release and a press", {{P, kA}, {P, kA}, {R, kA}},
       {{P, kA, 0}, {R, kA, 0}, {P, kA, 0}, {R, kA, 0}}},
      {"a release of a key that is up is a press and a release", {{R, kA}}, {{P, kA, 0}, {R, kA, 0}}},
      {"a lock key: releases are dropped, every second press releases",
       {{P, kLockKey}, {R, kLockKey}, {P, kLockKey}, {R, kLockKey}}, {{P, kLockKey, 0}, {R, kLockKey, 0}}},
      {"a radio group releases its current key first",
       {{P, kRadio1}, {R, kRadio1}, {P, kRadio2}, {R, kRadio2}, {P, kRadio2}},
       {{P, kRadio1, 0}, {R, kRadio1, 0}, {P, kRadio2, 0}}},
      {"an overlay key is its overlay key while the overlay is on", {{P, kOverlaid}, {R, kOverlaid}},
       {{P, kB, 0}, {R, kB, 0}}, XkbOverlay1Mask},
      {"and itself while it is off", {{P, kOverlaid}, {R, kOverlaid}}, {{P, kOverlaid, 0}, {R, kOverlaid, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    km.ctrls.enabledCtrls = c.enable;
    for (const Step& step : c.steps) Feed(step.type, step.key);
    EXPECT_EQ(Received(), c.received);
  }
}

TEST_F(KeyActions, AccessXSeesKeysFirstWhileItsControlsAreOn) {
  Enable(XkbBounceKeysMask);
  km.ctrls.debounceDelay = 300;
  Tap(kA);
  Feed(P, kA);  // pressed again too soon after its release
  EXPECT_EQ(Received(), (std::vector<Delivered>{{P, kA, 0}, {R, kA, 0}}));
  xEvent button{};
  button.u.u.type = ButtonPress;
  button.u.u.detail = 1;
  ProcessKeyboardEvent(&button, keyboard, 1);
  EXPECT_TRUE(Received().empty()) << "only key events pass";
}

TEST_F(KeyActions, ButtonsHaveActionsToo) {
  XkbKeyAction acts[5] = {};
  acts[1] = Mods(XkbSA_SetMods, Mod3Mask);
  acts[2] = Button(XkbSA_PtrBtn, 1);
  pointer->button->xkb_acts = acts;
  EXPECT_EQ(XkbGetButtonAction(keyboard, pointer, 2).type, XkbSA_SetMods);
  EXPECT_EQ(XkbGetButtonAction(keyboard, pointer, 3).type, XkbSA_NoAction) << "a pointer action needs mouse keys";
  for (int button : {0, 6, 200}) EXPECT_EQ(XkbGetButtonAction(keyboard, pointer, button).type, XkbSA_NoAction);
  EXPECT_EQ(XkbGetButtonAction(keyboard, keyboard, 1).type, XkbSA_NoAction) << "no buttons";

  // A button's action holds while the button is down; the button event is
  // delivered.
  xEvent e{};
  e.u.u.type = ButtonPress;
  e.u.u.detail = 2;
  XkbHandleActions(pointer, keyboard, &e, 1);
  EXPECT_EQ(info.state.base_mods, Mod3Mask);
  e.u.u.type = ButtonRelease;
  XkbHandleActions(pointer, keyboard, &e, 1);
  EXPECT_EQ(info.state.base_mods, 0);
  EXPECT_EQ(Received(), (std::vector<Delivered>{{BP, 2, 0}, {BR, 2, Button2Mask | Mod3Mask}}));
  pointer->button->xkb_acts = nullptr;
}

TEST_F(KeyActions, RequestsLatchAndUnlatch) {
  EXPECT_EQ(SrvXkbLatchModifiers(keyboard, ShiftMask | ControlMask, ShiftMask | ControlMask), Success);
  EXPECT_EQ(info.state.latched_mods, ShiftMask | ControlMask);
  info.state.latched_mods |= Mod1Mask;
  EXPECT_EQ(SrvXkbLatchModifiers(keyboard, 0xff, 0), Success);
  EXPECT_EQ(info.state.latched_mods, 0);
  EXPECT_EQ(SrvXkbLatchGroup(keyboard, 2), Success);
  EXPECT_EQ(info.state.latched_group, 2);
  Tap(kA);
  EXPECT_EQ(info.state.latched_group, 0) << "the next key ends the latch";
  EXPECT_EQ(SrvXkbLatchModifiers(pointer, 1, 1), BadValue) << "a device without XKB state";
  EXPECT_EQ(SrvXkbLatchGroup(pointer, 1), BadValue);
}

TEST_F(KeyActions, DisabledLockActionsActAsSets) {
  XkbDisableLockActions = true;
  Feed(P, kCapsLock);
  EXPECT_EQ(info.state.base_mods, LockMask);
  EXPECT_EQ(info.state.locked_mods, 0);
  Feed(R, kCapsLock);
  Feed(P, kLatchMod1);
  Feed(R, kLatchMod1);
  EXPECT_EQ(info.state.latched_mods, 0);
  Feed(P, kLockGroup);
  EXPECT_EQ(info.state.base_group, 1);
  EXPECT_EQ(info.state.locked_group, 0);
  Feed(R, kLockGroup);
  EXPECT_EQ(info.state.base_group, 0);
}

TEST_F(KeyActions, ManyKeysHeldAtOnceGrowTheFilterTable) {
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; i++) km.SetKey(140 + i, Mods(XkbSA_SetMods, static_cast<uint8_t>(1 << (i % 8))));
  for (int i = 0; i < kKeys; i++) Feed(P, 140 + i);
  EXPECT_EQ(info.state.base_mods, 0xff);
  for (int i = 0; i < kKeys; i++) Feed(R, 140 + i);
  EXPECT_EQ(info.state.base_mods, 0);
  for (int m = 0; m < 8; m++) EXPECT_EQ(keyboard->key->modifierKeyCount[m], 0);
}

}  // namespace

namespace {

TEST_F(KeyActions, KeyEventsReportTheStateChangeTheyMade) {
  SelectXkbEvents();
  Feed(P, kShiftL);
  Feed(P, kA);
  const std::vector<xkbStateNotify> notes = Take<xkbStateNotify>(XkbStateNotify);
  ASSERT_EQ(notes.size(), 1u) << "a key that changes nothing reports nothing";
  EXPECT_EQ(notes[0].keycode, kShiftL);
  EXPECT_EQ(notes[0].eventType, KeyPress);
  EXPECT_TRUE(notes[0].changed & XkbModifierBaseMask);
  EXPECT_EQ(notes[0].baseMods, ShiftMask);
}

TEST_F(KeyActions, MessagesCarryTheirBytesAsData) {
  SelectXkbEvents();
  Tap(kMessage);
  Tap(kMessageKey);
  const std::vector<xkbActionMessage> msgs = Take<xkbActionMessage>(XkbActionMessage);
  ASSERT_EQ(msgs.size(), 3u);
  const uint8_t text[8] = {'%', 's', '%', 'n', 0, 0, 0, 0};
  EXPECT_EQ(msgs[0].press, 1);
  EXPECT_EQ(msgs[0].keyEventFollows, 0);
  EXPECT_EQ(std::memcmp(msgs[0].message, text, 8), 0);
  EXPECT_EQ(msgs[1].press, 0) << "the release's message";
  EXPECT_EQ(msgs[2].keycode, kMessageKey);
  EXPECT_EQ(msgs[2].keyEventFollows, 1);
}

TEST_F(KeyActions, ControlKeysReportTheControlsTheyChange) {
  SelectXkbEvents();
  Tap(kOverlay1On);
  const std::vector<xkbControlsNotify> notes = Take<xkbControlsNotify>(XkbControlsNotify);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].eventType, KeyPress);
  EXPECT_EQ(notes[0].enabledControlChanges, XkbOverlay1Mask);
  EXPECT_EQ(notes[0].enabledControls, XkbOverlay1Mask);
  EXPECT_EQ(notes[1].eventType, KeyRelease);
  EXPECT_EQ(notes[1].enabledControls, 0u);
}

TEST_F(KeyActions, StickyKeysFeedbackBeepsOnLatchLockAndUnlock) {
  SelectXkbEvents();
  Enable(XkbStickyKeysMask | XkbAccessXFeedbackMask | XkbAudibleBellMask);
  km.ctrls.axOptions = XkbAX_StickyKeysFBMask | XkbAX_LatchToLockMask;
  Tap(kShiftL);  // latch: a two-tone beep, the second on the timer
  ASSERT_NE(info.beepTimer, nullptr);
  TimerForce(info.beepTimer);
  Tap(kShiftL);  // lock
  Tap(kShiftL);  // unlock
  EXPECT_EQ(bellPitches, (std::vector<int>{500, 2000, 2000, 500}));
  const std::vector<xkbBellNotify> bells = Take<xkbBellNotify>(XkbBellNotify);
  ASSERT_EQ(bells.size(), 3u) << "the first beep of each sequence is announced";
  EXPECT_EQ(bells[0].name, MakeAtom("AX_StickyLatch", 14, false));
  EXPECT_EQ(bells[1].name, MakeAtom("AX_StickyLock", 13, false));
  EXPECT_EQ(bells[2].name, MakeAtom("AX_StickyUnlock", 15, false));
}

}  // namespace

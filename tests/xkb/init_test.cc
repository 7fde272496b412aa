// XKB's start on a keyboard, without a server around it: the options,
// the built-in keymap a keyboard gets when no keymap file is loaded (types,
// interpretations, controls, names, indicators, the core modifier map
// copied), XKB's control procedure in front of the back end's, the device
// layer's hooks (XKB's event procedures while XKB runs, the core ones
// without it; key events through XKB's actions), the rules names and the
// keymap-file library's string and atom hooks. The sanitizer's leak check
// sees whatever a closed keyboard leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkbargs.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"
#include "windows/input/xkbhooks.h"

namespace {

// ---- Options ----------------------------------------------------------------------------

struct Settings {
  bool noXkb;
  bool autoLoad;
  bool wantAccessX;
  uint16_t timeout;
  uint32_t timeoutMask;
  uint32_t feedback;
  uint16_t options;
  uint32_t delay;
  const char* baseDirectory;

  static Settings Now() {
    return {noXkbExtension,         XkbAutoLoad,       XkbWantAccessX,     XkbDfltAccessXTimeout, XkbDfltAccessXTimeoutMask,
            XkbDfltAccessXFeedback, XkbDfltAccessXOptions, XkbDfltRepeatDelay, XkbBaseDirectory};
  }
  static void Reset() {
    noXkbExtension = false;
    XkbAutoLoad = true;
    XkbWantAccessX = false;
    XkbDfltAccessXTimeout = 120;
    XkbDfltAccessXTimeoutMask = 0x1e;
    XkbDfltAccessXFeedback = 0x100;
    XkbDfltAccessXOptions = 0xcef;
    XkbDfltRepeatDelay = 660;
    XkbBaseDirectory = nullptr;
    XkbInitialMap = nullptr;
  }
};

TEST(XkbOptions, WordsTakenAndSettingsMade) {
  const std::string longPath(1024, 'x');
  struct Case {
    std::vector<std::string> words;
    int used;
    Settings after;  // from the defaults
  };
  const Settings d{false, true, false, 120, 0x1e, 0x100, 0xcef, 660, nullptr};
  auto with = [&](auto change) {
    Settings s = d;
    change(s);
    return s;
  };
  const Case cases[] = {
      {{"+accessx", "30", "1f", "1", "c0"},
       5,
       with([](Settings& s) {
         s.wantAccessX = true;
         s.timeout = 30;
         s.timeoutMask = 0x1f;
         s.options = 0xcc0;
       })},
      {{"+accessx", "foo"}, 1, with([](Settings& s) { s.wantAccessX = true; })},
      {{"+accessx", "45", "2", "0"},
       4,
       with([](Settings& s) {
         s.wantAccessX = true;
         s.timeout = 45;
         s.timeoutMask = 0x2;
         s.feedback = 0;
       })},
      {{"-accessx"}, 1, d},
      {{"-noloadxyz"}, 1, with([](Settings& s) { s.autoLoad = false; })},
      {{"-kb"}, 1, with([](Settings& s) { s.noXkb = true; })},
      {{"+kb"}, 1, d},
      {{"-ar1", "500"}, 2, with([](Settings& s) { s.delay = 500; })},
      {{"-ar1"}, -1, d},
      {{"-xkbdir"}, -1, d},
      {{"-xkbmap", longPath}, -1, d},
      {{"-xkbdb", "db"}, 2, d},
      {{"-xkb"}, 0, d},
      {{"-nolisten"}, 0, d},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.words));
    Settings::Reset();
    std::vector<char*> argv;
    for (const std::string& w : k.words) argv.push_back(const_cast<char*>(w.c_str()));
    StderrCapture quiet;  // usage and pathname messages
    EXPECT_EQ(XkbProcessArguments(static_cast<int>(argv.size()), argv.data(), 0), k.used);
    quiet.Take();
    const Settings now = Settings::Now();
    EXPECT_EQ(now.noXkb, k.after.noXkb);
    EXPECT_EQ(now.autoLoad, k.after.autoLoad);
    EXPECT_EQ(now.wantAccessX, k.after.wantAccessX);
    EXPECT_EQ(now.timeout, k.after.timeout);
    EXPECT_EQ(now.timeoutMask, k.after.timeoutMask);
    EXPECT_EQ(now.feedback, k.after.feedback);
    EXPECT_EQ(now.options, k.after.options);
    EXPECT_EQ(now.delay, k.after.delay);
  }
  Settings::Reset();
}

TEST(XkbOptions, BaseDirectoryIsTheSystemsUnlessGiven) {
  Settings::Reset();
  EXPECT_STREQ(GetXkbBaseDirectory(), "/usr/share/X11/xkb");
  std::string dir = "/opt/xkb";
  char* argv[] = {const_cast<char*>("-xkbdir"), dir.data()};
  ASSERT_EQ(XkbProcessArguments(2, argv, 0), 2);
  EXPECT_STREQ(GetXkbBaseDirectory(), "/opt/xkb");
  Settings::Reset();
}

// ---- A keyboard ---------------------------------------------------------------------------

constexpr KeyCode kKeyA = 38, kShiftL = 50, kControlL = 37, kCapsLock = 66;

int NoDeviceProc(DeviceIntPtr, int) { return Success; }

int controlCalls;
void CountingControl(DeviceIntPtr, KeybdCtrl*) { controlCalls++; }

// A core keyboard and pointer with a small US-like keymap, made the way
// the back end makes them; with XKB running when the test installs its
// hooks first.
class Keyboard : public testing::Test {
 protected:
  void SetUp() override {
    Settings::Reset();
    inputInfo = {};
    InitAtoms();
    InitEvents();
    controlCalls = 0;
  }
  void TearDown() override {
    CloseDownDevices();
    CloseDownEvents();
    FreeAllAtoms();
  }

  void Make() {
    keyboard = AddInputDevice(NoDeviceProc, true);
    pointer = AddInputDevice(NoDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    RegisterPointerDevice(pointer);
    std::vector<KeySym> syms((255 - 8 + 1) * 2, 0);
    auto row = [&](KeyCode key, KeySym a, KeySym b) {
      syms[(key - 8) * 2] = a;
      syms[(key - 8) * 2 + 1] = b;
    };
    row(kKeyA, 'a', 'A');
    row(kShiftL, 0xffe1, 0);    // Shift_L
    row(kControlL, 0xffe3, 0);  // Control_L
    row(kCapsLock, 0xffe5, 0);  // Caps_Lock
    KeySymsRec keys{syms.data(), 8, 255, 2};
    modifiers[kShiftL] = ShiftMask;
    modifiers[kControlL] = ControlMask;
    modifiers[kCapsLock] = LockMask;
    ASSERT_TRUE(InitKeyboardDeviceStruct(keyboard, &keys, modifiers, nullptr, CountingControl));
    const uint8_t map[4] = {0, 1, 2, 3};
    ASSERT_TRUE(InitPointerDeviceStruct(pointer, map, 3, nullptr, nullptr, 0));
  }

  void Feed(int type, int key) {
    xEvent e{};
    e.u.u.type = static_cast<uint8_t>(type);
    e.u.u.detail = static_cast<uint8_t>(key);
    e.u.keyButtonPointer.time = ++time;
    keyboard->processInputProc(&e, keyboard, 1);
  }

  uint8_t modifiers[256] = {};
  DeviceIntPtr keyboard = nullptr;
  DeviceIntPtr pointer = nullptr;
  uint32_t time = 1000;
};

std::string Name(XkbAtom atom) {
  const char* name = NameForAtom(atom);
  return name ? name : "";
}

TEST_F(Keyboard, WithoutXkbTheCorePathsRunAlone) {
  Make();
  EXPECT_EQ(keyboard->key->xkbInfo, nullptr);
  EXPECT_EQ(keyboard->processInputProc, CoreProcessKeyboardEvent);
  EXPECT_EQ(pointer->processInputProc, CoreProcessPointerEvent);
  EXPECT_EQ(keyboard->kbdfeed->CtrlProc, CountingControl);
  EXPECT_EQ(controlCalls, 1);
  EXPECT_EQ(XkbEventFilter, nullptr);
  Feed(KeyPress, kCapsLock);
  Feed(KeyRelease, kCapsLock);
  EXPECT_EQ(keyboard->key->state, 0);
}

TEST_F(Keyboard, WithoutAKeymapFileTheBuiltInKeymapIsUsed) {
  XkbInstallDeviceHooks();
  Make();
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->device, keyboard);
  EXPECT_EQ(info->dfltPtrDelta, 1);
  const XkbKeymap* desc = info->desc;
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->minKeyCode, 8);
  EXPECT_EQ(desc->maxKeyCode, 255);

  ASSERT_NE(desc->map, nullptr);
  ASSERT_EQ(desc->map->numTypes, 9);
  const char* typeNames[] = {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD",     "PC_BREAK",
                             "PC_SYSRQ",  "CTRL+ALT",  "THREE_LEVEL", "SHIFT+ALT"};
  const int levels[] = {1, 2, 2, 2, 2, 2, 2, 3, 2};
  for (int t = 0; t < 9; t++) {
    EXPECT_EQ(Name(desc->map->types[t].name), typeNames[t]);
    EXPECT_EQ(desc->map->types[t].numLevels, levels[t]) << typeNames[t];
  }
  const XkbKeyType& alphabetic = desc->map->types[2];
  // Shift and Lock each choose the capital's level, and no entry names the
  // first level: clients that look for the modifiers of a level find none
  // for the lowercase letter.
  ASSERT_EQ(alphabetic.mapCount, 2);
  for (int e = 0; e < 2; e++) {
    EXPECT_TRUE(alphabetic.map[e].active) << e;
    EXPECT_EQ(alphabetic.map[e].level, 1) << e;
  }
  EXPECT_EQ(alphabetic.map[0].mods.mask, ShiftMask);
  EXPECT_EQ(alphabetic.map[1].mods.mask, LockMask);
  EXPECT_EQ(alphabetic.preserve, nullptr);
  EXPECT_EQ(Name(alphabetic.levelNames[1]), "Caps");
  // KEYPAD's NumLock entry waits for NumLock to be bound to a modifier.
  EXPECT_FALSE(desc->map->types[3].map[1].active);
  EXPECT_TRUE(desc->map->types[3].map[0].active);

  ASSERT_NE(desc->compat, nullptr);
  EXPECT_EQ(desc->compat->numSI, 69);
  EXPECT_EQ(desc->compat->symInterpret[13].sym, 0xff7eu);  // Mode_switch
  EXPECT_EQ(desc->compat->symInterpret[13].act.type, XkbSA_SetGroup);
  EXPECT_EQ(desc->compat->symInterpret[67].sym, 0u);
  EXPECT_EQ(desc->compat->symInterpret[67].act.type, XkbSA_LockMods);
  EXPECT_EQ(desc->compat->groups[0].vmods, 0);
  for (int g = 1; g < 4; g++) EXPECT_EQ(desc->compat->groups[g].vmods, 1 << 3) << g;

  ASSERT_NE(desc->ctrls, nullptr);
  EXPECT_EQ(desc->ctrls->enabledCtrls, 0x13a1u);
  EXPECT_EQ(desc->ctrls->numGroups, 1);

  EXPECT_EQ(std::memcmp(desc->map->modmap, modifiers, 256), 0);

  ASSERT_NE(desc->names, nullptr);
  EXPECT_EQ(Name(desc->names->keycodes), "unknown");
  EXPECT_EQ(Name(desc->names->geometry), "unknown");
  EXPECT_EQ(Name(desc->names->vmods[0]), "NumLock");
  EXPECT_EQ(Name(desc->names->vmods[1]), "Alt");
  EXPECT_EQ(desc->names->vmods[2], 0u);
  EXPECT_EQ(Name(desc->names->vmods[3]), "ModeSwitch");
  EXPECT_EQ(Name(desc->names->indicators[0]), "Caps Lock");
  EXPECT_EQ(Name(desc->names->indicators[5]), "Group 2");
  // Every key has the name the rules' PC models give its key code, each
  // name once: a keymap read back names each key it binds.
  ASSERT_NE(desc->names->keys, nullptr);
  auto keyName = [&](int key) {
    const char* name = desc->names->keys[key].name;
    return std::string(name, strnlen(name, 4));
  };
  const std::pair<int, const char*> named[] = {{8, "MDSW"}, {9, "ESC"},  {kKeyA, "AC01"}, {50, "LFSH"},
                                               {66, "CAPS"}, {94, "LSGT"}, {113, "RALT"},  {255, "I7F"}};
  for (auto [key, name] : named) EXPECT_EQ(keyName(key), name) << key;
  std::set<std::string> names;
  for (int key = desc->minKeyCode; key <= desc->maxKeyCode; key++) {
    const std::string name(desc->names->keys[key].name, 4);
    EXPECT_NE(name[0], '\0') << key;
    EXPECT_TRUE(names.insert(name).second) << key << " " << name;
  }

  ASSERT_NE(desc->indicators, nullptr);
  EXPECT_EQ(desc->indicators->physIndicators, 0x7u);
  EXPECT_EQ(desc->indicators->maps[0].flags, XkbIM_NoExplicit);
  EXPECT_EQ(desc->indicators->maps[0].whichMods, XkbIM_UseLocked);
  EXPECT_EQ(desc->indicators->maps[0].mods.realMods, LockMask);

  // The core keysym table keeps the rows the keymap was derived from.
  EXPECT_EQ(keyboard->key->curKeySyms.map[(kKeyA - 8) * keyboard->key->curKeySyms.mapWidth], KeySym{'a'});
}

TEST_F(Keyboard, AKeymapFileThatCannotBeReadLeavesTheBuiltInKeymap) {
  std::string name = "/nonexistent/keymap.xkm";
  XkbInitialMap = name.data();
  XkbInstallDeviceHooks();
  StderrCapture log;
  Make();
  const std::string said = log.Take();
  XkbInitialMap = nullptr;
  EXPECT_NE(said.find("Error opening keymap file /nonexistent/keymap.xkm, reverting to defaults\n"), std::string::npos)
      << said;
  ASSERT_NE(XkbInfoOf(keyboard), nullptr);
  EXPECT_EQ(XkbInfoOf(keyboard)->desc->map->numTypes, 9);
  EXPECT_EQ(XkbInfoOf(keyboard)->desc->compat->numSI, 69);
}

TEST_F(Keyboard, XkbTakesTheDevicesEventAndControlProcedures) {
  XkbInstallDeviceHooks();
  Make();
  EXPECT_NE(keyboard->processInputProc, CoreProcessKeyboardEvent);
  EXPECT_NE(pointer->processInputProc, CoreProcessPointerEvent);
  EXPECT_NE(XkbEventFilter, nullptr);
  // XKB's control procedure runs, and calls the back end's.
  EXPECT_EQ(keyboard->kbdfeed->CtrlProc, XkbDDXKeybdCtrlProc);
  EXPECT_EQ(XkbInfoOf(keyboard)->kbdProc, CountingControl);
  EXPECT_EQ(controlCalls, 1);
  EXPECT_TRUE(XkbInfoOf(keyboard)->desc->ctrls->enabledCtrls & XkbRepeatKeysMask);
  EXPECT_TRUE(XkbFinishDeviceInit(keyboard));
  // Closing the generation's devices takes the hooks away.
  CloseDownDevices();
  EXPECT_EQ(xkbDeviceHooks, nullptr);
  EXPECT_EQ(XkbEventFilter, nullptr);
}

// The core state after each key, under XKB's actions: a modifier key sets
// its modifier while held; Caps Lock locks until tapped again.
TEST_F(Keyboard, KeyEventsChangeTheStateThroughXkbsActions) {
  XkbInstallDeviceHooks();
  Make();
  struct Step {
    int type, key;
    uint16_t state;
  };
  const Step steps[] = {
      {KeyPress, kShiftL, ShiftMask},   {KeyPress, kKeyA, ShiftMask},       {KeyRelease, kKeyA, ShiftMask},
      {KeyRelease, kShiftL, 0},         {KeyPress, kCapsLock, LockMask},    {KeyRelease, kCapsLock, LockMask},
      {KeyPress, kKeyA, LockMask},      {KeyRelease, kKeyA, LockMask},      {KeyPress, kControlL, LockMask | ControlMask},
      {KeyRelease, kControlL, LockMask}, {KeyPress, kCapsLock, LockMask},   {KeyRelease, kCapsLock, 0},
  };
  for (const Step& s : steps) {
    Feed(s.type, s.key);
    EXPECT_EQ(keyboard->key->state, s.state) << (s.type == KeyPress ? "press " : "release ") << s.key;
  }
}

// ---- Rules names and the keymap-file library's hooks ----------------------------------------

std::string RulesValue() {
  std::string value(XkbRulesPropValue(nullptr), '?');
  XkbRulesPropValue(value.data());
  return value;
}

TEST(XkbRules, TheRulesPropertyHoldsFiveStrings) {
  EXPECT_EQ(RulesValue(), std::string("rules\0\0\0\0\0", 10));
  XkbRulesNames defaults{};
  EXPECT_STREQ(XkbGetRulesDflts(&defaults), "rules");
  EXPECT_STREQ(defaults.model, "dflt");
  EXPECT_STREQ(defaults.layout, "us");
  EXPECT_EQ(defaults.variant, nullptr);

  const XkbRulesNames used{"pc105", "us", nullptr, "ctrl:nocaps"};
  XkbSetRulesUsed(&used);
  EXPECT_EQ(RulesValue(), std::string("rules\0pc105\0us\0\0ctrl:nocaps\0", 28));
  XkbSetRulesDflts("base", "macintosh", nullptr, nullptr, nullptr);
  EXPECT_STREQ(XkbGetRulesDflts(&defaults), "base");
  EXPECT_STREQ(defaults.model, "macintosh");
  EXPECT_STREQ(defaults.layout, "us");
  EXPECT_EQ(RulesValue().substr(0, 5), std::string("base\0", 5));
}

TEST(XkbLibraryHooks, StringsAndAtoms) {
  InitAtoms();
  EXPECT_EQ(_XkbDupString(nullptr), nullptr);
  char* copy = _XkbDupString("evdev");
  EXPECT_STREQ(copy, "evdev");
  Xfree(copy);
  EXPECT_EQ(XkbInternAtom(nullptr, nullptr, false), 0u);
  EXPECT_EQ(XkbInternAtom(nullptr, "HW_NEVER_MADE", true), 0u);
  const XkbAtom made = XkbInternAtom(nullptr, "HW_MADE", false);
  EXPECT_NE(made, 0u);
  EXPECT_EQ(XkbInternAtom(nullptr, "HW_MADE", true), made);
  FreeAllAtoms();
}

}  // namespace

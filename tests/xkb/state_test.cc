// The keyboard state XKB keeps and the core protocol's view of the keymap:
// group wrapping, clamping and redirection; the derived modifier and
// compatibility fields; case conversion; the core keysym table, modifier
// map and modifier key map rebuilt from the keymap; the way back from the
// core tables, and a core mapping request on a keyboard without XKB
// state; controls and the small utilities; the device look-ups of the
// requests.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/os_test_support.h"
#include "dix/atom.h"
#include "extensions/input/xkb/xkbinit.h"
#include "windows/events/events.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbdevice.h"
#include "extensions/input/xkb/xkbkeymap.h"
#include "tests/xkb/state_keyboard.h"

namespace {

constexpr uint8_t Shift = 0x1, Lock = 0x2, Control = 0x4, Mod1 = 0x8, Mod2 = 0x10, Mod3 = 0x20;

// ---- Groups -------------------------------------------------------------------------------

TEST(XkbGroups, AdjustWrapsClampsAndRedirectsIntoRange) {
  struct Case {
    int group;
    int numGroups;
    uint8_t wrap;
    int expected;
  };
  const uint8_t clamp = XkbClampIntoRange;
  const uint8_t redirectTo1 = XkbRedirectIntoRange | 0x10;
  const uint8_t redirectTo3 = XkbRedirectIntoRange | 0x30;
  const Case cases[] = {
      {1, 2, XkbWrapIntoRange, 1},   {2, 2, XkbWrapIntoRange, 0},  {5, 3, XkbWrapIntoRange, 2},
      {255, 2, XkbWrapIntoRange, 1}, {255, 3, XkbWrapIntoRange, 0}, {-1, 3, XkbWrapIntoRange, 2},
      {-7, 2, XkbWrapIntoRange, 1},  {4, 2, 0xc0, 0},        {3, 2, 0xc0, 1},
      {3, 2, clamp, 1},              {-2, 2, clamp, 0},             {9, 4, clamp, 3},
      {3, 2, redirectTo1, 1},        {-1, 2, redirectTo1, 1},       {3, 2, redirectTo3, 0},
      {-1, 3, redirectTo3, 0},
      // A keymap without groups, and a group count beyond four, still give
      // one of the four groups.
      {3, 0, XkbWrapIntoRange, 0},   {-1, 0, clamp, 0},             {6, 9, XkbWrapIntoRange, 2},
      {7, 9, clamp, 3},              {5, 200, redirectTo3, 3},
  };
  for (const Case& c : cases) {
    XkbControls ctrls{};
    ctrls.numGroups = static_cast<uint8_t>(c.numGroups);
    ctrls.groupsWrap = c.wrap;
    EXPECT_EQ(XkbAdjustGroup(c.group, &ctrls), c.expected)
        << "group " << c.group << " of " << c.numGroups << " wrap " << int{c.wrap};
  }
}

struct StateCase {
  const char* name;
  int numGroups;
  uint8_t wrap;
  uint16_t base, latched;
  uint8_t locked;
  uint8_t expectedLocked, expectedGroup;
};

TEST(XkbDerivedState, TheEffectiveGroupIsTheSumBroughtIntoRange) {
  const StateCase cases[] = {
      {"lock by -1 from group 0, two groups", 2, XkbWrapIntoRange, 0, 0, 255, 1, 1},
      {"lock by -1 from group 0, three groups", 3, XkbWrapIntoRange, 0, 0, 255, 0, 0},
      {"clamped sum of 3 over two groups", 2, XkbClampIntoRange, 1, 1, 1, 1, 1},
      {"base -1 set by a key, wrapped", 2, XkbWrapIntoRange, 0xffff, 0, 0, 0, 1},
      {"latched and locked in range", 4, XkbWrapIntoRange, 0, 1, 2, 2, 3},
      {"redirected to group 2", 3, XkbRedirectIntoRange | 0x20, 3, 0, 0, 0, 2},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandKeyboard kb;
    kb.ctrls.numGroups = static_cast<uint8_t>(c.numGroups);
    kb.ctrls.groupsWrap = c.wrap;
    kb.info.state.base_group = c.base;
    kb.info.state.latched_group = c.latched;
    kb.info.state.locked_group = c.locked;
    XkbComputeDerivedState(&kb.info);
    EXPECT_EQ(kb.info.state.locked_group, c.expectedLocked);
    EXPECT_EQ(kb.info.state.group, c.expectedGroup);
  }
}

TEST(XkbDerivedState, ModifiersLookupGrabAndCompatibilityFields) {
  struct Case {
    const char* name;
    uint8_t base, latched, locked;
    uint8_t internal, ignoreLock;
    bool ignoreGroupLock;
    uint8_t lockedGroup;
    // mods, lookup, grab, compat state, compat lookup, compat grab
    uint8_t mods, lookup, grab, compat, compatLookup, compatGrab;
  };
  // Group 1 reports Mod3 to old clients, group 0 nothing.
  const Case cases[] = {
      {"plain", Shift, Control, Lock, 0, 0, false, 0, 0x7, 0x7, 0x7, 0x7, 0x7, 0x7},
      {"internal modifiers hidden from lookups", Shift, 0, Mod1, Mod1, 0, false, 0, 0x9, 0x1, 0x1, 0x9, 0x1, 0x1},
      {"locked ignore-lock modifier left out of grabs", Shift, 0, Lock, 0, Lock, false, 0, 0x3, 0x3, 0x1, 0x3, 0x3,
       0x1},
      {"set ignore-lock modifier kept in grabs", Lock, 0, 0, 0, Lock, false, 0, 0x2, 0x2, 0x2, 0x2, 0x2, 0x2},
      {"group 2 adds its compatibility modifiers", Shift, 0, 0, 0, 0, false, 1, 0x1, 0x1, 0x1, 0x21, 0x21, 0x21},
      {"ignoreGroupLock grabs use the base group", Shift, 0, 0, 0, 0, true, 1, 0x1, 0x1, 0x1, 0x21, 0x21, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandKeyboard kb;
    kb.ctrls.numGroups = 2;
    kb.ctrls.internal.mask = c.internal;
    kb.ctrls.ignoreLock.mask = c.ignoreLock;
    if (c.ignoreGroupLock) kb.ctrls.enabledCtrls |= XkbIgnoreGroupLockMask;
    kb.compat.groups[1].mask = Mod3;
    XkbState& s = kb.info.state;
    s.base_mods = c.base;
    s.latched_mods = c.latched;
    s.locked_mods = c.locked;
    s.locked_group = c.lockedGroup;
    XkbComputeDerivedState(&kb.info);
    EXPECT_EQ(s.mods, c.mods);
    EXPECT_EQ(s.lookup_mods, c.lookup);
    EXPECT_EQ(s.grab_mods, c.grab);
    EXPECT_EQ(s.compat_state, c.compat);
    EXPECT_EQ(s.compat_lookup_mods, c.compatLookup);
    EXPECT_EQ(s.compat_grab_mods, c.compatGrab);
  }
}

// The base group is a sum of the groups keys set: it need not name a
// group. Under ignoreGroupLock the grab state reads the base group's
// compatibility map, brought into range like the effective group.
TEST(XkbDerivedState, ABaseGroupOutOfRangeReadsOnlyTheFourCompatibilityMaps) {
  struct Case {
    int numGroups;
    uint16_t base;
    uint8_t expectedCompatGrab;
  };
  const Case cases[] = {
      {2, 5, Mod2},        // 5 wraps to group 1
      {4, 4, Shift},       // 4 wraps to group 0
      {3, 0xffff, Shift},  // read as 255, wraps to group 0
      {4, 0x107, Mod3},    // read as 7, wraps to group 3
  };
  for (const Case& c : cases) {
    HandKeyboard kb;
    auto* compat = static_cast<XkbKeymapCompat*>(Xcalloc(sizeof(XkbKeymapCompat)));
    compat->groups[0].mask = Shift;
    compat->groups[1].mask = Mod2;
    compat->groups[2].mask = Control;
    compat->groups[3].mask = Mod3;
    kb.keymap.compat = compat;
    kb.ctrls.numGroups = static_cast<uint8_t>(c.numGroups);
    kb.ctrls.enabledCtrls = XkbIgnoreGroupLockMask;
    kb.info.state.base_group = c.base;
    XkbComputeDerivedState(&kb.info);
    EXPECT_EQ(kb.info.state.compat_grab_mods, c.expectedCompatGrab) << "base group " << c.base;
    Xfree(compat);
  }
}

TEST(XkbDerivedState, CompatStateFollowsTheCurrentGroup) {
  HandKeyboard kb;
  kb.ctrls.numGroups = 2;
  kb.compat.groups[1].mask = Mod3;
  kb.info.state.mods = kb.info.state.lookup_mods = kb.info.state.grab_mods = Shift;
  kb.info.state.group = 1;
  XkbComputeCompatState(&kb.info);
  EXPECT_EQ(kb.info.state.compat_state, Shift | Mod3);
  EXPECT_EQ(kb.info.state.compat_lookup_mods, Shift | Mod3);
  EXPECT_EQ(kb.info.state.compat_grab_mods, Shift | Mod3);
}

TEST(XkbDerivedState, ChangedFlagsNameEachFieldThatDiffers) {
  struct Case {
    void (*change)(XkbState&);
    unsigned bit;
  };
  const Case cases[] = {
      {[](XkbState& s) { s.mods = 1; }, XkbModifierStateMask},
      {[](XkbState& s) { s.base_mods = 1; }, XkbModifierBaseMask},
      {[](XkbState& s) { s.latched_mods = 1; }, XkbModifierLatchMask},
      {[](XkbState& s) { s.locked_mods = 1; }, XkbModifierLockMask},
      {[](XkbState& s) { s.group = 1; }, XkbGroupStateMask},
      {[](XkbState& s) { s.base_group = 1; }, XkbGroupBaseMask},
      {[](XkbState& s) { s.latched_group = 1; }, XkbGroupLatchMask},
      {[](XkbState& s) { s.locked_group = 1; }, XkbGroupLockMask},
      {[](XkbState& s) { s.compat_state = 1; }, XkbCompatStateMask},
      {[](XkbState& s) { s.grab_mods = 1; }, XkbGrabModsMask},
      {[](XkbState& s) { s.compat_grab_mods = 1; }, XkbCompatGrabModsMask},
      {[](XkbState& s) { s.lookup_mods = 1; }, XkbLookupModsMask},
      {[](XkbState& s) { s.compat_lookup_mods = 1; }, XkbCompatLookupModsMask},
      {[](XkbState& s) { s.ptr_buttons = 1; }, XkbPointerButtonMask},
  };
  const XkbState before{};
  unsigned all = 0;
  XkbState everything{};
  for (const Case& c : cases) {
    XkbState after{};
    c.change(after);
    c.change(everything);
    EXPECT_EQ(XkbStateChangedFlags(&before, &after), c.bit);
    all |= c.bit;
  }
  EXPECT_EQ(XkbStateChangedFlags(&before, &before), 0u);
  EXPECT_EQ(XkbStateChangedFlags(&before, &everything), all);
  EXPECT_EQ(all, 0x3fffu);
}

// ---- Case conversion and modifier masks ---------------------------------------------------

TEST(XkbConvertCase, EachPageConvertsItsLettersAndLeavesTheRest) {
  struct Case {
    XkbKeySym sym, lower, upper;
  };
  const Case cases[] = {
      {0x41, 0x61, 0x41},    {0x7a, 0x7a, 0x5a},    {0xc0, 0xe0, 0xc0},    {0xd7, 0xd7, 0xd7},
      {0xdf, 0xdf, 0xdf},    {0xde, 0xfe, 0xde},    {0xfe, 0xfe, 0xde},    {0xf7, 0xf7, 0xf7},
      {0xff, 0xff, 0xff},    {0x31, 0x31, 0x31},    {0x1a1, 0x1b1, 0x1a1}, {0x1b1, 0x1b1, 0x1a1},
      {0x1a5, 0x1b5, 0x1a5}, {0x1a7, 0x1a7, 0x1a7}, {0x1bf, 0x1bf, 0x1af}, {0x1c8, 0x1e8, 0x1c8},
      {0x1fe, 0x1fe, 0x1de}, {0x2a6, 0x2b6, 0x2a6}, {0x2a9, 0x2a9, 0x2a9}, {0x2bc, 0x2bc, 0x2ac},
      {0x2c5, 0x2e5, 0x2c5}, {0x2e0, 0x2e0, 0x2e0}, {0x3a3, 0x3b3, 0x3a3}, {0x3bd, 0x3bf, 0x3bd},
      {0x3bf, 0x3bf, 0x3bd}, {0x3be, 0x3be, 0x3be}, {0x3de, 0x3fe, 0x3de}, {0x6b3, 0x6a3, 0x6b3},
      {0x6a3, 0x6a3, 0x6b3}, {0x6e1, 0x6c1, 0x6e1}, {0x6c1, 0x6c1, 0x6e1}, {0x6b0, 0x6b0, 0x6b0},
      {0x7a1, 0x7b1, 0x7a1}, {0x7b6, 0x7b6, 0x7b6}, {0x7ba, 0x7ba, 0x7ba}, {0x7bb, 0x7bb, 0x7ab},
      {0x7c1, 0x7e1, 0x7c1}, {0x7f3, 0x7f3, 0x7f3}, {0x7f9, 0x7f9, 0x7d9}, {0x4a1, 0x4a1, 0x4a1},
      {0x800, 0x800, 0x800}, {0xff0d, 0xff0d, 0xff0d}, {0x10000e1, 0x10000e1, 0x10000e1},
  };
  for (const Case& c : cases) {
    XkbKeySym lower = 1, upper = 1;
    XkbConvertCase(c.sym, &lower, &upper);
    EXPECT_EQ(lower, c.lower) << std::hex << c.sym;
    EXPECT_EQ(upper, c.upper) << std::hex << c.sym;
  }
}

TEST(XkbVirtualMods, MaskIsTheBindingsOfTheVirtualModifiers) {
  HandKeyboard kb;
  kb.server.vmods[0] = Mod2;
  kb.server.vmods[3] = Mod1;
  kb.server.vmods[15] = Control;
  EXPECT_EQ(XkbMaskForVMask(&kb.keymap, 0), 0u);
  EXPECT_EQ(XkbMaskForVMask(&kb.keymap, 0x1), Mod2);
  EXPECT_EQ(XkbMaskForVMask(&kb.keymap, 0x8009), Mod2 | Mod1 | Control);
  EXPECT_EQ(XkbMaskForVMask(&kb.keymap, 0x2), 0u);
  kb.keymap.server = nullptr;
  EXPECT_EQ(XkbMaskForVMask(&kb.keymap, 0x1), 0u);
}

TEST(XkbVirtualMods, ActionKeyModsForModifierAndISOLockActionsOnly) {
  struct Case {
    const char* name;
    XkbKeyAction action;
    unsigned mods;
    uint8_t mask, real;
  };
  // Virtual modifier 0 is bound to Mod2.
  const Case cases[] = {
      {"SetMods with modifier-map modifiers", {XkbSA_SetMods, {XkbSA_UseModMapMods, 0, 0, 0, 0}}, Mod1, Mod1, Mod1},
      {"LatchMods keeps its own", {XkbSA_LatchMods, {0, Shift, Shift, 0, 0}}, Mod1, Shift, Shift},
      {"LockMods adds its virtual modifiers", {XkbSA_LockMods, {XkbSA_UseModMapMods, 0, 0, 0, 1}}, Lock, Lock | Mod2,
       Lock},
      {"LockMods with only virtual modifiers", {XkbSA_LockMods, {0, 0, 0, 0, 1}}, Lock, Mod2, 0},
      {"ISOLock", {XkbSA_ISOLock, {XkbSA_UseModMapMods, 0, 0, 0, 0, 0, 1}}, Shift, Shift | Mod2, Shift},
      {"SetGroup untouched", {XkbSA_SetGroup, {XkbSA_GroupAbsolute, 1, 0, 0, 1}}, Shift, 1, 0},
  };
  HandKeyboard kb;
  kb.server.vmods[0] = Mod2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XkbKeyAction action = c.action;
    XkbSetActionKeyMods(&kb.keymap, &action, c.mods);
    EXPECT_EQ(action.data[1], c.mask);
    EXPECT_EQ(action.data[2], c.real);
  }
}

// ---- The core description -----------------------------------------------------------------

constexpr XkbKeySym a = 0x61, A = 0x41, b = 0x62, B = 0x42, c = 0x63, C = 0x43, d = 0x64, D = 0x44;
constexpr XkbKeySym e = 0x65, E = 0x45, F = 0x46;

TEST(XkbCoreDescription, EachKeysGroupsAndLevelsInTheCoreOrder) {
  struct Case {
    const char* name;
    std::initializer_list<std::vector<XkbKeySym>> groups;
    std::vector<KeySym> row;  // the core row of a table of that width
  };
  const Case cases[] = {
      {"no groups", {}, {}},
      {"one level", {{a}}, {a, 0}},
      {"two levels", {{a, A}}, {a, A}},
      {"two groups", {{a, A}, {b, B}}, {a, A, b, B}},
      {"two groups, one level each", {{a}, {b}}, {a, 0, b, 0}},
      {"one group of four levels: 3 and 4 also where group 2 goes", {{a, A, b, B}}, {a, A, b, B, b, B}},
      {"one group of three levels", {{a, A, b}}, {a, A, 0, 0, b}},
      {"three-level groups", {{a, A, b}, {c, C, d}}, {a, A, c, C, b, d}},
      {"group 2 of three levels", {{a, A}, {c, C, d}}, {a, A, c, C, d}},
      {"four groups", {{a, A}, {b, B}, {c, C}, {d, D}}, {a, A, b, B, c, C, d, D}},
      {"three groups, wide first", {{a, A, b, B}, {c}, {e, E}}, {a, A, c, 0, b, B, e, E}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    HandKeyboard kb(8, 8);
    kb.SetKey(8, tc.groups);
    kb.MakeCoreTable(8, 8, 2);
    XkbUpdateCoreDescription(&kb.device, false);
    EXPECT_EQ(kb.key.curKeySyms.mapWidth, static_cast<int>(tc.row.size()));
    if (tc.row.empty()) {
      EXPECT_EQ(kb.key.curKeySyms.map, nullptr);
    } else {
      EXPECT_EQ(kb.CoreRowOf(8), tc.row);
    }
  }
}

TEST(XkbCoreDescription, TheWidestKeySetsTheWidthAndTheSixWideCopyAppliesToEveryKey) {
  HandKeyboard kb(8, 11);
  kb.SetKey(8, {{a, A, b, B}});       // one group of four levels
  kb.SetKey(9, {{c, C}});             // two levels
  kb.SetKey(10, {{e, E, 0, F}});      // level 3 empty
  kb.SetKey(11, {{a, A}, {0, 0, c}});  // group 2 without its first two levels
  kb.MakeCoreTable(8, 11, 4);
  XkbUpdateCoreDescription(&kb.device, false);
  ASSERT_EQ(kb.key.curKeySyms.mapWidth, 6);
  EXPECT_EQ(kb.CoreRowOf(8), (std::vector<KeySym>{a, A, b, B, b, B}));
  EXPECT_EQ(kb.CoreRowOf(9), (std::vector<KeySym>{c, C, 0, 0, 0, 0}));
  EXPECT_EQ(kb.CoreRowOf(10), (std::vector<KeySym>{e, E, 0, F, 0, F}));
  // The copy looks only at the positions, whatever group they hold.
  EXPECT_EQ(kb.CoreRowOf(11), (std::vector<KeySym>{a, A, c, 0, c, 0}));
}

TEST(XkbCoreDescription, ModifierMapAndModifierKeyMapComeFromTheKeymap) {
  HandKeyboard kb(8, 20);
  for (int k = 8; k <= 20; k++) kb.SetKey(k, {{a}});
  kb.map.modmap[10] = Shift;
  kb.map.modmap[12] = Shift | Control;
  kb.map.modmap[15] = Shift;
  kb.map.modmap[20] = Mod1;
  kb.key.modifierMap[9] = Lock;  // the core's old binding goes
  kb.MakeCoreTable(8, 20, 1);
  XkbUpdateCoreDescription(&kb.device, false);
  EXPECT_EQ(kb.key.modifierMap[9], 0);
  EXPECT_EQ(kb.key.modifierMap[12], Shift | Control);
  ASSERT_EQ(kb.key.maxKeysPerModifier, 3);
  const std::vector<KeyCode> keyMap(kb.key.modifierKeyMap, kb.key.modifierKeyMap + 8 * 3);
  EXPECT_EQ(keyMap, (std::vector<KeyCode>{10, 12, 15, 0, 0, 0, 12, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0}));
  // No key bound to a modifier: no modifier key map.
  std::fill(kb.map.modmap, kb.map.modmap + 21, 0);
  XkbUpdateCoreDescription(&kb.device, false);
  EXPECT_EQ(kb.key.maxKeysPerModifier, 0);
  EXPECT_EQ(kb.key.modifierKeyMap, nullptr);
}

TEST(XkbCoreDescription, KeyRangesResizeOrCopyTheOverlap) {
  // The keymap has keys 8-12; the core table 10-15.
  auto build = [](HandKeyboard& kb) {
    for (int k = 8; k <= 12; k++) kb.SetKey(k, {{a + static_cast<XkbKeySym>(k), A + static_cast<XkbKeySym>(k)}});
    kb.MakeCoreTable(10, 15, 2);
    for (int k = 13; k <= 15; k++) kb.CoreRow(k)[0] = 0x100 + k;
  };
  {
    HandKeyboard kb(8, 12);
    build(kb);
    XkbUpdateCoreDescription(&kb.device, true);
    EXPECT_EQ(kb.key.curKeySyms.minKeyCode, 8);
    EXPECT_EQ(kb.key.curKeySyms.maxKeyCode, 12);
    for (int k = 8; k <= 12; k++) EXPECT_EQ(kb.CoreRowOf(k), (std::vector<KeySym>{a + k, A + k})) << k;
  }
  {
    HandKeyboard kb(8, 12);
    build(kb);
    XkbUpdateCoreDescription(&kb.device, false);
    EXPECT_EQ(kb.key.curKeySyms.minKeyCode, 10);
    EXPECT_EQ(kb.key.curKeySyms.maxKeyCode, 15);
    for (int k = 10; k <= 12; k++) EXPECT_EQ(kb.CoreRowOf(k), (std::vector<KeySym>{a + k, A + k})) << k;
    // Keys the keymap lacks keep their rows while the width stays.
    for (int k = 13; k <= 15; k++) EXPECT_EQ(kb.CoreRowOf(k), (std::vector<KeySym>{0x100u + k, 0})) << k;
  }
}

TEST(XkbCoreDescription, ADeviceWithoutXkbStateIsLeftAlone) {
  HandKeyboard kb(8, 8);
  kb.key.xkbInfo = nullptr;
  kb.MakeCoreTable(8, 8, 2);
  kb.CoreRow(8)[0] = a;
  XkbUpdateCoreDescription(&kb.device, true);
  EXPECT_EQ(kb.CoreRowOf(8), (std::vector<KeySym>{a, 0}));
}

// ---- From the core tables back ------------------------------------------------------------

TEST(XkbDescActions, VirtualModifierBindingsAreRebuiltFromTheModifierMap) {
  HandKeyboard kb(8, 40);
  kb.server.vmodmap[9] = 0x1;   // vmod 0 (NumLock)
  kb.server.vmodmap[11] = 0x3;  // vmods 0 and 1
  kb.map.modmap[9] = Mod2;
  kb.map.modmap[11] = Mod1;
  kb.server.vmods[1] = Mod1;  // already bound so
  kb.server.vmods[5] = Mod3;  // mapped by no key: kept
  XkbChanges changes{};
  changes.map.changed = XkbModifierMapMask;
  XkbUpdateDescActions(&kb.keymap, 10, 3, &changes);
  EXPECT_EQ(kb.server.vmods[0], Mod2 | Mod1);
  EXPECT_EQ(kb.server.vmods[1], Mod1);
  EXPECT_EQ(kb.server.vmods[5], Mod3);
  EXPECT_EQ(changes.map.changed, XkbModifierMapMask | XkbVirtualModsMask | XkbKeyActionsMask);
  EXPECT_EQ(changes.map.vmods, 0x1);
  EXPECT_EQ(changes.map.firstKeyAct, 10);
  EXPECT_EQ(changes.map.nKeyActs, 3);

  // Without a modifier or virtual-modifier map change the bindings stay;
  // the key range widens the one recorded.
  kb.map.modmap[9] = 0;
  XkbChanges later{};
  later.map.changed = XkbKeyActionsMask;
  later.map.firstKeyAct = 30;
  later.map.nKeyActs = 1;
  XkbUpdateDescActions(&kb.keymap, 12, 60, &later);
  EXPECT_EQ(kb.server.vmods[0], Mod2 | Mod1);
  EXPECT_EQ(later.map.vmods, 0);
  EXPECT_EQ(later.map.firstKeyAct, 12);
  EXPECT_EQ(later.map.nKeyActs, 40 - 12 + 1) << "cut at the keymap's last key";
}

TEST(XkbDescActions, UpdateActionsTakesTheFeedbacksRepeatBitsAndGivesBackChanges) {
  HandKeyboard kb(8, 20);
  kb.feedback.ctrl.autoRepeats[1] = 0x5a;
  unsigned check = 7;
  XkbChanges changes{};
  XkbCause cause{};
  kbdCtrlProcCalls = 0;
  XkbUpdateActions(&kb.device, 8, 3, &changes, &check, &cause);
  EXPECT_EQ(check, 0u);
  EXPECT_EQ(kb.ctrls.perKeyRepeat[1], 0x5a);
  EXPECT_EQ(kbdCtrlProcCalls, 0) << "no per-key repeat change";
  // A per-key repeat change goes back to the feedback and its procedure.
  changes.ctrls.changedCtrls = XkbPerKeyRepeatMask;
  XkbUpdateActions(&kb.device, 8, 3, &changes, &check, &cause);
  EXPECT_EQ(kbdCtrlProcCalls, 1);
}

// A keymap from the keymap family, with the canonical key types and a
// compatibility map of the kinds the built-in one has.
struct FamilyKeymap {
  XkbKeymap* keymap = SrvXkbAllocKeyboard();

  FamilyKeymap() {
    keymap->minKeyCode = 8;
    keymap->maxKeyCode = 255;
    EXPECT_EQ(SrvXkbAllocClientMap(keymap, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, 4), Success);
    EXPECT_EQ(SrvXkbInitCanonicalKeyTypes(keymap, 0xf, 0), Success);
    EXPECT_EQ(SrvXkbAllocServerMap(keymap, XkbAllServerInfoMask, 0), Success);
    EXPECT_EQ(SrvXkbAllocControls(keymap), Success);
    keymap->ctrls->numGroups = 1;
    EXPECT_EQ(SrvXkbAllocCompatMap(keymap, XkbAllCompatMask, 4), Success);
    const XkbSymInterpret interpretations[] = {
        // Mode_switch: set group 2; the key maps virtual modifier 3.
        {0xff7e, 0, XkbSI_AnyOfOrNone | XkbSI_LevelOneOnly, 0xff, 3, {XkbSA_SetGroup, {XkbSA_ClearLocks, 1}}},
        // KP_1: move the pointer left and down, repeating.
        {0xffb1, XkbSI_AutoRepeat, XkbSI_AnyOfOrNone, 0xff, XkbNoModifier, {XkbSA_MovePtr, {0, 0xff, 0xff, 0, 1}}},
        // Any key bound to Lock alone locks it; any other modifier key sets its modifiers.
        {0, 0, XkbSI_Exactly, Lock, XkbNoModifier, {XkbSA_LockMods, {0, Lock, Lock}}},
        {0, 0, XkbSI_AnyOf, 0xff, XkbNoModifier, {XkbSA_SetMods, {XkbSA_ClearLocks | XkbSA_UseModMapMods}}},
    };
    std::copy(std::begin(interpretations), std::end(interpretations), keymap->compat->symInterpret);
    keymap->compat->numSI = std::size(interpretations);
    for (int g = 1; g < XkbNumKbdGroups; g++) keymap->compat->groups[g].vmods = 1 << 3;
  }
  ~FamilyKeymap() { SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true); }
};

// A US layout the way the back end builds it: four keysyms a key (alone,
// Shift, Option, Shift and Option), keypad keys, Escape and modifier keys.
TEST(XkbCoreRoundTrip, AUsLayoutComesBackFromTheKeymapUnchanged) {
  constexpr KeySym Escape = 0xff1b, Shift_L = 0xffe1, Caps_Lock = 0xffe5, Mode_switch = 0xff7e;
  constexpr KeySym KP_1 = 0xffb1, KP_Home = 0xff95, KP_7 = 0xffb7;
  struct Row {
    int key;
    std::vector<KeySym> syms;
    uint8_t modifiers;
  };
  const Row rows[] = {
      {8, {a, A, 0xe5, 0xc5}, 0},             // a A aring Aring
      {9, {0x73, 0x53, 0xdf, 0}, 0},          // s S ssharp
      {10, {0x31, 0x21, 0xa1, 0x1002044}, 0},  // 1 exclam exclamdown fraction
      {11, {0x32, 0x40, 0x1002122, 0x1002020}, 0},
      {12, {KP_1, 0, 0, 0}, 0},
      {13, {KP_Home, KP_7, 0, 0}, 0},
      {14, {Escape, 0, 0, 0}, 0},
      {15, {Shift_L, 0, 0, 0}, Shift},
      {16, {Caps_Lock, 0, 0, 0}, Lock},
      {17, {Mode_switch, 0, 0, 0}, Mod1},
      {18, {0x20, 0, 0xa0, 0}, 0},  // space, nobreakspace
  };
  HandKeyboard kb;
  FamilyKeymap family;
  kb.info.desc = family.keymap;
  XkbKeymap* keymap = family.keymap;
  kb.MakeCoreTable(8, 255, 4);
  for (const Row& row : rows) {
    std::copy(row.syms.begin(), row.syms.end(), kb.CoreRow(row.key));
    kb.key.modifierMap[row.key] = row.modifiers;
  }
  const std::vector<KeySym> before(kb.key.curKeySyms.map, kb.key.curKeySyms.map + 248 * 4);

  // The back end's modifier and keyboard mappings reach the keymap.
  XkbApplyMappingChange(&kb.device, 0, 8, 248, nullptr);
  XkbApplyMappingChange(&kb.device, 1, 8, 248, nullptr);
  struct Expected {
    int key, groups, type0, type1;
  };
  const Expected types[] = {{8, 2, XkbAlphabeticIndex, XkbAlphabeticIndex},
                            {9, 2, XkbAlphabeticIndex, XkbOneLevelIndex},
                            {10, 2, XkbTwoLevelIndex, XkbTwoLevelIndex},
                            {12, 1, XkbOneLevelIndex, -1},
                            {13, 1, XkbKeypadIndex, -1},
                            {14, 1, XkbOneLevelIndex, -1},
                            {17, 1, XkbOneLevelIndex, -1}};
  for (const Expected& e : types) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(XkbKeyNumGroups(keymap, e.key), e.groups);
    EXPECT_EQ(XkbKeySymMapOf(keymap, e.key).ktIndex[0], e.type0);
    if (e.groups > 1) {
      EXPECT_EQ(XkbKeySymMapOf(keymap, e.key).ktIndex[1], e.type1);
    }
  }
  // The compatibility map gave the keys their actions, bound Mode_switch's
  // virtual modifier and so the groups' compatibility modifiers.
  EXPECT_EQ(XkbKeyActionEntry(keymap, 15, 0, 0)->type, XkbSA_SetMods);
  EXPECT_EQ(XkbKeyActionEntry(keymap, 15, 0, 0)->data[1], Shift);
  EXPECT_EQ(XkbKeyActionEntry(keymap, 16, 0, 0)->type, XkbSA_LockMods);
  EXPECT_EQ(XkbKeyActionEntry(keymap, 17, 0, 0)->type, XkbSA_SetGroup);
  EXPECT_EQ(XkbKeyActionEntry(keymap, 12, 0, 0)->type, XkbSA_MovePtr);
  EXPECT_FALSE(XkbKeyHasActions(keymap, 8));
  EXPECT_EQ(keymap->server->vmodmap[17], 1 << 3);
  EXPECT_EQ(keymap->server->vmods[3], Mod1);
  EXPECT_EQ(keymap->compat->groups[1].mask, Mod1);
  // Which keys repeat reached the keyboard feedback.
  for (int key : {8, 12, 14}) EXPECT_TRUE(BitIsOn(kb.feedback.ctrl.autoRepeats, key)) << key;
  for (int key : {15, 16, 17}) EXPECT_FALSE(BitIsOn(kb.feedback.ctrl.autoRepeats, key)) << key;

  // And back: the same core table.
  XkbUpdateCoreDescription(&kb.device, false);
  ASSERT_EQ(kb.key.curKeySyms.mapWidth, 4);
  const std::vector<KeySym> after(kb.key.curKeySyms.map, kb.key.curKeySyms.map + 248 * 4);
  for (const Row& row : rows) EXPECT_EQ(kb.CoreRowOf(row.key), row.syms) << row.key;
  EXPECT_EQ(after, before);
  EXPECT_EQ(kb.key.modifierMap[16], Lock);
  kb.info.desc = &kb.keymap;
}

// ---- Controls and small utilities ----------------------------------------------------------

TEST(XkbControlsSwitching, EnableDisableRecordsTheChangeOnce) {
  struct Case {
    uint32_t before;
    unsigned long change, values;
    bool result;
    uint32_t after;
  };
  const Case cases[] = {
      {0x1, 0x2, 0x2, true, 0x3},
      {0x3, 0x2, 0x0, true, 0x1},
      {0x3, 0x2, 0x2, false, 0x3},
      {0x1, 0x0, 0xff, false, 0x1},
      {0x0, 0x6, 0x4, true, 0x4},
  };
  for (const Case& c : cases) {
    HandKeyboard kb;
    kb.ctrls.enabledCtrls = c.before;
    XkbChanges changes{};
    EXPECT_EQ(XkbEnableDisableControls(&kb.info, c.change, c.values, &changes, nullptr), c.result);
    EXPECT_EQ(kb.ctrls.enabledCtrls, c.after);
    EXPECT_EQ(changes.ctrls.enabledCtrlsChanges, c.before ^ c.after);
    EXPECT_EQ(changes.ctrls.changedCtrls, c.before != c.after ? XkbControlsEnabledMask : 0u);
  }
  // Switching back and forth leaves no change recorded.
  HandKeyboard kb;
  XkbChanges changes{};
  XkbEnableDisableControls(&kb.info, 0x10, 0x10, &changes, nullptr);
  XkbEnableDisableControls(&kb.info, 0x10, 0x00, &changes, nullptr);
  EXPECT_EQ(changes.ctrls.enabledCtrlsChanges, 0u);
  EXPECT_EQ(changes.ctrls.changedCtrls, 0u);
}

TEST(XkbControlsSwitching, SecondaryEffectsRecomputeTheStateAndReportWhatChanged) {
  HandKeyboard kb;
  kb.info.state.locked_mods = Lock;
  XkbChanges changes{};
  XkbCheckSecondaryEffects(&kb.info, 0x4, &changes, nullptr);
  EXPECT_EQ(kb.info.state.mods, Lock);
  EXPECT_EQ(changes.stateChanges, XkbModifierStateMask | XkbCompatStateMask | XkbGrabModsMask |
                                      XkbCompatGrabModsMask | XkbLookupModsMask | XkbCompatLookupModsMask);
  XkbChanges none{};
  XkbCheckSecondaryEffects(&kb.info, 0x4, &none, nullptr);
  EXPECT_EQ(none.stateChanges, 0);
}

TEST(XkbControlsSwitching, RepeatKeysControlAndPerKeyBits) {
  HandKeyboard kb;
  kb.ctrls.enabledCtrls = XkbRepeatKeysMask | XkbSlowKeysMask;
  XkbSetRepeatKeys(&kb.device, -1, false);
  EXPECT_EQ(kb.ctrls.enabledCtrls, XkbSlowKeysMask);
  XkbSetRepeatKeys(&kb.device, -1, true);
  EXPECT_EQ(kb.ctrls.enabledCtrls, XkbSlowKeysMask | XkbRepeatKeysMask);
  kb.feedback.ctrl.autoRepeats[4] = 0x81;
  kb.feedback.ctrl.autoRepeats[5] = 0xff;
  XkbSetRepeatKeys(&kb.device, 38, true);  // byte 4
  EXPECT_EQ(kb.ctrls.perKeyRepeat[4], 0x81);
  EXPECT_EQ(kb.ctrls.perKeyRepeat[5], 0);
  // Keys outside the key codes and devices without XKB are left alone.
  XkbSetRepeatKeys(&kb.device, 256, true);
  XkbSetRepeatKeys(&kb.device, -2, true);
  kb.key.xkbInfo = nullptr;
  XkbSetRepeatKeys(&kb.device, -1, false);
  EXPECT_EQ(kb.ctrls.enabledCtrls, XkbSlowKeysMask | XkbRepeatKeysMask);
}

TEST(XkbKeyUtilities, PhysicalLockingKeyAndExplicitAutoRepeat) {
  HandKeyboard kb(8, 100);
  XkbSetPhysicalLockingKey(&kb.device, 66);
  EXPECT_EQ(kb.server.behaviors[66].type, XkbKB_Lock | XkbKB_Permanent);
  StderrCapture capture;
  XkbSetPhysicalLockingKey(&kb.device, 101);
  XkbSetPhysicalLockingKey(&kb.device, 7);
  EXPECT_EQ(capture.Take(), "Internal Error!  Bad XKB info in SetPhysicalLockingKey\n"
                            "Internal Error!  Bad XKB info in SetPhysicalLockingKey\n");

  XkbDisableComputedAutoRepeats(&kb.device, 30);
  EXPECT_EQ(kb.server.explicitComponents[30], XkbExplicitAutoRepeatMask);
  XkbDisableComputedAutoRepeats(&kb.device, 200);  // beyond the keymap: nothing
}

TEST(XkbKeyUtilities, NoGeometryIsKnownYet) {
  HandKeyboard kb;
  bool shouldFree = false;
  EXPECT_EQ(XkbLookupNamedGeometry(&kb.device, 0, &shouldFree), nullptr);
  EXPECT_TRUE(shouldFree);
}

// ---- Device look-up ------------------------------------------------------------------------

TEST(XkbDeviceLookup, CoreNamesIdsAndMissingClasses) {
  HandKeyboard keyboard(8, 255, 0);
  DeviceIntRec pointer{};
  pointer.id = 1;
  ButtonClassRec buttons{};
  pointer.button = &buttons;
  DeviceIntRec leds{};  // an extension device with only LEDs
  leds.id = 2;
  LedFeedbackRec ledFeedback{};
  leds.leds = &ledFeedback;
  DeviceIntRec bell{};  // and one with only a bell
  bell.id = 3;
  BellFeedbackRec bellFeedback{};
  bell.bell = &bellFeedback;
  ScopedDevices devices({&keyboard.device, &pointer, &leds, &bell}, &pointer);

  using Lookup = DeviceIntPtr (*)(int, int*);
  struct Case {
    const char* name;
    Lookup lookup;
    int id;
    DeviceIntPtr expected;
    int error;  // when none
  };
  const Case cases[] = {
      {"any: core keyboard", _XkbLookupAnyDevice, 0x100, &keyboard.device, 0},
      {"any: core pointer", _XkbLookupAnyDevice, 0x200, &pointer, 0},
      {"any: by id", _XkbLookupAnyDevice, 2, &leds, 0},
      {"any: no such id", _XkbLookupAnyDevice, 9, nullptr, 0xff},
      {"any: other spec", _XkbLookupAnyDevice, 0x300, nullptr, 0xff},
      {"keyboard", _XkbLookupKeyboard, 0x100, &keyboard.device, 0},
      {"keyboard by id", _XkbLookupKeyboard, 0, &keyboard.device, 0},
      {"pointer is no keyboard", _XkbLookupKeyboard, 0x200, nullptr, 0xfe},
      {"keyboard lookup of a missing device", _XkbLookupKeyboard, 7, nullptr, 0xff},
      {"buttons", _XkbLookupButtonDevice, 0x200, &pointer, 0},
      {"keyboard has no buttons", _XkbLookupButtonDevice, 0x100, nullptr, 0xfe},
      {"LEDs: keyboard feedback", _XkbLookupLedDevice, 0x100, &keyboard.device, 0},
      {"LEDs: LED feedback", _XkbLookupLedDevice, 2, &leds, 0},
      {"LEDs: the pointer has none", _XkbLookupLedDevice, 1, nullptr, 0xfe},
      {"bell: keyboard feedback", _XkbLookupBellDevice, 0, &keyboard.device, 0},
      {"bell: bell feedback", _XkbLookupBellDevice, 3, &bell, 0},
      {"bell: LEDs only", _XkbLookupBellDevice, 2, nullptr, 0xfe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_EQ(c.lookup(c.id, &error), c.expected);
    EXPECT_EQ(error, c.error);
  }
  // A keyboard without XKB state is no XKB keyboard.
  keyboard.key.xkbInfo = nullptr;
  int error = 0;
  EXPECT_EQ(_XkbLookupKeyboard(0x100, &error), nullptr);
  EXPECT_EQ(error, 0xfe);
}

// ---- Core mapping requests ------------------------------------------------------------------

// A keyboard the device layer made before XKB ran: the core tables alone.
class CoreMappingRequests : public testing::Test {
 protected:
  void SetUp() override {
    inputInfo = {};
    InitAtoms();
    InitEvents();
    keyboard = AddInputDevice(NoDeviceProc, true);
    RegisterKeyboardDevice(keyboard);
    std::vector<KeySym> syms((255 - 8 + 1) * 2, 0);
    syms[(20 - 8) * 2] = 0xffe5;  // Caps_Lock
    syms[(21 - 8) * 2] = 'a';
    syms[(21 - 8) * 2 + 1] = 'A';
    KeySymsRec keys{syms.data(), 8, 255, 2};
    ASSERT_TRUE(InitKeyClassDeviceStruct(keyboard, &keys, modifiers));
    // XKB starts now: its close frees what the test makes.
    XkbInstallDeviceHooks();
  }
  void TearDown() override {
    CloseDownDevices();
    CloseDownEvents();
    FreeAllAtoms();
  }
  static int NoDeviceProc(DeviceIntPtr, int) { return Success; }

  uint8_t modifiers[256] = {};
  DeviceIntPtr keyboard = nullptr;
};

TEST_F(CoreMappingRequests, AModifierMappingOnAKeyboardWithoutXkbStateMakesItFirst) {
  ASSERT_EQ(XkbInfoOf(keyboard), nullptr);
  keyboard->key->modifierMap[20] = Lock;
  XkbApplyMappingChange(keyboard, 0, 8, 248, nullptr);
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->desc->map->modmap[20], Lock);
  EXPECT_EQ(XkbKeyActionEntry(info->desc, 20, 0, 0)->type, XkbSA_LockMods);
  EXPECT_EQ(XkbKeySymMapOf(info->desc, 21).ktIndex[0], XkbAlphabeticIndex);
}

}  // namespace

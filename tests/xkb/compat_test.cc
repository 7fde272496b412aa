// Virtual modifier bindings and what follows them, key types chosen from
// core keysym rows, changing a key's types, and the compatibility map that
// gives keys their actions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "extensions/input/xkb/xkbchanges.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbkeymap.h"
#include "os/os.h"

namespace hwtest {
namespace {

constexpr uint8_t kShift = 0x01, kLock = 0x02, kControl = 0x04, kMod1 = 0x08, kMod2 = 0x10;

// Keysyms the tests use.
constexpr XkbKeySym XK_a = 0x61, XK_A = 0x41, XK_b = 0x62, XK_B = 0x42, XK_1 = 0x31, XK_exclam = 0x21;
constexpr XkbKeySym XK_Escape = 0xff1b, XK_KP_Home = 0xff95, XK_KP_7 = 0xffb7, XK_Num_Lock = 0xff7f;
constexpr XkbKeySym XK_Caps_Lock = 0xffe5, XK_Shift_L = 0xffe1;

struct KeymapDeleter {
  void operator()(XkbKeymap* k) const { SrvXkbFreeKeyboard(k, 0, true); }
};
using KeymapPtr = std::unique_ptr<XkbKeymap, KeymapDeleter>;

XkbKeyAction ModAction(uint8_t type, uint8_t flags, uint8_t realMods, uint16_t vmods) {
  XkbKeyAction a{type, {flags, realMods, realMods}};
  XkbSetModActionVMods(a, vmods);
  return a;
}

XkbKeyAction IsoAction(uint8_t realMods, uint16_t vmods) {
  XkbKeyAction a{XkbSA_ISOLock, {0, realMods, realMods}};
  XkbSetISOActionVMods(a, vmods);
  return a;
}

// A keymap for keys 8-30 with the canonical types (KEYPAD using virtual
// modifier 0), every action-part array, controls, indicators and room for
// interpretations.
class XkbCompat : public testing::Test {
 protected:
  void SetUp() override {
    keymap.reset(SrvXkbAllocKeyboard());
    ASSERT_NE(keymap, nullptr);
    keymap->minKeyCode = 8;
    keymap->maxKeyCode = 30;
    ASSERT_EQ(SrvXkbAllocClientMap(k(), XkbAllClientInfoMask, 4), Success);
    ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(k(), 0xf, 0), Success);
    ASSERT_EQ(SrvXkbAllocServerMap(k(), XkbAllServerInfoMask, 0), Success);
    ASSERT_EQ(SrvXkbAllocControls(k()), Success);
    ASSERT_EQ(SrvXkbAllocIndicatorMaps(k()), Success);
    ASSERT_EQ(SrvXkbAllocCompatMap(k(), XkbAllCompatMask, 8), Success);
  }
  XkbKeymap* k() { return keymap.get(); }

  // Gives a key one group of the given type holding syms.
  void SetKey(int key, int type, std::vector<XkbKeySym> syms) {
    int width = static_cast<int>(syms.size());
    XkbKeySym* slot = SrvXkbResizeKeySyms(k(), key, width);
    ASSERT_NE(slot, nullptr);
    std::copy(syms.begin(), syms.end(), slot);
    XkbKeySymMap& m = k()->map->keySymMap[key];
    m.groupInfo = XkbSetGroupInfo(1, 0, 0);
    m.width = static_cast<uint8_t>(width);
    m.ktIndex[0] = static_cast<uint8_t>(type);
  }

  void AddInterpretation(const XkbSymInterpret& si) {
    XkbKeymapCompat* c = k()->compat;
    ASSERT_EQ(SrvXkbAllocCompatMap(k(), XkbSymInterpMask, c->numSI + 1), Success);
    c->symInterpret[c->numSI++] = si;
  }

  bool Repeats(int key) { return k()->ctrls->perKeyRepeat[key / 8] & (1 << (key % 8)); }

  KeymapPtr keymap;
  XkbChanges changes{};
};

// ---- Virtual modifiers ------------------------------------------------------------------

TEST_F(XkbCompat, VirtualModsToReal) {
  unsigned real = 99;
  EXPECT_FALSE(SrvXkbVirtualModsToReal(nullptr, 1, &real));
  k()->server->vmods[0] = kMod2;
  k()->server->vmods[3] = kMod1;
  k()->server->vmods[15] = kControl;
  struct Case {
    unsigned vmods, real;
  } cases[] = {{0, 0},         {0x1, kMod2},          {0x2, 0},
               {0x9, kMod2 | kMod1}, {0x8000, kControl}, {0xffff, kMod2 | kMod1 | kControl}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SrvXkbVirtualModsToReal(k(), c.vmods, &real)) << c.vmods;
    EXPECT_EQ(real, c.real) << c.vmods;
  }
  KeymapPtr bare(SrvXkbAllocKeyboard());
  EXPECT_TRUE(SrvXkbVirtualModsToReal(bare.get(), 0, &real));
  EXPECT_EQ(real, 0u);
  EXPECT_FALSE(SrvXkbVirtualModsToReal(bare.get(), 1, &real));  // no action part
}

TEST_F(XkbCompat, ActionMasksFollowTheirVirtualModifiers) {
  k()->server->vmods[1] = kMod1;
  k()->server->vmods[2] = kMod2;
  struct Case {
    XkbKeyAction action;
    unsigned changed;
    bool recomputed;
    uint8_t mask;
  } cases[] = {
      {ModAction(XkbSA_SetMods, 0, kShift, 0x2), 0x2, true, kShift | kMod1},
      {ModAction(XkbSA_LatchMods, 0, 0, 0x6), 0x4, true, kMod1 | kMod2},
      {ModAction(XkbSA_LockMods, 0, kLock, 0x2), 0x4, false, kLock},
      {IsoAction(kShift, 0x2), 0x2, true, kShift | kMod1},
      // Only a change of the action's own virtual modifiers counts.
      {IsoAction(kShift, 0x2), 0x4, false, kShift},
      {IsoAction(kShift, 0), 0xffff, false, kShift},
      {XkbKeyAction{XkbSA_SetGroup, {0, 1}}, 0xffff, false, 1},
  };
  for (Case& c : cases) {
    EXPECT_EQ(SrvXkbUpdateActionVirtualMods(k(), &c.action, c.changed), c.recomputed) << int{c.action.type};
    EXPECT_EQ(c.action.data[1], c.mask) << int{c.action.type};
  }
}

TEST_F(XkbCompat, BindingKeypadVirtualModifierActivatesItsEntry) {
  XkbKeyType& keypad = k()->map->types[XkbKeypadIndex];
  ASSERT_EQ(keypad.mapCount, 2);
  EXPECT_FALSE(keypad.map[1].active);
  k()->server->vmods[0] = kMod2;
  EXPECT_FALSE(SrvXkbApplyVirtualModChanges(k(), 0x1, &changes));  // only key types changed
  EXPECT_TRUE(keypad.map[1].active);
  EXPECT_EQ(keypad.map[1].mods.mask, kMod2);
  EXPECT_EQ(keypad.map[1].level, 1);
  EXPECT_EQ(keypad.mods.mask, kShift | kMod2);
  EXPECT_TRUE(keypad.map[0].active);
  EXPECT_EQ(keypad.map[0].mods.mask, kShift);
  EXPECT_TRUE(changes.map.changed & XkbKeyTypesMask);
  EXPECT_EQ(changes.map.firstType, XkbKeypadIndex);
  EXPECT_EQ(changes.map.nTypes, 1);

  // Unbound again, the entry can no longer match.
  k()->server->vmods[0] = 0;
  SrvXkbApplyVirtualModChanges(k(), 0x1, nullptr);
  EXPECT_FALSE(keypad.map[1].active);
}

TEST_F(XkbCompat, VirtualModChangesReachControlsIndicatorsGroupsAndActions) {
  k()->ctrls->internal = {0, kLock, 0x2};
  k()->ctrls->ignoreLock = {0, 0, 0x4};
  k()->indicators->maps[5].mods = {0, 0, 0x2};
  k()->compat->groups[2] = {0, 0, 0x2};
  SetKey(12, XkbOneLevelIndex, {XK_Shift_L});
  SetKey(20, XkbOneLevelIndex, {XK_Caps_Lock});
  ASSERT_NE(SrvXkbResizeKeyActions(k(), 12, 1), nullptr);
  XkbKeyActionsPtr(k(), 12)[0] = IsoAction(0, 0x2);
  ASSERT_NE(SrvXkbResizeKeyActions(k(), 20, 1), nullptr);
  XkbKeyActionsPtr(k(), 20)[0] = ModAction(XkbSA_LockMods, 0, kLock, 0x8);

  k()->server->vmods[1] = kMod1;
  EXPECT_TRUE(SrvXkbApplyVirtualModChanges(k(), 0x2, &changes));
  EXPECT_EQ(k()->ctrls->internal.mask, kLock | kMod1);
  EXPECT_EQ(changes.ctrls.changedCtrls, XkbInternalModsMask);  // ignore-lock uses vmod 2
  EXPECT_EQ(k()->indicators->maps[5].mods.mask, kMod1);
  EXPECT_EQ(changes.indicators.mapChanges, 1u << 5);
  EXPECT_EQ(k()->compat->groups[2].mask, kMod1);
  EXPECT_EQ(changes.compat.changedGroups, 1 << 2);
  EXPECT_EQ(XkbKeyActionsPtr(k(), 12)[0].data[1], kMod1);
  EXPECT_EQ(XkbKeyActionsPtr(k(), 20)[0].data[1], kLock);  // its vmod 3 did not change
  EXPECT_TRUE(changes.map.changed & XkbKeyActionsMask);
  EXPECT_EQ(changes.map.firstKeyAct, 12);
  EXPECT_EQ(changes.map.nKeyActs, 1);

  // The same bindings again change nothing that is reported.
  XkbChanges again{};
  EXPECT_FALSE(SrvXkbApplyVirtualModChanges(k(), 0x2, &again));
  EXPECT_EQ(again.ctrls.changedCtrls, 0u);
  EXPECT_FALSE(SrvXkbApplyVirtualModChanges(k(), 0, &again));
  EXPECT_FALSE(SrvXkbApplyVirtualModChanges(nullptr, 1, &again));
}

// ---- Canonical types --------------------------------------------------------------------

TEST(XkbCanonicalTypes, Layout) {
  KeymapPtr k(SrvXkbAllocKeyboard());
  EXPECT_EQ(SrvXkbInitCanonicalKeyTypes(k.get(), 0, 0), BadMatch);
  EXPECT_EQ(SrvXkbInitCanonicalKeyTypes(nullptr, 0xf, 0), BadMatch);
  ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(k.get(), 0xf, -1), Success);
  ASSERT_GE(k->map->numTypes, 4);
  const XkbKeyType* t = k->map->types;
  EXPECT_EQ(t[0].numLevels, 1);
  EXPECT_EQ(t[0].mapCount, 0);
  EXPECT_EQ(t[1].numLevels, 2);
  EXPECT_EQ(t[1].mods.mask, kShift);
  ASSERT_EQ(t[1].mapCount, 1);
  EXPECT_EQ(t[1].map[0].level, 1);
  EXPECT_EQ(t[2].mods.mask, kShift | kLock);
  ASSERT_EQ(t[2].mapCount, 2);
  EXPECT_EQ(t[2].preserve, nullptr);
  EXPECT_EQ(t[2].map[1].mods.mask, kLock);
  EXPECT_EQ(t[2].map[1].level, 1);  // the capital's, as Shift
  EXPECT_EQ(t[3].mods.vmods, 0);
  EXPECT_EQ(t[3].mapCount, 1);  // no keypad virtual modifier
  for (int i = 0; i < 4; i++) EXPECT_EQ(t[i].name, 0u) << i;

  // Only the asked-for slots are written.
  ASSERT_EQ(SrvXkbInitCanonicalKeyTypes(k.get(), 0x8, 5), Success);
  EXPECT_EQ(t[3].mods.vmods, 1 << 5);
  ASSERT_EQ(t[3].mapCount, 2);
  EXPECT_EQ(t[3].map[1].mods.vmods, 1 << 5);
  EXPECT_FALSE(t[3].map[1].active);
  EXPECT_EQ(t[2].mapCount, 2);
}

// ---- Core rows to XKB symbols -----------------------------------------------------------

struct CoreCase {
  const char* what;
  std::vector<XkbKeySym> core;
  unsigned protectedGroups;
  std::vector<int> typesIn;  // for protected groups
  int groups;
  std::vector<int> types;            // of the groups returned
  std::vector<XkbKeySym> syms;       // the first entries of the output
};

void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.what; }

class XkbCoreTranslation : public XkbCompat, public testing::WithParamInterface<CoreCase> {};

TEST_P(XkbCoreTranslation, TypesAndSymbols) {
  const CoreCase& c = GetParam();
  // Type 4 has three levels.
  ASSERT_NE(SrvXkbAddKeyType(k(), 1, 0, false, 3), nullptr);
  int types[4] = {};
  for (size_t i = 0; i < c.typesIn.size(); i++) types[i] = c.typesIn[i];
  std::vector<XkbKeySym> out(XkbMaxSymsPerKey, 0xdead);
  int groups = SrvXkbKeyTypesForCoreSymbols(k(), static_cast<int>(c.core.size()), c.core.data(), c.protectedGroups,
                                            types, out.data());
  ASSERT_EQ(groups, c.groups);
  for (size_t g = 0; g < c.types.size(); g++) EXPECT_EQ(types[g], c.types[g]) << "group " << g;
  for (size_t i = 0; i < c.syms.size(); i++) EXPECT_EQ(out[i], c.syms[i]) << "symbol " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, XkbCoreTranslation,
    testing::Values(
        CoreCase{"letter", {XK_a, XK_A}, 0, {}, 1, {XkbAlphabeticIndex}, {XK_a, XK_A}},
        CoreCase{"lower letter alone", {XK_a, 0}, 0, {}, 1, {XkbAlphabeticIndex}, {XK_a, XK_A}},
        CoreCase{"upper letter alone", {XK_A}, 0, {}, 1, {XkbAlphabeticIndex}, {XK_a, XK_A}},
        CoreCase{"digit", {XK_1, XK_exclam}, 0, {}, 1, {XkbTwoLevelIndex}, {XK_1, XK_exclam}},
        CoreCase{"keypad", {XK_KP_Home, XK_KP_7}, 0, {}, 1, {XkbKeypadIndex}, {XK_KP_Home, XK_KP_7}},
        CoreCase{"one level", {XK_Escape}, 0, {}, 1, {XkbOneLevelIndex}, {XK_Escape}},
        CoreCase{"two groups", {XK_a, XK_A, XK_b, XK_B}, 0, {}, 2, {XkbAlphabeticIndex, XkbAlphabeticIndex},
                 {XK_a, XK_A, XK_b, XK_B}},
        CoreCase{"repeated group", {XK_a, XK_A, XK_a, XK_A}, 0, {}, 1, {XkbAlphabeticIndex}, {XK_a, XK_A}},
        CoreCase{"nothing", {0, 0}, 0, {}, 0, {}, {}},
        CoreCase{"no row", {}, 0, {}, 0, {}, {}},
        CoreCase{"empty second group repeats the first", {XK_Escape, 0, 0, 0, XK_b}, 0, {}, 3,
                 {XkbOneLevelIndex, XkbOneLevelIndex, XkbAlphabeticIndex}, {XK_Escape, 0, XK_Escape, 0, XK_b, XK_B}},
        // A protected first group keeps its type; the second is not
        // folded into it.
        CoreCase{"protected group", {XK_a, XK_A, XK_a, XK_A}, 0x1, {XkbTwoLevelIndex}, 2,
                 {XkbTwoLevelIndex, XkbAlphabeticIndex}, {XK_a, XK_A, XK_a, XK_A}},
        CoreCase{"protected second group", {XK_a, XK_A, XK_a, XK_A}, 0x2, {0, XkbAlphabeticIndex}, 2,
                 {XkbAlphabeticIndex, XkbAlphabeticIndex}, {XK_a, XK_A, XK_a, XK_A}},
        // A protected third group keeps an otherwise empty group.
        CoreCase{"protected third group", {XK_1, XK_exclam}, 0x4, {0, 0, XkbOneLevelIndex}, 3,
                 {XkbTwoLevelIndex, XkbTwoLevelIndex, XkbOneLevelIndex}, {XK_1, XK_exclam, XK_1, XK_exclam}},
        // With a group three levels wide, the repeated group 1 still
        // lands at group 2's place.
        CoreCase{"empty second group in a wide row", {XK_a, XK_A, 0, 0, XK_1, XK_exclam, XK_b}, 0x4, {0, 0, 4}, 3,
                 {XkbAlphabeticIndex, XkbAlphabeticIndex, 4}, {XK_a, XK_A, 0, XK_a, XK_A, 0, XK_1, XK_exclam, XK_b}},
        CoreCase{"empty second group of a protected type in a wide row", {XK_a, XK_A, 0, 0, XK_1, XK_exclam, XK_b},
                 0x5, {XkbAlphabeticIndex, 0, 4}, 3, {XkbAlphabeticIndex, XkbAlphabeticIndex, 4},
                 {XK_a, XK_A, 0, XK_a, XK_A, 0, XK_1, XK_exclam, XK_b}},
        CoreCase{"all one level", {XK_Escape, 0, XK_Num_Lock, 0}, 0, {}, 2, {XkbOneLevelIndex, XkbOneLevelIndex},
                 {XK_Escape, XK_Num_Lock}}),
    [](const testing::TestParamInfo<CoreCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// ---- Changing a key's types -------------------------------------------------------------

TEST_F(XkbCompat, ChangeTypesOfKeyRefusals) {
  const int two[4] = {XkbTwoLevelIndex, XkbTwoLevelIndex, XkbTwoLevelIndex, XkbTwoLevelIndex};
  const int bad[4] = {XkbTwoLevelIndex, 4, 0, 0};
  struct Case {
    int key, groups;
    unsigned mask;
    const int* types;
  } cases[] = {
      {7, 1, 0x1, two}, {31, 1, 0x1, two}, {10, 1, 0x0, two}, {10, 5, 0xf, two},
      {10, -1, 0xf, two}, {10, 1, 0x1, nullptr}, {10, 2, 0x3, bad},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SrvXkbChangeTypesOfKey(k(), c.key, c.groups, c.mask, c.types, nullptr), BadMatch)
        << c.key << " " << c.groups << " " << c.mask;
}

TEST_F(XkbCompat, ChangeTypesOfKeyKeepsSymbolsAndActions) {
  SetKey(10, XkbTwoLevelIndex, {XK_1, XK_exclam});
  ASSERT_NE(SrvXkbResizeKeyActions(k(), 10, 2), nullptr);
  XkbKeyActionsPtr(k(), 10)[1] = ModAction(XkbSA_SetMods, 0, kShift, 0);
  k()->ctrls->numGroups = 1;

  // One group to two: group 1 becomes one level, group 2 two levels.
  const int types[4] = {XkbOneLevelIndex, XkbAlphabeticIndex};
  ASSERT_EQ(SrvXkbChangeTypesOfKey(k(), 10, 2, 0x3, types, &changes.map), Success);
  EXPECT_EQ(XkbKeyNumGroups(k(), 10), 2);
  EXPECT_EQ(XkbKeyGroupsWidth(k(), 10), 2);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[0], XkbOneLevelIndex);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[1], XkbAlphabeticIndex);
  const XkbKeySym* syms = XkbKeySymsPtr(k(), 10);
  EXPECT_EQ(syms[0], XK_1);
  EXPECT_EQ(syms[1], 0u);  // beyond group 1's single level
  EXPECT_EQ(syms[2], 0u);
  EXPECT_EQ(syms[3], 0u);
  const XkbKeyAction* acts = XkbKeyActionsPtr(k(), 10);
  EXPECT_EQ(acts[1].type, XkbSA_NoAction);
  EXPECT_EQ(k()->ctrls->numGroups, 2);
  EXPECT_TRUE(changes.map.changed & XkbKeySymsMask);
  EXPECT_EQ(changes.map.firstKeySym, 10);
  EXPECT_EQ(changes.map.nKeySyms, 1);

  // Groups not in the mask keep their type; a new group takes group 1's.
  const int alpha[4] = {XkbAlphabeticIndex};
  ASSERT_EQ(SrvXkbChangeTypesOfKey(k(), 10, 3, 0x1, alpha, &changes.map), Success);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[1], XkbAlphabeticIndex);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[2], XkbOneLevelIndex);
  EXPECT_EQ(XkbKeySymsPtr(k(), 10)[0], XK_1);
  XkbKeySymsPtr(k(), 10)[1] = XK_exclam;
  ASSERT_EQ(SrvXkbChangeTypesOfKey(k(), 10, 1, 0x1, alpha, nullptr), Success);
  EXPECT_EQ(XkbKeyNumSyms(k(), 10), 2);
  EXPECT_EQ(XkbKeySymsPtr(k(), 10)[0], XK_1);
  EXPECT_EQ(XkbKeySymsPtr(k(), 10)[1], XK_exclam);

  // No groups: the key's symbols are released.
  ASSERT_EQ(SrvXkbChangeTypesOfKey(k(), 10, 0, 0x1, alpha, nullptr), Success);
  EXPECT_EQ(XkbKeyNumGroups(k(), 10), 0);
  EXPECT_EQ(k()->map->keySymMap[10].offset, 0);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[0], XkbOneLevelIndex);

  // A key without groups just gets room.
  ASSERT_EQ(SrvXkbChangeTypesOfKey(k(), 11, 2, 0x3, types, nullptr), Success);
  EXPECT_EQ(XkbKeyNumSyms(k(), 11), 4);
}

// ---- The compatibility map --------------------------------------------------------------

XkbSymInterpret NumLockInterpretation() {
  XkbSymInterpret si{};
  si.sym = XK_Num_Lock;
  si.match = XkbSI_AnyOfOrNone;
  si.mods = 0xff;
  si.virtualMod = 0;
  si.act = ModAction(XkbSA_LockMods, XkbSA_UseModMapMods, 0, 0x1);
  return si;
}

TEST_F(XkbCompat, NumLockGetsLockModsOfItsVirtualModifier) {
  AddInterpretation(NumLockInterpretation());
  SetKey(15, XkbOneLevelIndex, {XK_Num_Lock});
  k()->map->modmap[15] = kMod2;
  k()->ctrls->perKeyRepeat[15 / 8] = 0xff;
  ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 15, &changes));
  ASSERT_TRUE(XkbKeyHasActions(k(), 15));
  const XkbKeyAction& act = XkbKeyActionsPtr(k(), 15)[0];
  EXPECT_EQ(act.type, XkbSA_LockMods);
  EXPECT_EQ(XkbModActionVMods(act), 0x1);
  EXPECT_EQ(act.data[2], kMod2);  // the key's modifier-map modifiers
  EXPECT_EQ(k()->server->vmodmap[15], 0x1);
  EXPECT_FALSE(Repeats(15));
  EXPECT_TRUE(Repeats(14));
  EXPECT_EQ(changes.ctrls.changedCtrls, XkbPerKeyRepeatMask);
  EXPECT_EQ(changes.map.changed & (XkbKeyActionsMask | XkbVirtualModMapMask),
            XkbKeyActionsMask | XkbVirtualModMapMask);
  EXPECT_EQ(changes.map.firstKeyAct, 15);
  EXPECT_EQ(changes.map.firstVModMapKey, 15);
}

TEST_F(XkbCompat, ExplicitComponentsAreKept) {
  AddInterpretation(NumLockInterpretation());
  XkbSymInterpret caps{XK_Caps_Lock, XkbSI_LockingKey, XkbSI_AnyOfOrNone, 0xff, XkbNoModifier,
                       ModAction(XkbSA_LockMods, XkbSA_UseModMapMods, 0, 0)};
  AddInterpretation(caps);
  struct Case {
    uint8_t explicitBits;
    XkbKeySym sym;
    bool actionsKept, repeatKept, behaviorKept, vmodmapKept;
  } cases[] = {
      // Num_Lock's interpretation does not lock: the behaviour stays.
      {0, XK_Num_Lock, false, false, true, false},
      {XkbExplicitInterpretMask, XK_Num_Lock, true, true, true, true},
      {XkbExplicitAutoRepeatMask, XK_Num_Lock, false, true, true, false},
      {XkbExplicitVModMapMask, XK_Num_Lock, false, false, true, true},
      {0, XK_Caps_Lock, false, false, false, false},
      {XkbExplicitBehaviorMask, XK_Caps_Lock, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "explicit " << int{c.explicitBits} << " sym " << c.sym);
    SetKey(15, XkbOneLevelIndex, {c.sym});
    k()->map->modmap[15] = kMod2;
    ASSERT_NE(SrvXkbResizeKeyActions(k(), 15, 1), nullptr);
    const XkbKeyAction before{XkbSA_SetGroup, {0, 2}};
    XkbKeyActionsPtr(k(), 15)[0] = before;
    k()->server->explicitComponents[15] = c.explicitBits;
    k()->server->behaviors[15] = {XkbKB_RadioGroup, 1};
    k()->server->vmodmap[15] = 0x8;
    k()->ctrls->perKeyRepeat[1] = 0xff;
    ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 15, nullptr));
    EXPECT_EQ(XkbKeyActionsPtr(k(), 15)[0].type == before.type, c.actionsKept);
    EXPECT_EQ(Repeats(15), c.repeatKept);  // neither interpretation repeats
    EXPECT_EQ(k()->server->behaviors[15].type == XkbKB_RadioGroup, c.behaviorKept);
    EXPECT_EQ(k()->server->vmodmap[15] == 0x8, c.vmodmapKept);
  }
}

TEST_F(XkbCompat, KeysWithoutInterpretationLoseActionsAndLocking) {
  AddInterpretation(NumLockInterpretation());
  SetKey(16, XkbTwoLevelIndex, {XK_1, XK_exclam});
  ASSERT_NE(SrvXkbResizeKeyActions(k(), 16, 2), nullptr);
  k()->server->behaviors[16].type = XkbKB_Lock;
  ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 16, &changes));
  EXPECT_FALSE(XkbKeyHasActions(k(), 16));
  EXPECT_EQ(k()->server->behaviors[16].type, XkbKB_Default);
  EXPECT_TRUE(Repeats(16));
  EXPECT_EQ(changes.ctrls.changedCtrls, XkbPerKeyRepeatMask);
  EXPECT_EQ(changes.map.changed & (XkbKeyActionsMask | XkbKeyBehaviorsMask), XkbKeyActionsMask | XkbKeyBehaviorsMask);

  KeymapPtr bare(SrvXkbAllocKeyboard());
  EXPECT_FALSE(SrvXkbApplyCompatMapToKey(bare.get(), 16, nullptr));
  EXPECT_FALSE(SrvXkbApplyCompatMapToKey(k(), 31, nullptr));
}

// Which interpretation a symbol gets: every match operation, with the
// modifiers counted at level one only or at every level.
TEST_F(XkbCompat, InterpretationMatching) {
  struct Case {
    uint8_t match, interpMods, keyMods;
    int level;
    bool matches;
  } cases[] = {
      {XkbSI_NoneOf, kShift, kLock, 0, true},
      {XkbSI_NoneOf, kShift, kShift | kLock, 0, false},
      {XkbSI_AnyOfOrNone, kShift, 0, 0, true},
      {XkbSI_AnyOfOrNone, kShift, kShift, 0, true},
      {XkbSI_AnyOfOrNone, kShift, kLock, 0, false},
      {XkbSI_AnyOf, kShift, kShift | kLock, 0, true},
      {XkbSI_AnyOf, kShift, 0, 0, false},
      {XkbSI_AllOf, kShift | kLock, kShift | kLock | kMod1, 0, true},
      {XkbSI_AllOf, kShift | kLock, kShift, 0, false},
      {XkbSI_Exactly, kShift | kLock, kShift | kLock, 0, true},
      {XkbSI_Exactly, kShift | kLock, kShift | kLock | kMod1, 0, false},
      {5, 0, 0, 0, false},
      {0x7f, 0, 0, 0, false},
      // On level two: all modifiers count, unless only level one counts,
      // when the modifiers compared are none.
      {XkbSI_AnyOf, kShift, kShift, 1, true},
      {XkbSI_AnyOf | XkbSI_LevelOneOnly, kShift, kShift, 1, false},
      {XkbSI_AnyOf | XkbSI_LevelOneOnly, kShift, kShift, 0, true},
      {XkbSI_NoneOf | XkbSI_LevelOneOnly, kShift, kShift, 1, true},
      {XkbSI_Exactly | XkbSI_LevelOneOnly, 0, kShift, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "match " << int{c.match} << " mods " << int{c.interpMods} << "/"
                                    << int{c.keyMods} << " level " << c.level);
    k()->compat->numSI = 0;
    XkbSymInterpret si{XK_b, 0, c.match, c.interpMods, XkbNoModifier, ModAction(XkbSA_SetMods, 0, kMod1, 0)};
    AddInterpretation(si);
    std::vector<XkbKeySym> syms = {XK_1, XK_exclam};
    syms[c.level] = XK_b;
    SetKey(17, XkbTwoLevelIndex, syms);
    k()->map->modmap[17] = c.keyMods;
    ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 17, nullptr));
    ASSERT_EQ(XkbKeyHasActions(k(), 17), c.matches);
    if (c.matches) {
      EXPECT_EQ(XkbKeyActionsPtr(k(), 17)[c.level].type, XkbSA_SetMods);
    }
  }
}

TEST_F(XkbCompat, InterpretationNamingTheSymbolWinsOverAnySymbol) {
  XkbSymInterpret any{0, 0, XkbSI_AnyOfOrNone, 0, XkbNoModifier, XkbKeyAction{XkbSA_SetGroup, {0, 1}}};
  XkbSymInterpret named{XK_b, 0, XkbSI_AnyOfOrNone, 0, XkbNoModifier, XkbKeyAction{XkbSA_LockGroup, {0, 1}}};
  XkbSymInterpret noAction{XK_a, 0, XkbSI_AnyOfOrNone, 0, XkbNoModifier, XkbKeyAction{}};
  AddInterpretation(any);
  AddInterpretation(named);
  AddInterpretation(noAction);
  SetKey(18, XkbTwoLevelIndex, {XK_b, XK_exclam});
  ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 18, nullptr));
  EXPECT_EQ(XkbKeyActionsPtr(k(), 18)[0].type, XkbSA_LockGroup);
  EXPECT_EQ(XkbKeyActionsPtr(k(), 18)[1].type, XkbSA_SetGroup);
  // An interpretation that names the symbol but has no action still wins
  // the search; it gives no action.
  SetKey(18, XkbTwoLevelIndex, {XK_a, XK_A});
  ASSERT_TRUE(SrvXkbApplyCompatMapToKey(k(), 18, nullptr));
  EXPECT_EQ(XkbKeyActionsPtr(k(), 18)[0].type, XkbSA_NoAction);
  EXPECT_EQ(XkbKeyActionsPtr(k(), 18)[1].type, XkbSA_SetGroup);
}

// ---- A key range from core rows ---------------------------------------------------------

TEST_F(XkbCompat, UpdateMapFromCoreBindsVirtualModifiers) {
  AddInterpretation(NumLockInterpretation());
  k()->map->modmap[9] = kMod2;
  changes.map.changed = XkbModifierMapMask;
  // Rows from key 8: (a, A), (Num_Lock), (KP_Home, KP_7).
  const XkbKeySym rows[] = {XK_a, XK_A, XK_Num_Lock, 0, XK_KP_Home, XK_KP_7};
  ASSERT_TRUE(SrvXkbUpdateMapFromCore(k(), 8, 3, 2, rows, &changes));
  EXPECT_EQ(k()->map->keySymMap[8].ktIndex[0], XkbAlphabeticIndex);
  EXPECT_EQ(k()->map->keySymMap[9].ktIndex[0], XkbOneLevelIndex);
  EXPECT_EQ(k()->map->keySymMap[10].ktIndex[0], XkbKeypadIndex);
  EXPECT_EQ(XkbKeySymsPtr(k(), 10)[1], XK_KP_7);
  EXPECT_EQ(k()->server->vmods[0], kMod2);
  EXPECT_EQ(changes.map.vmods, 0x1);
  EXPECT_TRUE(k()->map->types[XkbKeypadIndex].map[1].active);
  EXPECT_EQ(changes.map.firstKeySym, 8);
  EXPECT_EQ(changes.map.nKeySyms, 3);
}

// Random core rows, some keys with protected types, through the whole
// translation: every key stays within the arrays and its types.
TEST_F(XkbCompat, RandomCoreRowsKeepTheKeymapConsistent) {
  AddInterpretation(NumLockInterpretation());
  AddInterpretation({0, XkbSI_AutoRepeat, XkbSI_AnyOf | XkbSI_LevelOneOnly, 0xff, 1,
                     ModAction(XkbSA_SetMods, XkbSA_UseModMapMods, 0, 0x2)});
  ASSERT_NE(SrvXkbAddKeyType(k(), 1, 1, false, 3), nullptr);
  ASSERT_NE(SrvXkbAddKeyType(k(), 2, 0, false, 1), nullptr);
  const XkbKeySym pool[] = {0, 0, XK_a, XK_A, XK_b, XK_1, XK_exclam, XK_Escape, XK_KP_Home, XK_KP_7, XK_Num_Lock};
  uint32_t seed = 5;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 300; step++) {
    SCOPED_TRACE(step);
    int width = 1 + static_cast<int>(next(9));
    std::vector<XkbKeySym> rows(23 * width);
    for (XkbKeySym& sym : rows) sym = pool[next(std::size(pool))];
    int first = 8 + static_cast<int>(next(23));
    int count = 1 + static_cast<int>(next(23));
    for (int key = first; key < first + count && key <= 30; key++) {
      k()->server->explicitComponents[key] = static_cast<uint8_t>(next(4) == 0 ? next(256) : 0);
      k()->map->modmap[key] = static_cast<uint8_t>(next(3) == 0 ? 1u << next(8) : 0);
      for (int g = 0; g < 4; g++) {
        if (k()->server->explicitComponents[key] & (1 << g))
          k()->map->keySymMap[key].ktIndex[g] = static_cast<uint8_t>(next(7));  // 6 names no type
      }
    }
    XkbChanges changes{};
    ASSERT_TRUE(
        SrvXkbUpdateMapFromCore(k(), static_cast<KeyCode>(first), count, width, rows.data(), &changes));
    for (int key = 8; key <= 30; key++) {
      const XkbKeySymMap& m = k()->map->keySymMap[key];
      int groups = XkbNumGroups(m.groupInfo);
      ASSERT_LE(groups, 4) << key;
      for (int g = 0; g < groups; g++) {
        ASSERT_LT(m.ktIndex[g], k()->map->numTypes) << key;
        ASSERT_LE(k()->map->types[m.ktIndex[g]].numLevels, m.width) << key;
      }
      ASSERT_LE(m.offset + XkbKeyNumSyms(k(), key), k()->map->numSyms) << key;
      if (XkbKeyHasActions(k(), key)) {
        ASSERT_LE(k()->server->keyActs[key] + XkbKeyNumSyms(k(), key), k()->server->numActs) << key;
      }
    }
  }
}

// ---- Running out of memory anywhere ---------------------------------------------------

// Builds a keymap from core rows, widens it and resizes a type, with the
// nth allocation failing: every step copes (the sanitizer checks nothing
// leaks, is freed twice or is read past its end).
int allocationsLeft = -1;
bool FailNth(long) { return allocationsLeft >= 0 && allocationsLeft-- == 0; }

void BuildKeymap() {
  KeymapPtr k(SrvXkbAllocKeyboard());
  if (!k) return;
  k->minKeyCode = 8;
  k->maxKeyCode = 12;
  SrvXkbAllocClientMap(k.get(), XkbAllClientInfoMask, 4);
  SrvXkbInitCanonicalKeyTypes(k.get(), 0xf, 0);
  SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 0);
  SrvXkbAllocControls(k.get());
  SrvXkbAllocIndicatorMaps(k.get());
  SrvXkbAllocNames(k.get(), XkbAllNamesMask, 2, 2);
  if (SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 1) == Success) {
    k->compat->symInterpret[0] = NumLockInterpretation();
    k->compat->numSI = 1;
  }
  if (k->map && k->map->modmap) k->map->modmap[9] = kMod2;
  XkbChanges changes{};
  changes.map.changed = XkbModifierMapMask;
  const XkbKeySym rows[] = {XK_a, XK_A, XK_Num_Lock, 0, XK_KP_Home, XK_KP_7, XK_1, XK_exclam, XK_b, XK_B};
  SrvXkbUpdateMapFromCore(k.get(), 8, 5, 2, rows, &changes);
  SrvXkbAddKeyType(k.get(), 5, 1, true, 2);
  if (k->map && k->map->numTypes > 4) SrvXkbResizeKeyType(k.get(), 4, 2, true, 5);
  SrvXkbChangeKeycodeRange(k.get(), 8, 200, &changes);
  if (k->map && k->map->keySymMap && k->map->syms && XkbKeycodeInRange(k.get(), 12)) {
    SrvXkbResizeKeySyms(k.get(), 12, 40);
    SrvXkbResizeKeyActions(k.get(), 12, 40);
  }
}

// ---- Many keys at once ---------------------------------------------------------------------

// A keymap for keys 8-255 whose compatibility map mixes, in an arbitrary
// but fixed order, interpretations for a few symbols (one symbol with many,
// others with a few, some with none), for any symbol, with every match operation, the
// first-level flag and modifier sets; each action tells its interpretation
// apart. The keys carry those symbols on two levels, bound to assorted
// modifiers.
KeymapPtr KeymapForLookups() {
  KeymapPtr k(SrvXkbAllocKeyboard());
  if (!k) return nullptr;
  k->minKeyCode = 8;
  k->maxKeyCode = 255;
  if (SrvXkbAllocClientMap(k.get(), XkbAllClientInfoMask, 4) != Success ||
      SrvXkbInitCanonicalKeyTypes(k.get(), 0xf, 0) != Success ||
      SrvXkbAllocServerMap(k.get(), XkbAllServerInfoMask, 0) != Success || SrvXkbAllocControls(k.get()) != Success ||
      SrvXkbAllocCompatMap(k.get(), XkbAllCompatMask, 600) != Success)
    return nullptr;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  const XkbKeySym symbols[] = {XK_a, XK_A, XK_b, XK_B, XK_1, XK_exclam, XK_Num_Lock, XK_Caps_Lock};
  constexpr uint8_t kModSets[] = {0, kShift, kLock, kControl, kMod1, kShift | kMod1, kLock | kMod2, 0xff};
  XkbKeymapCompat* compat = k->compat;
  for (int i = 0; i < 600; i++) {
    XkbSymInterpret& si = compat->symInterpret[compat->numSI++];
    const uint32_t r = next();
    // Half for 'a', nearly as many for any symbol, a few for each of five
    // others; the last two symbols have none of their own.
    si.sym = r % 24 < 12 ? XK_a : r % 24 < 23 ? 0 : symbols[1 + next() % 5];
    si.match = static_cast<uint8_t>(next() % 6 | (next() % 3 == 0 ? XkbSI_LevelOneOnly : 0));
    si.mods = kModSets[next() % 8];
    si.flags = static_cast<uint8_t>(next() % 4);
    si.virtualMod = static_cast<uint8_t>(next() % 3 == 0 ? XkbNoModifier : next() % 16);
    si.act = XkbKeyAction{XkbSA_MovePtr, {0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0, 0, 0}};
  }
  for (int key = 8; key <= 255; key++) {
    XkbKeySym* slot = SrvXkbResizeKeySyms(k.get(), key, 2);
    if (!slot) return nullptr;
    slot[0] = symbols[next() % 8];
    slot[1] = next() % 4 == 0 ? 0 : symbols[next() % 8];
    XkbKeySymMap& m = k->map->keySymMap[key];
    m.groupInfo = XkbSetGroupInfo(1, 0, 0);
    m.width = 2;
    m.ktIndex[0] = XkbTwoLevelIndex;
    k->map->modmap[key] = kModSets[next() % 8];
  }
  return k;
}

// Applied to a range at once (through an index of the map), the
// compatibility map gives every key what it gives the key alone.
TEST(XkbCompatRange, KeysOfARangeGetWhatEachGetsAlone) {
  KeymapPtr alone = KeymapForLookups(), together = KeymapForLookups();
  ASSERT_TRUE(alone && together);
  XkbChanges aloneChanges{}, togetherChanges{};
  for (int key = 8; key <= 255; key++) ASSERT_TRUE(SrvXkbApplyCompatMapToKey(alone.get(), key, &aloneChanges));
  SrvXkbApplyCompatMapToKeys(together.get(), 0, 300, &togetherChanges);

  int withActions = 0, fromManyA = 0, fromAny = 0;
  for (int key = 8; key <= 255; key++) {
    SCOPED_TRACE(key);
    ASSERT_EQ(XkbKeyHasActions(together.get(), key), XkbKeyHasActions(alone.get(), key));
    if (XkbKeyHasActions(alone.get(), key)) {
      withActions++;
      for (int n = 0; n < 2; n++) {
        const XkbKeyAction& a = XkbKeyActionsPtr(alone.get(), key)[n];
        const XkbKeyAction& b = XkbKeyActionsPtr(together.get(), key)[n];
        EXPECT_EQ(std::vector<uint8_t>(&a.type, &a.type + sizeof a), std::vector<uint8_t>(&b.type, &b.type + sizeof b))
            << "level " << n;
        if (a.type == XkbSA_MovePtr) {
          const XkbSymInterpret& from = alone->compat->symInterpret[a.data[1] << 8 | a.data[2]];
          fromManyA += from.sym == XK_a;
          fromAny += from.sym == 0;
        }
      }
    }
    EXPECT_EQ(together->server->vmodmap[key], alone->server->vmodmap[key]);
    EXPECT_EQ(together->server->behaviors[key].type, alone->server->behaviors[key].type);
  }
  EXPECT_EQ(std::vector<uint8_t>(std::begin(together->ctrls->perKeyRepeat), std::end(together->ctrls->perKeyRepeat)),
            std::vector<uint8_t>(std::begin(alone->ctrls->perKeyRepeat), std::end(alone->ctrls->perKeyRepeat)));
  EXPECT_EQ(togetherChanges.map.firstKeyAct, aloneChanges.map.firstKeyAct);
  EXPECT_EQ(togetherChanges.map.nKeyActs, aloneChanges.map.nKeyActs);
  EXPECT_EQ(togetherChanges.map.firstVModMapKey, aloneChanges.map.firstVModMapKey);
  EXPECT_EQ(togetherChanges.map.nVModMapKeys, aloneChanges.map.nVModMapKeys);
  // The map is of a kind that puts each way of finding an interpretation
  // on trial.
  EXPECT_GT(withActions, 100);
  EXPECT_GT(fromManyA, 20);
  EXPECT_GT(fromAny, 20);
}

TEST(XkbOutOfMemory, EveryAllocationCanFail) {
  SetAllocFailHookForTesting(FailNth);
  int n = 0;
  for (; n < 1000; n++) {
    allocationsLeft = n;
    BuildKeymap();
    if (allocationsLeft >= 0) break;  // no allocation failed: each one has been tried
  }
  SetAllocFailHookForTesting(nullptr);
  EXPECT_GT(n, 20);
  EXPECT_LT(n, 1000);
}

}  // namespace
}  // namespace hwtest

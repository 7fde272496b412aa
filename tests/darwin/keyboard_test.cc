// The keyboard map built from the system's selected layout: the keysyms of
// the US, German and legacy French layouts (dead keys, keypad keys, keys the
// layout leaves empty), the modifier map, the characters' keysyms, the
// layout seed, and a layout switch reaching clients as MappingNotify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "extensions/input/xkb/xkbinit.h"
#include "platform/vmac/keyboard_layout.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinEvents.h"
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/keysyms.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"

namespace {

// Dead keysyms.
constexpr KeySym kDeadGrave = 0xfe50, kDeadAcute = 0xfe51, kDeadCircumflex = 0xfe52, kDeadTilde = 0xfe53,
                 kDeadDiaeresis = 0xfe57;

struct Key {
  int xKeycode;
  KeySym columns[4];
};

std::vector<KeySym> Columns(const KeySymsRec& syms, int keycode) {
  const KeySym* row = syms.map + (keycode - syms.minKeyCode) * syms.mapWidth;
  return {row, row + 4};
}

// The modifier keys: X key code, modifier, and the modifier key number whose
// row is that key.
struct Modifier {
  int xKeycode;
  uint8_t mask;
  int key;
};
constexpr Modifier kModifiers[] = {
    {50, ShiftMask, NX_MODIFIERKEY_SHIFT},      {62, ShiftMask, NX_MODIFIERKEY_RSHIFT},
    {37, ControlMask, NX_MODIFIERKEY_CONTROL},  {109, ControlMask, NX_MODIFIERKEY_RCONTROL},
    {66, LockMask, NX_MODIFIERKEY_ALPHALOCK},   {64, Mod1Mask, NX_MODIFIERKEY_ALTERNATE},
    {113, Mod1Mask, NX_MODIFIERKEY_RALTERNATE}, {115, Mod2Mask, NX_MODIFIERKEY_COMMAND},
    {116, Mod2Mask, NX_MODIFIERKEY_RCOMMAND},
};

class KeyboardMap : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("HW_VMAC_LAYOUT");
    vmac::ResetKeyboardLayoutsForTest();
  }
  void TearDown() override {
    vmac::ResetKeyboardLayoutsForTest();
    darwinSwapAltMeta = darwinAltLIsModeSwitch = darwinAltRIsModeSwitch = darwinCommandSendsControl = 0;
  }
  static KeySymsRec Load(const char* layout) {
    EXPECT_TRUE(vmac::SelectKeyboardLayout(layout)) << layout;
    KeySymsRec syms{};
    DarwinLoadKeyboardMapping(&syms);
    EXPECT_EQ(syms.minKeyCode, 8);
    EXPECT_EQ(syms.maxKeyCode, 255);
    EXPECT_EQ(syms.mapWidth, 4);
    return syms;
  }
  static void Expect(const char* layout, const std::vector<Key>& keys) {
    const KeySymsRec syms = Load(layout);
    for (const Key& k : keys)
      EXPECT_EQ(Columns(syms, k.xKeycode), std::vector<KeySym>(k.columns, k.columns + 4))
          << layout << ": X key code " << k.xKeycode;
  }
};

TEST_F(KeyboardMap, USLayout) {
  Expect("US", {
                   {38, {'a', 'A', 0xe5, 0xc5}},                  // platform key 0
                   {26, {'e', 'E', kDeadAcute, 0xb4}},            // Option-e is a dead key
                   {31, {'i', 'I', kDeadCircumflex, 0x10002c6}},  // its accent as a modifier letter
                   {57, {'n', 'N', kDeadTilde, 0x10002dc}},
                   {30, {'u', 'U', kDeadDiaeresis, 0xa8}},
                   {49, {'`', '~', kDeadGrave, '`'}},
                   {94, {0xa7, 0xb1, 0, 0}},       // x X x X ends as x X
                   {65, {' ', 0, 0xa0, 0}},        // Shift's column equal to the plain one is empty
                   {11, {'2', '@', 0xac9, 0x20ac}},  // trademark, euro
                   {62, {XK_Shift_R, 0, 0, 0}},
                   {36, {XK_Return, 0, 0, 0}},
                   {22, {XK_BackSpace, 0, 0, 0}},
                   {100, {XK_Left, 0, 0, 0}},
                   {107, {XK_Delete, 0, 0, 0}},
                   {67, {XK_F1, 0, 0, 0}},  // the layout's function-key code gives way to the fixed table
                   {115, {XK_Meta_L, 0, 0, 0}},
                   {116, {XK_Meta_R, 0, 0, 0}},
                   {108, {XK_KP_Enter, 0, 0, 0}},  // the layout's 0x03
                   {77, {XK_Clear, 0, 0, 0}},
                   {90, {XK_KP_0, 0, 0, 0}},
                   {82, {XK_KP_Subtract, 0, 0, 0}},
               });
}

TEST_F(KeyboardMap, GermanLayout) {
  Expect("German", {
                       {29, {'z', 'Z', 0x7d9, 0x1bd}},  // Greek_OMEGA, doubleacute
                       {52, {'y', 'Y', 0xa5, 0xaf2}},   // yen, doubledagger
                       {20, {0xdf, '?', 0xbf, 0x1a2}},  // ssharp, questiondown, breve
                       {34, {0xfc, 0xdc, 0x1002022, 0xb0}},  // the bullet has no legacy keysym
                       {47, {0xf6, 0xd6, 0x13bd, 0x13bc}},
                       {94, {kDeadCircumflex, 0xb0, 0xafe, 0xad2}},
                       {21, {kDeadAcute, kDeadGrave, '\'', 0x1ff}},
                       {46, {'l', 'L', '@', 0x100fb02}},
                       {57, {'n', 'N', kDeadTilde, 0x10002dc}},
                       {86, {XK_KP_Add, 0, 0, 0}},
                   });
}

TEST_F(KeyboardMap, LegacyLayoutReadsMacRomanBytes) {
  Expect("French (legacy)", {
                                {24, {'a', 'A', 0xe6, 0xc6}},
                                {11, {0xe9, '2', 0xce, 0xaae}},  // eacute; ellipsis
                                {19, {0xe0, '0', 0x100fb01, 0xc4}},
                                {35, {'$', '*', 0x20ac, 0x1002022}},
                                {34, {kDeadCircumflex, kDeadDiaeresis, 0x10002c6, 0x10002da}},
                                {88, {XK_KP_2, 0, 0, 0}},
                                {36, {XK_Return, 0, 0, 0}},
                            });
}

TEST_F(KeyboardMap, ModifierKeysGetTheirModifiersAndOptionsRenameThem) {
  for (const char* layout : {"US", "German", "French (legacy)"}) {
    Load(layout);
    for (const Modifier& m : kModifiers)
      EXPECT_EQ(DarwinModifierNXKeyToNXKeycode(m.key, 0), m.xKeycode - 8) << layout << " modifier key " << m.key;
  }

  struct Option {
    int* flag;
    int xKeycode;
    KeySym keysym;
  };
  const Option options[] = {
      {&darwinSwapAltMeta, 64, XK_Meta_L},         {&darwinSwapAltMeta, 115, XK_Alt_L},
      {&darwinAltLIsModeSwitch, 64, XK_Mode_switch}, {&darwinAltRIsModeSwitch, 113, XK_Mode_switch},
      {&darwinCommandSendsControl, 115, XK_Control_L}, {&darwinCommandSendsControl, 116, XK_Control_R},
  };
  for (const Option& o : options) {
    *o.flag = 1;
    const KeySymsRec syms = Load("US");
    EXPECT_EQ(Columns(syms, o.xKeycode)[0], o.keysym) << "X key code " << o.xKeycode;
    // The modifier stays the one of the key's own keysym.
    EXPECT_EQ(DarwinModifierNXKeyToNXKeycode(NX_MODIFIERKEY_COMMAND, 0), 115 - 8);
    *o.flag = 0;
  }
}

TEST_F(KeyboardMap, CharactersBecomeKeysyms) {
  struct Case {
    uint32_t c;
    KeySym keysym;
  };
  const Case cases[] = {
      {'a', 'a'},         {0xe9, 0xe9},         {0x20ac, 0x20ac},  {0x263, 0x1000263}, {0x1c, XK_Left},
      {0x03, 0x1000003},  {0x0d, XK_Return},    {0x7f, XK_Delete}, {0x3a9, 0x7d9},     {0x104, 0x1a1},
      {0x2d8, 0x1a2},     {0x5d0, 0xce0},       {0xfb01, 0x100fb01},
  };
  for (const Case& c : cases) EXPECT_EQ(ucs2keysym(c.c), c.keysym) << std::hex << c.c;
}

TEST_F(KeyboardMap, TheSeedMovesOnWhenTheLayoutTheKeyboardTypeOrAKeyOptionChanges) {
  const unsigned start = DarwinModeSystemKeymapSeed();
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start);
  vmac::SelectKeyboardLayout("US");  // the same layout again
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start);
  vmac::SelectKeyboardLayout("German");
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start + 1);
  vmac::SelectKeyboardLayout("French (legacy)");
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start + 2);
  vmac::SetKeyboardType(41);
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start + 3);
  darwinCommandSendsControl = 1;
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start + 4);
  EXPECT_EQ(DarwinModeSystemKeymapSeed(), start + 4);
}

// A server generation with the back end's keyboard and pointer, and clients
// whose output is kept.
class LayoutSwitch : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    unsetenv("HW_VMAC_LAYOUT");
    vmac::ResetKeyboardLayoutsForTest();
    ScreenFixture::SetUp();
    InitEvents();
    InitInput(0, nullptr);
    ASSERT_EQ(InitAndStartDevices(), Success);
    darwinSyncKeymap = 1;
    // The first check after start-up reloads once.
    CheckLayout();
  }
  void TearDown() override {
    darwinSyncKeymap = 0;
    CloseDownDevices();
    CloseDownEvents();
    ScreenFixture::TearDown();
    vmac::ResetKeyboardLayoutsForTest();
  }
  // What the application does when the modifiers change: the layout seed is
  // checked as the event is processed.
  static void CheckLayout() {
    QuartzMessageServerThread(AppEventModifiers, 1, 0);
    ProcessInputEvents();
  }
  // The MappingNotify events in a client's output: (request, first key code, count).
  std::vector<std::vector<int>> MappingNotifies(ClientPtr c) {
    std::vector<std::vector<int>> found;
    const std::vector<uint8_t> out = Output(c);
    for (size_t at = 0; at + 32 <= out.size(); at += 32) {
      xEvent e;
      std::memcpy(&e, out.data() + at, 32);
      if (e.u.u.type == MappingNotify)
        found.push_back({e.u.mappingNotify.request, e.u.mappingNotify.firstKeyCode, e.u.mappingNotify.count});
    }
    return found;
  }
  // The client's keysyms of one key code, by GetKeyboardMapping.
  std::vector<KeySym> KeysymsOf(ClientPtr c, int keycode) {
    const std::vector<uint8_t> request = hwtest::Request(hwtest::ByteOrder::LSBFirst, X_GetKeyboardMapping)
                                             .put8(static_cast<uint8_t>(keycode))
                                             .put8(1)
                                             .put16(0)
                                             .encode();
    EXPECT_EQ(Call(c, request), Success);
    const std::vector<uint8_t> out = Output(c);
    if (out.size() < 32 || out[0] != X_Reply) return {};
    const int perKey = out[1];
    std::vector<KeySym> syms(perKey);
    if (out.size() < 32u + 4 * perKey) return {};
    std::memcpy(syms.data(), out.data() + 32, 4 * perKey);
    syms.resize(4);
    return syms;
  }
};

TEST_F(LayoutSwitch, ANewLayoutReachesClientsAsMappingNotifyAndTheSameLayoutDoesNot) {
  ClientPtr c = NewClient();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(KeysymsOf(c, 29), (std::vector<KeySym>{'y', 'Y', 0xa5, 0xc1}));

  CheckLayout();
  vmac::SelectKeyboardLayout("US");
  CheckLayout();
  EXPECT_TRUE(MappingNotifies(c).empty());

  vmac::SelectKeyboardLayout("German");
  CheckLayout();
  EXPECT_EQ(MappingNotifies(c), (std::vector<std::vector<int>>{{MappingKeyboard, 8, 248}, {MappingModifier, 0, 0}}));
  EXPECT_EQ(KeysymsOf(c, 29), (std::vector<KeySym>{'z', 'Z', 0x7d9, 0x1bd}));
  int modified = 0;
  for (int keycode = 8; keycode < 256; keycode++)
    if (darwinKeyboard->key->modifierMap[keycode]) modified++;
  EXPECT_EQ(modified, static_cast<int>(std::size(kModifiers)));
  for (const Modifier& m : kModifiers)
    EXPECT_EQ(darwinKeyboard->key->modifierMap[m.xKeycode], m.mask) << "X key code " << m.xKeycode;

  // Without layout following the switch back waits.
  darwinSyncKeymap = 0;
  vmac::SelectKeyboardLayout("US");
  CheckLayout();
  EXPECT_TRUE(MappingNotifies(c).empty());
  darwinSyncKeymap = 1;
  CheckLayout();
  EXPECT_EQ(MappingNotifies(c).size(), 2u);
  EXPECT_EQ(KeysymsOf(c, 29), (std::vector<KeySym>{'y', 'Y', 0xa5, 0xc1}));
}

// The keyboard tells which of its key codes no platform key sends (the
// lowest, where keymaps of the rules' PC models put a mode switch key, among
// them), and the rules names of its layout follow the selected layout.
TEST_F(LayoutSwitch, TheKeyboardNamesItsAbsentKeysAndItsLayoutsRulesNames) {
  const uint8_t* absent = darwinKeyboard->key->absent;
  auto isAbsent = [absent](int code) { return (absent[code / 8] >> (code % 8)) & 1; };
  int present = 0;
  for (int code = 8; code < 256; code++) present += !isAbsent(code);
  EXPECT_EQ(present, 114);  // the platform's keys, each at a key code of its own
  for (int code : {8, 78, 91, 92, 93, 101, 110, 111, 114, 117, 255}) EXPECT_TRUE(isAbsent(code)) << code;
  for (int code : {9, 38, 50, 66, 98, 113, 124, 211}) EXPECT_FALSE(isAbsent(code)) << code;

  XkbRulesNames names{};
  EXPECT_STREQ(XkbGetRulesDflts(&names), "base");
  EXPECT_STREQ(names.model, "pc105");
  EXPECT_STREQ(names.layout, "us");
  vmac::SelectKeyboardLayout("German");
  CheckLayout();
  XkbGetRulesDflts(&names);
  EXPECT_STREQ(names.layout, "de");
}

}  // namespace

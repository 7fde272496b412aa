// A keyboard's XKB state from its creation to its close: the built-in
// default keymap, the control procedure XKB puts in front of the back
// end's, the rules names published on the root window, the keymap-file
// library's hooks into the server's allocator and atoms, and the hooks
// through which the device layer below reaches all of XKB.
#include "extensions/input/xkb/xkbinit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dix/atom.h"
#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/screen.h"
#include "extensions/input/xkb/xkbaccessx.h"
#include "extensions/input/xkb/xkbactions.h"
#include "extensions/input/xkb/xkbcompat.h"
#include "extensions/input/xkb/xkbddx.h"
#include "extensions/input/xkb/xkbddxload.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbleds.h"
#include "extensions/input/xkbargs.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/input/xkbhooks.h"
#include "windows/properties/property.h"

namespace {

// ---- The built-in keymap ----------------------------------------------------------------

constexpr uint8_t kShift = 0x01, kLock = 0x02, kControl = 0x04, kMod3 = 0x20, kAllMods = 0xff;
constexpr uint16_t VMod(int index) { return static_cast<uint16_t>(1u << index); }

struct KeyTypeEntryDef {
  uint8_t realMods;
  uint16_t vmods;
  uint8_t level;     // 0-based
  uint8_t preserve;  // real modifiers kept in the state after the level is chosen
};

struct KeyTypeDef {
  const char* name;
  uint8_t realMods;
  uint16_t vmods;
  uint8_t numLevels;
  uint8_t numEntries;
  KeyTypeEntryDef entries[3];
  const char* levelNames[3];
};

// Indexes 0 to 3 are the canonical types, in the order the core-to-XKB
// translation expects.
//
// ALPHABETIC sends Lock to the capital's level itself, as the keymaps
// compiled from the layout data do. A Lock entry for the first level (with
// Lock preserved for capitalisation) gives the same letters, but clients
// that look for the modifiers giving a level (xdotool and other input
// synthesisers take the first entry that names it) then press Caps Lock
// for every lowercase letter and get the capital.
constexpr KeyTypeDef kDefaultTypes[] = {
    {"ONE_LEVEL", 0, 0, 1, 0, {}, {"Any"}},
    {"TWO_LEVEL", kShift, 0, 2, 1, {{kShift, 0, 1, 0}}, {"Base", "Shift"}},
    {"ALPHABETIC", kShift | kLock, 0, 2, 2, {{kShift, 0, 1, 0}, {kLock, 0, 1, 0}}, {"Base", "Caps"}},
    {"KEYPAD", kShift, VMod(0), 2, 2, {{kShift, 0, 1, 0}, {0, VMod(0), 1, 0}}, {"Base", "Number"}},
    {"PC_BREAK", kControl, 0, 2, 1, {{kControl, 0, 1, 0}}, {"Base", "Control"}},
    {"PC_SYSRQ", 0, VMod(1), 2, 1, {{0, VMod(1), 1, 0}}, {"Base", "Alt"}},
    {"CTRL+ALT", kControl, VMod(1), 2, 1, {{kControl, VMod(1), 1, 0}}, {"Base", "Ctrl+Alt"}},
    {"THREE_LEVEL",
     kShift,
     VMod(2),
     3,
     3,
     {{kShift, 0, 1, 0}, {0, VMod(2), 2, 0}, {kShift, VMod(2), 2, 0}},
     {"Base", "Shift", "Level3"}},
    {"SHIFT+ALT", kShift, VMod(1), 2, 1, {{kShift, VMod(1), 1, 0}}, {"Base", "Shift+Alt"}},
};
constexpr int kNumDefaultTypes = sizeof kDefaultTypes / sizeof kDefaultTypes[0];

// Actions of the default interpretations. Masks start as the real
// modifiers alone: virtual modifiers are bound once keys carry them.
constexpr XkbKeyAction ModAction(uint8_t type, uint8_t flags, uint8_t realMods, uint16_t vmods = 0) {
  return {type, {flags, realMods, realMods, static_cast<uint8_t>(vmods >> 8), static_cast<uint8_t>(vmods), 0, 0}};
}
constexpr XkbKeyAction GroupAction(uint8_t type, uint8_t flags, int8_t group) {
  return {type, {flags, static_cast<uint8_t>(group), 0, 0, 0, 0, 0}};
}
constexpr XkbKeyAction MovePtr(int16_t x, int16_t y) {
  return {XkbSA_MovePtr,
          {0, static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8), static_cast<uint8_t>(x),
           static_cast<uint8_t>(static_cast<uint16_t>(y) >> 8), static_cast<uint8_t>(y), 0, 0}};
}
// Button 0: the controls' default button.
constexpr XkbKeyAction PtrBtn(uint8_t button, uint8_t count = 0) { return {XkbSA_PtrBtn, {0, count, button, 0, 0, 0, 0}}; }
constexpr XkbKeyAction LockPtrBtn(uint8_t flags, uint8_t button) {
  return {XkbSA_LockPtrBtn, {flags, 0, button, 0, 0, 0, 0}};
}
constexpr uint8_t kAffectDfltBtn = 1;
constexpr XkbKeyAction SetPtrDflt(uint8_t flags, int8_t value) {
  return {XkbSA_SetPtrDflt, {flags, kAffectDfltBtn, static_cast<uint8_t>(value), 0, 0, 0, 0}};
}
constexpr XkbKeyAction LockControls(uint32_t ctrls) {
  return {XkbSA_LockControls,
          {0, static_cast<uint8_t>(ctrls >> 24), static_cast<uint8_t>(ctrls >> 16), static_cast<uint8_t>(ctrls >> 8),
           static_cast<uint8_t>(ctrls), 0, 0}};
}
constexpr XkbKeyAction kNoAction{};
constexpr XkbKeyAction kISOLock{XkbSA_ISOLock, {XkbSA_UseModMapMods, 0, 0, 0, 0, 0, 0}};
constexpr XkbKeyAction kTerminate{XkbSA_Terminate, {}};

constexpr uint8_t kClearLatch = XkbSA_ClearLocks | XkbSA_LatchToLock;
constexpr uint8_t kClearModMap = XkbSA_ClearLocks | XkbSA_UseModMapMods;
constexpr uint8_t kAnyOfOrNoneFirst = XkbSI_LevelOneOnly | XkbSI_AnyOfOrNone;

// Keysyms the interpretations name.
enum : XkbKeySym {
  XK_ISO_Lock = 0xfe01,
  XK_ISO_Level2_Latch = 0xfe02,
  XK_ISO_Level3_Shift = 0xfe03,
  XK_ISO_Level3_Latch = 0xfe04,
  XK_ISO_Group_Latch = 0xfe06,
  XK_ISO_Next_Group = 0xfe08,
  XK_ISO_Prev_Group = 0xfe0a,
  XK_ISO_First_Group = 0xfe0c,
  XK_ISO_Last_Group = 0xfe0e,
  XK_AccessX_Enable = 0xfe70,
  XK_Terminate_Server = 0xfed5,
  XK_Pointer_Button_Dflt = 0xfee8,
  XK_Pointer_Button1 = 0xfee9,
  XK_Pointer_Button2 = 0xfeea,
  XK_Pointer_Button3 = 0xfeeb,
  XK_Pointer_DblClick_Dflt = 0xfeee,
  XK_Pointer_DblClick1 = 0xfeef,
  XK_Pointer_DblClick2 = 0xfef0,
  XK_Pointer_DblClick3 = 0xfef1,
  XK_Pointer_Drag_Dflt = 0xfef4,
  XK_Pointer_Drag1 = 0xfef5,
  XK_Pointer_Drag2 = 0xfef6,
  XK_Pointer_Drag3 = 0xfef7,
  XK_Pointer_EnableKeys = 0xfef9,
  XK_Pointer_Accelerate = 0xfefa,
  XK_Pointer_DfltBtnNext = 0xfefb,
  XK_Pointer_DfltBtnPrev = 0xfefc,
  XK_Scroll_Lock = 0xff14,
  XK_Kana_Lock = 0xff2d,
  XK_Kana_Shift = 0xff2e,
  XK_Eisu_Shift = 0xff2f,
  XK_Eisu_toggle = 0xff30,
  XK_Mode_switch = 0xff7e,
  XK_Num_Lock = 0xff7f,
  XK_KP_F1 = 0xff91,
  XK_KP_F2 = 0xff92,
  XK_KP_F3 = 0xff93,
  XK_KP_Home = 0xff95,
  XK_KP_Left = 0xff96,
  XK_KP_Up = 0xff97,
  XK_KP_Right = 0xff98,
  XK_KP_Down = 0xff99,
  XK_KP_Prior = 0xff9a,
  XK_KP_Next = 0xff9b,
  XK_KP_End = 0xff9c,
  XK_KP_Begin = 0xff9d,
  XK_KP_Insert = 0xff9e,
  XK_KP_Delete = 0xff9f,
  XK_KP_Multiply = 0xffaa,
  XK_KP_Add = 0xffab,
  XK_KP_Separator = 0xffac,
  XK_KP_Subtract = 0xffad,
  XK_KP_Decimal = 0xffae,
  XK_KP_Divide = 0xffaf,
  XK_KP_0 = 0xffb0,
  XK_KP_1 = 0xffb1,
  XK_KP_2 = 0xffb2,
  XK_KP_3 = 0xffb3,
  XK_KP_4 = 0xffb4,
  XK_KP_5 = 0xffb5,
  XK_KP_6 = 0xffb6,
  XK_KP_7 = 0xffb7,
  XK_KP_8 = 0xffb8,
  XK_KP_9 = 0xffb9,
  XK_Shift_Lock = 0xffe6,
  XK_Alt_L = 0xffe9,
  XK_Alt_R = 0xffea,
};

constexpr uint8_t kRepeats = XkbSI_AutoRepeat;

// The interpretations in match order: the first that matches a key's
// symbol and modifiers gives it its action.
constexpr XkbSymInterpret kDefaultInterpretations[] = {
    {XK_ISO_Level2_Latch, 0, XkbSI_LevelOneOnly | XkbSI_Exactly, kShift, XkbNoModifier,
     ModAction(XkbSA_LatchMods, kClearLatch, kShift)},
    {XK_Eisu_Shift, 0, XkbSI_Exactly, kLock, XkbNoModifier, kNoAction},
    {XK_Eisu_toggle, 0, XkbSI_Exactly, kLock, XkbNoModifier, kNoAction},
    {XK_Kana_Shift, 0, XkbSI_Exactly, kLock, XkbNoModifier, kNoAction},
    {XK_Kana_Lock, 0, XkbSI_Exactly, kLock, XkbNoModifier, kNoAction},
    {XK_Shift_Lock, 0, XkbSI_AnyOf, kShift | kLock, XkbNoModifier, ModAction(XkbSA_LockMods, 0, kShift)},
    {XK_Num_Lock, 0, XkbSI_AnyOf, kAllMods, 0, ModAction(XkbSA_LockMods, 0, 0, VMod(0))},
    {XK_Alt_L, 0, XkbSI_AnyOf, kAllMods, 1, ModAction(XkbSA_SetMods, kClearModMap, 0)},
    {XK_Alt_R, 0, XkbSI_AnyOf, kAllMods, 1, ModAction(XkbSA_SetMods, kClearModMap, 0)},
    {XK_Scroll_Lock, 0, XkbSI_AnyOf, kAllMods, 4, ModAction(XkbSA_LockMods, XkbSA_UseModMapMods, 0)},
    {XK_ISO_Lock, 0, XkbSI_AnyOf, kAllMods, XkbNoModifier, kISOLock},
    {XK_ISO_Level3_Shift, 0, XkbSI_LevelOneOnly | XkbSI_AnyOf, kAllMods, 2,
     ModAction(XkbSA_SetMods, XkbSA_ClearLocks, 0, VMod(2))},
    {XK_ISO_Level3_Latch, 0, XkbSI_LevelOneOnly | XkbSI_AnyOf, kAllMods, 2,
     ModAction(XkbSA_LatchMods, kClearLatch, 0, VMod(2))},
    {XK_Mode_switch, 0, kAnyOfOrNoneFirst, kAllMods, 3, GroupAction(XkbSA_SetGroup, XkbSA_ClearLocks, 1)},
    {XK_KP_1, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, 1)},
    {XK_KP_End, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, 1)},
    {XK_KP_2, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(0, 1)},
    {XK_KP_Down, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(0, 1)},
    {XK_KP_3, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, 1)},
    {XK_KP_Next, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, 1)},
    {XK_KP_4, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, 0)},
    {XK_KP_Left, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, 0)},
    {XK_KP_6, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, 0)},
    {XK_KP_Right, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, 0)},
    {XK_KP_7, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, -1)},
    {XK_KP_Home, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(-1, -1)},
    {XK_KP_8, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(0, -1)},
    {XK_KP_Up, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(0, -1)},
    // The keypad's 9 is its Prior key: both move up and to the right.
    {XK_KP_9, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, -1)},
    {XK_KP_Prior, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, MovePtr(1, -1)},
    {XK_KP_5, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0)},
    {XK_KP_Begin, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0)},
    {XK_KP_F1, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 1)},
    {XK_KP_Divide, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 1)},
    {XK_KP_F2, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 2)},
    {XK_KP_Multiply, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 2)},
    {XK_KP_F3, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 3)},
    {XK_KP_Subtract, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(XkbSA_DfltBtnAbsolute, 3)},
    {XK_KP_Separator, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0, 2)},
    {XK_KP_Add, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0, 2)},
    {XK_KP_0, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(XkbSA_LockNoUnlock, 0)},
    {XK_KP_Insert, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(XkbSA_LockNoUnlock, 0)},
    {XK_KP_Decimal, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(XkbSA_LockNoLock, 0)},
    {XK_KP_Delete, kRepeats, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(XkbSA_LockNoLock, 0)},
    {XK_Pointer_Button_Dflt, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0)},
    {XK_Pointer_Button1, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(1)},
    {XK_Pointer_Button2, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(2)},
    {XK_Pointer_Button3, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(3)},
    {XK_Pointer_DblClick_Dflt, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(0, 2)},
    {XK_Pointer_DblClick1, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(1, 2)},
    {XK_Pointer_DblClick2, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(2, 2)},
    {XK_Pointer_DblClick3, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, PtrBtn(3, 2)},
    {XK_Pointer_Drag_Dflt, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(0, 0)},
    {XK_Pointer_Drag1, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(0, 1)},
    {XK_Pointer_Drag2, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(0, 2)},
    {XK_Pointer_Drag3, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockPtrBtn(0, 3)},
    {XK_Pointer_EnableKeys, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockControls(XkbMouseKeysMask)},
    {XK_Pointer_Accelerate, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockControls(XkbMouseKeysAccelMask)},
    {XK_Pointer_DfltBtnNext, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(0, 1)},
    {XK_Pointer_DfltBtnPrev, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, SetPtrDflt(0, -1)},
    {XK_AccessX_Enable, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, LockControls(XkbAccessXKeysMask)},
    {XK_Terminate_Server, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier, kTerminate},
    {XK_ISO_Group_Latch, 0, kAnyOfOrNoneFirst, kAllMods, 3, GroupAction(XkbSA_LatchGroup, 0, 1)},
    {XK_ISO_Next_Group, 0, kAnyOfOrNoneFirst, kAllMods, 3, GroupAction(XkbSA_LockGroup, 0, 1)},
    {XK_ISO_Prev_Group, 0, kAnyOfOrNoneFirst, kAllMods, 3, GroupAction(XkbSA_LockGroup, 0, -1)},
    // The first and the last group are groups by number, not steps.
    {XK_ISO_First_Group, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier,
     GroupAction(XkbSA_LockGroup, XkbSA_GroupAbsolute, 0)},
    {XK_ISO_Last_Group, 0, XkbSI_AnyOfOrNone, kAllMods, XkbNoModifier,
     GroupAction(XkbSA_LockGroup, XkbSA_GroupAbsolute, 1)},
    // Any other symbol: a key bound to Lock alone locks it; a key bound to
    // any modifier sets its modifiers while held.
    {0, 0, XkbSI_Exactly, kLock, XkbNoModifier, ModAction(XkbSA_LockMods, 0, kLock)},
    {0, 0, XkbSI_AnyOf, kAllMods, XkbNoModifier, ModAction(XkbSA_SetMods, kClearModMap, 0)},
};
constexpr int kNumDefaultInterpretations = sizeof kDefaultInterpretations / sizeof kDefaultInterpretations[0];
static_assert(kNumDefaultInterpretations == 69);

// The modifiers old clients see for each group: none in the first, the
// modifier the mode-switch key is bound to in the others.
constexpr XkbModDef kDefaultGroupCompat[XkbNumKbdGroups] = {{0, 0, 0}, {0, 0, VMod(3)}, {0, 0, VMod(3)}, {0, 0, VMod(3)}};

// The names of the key codes the back end lays out (the PC scan code + 8),
// as the rules' PC models name them, from key code 8 on. A keymap read
// back from the server then names each key as the rules' own keymaps do,
// and loads again.
constexpr int kFirstNamedKey = 8;
constexpr const char* kDefaultKeyNames[] = {
    "MDSW", "ESC", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10",
    "AE11", "AE12", "BKSP", "TAB", "AD01", "AD02", "AD03", "AD04", "AD05", "AD06", "AD07", "AD08",
    "AD09", "AD10", "AD11", "AD12", "RTRN", "LCTL", "AC01", "AC02", "AC03", "AC04", "AC05", "AC06",
    "AC07", "AC08", "AC09", "AC10", "AC11", "TLDE", "LFSH", "BKSL", "AB01", "AB02", "AB03", "AB04",
    "AB05", "AB06", "AB07", "AB08", "AB09", "AB10", "RTSH", "KPMU", "LALT", "SPCE", "CAPS", "FK01",
    "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "NMLK", "SCLK", "KP7",
    "KP8", "KP9", "KPSU", "KP4", "KP5", "KP6", "KPAD", "KP1", "KP2", "KP3", "KP0", "KPDL",
    "SYRQ", "II5D", "LSGT", "FK11", "FK12", "HOME", "UP", "PGUP", "LEFT", "II65", "RGHT", "END",
    "DOWN", "PGDN", "INS", "DELE", "KPEN", "RCTL", "PAUS", "PRSC", "KPDV", "RALT", "BRK", "LWIN",
    "RWIN", "MENU", "FK13", "FK14", "FK15", "FK16", "FK17", "KPDC", "LVL3", "ALT", "KPEQ", "SUPR",
    "HYPR", "XFER", "I02", "NFER", "I04", "AE13", "I06", "I07", "I08", "I09", "I0A", "I0B",
    "I0C", "I0D", "I0E", "I0F", "I10", "I11", "I12", "I13", "I14", "I15", "I16", "I17",
    "I18", "I19", "I1A", "I1B", "META", "K59", "I1E", "I1F", "I20", "I21", "I22", "I23",
    "I24", "I25", "I26", "I27", "I28", "I29", "K5A", "I2B", "I2C", "I2D", "I2E", "I2F",
    "I30", "I31", "I32", "I33", "I34", "K5B", "K5D", "K5E", "K5F", "I39", "I3A", "I3B",
    "I3C", "K62", "K63", "K64", "K65", "K66", "I42", "I43", "I44", "I45", "K67", "K68",
    "K69", "K6A", "I4A", "K6B", "K6C", "K6D", "K6E", "K6F", "HKTG", "KANA", "EISU", "AB11",
    "I54", "I55", "I56", "I57", "I58", "I59", "I5A", "K74", "K75", "K76", "I5E", "I5F",
    "I60", "I61", "I62", "I63", "I64", "I65", "I66", "I67", "I68", "I69", "I6A", "I6B",
    "I6C", "I6D", "I6E", "I6F", "I70", "I71", "I72", "I73", "I74", "I75", "I76", "I77",
    "I78", "I79", "I7A", "I7B", "I7C", "I7D", "I7E", "I7F"};
static_assert(sizeof kDefaultKeyNames / sizeof kDefaultKeyNames[0] == 256 - kFirstNamedKey);

constexpr const char* kDefaultVModNames[] = {"NumLock", "Alt", nullptr, "ModeSwitch"};
constexpr const char* kDefaultIndicatorNames[] = {"Caps Lock", "Num Lock", "Shift Lock",
                                                   "Mouse Keys", "Scroll Lock", "Group 2"};

// Indicators 1 to 3 exist; each follows a locked modifier and cannot be set
// by hand.
constexpr uint32_t kDefaultPhysIndicators = 0x7;
constexpr XkbIndicatorMap kDefaultIndicatorMaps[] = {
    {XkbIM_NoExplicit, 0, 0, XkbIM_UseLocked, {kLock, kLock, 0}, 0},
    {XkbIM_NoExplicit, 0, 0, XkbIM_UseLocked, {0, 0, VMod(0)}, 0},
    {XkbIM_NoExplicit, 0, 0, XkbIM_UseLocked, {kMod3, kMod3, 0}, 0},
};

constexpr uint32_t kDefaultEnabledControls =
    XkbRepeatKeysMask | XkbMouseKeysAccelMask | XkbAccessXTimeoutMask | XkbAudibleBellMask | XkbIgnoreGroupLockMask;

// The components a keymap file may define; what it defines is not replaced
// by the built-in keymap.
enum : unsigned {
  kFileTypes = 0x1,
  kFileCompat = 0x2,
  kFileSymbols = 0x4,
  kFileIndicators = 0x8,
  kFileKeyNames = 0x10,
  kFileGeometry = 0x20,
  kFileVirtualMods = 0x40,
};

// ---- Settings ---------------------------------------------------------------------------

// The keymap a keyboard made next takes instead of a new one, and the
// components it defines.
XkbKeymap* pendingKeymap;
unsigned pendingDefined;

constexpr const char* kBuiltInBaseDirectory = "/usr/share/X11/xkb";

bool XkbWantRulesProp = true;
char* XkbRulesFile;
bool XkbRulesDefined;
char* XkbModelDflt;
char* XkbLayoutDflt;
char* XkbVariantDflt;
char* XkbOptionsDflt;
char* XkbModelUsed;
char* XkbLayoutUsed;
char* XkbVariantUsed;
char* XkbOptionsUsed;

// Replaces a kept string by a copy of another (none for none).
void KeepCopy(char** kept, const char* string) {
  Xfree(*kept);
  *kept = _XkbDupString(string);
}

Atom AtomFor(const char* name) { return MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true); }

// ---- Building the keymap ----------------------------------------------------------------

// The compiled keymap named by "-xkbmap", and the sections it defines;
// null (and the built-in keymap) when there is none or it cannot be read.
XkbKeymap* ReadInitialKeymapFile(unsigned* defined) {
  *defined = 0;
  if (!XkbAutoLoad || !XkbInitialMap) return nullptr;
  char fileName[kXkbMaxPath];
  FILE* file = XkbDDXOpenConfigFile(XkbInitialMap, fileName, sizeof fileName);
  if (!file) {
    LogMessage(X_ERROR, "Error opening keymap file %s, reverting to defaults\n", XkbInitialMap);
    return nullptr;
  }
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && data.size() <= kXkbCompilerOutputLimit)
    data.append(buffer, n);
  std::fclose(file);
  XkbKeymap* keymap = nullptr;
  if (data.size() <= kXkbCompilerOutputLimit)
    keymap = XkbReadCompiledKeymap(data.data(), data.size(), 0, XkmKeymapLegal, defined);
  if (!keymap) {
    *defined = 0;
    LogMessage(X_ERROR, "Error loading keymap file %s, reverting to defaults\n", fileName);
  }
  return keymap;
}

void CopyDefaultTypes(XkbKeymap* desc) {
  XkbKeyTypeEntry entries[kNumDefaultTypes][3] = {};
  XkbModDef preserve[kNumDefaultTypes][3] = {};
  XkbAtom levelNames[kNumDefaultTypes][3] = {};
  XkbKeyType types[kNumDefaultTypes] = {};
  for (int t = 0; t < kNumDefaultTypes; t++) {
    const KeyTypeDef& def = kDefaultTypes[t];
    bool preserves = false;
    for (int e = 0; e < def.numEntries; e++) {
      const KeyTypeEntryDef& entry = def.entries[e];
      // An entry that needs a virtual modifier waits for it to be bound.
      entries[t][e] = XkbKeyTypeEntry{entry.vmods == 0, entry.level, {entry.realMods, entry.realMods, entry.vmods}};
      preserve[t][e] = XkbModDef{entry.preserve, entry.preserve, 0};
      preserves = preserves || entry.preserve;
    }
    for (int l = 0; l < def.numLevels; l++) levelNames[t][l] = AtomFor(def.levelNames[l]);
    types[t] = XkbKeyType{{def.realMods, def.realMods, def.vmods},
                          def.numLevels,
                          def.numEntries,
                          def.numEntries ? entries[t] : nullptr,
                          preserves ? preserve[t] : nullptr,
                          AtomFor(def.name),
                          levelNames[t]};
  }
  if (SrvXkbCopyKeyTypes(types, desc->map->types, kNumDefaultTypes) != Success)
    FatalError("Couldn't allocate key types in XkbInitDevice\n");
  desc->map->numTypes = kNumDefaultTypes;
}

void CopyDefaultCompat(XkbKeymap* desc) {
  if (SrvXkbAllocCompatMap(desc, XkbAllCompatMask, kNumDefaultInterpretations) != Success)
    FatalError("Couldn't allocate compatibility map in XkbInitDevice\n");
  XkbKeymapCompat* compat = desc->compat;
  std::memcpy(compat->symInterpret, kDefaultInterpretations, sizeof kDefaultInterpretations);
  compat->numSI = kNumDefaultInterpretations;
  for (int g = 0; g < XkbNumKbdGroups; g++) {
    compat->groups[g] = kDefaultGroupCompat[g];
    compat->groups[g].mask =
        static_cast<uint8_t>(compat->groups[g].realMods | XkbMaskForVMask(desc, compat->groups[g].vmods));
  }
}

void NameDefaults(XkbKeymap* desc, unsigned defined) {
  if (SrvXkbAllocNames(desc, XkbAllNamesMask & ~XkbKTLevelNamesMask, 0, 0) != Success)
    FatalError("Couldn't allocate names in XkbInitDevice\n");
  XkbKeymapNames* names = desc->names;
  const Atom unknown = AtomFor("unknown");
  for (XkbAtom* name : {&names->keycodes, &names->geometry, &names->physSymbols, &names->symbols, &names->types,
                        &names->compat})
    if (*name == 0) *name = unknown;
  if (!(defined & kFileVirtualMods))
    for (int v = 0; v < static_cast<int>(sizeof kDefaultVModNames / sizeof kDefaultVModNames[0]); v++)
      if (kDefaultVModNames[v] && names->vmods[v] == 0) names->vmods[v] = AtomFor(kDefaultVModNames[v]);
  if ((defined & (kFileIndicators | kFileGeometry)) != (kFileIndicators | kFileGeometry))
    for (int i = 0; i < static_cast<int>(sizeof kDefaultIndicatorNames / sizeof kDefaultIndicatorNames[0]); i++)
      names->indicators[i] = AtomFor(kDefaultIndicatorNames[i]);
  // A loaded geometry keeps its own name (geometries come with keymap
  // files); without one the keymap has no geometry to name.
  if (!desc->geom) names->geometry = unknown;
  // The keys of the back end's layout take the default names; a keymap
  // file's key names are its own (a default name could repeat one of
  // them on another key).
  if (defined & kFileKeyNames) return;
  for (int key = desc->minKeyCode < kFirstNamedKey ? kFirstNamedKey : desc->minKeyCode; key <= desc->maxKeyCode;
       key++) {
    const char* given = kDefaultKeyNames[key - kFirstNamedKey];
    names->keys[key] = XkbKeyName{};
    std::memcpy(names->keys[key].name, given, std::strlen(given));
  }
}

void ControlDefaults(DeviceIntPtr keyboard, XkbKeymap* desc, unsigned defined) {
  if (SrvXkbAllocControls(desc) != Success) FatalError("Couldn't allocate keyboard controls\n");
  XkbControls* ctrls = desc->ctrls;
  if (!(defined & kFileSymbols)) ctrls->numGroups = 1;
  ctrls->groupsWrap = XkbSetGroupInfo(1, XkbWrapIntoRange, 0);
  ctrls->internal = XkbModDef{};
  ctrls->ignoreLock = XkbModDef{};
  ctrls->enabledCtrls = kDefaultEnabledControls | (XkbWantAccessX ? uint32_t{XkbAccessXKeysMask} : 0);
  AccessXInit(keyboard);
}

void IndicatorDefaults(DeviceIntPtr keyboard, XkbKeymap* desc, unsigned defined) {
  if (!(defined & kFileIndicators)) {
    if (SrvXkbAllocIndicatorMaps(desc) != Success) FatalError("Couldn't allocate indicator maps in XkbInitDevice\n");
    desc->indicators->physIndicators = kDefaultPhysIndicators;
    std::memcpy(desc->indicators->maps, kDefaultIndicatorMaps, sizeof kDefaultIndicatorMaps);
  }
  // The default LED record shares these maps; it exists once the keyboard
  // feedback does.
  if (XkbLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0))
    XkbCheckIndicatorMaps(keyboard, sli, ~0u);
}

// ---- The device layer's hooks -----------------------------------------------------------

void FinishDeviceInitHook(DeviceIntPtr keyboard) { XkbFinishDeviceInit(keyboard); }

template <typename Feedback>
void FreeLedRecords(Feedback* feedbacks) {
  for (Feedback* f = feedbacks; f; f = f->next) {
    XkbFreeSrvLedInfo(static_cast<XkbLedInfo*>(f->xkb_sli));
    f->xkb_sli = nullptr;
  }
}

void CloseDeviceHook(DeviceIntPtr device) {
  if (XkbDeviceInfo* info = XkbInfoOf(device)) {
    XkbFreeInfo(info);
    device->key->xkbInfo = nullptr;
  }
  FreeLedRecords(device->kbdfeed);
  FreeLedRecords(device->leds);
  // The clients' selections go with their resources, so that a client
  // leaving later finds nothing of this device.
  XkbFreeDeviceInterest(device);
}

void SetIndicatorsHook(DeviceIntPtr keyboard, uint32_t mask, uint32_t values, ClientPtr client) {
  XkbCause cause = XkbSetCauseCoreRequest(X_ChangeKeyboardControl, client);
  XkbSetIndicators(keyboard, mask, values, &cause);
}

void BellHook(DeviceIntPtr keyboard, int percent, ClientPtr client) {
  XkbHandleBell(false, false, keyboard, percent, &keyboard->kbdfeed->ctrl, KbdFeedbackClass, 0, nullptr, client);
}

uint8_t GrabModsHook(DeviceIntPtr keyboard) {
  const XkbDeviceInfo* info = XkbInfoOf(keyboard);
  return info ? info->state.grab_mods : static_cast<uint8_t>(keyboard->key->state);
}

uint16_t GrabStateHook(DeviceIntPtr keyboard) {
  const XkbDeviceInfo* info = XkbInfoOf(keyboard);
  return info ? XkbGrabStateFromRec(info->state) : keyboard->key->state;
}

// Events written before the core keyboard has its XKB state (or after it
// closed) pass unfiltered.
bool FilterEventsHook(ClientPtr client, int count, xEvent* events) {
  return !XkbInfoOf(LookupKeyboardDevice()) || XkbFilterEvents(client, count, events);
}

constexpr XkbDeviceHooks kDeviceHooks = {
    .processKeyboardEvent = ProcessKeyboardEvent,
    .processPointerEvent = ProcessPointerEvent,
    .initDevice = XkbInitDevice,
    .finishDeviceInit = FinishDeviceInitHook,
    .closeDevice = CloseDeviceHook,
    .applyMappingChange = XkbApplyMappingChange,
    .setIndicators = SetIndicatorsHook,
    .disableComputedAutoRepeats = XkbDisableComputedAutoRepeats,
    .setRepeatKeys = XkbSetRepeatKeys,
    .bell = BellHook,
    .grabMods = GrabModsHook,
    .grabState = GrabStateHook,
};

}  // namespace

void XkbInstallDeviceHooks() {
  SetXkbDeviceHooks(&kDeviceHooks);
  XkbEventFilter = FilterEventsHook;
}

// ---- Devices ----------------------------------------------------------------------------

void XkbInitDevice(DeviceIntPtr keyboard) {
  KeyClassPtr keyc = keyboard->key;
  unsigned defined = 0;
  if (XkbKeymap* loaded = ReadInitialKeymapFile(&defined)) {
    if (pendingKeymap) SrvXkbFreeKeyboard(pendingKeymap, XkbAllComponentsMask, true);
    pendingKeymap = loaded;
    pendingDefined = defined;
  }

  auto* info = static_cast<XkbDeviceInfo*>(Xcalloc(sizeof(XkbDeviceInfo)));
  if (!info) return;
  keyc->xkbInfo = info;

  XkbKeymap* desc = pendingKeymap;
  defined = pendingKeymap ? pendingDefined : 0;
  pendingKeymap = nullptr;
  pendingDefined = 0;
  if (!desc) {
    desc = SrvXkbAllocKeyboard();
    if (!desc) FatalError("Couldn't allocate keyboard description\n");
    desc->minKeyCode = keyc->curKeySyms.minKeyCode;
    desc->maxKeyCode = keyc->curKeySyms.maxKeyCode;
  }
  if (!desc->minKeyCode) desc->minKeyCode = keyc->curKeySyms.minKeyCode;
  if (!desc->maxKeyCode) desc->maxKeyCode = keyc->curKeySyms.maxKeyCode;
  if (desc->minKeyCode != keyc->curKeySyms.minKeyCode || desc->maxKeyCode != keyc->curKeySyms.maxKeyCode)
    ErrorF("Internal Error!! XKB and core keymap have different range\n");
  info->desc = desc;

  if (SrvXkbAllocClientMap(desc, XkbAllClientInfoMask, kNumDefaultTypes) != Success)
    FatalError("Couldn't allocate client map in XkbInitDevice\n");
  const int range = desc->maxKeyCode - desc->minKeyCode + 1;
  if (SrvXkbAllocServerMap(desc, XkbAllServerInfoMask, static_cast<unsigned>(range / 3 + 1)) != Success)
    FatalError("Couldn't allocate server map in XkbInitDevice\n");
  info->dfltPtrDelta = 1;
  info->device = keyboard;

  if (!(defined & kFileTypes)) CopyDefaultTypes(desc);
  if (!(defined & kFileCompat)) CopyDefaultCompat(desc);
  NameDefaults(desc, defined);
  ControlDefaults(keyboard, desc, defined);

  if (defined & kFileSymbols) {
    std::memcpy(keyc->modifierMap, desc->map->modmap, desc->maxKeyCode + 1);
  } else {
    std::memcpy(desc->map->modmap, keyc->modifierMap, desc->maxKeyCode + 1);
  }
  IndicatorDefaults(keyboard, desc, defined);
  XkbDDXInitDevice(keyboard);

  XkbChanges changes{};
  if (defined & kFileSymbols)
    XkbUpdateCoreDescription(keyboard, true);
  else
    XkbUpdateKeyTypesFromCore(keyboard, desc->minKeyCode, range, &changes);
  unsigned check = 0;
  XkbCause cause = XkbSetCauseUnknown();
  XkbUpdateActions(keyboard, desc->minKeyCode, range, &changes, &check, &cause);
  // A keymap built from the back end's layout is published under the rules
  // names that describe it (the back end sets them as the defaults), so that
  // rules-based clients can read and rebuild it; a compiled keymap file has
  // no names to give.
  if (!(defined & kFileSymbols)) {
    XkbRulesNames names{};
    XkbGetRulesDflts(&names);
    XkbSetRulesUsed(&names);
  }
  // The core table has the keymap's range: rebuilt for it above, or the
  // same range from the start.
}

bool XkbFinishDeviceInit(DeviceIntPtr keyboard) {
  XkbDeviceInfo* info = XkbInfoOf(keyboard);
  KbdFeedbackPtr feedback = keyboard->kbdfeed;
  bool softRepeat = false;
  if (info && feedback) {
    info->kbdProc = feedback->CtrlProc;
    feedback->CtrlProc = XkbDDXKeybdCtrlProc;
    XkbControls* ctrls = info->desc->ctrls;
    if (feedback->ctrl.autoRepeat) ctrls->enabledCtrls |= XkbRepeatKeysMask;
    std::memcpy(feedback->ctrl.autoRepeats, ctrls->perKeyRepeat, sizeof ctrls->perKeyRepeat);
    softRepeat = (ctrls->enabledCtrls & XkbRepeatKeysMask) && feedback->ctrl.autoRepeat;
  }
  XkbLedInfo* sli = XkbFindSrvLedInfo(keyboard, XkbDfltXIClass, XkbDfltXIId, 0);
  if (info && sli) XkbCheckIndicatorMaps(keyboard, sli, ~0u);
  return softRepeat;
}

void XkbFreeInfo(XkbDeviceInfo* info) {
  if (!info) return;
  Xfree(info->radioGroups);
  info->radioGroups = nullptr;
  info->nRadioGroups = 0;
  info->beepType = 0;
  for (OsTimerPtr* timer : {&info->mouseKeyTimer, &info->slowKeysTimer, &info->bounceKeysTimer, &info->repeatKeyTimer,
                            &info->krgTimer, &info->beepTimer}) {
    if (*timer) TimerFree(*timer);
    *timer = nullptr;
  }
  if (info->desc) SrvXkbFreeKeyboard(info->desc, XkbAllComponentsMask, true);
  info->desc = nullptr;
  Xfree(info);
}

const char* GetXkbBaseDirectory() { return XkbBaseDirectory ? XkbBaseDirectory : kBuiltInBaseDirectory; }

// ---- Rules names ------------------------------------------------------------------------

const char* XkbGetRulesDflts(XkbRulesNames* defaults) {
  defaults->model = XkbModelDflt ? XkbModelDflt : "dflt";
  defaults->layout = XkbLayoutDflt ? XkbLayoutDflt : "us";
  defaults->variant = XkbVariantDflt;
  defaults->options = XkbOptionsDflt;
  return XkbRulesFile ? XkbRulesFile : "rules";
}

void XkbSetRulesDflts(const char* rulesFile, const char* model, const char* layout, const char* variant,
                      const char* options) {
  KeepCopy(&XkbRulesFile, rulesFile);
  XkbRulesDefined = true;
  const std::pair<char**, const char*> given[] = {
      {&XkbModelDflt, model}, {&XkbLayoutDflt, layout}, {&XkbVariantDflt, variant}, {&XkbOptionsDflt, options}};
  for (auto [kept, value] : given)
    if (value) KeepCopy(kept, value);
}

void XkbSetRulesUsed(const XkbRulesNames* names) {
  KeepCopy(&XkbModelUsed, names->model);
  KeepCopy(&XkbLayoutUsed, names->layout);
  KeepCopy(&XkbVariantUsed, names->variant);
  KeepCopy(&XkbOptionsUsed, names->options);
  if (XkbWantRulesProp) QueueWorkProc(XkbWriteRulesProp, nullptr, nullptr);
}

size_t XkbRulesPropValue(char* out) {
  const char* parts[] = {XkbRulesFile ? XkbRulesFile : "rules", XkbModelUsed, XkbLayoutUsed, XkbVariantUsed,
                         XkbOptionsUsed};
  size_t length = 0;
  for (const char* part : parts) {
    const size_t n = part ? std::strlen(part) : 0;
    if (out) {
      if (n) std::memcpy(out + length, part, n);
      out[length + n] = '\0';
    }
    length += n + 1;
  }
  return length;
}

bool XkbWriteRulesProp(ClientPtr, void*) {
  if (XkbRulesDefined && !XkbRulesFile) return false;
  constexpr const char* kPropertyName = "_XKB_RULES_NAMES";
  const Atom name = AtomFor(kPropertyName);
  if (name == None) {
    ErrorF("Atom error: %s not created\n", kPropertyName);
    return true;
  }
  const size_t length = XkbRulesPropValue(nullptr);
  auto* value = static_cast<char*>(Xalloc(length));
  if (!value) {
    ErrorF("Allocation error: %s proprerty not created\n", kPropertyName);
    return true;
  }
  XkbRulesPropValue(value);
  if (WindowTable && WindowTable[0])
    ChangeWindowProperty(WindowTable[0], name, XA_STRING, 8, PropModeReplace, length, value, true);
  Xfree(value);
  return true;
}

// ---- The keymap-file library's hooks ----------------------------------------------------

char* _XkbDupString(const char* string) {
  if (!string) return nullptr;
  const size_t length = std::strlen(string);
  auto* copy = static_cast<char*>(Xcalloc(length + 1));
  if (copy) std::memcpy(copy, string, length);
  return copy;
}

XkbAtom XkbInternAtom(void*, const char* name, bool onlyIfExists) {
  if (!name) return None;
  return MakeAtom(name, static_cast<unsigned>(std::strlen(name)), !onlyIfExists);
}

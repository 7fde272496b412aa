// The back end's keyboard map, built from the system layout.
//
// The platform's keyboard layout is stood in for by a US layout: for each
// platform key code, what the key types alone and with Shift. The layout
// types nothing for the modifier and function keys (the fixed tables below
// name them), control characters for the editing keys (Return, arrows...),
// and nothing with Option.
#include "programs/Xserver/hw/darwin/darwinKeyboard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>

#include "os/os.h"
#include "programs/Xserver/hw/darwin/keysyms.h"
#include "proto/xproto.h"
#include "windows/tree/mapreq.h"

int darwinAltLIsModeSwitch = 0;
int darwinAltRIsModeSwitch = 0;
int darwinCommandSendsControl = 0;

namespace {

darwinKeyboardInfo keyInfo;

// Platform key code to PC scan code (X key code - 8); negative: no X key.
constexpr int macToPC[128] = {
    30, 31, 32,  33, 35, 34, 44,  45,  46, 47, 86, 48, 16,  17,  18,  19,   //
    21, 20, 2,   3,  4,  5,  7,   6,   13, 10, 8,  12, 9,   11,  27,  24,   //
    22, 26, 23,  25, 28, 38, 36,  40,  37, 39, 43, 51, 53,  49,  50,  52,   //
    15, 57, 41,  14, -2, 1,  -4,  107, 42, 58, 56, 29, 54,  105, 101, 108,  //
    114, 115, -5, 55, -4, 78, -5, 69, -5, -4, -4, 104, 100, -5, 74, 116,     //
    117, 118, 82, 79, 80, 81, 75, 76, 77, 71, 119, 72, 73, 125, 203, -3,    //
    63, 64, 65,  61, 66, 67, 121, 87,  200, 110, 113, 111, -6, 68, -6, 88,  //
    -6, 112, 98, 89, 91, 99, 62,  95,  60, 97, 59, 92, 94,  96,  90,  -4,   //
};

// The stand-in US layout: what each platform key types alone and with
// Shift (0: nothing). Editing keys type the control characters the
// platform's layouts use for them.
struct LayoutKey {
  uint8_t mac;
  char16_t plain, shifted;
};
constexpr LayoutKey usLayout[] = {
    {0, 'a', 'A'},   {1, 's', 'S'},   {2, 'd', 'D'},   {3, 'f', 'F'},   {4, 'h', 'H'},   {5, 'g', 'G'},
    {6, 'z', 'Z'},   {7, 'x', 'X'},   {8, 'c', 'C'},   {9, 'v', 'V'},   {10, 0xa7, 0xb1}, {11, 'b', 'B'},
    {12, 'q', 'Q'},  {13, 'w', 'W'},  {14, 'e', 'E'},  {15, 'r', 'R'},  {16, 'y', 'Y'},  {17, 't', 'T'},
    {18, '1', '!'},  {19, '2', '@'},  {20, '3', '#'},  {21, '4', '$'},  {22, '6', '^'},  {23, '5', '%'},
    {24, '=', '+'},  {25, '9', '('},  {26, '7', '&'},  {27, '-', '_'},  {28, '8', '*'},  {29, '0', ')'},
    {30, ']', '}'},  {31, 'o', 'O'},  {32, 'u', 'U'},  {33, '[', '{'},  {34, 'i', 'I'},  {35, 'p', 'P'},
    {36, 0x0d, 0x0d}, {37, 'l', 'L'}, {38, 'j', 'J'},  {39, '\'', '"'}, {40, 'k', 'K'},  {41, ';', ':'},
    {42, '\\', '|'}, {43, ',', '<'},  {44, '/', '?'},  {45, 'n', 'N'},  {46, 'm', 'M'},  {47, '.', '>'},
    {48, 0x09, 0x09}, {49, ' ', ' '}, {50, '`', '~'},  {51, 0x08, 0x08}, {53, 0x1b, 0x1b},
    {65, '.', '.'},  {67, '*', '*'},  {69, '+', '+'},  {71, 0x1b, 0x1b}, {75, '/', '/'},  {76, 0x03, 0x03},
    {78, '-', '-'},  {81, '=', '='},  {82, '0', '0'},  {83, '1', '1'},  {84, '2', '2'},  {85, '3', '3'},
    {86, '4', '4'},  {87, '5', '5'},  {88, '6', '6'},  {89, '7', '7'},  {91, '8', '8'},  {92, '9', '9'},
    {114, 0x05, 0x05}, {115, 0x01, 0x01}, {116, 0x0b, 0x0b}, {117, 0x7f, 0x7f}, {119, 0x04, 0x04},
    {121, 0x0c, 0x0c}, {123, 0x1c, 0x1c}, {124, 0x1d, 0x1d}, {125, 0x1f, 0x1f}, {126, 0x1e, 0x1e},
    // Function keys type the code the layouts use for all of them.
    {122, 0x10, 0x10}, {120, 0x10, 0x10}, {99, 0x10, 0x10}, {118, 0x10, 0x10}, {96, 0x10, 0x10},
    {97, 0x10, 0x10}, {98, 0x10, 0x10}, {100, 0x10, 0x10}, {101, 0x10, 0x10}, {109, 0x10, 0x10},
    {103, 0x10, 0x10}, {111, 0x10, 0x10},
};

// Keys the layout leaves empty.
constexpr std::pair<uint8_t, KeySym> knownKeys[] = {
    {55, XK_Meta_L},  {56, XK_Shift_L},  {57, XK_Caps_Lock}, {58, XK_Alt_L},   {59, XK_Control_L},
    {60, XK_Shift_R}, {61, XK_Alt_R},    {62, XK_Control_R}, {63, XK_Meta_R},  {122, XK_F1},
    {120, XK_F2},     {99, XK_F3},       {118, XK_F4},       {96, XK_F5},      {97, XK_F6},
    {98, XK_F7},      {100, XK_F8},      {101, XK_F9},       {109, XK_F10},    {103, XK_F11},
    {111, XK_F12},    {105, XK_F13},     {107, XK_F14},      {113, XK_F15},    {106, XK_F16},
    {102, 0xff30},    {104, 0xff2d},
};

// Keypad keys: the layout's keysym in column 0 becomes the keypad's.
struct NumericKey {
  uint8_t mac;
  KeySym layout, keypad;
};
constexpr NumericKey knownNumericKeys[] = {
    {65, XK_period, XK_KP_Decimal}, {67, XK_asterisk, XK_KP_Multiply}, {69, XK_plus, XK_KP_Add},
    {71, XK_Escape, XK_Clear},      {75, XK_slash, XK_KP_Divide},      {76, 0x1000003, XK_KP_Enter},
    {78, XK_minus, XK_KP_Subtract}, {81, XK_equal, XK_KP_Equal},       {82, XK_0, XK_KP_0},
    {83, XK_1, XK_KP_1},            {84, XK_2, XK_KP_2},               {85, XK_3, XK_KP_3},
    {86, XK_4, XK_KP_4},            {87, XK_5, XK_KP_5},               {88, XK_6, XK_KP_6},
    {89, XK_7, XK_KP_7},            {91, XK_8, XK_KP_8},               {92, XK_9, XK_KP_9},
};

// The function keys of the control characters the layouts type.
constexpr std::pair<uint16_t, KeySym> controlKeysyms[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab},  {0x0a, XK_Linefeed}, {0x0d, XK_Return}, {0x13, XK_Pause},
    {0x1b, XK_Escape},    {0x01, XK_Home}, {0x1c, XK_Left},     {0x1e, XK_Up},     {0x1d, XK_Right},
    {0x1f, XK_Down},      {0x0b, XK_Prior}, {0x0c, XK_Next},    {0x04, XK_End},    {0x05, XK_Help},
    {0x7f, XK_Delete},
};

unsigned keymapSeed = 0;
bool seedTaken = false;
int seenOptions[3] = {-1, -1, -1};

KeySym* Row(darwinKeyboardInfo* info, int row) { return info->keyMap + row * GLYPHS_PER_KEY; }

}  // namespace

KeySym ucs2keysym(uint32_t c) {
  if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) return c;
  for (auto [code, keysym] : controlKeysyms)
    if (code == c) return keysym;
  if (c == 0x20ac) return XK_EuroSign;
  return 0x1000000 + c;
}

int DarwinMacKeycodeToXKeycode(int macKeycode) {
  if (macKeycode < 0 || macKeycode > 127) return -7;
  return macToPC[macKeycode];
}

int DarwinModifierNXKeyToNXKeycode(int key, int side) {
  if (key < 0 || key >= NX_NUMMODIFIERS || side < 0 || side > 1) return 0;
  return keyInfo.modifierKeycodes[key][side];
}

int DarwinModifierNXMaskToNXKey(uint32_t mask) {
  switch (mask) {
    case NX_ALPHASHIFTMASK: return NX_MODIFIERKEY_ALPHALOCK;
    case NX_SHIFTMASK: return NX_MODIFIERKEY_SHIFT;
    case NX_CONTROLMASK: return NX_MODIFIERKEY_CONTROL;
    case NX_ALTERNATEMASK: return NX_MODIFIERKEY_ALTERNATE;
    case NX_COMMANDMASK: return NX_MODIFIERKEY_COMMAND;
    case NX_NUMERICPADMASK: return NX_MODIFIERKEY_NUMERICPAD;
    case NX_HELPMASK: return NX_MODIFIERKEY_HELP;
    case NX_SECONDARYFNMASK: return NX_MODIFIERKEY_SECONDARYFN;
    case NX_DEVICELCTLKEYMASK: return NX_MODIFIERKEY_CONTROL;
    case NX_DEVICELSHIFTKEYMASK: return NX_MODIFIERKEY_SHIFT;
    case NX_DEVICERSHIFTKEYMASK: return NX_MODIFIERKEY_RSHIFT;
    case NX_DEVICELCMDKEYMASK: return NX_MODIFIERKEY_COMMAND;
    case NX_DEVICERCMDKEYMASK: return NX_MODIFIERKEY_RCOMMAND;
    case NX_DEVICELALTKEYMASK: return NX_MODIFIERKEY_ALTERNATE;
    case NX_DEVICERALTKEYMASK: return NX_MODIFIERKEY_RALTERNATE;
    case NX_DEVICERCTLKEYMASK: return NX_MODIFIERKEY_RCONTROL;
    default: return -1;
  }
}

uint32_t DarwinModifierNXKeyToNXMask(int key) {
  switch (key) {
    case NX_MODIFIERKEY_ALPHALOCK: return NX_ALPHASHIFTMASK;
    case NX_MODIFIERKEY_SHIFT:
    case NX_MODIFIERKEY_RSHIFT: return NX_SHIFTMASK;
    case NX_MODIFIERKEY_CONTROL:
    case NX_MODIFIERKEY_RCONTROL: return NX_CONTROLMASK;
    case NX_MODIFIERKEY_ALTERNATE:
    case NX_MODIFIERKEY_RALTERNATE: return NX_ALTERNATEMASK;
    case NX_MODIFIERKEY_COMMAND:
    case NX_MODIFIERKEY_RCOMMAND: return NX_COMMANDMASK;
    case NX_MODIFIERKEY_NUMERICPAD: return NX_NUMERICPADMASK;
    case NX_MODIFIERKEY_HELP: return NX_HELPMASK;
    case NX_MODIFIERKEY_SECONDARYFN: return NX_SECONDARYFNMASK;
    default: return 0;
  }
}

int DarwinModifierStringToNXKey(const char* name) {
  constexpr std::pair<const char*, int> names[] = {
      {"shift", NX_MODIFIERKEY_SHIFT},         {"control", NX_MODIFIERKEY_CONTROL},
      {"option", NX_MODIFIERKEY_ALTERNATE},    {"command", NX_MODIFIERKEY_COMMAND},
      {"fn", NX_MODIFIERKEY_SECONDARYFN},
  };
  for (auto [n, key] : names)
    if (strcasecmp(name, n) == 0) return key;
  return -1;
}

bool DarwinModeReadSystemKeymap(darwinKeyboardInfo* info) {
  for (const LayoutKey& k : usLayout) {
    const int row = DarwinMacKeycodeToXKeycode(k.mac);
    if (row < 0) continue;
    KeySym* col = Row(info, row);
    // Alone and with Shift; the stand-in layout types nothing with Option.
    const char16_t typed[GLYPHS_PER_KEY] = {k.plain, k.shifted, 0, 0};
    for (int c = 0; c < GLYPHS_PER_KEY; c++)
      if (typed[c] && typed[c] != 0x10) col[c] = ucs2keysym(typed[c]);
    if (col[3] == col[2]) col[3] = 0;
    if (col[2] == col[1]) col[2] = 0;
    if (col[1] == col[0]) col[1] = 0;
    if (col[0] == col[2] && col[1] == col[3]) col[2] = col[3] = 0;
  }
  for (auto [mac, keysym] : knownKeys) {
    const int row = DarwinMacKeycodeToXKeycode(mac);
    if (row < 0) continue;
    KeySym* col = Row(info, row);
    if (!col[0] && !col[1] && !col[2] && !col[3]) col[0] = keysym;
  }
  for (const NumericKey& k : knownNumericKeys) {
    const int row = DarwinMacKeycodeToXKeycode(k.mac);
    if (row >= 0 && Row(info, row)[0] == k.layout) Row(info, row)[0] = k.keypad;
  }
  return true;
}

unsigned DarwinModeSystemKeymapSeed() {
  // The layout itself never changes; the key options may.
  const int options[3] = {darwinAltLIsModeSwitch, darwinAltRIsModeSwitch, darwinCommandSendsControl};
  if (!seedTaken || !std::equal(options, options + 3, seenOptions)) {
    seedTaken = true;
    std::copy(options, options + 3, seenOptions);
    keymapSeed++;
  }
  return keymapSeed;
}

void DarwinLoadKeyboardMapping(KeySymsRec* keySyms) {
  std::memset(keyInfo.keyMap, 0, sizeof keyInfo.keyMap);
  if (!DarwinModeReadSystemKeymap(&keyInfo)) FatalError("Could not build a valid keymap.");
  std::memset(keyInfo.modMap, 0, sizeof keyInfo.modMap);
  std::memset(keyInfo.modifierKeycodes, 0, sizeof keyInfo.modifierKeycodes);

  struct ModifierKey {
    KeySym keysym;
    uint8_t modifier;
    int key;  // modifier key number, or -1
  };
  constexpr ModifierKey modifierKeys[] = {
      {XK_Num_Lock, Mod3Mask, -1},
      {XK_Shift_L, ShiftMask, NX_MODIFIERKEY_SHIFT},
      {XK_Shift_R, ShiftMask, NX_MODIFIERKEY_RSHIFT},
      {XK_Control_L, ControlMask, NX_MODIFIERKEY_CONTROL},
      {XK_Control_R, ControlMask, NX_MODIFIERKEY_RCONTROL},
      {XK_Caps_Lock, LockMask, NX_MODIFIERKEY_ALPHALOCK},
      {XK_Meta_L, Mod2Mask, NX_MODIFIERKEY_COMMAND},
      {XK_Meta_R, Mod2Mask, NX_MODIFIERKEY_RCOMMAND},
      {XK_Alt_L, Mod1Mask, NX_MODIFIERKEY_ALTERNATE},
      {XK_Alt_R, Mod1Mask, NX_MODIFIERKEY_RALTERNATE},
      {XK_Mode_switch, Mod1Mask, -1},
  };
  for (int row = 0; row < NUM_KEYCODES; row++) {
    KeySym& k = Row(&keyInfo, row)[0];
    for (const ModifierKey& m : modifierKeys)
      if (k == m.keysym) {
        keyInfo.modMap[row + MIN_KEYCODE] = m.modifier;
        if (m.key >= 0) keyInfo.modifierKeycodes[m.key][0] = static_cast<uint8_t>(row);
      }
    if (darwinSwapAltMeta) {
      constexpr std::pair<KeySym, KeySym> swaps[] = {
          {XK_Alt_L, XK_Meta_L}, {XK_Meta_L, XK_Alt_L}, {XK_Alt_R, XK_Meta_R}, {XK_Meta_R, XK_Alt_R}};
      for (auto [from, to] : swaps)
        if (k == from) {
          k = to;
          break;
        }
    }
    if (darwinAltLIsModeSwitch && k == XK_Alt_L) k = XK_Mode_switch;
    if (darwinAltRIsModeSwitch && k == XK_Alt_R) k = XK_Mode_switch;
    if (darwinCommandSendsControl && k == XK_Meta_L) k = XK_Control_L;
    if (darwinCommandSendsControl && k == XK_Meta_R) k = XK_Control_R;
  }
  *keySyms = KeySymsRec{keyInfo.keyMap, MIN_KEYCODE, MAX_KEYCODE, GLYPHS_PER_KEY};
}

void DarwinModeBell(int, DeviceIntPtr, void*, int) {
  // The platform's bell is not here; a bell rings silently.
}

void DarwinChangeKeyboardControl(DeviceIntPtr, KeybdCtrl*) {
  // Click, repeat and LED settings have no effect on the platform's keyboard.
}

bool DarwinKeyboardInit(DeviceIntPtr device) {
  KeySymsRec keySyms;
  DarwinLoadKeyboardMapping(&keySyms);
  DarwinModeSystemKeymapSeed();
  return InitKeyboardDeviceStruct(device, &keySyms, keyInfo.modMap, DarwinModeBell, DarwinChangeKeyboardControl);
}

void DarwinKeyboardReload(DeviceIntPtr device) {
  KeySymsRec keySyms;
  DarwinLoadKeyboardMapping(&keySyms);
  if (device->key && SetKeySymsMap(&device->key->curKeySyms, &keySyms)) {
    std::memcpy(device->key->modifierMap, keyInfo.modMap, sizeof keyInfo.modMap);
    RebuildModifierKeyMap(device->key);
  }
  SendMappingNotify(MappingKeyboard, MIN_KEYCODE, NUM_KEYCODES, serverClient);
  SendMappingNotify(MappingModifier, 0, 0, serverClient);
}

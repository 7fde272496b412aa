// The back end's keyboard: platform key codes placed at the key codes of
// the PC keys in the same position (X key code = PC scan code + 8), the
// keysyms of each key read from the system layout for four modifier states
// (alone, Shift, Option, Shift and Option), the modifier map, and the names
// and masks of the platform's modifier keys.
#pragma once

#include <cstdint>

#include "windows/input/devices.h"

// The platform's modifier flags.
enum : uint32_t {
  NX_ALPHASHIFTMASK = 0x10000,
  NX_SHIFTMASK = 0x20000,
  NX_CONTROLMASK = 0x40000,
  NX_ALTERNATEMASK = 0x80000,
  NX_COMMANDMASK = 0x100000,
  NX_NUMERICPADMASK = 0x200000,
  NX_HELPMASK = 0x400000,
  NX_SECONDARYFNMASK = 0x800000,
  NX_DEVICELCTLKEYMASK = 0x1,
  NX_DEVICELSHIFTKEYMASK = 0x2,
  NX_DEVICERSHIFTKEYMASK = 0x4,
  NX_DEVICELCMDKEYMASK = 0x8,
  NX_DEVICERCMDKEYMASK = 0x10,
  NX_DEVICELALTKEYMASK = 0x20,
  NX_DEVICERALTKEYMASK = 0x40,
  NX_DEVICERCTLKEYMASK = 0x2000,
};

// Modifier key numbers.
enum : int {
  NX_MODIFIERKEY_ALPHALOCK = 0,
  NX_MODIFIERKEY_SHIFT = 1,
  NX_MODIFIERKEY_CONTROL = 2,
  NX_MODIFIERKEY_ALTERNATE = 3,
  NX_MODIFIERKEY_COMMAND = 4,
  NX_MODIFIERKEY_NUMERICPAD = 5,
  NX_MODIFIERKEY_HELP = 6,
  NX_MODIFIERKEY_SECONDARYFN = 7,
  NX_MODIFIERKEY_RSHIFT = 9,
  NX_MODIFIERKEY_RCONTROL = 10,
  NX_MODIFIERKEY_RALTERNATE = 11,
  NX_MODIFIERKEY_RCOMMAND = 12,
  NX_NUMMODIFIERS = 32,
};

inline constexpr int MIN_KEYCODE = 8;
inline constexpr int MAX_KEYCODE = 255;
inline constexpr int GLYPHS_PER_KEY = 4;
inline constexpr int NUM_KEYCODES = 248;

// The keyboard as the back end builds it.
struct darwinKeyboardInfo {
  uint8_t modMap[256];                          // X modifier bits per X key code
  KeySym keyMap[256 * GLYPHS_PER_KEY];          // row r: X key code r + 8
  uint8_t modifierKeycodes[NX_NUMMODIFIERS][2];  // row number of each modifier key (side 0)
};

// Options of the key map (command line and preferences).
extern int darwinSwapAltMeta;
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinCommandSendsControl;

// The device procedure's init step: the map from the layout and the
// keyboard classes. False when the device records cannot be made.
bool DarwinKeyboardInit(DeviceIntPtr device);
// Builds keyInfo and the keysym description {map, 8, 255, 4} from the
// current layout.
void DarwinLoadKeyboardMapping(KeySymsRec* keySyms);
// Rebuilds the map and installs it on the running keyboard; MappingNotify
// for keys and modifiers follows in every case.
void DarwinKeyboardReload(DeviceIntPtr device);
// Reads the current layout into the key map; false without character data.
bool DarwinModeReadSystemKeymap(darwinKeyboardInfo* info);
// Changes whenever the layout or the key options change.
unsigned DarwinModeSystemKeymapSeed();

// The X key code minus 8 of a platform key code; negative when it has none.
int DarwinMacKeycodeToXKeycode(int macKeycode);
// The row (X key code - 8) of a modifier key and side; 0 for none.
int DarwinModifierNXKeyToNXKeycode(int key, int side);
int DarwinModifierNXMaskToNXKey(uint32_t mask);
uint32_t DarwinModifierNXKeyToNXMask(int key);
int DarwinModifierStringToNXKey(const char* name);
KeySym ucs2keysym(uint32_t c);
// The bell and the keyboard control procedures of the keyboard feedback.
void DarwinModeBell(int percent, DeviceIntPtr device, void* ctrl, int feedbackClass);
void DarwinChangeKeyboardControl(DeviceIntPtr device, KeybdCtrl* ctrl);

// Input devices: the device record with its classes (keys, buttons,
// valuators, focus) and feedbacks, the device lists of the generation, the
// device procedure protocol (init, on, off, close) and the registration of
// the core keyboard and pointer.
//
// Every generation the back end adds its devices (AddInputDevice) and
// registers the core pair; InitAndStartDevices initialises and enables them
// and CloseDownDevices frees them all at the generation's end.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/hooks.h"
#include "proto/misc.h"
#include "proto/xproto.h"
#include "windows/settings.h"
#include "windows/input/grabs.h"

struct ScreenRecord;
using ScreenPtr = ScreenRecord*;
struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

using KeySym = uint32_t;

// Device procedure requests.
enum : int { DEVICE_INIT = 0, DEVICE_ON = 1, DEVICE_OFF = 2, DEVICE_CLOSE = 3 };

// At most this many devices per generation.
inline constexpr int MAX_DEVICES = 20;

inline constexpr int MAX_MODIFIERS = 8;

using DeviceProc = int (*)(DeviceIntPtr device, int what);
using ProcessInputProc = void (*)(xEvent* events, DeviceIntPtr device, int count);

// A keysym map: mapWidth keysyms per key code, key codes minKeyCode to
// maxKeyCode in order.
struct KeySymsRec {
  KeySym* map;
  KeyCode minKeyCode;
  KeyCode maxKeyCode;
  int mapWidth;
};
using KeySymsPtr = KeySymsRec*;

// Bit i of a 256-bit set of key codes or buttons.
inline bool BitIsOn(const uint8_t* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void SetBit(uint8_t* bits, int i) { bits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7)); }
inline void ClearBit(uint8_t* bits, int i) { bits[i >> 3] &= static_cast<uint8_t>(~(1 << (i & 7))); }

struct KeyClassRec {
  uint8_t down[32];           // key codes held down
  KeyCode* modifierKeyMap;    // 8 rows of maxKeysPerModifier key codes, 0 = no key
  KeySymsRec curKeySyms;
  int modifierKeyCount[8];    // keys of each modifier held down
  uint8_t modifierMap[256];   // modifier bits of each key code
  uint8_t maxKeysPerModifier;
  uint16_t state;             // modifier state
  uint16_t prev_state;
  void* xkbInfo;              // the keyboard extension's state, or null
  // Key codes in range that no key of the device sends (bit per code, set
  // by the back end); all clear when the device does not say. A keymap laid
  // on the device binds no modifier to them.
  uint8_t absent[32];
};
using KeyClassPtr = KeyClassRec*;

struct AxisInfo {
  int resolution;
  int min_resolution;
  int max_resolution;
  int min_value;
  int max_value;
};
using AxisInfoPtr = AxisInfo*;

// Fills the buffer (xTimecoord records for the core pointer) with the motion
// history entries with start <= time < stop; the count.
using GetMotionProcPtr = int (*)(DeviceIntPtr device, void* buffer, uint32_t start, uint32_t stop, ScreenPtr screen);

enum : int { Relative = 0, Absolute = 1 };

struct ValuatorClassRec {
  GetMotionProcPtr GetMotionProc;
  int numMotionEvents;
  WindowPtr motionHintWindow;
  AxisInfoPtr axes;   // numAxes records after this one, same block
  uint16_t numAxes;
  int* axisVal;       // numAxes values after the axes, same block
  uint8_t mode;
};
using ValuatorClassPtr = ValuatorClassRec*;

struct ButtonClassRec {
  uint8_t numButtons;
  uint8_t buttonsDown;  // distinct buttons held
  uint16_t state;       // Button1Mask..Button5Mask
  Mask motionMask;      // 0 or ButtonMotionMask
  uint8_t down[32];
  uint8_t map[256];     // physical button to logical, 1..numButtons set
  // XKB's action of each button, entry button - 1: numButtons records of
  // 8 bytes, laid out as XKB's key action (the keyboard extension reads and
  // makes them as such, from the server allocator); null, no actions, until
  // XKB gives the buttons some. Freed with the class.
  void* xkb_acts;
};
using ButtonClassPtr = ButtonClassRec*;

// The keyboard focus: the window (or NoneWin, PointerRootWin), the
// revert-to value, the time of the last change, and the windows from the
// root down to the focus window (traceGood entries; 0 for None and
// PointerRoot).
struct FocusClassRec {
  WindowPtr win;
  int revert;
  TimeStamp time;
  WindowPtr* trace;
  int traceSize;
  int traceGood;
};
using FocusClassPtr = FocusClassRec*;

// ---- Feedbacks ------------------------------------------------------------------------

// KeybdCtrl and PtrCtrl, with their command-line defaults, are in
// windows/settings.h.
struct IntegerCtrl {
  int resolution;
  int min_value;
  int max_value;
  int integer_displayed;
  uint8_t id;
};
struct StringCtrl {
  int max_symbols;
  int num_symbols_supported;
  int num_symbols_displayed;
  KeySym* symbols_supported;
  KeySym* symbols_displayed;
  uint8_t id;
};
struct BellCtrl {
  int percent;
  int pitch;
  int duration;
  uint8_t id;
};
struct LedCtrl {
  Mask led_values;
  Mask led_mask;
  uint8_t id;
};

// Rings the bell at a percentage of its volume; the control argument is the
// feedback's control record, the class says which.
using BellProcPtr = void (*)(int percent, DeviceIntPtr device, void* ctrl, int feedbackClass);
using KbdCtrlProcPtr = void (*)(DeviceIntPtr device, KeybdCtrl* ctrl);
using PtrCtrlProcPtr = void (*)(DeviceIntPtr device, PtrCtrl* ctrl);
using IntegerCtrlProcPtr = void (*)(DeviceIntPtr device, IntegerCtrl* ctrl);
using StringCtrlProcPtr = void (*)(DeviceIntPtr device, StringCtrl* ctrl);
using BellCtrlProcPtr = void (*)(DeviceIntPtr device, BellCtrl* ctrl);
using LedCtrlProcPtr = void (*)(DeviceIntPtr device, LedCtrl* ctrl);

struct KbdFeedbackRec {
  BellProcPtr BellProc;
  KbdCtrlProcPtr CtrlProc;
  KeybdCtrl ctrl;
  KbdFeedbackRec* next;
  void* xkb_sli;
};
using KbdFeedbackPtr = KbdFeedbackRec*;
struct PtrFeedbackRec {
  PtrCtrlProcPtr CtrlProc;
  PtrCtrl ctrl;
  PtrFeedbackRec* next;
};
using PtrFeedbackPtr = PtrFeedbackRec*;
struct IntegerFeedbackRec {
  IntegerCtrlProcPtr CtrlProc;
  IntegerCtrl ctrl;
  IntegerFeedbackRec* next;
};
using IntegerFeedbackPtr = IntegerFeedbackRec*;
struct StringFeedbackRec {
  StringCtrlProcPtr CtrlProc;
  StringCtrl ctrl;
  StringFeedbackRec* next;
};
using StringFeedbackPtr = StringFeedbackRec*;
struct BellFeedbackRec {
  BellProcPtr BellProc;
  BellCtrlProcPtr CtrlProc;
  BellCtrl ctrl;
  BellFeedbackRec* next;
};
using BellFeedbackPtr = BellFeedbackRec*;
struct LedFeedbackRec {
  LedCtrlProcPtr CtrlProc;
  LedCtrl ctrl;
  LedFeedbackRec* next;
  void* xkb_sli;
};
using LedFeedbackPtr = LedFeedbackRec*;

// Feedback classes (the bell procedure's last argument).
enum : int { KbdFeedbackClass = 0, PtrFeedbackClass = 1, StringFeedbackClass = 2, IntegerFeedbackClass = 3, LedFeedbackClass = 4, BellFeedbackClass = 5 };

extern IntegerCtrl defaultIntegerControl;
extern BellCtrl defaultBellControl;
extern LedCtrl defaultLedControl;

// ---- The device ---------------------------------------------------------------------

// Synchronisation state of a device under a grab (frozen devices queue
// their events).
struct DeviceSyncRec {
  bool frozen;
  int state;
  GrabPtr other;
  xEvent* event;
  int evcount;
};

struct DeviceIntRec {
  void* devicePrivate;
  ProcessInputProc processInputProc;  // where events go now
  ProcessInputProc realInputProc;     // the device's processing
  ProcessInputProc enqueueInputProc;  // while frozen
  bool on;
  DeviceIntRec* next;
  TimeStamp grabTime;
  bool startup;
  DeviceProc deviceProc;
  bool inited;
  GrabPtr grab;  // the active grab (&activeGrab) or null
  DeviceSyncRec sync;
  Atom type;
  char* name;
  uint8_t id;
  KeyCode activatingKey;
  bool fromPassiveGrab;
  GrabRec activeGrab;
  void (*ActivateGrab)(DeviceIntPtr device, GrabPtr grab, TimeStamp time, bool autoGrab);
  void (*DeactivateGrab)(DeviceIntPtr device);
  KeyClassPtr key;
  ValuatorClassPtr valuator;
  ButtonClassPtr button;
  FocusClassPtr focus;
  void* proximity;
  KbdFeedbackPtr kbdfeed;
  PtrFeedbackPtr ptrfeed;
  IntegerFeedbackPtr intfeed;
  StringFeedbackPtr stringfeed;
  BellFeedbackPtr bell;
  LedFeedbackPtr leds;
  void* xkb_interest;
};

struct InputInfo {
  int numDevices;          // devices made this generation; the next id
  DeviceIntPtr devices;    // enabled, newest first
  DeviceIntPtr off_devices;  // made but not enabled, newest first
  DeviceIntPtr keyboard;   // the core keyboard
  DeviceIntPtr pointer;    // the core pointer
};
extern InputInfo inputInfo;

// ---- Devices ------------------------------------------------------------------------

// A new device on off_devices, or null (20 devices already, or no memory).
DeviceIntPtr AddInputDevice(DeviceProc deviceProc, bool autoStart);
// Makes the device the core keyboard / the core pointer.
void RegisterKeyboardDevice(DeviceIntPtr device);
void RegisterPointerDevice(DeviceIntPtr device);
bool EnableDevice(DeviceIntPtr device);
bool DisableDevice(DeviceIntPtr device);
// Initialises and turns on every device; Success, or BadImplementation
// when a core device is missing.
int InitAndStartDevices();
// Closes every device at the end of a generation.
void CloseDownDevices();
int RemoveDevice(DeviceIntPtr device);

DeviceIntPtr LookupKeyboardDevice();
DeviceIntPtr LookupPointerDevice();
DeviceIntPtr LookupDevice(int id);
// The motion history's size and the core keyboard's key-code range (8 to
// 255 without a keyboard), which the core asks for: NumMotionEvents and
// QueryMinMaxKeyCodes (dix/hooks.h).

// ---- Class initialisers: false when memory ran out -------------------------------------

bool InitKeyClassDeviceStruct(DeviceIntPtr device, KeySymsPtr keySyms, const uint8_t* modifiers);
bool InitButtonClassDeviceStruct(DeviceIntPtr device, int numButtons, const uint8_t* map);
bool InitValuatorClassDeviceStruct(DeviceIntPtr device, int numAxes, GetMotionProcPtr motionProc, int numMotionEvents, int mode);
void InitValuatorAxisStruct(DeviceIntPtr device, int axnum, int minval, int maxval, int resolution, int min_res, int max_res);
bool InitFocusClassDeviceStruct(DeviceIntPtr device);
bool InitKbdFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, KbdCtrlProcPtr controlProc);
bool InitPtrFeedbackClassDeviceStruct(DeviceIntPtr device, PtrCtrlProcPtr controlProc);
bool InitIntegerFeedbackClassDeviceStruct(DeviceIntPtr device, IntegerCtrlProcPtr controlProc);
bool InitStringFeedbackClassDeviceStruct(DeviceIntPtr device, StringCtrlProcPtr controlProc, int maxSymbols, int numSymbolsSupported, const KeySym* symbols);
bool InitBellFeedbackClassDeviceStruct(DeviceIntPtr device, BellProcPtr bellProc, BellCtrlProcPtr controlProc);
bool InitLedFeedbackClassDeviceStruct(DeviceIntPtr device, LedCtrlProcPtr controlProc);
// Buttons, a two-axis relative valuator and a pointer feedback.
bool InitPointerDeviceStruct(DeviceIntPtr device, const uint8_t* map, int numButtons, GetMotionProcPtr motionProc, PtrCtrlProcPtr controlProc, int numMotionEvents);
// Keys, focus and a keyboard feedback.
bool InitKeyboardDeviceStruct(DeviceIntPtr device, KeySymsPtr keySyms, const uint8_t* modifiers, BellProcPtr bellProc, KbdCtrlProcPtr controlProc);
// Rebuilds the modifier key map from the modifier map: a row per modifier
// listing, in ascending order, the key codes (8 and up; 0-7 are not keys)
// that carry it, as wide as the most keys any one modifier has. False when
// memory ran out (the old map stays).
bool RebuildModifierKeyMap(KeyClassPtr key);
// Copies a keysym map into a device's; the destination widens but never
// narrows. False when memory ran out.
bool SetKeySymsMap(KeySymsPtr dst, KeySymsPtr src);

// ---- Core event processing (inputproc.cc) -----------------------------------------------

// The core devices' processing procedures: state, then delivery.
void CoreProcessPointerEvent(xEvent* event, DeviceIntPtr pointer, int count);
void CoreProcessKeyboardEvent(xEvent* event, DeviceIntPtr keyboard, int count);
// Takes a device event's time as the server time (a time a little behind
// it is raised to it; a large step back counts as the clock wrapping).
void NoticeEventTime(xEvent* event);
// The same time rule whether or not queued events are being played (the
// queue's play-back sets the time of each event it sends).
void TakeEventTime(xEvent* event);
// Sets or clears the key's down bit for a KeyPress or KeyRelease.
void FixKeyState(xEvent* event, DeviceIntPtr keyboard);

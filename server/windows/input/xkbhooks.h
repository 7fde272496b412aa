// What the device layer asks of the keyboard extension (XKB), which lives in
// a layer above and cannot be called by name from here. XKB fills the table
// at every generation's extension start-up, before the back end makes its
// devices; the table is emptied when the generation's devices are closed.
// While it is empty (XKB disabled by "-kb", or never started, as in tests
// of the device layer alone) the core paths run on their own.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"
#include "windows/input/devices.h"

struct XkbDeviceHooks {
  // The core keyboard's and pointer's event procedures: XKB's key
  // behaviours, actions and AccessX, which then hand the events on to
  // CoreProcessKeyboardEvent / CoreProcessPointerEvent.
  ProcessInputProc processKeyboardEvent;
  ProcessInputProc processPointerEvent;
  // A keyboard's key class was made: its XKB state and keymap, derived
  // from the core keysym table and modifier map.
  void (*initDevice)(DeviceIntPtr keyboard);
  // The keyboard feedback was made, before its control procedure first
  // runs: XKB puts its own control procedure in front of the back end's.
  void (*finishDeviceInit)(DeviceIntPtr keyboard);
  // The device closes: its XKB state, its feedbacks' LED records and the
  // clients' XKB selections on it.
  void (*closeDevice)(DeviceIntPtr device);
  // A core mapping request changed the core tables (request: 0 modifier
  // map, 1 keysyms, 2 pointer map): XKB's keymap follows them.
  void (*applyMappingChange)(DeviceIntPtr keyboard, int request, KeyCode first, int count, ClientPtr client);
  // ChangeKeyboardControl's LED change; the feedback's LED values are the
  // result afterwards.
  void (*setIndicators)(DeviceIntPtr keyboard, uint32_t mask, uint32_t values, ClientPtr client);
  // ChangeKeyboardControl named the key's auto-repeat: XKB stops deriving it.
  void (*disableComputedAutoRepeats)(DeviceIntPtr keyboard, unsigned key);
  // ChangeKeyboardControl's end: XKB's repeat controls follow the
  // feedback's auto-repeat values (key -1: the global flag), and the
  // feedback's control procedure runs from there.
  void (*setRepeatKeys)(DeviceIntPtr keyboard, int key, bool on);
  // The core Bell request, at the volume already worked out.
  void (*bell)(DeviceIntPtr keyboard, int percent, ClientPtr client);
  // The keyboard's XKB grab modifiers (what pointer events and passive
  // grabs see), and its grab state (those modifiers and the group in bits
  // 13-14, what crossing events see).
  uint8_t (*grabMods)(DeviceIntPtr keyboard);
  uint16_t (*grabState)(DeviceIntPtr keyboard);
};

// Null while XKB is not running.
extern const XkbDeviceHooks* xkbDeviceHooks;

// XKB's start-up installs its hooks (and the event filter of dix/hooks.h);
// the close-down of the generation's devices removes both.
void SetXkbDeviceHooks(const XkbDeviceHooks* hooks);

// The modifier state that core pointer events and passive grabs see: XKB's
// grab modifiers while XKB runs, the keyboard's core state otherwise.
uint16_t KeyboardGrabModifiers(DeviceIntPtr keyboard);

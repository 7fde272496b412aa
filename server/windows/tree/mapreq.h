// The core keyboard's and pointer's mappings and controls: the requests
// that read and change them, and the MappingNotify every client hears of a
// change.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

// A MappingNotify of the kind (MappingModifier, MappingKeyboard,
// MappingPointer) to every running client, each with its own sequence
// number; first and count only for MappingKeyboard.
void SendMappingNotify(unsigned request, unsigned firstKeyCode, unsigned count, ClientPtr client);
// True when a non-zero entry lies outside low..high or occurs twice; the
// entry in *errorValue.
bool BadDeviceMap(const uint8_t* map, int length, unsigned low, unsigned high, XID* errorValue);
// True unless a key of map1 that is down is missing from the same
// modifier's row of map2.
bool AllModifierKeysAreUp(DeviceIntPtr device, const KeyCode* map1, int per1, const KeyCode* map2, int per2);
// Clears the pointer's motion-hint window when the hint was for the client.
void MaybeStopHint(DeviceIntPtr device, ClientPtr client);
// Sets or clears LED 1-32 in the keyboard's first feedback.
void NoteLedState(DeviceIntPtr keyboard, int led, bool on);
// The bell volume for a Bell request's percent against the base volume.
int BellVolume(int base, int percent);

int ProcSetModifierMapping(ClientPtr client);
int ProcGetModifierMapping(ClientPtr client);
int ProcChangeKeyboardMapping(ClientPtr client);
int ProcGetKeyboardMapping(ClientPtr client);
int ProcSetPointerMapping(ClientPtr client);
int ProcGetPointerMapping(ClientPtr client);
int ProcChangeKeyboardControl(ClientPtr client);
int ProcGetKeyboardControl(ClientPtr client);
int ProcBell(ClientPtr client);
int ProcChangePointerControl(ClientPtr client);
int ProcGetPointerControl(ClientPtr client);
int ProcGetMotionEvents(ClientPtr client);
int ProcQueryKeymap(ClientPtr client);

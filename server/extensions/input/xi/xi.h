// The X Input extension's shared state and its request handlers, one file
// per family of requests:
//   xidevices.cc   device information and control
//   xiselect.cc    event selection and do-not-propagate lists
//   xigrab.cc      active and passive device grabs, AllowDeviceEvents
//   xifocus.cc     device focus
//   xisend.cc      SendExtensionEvent
//   xifeedback.cc  feedback controls
//   ximapping.cc   key, modifier and button mappings
//   xibell.cc      DeviceBell
//   xicore.cc      making a device the core keyboard or pointer
// Every handler reads its request already in the server's byte order (the
// request table swaps it) and returns Success or an error code with the
// client's error value set.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/extension.h"
#include "proto/xiproto.h"

struct DeviceIntRec;
using DeviceIntPtr = DeviceIntRec*;

// ---- Numbers of the current generation ----------------------------------------------

// The major opcode, the first event code and the first error code; 0 while
// the extension is not registered.
extern int IReqCode;
extern int IEventBase;
extern int IErrorBase;

// An event code or an error code from its offset (XI_DeviceKeyPress...,
// XI_BadDevice...).
inline int XIEventCode(int offset) { return IEventBase + offset; }
inline int XIErrorCode(int offset) { return IErrorBase + offset; }

// The error for a device id that names no extension device.
inline int BadDeviceError(ClientPtr client, int id) {
  client->errorValue = static_cast<uint32_t>(id);
  return XIErrorCode(XI_BadDevice);
}

// The first event code of each input class (XIKeyClass...), 0 for the
// feedback class.
extern uint8_t event_base[7];

// A device's focus may also follow the core keyboard's (its focus value and
// its revert-to value).
inline constexpr int RevertToFollowKeyboard = 3;

// ---- Selection masks ------------------------------------------------------------------

// Device ids run from 0 to MAX_DEVICES - 1; every per-device mask table has
// one entry per id.
inline constexpr int XIMaxDevices = 20;

// The masks handed out at set-up, in their fixed order. The button-motion
// masks are DevicePointerMotionHintMask shifted left by the button number.
inline constexpr Mask DeviceKeyPressMask = 0x1;
inline constexpr Mask DeviceKeyReleaseMask = 0x2;
inline constexpr Mask DeviceButtonPressMask = 0x4;
inline constexpr Mask DeviceButtonReleaseMask = 0x8;
inline constexpr Mask DeviceProximityMask = 0x10;
inline constexpr Mask DeviceStateNotifyMask = 0x20;
inline constexpr Mask DevicePointerMotionMask = 0x40;
inline constexpr Mask DevicePointerMotionHintMask = 0x80;
inline constexpr Mask DeviceButton1MotionMask = 0x100;
inline constexpr Mask DeviceButtonMotionMask = 0x2000;
inline constexpr Mask DeviceFocusChangeMask = 0x4000;
inline constexpr Mask DeviceMappingNotifyMask = 0x8000;
inline constexpr Mask ChangeDeviceNotifyMask = 0x10000;
inline constexpr Mask DeviceButtonGrabMask = 0x20000;
inline constexpr Mask DeviceOwnerGrabButtonMask = 0x40000;

// Pseudo selection codes: classes that select a mask without an event of
// their own (motion hints, motion while buttons 1 to 5 or any are down,
// the button grab, owner events of that grab, nothing).
enum : uint8_t {
  XIPseudoMotionHint = 0,
  XIPseudoButton1Motion = 1,
  XIPseudoButtonMotion = 6,
  XIPseudoButtonGrab = 7,
  XIPseudoOwnerGrabButton = 8,
  XIPseudoNoEvent = 9,
};

// One selectable class: its mask and its selection code (an event code of
// the extension or a pseudo code).
struct XIEventInfo {
  Mask mask;
  uint8_t code;
};
// The classes of the current generation, in hand-out order.
extern XIEventInfo extEventInfo[32];
extern int ExtEventIndex;

// Per device id: every mask handed out, those that may be in a
// do-not-propagate list, and those that one client at a time may select.
extern Mask ExtValidMasks[XIMaxDevices];
extern Mask ExtPropagateMask[XIMaxDevices];
extern Mask ExtExclusiveMasks[XIMaxDevices];

// The next mask, added to every device's valid masks; fatal when all 32
// bits are used.
Mask GetNextExtEventMask();
// Records (mask, code) and makes mask the delivery mask of the event code.
void SetMaskForExtEvent(Mask mask, int event);
void SetEventInfo(Mask mask, uint8_t code);
void AllowPropagateSuppress(Mask mask);
void SetExclusiveAccess(Mask mask);

// An event class from a device id and a selection code, and back.
inline uint32_t MakeEventClass(int deviceId, uint8_t code) { return static_cast<uint32_t>(deviceId) << 8 | code; }

// ---- Devices --------------------------------------------------------------------------

// The enabled device with this id, or null when there is none or it is the
// core keyboard or the core pointer.
DeviceIntPtr LookupDeviceIntRec(int id);

// The device-type atoms: KEYBOARD ... DATAGLOVE interned at set-up; the
// last three names of the table have none.
struct XIDeviceType {
  Atom type;
  const char* name;
};
extern XIDeviceType dev_type[18];
// Stores the type atom and a copy of the name in the device.
void AssignTypeAndName(DeviceIntPtr device, Atom type, const char* name);

// What the requests ask of the back end about a device: the back end's
// hooks (dix/hooks.h), reached through this table so that a test can stand
// in for a back end with extension devices. Each entry starts as the back
// end's procedure of the same name.
struct xDeviceResolutionCtl;
struct XIDeviceHooks {
  void (*addOthers)();
  void (*open)(DeviceIntPtr device, ClientPtr client, int* status);
  void (*close)(DeviceIntPtr device, ClientPtr client);
  int (*setMode)(ClientPtr client, DeviceIntPtr device, int mode);
  int (*setValuators)(ClientPtr client, DeviceIntPtr device, const int* values, int first, int count);
  int (*changeControl)(ClientPtr client, DeviceIntPtr device, const xDeviceResolutionCtl* control,
                       const uint32_t* resolutions);
  int (*changeKeyboard)(DeviceIntPtr oldKeyboard, DeviceIntPtr newKeyboard);
  int (*changePointer)(DeviceIntPtr oldPointer, DeviceIntPtr newPointer, unsigned char xAxis, unsigned char yAxis);
};
extern XIDeviceHooks xiDeviceHooks;

// ---- Request handlers -----------------------------------------------------------------

// Device information and control (xidevices.cc).
int ProcXGetExtensionVersion(ClientPtr client);
int ProcXListInputDevices(ClientPtr client);
int ProcXOpenDevice(ClientPtr client);
int ProcXCloseDevice(ClientPtr client);
int ProcXSetDeviceMode(ClientPtr client);
int ProcXGetDeviceMotionEvents(ClientPtr client);
int ProcXQueryDeviceState(ClientPtr client);
int ProcXSetDeviceValuators(ClientPtr client);
int ProcXGetDeviceControl(ClientPtr client);
int ProcXChangeDeviceControl(ClientPtr client);

// Selection and propagation (xiselect.cc).
int ProcXSelectExtensionEvent(ClientPtr client);
int ProcXGetSelectedExtensionEvents(ClientPtr client);
int ProcXChangeDeviceDontPropagateList(ClientPtr client);
int ProcXGetDeviceDontPropagateList(ClientPtr client);

// Grabs (xigrab.cc).
int ProcXGrabDevice(ClientPtr client);
int ProcXUngrabDevice(ClientPtr client);
int ProcXGrabDeviceKey(ClientPtr client);
int ProcXUngrabDeviceKey(ClientPtr client);
int ProcXGrabDeviceButton(ClientPtr client);
int ProcXUngrabDeviceButton(ClientPtr client);
int ProcXAllowDeviceEvents(ClientPtr client);

// Focus (xifocus.cc).
int ProcXGetDeviceFocus(ClientPtr client);
int ProcXSetDeviceFocus(ClientPtr client);

// Sending (xisend.cc).
int ProcXSendExtensionEvent(ClientPtr client);

// Feedbacks (xifeedback.cc).
int ProcXGetFeedbackControl(ClientPtr client);
int ProcXChangeFeedbackControl(ClientPtr client);

// Mappings (ximapping.cc).
int ProcXGetDeviceKeyMapping(ClientPtr client);
int ProcXChangeDeviceKeyMapping(ClientPtr client);
int ProcXGetDeviceModifierMapping(ClientPtr client);
int ProcXSetDeviceModifierMapping(ClientPtr client);
int ProcXGetDeviceButtonMapping(ClientPtr client);
int ProcXSetDeviceButtonMapping(ClientPtr client);

// The bell (xibell.cc).
int ProcXDeviceBell(ClientPtr client);

// Core device changes (xicore.cc).
int ProcXChangeKeyboardDevice(ClientPtr client);
int ProcXChangePointerDevice(ClientPtr client);

// Request fix-ups for the requests whose tails the table cannot describe
// (defined beside their handlers): the feedback control record, the events
// and classes of SendExtensionEvent, the device control record.
int SProcXChangeFeedbackControlTail(ClientPtr client);
int SProcXSendExtensionEventTail(ClientPtr client);
int SProcXChangeDeviceControlTail(ClientPtr client);

// ---- Registration ---------------------------------------------------------------------

// The request table, in minor-opcode order, and its size.
const RequestRow* XIRequestTable();
int XIRequestCount();
// Registers the extension (the start-up procedure does so once it is
// complete; tests call it directly). False when AddExtension refused.
bool XIRegister();

// X Input's event side: the per-window selection records of extension
// devices, how what can be delivered propagates down the window tree, the
// delivery of device events to the clients that selected them, and the
// processing of the events of extension devices.
#pragma once

#include "dix/client.h"
#include "dix/resource.h"
#include "extensions/input/xi/xi.h"

struct xEvent;
struct deviceStateNotify;
struct KeyClassRec;

// One client's selections on one window, per device id. A resource of type
// RT_INPUTCLIENT whose value is the window, with an id from the client's
// fake range, so it goes with the client.
struct InputClients {
  InputClients* next;
  XID resource;
  Mask mask[XIMaxDevices];
};
using InputClientsPtr = InputClients*;

// A window's extension selections, kept in its optional record from the
// first selection or do-not-propagate list on.
struct OtherInputMasks {
  Mask deliverableEvents[XIMaxDevices];  // selected here, or by ancestors and let through
  Mask inputEvents[XIMaxDevices];        // union of the clients' masks
  Mask dontPropagateMask[XIMaxDevices];
  InputClientsPtr inputClients;          // newest first
};

// The window's record, or null.
OtherInputMasks* wOtherInputMasks(WindowPtr window);

extern RESTYPE RT_INPUTCLIENT;

// Per generation: the selection record's resource type and the delivery
// hooks of the event layer, and their removal.
void XIEventsInit();
void XIEventsReset();

// ---- Selections -----------------------------------------------------------------------

// Success, BadValue, BadAccess or BadAlloc.
int SelectForWindow(DeviceIntPtr device, WindowPtr window, ClientPtr client, Mask mask, Mask exclusiveMasks,
                    Mask validMasks);
int AddExtensionClient(WindowPtr window, ClientPtr client, Mask mask, int deviceId);
// The window's do-not-propagate mask for the device id; Success or BadValue.
int DeviceEventSuppressForWindow(WindowPtr window, ClientPtr client, Mask mask, int deviceId);
void RecalculateDeviceDeliverableEvents(WindowPtr window);
// Delete function of RT_INPUTCLIENT.
int InputClientGone(void* window, XID id);
// The mask the client selected on the window for the device, 0 when none.
Mask DeviceEventMaskForClient(DeviceIntPtr device, WindowPtr window, ClientPtr client);
// Drops the client's selections and passive grabs for the device on every
// window.
void ForgetClientDeviceSelections(ClientPtr client, DeviceIntPtr device);

// A list of event classes as one mask per device id. Success, or BadClass
// (error value the class) for a class above 0xFFFF, one whose device does
// not exist, or, when a device is given, one of another device.
struct XIClassMask {
  Mask mask;
  DeviceIntPtr device;
};
int CreateMaskFromList(ClientPtr client, const uint32_t* classes, int count, XIClassMask masks[XIMaxDevices],
                       DeviceIntPtr device);
// The classes a mask of a device id selects, highest bit first; the count,
// written to out unless it is null.
int ClassFromMask(uint32_t* out, Mask mask, int deviceId);

// ---- Delivery -------------------------------------------------------------------------

// A device's motion-hint window is released when the client asked for the
// device's state or history and held the hint.
void MaybeStopDeviceHint(DeviceIntPtr device, ClientPtr client);
// A window goes away: device grabs on it end, device focus leaves it, its
// hint is forgotten, and with freeResources its selections are freed.
void DeleteWindowFromAnyExtEvents(WindowPtr window, bool freeResources);
// The events to every window, root first, depth first.
void SendEventToAllWindows(DeviceIntPtr device, Mask mask, xEvent* events, int count);
// A DeviceMappingNotify (request 0 modifier, 1 keyboard, 2 pointer) to every
// window that selected it.
void SendDeviceMappingNotify(int request, unsigned firstKeyCode, unsigned count, DeviceIntPtr device);

// A DeviceFocusIn (type FocusIn) or DeviceFocusOut to the window's clients
// that selected focus changes; with a focus-in, the device's state follows
// to those that selected DeviceStateNotify.
void DeviceFocusEvent(DeviceIntPtr device, int type, int mode, int detail, WindowPtr window);
// Fills one DeviceStateNotify from the classes given, with up to three
// valuators from the first given.
void FixDeviceStateNotify(DeviceIntPtr device, deviceStateNotify* event, KeyClassRec* keys,
                          struct ButtonClassRec* buttons, struct ValuatorClassRec* valuators, int first);

// ---- Grabs, sending and mappings (used by the requests) -----------------------------

// Passive grabs of a device's key or button (modes: 0 synchronous, 1
// asynchronous); Success or an error code.
int GrabKey(ClientPtr client, DeviceIntPtr device, unsigned thisDeviceMode, unsigned otherDevicesMode,
            unsigned modifiers, DeviceIntPtr modifierDevice, unsigned key, XID grabWindow, unsigned ownerEvents,
            Mask mask);
int GrabButton(ClientPtr client, DeviceIntPtr device, unsigned thisDeviceMode, unsigned otherDevicesMode,
               unsigned modifiers, DeviceIntPtr modifierDevice, unsigned button, XID grabWindow, unsigned ownerEvents,
               XID cursor, XID confineTo, Mask mask);
// Deletes the client's passive grabs of the type (a device key or button
// press) on the window that the modifiers and detail name, splitting
// wildcard grabs; false when memory ran out. The second deletes every one
// of the client's grabs of the device there.
bool UngrabDevicePassive(ClientPtr client, DeviceIntPtr device, WindowPtr window, int type,
                         DeviceIntPtr modifierDevice, unsigned modifiers, unsigned detail);
void DeleteClientDeviceGrabs(ClientPtr client, DeviceIntPtr device, WindowPtr window);
// Made-up events to a window (0 the pointer's window, 1 the device's
// focus), propagated when asked. Success, BadWindow or BadValue.
int SendEvent(ClientPtr client, DeviceIntPtr device, XID destination, unsigned propagate, xEvent* events, Mask mask,
              int count);
// Mapping changes: MappingSuccess, MappingBusy, MappingFailed, -1 for a
// key outside the range (error value set), or an error code.
int SetModifierMapping(ClientPtr client, DeviceIntPtr device, int requestLength, int fixedLength,
                       int keysPerModifier, const KeyCode* map, KeyClassRec** keyClass);
int SetButtonMapping(ClientPtr client, DeviceIntPtr device, int count, const uint8_t* map);
// Success or an error code; sends the DeviceMappingNotify.
int ChangeKeyMapping(ClientPtr client, DeviceIntPtr device, int requestLength, int fixedLength, KeyCode firstKeyCode,
                     int keyCodes, int keySymsPerKeyCode, const uint32_t* map);

// ---- Extension devices ----------------------------------------------------------------

// Makes ProcessOtherEvent the device's input procedure and the keyboard
// grab procedures its grab procedures.
void RegisterOtherDevice(DeviceIntPtr device);
// The input procedure of extension devices: a device event, followed by the
// DeviceValuator events that belong to it.
void ProcessOtherEvent(xEvent* events, DeviceIntPtr device, int count);
bool InitProximityClassDeviceStruct(DeviceIntPtr device);

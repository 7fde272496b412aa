// X Input wire records (version 1.3): the requests, their replies, the
// device events and the records of the device and class lists. Every reply
// carries the minor opcode of the request it answers in byte 1.
#pragma once

#include <cstdint>

inline constexpr const char* XInputExtensionName = "XInputExtension";
inline constexpr uint16_t XIMajorVersion = 1;
inline constexpr uint16_t XIMinorVersion = 3;

enum : uint8_t {
  X_GetExtensionVersion = 1,
  X_ListInputDevices = 2,
  X_OpenDevice = 3,
  X_CloseDevice = 4,
  X_SetDeviceMode = 5,
  X_SelectExtensionEvent = 6,
  X_GetSelectedExtensionEvents = 7,
  X_ChangeDeviceDontPropagateList = 8,
  X_GetDeviceDontPropagateList = 9,
  X_GetDeviceMotionEvents = 10,
  X_ChangeKeyboardDevice = 11,
  X_ChangePointerDevice = 12,
  X_GrabDevice = 13,
  X_UngrabDevice = 14,
  X_GrabDeviceKey = 15,
  X_UngrabDeviceKey = 16,
  X_GrabDeviceButton = 17,
  X_UngrabDeviceButton = 18,
  X_AllowDeviceEvents = 19,
  X_GetDeviceFocus = 20,
  X_SetDeviceFocus = 21,
  X_GetFeedbackControl = 22,
  X_ChangeFeedbackControl = 23,
  X_GetDeviceKeyMapping = 24,
  X_ChangeDeviceKeyMapping = 25,
  X_GetDeviceModifierMapping = 26,
  X_SetDeviceModifierMapping = 27,
  X_GetDeviceButtonMapping = 28,
  X_SetDeviceButtonMapping = 29,
  X_QueryDeviceState = 30,
  X_SendExtensionEvent = 31,
  X_DeviceBell = 32,
  X_SetDeviceValuators = 33,
  X_GetDeviceControl = 34,
  X_ChangeDeviceControl = 35,
};
inline constexpr int XILastRequest = X_ChangeDeviceControl;

// Events, from the extension's first event code.
enum : int {
  XI_DeviceValuator = 0,
  XI_DeviceKeyPress = 1,
  XI_DeviceKeyRelease = 2,
  XI_DeviceButtonPress = 3,
  XI_DeviceButtonRelease = 4,
  XI_DeviceMotionNotify = 5,
  XI_DeviceFocusIn = 6,
  XI_DeviceFocusOut = 7,
  XI_ProximityIn = 8,
  XI_ProximityOut = 9,
  XI_DeviceStateNotify = 10,
  XI_DeviceMappingNotify = 11,
  XI_ChangeDeviceNotify = 12,
  XI_DeviceKeyStateNotify = 13,
  XI_DeviceButtonStateNotify = 14,
};
inline constexpr int XINumberEvents = 15;

// Errors, from the extension's first error code.
enum : int { XI_BadDevice = 0, XI_BadEvent = 1, XI_BadMode = 2, XI_DeviceBusy = 3, XI_BadClass = 4 };
inline constexpr int XINumberErrors = 5;

// Input classes: of the class records of ListInputDevices and
// QueryDeviceState, and of OpenDevice's (class, event base) pairs.
enum : uint8_t {
  XIKeyClass = 0,
  XIButtonClass = 1,
  XIValuatorClass = 2,
  XIFeedbackClass = 3,
  XIProximityClass = 4,
  XIFocusClass = 5,
  XIOtherClass = 6,
};
// A device's use in ListInputDevices.
enum : uint8_t { IsXPointer = 0, IsXKeyboard = 1, IsXExtensionDevice = 2 };
// Statuses of the replies that carry one.
enum : uint8_t { XIStatusSuccess = 0, XIAlreadyGrabbed = 1, XIDeviceBusyStatus = 3 };
// The device control of GetDeviceControl and ChangeDeviceControl.
inline constexpr uint16_t DEVICE_RESOLUTION = 1;

// ---- Requests -------------------------------------------------------------------------

// The header every request shares.
struct xXIReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
};
static_assert(sizeof(xXIReq) == 4);

// Followed by the extension name, nbytes long, padded.
struct xGetExtensionVersionReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint16_t nbytes;
  uint8_t pad[2];
};
static_assert(sizeof(xGetExtensionVersionReq) == 8);

// A device alone: OpenDevice, CloseDevice, ChangeKeyboardDevice,
// GetDeviceFocus, GetFeedbackControl, GetDeviceModifierMapping,
// GetDeviceButtonMapping, QueryDeviceState.
struct xXIDeviceReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint8_t deviceid;
  uint8_t pad[3];
};
static_assert(sizeof(xXIDeviceReq) == 8);

struct xSetDeviceModeReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint8_t deviceid;
  uint8_t mode;
  uint8_t pad[2];
};
static_assert(sizeof(xSetDeviceModeReq) == 8);

// A window alone: GetSelectedExtensionEvents, GetDeviceDontPropagateList.
struct xXIWindowReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint32_t window;
};
static_assert(sizeof(xXIWindowReq) == 8);

// SelectExtensionEvent (mode unused) and ChangeDeviceDontPropagateList:
// followed by count event classes.
struct xXIWindowClassesReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t window;
  uint16_t count;
  uint8_t mode;
  uint8_t pad;
};
static_assert(sizeof(xXIWindowClassesReq) == 12);

struct xGetDeviceMotionEventsReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 4
  uint32_t start;
  uint32_t stop;
  uint8_t deviceid;
  uint8_t pad[3];
};
static_assert(sizeof(xGetDeviceMotionEventsReq) == 16);

struct xChangePointerDeviceReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint8_t xaxis;
  uint8_t yaxis;
  uint8_t deviceid;
  uint8_t pad;
};
static_assert(sizeof(xChangePointerDeviceReq) == 8);

// Followed by event_count event classes.
struct xGrabDeviceReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t grabWindow;
  uint32_t time;
  uint16_t event_count;
  uint8_t this_device_mode;
  uint8_t other_devices_mode;
  uint8_t ownerEvents;
  uint8_t deviceid;
  uint8_t pad[2];
};
static_assert(sizeof(xGrabDeviceReq) == 20);

// UngrabDevice; AllowDeviceEvents uses the byte after the time as its mode
// and the next as its device.
struct xUngrabDeviceReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 3
  uint32_t time;
  uint8_t deviceid;
  uint8_t pad[3];
};
static_assert(sizeof(xUngrabDeviceReq) == 12);

struct xAllowDeviceEventsReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 3
  uint32_t time;
  uint8_t mode;
  uint8_t deviceid;
  uint8_t pad[2];
};
static_assert(sizeof(xAllowDeviceEventsReq) == 12);

// Followed by event_count event classes.
struct xGrabDeviceKeyReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t event_count;
  uint16_t modifiers;
  uint8_t modifier_device;
  uint8_t grabbed_device;
  uint8_t key;
  uint8_t this_device_mode;
  uint8_t other_devices_mode;
  uint8_t ownerEvents;
  uint8_t pad[2];
};
static_assert(sizeof(xGrabDeviceKeyReq) == 20);

// Followed by event_count event classes.
struct xGrabDeviceButtonReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t grabWindow;
  uint8_t grabbed_device;
  uint8_t modifier_device;
  uint16_t event_count;
  uint16_t modifiers;
  uint8_t this_device_mode;
  uint8_t other_devices_mode;
  uint8_t button;
  uint8_t ownerEvents;
  uint8_t pad[2];
};
static_assert(sizeof(xGrabDeviceButtonReq) == 20);

// UngrabDeviceKey (detail: the key) and UngrabDeviceButton (the button).
struct xUngrabDeviceDetailReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 4
  uint32_t grabWindow;
  uint16_t modifiers;
  uint8_t modifier_device;
  uint8_t detail;
  uint8_t grabbed_device;
  uint8_t pad[3];
};
static_assert(sizeof(xUngrabDeviceDetailReq) == 16);

struct xSetDeviceFocusReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 4
  uint32_t focus;
  uint32_t time;
  uint8_t revertTo;
  uint8_t device;
  uint8_t pad[2];
};
static_assert(sizeof(xSetDeviceFocusReq) == 16);

// Followed by one feedback control record whose layout its class gives.
struct xChangeFeedbackControlReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t mask;
  uint8_t deviceid;
  uint8_t feedbackid;
  uint8_t pad[2];
};
static_assert(sizeof(xChangeFeedbackControlReq) == 12);

struct xGetDeviceKeyMappingReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint8_t deviceid;
  uint8_t firstKeyCode;
  uint8_t count;
  uint8_t pad;
};
static_assert(sizeof(xGetDeviceKeyMappingReq) == 8);

// Followed by keyCodes * keySymsPerKeyCode key symbols.
struct xChangeDeviceKeyMappingReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint8_t deviceid;
  uint8_t firstKeyCode;
  uint8_t keySymsPerKeyCode;
  uint8_t keyCodes;
};
static_assert(sizeof(xChangeDeviceKeyMappingReq) == 8);

// Followed by 8 * numKeyPerModifier key codes.
struct xSetDeviceModifierMappingReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint8_t deviceid;
  uint8_t numKeyPerModifier;
  uint8_t pad[2];
};
static_assert(sizeof(xSetDeviceModifierMappingReq) == 8);

// Followed by map_length bytes of map, padded.
struct xSetDeviceButtonMappingReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint8_t deviceid;
  uint8_t map_length;
  uint8_t pad[2];
};
static_assert(sizeof(xSetDeviceButtonMappingReq) == 8);

// Followed by num_events events of 32 bytes, then count event classes.
struct xSendExtensionEventReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint32_t destination;
  uint8_t deviceid;
  uint8_t propagate;
  uint16_t count;
  uint8_t num_events;
  uint8_t pad[3];
};
static_assert(sizeof(xSendExtensionEventReq) == 16);

struct xDeviceBellReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;  // 2
  uint8_t deviceid;
  uint8_t feedbackid;
  uint8_t feedbackclass;
  int8_t percent;
};
static_assert(sizeof(xDeviceBellReq) == 8);

// Followed by num_valuators 32-bit values.
struct xSetDeviceValuatorsReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint8_t deviceid;
  uint8_t first_valuator;
  uint8_t num_valuators;
  uint8_t pad;
};
static_assert(sizeof(xSetDeviceValuatorsReq) == 8);

// GetDeviceControl; ChangeDeviceControl's is followed by the control record.
struct xDeviceControlReq {
  uint8_t reqType;
  uint8_t xiReqType;
  uint16_t length;
  uint16_t control;
  uint8_t deviceid;
  uint8_t pad;
};
static_assert(sizeof(xDeviceControlReq) == 8);

// The resolution control of ChangeDeviceControl, followed by num_valuators
// 32-bit resolutions.
struct xDeviceResolutionCtl {
  uint16_t control;
  uint16_t length;
  uint8_t first_valuator;
  uint8_t num_valuators;
  uint8_t pad[2];
};
static_assert(sizeof(xDeviceResolutionCtl) == 8);

// ---- Replies --------------------------------------------------------------------------

struct xGetExtensionVersionReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t major_version;
  uint16_t minor_version;
  uint8_t present;
  uint8_t pad[19];
};
static_assert(sizeof(xGetExtensionVersionReply) == 32);

// A reply whose one field is the byte after the header: the device count of
// ListInputDevices, the class count of OpenDevice and QueryDeviceState, the
// symbols per key of GetDeviceKeyMapping, the keys per modifier of
// GetDeviceModifierMapping, the button count of GetDeviceButtonMapping, or
// the status of SetDeviceMode, ChangeKeyboardDevice, ChangePointerDevice,
// GrabDevice, SetDeviceModifierMapping, SetDeviceButtonMapping,
// SetDeviceValuators, GetDeviceControl and ChangeDeviceControl.
struct xXIByteReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t value;
  uint8_t pad[23];
};
static_assert(sizeof(xXIByteReply) == 32);

// Followed by this_client_count + all_clients_count event classes.
struct xGetSelectedExtensionEventsReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t this_client_count;
  uint16_t all_clients_count;
  uint8_t pad[20];
};
static_assert(sizeof(xGetSelectedExtensionEventsReply) == 32);

// GetDeviceDontPropagateList (event classes follow) and GetFeedbackControl
// (feedback states follow).
struct xXICountReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t count;
  uint8_t pad[22];
};
static_assert(sizeof(xXICountReply) == 32);

// Followed by nEvents records of a time and axes values.
struct xGetDeviceMotionEventsReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t nEvents;
  uint8_t axes;
  uint8_t mode;
  uint8_t pad[18];
};
static_assert(sizeof(xGetDeviceMotionEventsReply) == 32);

struct xGetDeviceFocusReply {
  uint8_t type;
  uint8_t xiReqType;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t focus;
  uint32_t time;
  uint8_t revertTo;
  uint8_t pad[15];
};
static_assert(sizeof(xGetDeviceFocusReply) == 32);

// ---- List records ---------------------------------------------------------------------

// One device of ListInputDevices.
struct xDeviceInfo {
  uint32_t type;  // atom
  uint8_t id;
  uint8_t num_classes;
  uint8_t use;
  uint8_t pad;
};
static_assert(sizeof(xDeviceInfo) == 8);

struct xKeyInfo {
  uint8_t c_class;
  uint8_t length;
  uint8_t min_keycode;
  uint8_t max_keycode;
  uint16_t num_keys;
  uint8_t pad[2];
};
static_assert(sizeof(xKeyInfo) == 8);

struct xButtonInfo {
  uint8_t c_class;
  uint8_t length;
  uint16_t num_buttons;
};
static_assert(sizeof(xButtonInfo) == 4);

// Followed by num_axes xAxisInfo.
struct xValuatorInfo {
  uint8_t c_class;
  uint8_t length;
  uint8_t num_axes;
  uint8_t mode;
  uint32_t motion_buffer_size;
};
static_assert(sizeof(xValuatorInfo) == 8);

struct xAxisInfo {
  uint32_t resolution;
  int32_t min_value;
  int32_t max_value;
};
static_assert(sizeof(xAxisInfo) == 12);

// One (class, first event code) pair of OpenDevice.
struct xInputClassInfo {
  uint8_t class_id;
  uint8_t event_type_base;
};
static_assert(sizeof(xInputClassInfo) == 2);

// States of QueryDeviceState.
struct xKeyState {
  uint8_t c_class;
  uint8_t length;  // 36
  uint8_t num_keys;
  uint8_t pad;
  uint8_t keys[32];
};
static_assert(sizeof(xKeyState) == 36);

struct xButtonState {
  uint8_t c_class;
  uint8_t length;  // 36
  uint8_t num_buttons;
  uint8_t pad;
  uint8_t buttons[32];
};
static_assert(sizeof(xButtonState) == 36);

// Followed by num_valuators 32-bit values.
struct xValuatorState {
  uint8_t c_class;
  uint8_t length;
  uint8_t num_valuators;
  uint8_t mode;
};
static_assert(sizeof(xValuatorState) == 4);

// GetDeviceControl's resolution state: followed by num_valuators
// resolutions, as many minimum and as many maximum resolutions.
struct xDeviceResolutionState {
  uint16_t control;
  uint16_t length;
  uint32_t num_valuators;
};
static_assert(sizeof(xDeviceResolutionState) == 8);

// ---- Events ---------------------------------------------------------------------------

// The key, button, motion and proximity events: the core layout with the
// device id in the last byte.
struct deviceKeyButtonPointer {
  uint8_t type;
  uint8_t detail;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t root;
  uint32_t event;
  uint32_t child;
  int16_t root_x;
  int16_t root_y;
  int16_t event_x;
  int16_t event_y;
  uint16_t state;
  uint8_t same_screen;
  uint8_t deviceid;  // | MORE_EVENTS when events follow
};
static_assert(sizeof(deviceKeyButtonPointer) == 32);

inline constexpr uint8_t MORE_EVENTS = 0x80;

struct deviceValuator {
  uint8_t type;
  uint8_t deviceid;
  uint16_t sequenceNumber;
  uint16_t device_state;
  uint8_t num_valuators;
  uint8_t first_valuator;
  int32_t valuators[6];
};
static_assert(sizeof(deviceValuator) == 32);

struct deviceFocus {
  uint8_t type;
  uint8_t detail;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t window;
  uint8_t mode;
  uint8_t deviceid;
  uint8_t pad[18];
};
static_assert(sizeof(deviceFocus) == 32);

struct deviceStateNotify {
  uint8_t type;
  uint8_t deviceid;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t num_keys;
  uint8_t num_buttons;
  uint8_t num_valuators;
  uint8_t classes_reported;
  uint8_t buttons[4];
  uint8_t keys[4];
  int32_t valuator0;
  int32_t valuator1;
  int32_t valuator2;
};
static_assert(sizeof(deviceStateNotify) == 32);

// DeviceKeyStateNotify and DeviceButtonStateNotify: the key or button bits
// from byte 4 of the set on.
struct deviceBitsStateNotify {
  uint8_t type;
  uint8_t deviceid;
  uint16_t sequenceNumber;
  uint8_t bits[28];
};
static_assert(sizeof(deviceBitsStateNotify) == 32);

struct changeDeviceNotify {
  uint8_t type;
  uint8_t deviceid;
  uint16_t sequenceNumber;
  uint32_t time;
  uint8_t request;
  uint8_t pad[23];
};
static_assert(sizeof(changeDeviceNotify) == 32);

struct deviceMappingNotify {
  uint8_t type;
  uint8_t deviceid;
  uint16_t sequenceNumber;
  uint8_t request;
  uint8_t firstKeyCode;
  uint8_t count;
  uint8_t pad1;
  uint32_t time;
  uint8_t pad[20];
};
static_assert(sizeof(deviceMappingNotify) == 32);

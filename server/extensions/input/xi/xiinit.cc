// XInputExtension: input devices beyond the core pair. Registration, the
// request table, the numbering of events and errors, the selection masks
// handed out each generation, and the byte swapping of the events.
#include <cstring>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/resource.h"
#include "extensions/extinit.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "extensions/input/xkb/xkbddx.h"
#include "os/os.h"
#include "proto/swaplayout.h"
#include "windows/events/events.h"
#include "windows/input/devices.h"

int IReqCode = 0;
int IEventBase = 0;
int IErrorBase = 0;
uint8_t event_base[7];

XIEventInfo extEventInfo[32];
int ExtEventIndex = 0;
Mask ExtValidMasks[XIMaxDevices];
Mask ExtPropagateMask[XIMaxDevices];
Mask ExtExclusiveMasks[XIMaxDevices];

XIDeviceType dev_type[18] = {
    {None, "KEYBOARD"},  {None, "MOUSE"},      {None, "TABLET"},     {None, "TOUCHSCREEN"}, {None, "TOUCHPAD"},
    {None, "BARCODE"},   {None, "BUTTONBOX"},  {None, "KNOB_BOX"},   {None, "ONE_KNOB"},    {None, "NINE_KNOB"},
    {None, "TRACKBALL"}, {None, "QUADRATURE"}, {None, "ID_MODULE"},  {None, "SPACEBALL"},   {None, "DATAGLOVE"},
    {None, "EYETRACKER"}, {None, "CURSORKEYS"}, {None, "FOOTMOUSE"},
};

namespace {

Mask lastExtEventMask = 1;

// The first fifteen names get atoms; the last three are known by name only.
constexpr int kTypesWithAtoms = 15;

void MakeDeviceTypeAtoms() {
  for (int i = 0; i < kTypesWithAtoms; i++)
    dev_type[i].type = MakeAtom(dev_type[i].name, static_cast<unsigned>(std::strlen(dev_type[i].name)), true);
}

// ---- Events on the wire -----------------------------------------------------------

constexpr EventSwap kKeyButtonPointerSwap = EventLayout<deviceKeyButtonPointer>("4l 5s 2b");
constexpr EventSwap kValuatorSwap = EventLayout<deviceValuator>("s 2b 6l");
constexpr EventSwap kFocusSwap = EventLayout<deviceFocus>("2l 20b");
constexpr EventSwap kStateNotifySwap = EventLayout<deviceStateNotify>("l 12b 3l");
constexpr EventSwap kBitsStateSwap = EventLayout<deviceBitsStateNotify>("28b");
constexpr EventSwap kChangeDeviceSwap = EventLayout<changeDeviceNotify>("l 24b");
constexpr EventSwap kMappingSwap = EventLayout<deviceMappingNotify>("4b l 20b");

const EventSwap& SwapOfEvent(int offset) {
  switch (offset) {
    case XI_DeviceValuator:
      return kValuatorSwap;
    case XI_DeviceFocusIn:
    case XI_DeviceFocusOut:
      return kFocusSwap;
    case XI_DeviceStateNotify:
      return kStateNotifySwap;
    case XI_DeviceKeyStateNotify:
    case XI_DeviceButtonStateNotify:
      return kBitsStateSwap;
    case XI_ChangeDeviceNotify:
      return kChangeDeviceSwap;
    case XI_DeviceMappingNotify:
      return kMappingSwap;
    default:
      return kKeyButtonPointerSwap;
  }
}

void SEventIDispatch(xEvent* from, xEvent* to) {
  const int offset = (from->u.u.type & 0x7f) - IEventBase;
  if (offset < 0 || offset >= XINumberEvents) FatalError("XInputExtension: Impossible event!\n");
  SwapEventCopy(from, to, SwapOfEvent(offset));
}

// ---- Requests ---------------------------------------------------------------------

// A request whose tail its handler's file swaps.
template <typename Req>
consteval RequestSwap TailRequest(std::string_view fields, RequestFixup fixup) {
  RequestSwap d;
  d = VariableRequest<Req>(fields);
  d.fixup = fixup;
  return d;
}

constexpr ReplySwap kByteReply = ReplyLayout<xXIByteReply>("24b");
constexpr ReplySwap kCountReply = ReplyLayout<xXICountReply>("s 22b");
constexpr RequestSwap kDeviceRequest = ExactRequest<xXIDeviceReq>("4b");
constexpr RequestSwap kWindowRequest = ExactRequest<xXIWindowReq>("l");
constexpr RequestSwap kWindowClassesRequest = VariableRequest<xXIWindowClassesReq>("l s 2b", ListRule::Card32);
constexpr RequestSwap kUngrabDetailRequest = ExactRequest<xUngrabDeviceDetailReq>("l s 6b");

constexpr RequestRow xiRequests[] = {
    {X_GetExtensionVersion, ProcXGetExtensionVersion, VariableRequest<xGetExtensionVersionReq>("s 2b"),
     ReplyLayout<xGetExtensionVersionReply>("2s 20b")},
    {X_ListInputDevices, ProcXListInputDevices, ExactRequest<xXIReq>(""), kByteReply},
    {X_OpenDevice, ProcXOpenDevice, kDeviceRequest, kByteReply},
    {X_CloseDevice, ProcXCloseDevice, kDeviceRequest, NoReply},
    {X_SetDeviceMode, ProcXSetDeviceMode, ExactRequest<xSetDeviceModeReq>("4b"), kByteReply},
    {X_SelectExtensionEvent, ProcXSelectExtensionEvent, kWindowClassesRequest, NoReply},
    {X_GetSelectedExtensionEvents, ProcXGetSelectedExtensionEvents, kWindowRequest,
     ReplyLayout<xGetSelectedExtensionEventsReply>("2s 20b")},
    {X_ChangeDeviceDontPropagateList, ProcXChangeDeviceDontPropagateList, kWindowClassesRequest, NoReply},
    {X_GetDeviceDontPropagateList, ProcXGetDeviceDontPropagateList, kWindowRequest, kCountReply},
    {X_GetDeviceMotionEvents, ProcXGetDeviceMotionEvents, ExactRequest<xGetDeviceMotionEventsReq>("2l 4b"),
     ReplyLayout<xGetDeviceMotionEventsReply>("l 20b")},
    {X_ChangeKeyboardDevice, ProcXChangeKeyboardDevice, kDeviceRequest, kByteReply},
    {X_ChangePointerDevice, ProcXChangePointerDevice, ExactRequest<xChangePointerDeviceReq>("4b"), kByteReply},
    {X_GrabDevice, ProcXGrabDevice, VariableRequest<xGrabDeviceReq>("2l s 6b", ListRule::Card32), kByteReply},
    {X_UngrabDevice, ProcXUngrabDevice, ExactRequest<xUngrabDeviceReq>("l 4b"), NoReply},
    {X_GrabDeviceKey, ProcXGrabDeviceKey, VariableRequest<xGrabDeviceKeyReq>("l 2s 8b", ListRule::Card32), NoReply},
    {X_UngrabDeviceKey, ProcXUngrabDeviceKey, kUngrabDetailRequest, NoReply},
    {X_GrabDeviceButton, ProcXGrabDeviceButton, VariableRequest<xGrabDeviceButtonReq>("l 2b 2s 6b", ListRule::Card32),
     NoReply},
    {X_UngrabDeviceButton, ProcXUngrabDeviceButton, kUngrabDetailRequest, NoReply},
    {X_AllowDeviceEvents, ProcXAllowDeviceEvents, ExactRequest<xAllowDeviceEventsReq>("l 4b"), NoReply},
    {X_GetDeviceFocus, ProcXGetDeviceFocus, kDeviceRequest, ReplyLayout<xGetDeviceFocusReply>("2l 16b")},
    {X_SetDeviceFocus, ProcXSetDeviceFocus, ExactRequest<xSetDeviceFocusReq>("2l 4b"), NoReply},
    {X_GetFeedbackControl, ProcXGetFeedbackControl, kDeviceRequest, kCountReply},
    {X_ChangeFeedbackControl, ProcXChangeFeedbackControl,
     TailRequest<xChangeFeedbackControlReq>("l 4b", SProcXChangeFeedbackControlTail), NoReply},
    {X_GetDeviceKeyMapping, ProcXGetDeviceKeyMapping, ExactRequest<xGetDeviceKeyMappingReq>("4b"), kByteReply},
    {X_ChangeDeviceKeyMapping, ProcXChangeDeviceKeyMapping,
     VariableRequest<xChangeDeviceKeyMappingReq>("4b", ListRule::Card32), NoReply},
    {X_GetDeviceModifierMapping, ProcXGetDeviceModifierMapping, kDeviceRequest, kByteReply},
    {X_SetDeviceModifierMapping, ProcXSetDeviceModifierMapping, VariableRequest<xSetDeviceModifierMappingReq>("4b"),
     kByteReply},
    {X_GetDeviceButtonMapping, ProcXGetDeviceButtonMapping, kDeviceRequest, kByteReply},
    {X_SetDeviceButtonMapping, ProcXSetDeviceButtonMapping, VariableRequest<xSetDeviceButtonMappingReq>("4b"),
     kByteReply},
    {X_QueryDeviceState, ProcXQueryDeviceState, kDeviceRequest, kByteReply},
    {X_SendExtensionEvent, ProcXSendExtensionEvent,
     TailRequest<xSendExtensionEventReq>("l 2b s 4b", SProcXSendExtensionEventTail), NoReply},
    {X_DeviceBell, ProcXDeviceBell, ExactRequest<xDeviceBellReq>("4b"), NoReply},
    {X_SetDeviceValuators, ProcXSetDeviceValuators, VariableRequest<xSetDeviceValuatorsReq>("4b", ListRule::Card32),
     kByteReply},
    {X_GetDeviceControl, ProcXGetDeviceControl, ExactRequest<xDeviceControlReq>("s 2b"), kByteReply},
    {X_ChangeDeviceControl, ProcXChangeDeviceControl,
     TailRequest<xDeviceControlReq>("s 2b", SProcXChangeDeviceControlTail), kByteReply},
};
static_assert(sizeof(xiRequests) / sizeof(xiRequests[0]) == XILastRequest);

// ---- Masks --------------------------------------------------------------------------

// Hands out the masks in their fixed order, recording what each selects.
void FixExtensionEvents(ExtensionRecord* extension) {
  IEventBase = extension->eventBase;
  IErrorBase = extension->errorBase;
  event_base[XIKeyClass] = static_cast<uint8_t>(XIEventCode(XI_DeviceKeyPress));
  event_base[XIButtonClass] = static_cast<uint8_t>(XIEventCode(XI_DeviceButtonPress));
  event_base[XIValuatorClass] = static_cast<uint8_t>(XIEventCode(XI_DeviceMotionNotify));
  event_base[XIFeedbackClass] = 0;
  event_base[XIProximityClass] = static_cast<uint8_t>(XIEventCode(XI_ProximityIn));
  event_base[XIFocusClass] = static_cast<uint8_t>(XIEventCode(XI_DeviceFocusIn));
  event_base[XIOtherClass] = static_cast<uint8_t>(XIEventCode(XI_DeviceStateNotify));
  // The device button and valuator events XKB's pointer-button actions fake
  // on extension devices.
  XkbDDXDeviceEvents = {static_cast<uint8_t>(XIEventCode(XI_DeviceButtonPress)),
                        static_cast<uint8_t>(XIEventCode(XI_DeviceButtonRelease)),
                        static_cast<uint8_t>(XIEventCode(XI_DeviceValuator))};

  // Each row: the events the next mask delivers (none for a pseudo code),
  // the pseudo code it is recorded under otherwise, and whether it may be
  // in a do-not-propagate list.
  struct Handout {
    int events[2];
    int pseudo;
    bool propagates;
  };
  constexpr int kNone = -1;
  static constexpr Handout kHandouts[] = {
      {{XI_DeviceKeyPress, kNone}, kNone, true},
      {{XI_DeviceKeyRelease, kNone}, kNone, true},
      {{XI_DeviceButtonPress, kNone}, kNone, true},
      {{XI_DeviceButtonRelease, kNone}, kNone, true},
      {{XI_ProximityIn, XI_ProximityOut}, kNone, true},
      {{XI_DeviceStateNotify, kNone}, kNone, false},
      {{XI_DeviceMotionNotify, kNone}, kNone, true},
      {{kNone, kNone}, XIPseudoMotionHint, false},
      {{kNone, kNone}, XIPseudoButton1Motion, false},
      {{kNone, kNone}, XIPseudoButton1Motion + 1, false},
      {{kNone, kNone}, XIPseudoButton1Motion + 2, false},
      {{kNone, kNone}, XIPseudoButton1Motion + 3, false},
      {{kNone, kNone}, XIPseudoButton1Motion + 4, false},
      {{kNone, kNone}, XIPseudoButtonMotion, false},
      {{XI_DeviceFocusIn, XI_DeviceFocusOut}, kNone, false},
      {{XI_DeviceMappingNotify, kNone}, kNone, false},
      {{XI_ChangeDeviceNotify, kNone}, kNone, false},
      {{kNone, kNone}, XIPseudoButtonGrab, false},
      {{kNone, kNone}, XIPseudoOwnerGrabButton, false},
  };
  for (const Handout& h : kHandouts) {
    const Mask mask = GetNextExtEventMask();
    for (int event : h.events)
      if (event != kNone) SetMaskForExtEvent(mask, XIEventCode(event));
    if (h.pseudo != kNone) SetEventInfo(mask, static_cast<uint8_t>(h.pseudo));
    if (h.propagates) AllowPropagateSuppress(mask);
    if (mask == DeviceButtonGrabMask) SetExclusiveAccess(mask);
  }
  SetEventInfo(0, XIPseudoNoEvent);
}

// Undoes the generation's numbering and masks; the per-device tables keep
// their bits, and the next generation hands out the same masks again.
void RestoreExtensionEvents() {
  for (int i = 0; i < ExtEventIndex; i++)
    if (extEventInfo[i].code >= LASTEvent) SetMaskForEvent(0, extEventInfo[i].code);
  std::memset(extEventInfo, 0, sizeof(extEventInfo));
  ExtEventIndex = 0;
  lastExtEventMask = 1;
  IReqCode = 0;
  IEventBase = 0;
  IErrorBase = 0;
  std::memset(event_base, 0, sizeof(event_base));
}

void IResetProc(ExtensionRecord* extension) {
  for (int i = 0; i < XINumberEvents; i++) EventSwapVector[extension->eventBase + i] = NotImplemented;
  RestoreExtensionEvents();
  XIEventsReset();
}

}  // namespace

Mask GetNextExtEventMask() {
  if (lastExtEventMask == 0) FatalError("GetNextExtEventMask: no more events are available.");
  const Mask mask = lastExtEventMask;
  lastExtEventMask <<= 1;
  for (Mask& valid : ExtValidMasks) valid |= mask;
  return mask;
}

void SetEventInfo(Mask mask, uint8_t code) {
  if (ExtEventIndex >= 32) return;
  extEventInfo[ExtEventIndex++] = XIEventInfo{mask, code};
}

void SetMaskForExtEvent(Mask mask, int event) {
  if (event < LASTEvent || event >= LAST_EVENT) FatalError("MaskForExtensionEvent: bogus event number");
  SetEventInfo(mask, static_cast<uint8_t>(event));
  SetMaskForEvent(mask, event);
}

void AllowPropagateSuppress(Mask mask) {
  for (Mask& m : ExtPropagateMask) m |= mask;
}

void SetExclusiveAccess(Mask mask) {
  for (Mask& m : ExtExclusiveMasks) m |= mask;
}

void AssignTypeAndName(DeviceIntPtr device, Atom type, const char* name) {
  device->type = type;
  const size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(Xalloc(static_cast<long>(size)));
  if (!copy) return;
  std::memcpy(copy, name, size);
  Xfree(device->name);
  device->name = copy;
}

DeviceIntPtr LookupDeviceIntRec(int id) {
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
    if (d->id != id) continue;
    if (d == inputInfo.keyboard || d == inputInfo.pointer) return nullptr;
    return d;
  }
  return nullptr;
}

const RequestRow* XIRequestTable() { return xiRequests; }
int XIRequestCount() { return static_cast<int>(sizeof(xiRequests) / sizeof(xiRequests[0])); }

bool XIRegister() {
  ExtensionRecord* extension =
      AddExtension(XInputExtensionName, XINumberEvents, XINumberErrors, xiRequests, IResetProc);
  if (!extension) return false;
  IReqCode = extension->base;
  MakeDeviceTypeAtoms();
  XIEventsInit();
  FixExtensionEvents(extension);
  for (int i = 0; i < XINumberEvents; i++) EventSwapVector[extension->eventBase + i] = SEventIDispatch;
  return true;
}

// Registered once clients that probe it at start-up find what they need.
void XInputExtensionInit() {
  if (!XIRegister()) FatalError("IExtensionInit: AddExtensions failed\n");
}

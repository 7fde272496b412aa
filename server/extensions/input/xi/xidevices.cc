// X Input: device information and control. The version, the device list,
// opening and closing a device, its mode, valuators, resolutions, motion
// history and state.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "extensions/input/xi/xi.h"
#include "extensions/input/xi/xievents.h"
#include "os/output.h"
#include "proto/swaplayout.h"
#include "windows/input/devices.h"
#include "windows/input/inputhooks.h"

XIDeviceHooks xiDeviceHooks = {
    .addOthers = AddOtherInputDevices,
    .open = OpenInputDevice,
    .close = CloseInputDevice,
    .setMode = SetDeviceMode,
    .setValuators = SetDeviceValuators,
    .changeControl = ChangeDeviceControl,
    .changeKeyboard = ChangeKeyboardDevice,
    .changePointer = ChangePointerDevice,
};

namespace {

// A reply of the current request with its header filled.
template <typename Reply>
Reply XIReply(ClientPtr client, uint32_t length = 0) {
  Reply reply{};
  reply.type = X_Reply;
  reply.xiReqType = static_cast<uint8_t>(client->requestBuffer[1]);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = length;
  return reply;
}

void WriteByteReply(ClientPtr client, uint8_t value, uint32_t length = 0) {
  xXIByteReply reply = XIReply<xXIByteReply>(client, length);
  reply.value = value;
  WriteReplyToClient(client, sizeof(reply), &reply);
}

// Bytes appended to a reply's data, swapped for the client as laid out.
class ReplyData {
 public:
  explicit ReplyData(ClientPtr client) : swapped_(client->swapped) {}
  template <typename Record>
  void Add(Record record, const SwapLayout& layout) {
    uint8_t* at = Grow(sizeof(Record));
    std::memcpy(at, &record, sizeof(Record));
    if (swapped_) SwapFieldsInPlace(at, layout);
  }
  void Add32(uint32_t value) {
    if (swapped_) value = Swap32(value);
    std::memcpy(Grow(4), &value, 4);
  }
  void AddBytes(const void* bytes, size_t n) { std::memcpy(Grow(n), bytes, n); }
  void Pad() { Grow((4 - bytes_.size() % 4) % 4); }
  size_t size() const { return bytes_.size(); }
  uint32_t units() const { return static_cast<uint32_t>((bytes_.size() + 3) / 4); }
  void WriteTo(ClientPtr client) {
    Pad();
    if (!bytes_.empty()) WriteToClient(client, static_cast<int>(bytes_.size()), bytes_.data());
  }

 private:
  uint8_t* Grow(size_t n) {
    bytes_.resize(bytes_.size() + n);
    return bytes_.data() + bytes_.size() - n;
  }
  bool swapped_;
  std::vector<uint8_t> bytes_;
};

constexpr SwapLayout kDeviceInfoLayout = RecordLayout<xDeviceInfo>("l 4b");
constexpr SwapLayout kKeyInfoLayout = RecordLayout<xKeyInfo>("4b s 2b");
constexpr SwapLayout kButtonInfoLayout = RecordLayout<xButtonInfo>("2b s");
constexpr SwapLayout kValuatorInfoLayout = RecordLayout<xValuatorInfo>("4b l");
constexpr SwapLayout kAxisInfoLayout = RecordLayout<xAxisInfo>("3l");
constexpr SwapLayout kValuatorStateLayout = RecordLayout<xValuatorState>("4b");
constexpr SwapLayout kResolutionStateLayout = RecordLayout<xDeviceResolutionState>("2s l");
constexpr SwapLayout kNoSwap = RecordLayout<xKeyState>("36b");

// At most this many axes per valuator class record.
constexpr int kAxesPerRecord = 20;

int ValuatorRecords(DeviceIntPtr d) {
  return d->valuator ? std::max(1, (d->valuator->numAxes + kAxesPerRecord - 1) / kAxesPerRecord) : 0;
}

int ClassCount(DeviceIntPtr d) { return (d->key ? 1 : 0) + (d->button ? 1 : 0) + ValuatorRecords(d); }

void AddClassRecords(ReplyData& data, DeviceIntPtr d) {
  if (KeyClassPtr k = d->key) {
    xKeyInfo info{XIKeyClass, sizeof(xKeyInfo), k->curKeySyms.minKeyCode, k->curKeySyms.maxKeyCode,
                  static_cast<uint16_t>(k->curKeySyms.maxKeyCode - k->curKeySyms.minKeyCode + 1), {}};
    data.Add(info, kKeyInfoLayout);
  }
  if (ButtonClassPtr b = d->button) data.Add(xButtonInfo{XIButtonClass, sizeof(xButtonInfo), b->numButtons}, kButtonInfoLayout);
  if (ValuatorClassPtr v = d->valuator) {
    int axis = 0;
    for (int r = 0; r < ValuatorRecords(d); r++) {
      const int axes = std::min(kAxesPerRecord, v->numAxes - axis);
      xValuatorInfo info{XIValuatorClass, static_cast<uint8_t>(sizeof(xValuatorInfo) + axes * sizeof(xAxisInfo)),
                         static_cast<uint8_t>(axes), static_cast<uint8_t>(v->mode & 1),
                         static_cast<uint32_t>(v->numMotionEvents)};
      data.Add(info, kValuatorInfoLayout);
      for (int i = 0; i < axes; i++, axis++) {
        const AxisInfo& a = v->axes[axis];
        data.Add(xAxisInfo{static_cast<uint32_t>(a.resolution), a.min_value, a.max_value}, kAxisInfoLayout);
      }
    }
  }
}

uint8_t UseOf(DeviceIntPtr d) {
  if (d == inputInfo.pointer) return IsXPointer;
  if (d == inputInfo.keyboard) return IsXKeyboard;
  return IsXExtensionDevice;
}

// Every device: the enabled ones in list order, then the disabled ones.
std::vector<DeviceIntPtr> AllDevices() {
  std::vector<DeviceIntPtr> all;
  for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) all.push_back(d);
  for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next) all.push_back(d);
  return all;
}

// The device a request names, or null with the client's error set.
DeviceIntPtr DeviceOfRequest(ClientPtr client, int id, int* error) {
  DeviceIntPtr d = LookupDeviceIntRec(id);
  if (!d) *error = BadDeviceError(client, id);
  return d;
}

bool GrabbedByOther(DeviceIntPtr d, ClientPtr client) { return d->grab && !GrabBelongsTo(d->grab, client); }

}  // namespace

int ProcXGetExtensionVersion(ClientPtr client) {
  auto* stuff = RequestAtLeast<xGetExtensionVersionReq>(client);
  if (!stuff) return BadLength;
  // The name is not checked, only that the length carries it.
  if (!RequestWithBytes<xGetExtensionVersionReq>(client, stuff->nbytes)) return BadLength;
  xGetExtensionVersionReply reply = XIReply<xGetExtensionVersionReply>(client);
  reply.present = 1;
  reply.major_version = XIMajorVersion;
  reply.minor_version = XIMinorVersion;
  return SendReply(client, reply);
}

int ProcXListInputDevices(ClientPtr client) {
  if (!RequestExact<xXIReq>(client)) return BadLength;
  xiDeviceHooks.addOthers();
  const std::vector<DeviceIntPtr> devices = AllDevices();
  ReplyData data(client);
  for (DeviceIntPtr d : devices)
    data.Add(xDeviceInfo{d->type, d->id, static_cast<uint8_t>(ClassCount(d)), UseOf(d), 0}, kDeviceInfoLayout);
  for (DeviceIntPtr d : devices) AddClassRecords(data, d);
  for (DeviceIntPtr d : devices) {
    const size_t n = d->name ? std::min<size_t>(std::strlen(d->name), 255) : 0;
    const uint8_t length = static_cast<uint8_t>(n);
    data.AddBytes(&length, 1);
    if (n) data.AddBytes(d->name, n);
  }
  WriteByteReply(client, static_cast<uint8_t>(devices.size()), data.units());
  data.WriteTo(client);
  return client->closeException;
}

int ProcXOpenDevice(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  const int id = stuff->deviceid;
  if ((inputInfo.pointer && id == inputInfo.pointer->id) || (inputInfo.keyboard && id == inputInfo.keyboard->id))
    return BadDeviceError(client, id);
  DeviceIntPtr d = LookupDeviceIntRec(id);
  bool wasOff = false;
  if (!d) {
    for (d = inputInfo.off_devices; d && d->id != id; d = d->next) {}
    if (!d) return BadDeviceError(client, id);
    wasOff = true;
  }
  int status = Success;
  xiDeviceHooks.open(d, client, &status);
  if (status != Success) return status;
  if (wasOff && d->inited && d->startup) EnableDevice(d);

  std::vector<xInputClassInfo> classes;
  auto add = [&](uint8_t c) { classes.push_back(xInputClassInfo{c, event_base[c]}); };
  if (d->key) add(XIKeyClass);
  if (d->button) add(XIButtonClass);
  if (d->valuator) add(XIValuatorClass);
  if (d->kbdfeed || d->ptrfeed || d->intfeed || d->stringfeed || d->leds || d->bell) add(XIFeedbackClass);
  if (d->focus) add(XIFocusClass);
  if (d->proximity) add(XIProximityClass);
  add(XIOtherClass);
  ReplyData data(client);
  data.AddBytes(classes.data(), classes.size() * sizeof(xInputClassInfo));
  WriteByteReply(client, static_cast<uint8_t>(classes.size()), data.units());
  data.WriteTo(client);
  return client->closeException;
}

int ProcXCloseDevice(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (d->grab && GrabBelongsTo(d->grab, client)) d->DeactivateGrab(d);
  ForgetClientDeviceSelections(client, d);
  xiDeviceHooks.close(d, client);
  return Success;
}

int ProcXSetDeviceMode(ClientPtr client) {
  auto* stuff = RequestExact<xSetDeviceModeReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (!d->valuator) return BadMatch;
  uint8_t status = XIStatusSuccess;
  if (GrabbedByOther(d, client)) {
    status = XIAlreadyGrabbed;
  } else {
    const int answer = xiDeviceHooks.setMode(client, d, stuff->mode);
    if (answer == Success)
      d->valuator->mode = stuff->mode;
    else if (answer == XIAlreadyGrabbed)
      status = XIAlreadyGrabbed;
    else
      return answer;
  }
  WriteByteReply(client, status);
  return client->closeException;
}

int ProcXGetDeviceMotionEvents(ClientPtr client) {
  auto* stuff = RequestExact<xGetDeviceMotionEventsReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  ValuatorClassPtr v = d->valuator;
  if (!v || v->numAxes == 0) return BadMatch;
  if (v->motionHintWindow) MaybeStopDeviceHint(d, client);
  const int axes = v->numAxes;
  TimeStamp start = ClientTimeToServerTime(stuff->start);
  TimeStamp stop = ClientTimeToServerTime(stuff->stop);
  int count = 0;
  std::vector<uint32_t> events;
  const bool none = CompareTimeStamps(start, stop) == 1 || CompareTimeStamps(start, currentTime) == 1;
  if (!none && v->numMotionEvents > 0 && v->GetMotionProc) {
    if (CompareTimeStamps(stop, currentTime) == 1) stop = currentTime;
    const size_t words = static_cast<size_t>(v->numMotionEvents) * static_cast<size_t>(axes + 1);
    events.resize(words);
    count = v->GetMotionProc(d, events.data(), start.milliseconds, stop.milliseconds, nullptr);
    count = std::clamp(count, 0, v->numMotionEvents);
    events.resize(static_cast<size_t>(count) * static_cast<size_t>(axes + 1));
  }
  ReplyData data(client);
  for (uint32_t word : events) data.Add32(word);
  xGetDeviceMotionEventsReply reply = XIReply<xGetDeviceMotionEventsReply>(client, data.units());
  reply.nEvents = static_cast<uint32_t>(count);
  reply.axes = static_cast<uint8_t>(axes);
  reply.mode = static_cast<uint8_t>(v->mode & 1);
  WriteReplyToClient(client, sizeof(reply), &reply);
  data.WriteTo(client);
  return client->closeException;
}

int ProcXQueryDeviceState(ClientPtr client) {
  auto* stuff = RequestExact<xXIDeviceReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (d->valuator && d->valuator->motionHintWindow) MaybeStopDeviceHint(d, client);
  ReplyData data(client);
  int classes = 0;
  if (KeyClassPtr k = d->key) {
    xKeyState state{XIKeyClass, sizeof(xKeyState),
                    static_cast<uint8_t>(k->curKeySyms.maxKeyCode - k->curKeySyms.minKeyCode + 1), 0, {}};
    std::memcpy(state.keys, k->down, sizeof(state.keys));
    data.Add(state, kNoSwap);
    classes++;
  }
  if (ButtonClassPtr b = d->button) {
    xButtonState state{XIButtonClass, sizeof(xButtonState), b->numButtons, 0, {}};
    std::memcpy(state.buttons, b->down, sizeof(state.buttons));
    data.Add(state, kNoSwap);
    classes++;
  }
  if (ValuatorClassPtr v = d->valuator) {
    data.Add(xValuatorState{XIValuatorClass, static_cast<uint8_t>(sizeof(xValuatorState) + 4 * v->numAxes),
                            static_cast<uint8_t>(v->numAxes), v->mode},
             kValuatorStateLayout);
    for (int i = 0; i < v->numAxes; i++) data.Add32(static_cast<uint32_t>(v->axisVal[i]));
    classes++;
  }
  WriteByteReply(client, static_cast<uint8_t>(classes), data.units());
  data.WriteTo(client);
  return client->closeException;
}

int ProcXSetDeviceValuators(ClientPtr client) {
  auto* stuff = RequestAtLeast<xSetDeviceValuatorsReq>(client);
  if (!stuff) return BadLength;
  if (client->requestLength != 2u + stuff->num_valuators) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (!d->valuator) return BadMatch;
  if (stuff->first_valuator + stuff->num_valuators > d->valuator->numAxes) {
    client->errorValue = stuff->first_valuator;
    return BadValue;
  }
  uint8_t status = XIStatusSuccess;
  if (GrabbedByOther(d, client)) {
    status = XIAlreadyGrabbed;
  } else {
    const auto* values = reinterpret_cast<const int*>(RequestTail(stuff));
    const int answer = xiDeviceHooks.setValuators(client, d, values, stuff->first_valuator, stuff->num_valuators);
    if (answer > XIAlreadyGrabbed) return answer;
    status = static_cast<uint8_t>(answer);
  }
  WriteByteReply(client, status);
  return client->closeException;
}

int ProcXGetDeviceControl(ClientPtr client) {
  auto* stuff = RequestExact<xDeviceControlReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (stuff->control != DEVICE_RESOLUTION) {
    client->errorValue = stuff->control;
    return BadValue;
  }
  ValuatorClassPtr v = d->valuator;
  if (!v) return BadMatch;
  ReplyData data(client);
  data.Add(xDeviceResolutionState{DEVICE_RESOLUTION, static_cast<uint16_t>(8 + 12 * v->numAxes), v->numAxes},
           kResolutionStateLayout);
  for (int i = 0; i < v->numAxes; i++) data.Add32(static_cast<uint32_t>(v->axes[i].resolution));
  for (int i = 0; i < v->numAxes; i++) data.Add32(static_cast<uint32_t>(v->axes[i].min_resolution));
  for (int i = 0; i < v->numAxes; i++) data.Add32(static_cast<uint32_t>(v->axes[i].max_resolution));
  WriteByteReply(client, XIStatusSuccess, data.units());
  data.WriteTo(client);
  return client->closeException;
}

int ProcXChangeDeviceControl(ClientPtr client) {
  auto* stuff = RequestAtLeast<xDeviceControlReq>(client);
  if (!stuff) return BadLength;
  int error = Success;
  DeviceIntPtr d = DeviceOfRequest(client, stuff->deviceid, &error);
  if (!d) return error;
  if (stuff->control != DEVICE_RESOLUTION) {
    client->errorValue = stuff->control;
    return BadValue;
  }
  // The request, the control record and one resolution per valuator.
  auto* whole = RequestAtLeast<xDeviceControlReq>(client);
  if (client->requestLength < 4) return BadLength;
  const auto* ctl = reinterpret_cast<const xDeviceResolutionCtl*>(RequestTail(whole));
  if (client->requestLength != 4u + ctl->num_valuators) return BadLength;
  ValuatorClassPtr v = d->valuator;
  if (!v) return BadMatch;
  uint8_t status = XIStatusSuccess;
  if (GrabbedByOther(d, client)) {
    WriteByteReply(client, XIAlreadyGrabbed);
    return client->closeException;
  }
  if (ctl->first_valuator + ctl->num_valuators > v->numAxes) {
    client->errorValue = ctl->first_valuator;
    return BadValue;
  }
  const auto* resolutions = reinterpret_cast<const uint32_t*>(ctl + 1);
  const int answer = xiDeviceHooks.changeControl(client, d, ctl, resolutions);
  if (answer == XIErrorCode(XI_DeviceBusy) || answer == XIDeviceBusyStatus) {
    status = XIDeviceBusyStatus;
  } else if (answer != Success) {
    return BadMatch;
  } else {
    for (int i = 0; i < ctl->num_valuators; i++) {
      const AxisInfo& a = v->axes[ctl->first_valuator + i];
      const int r = static_cast<int>(resolutions[i]);
      if (r < a.min_resolution || r > a.max_resolution) {
        client->errorValue = resolutions[i];
        return BadValue;
      }
    }
    for (int i = 0; i < ctl->num_valuators; i++)
      v->axes[ctl->first_valuator + i].resolution = static_cast<int>(resolutions[i]);
  }
  WriteByteReply(client, status);
  return client->closeException;
}

int SProcXChangeDeviceControlTail(ClientPtr client) {
  // The control record's two 16-bit fields, then 32-bit resolutions.
  if (client->requestLength < 4) return Success;
  auto* stuff = RequestAtLeast<xDeviceControlReq>(client);
  auto* ctl = reinterpret_cast<uint8_t*>(RequestTail(stuff));
  SwapField16(ctl);
  SwapField16(ctl + 2);
  SwapLongs(reinterpret_cast<uint32_t*>(ctl + sizeof(xDeviceResolutionCtl)), client->requestLength - 4);
  return Success;
}

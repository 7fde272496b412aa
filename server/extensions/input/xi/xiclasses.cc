// X Input: event classes, the values of a client's event-class lists, to
// masks and back.
#include "extensions/input/xi/xiutil.h"

int CreateMaskFromList(ClientPtr client, const uint32_t* classes, int count, XIClassMasks masks[XIMaxDevices],
                       DeviceIntPtr dev) {
  for (int i = 0; i < XIMaxDevices; i++) masks[i] = XIClassMasks{0, nullptr};
  for (int i = 0; i < count; i++) {
    const uint32_t eventClass = classes[i];
    const int id = static_cast<int>(eventClass >> 8);
    DeviceIntPtr named = eventClass > 0xFFFF || id >= XIMaxDevices ? nullptr : LookupDeviceIntRec(id);
    if (!named || (dev && named != dev)) {
      client->errorValue = eventClass;
      return XIErrorCode(XI_BadClass);
    }
    const uint8_t code = static_cast<uint8_t>(eventClass & 0xFF);
    for (int j = 0; j < ExtEventIndex; j++)
      if (EventInfo[j].code == code) {
        masks[id].mask |= EventInfo[j].mask;
        masks[id].dev = named;
        break;
      }
  }
  return Success;
}

int ClassFromMask(uint32_t* out, Mask mask, int deviceId) {
  int count = 0;
  for (Mask bit = 0x80000000; bit; bit >>= 1) {
    if (!(mask & bit)) continue;
    for (int j = 0; j < ExtEventIndex; j++)
      if (EventInfo[j].mask == bit) {
        if (out) out[count] = MakeEventClass(deviceId, EventInfo[j].code);
        count++;
      }
  }
  return count;
}

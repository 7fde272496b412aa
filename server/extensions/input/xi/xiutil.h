// Small helpers of the X Input request handlers: writing the lists that
// follow a reply in the client's byte order, and event-class lists.
#pragma once

#include <cstdint>
#include <cstring>

#include "dix/client.h"
#include "extensions/input/xi/xi.h"
#include "proto/swaplayout.h"

// Appends fields to a buffer, each in the byte order of the client it is
// for (the lists after a reply are written ready to send).
class WireWriter {
 public:
  WireWriter(uint8_t* at, bool swapped) : at_(at), swapped_(swapped) {}
  void Put8(uint8_t v) { *at_++ = v; }
  void Put16(uint16_t v) { Put(swapped_ ? Swap16(v) : v); }
  void Put32(uint32_t v) { Put(swapped_ ? Swap32(v) : v); }
  void PutBytes(const uint8_t* bytes, size_t n) {
    std::memcpy(at_, bytes, n);
    at_ += n;
  }
  uint8_t* position() const { return at_; }

 private:
  template <typename T>
  void Put(T v) {
    std::memcpy(at_, &v, sizeof v);
    at_ += sizeof v;
  }
  uint8_t* at_;
  bool swapped_;
};

// ---- Event classes --------------------------------------------------------------------

// What an event-class list selects, per device id: the union of the masks
// of its classes, and the device they name (null for an id not named).
struct XIClassMasks {
  Mask mask;
  DeviceIntPtr dev;
};

// Turns a list of event classes into masks. A class above 0xFFFF, one whose
// device id names no extension device, or, when dev is given, one naming
// another device is BadClass (the class in the error value); a selection
// code no class has adds nothing.
int CreateMaskFromList(ClientPtr client, const uint32_t* classes, int count, XIClassMasks masks[XIMaxDevices],
                       DeviceIntPtr dev);

// The classes one device's mask selects, from its highest bit down: written
// to `out` when it is given; their number.
int ClassFromMask(uint32_t* out, Mask mask, int deviceId);

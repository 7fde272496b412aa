// Small helpers of the X Input request handlers: writing the lists that
// follow a reply in the client's byte order.
#pragma once

#include <cstdint>
#include <cstring>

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


// Small pieces of the messages the proxy makes: the header of an LBX
// request, a core reply's head and a core error for a client, and a server
// error to an LBX request turned into the error of the core request it
// stood for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// The header of an LBX request of `size` bytes (a multiple of 4): the
// extension's opcode, the minor opcode and the length in `order`.
inline void PutLbxHeader(uint8_t* r, uint8_t lbxOpcode, uint8_t minorOpcode, size_t size, ByteOrder order) {
  r[0] = lbxOpcode;
  r[1] = minorOpcode;
  order.put16(r + 2, static_cast<uint16_t>(size / 4));
}

// An X error for a client (fields in its order).
inline Bytes CoreError(uint8_t code, uint16_t sequence, uint32_t value, uint8_t majorOpcode, uint16_t minorOpcode,
                       ByteOrder clientOrder) {
  Bytes e(32, 0);
  e[0] = kErrorType;
  e[1] = code;
  clientOrder.put16(&e[2], sequence);
  clientOrder.put32(&e[4], value);
  clientOrder.put16(&e[8], minorOpcode);
  e[10] = majorOpcode;
  return e;
}

// A core reply of `size` bytes (at least 32, a multiple of 4), zero but for
// its head: the reply type, `data1`, the sequence number and the length of
// what follows the first 32 bytes, in `order`.
inline Bytes CoreReply(size_t size, uint8_t data1, uint16_t sequence, ByteOrder order) {
  Bytes r(size, 0);
  r[0] = kReplyType;
  r[1] = data1;
  order.put16(&r[2], sequence);
  order.put32(&r[4], static_cast<uint32_t>((size - 32) / 4));
  return r;
}

// Names the core request of `coreOpcode` in a server error (32 bytes) to
// the LBX request sent for it: that major opcode, minor opcode 0 (the same
// in either order).
inline void NameCoreRequest(uint8_t* error, uint8_t coreOpcode) {
  error[8] = 0;
  error[9] = 0;
  error[10] = coreOpcode;
}

}  // namespace lbxproxy

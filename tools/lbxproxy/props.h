// Proxy-held properties: the encoders and decoders behind them. A client's
// ChangeProperty (Replace) goes to the server as LbxChangeProperty without
// its data, which the proxy keeps under the tag the server answers with; a
// GetProperty goes as LbxGetProperty, whose reply carries the value or only
// its tag, and the core reply is built from what the proxy keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

constexpr uint8_t kChangePropertyOpcode = 18;
constexpr uint8_t kGetPropertyOpcode = 20;

namespace minor {
constexpr uint8_t kChangeProperty = 23;
constexpr uint8_t kGetProperty = 24;
}  // namespace minor

// The type the server gives property tags in its tag events.
constexpr uint32_t kPropertyTagType = 3;

// The largest value the proxy keeps: it must go back to the server in one
// TagData request (12 bytes of header, a 16-bit length in words).
constexpr size_t kMaxKeptPropertyBytes = size_t{0xffff} * 4 - 12;

// Swaps the 16- or 32-bit units of property data between the byte orders
// (8-bit data and a trailing partial unit stay as they are).
void SwapPropertyUnits(uint8_t* data, size_t bytes, unsigned format);

// What a core ChangeProperty that the proxy can keep carries.
struct KeptChange {
  uint8_t format = 0;
  size_t valueAt = 24;  // where the value starts in the request
  size_t bytes = 0;     // the value's length
};

// The LbxChangeProperty standing for the core ChangeProperty `request`
// (fields and length in `order`), or empty when the request goes on as it
// is: not Replace, a format or length the server must refuse, a big request
// or a value too large to keep.
Bytes LbxChangePropertyFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order,
                           KeptChange* change);

// The arguments of a core GetProperty the proxy needs for its reply.
struct GetArgs {
  uint32_t type = 0;  // 0: any
  uint32_t longOffset = 0;
  uint32_t longLength = 0;
};

// The LbxGetProperty standing for the core GetProperty `request` (fields
// and length in `order`), or empty when it is not 6 words long (the server
// then refuses the core request itself).
Bytes LbxGetPropertyFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order, GetArgs* args);

// An LbxGetProperty reply as read: fields in the client's order, the length
// in the proxy connection's.
struct LbxPropReply {
  uint8_t format = 0;
  uint16_t sequence = 0;
  uint32_t type = 0;
  uint32_t bytesAfter = 0;
  uint32_t nItems = 0;
  uint32_t tag = 0;
  const uint8_t* value = nullptr;  // nItems units (the whole value under a tag, else the slice)
  size_t valueBytes = 0;
};

// Reads the reply; false when it is shorter than it says or its items do
// not fit in it.
bool ReadLbxGetPropertyReply(const uint8_t* p, size_t length, ByteOrder clientOrder, ByteOrder lengthOrder,
                             LbxPropReply* out);

// The core GetProperty reply (in `clientOrder`) to a reply without a tag:
// the slice it carries. A type mismatch reports the property's size in
// units; the core reports it in bytes.
Bytes CoreReplyFromSlice(const LbxPropReply& reply, const GetArgs& args, ByteOrder clientOrder);

// The core GetProperty reply (in `clientOrder`) to a tagged reply, cut from
// the whole value `value` (n bytes in `valueOrder`) by the request's offset
// and length.
Bytes CoreReplyFromValue(const LbxPropReply& reply, const GetArgs& args, const uint8_t* value, size_t n,
                         ByteOrder valueOrder, ByteOrder clientOrder);

// The server's error to an LBX request as the client's core request would
// have had it (the core major opcode, minor opcode 0).
Bytes CoreErrorFor(const uint8_t* error, uint8_t coreOpcode);

// LbxTagData: the tag, the value's real length and the value (in `order`).
Bytes LbxTagDataRequest(uint8_t lbxOpcode, uint32_t tag, const uint8_t* value, size_t bytes, ByteOrder order);

// A value the proxy keeps under a tag, in the proxy connection's order.
struct KeptProperty {
  uint8_t format = 8;
  Bytes value;
  bool owed = false;  // stored by one of our clients: the server has not had the data
  uint64_t lastUse = 0;
};

}  // namespace lbxproxy

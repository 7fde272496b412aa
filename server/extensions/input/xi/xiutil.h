// Small helpers of the X Input request handlers: writing the lists that
// follow a reply in the client's byte order, and the replies of one byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "dix/client.h"
#include "dix/swap.h"
#include "proto/swaplayout.h"
#include "proto/xiproto.h"
#include "proto/xproto.h"

// Appends fields to a buffer, each in the byte order of the client it is
// for (the lists after a reply are written ready to send).
class XIDataWriter {
 public:
  XIDataWriter(uint8_t* at, bool swapped) : at_(at), swapped_(swapped) {}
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


// The reply of the current request whose one field is a byte (a status or
// a count), with `length` units of data to follow.
inline void WriteXIByteReply(ClientPtr client, uint8_t value, uint32_t length = 0) {
  xXIByteReply rep{};
  rep.type = X_Reply;
  rep.xiReqType = client->requestBuffer[1];
  rep.sequenceNumber = static_cast<uint16_t>(client->sequence);
  rep.length = length;
  rep.value = value;
  WriteReplyToClient(client, sizeof(rep), &rep);
}

// BIG-REQUESTS: requests longer than the core 16-bit length allows. A
// client that has enabled it may send a 16-bit length of 0 followed by the
// true length as a 32-bit word.
#pragma once

#include <cstdint>

#include "dix/client.h"

inline constexpr const char* BIGREQ_NAME = "BIG-REQUESTS";
inline constexpr uint8_t X_BigReqEnable = 0;

struct [[gnu::packed]] xBigReqEnableReq {
  uint8_t reqType;
  uint8_t brReqType;  // 0
  uint16_t length;    // 1
};
static_assert(sizeof(xBigReqEnableReq) == 4);

struct [[gnu::packed]] xBigReqEnableReply {
  uint8_t type;  // 1: reply
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t max_request_size;  // in 4-byte units
  uint8_t pad[20];
};
static_assert(sizeof(xBigReqEnableReply) == 32);

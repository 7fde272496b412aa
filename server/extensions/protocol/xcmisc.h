// XC-MISC (version 1.1): tells a client which resource IDs of its range
// are still free.
#pragma once

#include <cstdint>

#include "dix/client.h"

inline constexpr const char* XCMiscExtensionName = "XC-MISC";
inline constexpr uint16_t XCMiscMajorVersion = 1;
inline constexpr uint16_t XCMiscMinorVersion = 1;

inline constexpr uint8_t X_XCMiscGetVersion = 0;
inline constexpr uint8_t X_XCMiscGetXIDRange = 1;
inline constexpr uint8_t X_XCMiscGetXIDList = 2;

struct [[gnu::packed]] xXCMiscGetVersionReq {
  uint8_t reqType;
  uint8_t miscReqType;  // 0
  uint16_t length;      // 2
  uint16_t majorVersion;
  uint16_t minorVersion;
};
static_assert(sizeof(xXCMiscGetVersionReq) == 8);

struct [[gnu::packed]] xXCMiscGetVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xXCMiscGetVersionReply) == 32);

struct [[gnu::packed]] xXCMiscGetXIDRangeReq {
  uint8_t reqType;
  uint8_t miscReqType;  // 1
  uint16_t length;      // 1
};
static_assert(sizeof(xXCMiscGetXIDRangeReq) == 4);

struct [[gnu::packed]] xXCMiscGetXIDRangeReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t start_id;
  uint32_t count;
  uint8_t pad[16];
};
static_assert(sizeof(xXCMiscGetXIDRangeReply) == 32);

struct [[gnu::packed]] xXCMiscGetXIDListReq {
  uint8_t reqType;
  uint8_t miscReqType;  // 2
  uint16_t length;      // 2
  uint32_t count;
};
static_assert(sizeof(xXCMiscGetXIDListReq) == 8);

struct [[gnu::packed]] xXCMiscGetXIDListReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // count, in 4-byte units
  uint32_t count;   // number of IDs that follow
  uint8_t pad[20];
};
static_assert(sizeof(xXCMiscGetXIDListReply) == 32);

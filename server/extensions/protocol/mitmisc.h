// MIT-SUNDRY-NONSTANDARD: sets and reports the server's bug-compatibility
// mode.
#pragma once

#include <cstdint>

inline constexpr const char* MITMiscExtensionName = "MIT-SUNDRY-NONSTANDARD";

inline constexpr uint8_t X_MITSetBugMode = 0;
inline constexpr uint8_t X_MITGetBugMode = 1;

struct xMITSetBugModeReq {
  uint8_t reqType;
  uint8_t mitReqType;  // 0
  uint16_t length;     // 2
  uint8_t onOff;
  uint8_t pad[3];
};
static_assert(sizeof(xMITSetBugModeReq) == 8);

struct xMITGetBugModeReq {
  uint8_t reqType;
  uint8_t mitReqType;  // 1
  uint16_t length;     // 1
};
static_assert(sizeof(xMITGetBugModeReq) == 4);

struct xMITGetBugModeReply {
  uint8_t type;
  uint8_t onOff;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint8_t pad[24];
};
static_assert(sizeof(xMITGetBugModeReply) == 32);

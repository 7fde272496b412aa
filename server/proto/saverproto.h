// MIT-SCREEN-SAVER wire records (version 1.0).
#pragma once

#include <cstdint>

inline constexpr const char* ScreenSaverName = "MIT-SCREEN-SAVER";
inline constexpr uint16_t ScreenSaverMajorVersion = 1;
inline constexpr uint16_t ScreenSaverMinorVersion = 0;

enum : uint8_t {
  X_ScreenSaverQueryVersion = 0,
  X_ScreenSaverQueryInfo = 1,
  X_ScreenSaverSelectInput = 2,
  X_ScreenSaverSetAttributes = 3,
  X_ScreenSaverUnsetAttributes = 4,
};

inline constexpr uint32_t ScreenSaverNotifyMask = 0x1;
inline constexpr uint32_t ScreenSaverCycleMask = 0x2;

// Notify states and saver kinds.
enum : uint8_t { ScreenSaverOff = 0, ScreenSaverOn = 1, ScreenSaverCycle = 2, ScreenSaverDisabled = 3 };
enum : uint8_t { ScreenSaverBlanked = 0, ScreenSaverInternal = 1, ScreenSaverExternal = 2 };

struct xScreenSaverQueryVersionReq {
  uint8_t reqType;
  uint8_t saverReqType;  // 0
  uint16_t length;       // 2
  uint8_t clientMajor;
  uint8_t clientMinor;
  uint16_t unused;
};
static_assert(sizeof(xScreenSaverQueryVersionReq) == 8);

struct xScreenSaverQueryVersionReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xScreenSaverQueryVersionReply) == 32);

// QueryInfo and UnsetAttributes.
struct xScreenSaverDrawableReq {
  uint8_t reqType;
  uint8_t saverReqType;
  uint16_t length;  // 2
  uint32_t drawable;
};
static_assert(sizeof(xScreenSaverDrawableReq) == 8);

struct xScreenSaverQueryInfoReply {
  uint8_t type;
  uint8_t state;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t window;
  uint32_t tilOrSince;
  uint32_t idle;
  uint32_t eventMask;
  uint8_t kind;
  uint8_t pad[7];
};
static_assert(sizeof(xScreenSaverQueryInfoReply) == 32);

struct xScreenSaverSelectInputReq {
  uint8_t reqType;
  uint8_t saverReqType;  // 2
  uint16_t length;       // 3
  uint32_t drawable;
  uint32_t eventMask;
};
static_assert(sizeof(xScreenSaverSelectInputReq) == 12);

// Followed by one value per bit of mask, as CreateWindow's.
struct xScreenSaverSetAttributesReq {
  uint8_t reqType;
  uint8_t saverReqType;  // 3
  uint16_t length;       // 7 + values
  uint32_t drawable;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint16_t borderWidth;
  uint8_t c_class;
  uint8_t depth;
  uint32_t visualID;
  uint32_t mask;
};
static_assert(sizeof(xScreenSaverSetAttributesReq) == 28);

struct xScreenSaverNotifyEvent {
  uint8_t type;
  uint8_t state;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t root;
  uint32_t window;
  uint8_t kind;
  uint8_t forced;
  uint8_t pad[14];
};
static_assert(sizeof(xScreenSaverNotifyEvent) == 32);

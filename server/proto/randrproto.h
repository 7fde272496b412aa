// RANDR wire records (version 1.1: screen sizes, rates and rotations).
#pragma once

#include <cstdint>

inline constexpr const char* RANDR_NAME = "RANDR";
inline constexpr uint32_t RANDR_MAJOR = 1;
inline constexpr uint32_t RANDR_MINOR = 1;

enum : uint8_t {
  X_RRQueryVersion = 0,
  X_RRSetScreenConfig = 2,
  X_RRSelectInput = 4,
  X_RRGetScreenInfo = 5,
};

// Rotations, as a set of bits; above the four rotations, reflections.
using Rotation = uint16_t;
enum : Rotation { RR_Rotate_0 = 1, RR_Rotate_90 = 2, RR_Rotate_180 = 4, RR_Rotate_270 = 8 };

inline constexpr uint16_t RRScreenChangeNotifyMask = 1;
inline constexpr int RRScreenChangeNotify = 0;  // added to the first event
inline constexpr int RRNumberEvents = 1;

// RRSetScreenConfig's statuses.
enum : uint8_t { RRSetConfigSuccess = 0, RRSetConfigInvalidConfigTime = 1, RRSetConfigInvalidTime = 2,
                 RRSetConfigFailed = 3 };

struct xRRQueryVersionReq {
  uint8_t reqType;
  uint8_t randrReqType;
  uint16_t length;  // 3
  uint32_t majorVersion;
  uint32_t minorVersion;
};
static_assert(sizeof(xRRQueryVersionReq) == 12);

struct xRRQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint8_t pad[16];
};
static_assert(sizeof(xRRQueryVersionReply) == 32);

// A client that knows rates sends the rate and 2 pad bytes after these 20
// bytes (length 6); one that does not stops here (length 5).
struct xRRSetScreenConfigReq {
  uint8_t reqType;
  uint8_t randrReqType;
  uint16_t length;
  uint32_t drawable;
  uint32_t timestamp;
  uint32_t configTimestamp;
  uint16_t sizeID;
  uint16_t rotation;
};
static_assert(sizeof(xRRSetScreenConfigReq) == 20);

struct xRRSetScreenConfigReply {
  uint8_t type;
  uint8_t status;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t newTimestamp;
  uint32_t newConfigTimestamp;
  uint32_t root;
  uint16_t subpixelOrder;
  uint8_t pad[10];
};
static_assert(sizeof(xRRSetScreenConfigReply) == 32);

struct xRRSelectInputReq {
  uint8_t reqType;
  uint8_t randrReqType;
  uint16_t length;  // 3
  uint32_t window;
  uint16_t enable;
  uint16_t pad;
};
static_assert(sizeof(xRRSelectInputReq) == 12);

struct xRRGetScreenInfoReq {
  uint8_t reqType;
  uint8_t randrReqType;
  uint16_t length;  // 2
  uint32_t window;
};
static_assert(sizeof(xRRGetScreenInfoReq) == 8);

// Followed by nSizes xScreenSizes, then nrateEnts 16-bit values.
struct xRRGetScreenInfoReply {
  uint8_t type;
  uint8_t setOfRotations;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t root;
  uint32_t timestamp;
  uint32_t configTimestamp;
  uint16_t nSizes;
  uint16_t sizeID;
  uint16_t rotation;
  uint16_t rate;
  uint16_t nrateEnts;
  uint16_t pad;
};
static_assert(sizeof(xRRGetScreenInfoReply) == 32);

struct xScreenSizes {
  uint16_t widthInPixels;
  uint16_t heightInPixels;
  uint16_t widthInMillimeters;
  uint16_t heightInMillimeters;
};
static_assert(sizeof(xScreenSizes) == 8);

struct xRRScreenChangeNotifyEvent {
  uint8_t type;
  uint8_t rotation;
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t configTimestamp;
  uint32_t root;
  uint32_t window;
  uint16_t sizeID;
  uint16_t subpixelOrder;
  uint16_t widthInPixels;
  uint16_t heightInPixels;
  uint16_t widthInMillimeters;
  uint16_t heightInMillimeters;
};
static_assert(sizeof(xRRScreenChangeNotifyEvent) == 32);

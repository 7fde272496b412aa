// The DAMAGE extension's wire records.
#pragma once

#include <cstdint>

inline constexpr char DamageExtensionName[] = "DAMAGE";
inline constexpr uint32_t DamageMajorVersion = 1;
inline constexpr uint32_t DamageMinorVersion = 0;

enum : uint8_t {
  X_DamageQueryVersion = 0,
  X_DamageCreate = 1,
  X_DamageDestroy = 2,
  X_DamageSubtract = 3,
};

inline constexpr int XDamageNotify = 0;  // event, from the event base
inline constexpr int BadDamage = 0;      // error, from the error base
inline constexpr int DamageNumberEvents = 1;
inline constexpr int DamageNumberErrors = 1;

// Bit set in a DamageNotify's level on every event of a batch but the last.
inline constexpr uint8_t DamageNotifyMore = 0x80;

struct xDamageQueryVersionReq {
  uint8_t reqType;
  uint8_t damageReqType;
  uint16_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
};
static_assert(sizeof(xDamageQueryVersionReq) == 12);

struct xDamageQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xDamageQueryVersionReply) == 32);

struct xDamageCreateReq {
  uint8_t reqType;
  uint8_t damageReqType;
  uint16_t length;
  uint32_t damage;
  uint32_t drawable;
  uint8_t level;
  uint8_t pad1;
  uint16_t pad2;
};
static_assert(sizeof(xDamageCreateReq) == 16);

struct xDamageDestroyReq {
  uint8_t reqType;
  uint8_t damageReqType;
  uint16_t length;
  uint32_t damage;
};
static_assert(sizeof(xDamageDestroyReq) == 8);

struct xDamageSubtractReq {
  uint8_t reqType;
  uint8_t damageReqType;
  uint16_t length;
  uint32_t damage;
  uint32_t repair;  // region or 0
  uint32_t parts;   // region or 0
};
static_assert(sizeof(xDamageSubtractReq) == 16);

struct xDamageNotifyEvent {
  uint8_t type;
  uint8_t level;
  uint16_t sequenceNumber;
  uint32_t drawable;
  uint32_t damage;
  uint32_t timestamp;
  int16_t areaX, areaY;
  uint16_t areaWidth, areaHeight;
  int16_t geometryX, geometryY;
  uint16_t geometryWidth, geometryHeight;
};
static_assert(sizeof(xDamageNotifyEvent) == 32);

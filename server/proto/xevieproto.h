// XEVIE wire records (version 1.0).
#pragma once

#include <cstdint>

inline constexpr const char* XevieExtensionName = "XEVIE";
inline constexpr uint16_t XevieMajorVersion = 1;
inline constexpr uint16_t XevieMinorVersion = 0;

enum : uint8_t {
  X_XevieQueryVersion = 0,
  X_XevieStart = 1,
  X_XevieEnd = 2,
  X_XevieSend = 3,
  X_XevieSelectInput = 4,
};

struct xXevieQueryVersionReq {
  uint8_t reqType;
  uint8_t xevieReqType;  // 0
  uint16_t length;       // 2
  uint16_t client_major_version;
  uint16_t client_minor_version;
};
static_assert(sizeof(xXevieQueryVersionReq) == 8);

struct xXevieQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint16_t server_major_version;
  uint16_t server_minor_version;
  uint8_t pad[20];
};
static_assert(sizeof(xXevieQueryVersionReply) == 32);

// Start (screen), End (unused) and SelectInput (event mask): one word.
struct xXevieWordReq {
  uint8_t reqType;
  uint8_t xevieReqType;
  uint16_t length;  // 2
  uint32_t value;
};
static_assert(sizeof(xXevieWordReq) == 8);

// Start's reply has the started flag in byte 1; the others are plain.
struct xXevieReply {
  uint8_t type;
  uint8_t started;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint8_t pad[24];
};
static_assert(sizeof(xXevieReply) == 32);

struct xXevieSendReq {
  uint8_t reqType;
  uint8_t xevieReqType;  // 3
  uint16_t length;       // 10
  uint8_t event[32];     // the event handed back, as it was diverted
  uint32_t dataType;     // unused
};
static_assert(sizeof(xXevieSendReq) == 40);

// TOG-CUP (version 1.0): the colormap entries the server reserves (black
// and white), and a list of read-only colours allocated in one request.
#pragma once

#include <cstdint>

inline constexpr const char* XcupExtensionName = "TOG-CUP";
inline constexpr uint16_t XcupMajorVersion = 1;
inline constexpr uint16_t XcupMinorVersion = 0;

inline constexpr uint8_t X_XcupQueryVersion = 0;
inline constexpr uint8_t X_XcupGetReservedColormapEntries = 1;
inline constexpr uint8_t X_XcupStoreColors = 2;

struct xXcupQueryVersionReq {
  uint8_t reqType;
  uint8_t xcupReqType;  // 0
  uint16_t length;      // 2
  uint16_t client_major_version;
  uint16_t client_minor_version;
};
static_assert(sizeof(xXcupQueryVersionReq) == 8);

struct xXcupQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint16_t server_major_version;
  uint16_t server_minor_version;
  uint8_t pad[20];
};
static_assert(sizeof(xXcupQueryVersionReply) == 32);

struct xXcupGetReservedColormapEntriesReq {
  uint8_t reqType;
  uint8_t xcupReqType;  // 1
  uint16_t length;      // 2
  uint32_t screen;
};
static_assert(sizeof(xXcupGetReservedColormapEntriesReq) == 8);

// The reply of GetReservedColormapEntries and StoreColors: the colour
// items (xColorItem, the last byte of each saying whether it was allocated)
// follow.
struct xXcupItemsReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 3 per item
  uint8_t pad[24];
};
static_assert(sizeof(xXcupItemsReply) == 32);

struct xXcupStoreColorsReq {
  uint8_t reqType;
  uint8_t xcupReqType;  // 2
  uint16_t length;      // 2 + 3 per item
  uint32_t cmap;
};
static_assert(sizeof(xXcupStoreColorsReq) == 8);

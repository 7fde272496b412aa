// XC-APPGROUP wire records (version 1.0).
#pragma once

#include <cstdint>

inline constexpr const char* XagExtensionName = "XC-APPGROUP";
inline constexpr uint16_t XagMajorVersion = 1;
inline constexpr uint16_t XagMinorVersion = 0;

enum : uint8_t {
  X_XagQueryVersion = 0,
  X_XagCreate = 1,
  X_XagDestroy = 2,
  X_XagGetAttr = 3,
  X_XagQuery = 4,
  X_XagCreateAssoc = 5,
  X_XagDestroyAssoc = 6,
};

// The one error, at the extension's error base.
inline constexpr int XagBadAppGroup = 0;
inline constexpr int XagNumberErrors = 1;

// Attribute bits of XagCreate, in the order of their values.
inline constexpr uint32_t XagSingleScreenMask = 1u << 0;
inline constexpr uint32_t XagDefaultRootMask = 1u << 1;
inline constexpr uint32_t XagRootVisualMask = 1u << 2;
inline constexpr uint32_t XagDefaultColormapMask = 1u << 3;
inline constexpr uint32_t XagBlackPixelMask = 1u << 4;
inline constexpr uint32_t XagWhitePixelMask = 1u << 5;
inline constexpr uint32_t XagAppGroupLeaderMask = 1u << 6;
inline constexpr uint32_t XagAllAttributes = (1u << 7) - 1;

// The window system of XagCreateAssoc: only X11 windows are supported.
inline constexpr uint16_t XagWindowTypeX11 = 0;

struct xXagQueryVersionReq {
  uint8_t reqType;
  uint8_t xagReqType;  // 0
  uint16_t length;     // 2
  uint16_t client_major_version;
  uint16_t client_minor_version;
};
static_assert(sizeof(xXagQueryVersionReq) == 8);

struct xXagQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint16_t server_major_version;
  uint16_t server_minor_version;
  uint8_t pad[20];
};
static_assert(sizeof(xXagQueryVersionReply) == 32);

// Followed by one 32-bit value per attribute bit set, in bit order.
struct xXagCreateReq {
  uint8_t reqType;
  uint8_t xagReqType;  // 1
  uint16_t length;     // 3 + values
  uint32_t app_group;
  uint32_t attrib_mask;
};
static_assert(sizeof(xXagCreateReq) == 12);

// XagDestroy, XagGetAttr, XagQuery and XagDestroyAssoc: one ID.
struct xXagIdReq {
  uint8_t reqType;
  uint8_t xagReqType;
  uint16_t length;  // 2
  uint32_t id;      // the group, the resource or the window
};
static_assert(sizeof(xXagIdReq) == 8);

struct xXagGetAttrReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint32_t default_root;
  uint32_t root_visual;
  uint32_t default_colormap;
  uint32_t black_pixel;
  uint32_t white_pixel;
  uint8_t single_screen;
  uint8_t app_group_leader;
  uint16_t pad2;
};
static_assert(sizeof(xXagGetAttrReply) == 32);

struct xXagQueryReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequence_number;
  uint32_t length;  // 0
  uint32_t app_group;
  uint8_t pad[20];
};
static_assert(sizeof(xXagQueryReply) == 32);

struct xXagCreateAssocReq {
  uint8_t reqType;
  uint8_t xagReqType;  // 5
  uint16_t length;     // 3
  uint32_t window;
  uint16_t window_type;
  uint16_t system_window_len;
};
static_assert(sizeof(xXagCreateAssocReq) == 12);

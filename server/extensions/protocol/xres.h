// X-Resource (version 1.0): which clients are connected, how many
// resources of each type a client owns, and the bytes of its pixmaps.
#pragma once

#include <cstdint>

inline constexpr const char* XResExtensionName = "X-Resource";
inline constexpr uint16_t XResMajorVersion = 1;
inline constexpr uint16_t XResMinorVersion = 0;

inline constexpr uint8_t X_XResQueryVersion = 0;
inline constexpr uint8_t X_XResQueryClients = 1;
inline constexpr uint8_t X_XResQueryClientResources = 2;
inline constexpr uint8_t X_XResQueryClientPixmapBytes = 3;

struct xXResQueryVersionReq {
  uint8_t reqType;
  uint8_t XResReqType;  // 0
  uint16_t length;      // 2
  uint8_t client_major;
  uint8_t client_minor;
  uint16_t unused;
};
static_assert(sizeof(xXResQueryVersionReq) == 8);

struct xXResQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t server_major;
  uint16_t server_minor;
  uint8_t pad[20];
};
static_assert(sizeof(xXResQueryVersionReply) == 32);

struct xXResQueryClientsReq {
  uint8_t reqType;
  uint8_t XResReqType;  // 1
  uint16_t length;      // 1
};
static_assert(sizeof(xXResQueryClientsReq) == 4);

// Followed by num_clients xXResClient.
struct xXResQueryClientsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;  // 2 per client
  uint32_t num_clients;
  uint8_t pad[20];
};
static_assert(sizeof(xXResQueryClientsReply) == 32);

struct xXResClient {
  uint32_t resource_base;
  uint32_t resource_mask;
};
static_assert(sizeof(xXResClient) == 8);

// QueryClientResources and QueryClientPixmapBytes.
struct xXResQueryClientReq {
  uint8_t reqType;
  uint8_t XResReqType;  // 2 or 3
  uint16_t length;      // 2
  uint32_t xid;
};
static_assert(sizeof(xXResQueryClientReq) == 8);

// Followed by num_types xXResType.
struct xXResQueryClientResourcesReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;  // 2 per type
  uint32_t num_types;
  uint8_t pad[20];
};
static_assert(sizeof(xXResQueryClientResourcesReply) == 32);

struct xXResType {
  uint32_t resource_type;  // the type's name atom
  uint32_t count;
};
static_assert(sizeof(xXResType) == 8);

struct xXResQueryClientPixmapBytesReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t bytes;
  uint32_t bytes_overflow;  // always 0
  uint8_t pad[16];
};
static_assert(sizeof(xXResQueryClientPixmapBytesReply) == 32);

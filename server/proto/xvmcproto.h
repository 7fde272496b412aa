// XVideo-MotionCompensation wire records: decoding contexts, surfaces and
// subpictures made on an XVideo port.
#pragma once

#include <cstdint>

inline constexpr const char* XvMCName = "XVideo-MotionCompensation";
inline constexpr uint32_t XvMCVersion = 1;
inline constexpr uint32_t XvMCRevision = 0;

inline constexpr uint8_t xvmc_QueryVersion = 0;
inline constexpr uint8_t xvmc_ListSurfaceTypes = 1;
inline constexpr uint8_t xvmc_CreateContext = 2;
inline constexpr uint8_t xvmc_DestroyContext = 3;
inline constexpr uint8_t xvmc_CreateSurface = 4;
inline constexpr uint8_t xvmc_DestroySurface = 5;
inline constexpr uint8_t xvmc_CreateSubpicture = 6;
inline constexpr uint8_t xvmc_DestroySubpicture = 7;
inline constexpr uint8_t xvmc_ListSubpictureTypes = 8;

// Errors, from the extension's error base.
inline constexpr int XvMCBadContext = 0;
inline constexpr int XvMCBadSurface = 1;
inline constexpr int XvMCBadSubpicture = 2;
inline constexpr int XvMCNumErrors = 3;

struct xvmcQueryVersionReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
};
static_assert(sizeof(xvmcQueryVersionReq) == 4);

// ListSurfaceTypes (a port), DestroyContext, DestroySurface and
// DestroySubpicture (the ID).
struct xvmcIdReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
  uint32_t id;
};
static_assert(sizeof(xvmcIdReq) == 8);

struct xvmcCreateContextReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
  uint32_t context_id;
  uint32_t port;
  uint32_t surface_type_id;
  uint16_t width, height;
  uint32_t flags;
};
static_assert(sizeof(xvmcCreateContextReq) == 24);

struct xvmcCreateSurfaceReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
  uint32_t surface_id;
  uint32_t context_id;
};
static_assert(sizeof(xvmcCreateSurfaceReq) == 12);

struct xvmcCreateSubpictureReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
  uint32_t subpicture_id;
  uint32_t context_id;
  uint32_t xvimage_id;
  uint16_t width, height;
};
static_assert(sizeof(xvmcCreateSubpictureReq) == 20);

struct xvmcListSubpictureTypesReq {
  uint8_t reqType;
  uint8_t xvmcReqType;
  uint16_t length;
  uint32_t port;
  uint32_t surface_type_id;
};
static_assert(sizeof(xvmcListSubpictureTypesReq) == 12);

struct xvmcQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t major, minor;
  uint8_t pad[16];
};
static_assert(sizeof(xvmcQueryVersionReply) == 32);

// ListSurfaceTypes and ListSubpictureTypes: the number of records.
struct xvmcCountReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t num;
  uint8_t pad[20];
};
static_assert(sizeof(xvmcCountReply) == 32);

struct xvmcCreateContextReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t width_actual, height_actual;
  uint32_t flags_return;
  uint8_t pad[16];
};
static_assert(sizeof(xvmcCreateContextReply) == 32);

struct xvmcCreateSurfaceReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t pad[24];
};
static_assert(sizeof(xvmcCreateSurfaceReply) == 32);

struct xvmcCreateSubpictureReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t width_actual, height_actual;
  uint16_t num_palette_entries;
  uint16_t entry_bytes;
  uint8_t component_order[4];
  uint8_t pad[12];
};
static_assert(sizeof(xvmcCreateSubpictureReply) == 32);

struct xvmcSurfaceInfo {
  uint32_t surface_type_id;
  uint16_t chroma_format;
  uint16_t pad0;
  uint16_t max_width, max_height;
  uint16_t subpicture_max_width, subpicture_max_height;
  uint32_t mc_type;
  uint32_t flags;
};
static_assert(sizeof(xvmcSurfaceInfo) == 24);

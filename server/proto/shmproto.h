// MIT-SHM wire records (version 1.1): images handed over, and read back,
// through a shared-memory segment the client attached, shared pixmaps, and
// the completion event of a put.
#pragma once

#include <cstdint>

inline constexpr const char* ShmExtensionName = "MIT-SHM";
inline constexpr uint16_t ShmMajorVersion = 1;
inline constexpr uint16_t ShmMinorVersion = 1;

enum : uint8_t {
  X_ShmQueryVersion = 0,
  X_ShmAttach = 1,
  X_ShmDetach = 2,
  X_ShmPutImage = 3,
  X_ShmGetImage = 4,
  X_ShmCreatePixmap = 5,
};

inline constexpr int ShmCompletion = 0;  // from the event base
inline constexpr int ShmNumberEvents = 1;
inline constexpr int BadShmSeg = 0;  // from the error base
inline constexpr int ShmNumberErrors = 1;

struct xShmQueryVersionReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 0
  uint16_t length;     // 1
};
static_assert(sizeof(xShmQueryVersionReq) == 4);

struct xShmQueryVersionReply {
  uint8_t type;
  uint8_t sharedPixmaps;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t uid;  // the server's effective user and group, cut to 16 bits
  uint16_t gid;
  uint8_t pixmapFormat;
  uint8_t pad0;
  uint16_t pad1;
  uint32_t pad2, pad3, pad4;
};
static_assert(sizeof(xShmQueryVersionReply) == 32);

struct xShmAttachReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 1
  uint16_t length;     // 4
  uint32_t shmseg;
  uint32_t shmid;
  uint8_t readOnly;
  uint8_t pad0;
  uint16_t pad1;
};
static_assert(sizeof(xShmAttachReq) == 16);

struct xShmDetachReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 2
  uint16_t length;     // 2
  uint32_t shmseg;
};
static_assert(sizeof(xShmDetachReq) == 8);

struct xShmPutImageReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 3
  uint16_t length;     // 10
  uint32_t drawable;
  uint32_t gc;
  uint16_t totalWidth;
  uint16_t totalHeight;
  uint16_t srcX;
  uint16_t srcY;
  uint16_t srcWidth;
  uint16_t srcHeight;
  int16_t dstX;
  int16_t dstY;
  uint8_t depth;
  uint8_t format;
  uint8_t sendEvent;
  uint8_t bpad;
  uint32_t shmseg;
  uint32_t offset;
};
static_assert(sizeof(xShmPutImageReq) == 40);

struct xShmGetImageReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 4
  uint16_t length;     // 8
  uint32_t drawable;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t planeMask;
  uint8_t format;
  uint8_t pad0;
  uint8_t pad1;
  uint8_t pad2;
  uint32_t shmseg;
  uint32_t offset;
};
static_assert(sizeof(xShmGetImageReq) == 32);

struct xShmGetImageReply {
  uint8_t type;
  uint8_t depth;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t visual;
  uint32_t size;
  uint32_t pad0, pad1, pad2, pad3;
};
static_assert(sizeof(xShmGetImageReply) == 32);

struct xShmCreatePixmapReq {
  uint8_t reqType;
  uint8_t shmReqType;  // 5
  uint16_t length;     // 7
  uint32_t pid;
  uint32_t drawable;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t pad0;
  uint8_t pad1;
  uint8_t pad2;
  uint32_t shmseg;
  uint32_t offset;
};
static_assert(sizeof(xShmCreatePixmapReq) == 28);

struct xShmCompletionEvent {
  uint8_t type;
  uint8_t bpad0;
  uint16_t sequenceNumber;
  uint32_t drawable;
  uint16_t minorEvent;
  uint8_t majorEvent;
  uint8_t bpad1;
  uint32_t shmseg;
  uint32_t offset;
  uint32_t pad0, pad1, pad2;
};
static_assert(sizeof(xShmCompletionEvent) == 32);

// XFree86-Bigfont wire records (version 1.1): QueryFont's metrics as a
// shared segment or as a list of distinct records and an index per
// character.
#pragma once

#include <cstdint>

#include "proto/xproto.h"

inline constexpr const char* XF86BigfontName = "XFree86-Bigfont";
inline constexpr uint16_t XF86BigfontMajorVersion = 1;
inline constexpr uint16_t XF86BigfontMinorVersion = 1;

enum : uint8_t {
  X_XF86BigfontQueryVersion = 0,
  X_XF86BigfontQueryFont = 1,
};

// QueryVersion's capabilities: the client may attach the server's segments.
inline constexpr uint8_t XF86Bigfont_CAP_LocalShm = 1;
// QueryFont's flags: the client can attach a segment.
inline constexpr uint32_t XF86Bigfont_FLAGS_Shm = 1;

struct xXF86BigfontQueryVersionReq {
  uint8_t reqType;
  uint8_t xf86bigfontReqType;  // 0
  uint16_t length;             // 1
};
static_assert(sizeof(xXF86BigfontQueryVersionReq) == 4);

struct xXF86BigfontQueryVersionReply {
  uint8_t type;
  uint8_t capabilities;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t uid;
  uint32_t gid;
  uint32_t signature;
  uint32_t pad1;
  uint32_t pad2;
};
static_assert(sizeof(xXF86BigfontQueryVersionReply) == 32);

// The old form, without flags (length 2).
struct xXF86BigfontQueryFontOldReq {
  uint8_t reqType;
  uint8_t xf86bigfontReqType;  // 1
  uint16_t length;             // 2
  uint32_t id;                 // a font or a GC
};
static_assert(sizeof(xXF86BigfontQueryFontOldReq) == 8);

struct xXF86BigfontQueryFontReq {
  uint8_t reqType;
  uint8_t xf86bigfontReqType;  // 1
  uint16_t length;             // 3
  uint32_t id;
  uint32_t flags;
};
static_assert(sizeof(xXF86BigfontQueryFontReq) == 12);

// Followed by the font properties, and (with nCharInfos > 0 and no
// segment) nUniqCharInfos metrics records, then nCharInfos 16-bit indices
// into them padded to 4 bytes.
struct xXF86BigfontQueryFontReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  xCharInfo minBounds;
  uint32_t walign1;
  xCharInfo maxBounds;
  uint32_t walign2;
  uint16_t minCharOrByte2;
  uint16_t maxCharOrByte2;
  uint16_t defaultChar;
  uint16_t nFontProps;
  uint8_t drawDirection;
  uint8_t minByte1;
  uint8_t maxByte1;
  uint8_t allCharsExist;
  int16_t fontAscent;
  int16_t fontDescent;
  uint32_t nCharInfos;      // 0 when every character has the same metrics
  uint32_t nUniqCharInfos;
  int32_t shmid;            // -1: no segment
  uint32_t shmsegoffset;    // 0
};
static_assert(sizeof(xXF86BigfontQueryFontReply) == 72);

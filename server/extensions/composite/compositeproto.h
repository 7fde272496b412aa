// Composite's wire records: requests and the one reply.
#pragma once

#include <cstdint>

inline constexpr char CompositeName[] = "Composite";
inline constexpr uint32_t CompositeMajorVersion = 0;
inline constexpr uint32_t CompositeMinorVersion = 2;

inline constexpr uint8_t CompositeRedirectAutomatic = 0;
inline constexpr uint8_t CompositeRedirectManual = 1;

enum : uint8_t {
  X_CompositeQueryVersion = 0,
  X_CompositeRedirectWindow = 1,
  X_CompositeRedirectSubwindows = 2,
  X_CompositeUnredirectWindow = 3,
  X_CompositeUnredirectSubwindows = 4,
  X_CompositeCreateRegionFromBorderClip = 5,
  X_CompositeNameWindowPixmap = 6,
};

struct xCompositeQueryVersionReq {
  uint8_t reqType;
  uint8_t compositeReqType;
  uint16_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
};
static_assert(sizeof(xCompositeQueryVersionReq) == 12);

struct xCompositeQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t pad2[4];
};
static_assert(sizeof(xCompositeQueryVersionReply) == 32);

// Redirect, RedirectSubwindows, Unredirect and UnredirectSubwindows.
struct xCompositeRedirectReq {
  uint8_t reqType;
  uint8_t compositeReqType;
  uint16_t length;
  uint32_t window;
  uint8_t update;
  uint8_t pad[3];
};
static_assert(sizeof(xCompositeRedirectReq) == 12);

struct xCompositeCreateRegionFromBorderClipReq {
  uint8_t reqType;
  uint8_t compositeReqType;
  uint16_t length;
  uint32_t region;
  uint32_t window;
};
static_assert(sizeof(xCompositeCreateRegionFromBorderClipReq) == 12);

struct xCompositeNameWindowPixmapReq {
  uint8_t reqType;
  uint8_t compositeReqType;
  uint16_t length;
  uint32_t window;
  uint32_t pixmap;
};
static_assert(sizeof(xCompositeNameWindowPixmapReq) == 12);

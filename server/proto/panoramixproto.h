// XINERAMA wire records: the state of the combined screen and the
// rectangles of the screens it joins.
#pragma once

#include <cstdint>

inline constexpr const char* PanoramiXExtensionName = "XINERAMA";
inline constexpr uint16_t PanoramiXMajorVersion = 1;
inline constexpr uint16_t PanoramiXMinorVersion = 1;

inline constexpr uint8_t X_PanoramiXQueryVersion = 0;
inline constexpr uint8_t X_PanoramiXGetState = 1;
inline constexpr uint8_t X_PanoramiXGetScreenCount = 2;
inline constexpr uint8_t X_PanoramiXGetScreenSize = 3;
inline constexpr uint8_t X_XineramaIsActive = 4;
inline constexpr uint8_t X_XineramaQueryScreens = 5;

struct xPanoramiXQueryVersionReq {
  uint8_t reqType, panoramiXReqType;
  uint16_t length;  // 2
  uint8_t clientMajor, clientMinor;
  uint16_t unused;
};
static_assert(sizeof(xPanoramiXQueryVersionReq) == 8);

// GetState and GetScreenCount.
struct xPanoramiXWindowReq {
  uint8_t reqType, panoramiXReqType;
  uint16_t length;  // 2
  uint32_t window;
};
static_assert(sizeof(xPanoramiXWindowReq) == 8);

struct xPanoramiXGetScreenSizeReq {
  uint8_t reqType, panoramiXReqType;
  uint16_t length;  // 3
  uint32_t window;
  uint32_t screen;
};
static_assert(sizeof(xPanoramiXGetScreenSizeReq) == 12);

// IsActive and QueryScreens.
struct xXineramaPlainReq {
  uint8_t reqType, panoramiXReqType;
  uint16_t length;  // 1
};
static_assert(sizeof(xXineramaPlainReq) == 4);

struct xPanoramiXQueryVersionReply {
  uint8_t type, unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t majorVersion, minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xPanoramiXQueryVersionReply) == 32);

// GetState (the state) and GetScreenCount (the count): the answer is the
// data byte.
struct xPanoramiXByteReply {
  uint8_t type, value;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t pad[24];
};
static_assert(sizeof(xPanoramiXByteReply) == 32);

struct xPanoramiXGetScreenSizeReply {
  uint8_t type, unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t width, height;
  uint8_t pad[16];
};
static_assert(sizeof(xPanoramiXGetScreenSizeReply) == 32);

// IsActive (the state) and QueryScreens (the number of records that follow).
struct xXineramaNumberReply {
  uint8_t type, unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t number;
  uint8_t pad[20];
};
static_assert(sizeof(xXineramaNumberReply) == 32);

struct xXineramaScreenInfo {
  int16_t x_org, y_org;
  uint16_t width, height;
};
static_assert(sizeof(xXineramaScreenInfo) == 8);

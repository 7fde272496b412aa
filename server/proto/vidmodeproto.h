// XFree86-VidModeExtension wire records (version 2.2). Mode-line requests
// come in two layouts, chosen by the version the client announced with
// SetClientVersion; those are read field by field by the handlers (see
// vidmode.cc), so only the fixed records are declared here.
#pragma once

#include <cstdint>

inline constexpr const char* VidModeExtensionName = "XFree86-VidModeExtension";
inline constexpr uint16_t VidModeMajorVersion = 2;
inline constexpr uint16_t VidModeMinorVersion = 2;

enum : uint8_t {
  X_VidModeQueryVersion = 0,
  X_VidModeGetModeLine = 1,
  X_VidModeModModeLine = 2,
  X_VidModeZoomViewport = 3,
  X_VidModeGetMonitor = 4,
  X_VidModeLockZoom = 5,
  X_VidModeGetAllModeLines = 6,
  X_VidModeAddModeLine = 7,
  X_VidModeDeleteModeLine = 8,
  X_VidModeValidateModeLine = 9,
  X_VidModeSwitchToMode = 10,
  X_VidModeGetViewPort = 11,
  X_VidModeSetViewPort = 12,
  X_VidModeGetDotClocks = 13,
  X_VidModeSetClientVersion = 14,
  X_VidModeSetGamma = 15,
  X_VidModeGetGamma = 16,
  X_VidModeGetGammaRamp = 17,
  X_VidModeSetGammaRamp = 18,
  X_VidModeGetGammaRampSize = 19,
  X_VidModeGetPermissions = 20,
};

// Error offsets from the extension's first error code.
enum : int {
  VidModeBadClock = 0,
  VidModeBadHTimings = 1,
  VidModeBadVTimings = 2,
  VidModeModeUnsuitable = 3,
  VidModeExtensionDisabled = 4,
  VidModeClientNotLocal = 5,
  VidModeZoomLocked = 6,
  VidModeNumberErrors = 7,
};

// GetPermissions bits.
enum : uint32_t { VidModePermRead = 1, VidModePermWrite = 2 };

struct xVidModeQueryVersionReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 1
};
static_assert(sizeof(xVidModeQueryVersionReq) == 4);

// Requests that name only a screen (16 bits, then 2 unused bytes).
struct xVidModeScreenReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 2
  uint16_t screen;
  uint16_t unused;
};
static_assert(sizeof(xVidModeScreenReq) == 8);

// A screen and one 16-bit value: ZoomViewport (zoom, signed), LockZoom
// (lock), GetGammaRamp and the head of SetGammaRamp (size).
struct xVidModeScreenValueReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 2; SetGammaRamp more
  uint16_t screen;
  uint16_t value;
};
static_assert(sizeof(xVidModeScreenValueReq) == 8);

struct xVidModeSetClientVersionReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 2
  uint16_t major;
  uint16_t minor;
};
static_assert(sizeof(xVidModeSetClientVersionReq) == 8);

struct xVidModeSetViewPortReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 4
  uint16_t screen;
  uint16_t unused;
  int32_t x;
  int32_t y;
};
static_assert(sizeof(xVidModeSetViewPortReq) == 16);

// SetGamma and GetGamma (whose three values are unused). Gammas are the
// value times 10000.
struct xVidModeGammaReq {
  uint8_t reqType;
  uint8_t vidmodeReqType;
  uint16_t length;  // 8
  uint16_t screen;
  uint16_t unused;
  uint32_t red, green, blue;
  uint32_t pad[3];
};
static_assert(sizeof(xVidModeGammaReq) == 32);

// Replies of 32 bytes whose fields are read as the request says.
struct xVidModeQueryVersionReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xVidModeQueryVersionReply) == 32);

// GetViewPort (x, y), GetGamma (red, green, blue), GetPermissions
// (permissions), ValidateModeLine (status), GetAllModeLines (count):
// 32-bit values from byte 8.
struct xVidModeWordsReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t value[6];
};
static_assert(sizeof(xVidModeWordsReply) == 32);

struct xVidModeGetDotClocksReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t flags;
  uint32_t clocks;
  uint32_t maxclocks;
  uint32_t pad[3];
};
static_assert(sizeof(xVidModeGetDotClocksReply) == 32);

// GetGammaRampSize and GetGammaRamp (then the three ramps).
struct xVidModeGammaRampReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t size;
  uint16_t pad0;
  uint32_t pad[5];
};
static_assert(sizeof(xVidModeGammaRampReply) == 32);

struct xVidModeGetMonitorReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t vendorLength;
  uint8_t modelLength;
  uint8_t nhsync;
  uint8_t nvsync;
  uint32_t pad[5];
};
static_assert(sizeof(xVidModeGetMonitorReply) == 32);

// GetModeLine's reply in the newer layout (52 bytes); the older one is 36.
struct xVidModeGetModeLineReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t fields[44];
};
static_assert(sizeof(xVidModeGetModeLineReply) == 52);

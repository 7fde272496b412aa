// DOUBLE-BUFFER wire records (version 1.0).
#pragma once

#include <cstdint>

inline constexpr const char* DbeExtensionName = "DOUBLE-BUFFER";
inline constexpr uint8_t DbeMajorVersion = 1;
inline constexpr uint8_t DbeMinorVersion = 0;

enum : uint8_t {
  X_DbeGetVersion = 0,
  X_DbeAllocateBackBufferName = 1,
  X_DbeDeallocateBackBufferName = 2,
  X_DbeSwapBuffers = 3,
  X_DbeBeginIdiom = 4,
  X_DbeEndIdiom = 5,
  X_DbeGetVisualInfo = 6,
  X_DbeGetBackBufferAttributes = 7,
};

// Swap actions: what the back buffer holds after a swap.
enum : uint8_t {
  XdbeUndefined = 0,   // anything
  XdbeBackground = 1,  // the window's background
  XdbeUntouched = 2,   // what the window showed before the swap
  XdbeCopied = 3,      // what it held before the swap
};

// The one error, at the extension's error base.
inline constexpr int DbeBadBuffer = 0;
inline constexpr int DbeNumberErrors = 1;

struct xDbeGetVersionReq {
  uint8_t reqType;
  uint8_t dbeReqType;  // 0
  uint16_t length;     // 2
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint16_t unused;
};
static_assert(sizeof(xDbeGetVersionReq) == 8);

struct xDbeGetVersionReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint8_t majorVersion;
  uint8_t minorVersion;
  uint8_t pad[22];
};
static_assert(sizeof(xDbeGetVersionReply) == 32);

struct xDbeAllocateBackBufferNameReq {
  uint8_t reqType;
  uint8_t dbeReqType;  // 1
  uint16_t length;     // 4
  uint32_t window;
  uint32_t buffer;
  uint8_t swapAction;
  uint8_t pad[3];
};
static_assert(sizeof(xDbeAllocateBackBufferNameReq) == 16);

// DeallocateBackBufferName and GetBackBufferAttributes.
struct xDbeBufferReq {
  uint8_t reqType;
  uint8_t dbeReqType;
  uint16_t length;  // 2
  uint32_t buffer;
};
static_assert(sizeof(xDbeBufferReq) == 8);

// SwapBuffers (followed by n swap infos) and GetVisualInfo (followed by n
// drawables).
struct xDbeListReq {
  uint8_t reqType;
  uint8_t dbeReqType;
  uint16_t length;  // 2 + 2n, 2 + n
  uint32_t n;
};
static_assert(sizeof(xDbeListReq) == 8);

struct xDbeSwapInfo {
  uint32_t window;
  uint8_t swapAction;
  uint8_t pad[3];
};
static_assert(sizeof(xDbeSwapInfo) == 8);

// BeginIdiom and EndIdiom.
struct xDbeIdiomReq {
  uint8_t reqType;
  uint8_t dbeReqType;
  uint16_t length;  // 1
};
static_assert(sizeof(xDbeIdiomReq) == 4);

// Followed by m screen entries: a 32-bit count, then that many visual infos.
struct xDbeGetVisualInfoReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t m;
  uint8_t pad[20];
};
static_assert(sizeof(xDbeGetVisualInfoReply) == 32);

struct xDbeVisInfo {
  uint32_t visualID;
  uint8_t depth;
  uint8_t perfLevel;
  uint16_t unused;
};
static_assert(sizeof(xDbeVisInfo) == 8);

struct xDbeGetBackBufferAttributesReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t attributes;  // the window, or None
  uint8_t pad[20];
};
static_assert(sizeof(xDbeGetBackBufferAttributesReply) == 32);

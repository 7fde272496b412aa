// XTEST wire records: synthetic input, cursor comparison and imperviousness
// to server grabs.
#pragma once

#include <cstdint>

inline constexpr const char* XTestExtensionName = "XTEST";
inline constexpr uint8_t XTestMajorVersion = 2;
inline constexpr uint16_t XTestMinorVersion = 2;

inline constexpr uint8_t X_XTestGetVersion = 0;
inline constexpr uint8_t X_XTestCompareCursor = 1;
inline constexpr uint8_t X_XTestFakeInput = 2;
inline constexpr uint8_t X_XTestGrabControl = 3;

// CompareCursor's cursor: none, or the cursor the pointer shows now.
inline constexpr uint32_t XTestNoCursor = 0;
inline constexpr uint32_t XTestCurrentCursor = 1;

struct xXTestGetVersionReq {
  uint8_t reqType;
  uint8_t xtReqType;  // 0
  uint16_t length;    // 2
  uint8_t majorVersion;
  uint8_t pad;
  uint16_t minorVersion;
};
static_assert(sizeof(xXTestGetVersionReq) == 8);

struct xXTestGetVersionReply {
  uint8_t type;
  uint8_t majorVersion;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t minorVersion;
  uint16_t pad0;
  uint32_t pad1, pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xXTestGetVersionReply) == 32);

struct xXTestCompareCursorReq {
  uint8_t reqType;
  uint8_t xtReqType;  // 1
  uint16_t length;    // 3
  uint32_t window;
  uint32_t cursor;
};
static_assert(sizeof(xXTestCompareCursorReq) == 12);

struct xXTestCompareCursorReply {
  uint8_t type;
  uint8_t same;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t pad[6];
};
static_assert(sizeof(xXTestCompareCursorReply) == 32);

// Followed by the rest of the first event and any further events: each
// event is 32 bytes, so the request is 1 + 8 n units long.
struct xXTestFakeInputReq {
  uint8_t reqType;
  uint8_t xtReqType;  // 2
  uint16_t length;
};
static_assert(sizeof(xXTestFakeInputReq) == 4);

// The events of FakeInput are laid out as core device events (xEvent's
// keyButtonPointer form): byte 0 type (bit 7 ignored), 1 detail, 4-7 the
// delay in milliseconds (0 at once), 8-11 root, 20-21 root x, 22-23 root y.

struct xXTestGrabControlReq {
  uint8_t reqType;
  uint8_t xtReqType;  // 3
  uint16_t length;    // 2
  uint8_t impervious;
  uint8_t pad0, pad1, pad2;
};
static_assert(sizeof(xXTestGrabControlReq) == 8);

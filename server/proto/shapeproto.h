// SHAPE wire records: non-rectangular windows (bounding and clip shapes),
// their queries and the ShapeNotify event.
#pragma once

#include <cstdint>

inline constexpr const char* ShapeExtensionName = "SHAPE";
inline constexpr uint16_t ShapeMajorVersion = 1;
inline constexpr uint16_t ShapeMinorVersion = 0;

inline constexpr uint8_t X_ShapeQueryVersion = 0;
inline constexpr uint8_t X_ShapeRectangles = 1;
inline constexpr uint8_t X_ShapeMask = 2;
inline constexpr uint8_t X_ShapeCombine = 3;
inline constexpr uint8_t X_ShapeOffset = 4;
inline constexpr uint8_t X_ShapeQueryExtents = 5;
inline constexpr uint8_t X_ShapeSelectInput = 6;
inline constexpr uint8_t X_ShapeInputSelected = 7;
inline constexpr uint8_t X_ShapeGetRectangles = 8;

// Shape kinds.
inline constexpr uint8_t ShapeBounding = 0;
inline constexpr uint8_t ShapeClip = 1;

// Operations that combine a new region with a window's shape.
inline constexpr uint8_t ShapeSet = 0;
inline constexpr uint8_t ShapeUnion = 1;
inline constexpr uint8_t ShapeIntersect = 2;
inline constexpr uint8_t ShapeSubtract = 3;
inline constexpr uint8_t ShapeInvert = 4;

inline constexpr int ShapeNotify = 0;  // from the event base
inline constexpr int ShapeNumberEvents = 1;

struct xShapeQueryVersionReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 0
  uint16_t length;       // 1
};
static_assert(sizeof(xShapeQueryVersionReq) == 4);

struct xShapeQueryVersionReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t pad0, pad1, pad2, pad3, pad4;
};
static_assert(sizeof(xShapeQueryVersionReply) == 32);

// Followed by the rectangles (xRectangle), 8 bytes each.
struct xShapeRectanglesReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 1
  uint16_t length;       // 4 + 2 n
  uint8_t op;
  uint8_t destKind;
  uint8_t ordering;  // the protocol's Unsorted ... YXBanded
  uint8_t pad0;
  uint32_t dest;
  int16_t xOff;
  int16_t yOff;
};
static_assert(sizeof(xShapeRectanglesReq) == 16);

struct xShapeMaskReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 2
  uint16_t length;       // 5
  uint8_t op;
  uint8_t destKind;
  uint16_t pad0;
  uint32_t dest;
  int16_t xOff;
  int16_t yOff;
  uint32_t src;  // a bitmap, or 0
};
static_assert(sizeof(xShapeMaskReq) == 20);

struct xShapeCombineReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 3
  uint16_t length;       // 5
  uint8_t op;
  uint8_t destKind;
  uint8_t srcKind;
  uint8_t pad0;
  uint32_t dest;
  int16_t xOff;
  int16_t yOff;
  uint32_t src;
};
static_assert(sizeof(xShapeCombineReq) == 20);

struct xShapeOffsetReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 4
  uint16_t length;       // 4
  uint8_t destKind;
  uint8_t pad0;
  uint16_t pad1;
  uint32_t dest;
  int16_t xOff;
  int16_t yOff;
};
static_assert(sizeof(xShapeOffsetReq) == 16);

struct xShapeQueryExtentsReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 5
  uint16_t length;       // 2
  uint32_t window;
};
static_assert(sizeof(xShapeQueryExtentsReq) == 8);

struct xShapeQueryExtentsReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint8_t boundingShaped;
  uint8_t clipShaped;
  uint16_t unused1;
  int16_t xBoundingShape;
  int16_t yBoundingShape;
  uint16_t widthBoundingShape;
  uint16_t heightBoundingShape;
  int16_t xClipShape;
  int16_t yClipShape;
  uint16_t widthClipShape;
  uint16_t heightClipShape;
  uint32_t pad1;
};
static_assert(sizeof(xShapeQueryExtentsReply) == 32);

struct xShapeSelectInputReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 6
  uint16_t length;       // 3
  uint32_t window;
  uint8_t enable;
  uint8_t pad1;
  uint16_t pad2;
};
static_assert(sizeof(xShapeSelectInputReq) == 12);

struct xShapeInputSelectedReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 7
  uint16_t length;       // 2
  uint32_t window;
};
static_assert(sizeof(xShapeInputSelectedReq) == 8);

struct xShapeInputSelectedReply {
  uint8_t type;
  uint8_t enabled;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t pad1, pad2, pad3, pad4, pad5, pad6;
};
static_assert(sizeof(xShapeInputSelectedReply) == 32);

struct xShapeGetRectanglesReq {
  uint8_t reqType;
  uint8_t shapeReqType;  // 8
  uint16_t length;       // 3
  uint32_t window;
  uint8_t kind;
  uint8_t pad1;
  uint16_t pad2;
};
static_assert(sizeof(xShapeGetRectanglesReq) == 12);

// Followed by nrects rectangles (xRectangle).
struct xShapeGetRectanglesReply {
  uint8_t type;
  uint8_t ordering;  // always YXBanded
  uint16_t sequenceNumber;
  uint32_t length;  // 2 nrects
  uint32_t nrects;
  uint32_t pad1, pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xShapeGetRectanglesReply) == 32);

struct xShapeNotifyEvent {
  uint8_t type;
  uint8_t kind;
  uint16_t sequenceNumber;
  uint32_t window;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t time;
  uint8_t shaped;
  uint8_t pad0[11];
};
static_assert(sizeof(xShapeNotifyEvent) == 32);

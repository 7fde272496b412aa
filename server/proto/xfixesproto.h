// XFIXES wire records: the version handshake, the save-set change, the
// selection and cursor requests, and the server-side region objects.
#pragma once

#include <cstdint>

inline constexpr const char* XFixesExtensionName = "XFIXES";
inline constexpr uint32_t XFixesMajorVersion = 3;
inline constexpr uint32_t XFixesMinorVersion = 0;

enum : uint8_t {
  X_XFixesQueryVersion = 0,
  X_XFixesChangeSaveSet = 1,
  X_XFixesSelectSelectionInput = 2,
  X_XFixesSelectCursorInput = 3,
  X_XFixesGetCursorImage = 4,
  X_XFixesCreateRegion = 5,
  X_XFixesCreateRegionFromBitmap = 6,
  X_XFixesCreateRegionFromWindow = 7,
  X_XFixesCreateRegionFromGC = 8,
  X_XFixesCreateRegionFromPicture = 9,
  X_XFixesDestroyRegion = 10,
  X_XFixesSetRegion = 11,
  X_XFixesCopyRegion = 12,
  X_XFixesUnionRegion = 13,
  X_XFixesIntersectRegion = 14,
  X_XFixesSubtractRegion = 15,
  X_XFixesInvertRegion = 16,
  X_XFixesTranslateRegion = 17,
  X_XFixesRegionExtents = 18,
  X_XFixesFetchRegion = 19,
  X_XFixesSetGCClipRegion = 20,
  X_XFixesSetWindowShapeRegion = 21,
  X_XFixesSetPictureClipRegion = 22,
  X_XFixesSetCursorName = 23,
  X_XFixesGetCursorName = 24,
  X_XFixesGetCursorImageAndName = 25,
  X_XFixesChangeCursor = 26,
  X_XFixesChangeCursorByName = 27,
  X_XFixesExpandRegion = 28,
};

inline constexpr int XFixesSelectionNotify = 0;  // event, from the event base
inline constexpr int XFixesCursorNotify = 1;
inline constexpr int XFixesNumberEvents = 2;
inline constexpr int BadRegion = 0;  // error, from the error base
inline constexpr int XFixesNumberErrors = 1;

// ChangeSaveSet's choices.
inline constexpr uint8_t SaveSetNearest = 0, SaveSetRoot = 1;
inline constexpr uint8_t SaveSetMap = 0, SaveSetUnmap = 1;

// Event masks of the selection and cursor requests.
inline constexpr uint32_t XFixesSelectionEventMask = 0x7;
inline constexpr uint32_t XFixesCursorEventMask = 0x1;

// Region kinds of CreateRegionFromWindow (those of SHAPE).
inline constexpr uint8_t WindowRegionBounding = 0, WindowRegionClip = 1;

struct xXFixesReq {  // a request of the header alone
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
};
static_assert(sizeof(xXFixesReq) == 4);

// A request naming one object.
struct xXFixesOneIdReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t id;
};
static_assert(sizeof(xXFixesOneIdReq) == 8);

// A request naming two objects: a new region and its source, or a source
// and a destination region, or two cursors.
struct xXFixesTwoIdReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t first;
  uint32_t second;
};
static_assert(sizeof(xXFixesTwoIdReq) == 12);

struct xXFixesQueryVersionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
};
static_assert(sizeof(xXFixesQueryVersionReq) == 12);

struct xXFixesQueryVersionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xXFixesQueryVersionReply) == 32);

struct xXFixesChangeSaveSetReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint8_t mode;
  uint8_t target;
  uint8_t map;
  uint8_t pad1;
  uint32_t window;
};
static_assert(sizeof(xXFixesChangeSaveSetReq) == 12);

struct xXFixesSelectSelectionInputReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t window;
  uint32_t selection;
  uint32_t eventMask;
};
static_assert(sizeof(xXFixesSelectSelectionInputReq) == 16);

struct xXFixesSelectCursorInputReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t window;
  uint32_t eventMask;
};
static_assert(sizeof(xXFixesSelectCursorInputReq) == 12);

struct xXFixesGetCursorImageReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  int16_t x, y;
  uint16_t width, height;
  uint16_t xhot, yhot;
  uint32_t cursorSerial;
  uint32_t pad2, pad3;
};
static_assert(sizeof(xXFixesGetCursorImageReply) == 32);

// CreateRegion and SetRegion: the region, then rectangles.
struct xXFixesRegionRectsReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t region;
};
static_assert(sizeof(xXFixesRegionRectsReq) == 8);

struct xXFixesCreateRegionFromWindowReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t region;
  uint32_t window;
  uint8_t kind;
  uint8_t pad1;
  uint16_t pad2;
};
static_assert(sizeof(xXFixesCreateRegionFromWindowReq) == 16);

// UnionRegion, IntersectRegion and SubtractRegion.
struct xXFixesCombineRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t source1;
  uint32_t source2;
  uint32_t destination;
};
static_assert(sizeof(xXFixesCombineRegionReq) == 16);

struct xXFixesInvertRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t source;
  int16_t x, y;
  uint16_t width, height;
  uint32_t destination;
};
static_assert(sizeof(xXFixesInvertRegionReq) == 20);

struct xXFixesTranslateRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t region;
  int16_t dx, dy;
};
static_assert(sizeof(xXFixesTranslateRegionReq) == 12);

struct xXFixesFetchRegionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  int16_t x, y;
  uint16_t width, height;
  uint32_t pad2, pad3, pad4, pad5;
};
static_assert(sizeof(xXFixesFetchRegionReply) == 32);

// SetGCClipRegion and SetPictureClipRegion.
struct xXFixesSetClipRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t target;  // the GC or picture
  uint32_t region;  // or 0
  int16_t xOrigin, yOrigin;
};
static_assert(sizeof(xXFixesSetClipRegionReq) == 16);

struct xXFixesSetWindowShapeRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t window;
  uint8_t kind;
  uint8_t pad1;
  uint16_t pad2;
  int16_t xOff, yOff;
  uint32_t region;  // or 0
};
static_assert(sizeof(xXFixesSetWindowShapeRegionReq) == 20);

// SetCursorName and ChangeCursorByName: a cursor, then the name's bytes.
struct xXFixesCursorNameReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t cursor;
  uint16_t nbytes;
  uint16_t pad;
};
static_assert(sizeof(xXFixesCursorNameReq) == 12);

struct xXFixesGetCursorNameReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t atom;
  uint16_t nbytes;
  uint16_t pad2;
  uint32_t pad3, pad4, pad5, pad6;
};
static_assert(sizeof(xXFixesGetCursorNameReply) == 32);

struct xXFixesGetCursorImageAndNameReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  int16_t x, y;
  uint16_t width, height;
  uint16_t xhot, yhot;
  uint32_t cursorSerial;
  uint32_t cursorName;
  uint16_t nbytes;
  uint16_t pad2;
};
static_assert(sizeof(xXFixesGetCursorImageAndNameReply) == 32);

struct xXFixesExpandRegionReq {
  uint8_t reqType;
  uint8_t xfixesReqType;
  uint16_t length;
  uint32_t source;
  uint32_t destination;
  uint16_t left, right, top, bottom;
};
static_assert(sizeof(xXFixesExpandRegionReq) == 20);

struct xXFixesSelectionNotifyEvent {
  uint8_t type;
  uint8_t subtype;
  uint16_t sequenceNumber;
  uint32_t window;
  uint32_t owner;
  uint32_t selection;
  uint32_t timestamp;
  uint32_t selectionTimestamp;
  uint32_t pad1, pad2;
};
static_assert(sizeof(xXFixesSelectionNotifyEvent) == 32);

struct xXFixesCursorNotifyEvent {
  uint8_t type;
  uint8_t subtype;
  uint16_t sequenceNumber;
  uint32_t window;
  uint32_t cursorSerial;
  uint32_t timestamp;
  uint32_t name;
  uint32_t pad1, pad2, pad3;
};
static_assert(sizeof(xXFixesCursorNotifyEvent) == 32);

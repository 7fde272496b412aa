// LBX wire records: the requests, replies and events between the server and
// a low-bandwidth proxy (version 1.0).
#pragma once

#include <cstdint>

inline constexpr const char* LbxName = "LBX";
inline constexpr uint16_t LbxMajorVersion = 1;
inline constexpr uint16_t LbxMinorVersion = 0;

inline constexpr int LbxNumberEvents = 2;
inline constexpr int LbxNumberErrors = 1;

// Minor opcodes.
enum : uint8_t {
  X_LbxQueryVersion = 0,
  X_LbxStartProxy = 1,
  X_LbxStopProxy = 2,
  X_LbxSwitch = 3,
  X_LbxNewClient = 4,
  X_LbxCloseClient = 5,
  X_LbxModifySequence = 6,
  X_LbxAllowMotion = 7,
  X_LbxIncrementPixel = 8,
  X_LbxDelta = 9,
  X_LbxGetModifierMapping = 10,
  X_LbxInvalidateTag = 12,
  X_LbxPolyPoint = 13,
  X_LbxPolyLine = 14,
  X_LbxPolySegment = 15,
  X_LbxPolyRectangle = 16,
  X_LbxPolyArc = 17,
  X_LbxFillPoly = 18,
  X_LbxPolyFillRectangle = 19,
  X_LbxPolyFillArc = 20,
  X_LbxGetKeyboardMapping = 21,
  X_LbxQueryFont = 22,
  X_LbxChangeProperty = 23,
  X_LbxGetProperty = 24,
  X_LbxTagData = 25,
  X_LbxCopyArea = 26,
  X_LbxCopyPlane = 27,
  X_LbxPolyText8 = 28,
  X_LbxPolyText16 = 29,
  X_LbxImageText8 = 30,
  X_LbxImageText16 = 31,
  X_LbxQueryExtension = 32,
  X_LbxPutImage = 33,
  X_LbxGetImage = 34,
  X_LbxBeginLargeRequest = 35,
  X_LbxLargeRequestData = 36,
  X_LbxEndLargeRequest = 37,
  X_LbxInternAtoms = 38,
  X_LbxGetWinAttrAndGeom = 39,
  X_LbxGrabCmap = 40,
  X_LbxReleaseCmap = 41,
  X_LbxAllocColor = 42,
  X_LbxSync = 43,
};
inline constexpr uint8_t X_LbxLastRequest = X_LbxSync;

// In a compact graphics request's cache byte, a nibble of all ones says
// that a new id follows (the drawable's in the low nibble, the GC's in the
// high one).
inline constexpr uint8_t LbxCacheNewId = 0x0F;

// ---- Requests -------------------------------------------------------------------

// A request with nothing after its header (QueryVersion, StopProxy,
// GetModifierMapping, EndLargeRequest, Sync).
struct xLbxReq {
  uint8_t reqType;
  uint8_t lbxReqType;
  uint16_t length;
};
static_assert(sizeof(xLbxReq) == 4);

// A request of one 32-bit value (Switch, CloseClient, ModifySequence,
// AllowMotion, InvalidateTag, QueryFont, BeginLargeRequest,
// GetWinAttrAndGeom, GrabCmap, ReleaseCmap).
struct xLbxValueReq {
  uint8_t reqType;
  uint8_t lbxReqType;
  uint16_t length;  // 2
  uint32_t value;
};
static_assert(sizeof(xLbxValueReq) == 8);

struct xLbxIncrementPixelReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 8
  uint16_t length;     // 3
  uint32_t cmap;
  uint32_t pixel;
};
static_assert(sizeof(xLbxIncrementPixelReq) == 12);

struct xLbxDeltaReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 9
  uint16_t length;
  uint8_t diffs;       // number of (offset, value) pairs from byte 6
  uint8_t cindex;
};
static_assert(sizeof(xLbxDeltaReq) == 6);

struct xLbxGetKeyboardMappingReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 21
  uint16_t length;     // 2
  uint8_t firstKeyCode;
  uint8_t count;
  uint16_t pad1;
};
static_assert(sizeof(xLbxGetKeyboardMappingReq) == 8);

struct xLbxChangePropertyReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 23
  uint16_t length;     // 6
  uint32_t window;
  uint32_t property;
  uint32_t type;
  uint8_t format;
  uint8_t mode;
  uint16_t pad;
  uint32_t nUnits;
};
static_assert(sizeof(xLbxChangePropertyReq) == 24);

struct xLbxGetPropertyReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 24
  uint16_t length;     // 7
  uint32_t window;
  uint32_t property;
  uint32_t type;
  uint8_t remove;
  uint8_t pad[3];
  uint32_t longOffset;
  uint32_t longLength;
};
static_assert(sizeof(xLbxGetPropertyReq) == 28);

struct xLbxTagDataReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 25
  uint16_t length;
  uint32_t tag;
  uint32_t real_length;  // bytes of data from byte 12
};
static_assert(sizeof(xLbxTagDataReq) == 12);

struct xLbxQueryExtensionReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 32
  uint16_t length;
  uint32_t nbytes;     // the name from byte 8
};
static_assert(sizeof(xLbxQueryExtensionReq) == 8);

struct xLbxGetImageReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 34
  uint16_t length;     // 6
  uint32_t drawable;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t planeMask;
  uint8_t format;
  uint8_t pad[3];
};
static_assert(sizeof(xLbxGetImageReq) == 24);

// Followed by the names, each a 16-bit length and its bytes, packed.
struct xLbxInternAtomsReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 38
  uint16_t length;
  uint16_t num;
};
static_assert(sizeof(xLbxInternAtomsReq) == 6);

struct xLbxAllocColorReq {
  uint8_t reqType;
  uint8_t lbxReqType;  // 42
  uint16_t length;     // 5
  uint32_t cmap;
  uint32_t pixel;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t pad;
};
static_assert(sizeof(xLbxAllocColorReq) == 20);

// ---- Replies ----------------------------------------------------------------------

struct xLbxQueryVersionReply {
  uint8_t type;  // X_Reply
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxQueryVersionReply) == 32);

// Followed, when the extension registered its masks, by the reply mask and
// the event mask, each padded to 4 bytes.
struct xLbxQueryExtensionReply {
  uint8_t type;  // X_Reply
  uint8_t numReqs;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t present;
  uint8_t major_opcode;
  uint8_t first_event;
  uint8_t first_error;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxQueryExtensionReply) == 32);

struct xLbxSyncReply {
  uint8_t type;  // X_Reply
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t pad[6];
};
static_assert(sizeof(xLbxSyncReply) == 32);

// Sent ahead of a proxied client's set-up data.
struct xLbxConnSetupPrefix {
  uint8_t success;
  uint8_t changeType;  // 1 normal, 2 application group
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t length;  // words of set-up data + 1
  uint32_t tag;
};
static_assert(sizeof(xLbxConnSetupPrefix) == 12);

// ---- Events -------------------------------------------------------------------------

// Subtypes of the first LBX event (byte 1).
enum : uint8_t {
  LbxSwitchEvent = 0,
  LbxCloseEvent = 1,
  LbxInvalidateTagEvent = 3,
  LbxSendTagDataEvent = 4,
  LbxListenToOne = 5,
  LbxListenToAll = 6,
  LbxMotionDeltaEvent = 7,
  LbxReleaseCmapEvent = 8,
  LbxFreeCellsEvent = 9,
};

struct xLbxEvent {
  uint8_t type;  // first event
  uint8_t lbxType;
  uint16_t sequenceNumber;
  uint32_t client;
  uint32_t pad[6];
};
static_assert(sizeof(xLbxEvent) == 32);

struct xLbxInvalidateTagEvent {
  uint8_t type;
  uint8_t lbxType;  // 3 or 4
  uint16_t sequenceNumber;
  uint32_t tag;
  uint32_t tagType;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxInvalidateTagEvent) == 32);

struct xLbxReleaseCmapEvent {
  uint8_t type;
  uint8_t lbxType;  // 8
  uint16_t sequenceNumber;
  uint32_t colormap;
  uint32_t pad[6];
};
static_assert(sizeof(xLbxReleaseCmapEvent) == 32);

struct xLbxFreeCellsEvent {
  uint8_t type;
  uint8_t lbxType;  // 9
  uint16_t sequenceNumber;
  uint32_t colormap;
  uint32_t pixelStart;
  uint32_t pixelEnd;
  uint32_t pad[4];
};
static_assert(sizeof(xLbxFreeCellsEvent) == 32);

// Not padded to 32 bytes on the wire.
struct xLbxMotionDeltaEvent {
  uint8_t type;
  uint8_t lbxType;  // 7
  int8_t deltaX;
  int8_t deltaY;
  uint16_t deltaTime;
  uint16_t deltaSequence;
};
static_assert(sizeof(xLbxMotionDeltaEvent) == 8);

struct xLbxQuickMotionDeltaEvent {
  uint8_t type;  // first event + 1
  uint8_t deltaTime;
  int8_t deltaX;
  int8_t deltaY;
};
static_assert(sizeof(xLbxQuickMotionDeltaEvent) == 4);

// ---- Replies naming a tag ------------------------------------------------------------
// Data that a proxy holds already are named by the tag alone (length 0).

// Followed by the font information (compressed or not, as `compression` says).
struct xLbxQueryFontReply {
  uint8_t type;  // X_Reply
  uint8_t compression;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t tag;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxQueryFontReply) == 32);

// Followed by keysyms per keycode x count keysyms.
struct xLbxGetKeyboardMappingReply {
  uint8_t type;  // X_Reply
  uint8_t keysperkeycode;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t tag;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxGetKeyboardMappingReply) == 32);

// Followed by 8 x keys per modifier key codes.
struct xLbxGetModifierMappingReply {
  uint8_t type;  // X_Reply
  uint8_t keyspermod;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t tag;
  uint32_t pad[5];
};
static_assert(sizeof(xLbxGetModifierMappingReply) == 32);

struct xLbxChangePropertyReply {
  uint8_t type;  // X_Reply
  uint8_t pad;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint32_t tag;     // 0: none
  uint32_t pad1[5];
};
static_assert(sizeof(xLbxChangePropertyReply) == 32);

struct xLbxGetPropertyReply {
  uint8_t type;  // X_Reply
  uint8_t format;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t propertyType;
  uint32_t bytesAfter;
  uint32_t nItems;
  uint32_t tag;
  uint32_t pad[2];
};
static_assert(sizeof(xLbxGetPropertyReply) == 32);

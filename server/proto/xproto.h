// The core X11 protocol on the wire: the connection set-up, the request
// header and every core request, every reply, the 32-byte event record and
// the error record, and the protocol's named constants.
//
// Each record lays its fields out exactly as the protocol encodes them, so a
// record can be read from or written to the wire as it stands. Fields are
// explicit fixed-width integers in the order of the encoding; every record is
// naturally aligned with its pad bytes spelled out, so no compiler padding
// exists (each size and a few offsets are asserted). Multi-byte fields are in
// the byte order of whoever fills the record: the swapping code turns a
// swapped client's records into the server's order and back.
//
// Protocol error codes, None and CurrentTime are in core/misc.h; the
// save-set modes are in core/dixutils.h and the close-down modes in
// core/client.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/misc.h"

// ---- Versions and byte orders ------------------------------------------

inline constexpr uint16_t X_PROTOCOL = 11;
inline constexpr uint16_t X_PROTOCOL_REVISION = 0;

// The first byte of a client's connection prefix.
inline constexpr uint8_t ClientByteOrderMSBFirst = 'B';  // 0x42
inline constexpr uint8_t ClientByteOrderLSBFirst = 'l';  // 0x6C

// Image byte order and bitmap bit order in the set-up block.
inline constexpr int LSBFirst = 0;
inline constexpr int MSBFirst = 1;

// ---- Common types --------------------------------------------------------

struct xChar2b {
  uint8_t byte1;
  uint8_t byte2;
};
static_assert(sizeof(xChar2b) == 2);

struct xPoint {
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xPoint) == 4);

struct xRectangle {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(xRectangle) == 8);

struct xSegment {
  int16_t x1;
  int16_t y1;
  int16_t x2;
  int16_t y2;
};
static_assert(sizeof(xSegment) == 8);

struct xArc {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  int16_t angle1;
  int16_t angle2;
};
static_assert(sizeof(xArc) == 12);

// One host of ListHosts and ChangeHosts: the address follows, padded to 4.
struct xHostEntry {
  uint8_t family;
  uint8_t pad;
  uint16_t length;
};
static_assert(sizeof(xHostEntry) == 4);

// The head of one PolyText item: a string of len characters (8 or 16 bits)
// follows; len == FontChange means the next four bytes name a font, most
// significant byte first whatever the client's byte order.
struct xTextElt {
  uint8_t len;
  int8_t delta;
};
static_assert(sizeof(xTextElt) == 2);

// One StoreColors item.
struct xColorItem {
  uint32_t pixel;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint8_t flags;  // DoRed | DoGreen | DoBlue
  uint8_t pad;
};
static_assert(sizeof(xColorItem) == 12);

// One QueryColors colour.
struct xrgb {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t pad;
};
static_assert(sizeof(xrgb) == 8);

// One GetMotionEvents entry.
struct xTimecoord {
  uint32_t time;
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xTimecoord) == 8);

// Character metrics of QueryFont and ListFontsWithInfo.
struct xCharInfo {
  int16_t leftSideBearing;
  int16_t rightSideBearing;
  int16_t characterWidth;
  int16_t ascent;
  int16_t descent;
  uint16_t attributes;
};
static_assert(sizeof(xCharInfo) == 12);

struct xFontProp {
  uint32_t name;  // atom
  uint32_t value;
};
static_assert(sizeof(xFontProp) == 8);

// ---- Connection set-up ---------------------------------------------------

// Sent first by the client; the authorization protocol name and data follow,
// each padded to 4 bytes.
struct xConnClientPrefix {
  uint8_t byteOrder;  // ClientByteOrderMSBFirst or ClientByteOrderLSBFirst
  uint8_t pad;
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint16_t nbytesAuthProto;
  uint16_t nbytesAuthString;
  uint16_t pad2;
};
static_assert(sizeof(xConnClientPrefix) == 12);

// Values of xConnSetupPrefix::success.
inline constexpr uint8_t SetupFailed = 0;
inline constexpr uint8_t SetupSuccess = 1;
inline constexpr uint8_t SetupAuthenticate = 2;

// The server's first 8 bytes: on success the set-up block (length x 4 bytes)
// follows, otherwise the reason text padded to 4 bytes.
struct xConnSetupPrefix {
  uint8_t success;
  uint8_t lengthReason;  // Failed: bytes of reason text; otherwise unused
  uint16_t majorVersion;  // unused for Authenticate
  uint16_t minorVersion;
  uint16_t length;  // 4-byte units of what follows
};
static_assert(sizeof(xConnSetupPrefix) == 8);

// The fixed part of the set-up block. The vendor string follows (padded to
// 4), then numFormats xPixmapFormat, then numRoots screens, each an
// xWindowRoot followed by its nDepths xDepth, each followed by its nVisuals
// xVisualType.
struct xConnSetup {
  uint32_t release;
  uint32_t ridBase;
  uint32_t ridMask;
  uint32_t motionBufferSize;
  uint16_t nbytesVendor;
  uint16_t maxRequestSize;
  uint8_t numRoots;
  uint8_t numFormats;
  uint8_t imageByteOrder;
  uint8_t bitmapBitOrder;
  uint8_t bitmapScanlineUnit;
  uint8_t bitmapScanlinePad;
  uint8_t minKeyCode;
  uint8_t maxKeyCode;
  uint32_t pad2;
};
static_assert(sizeof(xConnSetup) == 32);

struct xPixmapFormat {
  uint8_t depth;
  uint8_t bitsPerPixel;
  uint8_t scanLinePad;
  uint8_t pad1;
  uint32_t pad2;
};
static_assert(sizeof(xPixmapFormat) == 8);

struct xDepth {
  uint8_t depth;
  uint8_t pad1;
  uint16_t nVisuals;
  uint32_t pad2;
};
static_assert(sizeof(xDepth) == 8);

struct xVisualType {
  uint32_t visualID;
  uint8_t visualClass;  // StaticGray .. DirectColor
  uint8_t bitsPerRGB;
  uint16_t colormapEntries;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t pad;
};
static_assert(sizeof(xVisualType) == 24);

struct xWindowRoot {
  uint32_t windowId;
  uint32_t defaultColormap;
  uint32_t whitePixel;
  uint32_t blackPixel;
  uint32_t currentInputMask;
  uint16_t pixWidth;
  uint16_t pixHeight;
  uint16_t mmWidth;
  uint16_t mmHeight;
  uint16_t minInstalledMaps;
  uint16_t maxInstalledMaps;
  uint32_t rootVisualID;
  uint8_t backingStore;
  uint8_t saveUnders;
  uint8_t rootDepth;
  uint8_t nDepths;
};
static_assert(sizeof(xWindowRoot) == 40);

// ---- Request header ------------------------------------------------------

// Every request starts with these 4 bytes; length counts 4-byte units of the
// whole request. A length of 0 (with BIG-REQUESTS enabled) means a 32-bit
// length follows the header and counts that extra word too (xBigReq).
struct xReq {
  uint8_t reqType;
  uint8_t data;
  uint16_t length;
};
static_assert(sizeof(xReq) == 4);

struct xBigReq {
  uint8_t reqType;
  uint8_t data;
  uint16_t zero;
  uint32_t length;
};
static_assert(sizeof(xBigReq) == 8);

// A request whose only field is one 32-bit value (a resource, an atom or a
// time stamp) after the header.
struct xResourceReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t id;
};
static_assert(sizeof(xResourceReq) == 8);

// ---- Major opcodes of the core requests ----------------------------------

enum : uint8_t {
  X_CreateWindow = 1,
  X_ChangeWindowAttributes = 2,
  X_GetWindowAttributes = 3,
  X_DestroyWindow = 4,
  X_DestroySubwindows = 5,
  X_ChangeSaveSet = 6,
  X_ReparentWindow = 7,
  X_MapWindow = 8,
  X_MapSubwindows = 9,
  X_UnmapWindow = 10,
  X_UnmapSubwindows = 11,
  X_ConfigureWindow = 12,
  X_CirculateWindow = 13,
  X_GetGeometry = 14,
  X_QueryTree = 15,
  X_InternAtom = 16,
  X_GetAtomName = 17,
  X_ChangeProperty = 18,
  X_DeleteProperty = 19,
  X_GetProperty = 20,
  X_ListProperties = 21,
  X_SetSelectionOwner = 22,
  X_GetSelectionOwner = 23,
  X_ConvertSelection = 24,
  X_SendEvent = 25,
  X_GrabPointer = 26,
  X_UngrabPointer = 27,
  X_GrabButton = 28,
  X_UngrabButton = 29,
  X_ChangeActivePointerGrab = 30,
  X_GrabKeyboard = 31,
  X_UngrabKeyboard = 32,
  X_GrabKey = 33,
  X_UngrabKey = 34,
  X_AllowEvents = 35,
  X_GrabServer = 36,
  X_UngrabServer = 37,
  X_QueryPointer = 38,
  X_GetMotionEvents = 39,
  X_TranslateCoords = 40,
  X_WarpPointer = 41,
  X_SetInputFocus = 42,
  X_GetInputFocus = 43,
  X_QueryKeymap = 44,
  X_OpenFont = 45,
  X_CloseFont = 46,
  X_QueryFont = 47,
  X_QueryTextExtents = 48,
  X_ListFonts = 49,
  X_ListFontsWithInfo = 50,
  X_SetFontPath = 51,
  X_GetFontPath = 52,
  X_CreatePixmap = 53,
  X_FreePixmap = 54,
  X_CreateGC = 55,
  X_ChangeGC = 56,
  X_CopyGC = 57,
  X_SetDashes = 58,
  X_SetClipRectangles = 59,
  X_FreeGC = 60,
  X_ClearArea = 61,
  X_CopyArea = 62,
  X_CopyPlane = 63,
  X_PolyPoint = 64,
  X_PolyLine = 65,
  X_PolySegment = 66,
  X_PolyRectangle = 67,
  X_PolyArc = 68,
  X_FillPoly = 69,
  X_PolyFillRectangle = 70,
  X_PolyFillArc = 71,
  X_PutImage = 72,
  X_GetImage = 73,
  X_PolyText8 = 74,
  X_PolyText16 = 75,
  X_ImageText8 = 76,
  X_ImageText16 = 77,
  X_CreateColormap = 78,
  X_FreeColormap = 79,
  X_CopyColormapAndFree = 80,
  X_InstallColormap = 81,
  X_UninstallColormap = 82,
  X_ListInstalledColormaps = 83,
  X_AllocColor = 84,
  X_AllocNamedColor = 85,
  X_AllocColorCells = 86,
  X_AllocColorPlanes = 87,
  X_FreeColors = 88,
  X_StoreColors = 89,
  X_StoreNamedColor = 90,
  X_QueryColors = 91,
  X_LookupColor = 92,
  X_CreateCursor = 93,
  X_CreateGlyphCursor = 94,
  X_FreeCursor = 95,
  X_RecolorCursor = 96,
  X_QueryBestSize = 97,
  X_QueryExtension = 98,
  X_ListExtensions = 99,
  X_ChangeKeyboardMapping = 100,
  X_GetKeyboardMapping = 101,
  X_ChangeKeyboardControl = 102,
  X_GetKeyboardControl = 103,
  X_Bell = 104,
  X_ChangePointerControl = 105,
  X_GetPointerControl = 106,
  X_SetScreenSaver = 107,
  X_GetScreenSaver = 108,
  X_ChangeHosts = 109,
  X_ListHosts = 110,
  X_SetAccessControl = 111,
  X_SetCloseDownMode = 112,
  X_KillClient = 113,
  X_RotateProperties = 114,
  X_ForceScreenSaver = 115,
  X_SetPointerMapping = 116,
  X_GetPointerMapping = 117,
  X_SetModifierMapping = 118,
  X_GetModifierMapping = 119,
  X_NoOperation = 127,
};

// Opcodes 128 to 255 belong to extensions.
inline constexpr int FirstExtensionOpcode = 128;

// ---- Requests ------------------------------------------------------------
// Named after the request; the byte after the opcode carries the field the
// encoding puts there, or pad. Lists, strings and value lists follow the
// fixed part as the comment says.

// Followed by one 32-bit value per bit set in mask (CW* bits), in bit order.
struct xCreateWindowReq {
  uint8_t reqType;
  uint8_t depth;
  uint16_t length;
  uint32_t wid;
  uint32_t parent;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint16_t borderWidth;
  uint16_t windowClass;  // CopyFromParent, InputOutput, InputOnly
  uint32_t visual;
  uint32_t mask;
};
static_assert(sizeof(xCreateWindowReq) == 32);

// Followed by the value list of mask.
struct xChangeWindowAttributesReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint32_t valueMask;
};
static_assert(sizeof(xChangeWindowAttributesReq) == 12);

using xGetWindowAttributesReq = xResourceReq;
using xDestroyWindowReq = xResourceReq;
using xDestroySubwindowsReq = xResourceReq;

struct xChangeSaveSetReq {
  uint8_t reqType;
  uint8_t mode;  // SetModeInsert, SetModeDelete
  uint16_t length;
  uint32_t window;
};
static_assert(sizeof(xChangeSaveSetReq) == 8);

struct xReparentWindowReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint32_t parent;
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xReparentWindowReq) == 16);

using xMapWindowReq = xResourceReq;
using xMapSubwindowsReq = xResourceReq;
using xUnmapWindowReq = xResourceReq;
using xUnmapSubwindowsReq = xResourceReq;

// Followed by one 32-bit value per bit set in mask (CWX .. CWStackMode).
struct xConfigureWindowReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint16_t mask;
  uint16_t pad2;
};
static_assert(sizeof(xConfigureWindowReq) == 12);

struct xCirculateWindowReq {
  uint8_t reqType;
  uint8_t direction;  // RaiseLowest, LowerHighest
  uint16_t length;
  uint32_t window;
};
static_assert(sizeof(xCirculateWindowReq) == 8);

using xGetGeometryReq = xResourceReq;
using xQueryTreeReq = xResourceReq;

// Followed by the name, padded.
struct xInternAtomReq {
  uint8_t reqType;
  uint8_t onlyIfExists;
  uint16_t length;
  uint16_t nbytes;
  uint16_t pad;
};
static_assert(sizeof(xInternAtomReq) == 8);

using xGetAtomNameReq = xResourceReq;

// Followed by nUnits items of format bits, padded.
struct xChangePropertyReq {
  uint8_t reqType;
  uint8_t mode;  // PropModeReplace, PropModePrepend, PropModeAppend
  uint16_t length;
  uint32_t window;
  uint32_t property;
  uint32_t type;
  uint8_t format;  // 8, 16 or 32
  uint8_t pad[3];
  uint32_t nUnits;
};
static_assert(sizeof(xChangePropertyReq) == 24);

struct xDeletePropertyReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint32_t property;
};
static_assert(sizeof(xDeletePropertyReq) == 12);

struct xGetPropertyReq {
  uint8_t reqType;
  uint8_t deleteProperty;  // BOOL
  uint16_t length;
  uint32_t window;
  uint32_t property;
  uint32_t type;  // AnyPropertyType allowed
  uint32_t longOffset;
  uint32_t longLength;
};
static_assert(sizeof(xGetPropertyReq) == 24);

using xListPropertiesReq = xResourceReq;

struct xSetSelectionOwnerReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;  // the new owner, or None
  uint32_t selection;
  uint32_t time;
};
static_assert(sizeof(xSetSelectionOwnerReq) == 16);

using xGetSelectionOwnerReq = xResourceReq;

struct xConvertSelectionReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t requestor;
  uint32_t selection;
  uint32_t target;
  uint32_t property;
  uint32_t time;
};
static_assert(sizeof(xConvertSelectionReq) == 24);

// ---- Grab requests -----

struct xGrabPointerReq {
  uint8_t reqType;
  uint8_t ownerEvents;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t eventMask;
  uint8_t pointerMode;   // GrabModeSync, GrabModeAsync
  uint8_t keyboardMode;  // GrabModeSync, GrabModeAsync
  uint32_t confineTo;
  uint32_t cursor;
  uint32_t time;
};
static_assert(sizeof(xGrabPointerReq) == 24);

using xUngrabPointerReq = xResourceReq;  // id is the time

struct xGrabButtonReq {
  uint8_t reqType;
  uint8_t ownerEvents;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t eventMask;
  uint8_t pointerMode;
  uint8_t keyboardMode;
  uint32_t confineTo;
  uint32_t cursor;
  uint8_t button;  // AnyButton allowed
  uint8_t pad;
  uint16_t modifiers;  // AnyModifier allowed
};
static_assert(sizeof(xGrabButtonReq) == 24);

struct xUngrabButtonReq {
  uint8_t reqType;
  uint8_t button;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t modifiers;
  uint16_t pad;
};
static_assert(sizeof(xUngrabButtonReq) == 12);

struct xChangeActivePointerGrabReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cursor;
  uint32_t time;
  uint16_t eventMask;
  uint16_t pad2;
};
static_assert(sizeof(xChangeActivePointerGrabReq) == 16);

struct xGrabKeyboardReq {
  uint8_t reqType;
  uint8_t ownerEvents;
  uint16_t length;
  uint32_t grabWindow;
  uint32_t time;
  uint8_t pointerMode;
  uint8_t keyboardMode;
  uint16_t pad;
};
static_assert(sizeof(xGrabKeyboardReq) == 16);

using xUngrabKeyboardReq = xResourceReq;  // id is the time

struct xGrabKeyReq {
  uint8_t reqType;
  uint8_t ownerEvents;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t modifiers;
  uint8_t key;  // AnyKey allowed
  uint8_t pointerMode;
  uint8_t keyboardMode;
  uint8_t pad1;
  uint8_t pad2;
  uint8_t pad3;
};
static_assert(sizeof(xGrabKeyReq) == 16);

struct xUngrabKeyReq {
  uint8_t reqType;
  uint8_t key;
  uint16_t length;
  uint32_t grabWindow;
  uint16_t modifiers;
  uint16_t pad;
};
static_assert(sizeof(xUngrabKeyReq) == 12);

struct xAllowEventsReq {
  uint8_t reqType;
  uint8_t mode;  // AsyncPointer .. SyncBoth
  uint16_t length;
  uint32_t time;
};
static_assert(sizeof(xAllowEventsReq) == 8);

using xGrabServerReq = xReq;
using xUngrabServerReq = xReq;

// ---- Pointer, focus and keymap queries -----

using xQueryPointerReq = xResourceReq;

struct xGetMotionEventsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint32_t start;
  uint32_t stop;
};
static_assert(sizeof(xGetMotionEventsReq) == 16);

struct xTranslateCoordsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t srcWid;
  uint32_t dstWid;
  int16_t srcX;
  int16_t srcY;
};
static_assert(sizeof(xTranslateCoordsReq) == 16);

struct xWarpPointerReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t srcWid;
  uint32_t dstWid;
  int16_t srcX;
  int16_t srcY;
  uint16_t srcWidth;
  uint16_t srcHeight;
  int16_t dstX;
  int16_t dstY;
};
static_assert(sizeof(xWarpPointerReq) == 24);

struct xSetInputFocusReq {
  uint8_t reqType;
  uint8_t revertTo;  // RevertToNone, RevertToPointerRoot, RevertToParent
  uint16_t length;
  uint32_t focus;  // a window, None or PointerRoot
  uint32_t time;
};
static_assert(sizeof(xSetInputFocusReq) == 12);

using xGetInputFocusReq = xReq;
using xQueryKeymapReq = xReq;

// ---- Fonts -----

// Followed by the name, padded.
struct xOpenFontReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t fid;
  uint16_t nbytes;
  uint16_t pad2;
};
static_assert(sizeof(xOpenFontReq) == 12);

using xCloseFontReq = xResourceReq;
using xQueryFontReq = xResourceReq;

// Followed by the CHAR2B string; oddLength is true when the string's last
// two bytes are padding.
struct xQueryTextExtentsReq {
  uint8_t reqType;
  uint8_t oddLength;
  uint16_t length;
  uint32_t fid;
};
static_assert(sizeof(xQueryTextExtentsReq) == 8);

// Followed by the pattern, padded.
struct xListFontsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint16_t maxNames;
  uint16_t nbytes;
};
static_assert(sizeof(xListFontsReq) == 8);

using xListFontsWithInfoReq = xListFontsReq;

// Followed by nFonts counted strings (STR), padded.
struct xSetFontPathReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint16_t nFonts;
  uint16_t pad2;
};
static_assert(sizeof(xSetFontPathReq) == 8);

using xGetFontPathReq = xReq;

// ---- Pixmaps and graphics contexts -----

struct xCreatePixmapReq {
  uint8_t reqType;
  uint8_t depth;
  uint16_t length;
  uint32_t pid;
  uint32_t drawable;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(xCreatePixmapReq) == 16);

using xFreePixmapReq = xResourceReq;

// Followed by one 32-bit value per bit set in mask (GC* bits).
struct xCreateGCReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t gc;
  uint32_t drawable;
  uint32_t mask;
};
static_assert(sizeof(xCreateGCReq) == 16);

struct xChangeGCReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t gc;
  uint32_t mask;
};
static_assert(sizeof(xChangeGCReq) == 12);

struct xCopyGCReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t srcGC;
  uint32_t dstGC;
  uint32_t mask;
};
static_assert(sizeof(xCopyGCReq) == 16);

// Followed by nDashes bytes, padded.
struct xSetDashesReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t gc;
  uint16_t dashOffset;
  uint16_t nDashes;
};
static_assert(sizeof(xSetDashesReq) == 12);

// Followed by xRectangle items.
struct xSetClipRectanglesReq {
  uint8_t reqType;
  uint8_t ordering;  // Unsorted, YSorted, YXSorted, YXBanded
  uint16_t length;
  uint32_t gc;
  int16_t xOrigin;
  int16_t yOrigin;
};
static_assert(sizeof(xSetClipRectanglesReq) == 12);

using xFreeGCReq = xResourceReq;

// ---- Drawing -----

struct xClearAreaReq {
  uint8_t reqType;
  uint8_t exposures;
  uint16_t length;
  uint32_t window;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(xClearAreaReq) == 16);

struct xCopyAreaReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t srcDrawable;
  uint32_t dstDrawable;
  uint32_t gc;
  int16_t srcX;
  int16_t srcY;
  int16_t dstX;
  int16_t dstY;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(xCopyAreaReq) == 28);

struct xCopyPlaneReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t srcDrawable;
  uint32_t dstDrawable;
  uint32_t gc;
  int16_t srcX;
  int16_t srcY;
  int16_t dstX;
  int16_t dstY;
  uint16_t width;
  uint16_t height;
  uint32_t bitPlane;
};
static_assert(sizeof(xCopyPlaneReq) == 32);

// PolyPoint and PolyLine: followed by xPoint items.
struct xPolyPointReq {
  uint8_t reqType;
  uint8_t coordMode;  // CoordModeOrigin, CoordModePrevious
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
};
static_assert(sizeof(xPolyPointReq) == 12);

using xPolyLineReq = xPolyPointReq;

// PolySegment, PolyRectangle, PolyArc, PolyFillRectangle, PolyFillArc:
// followed by xSegment, xRectangle or xArc items.
struct xPolySegmentReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
};
static_assert(sizeof(xPolySegmentReq) == 12);

using xPolyRectangleReq = xPolySegmentReq;
using xPolyArcReq = xPolySegmentReq;
using xPolyFillRectangleReq = xPolySegmentReq;
using xPolyFillArcReq = xPolySegmentReq;

// Followed by xPoint items.
struct xFillPolyReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
  uint8_t shape;      // Complex, Nonconvex, Convex
  uint8_t coordMode;  // CoordModeOrigin, CoordModePrevious
  uint16_t pad1;
};
static_assert(sizeof(xFillPolyReq) == 16);

// Followed by the image data, padded.
struct xPutImageReq {
  uint8_t reqType;
  uint8_t format;  // XYBitmap, XYPixmap, ZPixmap
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
  uint16_t width;
  uint16_t height;
  int16_t dstX;
  int16_t dstY;
  uint8_t leftPad;
  uint8_t depth;
  uint16_t pad;
};
static_assert(sizeof(xPutImageReq) == 24);

struct xGetImageReq {
  uint8_t reqType;
  uint8_t format;  // XYPixmap, ZPixmap
  uint16_t length;
  uint32_t drawable;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint32_t planeMask;
};
static_assert(sizeof(xGetImageReq) == 20);

// PolyText8 and PolyText16: followed by text items (xTextElt heads), padded.
struct xPolyTextReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xPolyTextReq) == 16);

using xPolyText8Req = xPolyTextReq;
using xPolyText16Req = xPolyTextReq;

// ImageText8 and ImageText16: followed by nChars characters (8 or 16 bits),
// padded.
struct xImageTextReq {
  uint8_t reqType;
  uint8_t nChars;
  uint16_t length;
  uint32_t drawable;
  uint32_t gc;
  int16_t x;
  int16_t y;
};
static_assert(sizeof(xImageTextReq) == 16);

using xImageText8Req = xImageTextReq;
using xImageText16Req = xImageTextReq;

// ---- Colormaps and colours -----

struct xCreateColormapReq {
  uint8_t reqType;
  uint8_t alloc;  // AllocNone, AllocAll
  uint16_t length;
  uint32_t mid;
  uint32_t window;
  uint32_t visual;
};
static_assert(sizeof(xCreateColormapReq) == 16);

using xFreeColormapReq = xResourceReq;

struct xCopyColormapAndFreeReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t mid;
  uint32_t srcCmap;
};
static_assert(sizeof(xCopyColormapAndFreeReq) == 12);

using xInstallColormapReq = xResourceReq;
using xUninstallColormapReq = xResourceReq;
using xListInstalledColormapsReq = xResourceReq;

struct xAllocColorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t pad2;
};
static_assert(sizeof(xAllocColorReq) == 16);

// Followed by the colour name, padded.
struct xAllocNamedColorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
  uint16_t nbytes;
  uint16_t pad2;
};
static_assert(sizeof(xAllocNamedColorReq) == 12);

struct xAllocColorCellsReq {
  uint8_t reqType;
  uint8_t contiguous;
  uint16_t length;
  uint32_t cmap;
  uint16_t colors;
  uint16_t planes;
};
static_assert(sizeof(xAllocColorCellsReq) == 12);

struct xAllocColorPlanesReq {
  uint8_t reqType;
  uint8_t contiguous;
  uint16_t length;
  uint32_t cmap;
  uint16_t colors;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};
static_assert(sizeof(xAllocColorPlanesReq) == 16);

// Followed by 32-bit pixels.
struct xFreeColorsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
  uint32_t planeMask;
};
static_assert(sizeof(xFreeColorsReq) == 12);

// Followed by xColorItem items.
struct xStoreColorsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
};
static_assert(sizeof(xStoreColorsReq) == 8);

// Followed by the colour name, padded.
struct xStoreNamedColorReq {
  uint8_t reqType;
  uint8_t flags;  // DoRed | DoGreen | DoBlue
  uint16_t length;
  uint32_t cmap;
  uint32_t pixel;
  uint16_t nbytes;
  uint16_t pad;
};
static_assert(sizeof(xStoreNamedColorReq) == 16);

// Followed by 32-bit pixels.
struct xQueryColorsReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
};
static_assert(sizeof(xQueryColorsReq) == 8);

// Followed by the colour name, padded.
struct xLookupColorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cmap;
  uint16_t nbytes;
  uint16_t pad2;
};
static_assert(sizeof(xLookupColorReq) == 12);

// ---- Cursors -----

struct xCreateCursorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cid;
  uint32_t source;
  uint32_t mask;  // None allowed
  uint16_t foreRed;
  uint16_t foreGreen;
  uint16_t foreBlue;
  uint16_t backRed;
  uint16_t backGreen;
  uint16_t backBlue;
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(xCreateCursorReq) == 32);

struct xCreateGlyphCursorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cid;
  uint32_t source;  // font
  uint32_t mask;    // font, None allowed
  uint16_t sourceChar;
  uint16_t maskChar;
  uint16_t foreRed;
  uint16_t foreGreen;
  uint16_t foreBlue;
  uint16_t backRed;
  uint16_t backGreen;
  uint16_t backBlue;
};
static_assert(sizeof(xCreateGlyphCursorReq) == 32);

using xFreeCursorReq = xResourceReq;

struct xRecolorCursorReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t cursor;
  uint16_t foreRed;
  uint16_t foreGreen;
  uint16_t foreBlue;
  uint16_t backRed;
  uint16_t backGreen;
  uint16_t backBlue;
};
static_assert(sizeof(xRecolorCursorReq) == 20);

struct xQueryBestSizeReq {
  uint8_t reqType;
  uint8_t sizeClass;  // CursorShape, TileShape, StippleShape
  uint16_t length;
  uint32_t drawable;
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(xQueryBestSizeReq) == 12);

// ---- Extensions -----

// Followed by the name, padded.
struct xQueryExtensionReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint16_t nbytes;
  uint16_t pad2;
};
static_assert(sizeof(xQueryExtensionReq) == 8);

using xListExtensionsReq = xReq;

// ---- Keyboard and pointer -----

// Followed by keyCodes x keySymsPerKeyCode 32-bit keysyms.
struct xChangeKeyboardMappingReq {
  uint8_t reqType;
  uint8_t keyCodes;
  uint16_t length;
  uint8_t firstKeyCode;
  uint8_t keySymsPerKeyCode;
  uint16_t pad1;
};
static_assert(sizeof(xChangeKeyboardMappingReq) == 8);

struct xGetKeyboardMappingReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint8_t firstKeyCode;
  uint8_t count;
  uint16_t pad1;
};
static_assert(sizeof(xGetKeyboardMappingReq) == 8);

// Followed by one 32-bit value per bit set in mask (KB* bits).
struct xChangeKeyboardControlReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t mask;
};
static_assert(sizeof(xChangeKeyboardControlReq) == 8);

using xGetKeyboardControlReq = xReq;

struct xBellReq {
  uint8_t reqType;
  int8_t percent;
  uint16_t length;
};
static_assert(sizeof(xBellReq) == 4);

struct xChangePointerControlReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  int16_t accelNum;
  int16_t accelDenum;
  int16_t threshold;
  uint8_t doAccel;
  uint8_t doThresh;
};
static_assert(sizeof(xChangePointerControlReq) == 12);

using xGetPointerControlReq = xReq;

// ---- Screen saver, hosts, clients -----

struct xSetScreenSaverReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  int16_t timeout;
  int16_t interval;
  uint8_t preferBlank;   // DontPreferBlanking, PreferBlanking, DefaultBlanking
  uint8_t allowExpose;   // DontAllowExposures, AllowExposures, DefaultExposures
  uint16_t pad2;
};
static_assert(sizeof(xSetScreenSaverReq) == 12);

using xGetScreenSaverReq = xReq;

// Followed by the address, padded.
struct xChangeHostsReq {
  uint8_t reqType;
  uint8_t mode;  // HostInsert, HostDelete
  uint16_t length;
  uint8_t hostFamily;
  uint8_t pad;
  uint16_t hostLength;
};
static_assert(sizeof(xChangeHostsReq) == 8);

using xListHostsReq = xReq;

struct xSetAccessControlReq {
  uint8_t reqType;
  uint8_t mode;  // DisableAccess, EnableAccess
  uint16_t length;
};
static_assert(sizeof(xSetAccessControlReq) == 4);

struct xSetCloseDownModeReq {
  uint8_t reqType;
  uint8_t mode;  // DestroyAll, RetainPermanent, RetainTemporary
  uint16_t length;
};
static_assert(sizeof(xSetCloseDownModeReq) == 4);

using xKillClientReq = xResourceReq;  // id may be AllTemporary

// Followed by nAtoms 32-bit atoms.
struct xRotatePropertiesReq {
  uint8_t reqType;
  uint8_t pad;
  uint16_t length;
  uint32_t window;
  uint16_t nAtoms;
  int16_t nPositions;
};
static_assert(sizeof(xRotatePropertiesReq) == 12);

struct xForceScreenSaverReq {
  uint8_t reqType;
  uint8_t mode;  // ScreenSaverReset, ScreenSaverActive
  uint16_t length;
};
static_assert(sizeof(xForceScreenSaverReq) == 4);

// Followed by nElts bytes of map, padded.
struct xSetPointerMappingReq {
  uint8_t reqType;
  uint8_t nElts;
  uint16_t length;
};
static_assert(sizeof(xSetPointerMappingReq) == 4);

using xGetPointerMappingReq = xReq;

// Followed by 8 x numKeyPerModifier key codes.
struct xSetModifierMappingReq {
  uint8_t reqType;
  uint8_t numKeyPerModifier;
  uint16_t length;
};
static_assert(sizeof(xSetModifierMappingReq) == 4);

using xGetModifierMappingReq = xReq;

// Followed by length - 1 words that are ignored.
using xNoOperationReq = xReq;

// The request that carries an event (xSendEventReq) is declared after xEvent.

// ---- Replies -------------------------------------------------------------
// Every reply starts with type X_Reply, one data byte, the sequence number
// and the length of what follows the first 32 bytes, in 4-byte units.

inline constexpr uint8_t X_Error = 0;  // the type byte of an error
inline constexpr uint8_t X_Reply = 1;  // the type byte of a reply

struct xGenericReply {
  uint8_t type;
  uint8_t data1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t data00;
  uint32_t data01;
  uint32_t data02;
  uint32_t data03;
  uint32_t data04;
  uint32_t data05;
};
static_assert(sizeof(xGenericReply) == 32);

// GetWindowAttributes: 12 bytes beyond 32 (length 3).
struct xGetWindowAttributesReply {
  uint8_t type;
  uint8_t backingStore;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t visualID;
  uint16_t windowClass;
  uint8_t bitGravity;
  uint8_t winGravity;
  uint32_t backingBitPlanes;
  uint32_t backingPixel;
  uint8_t saveUnder;
  uint8_t mapInstalled;
  uint8_t mapState;  // IsUnmapped, IsUnviewable, IsViewable
  uint8_t overrideRedirect;
  uint32_t colormap;
  uint32_t allEventMasks;
  uint32_t yourEventMask;
  uint16_t doNotPropagateMask;
  uint16_t pad;
};
static_assert(sizeof(xGetWindowAttributesReply) == 44);

struct xGetGeometryReply {
  uint8_t type;
  uint8_t depth;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t root;
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  uint16_t borderWidth;
  uint16_t pad1;
  uint32_t pad2;
  uint32_t pad3;
};
static_assert(sizeof(xGetGeometryReply) == 32);

// Followed by nChildren window IDs.
struct xQueryTreeReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t root;
  uint32_t parent;
  uint16_t nChildren;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
};
static_assert(sizeof(xQueryTreeReply) == 32);

struct xInternAtomReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t atom;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xInternAtomReply) == 32);

// Followed by the name, padded.
struct xGetAtomNameReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nameLength;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xGetAtomNameReply) == 32);

// Followed by nItems items of format bits, padded.
struct xGetPropertyReply {
  uint8_t type;
  uint8_t format;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t propertyType;
  uint32_t bytesAfter;
  uint32_t nItems;
  uint32_t pad1;
  uint32_t pad2;
  uint32_t pad3;
};
static_assert(sizeof(xGetPropertyReply) == 32);

// Followed by nProperties atoms.
struct xListPropertiesReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nProperties;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xListPropertiesReply) == 32);

struct xGetSelectionOwnerReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t owner;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGetSelectionOwnerReply) == 32);

struct xGrabPointerReply {
  uint8_t type;
  uint8_t status;  // GrabSuccess .. GrabFrozen
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad1;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGrabPointerReply) == 32);

using xGrabKeyboardReply = xGrabPointerReply;

struct xQueryPointerReply {
  uint8_t type;
  uint8_t sameScreen;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t root;
  uint32_t child;
  int16_t rootX;
  int16_t rootY;
  int16_t winX;
  int16_t winY;
  uint16_t mask;
  uint16_t pad1;
  uint32_t pad;
};
static_assert(sizeof(xQueryPointerReply) == 32);

// Followed by nEvents xTimecoord entries.
struct xGetMotionEventsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t nEvents;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGetMotionEventsReply) == 32);

struct xTranslateCoordsReply {
  uint8_t type;
  uint8_t sameScreen;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t child;
  int16_t dstX;
  int16_t dstY;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
};
static_assert(sizeof(xTranslateCoordsReply) == 32);

struct xGetInputFocusReply {
  uint8_t type;
  uint8_t revertTo;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t focus;
  uint32_t pad1;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
};
static_assert(sizeof(xGetInputFocusReply) == 32);

// 8 bytes beyond 32 (length 2).
struct xQueryKeymapReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t map[32];
};
static_assert(sizeof(xQueryKeymapReply) == 40);

// 28 bytes beyond 32 before the lists; followed by nFontProps xFontProp and
// nCharInfos xCharInfo.
struct xQueryFontReply {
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
  uint8_t drawDirection;  // FontLeftToRight, FontRightToLeft
  uint8_t minByte1;
  uint8_t maxByte1;
  uint8_t allCharsExist;
  int16_t fontAscent;
  int16_t fontDescent;
  uint32_t nCharInfos;
};
static_assert(sizeof(xQueryFontReply) == 60);

struct xQueryTextExtentsReply {
  uint8_t type;
  uint8_t drawDirection;
  uint16_t sequenceNumber;
  uint32_t length;
  int16_t fontAscent;
  int16_t fontDescent;
  int16_t overallAscent;
  int16_t overallDescent;
  int32_t overallWidth;
  int32_t overallLeft;
  int32_t overallRight;
  uint32_t pad;
};
static_assert(sizeof(xQueryTextExtentsReply) == 32);

// Followed by nFonts counted strings (STR), padded.
struct xListFontsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nFonts;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xListFontsReply) == 32);

// One per matching font, followed by nFontProps xFontProp and the name
// (nameLength bytes, padded); the last of the series has nameLength 0 and
// length 7, with everything after the header unused.
struct xListFontsWithInfoReply {
  uint8_t type;
  uint8_t nameLength;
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
  uint32_t nReplies;  // a hint of how many more replies follow
};
static_assert(sizeof(xListFontsWithInfoReply) == 60);

// Followed by nPaths counted strings (STR), padded.
struct xGetFontPathReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nPaths;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xGetFontPathReply) == 32);

// Followed by the image data, padded.
struct xGetImageReply {
  uint8_t type;
  uint8_t depth;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t visual;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xGetImageReply) == 32);

// Followed by nColormaps colormap IDs.
struct xListInstalledColormapsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nColormaps;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xListInstalledColormapsReply) == 32);

struct xAllocColorReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
  uint16_t pad2;
  uint32_t pixel;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
};
static_assert(sizeof(xAllocColorReply) == 32);

struct xAllocNamedColorReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pixel;
  uint16_t exactRed;
  uint16_t exactGreen;
  uint16_t exactBlue;
  uint16_t screenRed;
  uint16_t screenGreen;
  uint16_t screenBlue;
  uint32_t pad2;
  uint32_t pad3;
};
static_assert(sizeof(xAllocNamedColorReply) == 32);

// Followed by nPixels pixels and nMasks masks.
struct xAllocColorCellsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nPixels;
  uint16_t nMasks;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xAllocColorCellsReply) == 32);

// Followed by nPixels pixels.
struct xAllocColorPlanesReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nPixels;
  uint16_t pad2;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t pad3;
  uint32_t pad4;
};
static_assert(sizeof(xAllocColorPlanesReply) == 32);

// Followed by nColors xrgb.
struct xQueryColorsReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nColors;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xQueryColorsReply) == 32);

struct xLookupColorReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t exactRed;
  uint16_t exactGreen;
  uint16_t exactBlue;
  uint16_t screenRed;
  uint16_t screenGreen;
  uint16_t screenBlue;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
};
static_assert(sizeof(xLookupColorReply) == 32);

struct xQueryBestSizeReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t width;
  uint16_t height;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xQueryBestSizeReply) == 32);

struct xQueryExtensionReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t present;
  uint8_t majorOpcode;
  uint8_t firstEvent;
  uint8_t firstError;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xQueryExtensionReply) == 32);

// Followed by nExtensions counted strings (STR), padded.
struct xListExtensionsReply {
  uint8_t type;
  uint8_t nExtensions;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xListExtensionsReply) == 32);

// SetPointerMapping and SetModifierMapping.
struct xSetMappingReply {
  uint8_t type;
  uint8_t success;  // MappingSuccess, MappingBusy, MappingFailed
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xSetMappingReply) == 32);

using xSetPointerMappingReply = xSetMappingReply;
using xSetModifierMappingReply = xSetMappingReply;

// Followed by nElts bytes of map, padded.
struct xGetPointerMappingReply {
  uint8_t type;
  uint8_t nElts;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xGetPointerMappingReply) == 32);

// Followed by count x keySymsPerKeyCode keysyms.
struct xGetKeyboardMappingReply {
  uint8_t type;
  uint8_t keySymsPerKeyCode;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xGetKeyboardMappingReply) == 32);

// Followed by 8 x numKeyPerModifier key codes.
struct xGetModifierMappingReply {
  uint8_t type;
  uint8_t numKeyPerModifier;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t pad1;
  uint32_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGetModifierMappingReply) == 32);

// 20 bytes beyond 32 (length 5).
struct xGetKeyboardControlReply {
  uint8_t type;
  uint8_t globalAutoRepeat;  // AutoRepeatModeOff, AutoRepeatModeOn
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t ledMask;
  uint8_t keyClickPercent;
  uint8_t bellPercent;
  uint16_t bellPitch;
  uint16_t bellDuration;
  uint16_t pad;
  uint8_t map[32];  // one bit per key: auto-repeat on
};
static_assert(sizeof(xGetKeyboardControlReply) == 52);

struct xGetPointerControlReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t accelNumerator;
  uint16_t accelDenominator;
  uint16_t threshold;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGetPointerControlReply) == 32);

struct xGetScreenSaverReply {
  uint8_t type;
  uint8_t pad1;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t timeout;
  uint16_t interval;
  uint8_t preferBlanking;
  uint8_t allowExposures;
  uint16_t pad2;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
};
static_assert(sizeof(xGetScreenSaverReply) == 32);

// Followed by nHosts hosts (xHostEntry and the padded address each).
struct xListHostsReply {
  uint8_t type;
  uint8_t enabled;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t nHosts;
  uint16_t pad1;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xListHostsReply) == 32);

// ---- Errors --------------------------------------------------------------

struct xError {
  uint8_t type;  // X_Error
  uint8_t errorCode;
  uint16_t sequenceNumber;
  uint32_t resourceID;  // the bad resource, atom or value, where the error has one
  uint16_t minorCode;
  uint8_t majorCode;
  uint8_t pad1;
  uint32_t pad3;
  uint32_t pad4;
  uint32_t pad5;
  uint32_t pad6;
  uint32_t pad7;
};
static_assert(sizeof(xError) == 32);

// Error codes 128 to 255 belong to extensions.
inline constexpr int FirstExtensionError = 128;
inline constexpr int LastExtensionError = 255;

// ---- Events --------------------------------------------------------------

// Event codes.
inline constexpr int KeyPress = 2;
inline constexpr int KeyRelease = 3;
inline constexpr int ButtonPress = 4;
inline constexpr int ButtonRelease = 5;
inline constexpr int MotionNotify = 6;
inline constexpr int EnterNotify = 7;
inline constexpr int LeaveNotify = 8;
inline constexpr int FocusIn = 9;
inline constexpr int FocusOut = 10;
inline constexpr int KeymapNotify = 11;
inline constexpr int Expose = 12;
inline constexpr int GraphicsExpose = 13;
inline constexpr int NoExpose = 14;
inline constexpr int VisibilityNotify = 15;
inline constexpr int CreateNotify = 16;
inline constexpr int DestroyNotify = 17;
inline constexpr int UnmapNotify = 18;
inline constexpr int MapNotify = 19;
inline constexpr int MapRequest = 20;
inline constexpr int ReparentNotify = 21;
inline constexpr int ConfigureNotify = 22;
inline constexpr int ConfigureRequest = 23;
inline constexpr int GravityNotify = 24;
inline constexpr int ResizeRequest = 25;
inline constexpr int CirculateNotify = 26;
inline constexpr int CirculateRequest = 27;
inline constexpr int PropertyNotify = 28;
inline constexpr int SelectionClear = 29;
inline constexpr int SelectionRequest = 30;
inline constexpr int SelectionNotify = 31;
inline constexpr int ColormapNotify = 32;
inline constexpr int ClientMessage = 33;
inline constexpr int MappingNotify = 34;
// One past the last core event code; codes 64 to 127 belong to extensions.
inline constexpr int LASTEvent = 35;
inline constexpr int FirstExtensionEvent = 64;
inline constexpr int MAXEVENTS = 128;

// Set in an event's type byte when the event came from SendEvent.
inline constexpr uint8_t SendEventBit = 0x80;

// The server's event record: the 32 bytes of every event on the wire. The
// first four bytes (u.u) are common to all events except KeymapNotify; each
// other member names the fields of one kind of event after that header
// (pad00 stands for the header).
struct xEvent {
  union {
    struct {
      uint8_t type;
      uint8_t detail;
      uint16_t sequenceNumber;
    } u;
    // KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify.
    struct {
      uint32_t pad00;
      uint32_t time;
      uint32_t root;
      uint32_t event;
      uint32_t child;
      int16_t rootX;
      int16_t rootY;
      int16_t eventX;
      int16_t eventY;
      uint16_t state;
      uint8_t sameScreen;
      uint8_t pad1;
    } keyButtonPointer;
    // EnterNotify, LeaveNotify.
    struct {
      uint32_t pad00;
      uint32_t time;
      uint32_t root;
      uint32_t event;
      uint32_t child;
      int16_t rootX;
      int16_t rootY;
      int16_t eventX;
      int16_t eventY;
      uint16_t state;
      uint8_t mode;   // NotifyNormal, NotifyGrab, NotifyUngrab
      uint8_t flags;  // ELFlagFocus | ELFlagSameScreen
    } enterLeave;
    // FocusIn, FocusOut.
    struct {
      uint32_t pad00;
      uint32_t window;
      uint8_t mode;
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } focus;
    // KeymapNotify: keys 8 to 255, one bit each; no sequence number.
    struct {
      uint8_t type;
      uint8_t map[31];
    } keymap;
    struct {
      uint32_t pad00;
      uint32_t window;
      uint16_t x;
      uint16_t y;
      uint16_t width;
      uint16_t height;
      uint16_t count;
      uint16_t pad2;
    } expose;
    struct {
      uint32_t pad00;
      uint32_t drawable;
      uint16_t x;
      uint16_t y;
      uint16_t width;
      uint16_t height;
      uint16_t minorEvent;
      uint16_t count;
      uint8_t majorEvent;
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } graphicsExposure;
    struct {
      uint32_t pad00;
      uint32_t drawable;
      uint16_t minorEvent;
      uint8_t majorEvent;
      uint8_t bpad;
    } noExposure;
    struct {
      uint32_t pad00;
      uint32_t window;
      uint8_t state;  // VisibilityUnobscured .. VisibilityFullyObscured
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } visibility;
    struct {
      uint32_t pad00;
      uint32_t parent;
      uint32_t window;
      int16_t x;
      int16_t y;
      uint16_t width;
      uint16_t height;
      uint16_t borderWidth;
      uint8_t overrideRedirect;
      uint8_t bpad;
    } createNotify;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
    } destroyNotify;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      uint8_t fromConfigure;
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } unmapNotify;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      uint8_t overrideRedirect;
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } mapNotify;
    struct {
      uint32_t pad00;
      uint32_t parent;
      uint32_t window;
    } mapRequest;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      uint32_t parent;
      int16_t x;
      int16_t y;
      uint8_t overrideRedirect;
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } reparent;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      uint32_t aboveSibling;
      int16_t x;
      int16_t y;
      uint16_t width;
      uint16_t height;
      uint16_t borderWidth;
      uint8_t overrideRedirect;
      uint8_t bpad;
    } configureNotify;
    // The stack mode is in u.u.detail.
    struct {
      uint32_t pad00;
      uint32_t parent;
      uint32_t window;
      uint32_t sibling;
      int16_t x;
      int16_t y;
      uint16_t width;
      uint16_t height;
      uint16_t borderWidth;
      uint16_t valueMask;
      uint32_t pad1;
    } configureRequest;
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      int16_t x;
      int16_t y;
      uint32_t pad1;
      uint32_t pad2;
      uint32_t pad3;
      uint32_t pad4;
    } gravity;
    struct {
      uint32_t pad00;
      uint32_t window;
      uint16_t width;
      uint16_t height;
    } resizeRequest;
    // CirculateNotify (event) and CirculateRequest (parent).
    struct {
      uint32_t pad00;
      uint32_t event;
      uint32_t window;
      uint32_t parent;  // unused on the wire
      uint8_t place;    // PlaceOnTop, PlaceOnBottom
      uint8_t pad1;
      uint8_t pad2;
      uint8_t pad3;
    } circulate;
    struct {
      uint32_t pad00;
      uint32_t window;
      uint32_t atom;
      uint32_t time;
      uint8_t state;  // PropertyNewValue, PropertyDelete
      uint8_t pad1;
      uint16_t pad2;
    } property;
    struct {
      uint32_t pad00;
      uint32_t time;
      uint32_t window;
      uint32_t atom;
    } selectionClear;
    struct {
      uint32_t pad00;
      uint32_t time;
      uint32_t owner;
      uint32_t requestor;
      uint32_t selection;
      uint32_t target;
      uint32_t property;
    } selectionRequest;
    struct {
      uint32_t pad00;
      uint32_t time;
      uint32_t requestor;
      uint32_t selection;
      uint32_t target;
      uint32_t property;
    } selectionNotify;
    struct {
      uint32_t pad00;
      uint32_t window;
      uint32_t colormap;
      uint8_t isNew;
      uint8_t state;  // ColormapUninstalled, ColormapInstalled
      uint8_t pad1;
      uint8_t pad2;
    } colormap;
    struct {
      uint32_t pad00;
      uint8_t request;  // MappingModifier, MappingKeyboard, MappingPointer
      uint8_t firstKeyCode;
      uint8_t count;
      uint8_t pad1;
    } mappingNotify;
    // The format (8, 16 or 32) is in u.u.detail.
    struct {
      uint32_t pad00;
      uint32_t window;
      uint32_t type;
      union {
        uint8_t b[20];
        uint16_t s[10];
        uint32_t l[5];
      } data;
    } clientMessage;
  } u;
};
static_assert(sizeof(xEvent) == 32);

// Sends an event (the sent-event bit is set by the server).
struct xSendEventReq {
  uint8_t reqType;
  uint8_t propagate;
  uint16_t length;
  uint32_t destination;  // a window, PointerWindow or InputFocus
  uint32_t eventMask;
  xEvent event;
};
static_assert(sizeof(xSendEventReq) == 44);

// Bits of EnterNotify/LeaveNotify's flags byte.
inline constexpr uint8_t ELFlagFocus = 1 << 0;
inline constexpr uint8_t ELFlagSameScreen = 1 << 1;

// ---- Event masks (SETofEVENT) --------------------------------------------

inline constexpr uint32_t NoEventMask = 0;
inline constexpr uint32_t KeyPressMask = 1u << 0;
inline constexpr uint32_t KeyReleaseMask = 1u << 1;
inline constexpr uint32_t ButtonPressMask = 1u << 2;
inline constexpr uint32_t ButtonReleaseMask = 1u << 3;
inline constexpr uint32_t EnterWindowMask = 1u << 4;
inline constexpr uint32_t LeaveWindowMask = 1u << 5;
inline constexpr uint32_t PointerMotionMask = 1u << 6;
inline constexpr uint32_t PointerMotionHintMask = 1u << 7;
inline constexpr uint32_t Button1MotionMask = 1u << 8;
inline constexpr uint32_t Button2MotionMask = 1u << 9;
inline constexpr uint32_t Button3MotionMask = 1u << 10;
inline constexpr uint32_t Button4MotionMask = 1u << 11;
inline constexpr uint32_t Button5MotionMask = 1u << 12;
inline constexpr uint32_t ButtonMotionMask = 1u << 13;
inline constexpr uint32_t KeymapStateMask = 1u << 14;
inline constexpr uint32_t ExposureMask = 1u << 15;
inline constexpr uint32_t VisibilityChangeMask = 1u << 16;
inline constexpr uint32_t StructureNotifyMask = 1u << 17;
inline constexpr uint32_t ResizeRedirectMask = 1u << 18;
inline constexpr uint32_t SubstructureNotifyMask = 1u << 19;
inline constexpr uint32_t SubstructureRedirectMask = 1u << 20;
inline constexpr uint32_t FocusChangeMask = 1u << 21;
inline constexpr uint32_t PropertyChangeMask = 1u << 22;
inline constexpr uint32_t ColormapChangeMask = 1u << 23;
inline constexpr uint32_t OwnerGrabButtonMask = 1u << 24;

// The bits a client may set: in a window's event mask (SETofEVENT), in a
// pointer grab's mask (SETofPOINTEREVENT) and in a do-not-propagate mask
// (SETofDEVICEEVENT). Any other bit is a Value error.
inline constexpr uint32_t ValidEventMaskBits = 0x01FFFFFF;
inline constexpr uint32_t ValidPointerEventMaskBits = 0x00007FFC;
inline constexpr uint32_t ValidDeviceEventMaskBits = 0x00003F4F;

// ---- Key and button masks (SETofKEYBUTMASK) ------------------------------

inline constexpr uint32_t ShiftMask = 1u << 0;
inline constexpr uint32_t LockMask = 1u << 1;
inline constexpr uint32_t ControlMask = 1u << 2;
inline constexpr uint32_t Mod1Mask = 1u << 3;
inline constexpr uint32_t Mod2Mask = 1u << 4;
inline constexpr uint32_t Mod3Mask = 1u << 5;
inline constexpr uint32_t Mod4Mask = 1u << 6;
inline constexpr uint32_t Mod5Mask = 1u << 7;
inline constexpr uint32_t Button1Mask = 1u << 8;
inline constexpr uint32_t Button2Mask = 1u << 9;
inline constexpr uint32_t Button3Mask = 1u << 10;
inline constexpr uint32_t Button4Mask = 1u << 11;
inline constexpr uint32_t Button5Mask = 1u << 12;
// Grab requests: any modifier combination.
inline constexpr uint32_t AnyModifier = 1u << 15;
inline constexpr uint32_t ValidKeyButMaskBits = 0x1FFF;  // SETofKEYBUTMASK
inline constexpr uint32_t ValidKeyMaskBits = 0x00FF;     // SETofKEYMASK

// Modifier indices (rows of the modifier mapping), in mask bit order.
inline constexpr int ShiftMapIndex = 0;
inline constexpr int LockMapIndex = 1;
inline constexpr int ControlMapIndex = 2;
inline constexpr int Mod1MapIndex = 3;
inline constexpr int Mod2MapIndex = 4;
inline constexpr int Mod3MapIndex = 5;
inline constexpr int Mod4MapIndex = 6;
inline constexpr int Mod5MapIndex = 7;

inline constexpr int Button1 = 1;
inline constexpr int Button2 = 2;
inline constexpr int Button3 = 3;
inline constexpr int Button4 = 4;
inline constexpr int Button5 = 5;
inline constexpr int AnyButton = 0;
inline constexpr int AnyKey = 0;

// Key codes on the wire are 8 to 255; keysym 0 is no symbol.
inline constexpr uint32_t NoSymbol = 0;

// ---- Event details and modes ---------------------------------------------

// MotionNotify detail.
inline constexpr int NotifyHint = 1;

// Crossing and focus modes.
inline constexpr int NotifyNormal = 0;
inline constexpr int NotifyGrab = 1;
inline constexpr int NotifyUngrab = 2;
inline constexpr int NotifyWhileGrabbed = 3;

// Crossing and focus details.
inline constexpr int NotifyAncestor = 0;
inline constexpr int NotifyVirtual = 1;
inline constexpr int NotifyInferior = 2;
inline constexpr int NotifyNonlinear = 3;
inline constexpr int NotifyNonlinearVirtual = 4;
inline constexpr int NotifyPointer = 5;
inline constexpr int NotifyPointerRoot = 6;
inline constexpr int NotifyDetailNone = 7;

inline constexpr int VisibilityUnobscured = 0;
inline constexpr int VisibilityPartiallyObscured = 1;
inline constexpr int VisibilityFullyObscured = 2;

// CirculateNotify / CirculateRequest place.
inline constexpr int PlaceOnTop = 0;
inline constexpr int PlaceOnBottom = 1;

// PropertyNotify state.
inline constexpr int PropertyNewValue = 0;
inline constexpr int PropertyDelete = 1;

// ColormapNotify state.
inline constexpr int ColormapUninstalled = 0;
inline constexpr int ColormapInstalled = 1;

// MappingNotify request.
inline constexpr int MappingModifier = 0;
inline constexpr int MappingKeyboard = 1;
inline constexpr int MappingPointer = 2;

// SetPointerMapping / SetModifierMapping status.
inline constexpr int MappingSuccess = 0;
inline constexpr int MappingBusy = 1;
inline constexpr int MappingFailed = 2;

// ---- Grabs, focus and event destinations ---------------------------------

inline constexpr int GrabModeSync = 0;
inline constexpr int GrabModeAsync = 1;

inline constexpr int GrabSuccess = 0;
inline constexpr int AlreadyGrabbed = 1;
inline constexpr int GrabInvalidTime = 2;
inline constexpr int GrabNotViewable = 3;
inline constexpr int GrabFrozen = 4;

// AllowEvents modes.
inline constexpr int AsyncPointer = 0;
inline constexpr int SyncPointer = 1;
inline constexpr int ReplayPointer = 2;
inline constexpr int AsyncKeyboard = 3;
inline constexpr int SyncKeyboard = 4;
inline constexpr int ReplayKeyboard = 5;
inline constexpr int AsyncBoth = 6;
inline constexpr int SyncBoth = 7;

// SetInputFocus revert-to.
inline constexpr int RevertToNone = 0;
inline constexpr int RevertToPointerRoot = 1;
inline constexpr int RevertToParent = 2;

// The focus value PointerRoot, and SendEvent's two special destinations.
inline constexpr uint32_t PointerRoot = 1;
inline constexpr uint32_t PointerWindow = 0;
inline constexpr uint32_t InputFocus = 1;

// ---- Windows -------------------------------------------------------------

// Window classes.
inline constexpr int CopyFromParent = 0;
inline constexpr int InputOutput = 1;
inline constexpr int InputOnly = 2;

// The background-pixmap value ParentRelative (None and CopyFromParent are 0).
inline constexpr uint32_t ParentRelative = 1;

// Window attribute bits (CreateWindow, ChangeWindowAttributes).
inline constexpr uint32_t CWBackPixmap = 1u << 0;
inline constexpr uint32_t CWBackPixel = 1u << 1;
inline constexpr uint32_t CWBorderPixmap = 1u << 2;
inline constexpr uint32_t CWBorderPixel = 1u << 3;
inline constexpr uint32_t CWBitGravity = 1u << 4;
inline constexpr uint32_t CWWinGravity = 1u << 5;
inline constexpr uint32_t CWBackingStore = 1u << 6;
inline constexpr uint32_t CWBackingPlanes = 1u << 7;
inline constexpr uint32_t CWBackingPixel = 1u << 8;
inline constexpr uint32_t CWOverrideRedirect = 1u << 9;
inline constexpr uint32_t CWSaveUnder = 1u << 10;
inline constexpr uint32_t CWEventMask = 1u << 11;
inline constexpr uint32_t CWDontPropagate = 1u << 12;
inline constexpr uint32_t CWColormap = 1u << 13;
inline constexpr uint32_t CWCursor = 1u << 14;
inline constexpr uint32_t CWLastBit = 14;

// ConfigureWindow bits (also ConfigureRequest's value mask).
inline constexpr uint32_t CWX = 1u << 0;
inline constexpr uint32_t CWY = 1u << 1;
inline constexpr uint32_t CWWidth = 1u << 2;
inline constexpr uint32_t CWHeight = 1u << 3;
inline constexpr uint32_t CWBorderWidth = 1u << 4;
inline constexpr uint32_t CWSibling = 1u << 5;
inline constexpr uint32_t CWStackMode = 1u << 6;

// Stack modes.
inline constexpr int Above = 0;
inline constexpr int Below = 1;
inline constexpr int TopIf = 2;
inline constexpr int BottomIf = 3;
inline constexpr int Opposite = 4;

// CirculateWindow directions.
inline constexpr int RaiseLowest = 0;
inline constexpr int LowerHighest = 1;

// Bit gravity and window gravity.
inline constexpr int ForgetGravity = 0;
inline constexpr int UnmapGravity = 0;
inline constexpr int NorthWestGravity = 1;
inline constexpr int NorthGravity = 2;
inline constexpr int NorthEastGravity = 3;
inline constexpr int WestGravity = 4;
inline constexpr int CenterGravity = 5;
inline constexpr int EastGravity = 6;
inline constexpr int SouthWestGravity = 7;
inline constexpr int SouthGravity = 8;
inline constexpr int SouthEastGravity = 9;
inline constexpr int StaticGravity = 10;

// Backing store.
inline constexpr int NotUseful = 0;
inline constexpr int WhenMapped = 1;
inline constexpr int Always = 2;

// Map states.
inline constexpr int IsUnmapped = 0;
inline constexpr int IsUnviewable = 1;
inline constexpr int IsViewable = 2;

// ---- Properties ----------------------------------------------------------

inline constexpr int PropModeReplace = 0;
inline constexpr int PropModePrepend = 1;
inline constexpr int PropModeAppend = 2;
inline constexpr uint32_t AnyPropertyType = 0;

// ---- Graphics contexts ---------------------------------------------------

// Functions.
inline constexpr int GXclear = 0x0;
inline constexpr int GXand = 0x1;
inline constexpr int GXandReverse = 0x2;
inline constexpr int GXcopy = 0x3;
inline constexpr int GXandInverted = 0x4;
inline constexpr int GXnoop = 0x5;
inline constexpr int GXxor = 0x6;
inline constexpr int GXor = 0x7;
inline constexpr int GXnor = 0x8;
inline constexpr int GXequiv = 0x9;
inline constexpr int GXinvert = 0xA;
inline constexpr int GXorReverse = 0xB;
inline constexpr int GXcopyInverted = 0xC;
inline constexpr int GXorInverted = 0xD;
inline constexpr int GXnand = 0xE;
inline constexpr int GXset = 0xF;

inline constexpr int LineSolid = 0;
inline constexpr int LineOnOffDash = 1;
inline constexpr int LineDoubleDash = 2;

inline constexpr int CapNotLast = 0;
inline constexpr int CapButt = 1;
inline constexpr int CapRound = 2;
inline constexpr int CapProjecting = 3;

inline constexpr int JoinMiter = 0;
inline constexpr int JoinRound = 1;
inline constexpr int JoinBevel = 2;

inline constexpr int FillSolid = 0;
inline constexpr int FillTiled = 1;
inline constexpr int FillStippled = 2;
inline constexpr int FillOpaqueStippled = 3;

inline constexpr int EvenOddRule = 0;
inline constexpr int WindingRule = 1;

inline constexpr int ClipByChildren = 0;
inline constexpr int IncludeInferiors = 1;

inline constexpr int ArcChord = 0;
inline constexpr int ArcPieSlice = 1;

// GC component bits (CreateGC, ChangeGC, CopyGC), in value-list order.
inline constexpr uint32_t GCFunction = 1u << 0;
inline constexpr uint32_t GCPlaneMask = 1u << 1;
inline constexpr uint32_t GCForeground = 1u << 2;
inline constexpr uint32_t GCBackground = 1u << 3;
inline constexpr uint32_t GCLineWidth = 1u << 4;
inline constexpr uint32_t GCLineStyle = 1u << 5;
inline constexpr uint32_t GCCapStyle = 1u << 6;
inline constexpr uint32_t GCJoinStyle = 1u << 7;
inline constexpr uint32_t GCFillStyle = 1u << 8;
inline constexpr uint32_t GCFillRule = 1u << 9;
inline constexpr uint32_t GCTile = 1u << 10;
inline constexpr uint32_t GCStipple = 1u << 11;
inline constexpr uint32_t GCTileStipXOrigin = 1u << 12;
inline constexpr uint32_t GCTileStipYOrigin = 1u << 13;
inline constexpr uint32_t GCFont = 1u << 14;
inline constexpr uint32_t GCSubwindowMode = 1u << 15;
inline constexpr uint32_t GCGraphicsExposures = 1u << 16;
inline constexpr uint32_t GCClipXOrigin = 1u << 17;
inline constexpr uint32_t GCClipYOrigin = 1u << 18;
inline constexpr uint32_t GCClipMask = 1u << 19;
inline constexpr uint32_t GCDashOffset = 1u << 20;
inline constexpr uint32_t GCDashList = 1u << 21;
inline constexpr uint32_t GCArcMode = 1u << 22;
inline constexpr uint32_t GCLastBit = 22;

// SetClipRectangles ordering.
inline constexpr int Unsorted = 0;
inline constexpr int YSorted = 1;
inline constexpr int YXSorted = 2;
inline constexpr int YXBanded = 3;

// PolyPoint, PolyLine, FillPoly coordinate mode.
inline constexpr int CoordModeOrigin = 0;
inline constexpr int CoordModePrevious = 1;

// FillPoly shapes.
inline constexpr int Complex = 0;
inline constexpr int Nonconvex = 1;
inline constexpr int Convex = 2;

// Image formats.
inline constexpr int XYBitmap = 0;
inline constexpr int XYPixmap = 1;
inline constexpr int ZPixmap = 2;

// A PolyText item with this length switches the font.
inline constexpr uint8_t FontChange = 255;

// ---- Fonts ---------------------------------------------------------------

inline constexpr int FontLeftToRight = 0;
inline constexpr int FontRightToLeft = 1;

// ---- Colormaps and visuals -----------------------------------------------

inline constexpr int AllocNone = 0;
inline constexpr int AllocAll = 1;

// StoreColors / StoreNamedColor flags.
inline constexpr uint8_t DoRed = 1 << 0;
inline constexpr uint8_t DoGreen = 1 << 1;
inline constexpr uint8_t DoBlue = 1 << 2;

// Visual classes.
inline constexpr int StaticGray = 0;
inline constexpr int GrayScale = 1;
inline constexpr int StaticColor = 2;
inline constexpr int PseudoColor = 3;
inline constexpr int TrueColor = 4;
inline constexpr int DirectColor = 5;

// QueryBestSize classes.
inline constexpr int CursorShape = 0;
inline constexpr int TileShape = 1;
inline constexpr int StippleShape = 2;

// ---- Keyboard and pointer control ----------------------------------------

// ChangeKeyboardControl bits, in value-list order.
inline constexpr uint32_t KBKeyClickPercent = 1u << 0;
inline constexpr uint32_t KBBellPercent = 1u << 1;
inline constexpr uint32_t KBBellPitch = 1u << 2;
inline constexpr uint32_t KBBellDuration = 1u << 3;
inline constexpr uint32_t KBLed = 1u << 4;
inline constexpr uint32_t KBLedMode = 1u << 5;
inline constexpr uint32_t KBKey = 1u << 6;
inline constexpr uint32_t KBAutoRepeatMode = 1u << 7;

inline constexpr int LedModeOff = 0;
inline constexpr int LedModeOn = 1;

inline constexpr int AutoRepeatModeOff = 0;
inline constexpr int AutoRepeatModeOn = 1;
inline constexpr int AutoRepeatModeDefault = 2;

// ---- Screen saver --------------------------------------------------------

inline constexpr int DontPreferBlanking = 0;
inline constexpr int PreferBlanking = 1;
inline constexpr int DefaultBlanking = 2;

inline constexpr int DontAllowExposures = 0;
inline constexpr int AllowExposures = 1;
inline constexpr int DefaultExposures = 2;

// ForceScreenSaver modes.
inline constexpr int ScreenSaverReset = 0;
inline constexpr int ScreenSaverActive = 1;

// ---- Hosts and access control --------------------------------------------

inline constexpr int HostInsert = 0;
inline constexpr int HostDelete = 1;

inline constexpr int EnableAccess = 1;
inline constexpr int DisableAccess = 0;

// Host address families.
inline constexpr int FamilyInternet = 0;
inline constexpr int FamilyDECnet = 1;
inline constexpr int FamilyChaos = 2;
inline constexpr int FamilyServerInterpreted = 5;
inline constexpr int FamilyInternet6 = 6;

// ---- Clients -------------------------------------------------------------

// KillClient's resource value that frees every retain-temporary client.
inline constexpr uint32_t AllTemporary = 0;

// ---- Predefined atoms ----------------------------------------------------

inline constexpr uint32_t XA_PRIMARY = 1;
inline constexpr uint32_t XA_SECONDARY = 2;
inline constexpr uint32_t XA_ARC = 3;
inline constexpr uint32_t XA_ATOM = 4;
inline constexpr uint32_t XA_BITMAP = 5;
inline constexpr uint32_t XA_CARDINAL = 6;
inline constexpr uint32_t XA_COLORMAP = 7;
inline constexpr uint32_t XA_CURSOR = 8;
inline constexpr uint32_t XA_CUT_BUFFER0 = 9;
inline constexpr uint32_t XA_CUT_BUFFER1 = 10;
inline constexpr uint32_t XA_CUT_BUFFER2 = 11;
inline constexpr uint32_t XA_CUT_BUFFER3 = 12;
inline constexpr uint32_t XA_CUT_BUFFER4 = 13;
inline constexpr uint32_t XA_CUT_BUFFER5 = 14;
inline constexpr uint32_t XA_CUT_BUFFER6 = 15;
inline constexpr uint32_t XA_CUT_BUFFER7 = 16;
inline constexpr uint32_t XA_DRAWABLE = 17;
inline constexpr uint32_t XA_FONT = 18;
inline constexpr uint32_t XA_INTEGER = 19;
inline constexpr uint32_t XA_PIXMAP = 20;
inline constexpr uint32_t XA_POINT = 21;
inline constexpr uint32_t XA_RECTANGLE = 22;
inline constexpr uint32_t XA_RESOURCE_MANAGER = 23;
inline constexpr uint32_t XA_RGB_COLOR_MAP = 24;
inline constexpr uint32_t XA_RGB_BEST_MAP = 25;
inline constexpr uint32_t XA_RGB_BLUE_MAP = 26;
inline constexpr uint32_t XA_RGB_DEFAULT_MAP = 27;
inline constexpr uint32_t XA_RGB_GRAY_MAP = 28;
inline constexpr uint32_t XA_RGB_GREEN_MAP = 29;
inline constexpr uint32_t XA_RGB_RED_MAP = 30;
inline constexpr uint32_t XA_STRING = 31;
inline constexpr uint32_t XA_VISUALID = 32;
inline constexpr uint32_t XA_WINDOW = 33;
inline constexpr uint32_t XA_WM_COMMAND = 34;
inline constexpr uint32_t XA_WM_HINTS = 35;
inline constexpr uint32_t XA_WM_CLIENT_MACHINE = 36;
inline constexpr uint32_t XA_WM_ICON_NAME = 37;
inline constexpr uint32_t XA_WM_ICON_SIZE = 38;
inline constexpr uint32_t XA_WM_NAME = 39;
inline constexpr uint32_t XA_WM_NORMAL_HINTS = 40;
inline constexpr uint32_t XA_WM_SIZE_HINTS = 41;
inline constexpr uint32_t XA_WM_ZOOM_HINTS = 42;
inline constexpr uint32_t XA_MIN_SPACE = 43;
inline constexpr uint32_t XA_NORM_SPACE = 44;
inline constexpr uint32_t XA_MAX_SPACE = 45;
inline constexpr uint32_t XA_END_SPACE = 46;
inline constexpr uint32_t XA_SUPERSCRIPT_X = 47;
inline constexpr uint32_t XA_SUPERSCRIPT_Y = 48;
inline constexpr uint32_t XA_SUBSCRIPT_X = 49;
inline constexpr uint32_t XA_SUBSCRIPT_Y = 50;
inline constexpr uint32_t XA_UNDERLINE_POSITION = 51;
inline constexpr uint32_t XA_UNDERLINE_THICKNESS = 52;
inline constexpr uint32_t XA_STRIKEOUT_ASCENT = 53;
inline constexpr uint32_t XA_STRIKEOUT_DESCENT = 54;
inline constexpr uint32_t XA_ITALIC_ANGLE = 55;
inline constexpr uint32_t XA_X_HEIGHT = 56;
inline constexpr uint32_t XA_QUAD_WIDTH = 57;
inline constexpr uint32_t XA_WEIGHT = 58;
inline constexpr uint32_t XA_POINT_SIZE = 59;
inline constexpr uint32_t XA_RESOLUTION = 60;
inline constexpr uint32_t XA_COPYRIGHT = 61;
inline constexpr uint32_t XA_NOTICE = 62;
inline constexpr uint32_t XA_FONT_NAME = 63;
inline constexpr uint32_t XA_FAMILY_NAME = 64;
inline constexpr uint32_t XA_FULL_NAME = 65;
inline constexpr uint32_t XA_CAP_HEIGHT = 66;
inline constexpr uint32_t XA_WM_CLASS = 67;
inline constexpr uint32_t XA_WM_TRANSIENT_FOR = 68;
inline constexpr uint32_t XA_LAST_PREDEFINED = 68;

// The names of the predefined atoms, indexed by atom (entry 0 is None).
inline constexpr const char* PredefinedAtomNames[XA_LAST_PREDEFINED + 1] = {
    nullptr,
    "PRIMARY",
    "SECONDARY",
    "ARC",
    "ATOM",
    "BITMAP",
    "CARDINAL",
    "COLORMAP",
    "CURSOR",
    "CUT_BUFFER0",
    "CUT_BUFFER1",
    "CUT_BUFFER2",
    "CUT_BUFFER3",
    "CUT_BUFFER4",
    "CUT_BUFFER5",
    "CUT_BUFFER6",
    "CUT_BUFFER7",
    "DRAWABLE",
    "FONT",
    "INTEGER",
    "PIXMAP",
    "POINT",
    "RECTANGLE",
    "RESOURCE_MANAGER",
    "RGB_COLOR_MAP",
    "RGB_BEST_MAP",
    "RGB_BLUE_MAP",
    "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP",
    "RGB_GREEN_MAP",
    "RGB_RED_MAP",
    "STRING",
    "VISUALID",
    "WINDOW",
    "WM_COMMAND",
    "WM_HINTS",
    "WM_CLIENT_MACHINE",
    "WM_ICON_NAME",
    "WM_ICON_SIZE",
    "WM_NAME",
    "WM_NORMAL_HINTS",
    "WM_SIZE_HINTS",
    "WM_ZOOM_HINTS",
    "MIN_SPACE",
    "NORM_SPACE",
    "MAX_SPACE",
    "END_SPACE",
    "SUPERSCRIPT_X",
    "SUPERSCRIPT_Y",
    "SUBSCRIPT_X",
    "SUBSCRIPT_Y",
    "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS",
    "STRIKEOUT_ASCENT",
    "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE",
    "X_HEIGHT",
    "QUAD_WIDTH",
    "WEIGHT",
    "POINT_SIZE",
    "RESOLUTION",
    "COPYRIGHT",
    "NOTICE",
    "FONT_NAME",
    "FAMILY_NAME",
    "FULL_NAME",
    "CAP_HEIGHT",
    "WM_CLASS",
    "WM_TRANSIENT_FOR",
};

// ---- Offsets the encoding fixes ------------------------------------------
// A few fields whose place other code relies on when it reads raw bytes.

static_assert(offsetof(xConnSetup, nbytesVendor) == 16);
static_assert(offsetof(xConnSetup, minKeyCode) == 26);
static_assert(offsetof(xWindowRoot, rootVisualID) == 32);
static_assert(offsetof(xGetPropertyReply, nItems) == 16);
static_assert(offsetof(xQueryFontReply, nCharInfos) == 56);
static_assert(offsetof(xSendEventReq, event) == 12);
static_assert(offsetof(xEvent, u.keyButtonPointer.state) == 28);
static_assert(offsetof(xEvent, u.clientMessage.data) == 12);
static_assert(offsetof(xError, majorCode) == 10);

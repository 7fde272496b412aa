// The wire records must put every field at the byte the protocol encoding
// gives; a shifted field silently corrupts every client's view of a reply.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

#include "proto/xproto.h"

namespace {

struct FieldCase {
  const char* field;
  size_t actual;
  size_t encoded;  // byte offset in the protocol encoding
};

#define FIELD(type, member, offset) FieldCase{#type "." #member, offsetof(type, member), offset}

const FieldCase kFields[] = {
    // Connection set-up.
    FIELD(xConnClientPrefix, majorVersion, 2),
    FIELD(xConnClientPrefix, nbytesAuthProto, 6),
    FIELD(xConnClientPrefix, nbytesAuthString, 8),
    FIELD(xConnSetupPrefix, majorVersion, 2),
    FIELD(xConnSetupPrefix, length, 6),
    // The set-up block's fixed part, counted from its own start (8 bytes
    // after the prefix on the wire).
    FIELD(xConnSetup, release, 0),
    FIELD(xConnSetup, ridBase, 4),
    FIELD(xConnSetup, ridMask, 8),
    FIELD(xConnSetup, motionBufferSize, 12),
    FIELD(xConnSetup, nbytesVendor, 16),
    FIELD(xConnSetup, maxRequestSize, 18),
    FIELD(xConnSetup, numRoots, 20),
    FIELD(xConnSetup, numFormats, 21),
    FIELD(xConnSetup, imageByteOrder, 22),
    FIELD(xConnSetup, bitmapScanlinePad, 25),
    FIELD(xConnSetup, maxKeyCode, 27),
    FIELD(xWindowRoot, currentInputMask, 16),
    FIELD(xWindowRoot, pixWidth, 20),
    FIELD(xWindowRoot, maxInstalledMaps, 30),
    FIELD(xWindowRoot, rootVisualID, 32),
    FIELD(xWindowRoot, backingStore, 36),
    FIELD(xWindowRoot, nDepths, 39),
    FIELD(xDepth, nVisuals, 2),
    FIELD(xVisualType, visualClass, 4),
    FIELD(xVisualType, colormapEntries, 6),
    FIELD(xVisualType, blueMask, 16),
    FIELD(xPixmapFormat, scanLinePad, 2),
    // Requests.
    FIELD(xReq, length, 2),
    FIELD(xBigReq, length, 4),
    FIELD(xCreateWindowReq, borderWidth, 20),
    FIELD(xCreateWindowReq, windowClass, 22),
    FIELD(xCreateWindowReq, visual, 24),
    FIELD(xCreateWindowReq, mask, 28),
    FIELD(xChangePropertyReq, format, 16),
    FIELD(xChangePropertyReq, nUnits, 20),
    FIELD(xGetPropertyReq, longOffset, 16),
    FIELD(xGetPropertyReq, longLength, 20),
    FIELD(xSendEventReq, eventMask, 8),
    FIELD(xSendEventReq, event, 12),
    FIELD(xGrabButtonReq, confineTo, 12),
    FIELD(xGrabButtonReq, button, 20),
    FIELD(xGrabButtonReq, modifiers, 22),
    FIELD(xGrabKeyReq, key, 10),
    FIELD(xGrabKeyReq, keyboardMode, 12),
    FIELD(xCopyPlaneReq, bitPlane, 28),
    FIELD(xPutImageReq, leftPad, 20),
    FIELD(xPutImageReq, depth, 21),
    FIELD(xFillPolyReq, coordMode, 13),
    FIELD(xCreateGlyphCursorReq, maskChar, 18),
    FIELD(xRotatePropertiesReq, nPositions, 10),
    FIELD(xChangePointerControlReq, doThresh, 11),
    // Replies.
    FIELD(xGetPropertyReply, format, 1),
    FIELD(xGetPropertyReply, sequenceNumber, 2),
    FIELD(xGetPropertyReply, length, 4),
    FIELD(xGetPropertyReply, propertyType, 8),
    FIELD(xGetPropertyReply, bytesAfter, 12),
    FIELD(xGetPropertyReply, nItems, 16),
    FIELD(xGetWindowAttributesReply, windowClass, 12),
    FIELD(xGetWindowAttributesReply, mapState, 26),
    FIELD(xGetWindowAttributesReply, colormap, 28),
    FIELD(xGetWindowAttributesReply, doNotPropagateMask, 40),
    FIELD(xQueryPointerReply, mask, 24),
    FIELD(xQueryFontReply, maxBounds, 24),
    FIELD(xQueryFontReply, nFontProps, 46),
    FIELD(xQueryFontReply, fontAscent, 52),
    FIELD(xQueryFontReply, nCharInfos, 56),
    FIELD(xListFontsWithInfoReply, nReplies, 56),
    FIELD(xQueryTextExtentsReply, overallRight, 24),
    FIELD(xAllocColorReply, pixel, 16),
    FIELD(xAllocNamedColorReply, screenBlue, 22),
    FIELD(xAllocColorPlanesReply, blueMask, 20),
    FIELD(xQueryExtensionReply, firstError, 11),
    FIELD(xGetKeyboardControlReply, bellPitch, 14),
    FIELD(xGetKeyboardControlReply, bellDuration, 16),
    FIELD(xGetKeyboardControlReply, map, 20),
    FIELD(xGetScreenSaverReply, allowExposures, 13),
    FIELD(xQueryKeymapReply, map, 8),
    // The error record.
    FIELD(xError, resourceID, 4),
    FIELD(xError, minorCode, 8),
    FIELD(xError, majorCode, 10),
    // Events.
    FIELD(xEvent, u.u.detail, 1),
    FIELD(xEvent, u.u.sequenceNumber, 2),
    FIELD(xEvent, u.keyButtonPointer.time, 4),
    FIELD(xEvent, u.keyButtonPointer.root, 8),
    FIELD(xEvent, u.keyButtonPointer.event, 12),
    FIELD(xEvent, u.keyButtonPointer.child, 16),
    FIELD(xEvent, u.keyButtonPointer.rootX, 20),
    FIELD(xEvent, u.keyButtonPointer.rootY, 22),
    FIELD(xEvent, u.keyButtonPointer.eventX, 24),
    FIELD(xEvent, u.keyButtonPointer.eventY, 26),
    FIELD(xEvent, u.keyButtonPointer.state, 28),
    FIELD(xEvent, u.keyButtonPointer.sameScreen, 30),
    FIELD(xEvent, u.enterLeave.mode, 30),
    FIELD(xEvent, u.enterLeave.flags, 31),
    FIELD(xEvent, u.focus.mode, 8),
    FIELD(xEvent, u.keymap.map, 1),
    FIELD(xEvent, u.expose.count, 16),
    FIELD(xEvent, u.graphicsExposure.minorEvent, 16),
    FIELD(xEvent, u.graphicsExposure.count, 18),
    FIELD(xEvent, u.graphicsExposure.majorEvent, 20),
    FIELD(xEvent, u.noExposure.majorEvent, 10),
    FIELD(xEvent, u.createNotify.borderWidth, 20),
    FIELD(xEvent, u.createNotify.overrideRedirect, 22),
    FIELD(xEvent, u.reparent.overrideRedirect, 20),
    FIELD(xEvent, u.configureNotify.aboveSibling, 12),
    FIELD(xEvent, u.configureNotify.overrideRedirect, 26),
    FIELD(xEvent, u.configureRequest.valueMask, 26),
    FIELD(xEvent, u.gravity.y, 14),
    FIELD(xEvent, u.circulate.place, 16),
    FIELD(xEvent, u.property.state, 16),
    FIELD(xEvent, u.selectionRequest.property, 24),
    FIELD(xEvent, u.selectionNotify.property, 20),
    FIELD(xEvent, u.colormap.state, 13),
    FIELD(xEvent, u.mappingNotify.count, 6),
    FIELD(xEvent, u.clientMessage.type, 8),
    FIELD(xEvent, u.clientMessage.data, 12),
};

#undef FIELD

TEST(XProto, FieldsSitWhereTheEncodingPutsThem) {
  for (const FieldCase& c : kFields) EXPECT_EQ(c.actual, c.encoded) << c.field;
}

// Filling a record and reading the raw bytes back shows the layout the way a
// client sees it (the records are in host order; this host is little-endian).
TEST(XProto, GetPropertyReplyBytes) {
  xGetPropertyReply rep{};
  rep.type = X_Reply;
  rep.format = 32;
  rep.sequenceNumber = 0x0102;
  rep.length = 3;
  rep.propertyType = XA_CARDINAL;
  rep.bytesAfter = 0x0A0B0C0D;
  rep.nItems = 3;
  unsigned char bytes[sizeof rep];
  std::memcpy(bytes, &rep, sizeof rep);
  if constexpr (std::endian::native == std::endian::little) {
    const unsigned char expected[20] = {1, 32, 0x02, 0x01, 3, 0, 0, 0, 6, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
  }
}

TEST(XProto, PredefinedAtomNames) {
  EXPECT_EQ(PredefinedAtomNames[0], nullptr);
  EXPECT_STREQ(PredefinedAtomNames[XA_PRIMARY], "PRIMARY");
  EXPECT_STREQ(PredefinedAtomNames[XA_STRING], "STRING");
  EXPECT_STREQ(PredefinedAtomNames[XA_WM_NAME], "WM_NAME");
  EXPECT_STREQ(PredefinedAtomNames[XA_CAP_HEIGHT], "CAP_HEIGHT");
  EXPECT_STREQ(PredefinedAtomNames[XA_WM_TRANSIENT_FOR], "WM_TRANSIENT_FOR");
  for (uint32_t a = 1; a <= XA_LAST_PREDEFINED; a++) {
    ASSERT_NE(PredefinedAtomNames[a], nullptr) << a;
    EXPECT_GT(std::strlen(PredefinedAtomNames[a]), 0u) << a;
    for (uint32_t b = 1; b < a; b++) EXPECT_STRNE(PredefinedAtomNames[a], PredefinedAtomNames[b]);
  }
}

}  // namespace

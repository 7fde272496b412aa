// XVideo wire records: adaptors, ports, encodings, attributes and image
// formats; the video, still and image requests; VideoNotify and PortNotify.
#pragma once

#include <cstdint>

inline constexpr const char* XvName = "XVideo";
inline constexpr uint16_t XvVersion = 2;
inline constexpr uint16_t XvRevision = 2;

inline constexpr uint8_t xv_QueryExtension = 0;
inline constexpr uint8_t xv_QueryAdaptors = 1;
inline constexpr uint8_t xv_QueryEncodings = 2;
inline constexpr uint8_t xv_GrabPort = 3;
inline constexpr uint8_t xv_UngrabPort = 4;
inline constexpr uint8_t xv_PutVideo = 5;
inline constexpr uint8_t xv_PutStill = 6;
inline constexpr uint8_t xv_GetVideo = 7;
inline constexpr uint8_t xv_GetStill = 8;
inline constexpr uint8_t xv_StopVideo = 9;
inline constexpr uint8_t xv_SelectVideoNotify = 10;
inline constexpr uint8_t xv_SelectPortNotify = 11;
inline constexpr uint8_t xv_QueryBestSize = 12;
inline constexpr uint8_t xv_SetPortAttribute = 13;
inline constexpr uint8_t xv_GetPortAttribute = 14;
inline constexpr uint8_t xv_QueryPortAttributes = 15;
inline constexpr uint8_t xv_ListImageFormats = 16;
inline constexpr uint8_t xv_QueryImageAttributes = 17;
inline constexpr uint8_t xv_PutImage = 18;
inline constexpr uint8_t xv_ShmPutImage = 19;
inline constexpr int xvNumRequests = 20;

// Events, from the extension's event base.
inline constexpr int XvVideoNotify = 0;
inline constexpr int XvPortNotify = 1;
inline constexpr int XvNumEvents = 2;

// Errors, from the extension's error base.
inline constexpr int XvBadPort = 0;
inline constexpr int XvBadEncoding = 1;
inline constexpr int XvBadControl = 2;
inline constexpr int XvNumErrors = 3;

// Adaptor type bits.
inline constexpr uint8_t XvInputMask = 1 << 0;
inline constexpr uint8_t XvOutputMask = 1 << 1;
inline constexpr uint8_t XvVideoMask = 1 << 2;
inline constexpr uint8_t XvStillMask = 1 << 3;
inline constexpr uint8_t XvImageMask = 1 << 4;

// VideoNotify reasons.
inline constexpr uint8_t XvStarted = 0;
inline constexpr uint8_t XvStopped = 1;
inline constexpr uint8_t XvBusy = 2;
inline constexpr uint8_t XvPreempted = 3;
inline constexpr uint8_t XvHardError = 4;

// GrabPort results.
inline constexpr uint8_t XvSuccess = 0;
inline constexpr uint8_t XvAlreadyGrabbed = 2;
inline constexpr uint8_t XvInvalidTime = 3;

// Attribute flags.
inline constexpr uint32_t XvGettable = 1 << 0;
inline constexpr uint32_t XvSettable = 1 << 1;

// Image format types, byte orders and plane kinds.
inline constexpr uint8_t XvRGB = 0;
inline constexpr uint8_t XvYUV = 1;
inline constexpr uint8_t XvPacked = 0;
inline constexpr uint8_t XvPlanar = 1;
inline constexpr uint8_t XvTopToBottom = 0;
inline constexpr uint8_t XvBottomToTop = 1;

// ---- Requests ----------------------------------------------------------------

struct xvQueryExtensionReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
};
static_assert(sizeof(xvQueryExtensionReq) == 4);

struct xvQueryAdaptorsReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t window;
};
static_assert(sizeof(xvQueryAdaptorsReq) == 8);

// QueryEncodings, QueryPortAttributes and ListImageFormats: the port alone.
struct xvPortReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
};
static_assert(sizeof(xvPortReq) == 8);

// GrabPort and UngrabPort.
struct xvGrabPortReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t time;
};
static_assert(sizeof(xvGrabPortReq) == 12);

// PutVideo, PutStill, GetVideo and GetStill.
struct xvPutVideoReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t drawable;
  uint32_t gc;
  int16_t vid_x, vid_y;
  uint16_t vid_w, vid_h;
  int16_t drw_x, drw_y;
  uint16_t drw_w, drw_h;
};
static_assert(sizeof(xvPutVideoReq) == 32);

struct xvStopVideoReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t drawable;
};
static_assert(sizeof(xvStopVideoReq) == 12);

// SelectVideoNotify (a drawable) and SelectPortNotify (a port).
struct xvSelectNotifyReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t id;
  uint8_t onoff;
  uint8_t pad[3];
};
static_assert(sizeof(xvSelectNotifyReq) == 12);

struct xvQueryBestSizeReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint16_t vid_w, vid_h;
  uint16_t drw_w, drw_h;
  uint8_t motion;
  uint8_t pad[3];
};
static_assert(sizeof(xvQueryBestSizeReq) == 20);

struct xvSetPortAttributeReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t attribute;
  int32_t value;
};
static_assert(sizeof(xvSetPortAttributeReq) == 16);

struct xvGetPortAttributeReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t attribute;
};
static_assert(sizeof(xvGetPortAttributeReq) == 12);

struct xvQueryImageAttributesReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t id;
  uint16_t width, height;
};
static_assert(sizeof(xvQueryImageAttributesReq) == 16);

struct xvPutImageReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t drawable;
  uint32_t gc;
  uint32_t id;
  int16_t src_x, src_y;
  uint16_t src_w, src_h;
  int16_t drw_x, drw_y;
  uint16_t drw_w, drw_h;
  uint16_t width, height;
};
static_assert(sizeof(xvPutImageReq) == 40);

struct xvShmPutImageReq {
  uint8_t reqType;
  uint8_t xvReqType;
  uint16_t length;
  uint32_t port;
  uint32_t drawable;
  uint32_t gc;
  uint32_t shmseg;
  uint32_t id;
  uint32_t offset;
  int16_t src_x, src_y;
  uint16_t src_w, src_h;
  int16_t drw_x, drw_y;
  uint16_t drw_w, drw_h;
  uint16_t width, height;
  uint8_t send_event;
  uint8_t pad[3];
};
static_assert(sizeof(xvShmPutImageReq) == 52);

// ---- Replies -----------------------------------------------------------------

struct xvQueryExtensionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t version, revision;
  uint8_t pad[20];
};
static_assert(sizeof(xvQueryExtensionReply) == 32);

// QueryAdaptors (adaptors) and QueryEncodings (encodings): one 16-bit count.
struct xvCountReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t count;
  uint8_t pad[22];
};
static_assert(sizeof(xvCountReply) == 32);

struct xvGrabPortReply {
  uint8_t type;
  uint8_t result;
  uint16_t sequenceNumber;
  uint32_t length;
  uint8_t pad[24];
};
static_assert(sizeof(xvGrabPortReply) == 32);

struct xvQueryBestSizeReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint16_t actual_width, actual_height;
  uint8_t pad[20];
};
static_assert(sizeof(xvQueryBestSizeReply) == 32);

struct xvGetPortAttributeReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  int32_t value;
  uint8_t pad[20];
};
static_assert(sizeof(xvGetPortAttributeReply) == 32);

struct xvQueryPortAttributesReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t num_attributes;
  uint32_t text_size;
  uint8_t pad[16];
};
static_assert(sizeof(xvQueryPortAttributesReply) == 32);

struct xvListImageFormatsReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t num_formats;
  uint8_t pad[20];
};
static_assert(sizeof(xvListImageFormatsReply) == 32);

struct xvQueryImageAttributesReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t num_planes;
  uint32_t data_size;
  uint16_t width, height;
  uint8_t pad[12];
};
static_assert(sizeof(xvQueryImageAttributesReply) == 32);

// ---- Records of the replies --------------------------------------------------

struct xvAdaptorInfo {
  uint32_t base_id;
  uint16_t name_size;
  uint16_t num_ports;
  uint16_t num_formats;
  uint8_t type;
  uint8_t pad;
};
static_assert(sizeof(xvAdaptorInfo) == 12);

struct xvFormat {
  uint32_t visual;
  uint8_t depth;
  uint8_t pad[3];
};
static_assert(sizeof(xvFormat) == 8);

struct xvEncodingInfo {
  uint32_t encoding;
  uint16_t name_size;
  uint16_t width, height;
  uint16_t pad;
  uint32_t rate_numerator;
  uint32_t rate_denominator;
};
static_assert(sizeof(xvEncodingInfo) == 20);

struct xvAttributeInfo {
  uint32_t flags;
  int32_t min;
  int32_t max;
  uint32_t size;
};
static_assert(sizeof(xvAttributeInfo) == 16);

struct xvImageFormatInfo {
  uint32_t id;
  uint8_t type;
  uint8_t byte_order;
  uint16_t pad1;
  uint8_t guid[16];
  uint8_t bpp;
  uint8_t num_planes;
  uint16_t pad2;
  uint8_t depth;
  uint8_t pad3;
  uint16_t pad4;
  uint32_t red_mask, green_mask, blue_mask;
  uint8_t format;
  uint8_t pad5;
  uint16_t pad6;
  uint32_t y_sample_bits, u_sample_bits, v_sample_bits;
  uint32_t horz_y_period, horz_u_period, horz_v_period;
  uint32_t vert_y_period, vert_u_period, vert_v_period;
  uint8_t comp_order[32];
  uint8_t scanline_order;
  uint8_t pad7;
  uint16_t pad8;
  uint32_t pad9, pad10;
};
static_assert(sizeof(xvImageFormatInfo) == 128);

// ---- Events ------------------------------------------------------------------

struct xvVideoNotifyEvent {
  uint8_t type;
  uint8_t reason;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t drawable;
  uint32_t port;
  uint8_t pad[16];
};
static_assert(sizeof(xvVideoNotifyEvent) == 32);

struct xvPortNotifyEvent {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t port;
  uint32_t attribute;
  int32_t value;
  uint8_t pad[12];
};
static_assert(sizeof(xvPortNotifyEvent) == 32);

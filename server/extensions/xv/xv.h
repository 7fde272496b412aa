// XVideo's device-independent layer: the records a display back end fills
// for the video adaptors of a screen (ports, encodings, formats, attributes,
// image formats and the adaptor's procedures), the per-screen record and the
// screen procedures it wraps, the resource types, and the port operations
// every request shares (grabs, notify lists, video start and stop).
//
// A back end takes part by calling XvScreenInit for a screen and filling
// the screen's XvScreenRecord. This system's display back end offers no
// adaptors; set-up procedures registered with XvRegisterAdaptorSetup run
// for every screen at each generation's start-up in its place (nothing in
// the product registers one).
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "proto/misc.h"
#include "proto/xvproto.h"
#include "windows/gc/gc.h"

struct XvPortRecord;
struct XvAdaptorRecord;
struct XvImageRecord;

struct XvEncodingRecord {
  XID id;
  ScreenPtr screen;
  const char* name;
  uint16_t width, height;
  uint32_t rateNumerator, rateDenominator;
};

struct XvFormatRecord {
  uint32_t depth;
  VisualID visual;
};

struct XvAttributeRecord {
  uint32_t flags;
  int32_t minValue, maxValue;
  const char* name;
};

struct XvImageRecord {
  uint32_t id;
  uint32_t type;       // XvRGB or XvYUV
  uint32_t byteOrder;  // LSBFirst or MSBFirst
  uint8_t guid[16];
  uint32_t bitsPerPixel;
  uint32_t format;  // XvPacked or XvPlanar
  uint32_t numPlanes;
  uint32_t depth;
  uint32_t redMask, greenMask, blueMask;
  uint32_t ySampleBits, uSampleBits, vSampleBits;
  uint32_t horzYPeriod, horzUPeriod, horzVPeriod;
  uint32_t vertYPeriod, vertUPeriod, vertVPeriod;
  char componentOrder[32];
  uint32_t scanlineOrder;
};

struct XvGrabRecord {
  XID id;
  ClientPtr client;  // null when the port is not grabbed
};

struct XvPortNotifyRecord {
  XvPortNotifyRecord* next;
  ClientPtr client;  // null for a free entry
  XID id;
};

struct XvVideoNotifyRecord {
  XvVideoNotifyRecord* next;
  ClientPtr client;  // null for a free entry
  XID id;
};

struct XvPortRecord {
  XID id;
  XvAdaptorRecord* adaptor;
  XvPortNotifyRecord* notifyList;
  DrawablePtr drawable;  // null while the port is idle
  ClientPtr client;      // the client that started the video in use
  XvGrabRecord grab;
  TimeStamp time;  // of the last change
  void* devPriv;
};

// The adaptor's procedures: 0 for success or an X error code.
using XvAllocatePortProc = int (*)(XID requested, XvPortRecord* port, XvPortRecord** result);
using XvFreePortProc = int (*)(XvPortRecord* port);
using XvVideoProc = int (*)(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX,
                            int16_t vidY, uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW,
                            uint16_t drwH);
using XvStopVideoProc = int (*)(ClientPtr client, XvPortRecord* port, DrawablePtr drawable);
using XvSetPortAttributeProc = int (*)(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t value);
using XvGetPortAttributeProc = int (*)(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t* value);
using XvQueryBestSizeProc = int (*)(ClientPtr client, XvPortRecord* port, uint8_t motion, uint16_t vidW,
                                    uint16_t vidH, uint16_t drwW, uint16_t drwH, unsigned* width, unsigned* height);
using XvPutImageProc = int (*)(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t srcX,
                               int16_t srcY, uint16_t srcW, uint16_t srcH, int16_t drwX, int16_t drwY,
                               uint16_t drwW, uint16_t drwH, XvImageRecord* image, const uint8_t* data,
                               bool sync, uint16_t width, uint16_t height);
// The image's byte size for width x height, which it may round up; offsets
// and pitches (one per plane) may be null.
using XvQueryImageAttributesProc = int (*)(ClientPtr client, XvPortRecord* port, XvImageRecord* image,
                                           uint16_t* width, uint16_t* height, int32_t* offsets, int32_t* pitches);

struct XvAdaptorRecord {
  XID baseId;  // port i has ID baseId + i
  uint32_t type;
  const char* name;
  int nEncodings;
  XvEncodingRecord* encodings;
  int nFormats;
  XvFormatRecord* formats;
  int nAttributes;
  XvAttributeRecord* attributes;
  int nImages;
  XvImageRecord* images;
  int nPorts;
  XvPortRecord* ports;
  ScreenPtr screen;
  XvAllocatePortProc AllocatePort;
  XvFreePortProc FreePort;
  XvVideoProc PutVideo;
  XvVideoProc PutStill;
  XvVideoProc GetVideo;
  XvVideoProc GetStill;
  XvStopVideoProc StopVideo;
  XvSetPortAttributeProc SetPortAttribute;
  XvGetPortAttributeProc GetPortAttribute;
  XvQueryBestSizeProc QueryBestSize;
  XvPutImageProc PutImage;
  XvQueryImageAttributesProc QueryImageAttributes;
  void* devPriv;
};

struct XvScreenRecord {
  uint32_t version, revision;
  int nAdaptors;
  XvAdaptorRecord* adaptors;
  // The screen's procedures this layer wraps (XvScreenInit).
  Wrap<DestroyWindowProcPtr> DestroyWindow;
  Wrap<DestroyPixmapProcPtr> DestroyPixmap;
  Wrap<CloseScreenProcPtr> CloseScreen;
  // The back end's: its close-down (with CloseScreen's arguments) and the
  // query that makes the adaptor list current before QueryAdaptors answers.
  bool (*ddCloseScreen)(int index, ScreenPtr screen);
  int (*ddQueryAdaptors)(ScreenPtr screen, XvAdaptorRecord** adaptors, int* count);
  void* devPriv;
};

// ---- Globals --------------------------------------------------------------------

extern int XvScreenIndex;
extern int XvReqCode;
extern int XvEventBase;
extern int XvErrorBase;
extern RESTYPE XvRTPort;
extern RESTYPE XvRTGrab;
extern RESTYPE XvRTEncoding;
extern RESTYPE XvRTVideoNotify;
extern RESTYPE XvRTVideoNotifyList;
extern RESTYPE XvRTPortNotify;

// The screen's record, or null when no back end set the screen up.
XvScreenRecord* XvScreenOf(ScreenPtr screen);

// ---- For display back ends ------------------------------------------------------

// A procedure that sets up the adaptors of a screen as a back end would:
// XvScreenInit, then the record's adaptors, each port added as an XvRTPort
// resource. Registered ones run for every screen at every generation's
// start-up, before the extension registers (and before XvMC looks for
// screens). The product registers none.
using XvAdaptorSetupProc = void (*)(ScreenPtr screen);
void XvRegisterAdaptorSetup(XvAdaptorSetupProc setup);

int XvScreenInit(ScreenPtr screen);
int XvGetScreenIndex();
RESTYPE XvGetRTPort();
void XvdiVideoStopped(XvPortRecord* port, int reason);
int XvdiPreemptVideo(ClientPtr client, XvPortRecord* port, DrawablePtr drawable);
int XvdiSendPortNotify(XvPortRecord* port, Atom attribute, int32_t value);

// ---- For the requests -------------------------------------------------------------

int XvdiMatchPort(XvPortRecord* port, DrawablePtr drawable);
int XvdiSendVideoNotify(XvPortRecord* port, DrawablePtr drawable, int reason);
int XvdiPutVideo(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH);
int XvdiPutStill(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH);
int XvdiGetVideo(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH);
int XvdiGetStill(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t vidX, int16_t vidY,
                 uint16_t vidW, uint16_t vidH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH);
int XvdiPutImage(ClientPtr client, DrawablePtr drawable, XvPortRecord* port, GCPtr gc, int16_t srcX, int16_t srcY,
                 uint16_t srcW, uint16_t srcH, int16_t drwX, int16_t drwY, uint16_t drwW, uint16_t drwH,
                 XvImageRecord* image, const uint8_t* data, bool sync, uint16_t width, uint16_t height);
int XvdiStopVideo(ClientPtr client, XvPortRecord* port, DrawablePtr drawable);
int XvdiSetPortAttribute(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t value);
int XvdiGetPortAttribute(ClientPtr client, XvPortRecord* port, Atom attribute, int32_t* value);
int XvdiGrabPort(ClientPtr client, XvPortRecord* port, uint32_t time, int* result);
int XvdiUngrabPort(ClientPtr client, XvPortRecord* port, uint32_t time);
int XvdiSelectVideoNotify(ClientPtr client, DrawablePtr drawable, bool on);
int XvdiSelectPortNotify(ClientPtr client, XvPortRecord* port, bool on);

// The request handlers' dispatch table, for XvExtensionInit (xvreq.cc).
struct RequestRow;
const RequestRow* XvRequestTable(int* count);

// The Xinerama forms of PutVideo, PutStill, StopVideo, SetPortAttribute,
// PutImage and ShmPutImage replay a request on every screen's port
// (xvxinerama.cc). XineramifyXv, run once the Xinerama connection block is
// built, makes the logical ports (type XvXRTPort: screen 0's port ID naming
// the matching port of every screen, 0 where a screen has none) and fills
// this table; while a slot is empty, or XINERAMA is off, or the client is of
// the other byte order, or a form is replaying, the plain handler runs.
extern ProcFunc XvXineramaForms[20];
extern RESTYPE XvXRTPort;
extern bool XvXineramaReplaying;
bool XineramifyXv();

// The wire record of an image format (ListImageFormats, and XvMC's
// ListSubpictureTypes), in the server's byte order.
xvImageFormatInfo XvImageFormatInfo(const XvImageRecord& image);

// ---- XVideo-MotionCompensation (xvmc.cc) ------------------------------------------

// The motion-compensation image format with that ID of the port's adaptor,
// or null.
XvImageRecord* XvMCFindXvImage(XvPortRecord* port, uint32_t id);

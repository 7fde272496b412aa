// LBX on the server side: the records of proxies and of the clients behind
// them, the extension's globals, and the procedures its parts call in each
// other. A proxy is an ordinary connection that sent StartProxy; every client
// behind it is an ordinary ClientRecord that owns no socket and shares the
// proxy's descriptor.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "extensions/lbx/codec/delta.h"
#include "extensions/lbx/codec/options.h"
#include "extensions/lbx/codec/zlibframe.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/output.h"
#include "proto/lbxproto.h"

inline constexpr int kLbxMaxProxies = 127;        // proxy ids 1 to 127
inline constexpr int kLbxMaxClientsPerProxy = 256;  // slot 0 is the proxy itself
inline constexpr int kLbxCacheSize = 15;          // drawable and GC MRU caches

inline constexpr int kLbxNumberEvents = 2;  // LbxEventCode, and + 1 the quick motion event
inline constexpr int kLbxNumberErrors = 1;

struct LbxProxyRecord;
using LbxProxyPtr = LbxProxyRecord*;
struct LbxClientRecord;
using LbxClientPtr = LbxClientRecord*;
struct ColormapRec;

// The last MotionNotify sent to a proxy, against which the next is coded.
struct LbxMotionCache {
  bool swapped;  // root, event, child and state are kept byte-swapped
  uint8_t detail;
  uint16_t sequenceNumber;
  uint32_t time;
  uint32_t root, event, child;
  int16_t rootX, rootY, eventX, eventY;  // server byte order
  uint16_t state;
  uint8_t sameScreen;
};

struct LbxProxyRecord {
  LbxProxyPtr next;  // proxyList, newest first
  LbxClientPtr lbxClients[kLbxMaxClientsPerProxy];  // by id within the proxy
  LbxClientPtr curRecv;  // named by the last Switch (null when not in the table)
  LbxClientPtr curDix;   // the client whose input is being read
  int fd;
  int pid;       // 1 to 127, unique among live proxies
  uint32_t uid;  // never reused within a generation
  int numClients;
  int maxIndex;   // highest occupied slot
  int grabClient;  // core index of the grabber the proxy was last told of; 0 none
  void* compHandle;  // stream compression state; null when uncompressed
  bool dosquishing;
  bool useTags;
  LbxDeltaCache indeltas;   // requests from the proxy
  LbxDeltaCache outdeltas;  // output to the proxy
  uint8_t* tempDeltaBuf;    // decoded requests
  uint8_t* tempEventBuf;    // a reply reassembled across buffers
  uint8_t* oDeltaBuf;       // delta-coded output
  ClientOutputBuffer* head;  // output queue, in write order
  ClientOutputBuffer* tail;
  // A write to the proxy failed: it no longer reads, but what it sent before
  // closing is still read and served until its end; output is dropped.
  bool outputGone;
  int olast_id;  // client id named by the last switch event queued
  LbxStreamOps streamOpts;
  int numBitmapCompMethods;
  uint8_t* bitmapCompMethods;  // indices into the server's bitmap methods
  int numPixmapCompMethods;
  uint8_t* pixmapCompMethods;  // indices into the server's pixmap methods
  int* pixmapCompDepths[kLbxMaxPixmapMethods];  // per method: depth count then depths
  ColormapRec* grabbedCmaps;  // colormaps this proxy has grabbed
  int motion_allowed_events;
  LbxMotionCache motionCache;
};

struct LbxClientRecord {
  uint32_t id;  // within the proxy; 0 = the proxy's own connection
  ClientPtr client;
  LbxProxyPtr proxy;
  bool ignored;        // IgnoreClient / AttendClient set this instead of parking the socket
  bool input_blocked;  // a resume work procedure is queued
  int reqs_pending;    // requests queued for the client but not yet read
  uint32_t reply_remaining;  // bytes of the reply being written still to come
  uint32_t reply_size;       // size of that reply
  XID drawableCache[kLbxCacheSize];  // most recent first
  XID gcontextCache[kLbxCacheSize];
  uint8_t* textbuf;  // scratch for rebuilt text and poly requests
  int textbufSize;
};

// ---- Globals ---------------------------------------------------------------

extern int LbxReqCode;    // major opcode
extern int LbxEventCode;  // first event
extern int BadLbxClientCode;
extern uint32_t uid_seed;
extern int lbxCompressWorkProcCount;
extern LbxProxyPtr proxyList;
extern LbxClientPtr lbxClients[];  // by ClientRecord index; null: not an LBX client

inline LbxClientPtr LbxClient(ClientPtr client) { return client ? lbxClients[client->index] : nullptr; }
inline LbxProxyPtr LbxProxy(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  return lc ? lc->proxy : nullptr;
}
// The proxy's own connection (slot 0), or null once it has gone.
inline ClientPtr LbxProxyClient(LbxProxyPtr proxy) {
  return proxy->lbxClients[0] ? proxy->lbxClients[0]->client : nullptr;
}

// ---- Proxies and proxied clients -------------------------------------------

int ProcLbxStartProxy(ClientPtr client);
int ProcLbxStopProxy(ClientPtr client);
int ProcLbxNewClient(ClientPtr client);
int ProcLbxEstablishConnection(ClientPtr client);
LbxClientPtr LbxInitClient(LbxProxyPtr proxy, ClientPtr client, uint32_t id);
void LbxFreeClient(ClientPtr client);
void LbxCloseClient(ClientPtr client);
void LbxShutdownProxy(LbxProxyPtr proxy);
void LbxFreeProxy(LbxProxyPtr proxy);
int LbxSendConnSetup(ClientPtr client, const char* reason);
LbxProxyPtr LbxPidToProxy(int pid);
void LbxAllowMotion(ClientPtr client, int n);

// -- Proxies: helpers shared by lbxext.cc, lbxio.cc and lbxread.cc.
// The set-up vector of a proxied client (slot 2 ProcLbxEstablishConnection).
extern ProcFunc LbxInitialVector[256];
// The client of the proxy with that id (slots 0 to the highest), or null.
LbxClientPtr LbxClientById(LbxProxyPtr proxy, uint32_t id);
// Work procedures: proxies with stream input held; the end of a server grab.
bool LbxCheckCompressInput(ClientPtr client, void* closure);
bool LbxWaitForUngrab(ClientPtr client, void* closure);
// Tells the proxy that the client in core slot `grabber` grabbed the server.
void LbxSendGrabNotice(LbxProxyPtr proxy, int grabber);

// ---- Connection I/O ----------------------------------------------------------

ClientPtr AllocLbxClientConnection(ClientPtr proxyClient, LbxProxyPtr proxy);
void LbxProxyConnection(ClientPtr client, LbxProxyPtr proxy);
void SwitchClientInput(ClientPtr client, bool pending);
void AvailableClientInput(ClientPtr client);
int AppendFakeRequest(ClientPtr client, const uint8_t* data, int count);
int AllocateLargeReqBuffer(ClientPtr client, int total);
int AddToLargeReqBuffer(ClientPtr client, const uint8_t* data, int bytes);
int PrepareLargeReqBuffer(ClientPtr client);
int LbxFlushClient(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount);
int UncompressedWriteToClient(ClientPtr client, int count, const void* data);
void LbxForceOutput(LbxProxyPtr proxy);
void LbxFreeOsBuffers(LbxProxyPtr proxy);
// Writes an LBX event of `length` bytes (byte 0 LbxEventCode, byte 1 the
// subtype) on the proxy's own connection, multi-byte fields already in its
// byte order.
void LbxSendProxyEvent(LbxProxyPtr proxy, const uint8_t* event, int length);

// -- Connection I/O: helpers shared with lbxext.cc and lbxread.cc.
// Installs the core's ProxiedConnections hooks.
void LbxInstallConnectionHooks();
// The proxy's connection answers as an ordinary one again (StopProxy).
void LbxPlainConnection(ClientPtr client);
// Input goes to `lc`, which becomes the client being read.
void LbxSwitchTo(LbxProxyPtr proxy, LbxClientPtr lc, bool pending);
// Whether the proxy's own input holds a whole request (or its stream holds
// bytes), so that the client it goes to has input.
bool LbxProxyHasInput(LbxProxyPtr proxy);
int LbxClientOutput(ClientPtr client, ClientConnection* oc, const void* data, int count, bool nocompress);
int LbxAppendOutput(LbxProxyPtr proxy, ClientPtr client, ClientOutputBuffer* buffer);
int LbxWrite(LbxProxyPtr proxy, const uint8_t* data, int count);

// ---- Request reading ---------------------------------------------------------

int LbxReadRequestFromClient(ClientPtr client);
// The client waits until it may run: its resume work procedure is queued
// once (it then reads its queued requests before the proxy's again).
void LbxWaitForUnblocked(ClientPtr client);

// -- Request reading: helpers shared with lbxio.cc.
// One more request queued for the client; its resume is queued once.
void LbxSetForBlock(LbxClientPtr lc);
// Whether the client may not run now (ignored, or another client grabs the
// server and it is not a proxy's own connection).
bool LbxClientBlocked(const LbxClientRecord* lc);

// ---- Output re-encoding --------------------------------------------------------

// Rewrites `buffer` (and may shorten the last queued buffer `last`, null for
// none) before it joins the proxy's queue: zeroed reply pads, squished
// events, motion deltas and delta events.
void LbxReencodeOutput(ClientPtr client, uint8_t* last, int* lastCount, uint8_t* buffer, int* count);
void LbxReplyCallback(CallbackListPtr* list, void* closure, void* data);

// ---- Data services (tags, properties, images, colormaps) ---------------------

void LbxDixInit();
void LbxResetTags();
void LbxFlushTags(LbxProxyPtr proxy);
void LbxCmapInit();
void LbxReleaseCmap(ColormapRec* pmap, bool smart);

// The extension's requests that the data services answer (the reader
// dispatches them by minor opcode). Tags, fonts, keyboard maps and
// properties:
int ProcLbxGetModifierMapping(ClientPtr client);
int ProcLbxInvalidateTag(ClientPtr client);
int ProcLbxGetKeyboardMapping(ClientPtr client);
int ProcLbxQueryFont(ClientPtr client);
int ProcLbxChangeProperty(ClientPtr client);
int ProcLbxGetProperty(ClientPtr client);
int ProcLbxTagData(ClientPtr client);
// Compact drawing and images:
int ProcLbxPolyPoint(ClientPtr client);
int ProcLbxPolyLine(ClientPtr client);
int ProcLbxPolySegment(ClientPtr client);
int ProcLbxPolyRectangle(ClientPtr client);
int ProcLbxPolyArc(ClientPtr client);
int ProcLbxFillPoly(ClientPtr client);
int ProcLbxPolyFillRectangle(ClientPtr client);
int ProcLbxPolyFillArc(ClientPtr client);
int ProcLbxCopyArea(ClientPtr client);
int ProcLbxCopyPlane(ClientPtr client);
int ProcLbxPolyText8(ClientPtr client);
int ProcLbxPolyText16(ClientPtr client);
int ProcLbxImageText8(ClientPtr client);
int ProcLbxImageText16(ClientPtr client);
int ProcLbxPutImage(ClientPtr client);
int ProcLbxGetImage(ClientPtr client);
// Colormap grabs:
int ProcLbxIncrementPixel(ClientPtr client);
int ProcLbxGrabCmap(ClientPtr client);
int ProcLbxReleaseCmap(ClientPtr client);
int ProcLbxAllocColor(ClientPtr client);

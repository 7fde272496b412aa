// RECORD: recording contexts, their registrations and the capture of
// protocol through the core's callback lists and per-client request tables.
#include "extensions/record/record.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/privates.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "dix/swap.h"
#include "extensions/extinit.h"
#include "os/connection.h"
#include "os/input.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/recordproto.h"
#include "proto/xproto.h"
#include "windows/input/sprite.h"

RESTYPE RTContext;

namespace {

RecordContextPtr* ppAllContexts;
int numContexts;
int numEnabledContexts;  // they occupy the first slots of ppAllContexts
int numEnabledRCAPs;     // RCAPs whose hooks are installed
int RecordErrorBase;
int RecordClientPrivateIndex = -1;
// Set while the stream is being written to a recording client: what the
// server writes to one recording client is never recorded into another
// stream (two contexts recording each other's clients would feed each
// other without end).
int writingStream;

constexpr XID ClientBits(XID id) { return id & RESOURCE_CLIENT_MASK; }

RecordClientPrivateRec* ClientPrivate(ClientPtr client) {
  return static_cast<RecordClientPrivateRec*>(client->privates[RecordClientPrivateIndex].ptr);
}

int BadContext(ClientPtr client, XID id) {
  client->errorValue = id;
  return RecordErrorBase + XRecordBadContext;
}

RecordContextPtr LookupContext(XID id) { return static_cast<RecordContextPtr>(LookupIDByType(id, RTContext)); }

// The RCAP of the context holding the specifier, and its position there.
RecordClientsAndProtocolPtr FindClientOnContext(RecordContextPtr context, XID spec, int* position) {
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP)
    for (int i = 0; i < rcap->numClients; i++)
      if (rcap->pClientIDs[i] == spec) {
        if (position) *position = i;
        return rcap;
      }
  return nullptr;
}

bool ContextEnabled(const RecordContextRec* context) { return context->pRecordingClient != nullptr; }

// ---- The stream ------------------------------------------------------------

inline uint32_t ForRecorder(const RecordContextRec* context, uint32_t v) {
  return context->pRecordingClient->swapped ? Swap32(v) : v;
}

void WriteStream(ClientPtr recorder, const void* data, int length) {
  writingStream++;
  WriteToClient(recorder, length, data);
  writingStream--;
}

// Writes what the buffer holds, then up to two pieces of its own. Nothing
// for a recording client that is going away.
void RecordFlushReplyBuffer(RecordContextPtr context, const void* extra1, int length1, const void* extra2,
                            int length2) {
  ClientPtr recorder = context->pRecordingClient;
  if (!recorder || recorder->gone || recorder->closeException || !recorder->connection) return;
  if (context->numBufBytes) WriteStream(recorder, context->replyBuffer, context->numBufBytes);
  context->numBufBytes = 0;
  if (length1) WriteStream(recorder, extra1, length1);
  if (length2) WriteStream(recorder, extra2, length2);
}

// Records one element (futureLength >= 0: the bytes of it still to come
// as continuations) or continues the last one (futureLength -1). The last
// padBytes of dataLength are zeros that `data` does not hold.
void RecordAProtocolElement(RecordContextPtr context, ClientPtr client, int category, const void* data,
                            int dataLength, int futureLength, int padBytes = 0) {
  ClientPtr recorder = context->pRecordingClient;
  if (!recorder) return;
  uint32_t elemHeaderData[2];
  int numElemHeaders = 0;
  if (futureLength >= 0) {
    if (context->pBufClient != client || context->bufCategory != category) {
      RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
      context->pBufClient = client;
      context->bufCategory = static_cast<uint8_t>(category);
    }
    bool gotServerTime = false;
    uint32_t serverTime = 0;
    if (!context->numBufBytes) {
      serverTime = GetTimeInMillis();
      gotServerTime = true;
      xRecordEnableContextReply header{};
      header.type = X_Reply;
      header.category = static_cast<uint8_t>(category);
      header.sequenceNumber = static_cast<uint16_t>(recorder->sequence);
      header.length = 0;
      header.elementHeader = context->elemHeaders;
      if (client)
        header.clientSwapped = client->swapped != recorder->swapped;
      else
        header.clientSwapped = category != XRecordFromServer && recorder->swapped;
      header.idBase = client ? client->resourceBase : 0;
      header.serverTime = serverTime;
      header.recordedSequenceNumber = client ? static_cast<uint32_t>(client->sequence) : 0;
      if (recorder->swapped) {
        SwapInPlace(header.sequenceNumber);
        SwapInPlace(header.idBase);
        SwapInPlace(header.serverTime);
        SwapInPlace(header.recordedSequenceNumber);
      }
      std::memcpy(context->replyBuffer, &header, sizeof(header));
      context->numBufBytes = sizeof(header);
    }
    const uint8_t flags = context->elemHeaders;
    if (((flags & XRecordFromClientTime) && category == XRecordFromClient) ||
        ((flags & XRecordFromServerTime) && category == XRecordFromServer)) {
      if (!gotServerTime) serverTime = GetTimeInMillis();
      elemHeaderData[numElemHeaders++] = ForRecorder(context, serverTime);
    }
    if ((flags & XRecordFromClientSequence) && client &&
        (category == XRecordFromClient || category == XRecordClientDied))
      elemHeaderData[numElemHeaders++] = ForRecorder(context, static_cast<uint32_t>(client->sequence));

    uint32_t length;
    std::memcpy(&length, context->replyBuffer + 4, 4);
    if (recorder->swapped) length = Swap32(length);
    length += static_cast<uint32_t>(numElemHeaders) + static_cast<uint32_t>(dataLength >> 2) +
              static_cast<uint32_t>(futureLength >> 2);
    if (recorder->swapped) length = Swap32(length);
    std::memcpy(context->replyBuffer + 4, &length, 4);
  }
  const int headerBytes = numElemHeaders * 4;
  if (REPLY_BUF_SIZE - context->numBufBytes >= dataLength + headerBytes) {
    if (headerBytes) {
      std::memcpy(context->replyBuffer + context->numBufBytes, elemHeaderData, headerBytes);
      context->numBufBytes += headerBytes;
    }
    if (dataLength) {
      std::memcpy(context->replyBuffer + context->numBufBytes, data, dataLength - padBytes);
      std::memset(context->replyBuffer + context->numBufBytes + dataLength - padBytes, 0, padBytes);
      context->numBufBytes += dataLength;
    }
  } else {
    // Written as it stands, it gets its pad bytes from the write.
    RecordFlushReplyBuffer(context, elemHeaderData, headerBytes, data, dataLength - padBytes);
  }
}

void RecordFlushAllContexts(CallbackListPtr*, void*, void*) {
  for (int i = 0; i < numEnabledContexts; i++) {
    RecordContextPtr context = ppAllContexts[i];
    if (context->numBufBytes) RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
  }
}

// ---- Capture ----------------------------------------------------------------

// Whether the request (or reply) of this major and minor is in the sets.
bool WantsOpcode(RecordSetPtr majors, RecordMinorOpPtr minors, int major, int minor) {
  if (!majors || !RecordIsMemberOfSet(majors, major)) return false;
  if (major < EXTENSION_BASE) return true;
  if (!minors) return false;
  for (int i = 1; i <= minors[0].count; i++)
    if (major >= minors[i].major.first && major <= minors[i].major.last &&
        RecordIsMemberOfSet(minors[i].major.pMinOpSet, minor))
      return true;
  return false;
}

// A big request was handed out without its 32-bit length: it is put back.
void RecordABigRequest(RecordContextPtr context, ClientPtr client, const uint8_t* request) {
  const uint32_t units = client->requestLength;
  RecordAProtocolElement(context, client, XRecordFromClient, request, 4, static_cast<int>(units * 4));
  uint32_t extended = units + 1;
  if (client->swapped) extended = Swap32(extended);
  RecordAProtocolElement(context, client, XRecordFromClient, &extended, 4, -1);
  RecordAProtocolElement(context, client, XRecordFromClient, request + 4, static_cast<int>(units * 4 - 4), -1);
}

bool IsBigRequest(const ClientRecord* client) {
  uint16_t field;
  std::memcpy(&field, client->requestBuffer + 2, 2);
  return field == 0 && client->bigRequests && client->requestLength > 0;
}

int RecordARequest(ClientPtr client) {
  RecordClientPrivateRec* priv = ClientPrivate(client);
  const int major = MajorOpcodeOf(client);
  const uint8_t* request = client->requestBuffer;
  for (int i = 0; i < numEnabledContexts; i++) {
    RecordContextPtr context = ppAllContexts[i];
    RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, client->resourceBase, nullptr);
    if (!rcap || !rcap->pRequestMajorOpSet) continue;
    const int minor = major < EXTENSION_BASE ? 0 : MinorOpcodeOfRequest(client);
    if (!WantsOpcode(rcap->pRequestMajorOpSet, rcap->pRequestMinOpInfo, major, minor)) continue;
    if (IsBigRequest(client))
      RecordABigRequest(context, client, request);
    else
      RecordAProtocolElement(context, client, XRecordFromClient, request, static_cast<int>(client->requestLength * 4),
                             0);
  }
  // The handler runs last: it may end the recording and free this table.
  const ProcFunc handler = priv ? priv->originalVector[major] : ProcBadRequest;
  return handler(client);
}

void RecordASkippedRequest(CallbackListPtr*, void*, void* callData) {
  if (writingStream) return;
  const auto* info = static_cast<const SkippedRequestInfoRec*>(callData);
  ClientPtr client = info->client;
  const uint8_t* req = info->req;
  for (int n = 0; n < info->numskipped; n++) {
    uint16_t len16;
    std::memcpy(&len16, req + 2, 2);
    if (client->swapped) len16 = Swap16(len16);
    uint64_t bytes = 4ull * len16;
    if (!len16) {
      uint32_t len32;
      std::memcpy(&len32, req + 4, 4);
      if (client->swapped) len32 = Swap32(len32);
      bytes = 4ull * len32;
    }
    if (bytes < 4 || bytes > INT32_MAX) return;
    const int major = req[0];
    const int minor = major < EXTENSION_BASE ? 0 : req[1];
    for (int i = 0; i < numEnabledContexts; i++) {
      RecordContextPtr context = ppAllContexts[i];
      RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, client->resourceBase, nullptr);
      if (rcap && WantsOpcode(rcap->pRequestMajorOpSet, rcap->pRequestMinOpInfo, major, minor))
        RecordAProtocolElement(context, client, XRecordFromClient, req, static_cast<int>(bytes), 0);
    }
    req += bytes;
  }
}

void RecordAReply(CallbackListPtr*, void*, void* callData) {
  if (writingStream) return;
  const auto* info = static_cast<const ReplyInfoRec*>(callData);
  ClientPtr client = info->client;
  for (int i = 0; i < numEnabledContexts; i++) {
    RecordContextPtr context = ppAllContexts[i];
    RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, client->resourceBase, nullptr);
    if (!rcap) continue;
    if (context->continuedReply) {
      RecordAProtocolElement(context, client, XRecordFromServer, info->replyData, info->dataLenBytes, -1,
                             info->padBytes);
      if (!info->bytesRemaining) context->continuedReply = 0;
    } else if (info->startOfReply && rcap->pReplyMajorOpSet) {
      const int major = MajorOpcodeOf(client);
      const int minor = major < EXTENSION_BASE ? 0 : MinorOpcodeOfRequest(client);
      if (!WantsOpcode(rcap->pReplyMajorOpSet, rcap->pReplyMinOpInfo, major, minor)) continue;
      RecordAProtocolElement(context, client, XRecordFromServer, info->replyData, info->dataLenBytes,
                             info->bytesRemaining, info->padBytes);
      if (info->bytesRemaining) context->continuedReply = 1;
    }
  }
}

// An event as the client receives it: swapped for a client of the other
// byte order. False when it cannot be swapped (the client is closed then).
bool EventAsSent(const xEvent* event, bool swapped, xEvent* out) {
  if (!swapped) {
    *out = *event;
    return true;
  }
  EventSwapPtr swap = EventSwapVector[event->u.u.type & 0177];
  if (!swap || swap == NotImplemented) return false;
  *out = xEvent{};
  swap(const_cast<xEvent*>(event), out);
  return true;
}

void RecordADeliveredEventOrError(CallbackListPtr*, void*, void* callData) {
  if (writingStream) return;
  const auto* info = static_cast<const EventInfo*>(callData);
  ClientPtr client = info->client;
  for (int i = 0; i < numEnabledContexts; i++) {
    RecordContextPtr context = ppAllContexts[i];
    RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, client->resourceBase, nullptr);
    if (!rcap || (!rcap->pDeliveredEventSet && !rcap->pErrorSet)) continue;
    for (int e = 0; e < info->count; e++) {
      const xEvent* event = &info->events[e];
      const auto* bytes = reinterpret_cast<const uint8_t*>(event);
      bool wanted;
      if (bytes[0] == X_Error)
        wanted = rcap->pErrorSet && RecordIsMemberOfSet(rcap->pErrorSet, bytes[1]);
      else
        wanted = rcap->pDeliveredEventSet && RecordIsMemberOfSet(rcap->pDeliveredEventSet, bytes[0] & 0177);
      if (!wanted) continue;
      xEvent sent;
      if (!EventAsSent(event, client->swapped, &sent)) continue;
      RecordAProtocolElement(context, client, XRecordFromServer, &sent, sizeof(xEvent), 0);
    }
  }
}

void RecordADeviceEvent(CallbackListPtr*, void*, void* callData) {
  if (writingStream) return;
  const auto* info = static_cast<const DeviceEventInfo*>(callData);
  for (int i = 0; i < numEnabledContexts; i++) {
    RecordContextPtr context = ppAllContexts[i];
    for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP) {
      if (!rcap->pDeviceEventSet) continue;
      for (int e = 0; e < info->count; e++) {
        xEvent event = info->events[e];
        const int type = event.u.u.type & 0177;
        if (!RecordIsMemberOfSet(rcap->pDeviceEventSet, type)) continue;
        // On a combined desktop the position is seen from screen 0.
        if (!noPanoramiXExtension && type >= KeyPress && type <= MotionNotify) {
          const int screen = XineramaGetCursorScreen();
          if (screen >= 0 && screen < MAXSCREENS) {
            event.u.keyButtonPointer.rootX = static_cast<int16_t>(
                event.u.keyButtonPointer.rootX + dixScreenOrigins[screen].x - dixScreenOrigins[0].x);
            event.u.keyButtonPointer.rootY = static_cast<int16_t>(
                event.u.keyButtonPointer.rootY + dixScreenOrigins[screen].y - dixScreenOrigins[0].y);
          }
        }
        xEvent sent;
        if (!EventAsSent(&event, context->pRecordingClient->swapped, &sent)) continue;
        RecordAProtocolElement(context, nullptr, XRecordFromServer, &sent, sizeof(xEvent), 0);
        SetCriticalOutputPending();
      }
    }
  }
}

// ---- Hooks ------------------------------------------------------------------

struct CaptureHook {
  CallbackListPtr* list;
  CallbackProcPtr proc;
};
const CaptureHook kCaptureHooks[] = {
    {&EventCallback, RecordADeliveredEventOrError}, {&DeviceEventCallback, RecordADeviceEvent},
    {&ReplyCallback, RecordAReply},                 {&SkippedRequestsCallback, RecordASkippedRequest},
    {&FlushCallback, RecordFlushAllContexts},
};

void RemoveCaptureHooks() {
  for (const CaptureHook& hook : kCaptureHooks) DeleteCallback(hook.list, hook.proc, nullptr);
}

void RouteRequests(RecordClientPrivateRec* priv, RecordSetPtr majors) {
  RecordSetInterval interval;
  for (RecordSetIteratePtr it = RecordIterateSet(majors, nullptr, &interval); it;
       it = RecordIterateSet(majors, it, &interval))
    for (int op = interval.first; op <= interval.last && op < 256; op++) priv->recordVector[op] = RecordARequest;
}

// The next client of the walk over one client (oneclient) or all of them.
struct ClientWalk {
  RecordClientsAndProtocolPtr rcap;
  XID oneclient;
  int at = 0;
  bool done = false;
  bool Next(XID* out) {
    if (oneclient) {
      if (done) return false;
      done = true;
      *out = oneclient;
      return true;
    }
    if (at >= rcap->numClients) return false;
    *out = rcap->pClientIDs[at++];
    return true;
  }
};

int RecordInstallHooks(RecordClientsAndProtocolPtr rcap, XID oneclient) {
  ClientWalk walk{rcap, oneclient};
  XID spec;
  while (walk.Next(&spec)) {
    if (spec == XRecordFutureClients || !rcap->pRequestMajorOpSet) continue;
    ClientPtr client = clients[CLIENT_ID(spec)];
    if (!client) continue;
    RecordClientPrivateRec* priv = ClientPrivate(client);
    if (!priv) {
      priv = static_cast<RecordClientPrivateRec*>(Xalloc(sizeof(RecordClientPrivateRec)));
      if (!priv) return BadAlloc;
      priv->originalVector = client->requestVector;
      std::memcpy(priv->recordVector, client->requestVector, sizeof(priv->recordVector));
      client->requestVector = priv->recordVector;
      client->privates[RecordClientPrivateIndex].ptr = priv;
    }
    RouteRequests(priv, rcap->pRequestMajorOpSet);
  }
  if (!oneclient && ++numEnabledRCAPs == 1) {
    for (const CaptureHook& hook : kCaptureHooks)
      if (!AddCallback(hook.list, hook.proc, nullptr)) {
        RemoveCaptureHooks();
        numEnabledRCAPs--;
        return BadAlloc;
      }
  }
  return Success;
}

void RecordUninstallHooks(RecordClientsAndProtocolPtr rcap, XID oneclient) {
  ClientWalk walk{rcap, oneclient};
  XID spec;
  while (walk.Next(&spec)) {
    if (spec == XRecordFutureClients || !rcap->pRequestMajorOpSet) continue;
    ClientPtr client = clients[CLIENT_ID(spec)];
    if (!client) continue;
    RecordClientPrivateRec* priv = ClientPrivate(client);
    if (!priv) continue;
    std::memcpy(priv->recordVector, priv->originalVector, sizeof(priv->recordVector));
    bool othersWant = false;
    for (int i = 0; i < numEnabledContexts; i++) {
      RecordContextPtr other = ppAllContexts[i];
      if (other == rcap->pContext) continue;
      RecordClientsAndProtocolPtr otherRcap = FindClientOnContext(other, spec, nullptr);
      if (otherRcap && otherRcap->pRequestMajorOpSet) {
        RouteRequests(priv, otherRcap->pRequestMajorOpSet);
        othersWant = true;
      }
    }
    if (!othersWant) {
      client->requestVector = priv->originalVector;
      client->privates[RecordClientPrivateIndex].ptr = nullptr;
      Xfree(priv);
    }
  }
  if (!oneclient && numEnabledRCAPs > 0 && --numEnabledRCAPs == 0) {
    RemoveCaptureHooks();
    RecordFlushAllContexts(nullptr, nullptr, nullptr);
  }
}

void RecordDeleteClientFromRCAP(RecordClientsAndProtocolPtr rcap, int position) {
  RecordContextPtr context = rcap->pContext;
  if (ContextEnabled(context)) RecordUninstallHooks(rcap, rcap->pClientIDs[position]);
  rcap->pClientIDs[position] = rcap->pClientIDs[rcap->numClients - 1];
  if (--rcap->numClients > 0) return;
  if (ContextEnabled(context)) RecordUninstallHooks(rcap, 0);
  for (RecordClientsAndProtocolPtr* link = &context->pListOfRCAP; *link; link = &(*link)->pNextRCAP)
    if (*link == rcap) {
      *link = rcap->pNextRCAP;
      break;
    }
  if (rcap->clientIDsSeparatelyAllocated) Xfree(rcap->pClientIDs);
  Xfree(rcap);
}

void RecordDeleteClientFromContext(RecordContextPtr context, XID spec) {
  int position;
  if (RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, spec, &position))
    RecordDeleteClientFromRCAP(rcap, position);
}

int IndexOfContext(RecordContextPtr context) {
  for (int i = 0; i < numContexts; i++)
    if (ppAllContexts[i] == context) return i;
  return -1;
}

void RecordDisableContext(RecordContextPtr context) {
  ClientPtr recorder = context->pRecordingClient;
  if (!recorder) return;
  if (!recorder->gone && recorder->state == ClientStateRunning) {
    RecordAProtocolElement(context, nullptr, XRecordEndOfData, nullptr, 0, 0);
    RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
    AttendClient(recorder);
  }
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP)
    RecordUninstallHooks(rcap, 0);
  context->pRecordingClient = nullptr;
  context->pBufClient = nullptr;
  context->numBufBytes = 0;
  context->continuedReply = 0;
  const int i = IndexOfContext(context);
  if (i >= 0 && i < numEnabledContexts) {
    ppAllContexts[i] = ppAllContexts[numEnabledContexts - 1];
    ppAllContexts[numEnabledContexts - 1] = context;
    numEnabledContexts--;
  }
}

int RecordDeleteContext(void* value, XID) {
  auto* context = static_cast<RecordContextPtr>(value);
  RecordDisableContext(context);
  while (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP) {
    if (rcap->numClients == 0) {  // never left so, but never kept either
      context->pListOfRCAP = rcap->pNextRCAP;
      if (rcap->clientIDsSeparatelyAllocated) Xfree(rcap->pClientIDs);
      Xfree(rcap);
      continue;
    }
    RecordDeleteClientFromRCAP(rcap, rcap->numClients - 1);
  }
  const int i = IndexOfContext(context);
  Xfree(context);
  if (i >= 0) {
    ppAllContexts[i] = ppAllContexts[numContexts - 1];
    if (--numContexts == 0) {
      Xfree(ppAllContexts);
      ppAllContexts = nullptr;
    }
  }
  return Success;
}

// ---- Registration -------------------------------------------------------------

const XID* SpecifiersOf(const xRecordCreateContextReq* stuff) { return reinterpret_cast<const XID*>(stuff + 1); }
const xRecordRange* RangesOf(const xRecordCreateContextReq* stuff) {
  return reinterpret_cast<const xRecordRange*>(SpecifiersOf(stuff) + stuff->nClients);
}

int RecordSanityCheckClientSpecifiers(ClientPtr client, const XID* specs, uint32_t count, XID excludeBase) {
  for (uint32_t i = 0; i < count; i++) {
    const XID spec = specs[i];
    if (spec == XRecordCurrentClients || spec == XRecordFutureClients || spec == XRecordAllClients) continue;
    client->errorValue = spec;
    if (excludeBase && ClientBits(spec) == excludeBase) return BadMatch;
    const int index = CLIENT_ID(spec);
    ClientPtr owner = index ? clients[index] : nullptr;
    if (!owner || owner->state != ClientStateRunning) return BadMatch;
    if (spec != owner->resourceBase && !LookupIDByClass(spec, RC_ANY)) return BadMatch;
  }
  return Success;
}

// The specifiers as client bases (XRecordFutureClients for future ones),
// in a list of the caller's to free with Xfree; null with BadAlloc.
XID* RecordCanonicalizeClientSpecifiers(const XID* specs, uint32_t* count, XID excludeBase) {
  for (uint32_t i = 0; i < *count; i++) {
    if (specs[i] != XRecordCurrentClients && specs[i] != XRecordAllClients) continue;
    const bool future = specs[i] == XRecordAllClients;
    auto* all = static_cast<XID*>(Xalloc(static_cast<long>(sizeof(XID)) * (MAXCLIENTS + 1)));
    if (!all) return nullptr;
    uint32_t n = 0;
    for (int c = 1; c < currentMaxClients; c++) {
      ClientPtr other = clients[c];
      if (other && other->state == ClientStateRunning && other->resourceBase != excludeBase)
        all[n++] = other->resourceBase;
    }
    if (future) all[n++] = XRecordFutureClients;
    *count = n;
    return all;
  }
  auto* list = static_cast<XID*>(Xalloc(static_cast<long>(sizeof(XID)) * std::max<uint32_t>(*count, 1)));
  if (!list) return nullptr;
  uint32_t n = *count;
  for (uint32_t i = 0; i < n; i++) list[i] = specs[i] > XRecordAllClients ? ClientBits(specs[i]) : specs[i];
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = i + 1; j < n;)
      if (list[j] == list[i])
        list[j] = list[--n];
      else
        j++;
  *count = n;
  return list;
}

int RecordSanityCheckRegisterClients(RecordContextPtr context, ClientPtr client,
                                     const xRecordCreateContextReq* stuff) {
  const uint64_t units = 5ull + stuff->nClients + 6ull * stuff->nRanges;
  if (units != client->requestLength) return BadLength;
  if (stuff->elementHeader > (XRecordFromServerTime | XRecordFromClientTime | XRecordFromClientSequence)) {
    client->errorValue = stuff->elementHeader;
    return BadValue;
  }
  const XID exclude = context && context->pRecordingClient ? context->pRecordingClient->resourceBase : 0;
  const int rc = RecordSanityCheckClientSpecifiers(client, SpecifiersOf(stuff), stuff->nClients, exclude);
  if (rc != Success) return rc;
  const xRecordRange* ranges = RangesOf(stuff);
  auto bad = [&](XID value) {
    client->errorValue = value;
    return BadValue;
  };
  auto badMajors = [](const xRecordRange8& r, int lowest) {
    return !(r.first == 0 && r.last == 0) && (r.first < lowest || r.last < lowest || r.first > r.last);
  };
  for (uint32_t i = 0; i < stuff->nRanges; i++) {
    const xRecordRange& r = ranges[i];
    if (r.coreRequests.first > r.coreRequests.last) return bad(r.coreRequests.first);
    if (r.coreReplies.first > r.coreReplies.last) return bad(r.coreReplies.first);
    if (badMajors(r.extRequests.ext_major, EXTENSION_BASE)) return bad(r.extRequests.ext_major.first);
    if (r.extRequests.ext_minor.first > r.extRequests.ext_minor.last) return bad(r.extRequests.ext_minor.first);
    if (badMajors(r.extReplies.ext_major, EXTENSION_BASE)) return bad(r.extReplies.ext_major.first);
    if (r.extReplies.ext_minor.first > r.extReplies.ext_minor.last) return bad(r.extReplies.ext_minor.first);
    if (badMajors(r.deliveredEvents, 2)) return bad(r.deliveredEvents.first);
    if (badMajors(r.deviceEvents, 2)) return bad(r.deviceEvents.first);
    if (r.errors.first > r.errors.last) return bad(r.errors.first);
    if (r.clientStarted > 1) return bad(r.clientStarted);
    if (r.clientDied > 1) return bad(r.clientDied);
  }
  return Success;
}

// Intervals gathered for one set while a registration is built.
struct WorkingSet {
  RecordSetInterval* intervals;
  int count;
};

// An extension interval of a range: its major pair and its minor pair.
struct ExtInterval {
  uint8_t majorFirst, majorLast;
  RecordSetInterval minor;
  uint32_t arrival;
};

// Extension intervals of one major interval, in their order of arrival.
struct MinorGroup {
  int start, count;
  uint32_t arrival;
};

struct MinorPlan {
  ExtInterval* items = nullptr;  // sorted so that each group is contiguous
  int numItems = 0;
  MinorGroup* groups = nullptr;  // by first arrival
  int numGroups = 0;
  RecordSetInterval* scratch = nullptr;  // one group's minor intervals
  ~MinorPlan() {
    Xfree(items);
    Xfree(groups);
    Xfree(scratch);
  }
  const RecordSetInterval* IntervalsOf(int g) {
    for (int k = 0; k < groups[g].count; k++) scratch[k] = items[groups[g].start + k].minor;
    return scratch;
  }
};

bool PlanMinors(const xRecordRange* ranges, uint32_t nRanges, int majorOffset, int minorOffset, MinorPlan* plan) {
  const long bytes = static_cast<long>(std::max<uint32_t>(nRanges, 1));
  plan->items = static_cast<ExtInterval*>(Xalloc(bytes * static_cast<long>(sizeof(ExtInterval))));
  plan->groups = static_cast<MinorGroup*>(Xalloc(bytes * static_cast<long>(sizeof(MinorGroup))));
  plan->scratch = static_cast<RecordSetInterval*>(Xalloc(bytes * static_cast<long>(sizeof(RecordSetInterval))));
  if (!plan->items || !plan->groups || !plan->scratch) return false;
  for (uint32_t i = 0; i < nRanges; i++) {
    const auto* r = reinterpret_cast<const uint8_t*>(&ranges[i]);
    if (r[majorOffset] == 0 && r[majorOffset + 1] == 0) continue;
    ExtInterval& item = plan->items[plan->numItems++];
    item.majorFirst = r[majorOffset];
    item.majorLast = r[majorOffset + 1];
    std::memcpy(&item.minor.first, r + minorOffset, 2);
    std::memcpy(&item.minor.last, r + minorOffset + 2, 2);
    item.arrival = i;
  }
  std::sort(plan->items, plan->items + plan->numItems, [](const ExtInterval& a, const ExtInterval& b) {
    if (a.majorFirst != b.majorFirst) return a.majorFirst < b.majorFirst;
    if (a.majorLast != b.majorLast) return a.majorLast < b.majorLast;
    return a.arrival < b.arrival;
  });
  for (int k = 0; k < plan->numItems; k++) {
    const ExtInterval& item = plan->items[k];
    if (plan->numGroups) {
      MinorGroup& last = plan->groups[plan->numGroups - 1];
      const ExtInterval& head = plan->items[last.start];
      if (head.majorFirst == item.majorFirst && head.majorLast == item.majorLast) {
        last.count++;
        continue;
      }
    }
    plan->groups[plan->numGroups++] = MinorGroup{k, 1, item.arrival};
  }
  std::sort(plan->groups, plan->groups + plan->numGroups,
            [](const MinorGroup& a, const MinorGroup& b) { return a.arrival < b.arrival; });
  return true;
}

// Appends the (first, last) pair at `offset` of every range that selects
// something there.
void GatherPairs(const xRecordRange* ranges, uint32_t nRanges, int offset, WorkingSet* set) {
  for (uint32_t i = 0; i < nRanges; i++) {
    const auto* r = reinterpret_cast<const uint8_t*>(&ranges[i]);
    if (r[offset] == 0 && r[offset + 1] == 0) continue;
    set->intervals[set->count++] = RecordSetInterval{r[offset], r[offset + 1]};
  }
}

inline uint64_t AlignUp(uint64_t n, uint64_t alignment) { return (n + alignment - 1) / alignment * alignment; }

int RecordRegisterClients(RecordContextPtr context, const xRecordCreateContextReq* stuff) {
  if (stuff->elementHeader != context->elemHeaders) {
    RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
    context->elemHeaders = stuff->elementHeader;
  }
  if (stuff->nClients == 0) return Success;

  const XID exclude = context->pRecordingClient ? context->pRecordingClient->resourceBase : 0;
  uint32_t nClients = stuff->nClients;
  XID* specs = RecordCanonicalizeClientSpecifiers(SpecifiersOf(stuff), &nClients, exclude);
  if (!specs) return BadAlloc;
  // Only so many clients exist (and future ones once).
  if (nClients == 0 || nClients > MAXCLIENTS + 1) {
    Xfree(specs);
    return Success;
  }

  const xRecordRange* ranges = RangesOf(stuff);
  const uint32_t nRanges = stuff->nRanges;
  // The five fixed sets: request majors, reply majors, errors, device
  // events, delivered events. A core and an extension interval of one range
  // can land in the same major set.
  enum { kRequests, kReplies, kErrors, kDeviceEvents, kDeliveredEvents, kFixedSets };
  const long perSet = 2l * std::max<uint32_t>(nRanges, 1);
  auto* pool = static_cast<RecordSetInterval*>(
      Xalloc(perSet * kFixedSets * static_cast<long>(sizeof(RecordSetInterval))));
  MinorPlan requestMinors, replyMinors;
  if (!pool || !PlanMinors(ranges, nRanges, RecordRangeExtRequestsMajor, RecordRangeExtRequestsMinor,
                           &requestMinors) ||
      !PlanMinors(ranges, nRanges, RecordRangeExtRepliesMajor, RecordRangeExtRepliesMinor, &replyMinors)) {
    Xfree(pool);
    Xfree(specs);
    return BadAlloc;
  }
  WorkingSet fixed[kFixedSets];
  for (int s = 0; s < kFixedSets; s++) fixed[s] = WorkingSet{pool + perSet * s, 0};
  GatherPairs(ranges, nRanges, RecordRangeCoreRequests, &fixed[kRequests]);
  GatherPairs(ranges, nRanges, RecordRangeExtRequestsMajor, &fixed[kRequests]);
  GatherPairs(ranges, nRanges, RecordRangeCoreReplies, &fixed[kReplies]);
  GatherPairs(ranges, nRanges, RecordRangeExtRepliesMajor, &fixed[kReplies]);
  GatherPairs(ranges, nRanges, RecordRangeErrors, &fixed[kErrors]);
  GatherPairs(ranges, nRanges, RecordRangeDeviceEvents, &fixed[kDeviceEvents]);
  GatherPairs(ranges, nRanges, RecordRangeDeliveredEvents, &fixed[kDeliveredEvents]);
  bool clientStarted = false, clientDied = false;
  for (uint32_t i = 0; i < nRanges; i++) {
    clientStarted |= ranges[i].clientStarted != 0;
    clientDied |= ranges[i].clientDied != 0;
  }

  // One block: the RCAP, its client list with room for 4 more, the minor
  // tables, then every set at its own alignment.
  uint64_t size = sizeof(RecordClientsAndProtocolRec);
  const uint64_t clientsAt = size;
  size += sizeof(XID) * (uint64_t{nClients} + 4);
  size = AlignUp(size, alignof(RecordMinorOpRec));
  const uint64_t requestInfoAt = size;
  if (requestMinors.numGroups) size += sizeof(RecordMinorOpRec) * (uint64_t{1} + requestMinors.numGroups);
  const uint64_t replyInfoAt = size;
  if (replyMinors.numGroups) size += sizeof(RecordMinorOpRec) * (uint64_t{1} + replyMinors.numGroups);
  uint64_t fixedAt[kFixedSets] = {};
  for (int s = 0; s < kFixedSets; s++) {
    if (!fixed[s].count) continue;
    int alignment;
    const int need = RecordSetMemoryRequirements(fixed[s].intervals, fixed[s].count, &alignment);
    size = AlignUp(size, alignment);
    fixedAt[s] = size;
    size += need;
  }
  auto minorSetsSize = [&](MinorPlan& plan) {
    for (int g = 0; g < plan.numGroups; g++) {
      int alignment;
      const int need = RecordSetMemoryRequirements(plan.IntervalsOf(g), plan.groups[g].count, &alignment);
      size = AlignUp(size, alignment) + need;
    }
  };
  const uint64_t requestSetsAt = size;
  minorSetsSize(requestMinors);
  const uint64_t replySetsAt = size;
  minorSetsSize(replyMinors);
  if (size > INT32_MAX) {
    Xfree(pool);
    Xfree(specs);
    return BadAlloc;
  }
  auto* block = static_cast<uint8_t*>(Xcalloc(static_cast<long>(size)));
  if (!block) {
    Xfree(pool);
    Xfree(specs);
    return BadAlloc;
  }

  auto* rcap = reinterpret_cast<RecordClientsAndProtocolPtr>(block);
  rcap->pContext = context;
  rcap->pClientIDs = reinterpret_cast<XID*>(block + clientsAt);
  rcap->numClients = 0;
  rcap->sizeClients = static_cast<int16_t>(nClients + 4);
  rcap->clientIDsSeparatelyAllocated = 0;
  for (uint32_t i = 0; i < nClients; i++) {
    // A client is on one RCAP of a context at most: the newest.
    RecordDeleteClientFromContext(context, specs[i]);
    rcap->pClientIDs[rcap->numClients++] = specs[i];
  }
  RecordSetPtr* fixedSlots[kFixedSets] = {&rcap->pRequestMajorOpSet, &rcap->pReplyMajorOpSet, &rcap->pErrorSet,
                                          &rcap->pDeviceEventSet, &rcap->pDeliveredEventSet};
  for (int s = 0; s < kFixedSets; s++) {
    if (!fixed[s].count) continue;
    int alignment;
    const int need = RecordSetMemoryRequirements(fixed[s].intervals, fixed[s].count, &alignment);
    *fixedSlots[s] = RecordCreateSet(fixed[s].intervals, fixed[s].count, block + fixedAt[s], need);
  }
  auto buildMinors = [&](MinorPlan& plan, uint64_t infoAt, uint64_t setsAt) -> RecordMinorOpPtr {
    if (!plan.numGroups) return nullptr;
    auto* info = reinterpret_cast<RecordMinorOpPtr>(block + infoAt);
    info[0].count = plan.numGroups;
    uint64_t at = setsAt;
    for (int g = 0; g < plan.numGroups; g++) {
      const RecordSetInterval* intervals = plan.IntervalsOf(g);
      int alignment;
      const int need = RecordSetMemoryRequirements(intervals, plan.groups[g].count, &alignment);
      at = AlignUp(at, alignment);
      const ExtInterval& head = plan.items[plan.groups[g].start];
      info[g + 1].major.first = head.majorFirst;
      info[g + 1].major.last = head.majorLast;
      info[g + 1].major.pMinOpSet = RecordCreateSet(intervals, plan.groups[g].count, block + at, need);
      at += need;
    }
    return info;
  };
  rcap->pRequestMinOpInfo = buildMinors(requestMinors, requestInfoAt, requestSetsAt);
  rcap->pReplyMinOpInfo = buildMinors(replyMinors, replyInfoAt, replySetsAt);
  rcap->clientStarted = clientStarted;
  rcap->clientDied = clientDied;

  rcap->pNextRCAP = context->pListOfRCAP;
  context->pListOfRCAP = rcap;
  Xfree(pool);
  Xfree(specs);
  if (ContextEnabled(context)) return RecordInstallHooks(rcap, 0);
  return Success;
}

// ---- Requests -----------------------------------------------------------------

int ProcRecordQueryVersion(ClientPtr client) {
  if (!RequestExact<xRecordQueryVersionReq>(client)) return BadLength;
  xRecordQueryVersionReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.majorVersion = RecordMajorVersion;
  reply.minorVersion = RecordMinorVersion;
  return SendReply(client, reply);
}

int ProcRecordCreateContext(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRecordCreateContextReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->context, client)) {
    client->errorValue = stuff->context;
    return BadIDChoice;
  }
  int rc = RecordSanityCheckRegisterClients(nullptr, client, stuff);
  if (rc != Success) return rc;
  auto* context = static_cast<RecordContextPtr>(Xalloc(sizeof(RecordContextRec)));
  if (!context) return BadAlloc;
  auto* grown = static_cast<RecordContextPtr*>(
      Xrealloc(ppAllContexts, static_cast<long>(sizeof(RecordContextPtr)) * (numContexts + 1)));
  if (!grown) {
    Xfree(context);
    return BadAlloc;
  }
  ppAllContexts = grown;
  context->id = stuff->context;
  context->pRecordingClient = nullptr;
  context->pListOfRCAP = nullptr;
  context->pBufClient = nullptr;
  context->continuedReply = 0;
  context->elemHeaders = 0;
  context->bufCategory = 0;
  context->numBufBytes = 0;
  rc = RecordRegisterClients(context, stuff);
  if (rc != Success) {
    RecordDeleteContext(context, stuff->context);
    return rc;
  }
  // A failed addition has already deleted the context.
  if (!AddResource(stuff->context, RTContext, context)) return BadAlloc;
  ppAllContexts[numContexts++] = context;
  return Success;
}

int ProcRecordRegisterClients(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRecordRegisterClientsReq>(client);
  if (!stuff) return BadLength;
  RecordContextPtr context = LookupContext(stuff->context);
  if (!context) return BadContext(client, stuff->context);
  const int rc = RecordSanityCheckRegisterClients(context, client, stuff);
  if (rc != Success) return rc;
  return RecordRegisterClients(context, stuff);
}

int ProcRecordUnregisterClients(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRecordUnregisterClientsReq>(client);
  if (!stuff || uint64_t{client->requestLength} != 3ull + stuff->nClients) return BadLength;
  RecordContextPtr context = LookupContext(stuff->context);
  if (!context) return BadContext(client, stuff->context);
  const auto* given = reinterpret_cast<const XID*>(stuff + 1);
  int rc = RecordSanityCheckClientSpecifiers(client, given, stuff->nClients, 0);
  if (rc != Success) return rc;
  uint32_t n = stuff->nClients;
  XID* specs = RecordCanonicalizeClientSpecifiers(given, &n, 0);
  if (!specs) return BadAlloc;
  for (uint32_t i = 0; i < n; i++) RecordDeleteClientFromContext(context, specs[i]);
  Xfree(specs);
  return Success;
}

// The range records of an RCAP, grown 8 zeroed records at a time.
struct RangeList {
  xRecordRange* ranges = nullptr;
  int size = 0;
  int used = 0;  // records that hold something
  ~RangeList() { Xfree(ranges); }
  xRecordRange* At(int i) {
    if (i >= size) {
      const int grown = (i / 8 + 1) * 8;
      auto* more = static_cast<xRecordRange*>(Xrealloc(ranges, static_cast<long>(sizeof(xRecordRange)) * grown));
      if (!more) return nullptr;
      std::memset(more + size, 0, sizeof(xRecordRange) * (grown - size));
      ranges = more;
      size = grown;
    }
    if (i >= used) used = i + 1;
    return &ranges[i];
  }
};

// The runs of a set up to `limit` into the 8-bit pair at `offset` of
// successive records from 0.
bool SetToRanges(RecordSetPtr set, int offset, int limit, RangeList* list) {
  if (!set) return true;
  RecordSetInterval interval;
  int i = 0;
  for (RecordSetIteratePtr it = RecordIterateSet(set, nullptr, &interval); it;
       it = RecordIterateSet(set, it, &interval)) {
    if (interval.first > limit) break;
    xRecordRange* r = list->At(i++);
    if (!r) return false;
    auto* bytes = reinterpret_cast<uint8_t*>(r);
    bytes[offset] = static_cast<uint8_t>(interval.first);
    bytes[offset + 1] = static_cast<uint8_t>(std::min<int>(interval.last, limit));
  }
  return true;
}

bool MinorOpInfoToRanges(RecordMinorOpPtr info, int majorOffset, int minorOffset, RangeList* list) {
  if (!info) return true;
  int i = 0;
  for (int e = 1; e <= info[0].count; e++) {
    RecordSetPtr set = info[e].major.pMinOpSet;
    RecordSetInterval interval;
    for (RecordSetIteratePtr it = RecordIterateSet(set, nullptr, &interval); it;
         it = RecordIterateSet(set, it, &interval)) {
      xRecordRange* r = list->At(i++);
      if (!r) return false;
      auto* bytes = reinterpret_cast<uint8_t*>(r);
      bytes[majorOffset] = static_cast<uint8_t>(info[e].major.first);
      bytes[majorOffset + 1] = static_cast<uint8_t>(info[e].major.last);
      std::memcpy(bytes + minorOffset, &interval.first, 2);
      std::memcpy(bytes + minorOffset + 2, &interval.last, 2);
    }
  }
  return true;
}

bool RecordConvertSetToRanges(RecordClientsAndProtocolPtr rcap, RangeList* list) {
  if (!SetToRanges(rcap->pRequestMajorOpSet, RecordRangeCoreRequests, 127, list) ||
      !SetToRanges(rcap->pReplyMajorOpSet, RecordRangeCoreReplies, 127, list) ||
      !SetToRanges(rcap->pDeliveredEventSet, RecordRangeDeliveredEvents, 255, list) ||
      !SetToRanges(rcap->pDeviceEventSet, RecordRangeDeviceEvents, 255, list) ||
      !SetToRanges(rcap->pErrorSet, RecordRangeErrors, 255, list) ||
      !MinorOpInfoToRanges(rcap->pRequestMinOpInfo, RecordRangeExtRequestsMajor, RecordRangeExtRequestsMinor, list) ||
      !MinorOpInfoToRanges(rcap->pReplyMinOpInfo, RecordRangeExtRepliesMajor, RecordRangeExtRepliesMinor, list))
    return false;
  if (rcap->clientStarted || rcap->clientDied) {
    xRecordRange* r = list->At(0);
    if (!r) return false;
    r->clientStarted = rcap->clientStarted;
    r->clientDied = rcap->clientDied;
  }
  return true;
}

int ProcRecordGetContext(ClientPtr client) {
  auto* stuff = RequestExact<xRecordGetContextReq>(client);
  if (!stuff) return BadLength;
  RecordContextPtr context = LookupContext(stuff->context);
  if (!context) return BadContext(client, stuff->context);

  int numRCAPs = 0;
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP) numRCAPs++;
  auto* lists = numRCAPs ? static_cast<RangeList*>(Xcalloc(static_cast<long>(sizeof(RangeList)) * numRCAPs))
                         : nullptr;
  if (numRCAPs && !lists) return BadAlloc;
  auto freeLists = [&]() {
    for (int i = 0; i < numRCAPs; i++) lists[i].~RangeList();
    Xfree(lists);
  };
  uint64_t length = 0;
  uint32_t nClients = 0;
  int r = 0;
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP, r++) {
    new (&lists[r]) RangeList();
    if (!RecordConvertSetToRanges(rcap, &lists[r])) {
      freeLists();
      return BadAlloc;
    }
    nClients += static_cast<uint32_t>(rcap->numClients);
    length += uint64_t(rcap->numClients) * (2 + 6ull * lists[r].used);
  }
  if (length > (INT32_MAX >> 2)) {
    freeLists();
    return BadAlloc;
  }
  auto* data = length ? static_cast<uint8_t*>(Xalloc(static_cast<long>(length * 4))) : nullptr;
  if (length && !data) {
    freeLists();
    return BadAlloc;
  }
  uint8_t* at = data;
  r = 0;
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP, r++) {
    for (int c = 0; c < rcap->numClients; c++) {
      xRecordClientInfo info{rcap->pClientIDs[c], static_cast<uint32_t>(lists[r].used)};
      if (client->swapped) {
        SwapInPlace(info.clientResource);
        SwapInPlace(info.nRanges);
      }
      std::memcpy(at, &info, sizeof(info));
      at += sizeof(info);
      for (int k = 0; k < lists[r].used; k++) {
        xRecordRange range = lists[r].ranges[k];
        if (client->swapped) {
          SwapInPlace(range.extRequests.ext_minor.first);
          SwapInPlace(range.extRequests.ext_minor.last);
          SwapInPlace(range.extReplies.ext_minor.first);
          SwapInPlace(range.extReplies.ext_minor.last);
        }
        std::memcpy(at, &range, sizeof(range));
        at += sizeof(range);
      }
    }
  }
  freeLists();

  xRecordGetContextReply reply{};
  reply.type = X_Reply;
  reply.enabled = ContextEnabled(context);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = static_cast<uint32_t>(length);
  reply.elementHeader = context->elemHeaders;
  reply.nClients = nClients;
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (length) WriteToClient(client, static_cast<int>(length * 4), data);
  Xfree(data);
  return client->closeException;
}

int ProcRecordEnableContext(ClientPtr client) {
  auto* stuff = RequestExact<xRecordEnableContextReq>(client);
  if (!stuff) return BadLength;
  RecordContextPtr context = LookupContext(stuff->context);
  if (!context) return BadContext(client, stuff->context);
  if (ContextEnabled(context)) return BadMatch;
  for (RecordClientsAndProtocolPtr rcap = context->pListOfRCAP; rcap; rcap = rcap->pNextRCAP) {
    const int rc = RecordInstallHooks(rcap, 0);
    if (rc != Success) {
      for (RecordClientsAndProtocolPtr done = context->pListOfRCAP; done != rcap; done = done->pNextRCAP)
        RecordUninstallHooks(done, 0);
      return rc;
    }
  }
  // The stream is the answer: the connection sends nothing more until
  // another one disables the context.
  IgnoreClient(client);
  context->pRecordingClient = client;
  // A connection never records itself.
  RecordDeleteClientFromContext(context, client->resourceBase);
  const int i = IndexOfContext(context);
  if (i >= numEnabledContexts) {
    ppAllContexts[i] = ppAllContexts[numEnabledContexts];
    ppAllContexts[numEnabledContexts] = context;
  }
  numEnabledContexts++;
  RecordAProtocolElement(context, nullptr, XRecordStartOfData, nullptr, 0, 0);
  RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
  return Success;
}

int ProcRecordDisableContext(ClientPtr client) {
  auto* stuff = RequestExact<xRecordDisableContextReq>(client);
  if (!stuff) return BadLength;
  RecordContextPtr context = LookupContext(stuff->context);
  if (!context) return BadContext(client, stuff->context);
  RecordDisableContext(context);
  return Success;
}

int ProcRecordFreeContext(ClientPtr client) {
  auto* stuff = RequestExact<xRecordFreeContextReq>(client);
  if (!stuff) return BadLength;
  if (!LookupContext(stuff->context)) return BadContext(client, stuff->context);
  FreeResource(stuff->context, RT_NONE);
  return Success;
}

// ---- Byte swapping ---------------------------------------------------------------

// CreateContext and RegisterClients: the lists are swapped only when the
// counts fit the request.
int SwapCreateRegister(ClientRecord* client) {
  auto* stuff = reinterpret_cast<xRecordCreateContextReq*>(client->requestBuffer);
  const uint64_t units = 5ull + stuff->nClients + 6ull * stuff->nRanges;
  if (units > client->requestLength) return BadLength;
  auto* specs = reinterpret_cast<uint8_t*>(stuff + 1);
  for (uint32_t i = 0; i < stuff->nClients; i++) SwapField32(specs + 4 * i);
  auto* ranges = specs + 4ull * stuff->nClients;
  for (uint32_t i = 0; i < stuff->nRanges; i++) {
    uint8_t* r = ranges + sizeof(xRecordRange) * i;
    for (int offset : {RecordRangeExtRequestsMinor, RecordRangeExtRequestsMinor + 2, RecordRangeExtRepliesMinor,
                       RecordRangeExtRepliesMinor + 2})
      SwapField16(r + offset);
  }
  return Success;
}

int SwapUnregister(ClientRecord* client) {
  auto* stuff = reinterpret_cast<xRecordUnregisterClientsReq*>(client->requestBuffer);
  if (3ull + stuff->nClients > client->requestLength) return BadLength;
  auto* specs = reinterpret_cast<uint8_t*>(stuff + 1);
  for (uint32_t i = 0; i < stuff->nClients; i++) SwapField32(specs + 4 * i);
  return Success;
}

template <typename Req>
consteval RequestSwap RequestWithFixup(std::string_view fields, RequestFixup fixup) {
  RequestSwap d;
  d = MakeRequestSwap<Req>(LengthRule::AtLeast, fields, ListRule::None, fixup);
  return d;
}

constexpr RequestRow recordRequests[] = {
    {X_RecordQueryVersion, ProcRecordQueryVersion, ExactRequest<xRecordQueryVersionReq>("2s"),
     ReplyLayout<xRecordQueryVersionReply>("2s 20b")},
    {X_RecordCreateContext, ProcRecordCreateContext,
     RequestWithFixup<xRecordCreateContextReq>("l 4b 2l", SwapCreateRegister), NoReply},
    {X_RecordRegisterClients, ProcRecordRegisterClients,
     RequestWithFixup<xRecordRegisterClientsReq>("l 4b 2l", SwapCreateRegister), NoReply},
    {X_RecordUnregisterClients, ProcRecordUnregisterClients,
     RequestWithFixup<xRecordUnregisterClientsReq>("2l", SwapUnregister), NoReply},
    {X_RecordGetContext, ProcRecordGetContext, ExactRequest<xRecordGetContextReq>("l"),
     ReplyLayout<xRecordGetContextReply>("4b 5l")},
    // Answered by the stream replies, which are written as they stand.
    {X_RecordEnableContext, ProcRecordEnableContext, ExactRequest<xRecordEnableContextReq>("l"),
     ReplyLayout<xRecordEnableContextReply>("4b 3l 8b")},
    {X_RecordDisableContext, ProcRecordDisableContext, ExactRequest<xRecordDisableContextReq>("l"), NoReply},
    {X_RecordFreeContext, ProcRecordFreeContext, ExactRequest<xRecordFreeContextReq>("l"), NoReply},
};

// ---- Clients coming and going ------------------------------------------------------

void RecordConnectionSetupInfo(RecordContextPtr context, const ClientStateInfo* info) {
  ClientPtr client = info->client;
  const auto* prefix = static_cast<const xConnSetupPrefix*>(info->prefix);
  if (!prefix || !info->setup) return;
  const int setupBytes = prefix->length * 4;
  if (client->swapped) {
    const long total = static_cast<long>(sizeof(xConnSetupPrefix)) + setupBytes;
    auto* copy = static_cast<uint8_t*>(Xalloc(total));
    if (!copy) return;  // this element is skipped
    SwapConnSetupPrefix(prefix, reinterpret_cast<xConnSetupPrefix*>(copy));
    SwapConnSetupInfo(static_cast<const char*>(info->setup), reinterpret_cast<char*>(copy + sizeof(xConnSetupPrefix)));
    RecordAProtocolElement(context, client, XRecordClientStarted, copy, static_cast<int>(total), 0);
    Xfree(copy);
  } else {
    RecordAProtocolElement(context, client, XRecordClientStarted, prefix, sizeof(xConnSetupPrefix), setupBytes);
    RecordAProtocolElement(context, client, XRecordClientStarted, info->setup, setupBytes, -1);
  }
}

void RecordAddFutureClient(RecordContextPtr context, RecordClientsAndProtocolPtr rcap, const ClientStateInfo* info) {
  ClientPtr client = info->client;
  if (rcap->numClients == rcap->sizeClients) {
    if (rcap->sizeClients > INT16_MAX - 4) return;
    const int grown = rcap->sizeClients + 4;
    XID* list;
    if (rcap->clientIDsSeparatelyAllocated) {
      list = static_cast<XID*>(Xrealloc(rcap->pClientIDs, static_cast<long>(sizeof(XID)) * grown));
      if (!list) return;
    } else {
      list = static_cast<XID*>(Xalloc(static_cast<long>(sizeof(XID)) * grown));
      if (!list) return;
      std::memcpy(list, rcap->pClientIDs, sizeof(XID) * rcap->numClients);
      rcap->clientIDsSeparatelyAllocated = 1;
    }
    rcap->pClientIDs = list;
    rcap->sizeClients = static_cast<int16_t>(grown);
  }
  rcap->pClientIDs[rcap->numClients++] = client->resourceBase;
  if (!ContextEnabled(context)) return;
  RecordInstallHooks(rcap, client->resourceBase);
  if (rcap->clientStarted) RecordConnectionSetupInfo(context, info);
}

void RecordAClientStateChange(CallbackListPtr*, void*, void* callData) {
  const auto* info = static_cast<const ClientStateInfo*>(callData);
  ClientPtr client = info->client;
  switch (client->state) {
    case ClientStateRunning:
      for (int i = 0; i < numContexts; i++) {
        RecordContextPtr context = ppAllContexts[i];
        int position;
        if (RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, XRecordFutureClients, &position))
          RecordAddFutureClient(context, rcap, info);
      }
      break;
    case ClientStateRetained:
    case ClientStateGone: {
      // Its own recordings end.
      for (;;) {
        RecordContextPtr recording = nullptr;
        for (int i = 0; i < numEnabledContexts && !recording; i++)
          if (ppAllContexts[i]->pRecordingClient == client) recording = ppAllContexts[i];
        if (!recording) break;
        RecordDisableContext(recording);
      }
      const XID base = client->resourceBase;
      for (int i = 0; i < numContexts; i++) {
        RecordContextPtr context = ppAllContexts[i];
        int position;
        RecordClientsAndProtocolPtr rcap = FindClientOnContext(context, base, &position);
        if (!rcap) continue;
        if (ContextEnabled(context) && rcap->clientDied)
          RecordAProtocolElement(context, client, XRecordClientDied, nullptr, 0, 0);
        RecordDeleteClientFromRCAP(rcap, position);
        // The buffer never outlives the client whose data it holds.
        if (context->pBufClient == client) {
          RecordFlushReplyBuffer(context, nullptr, 0, nullptr, 0);
          context->pBufClient = nullptr;
        }
      }
      break;
    }
    default:
      break;
  }
}

void RecordCloseDown(ExtensionRecord*) {
  DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
}

}  // namespace

void RecordExtensionInit() {
  RTContext = CreateNewResourceType(RecordDeleteContext);
  if (!RTContext) return;
  RecordClientPrivateIndex = AllocateClientPrivateIndex();
  if (RecordClientPrivateIndex < 0 || !AllocateClientPrivate(RecordClientPrivateIndex, 0)) return;
  ppAllContexts = nullptr;
  numContexts = numEnabledContexts = numEnabledRCAPs = 0;
  writingStream = 0;
  if (!AddCallback(&ClientStateCallback, RecordAClientStateChange, nullptr)) return;
  ExtensionRecord* extension = AddExtension(RecordExtensionName, 0, RecordNumErrors, recordRequests, RecordCloseDown);
  if (!extension) {
    DeleteCallback(&ClientStateCallback, RecordAClientStateChange, nullptr);
    return;
  }
  RecordErrorBase = extension->errorBase;
}

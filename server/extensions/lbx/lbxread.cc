// LBX request reading and dispatch: every client behind a proxy sends its
// requests over the proxy's connection, the proxy's Switch naming whose
// requests follow. The reader hands each request to the dispatcher as that
// client's, decoding delta requests and feeding the input delta cache; a
// client that may not run now keeps its requests queued in its own input
// until it may. The extension's request table and its small requests are
// here too.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/lbx/lbxexts.h"
#include "extensions/lbx/lbxserve.h"
#include "extensions/lbx/lbxswap.h"
#include "os/connection.h"
#include "os/os.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"
#include "windows/tree/winattr.h"

namespace {

// Requests whose copies go into the input delta cache; minors past the
// table count as cacheable.
constexpr bool kNotCacheable[X_LbxLastRequest + 1] = {
    true,  true,  false, true,  true,  false, false, true,  false, true,  false, true,  false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, true,  false, false, true,  true,  true,  true,  false, false, false, false, false};

bool Cacheable(uint8_t minor) { return minor > X_LbxLastRequest || !kNotCacheable[minor]; }

// Whether the client's own input holds a whole request.
bool OwnInputHoldsRequest(ClientPtr client) {
  const ClientInputBuffer* oci = client->connection ? client->connection->input : nullptr;
  if (!oci) return false;
  const uint8_t* next = oci->bufptr + oci->lenLastReq;
  const int64_t rest = oci->buffer + oci->bufcnt - next;
  return client->swapped ? WholeRequestBytesIn<true>(next, rest) != 0 : WholeRequestBytesIn<false>(next, rest) != 0;
}

bool IsLbxRequest(const uint8_t* req, uint8_t minor) { return req[0] == LbxReqCode && req[1] == minor; }

bool ResumeWhenUnblocked(ClientPtr client, void*) {
  LbxClientPtr lc = LbxClient(client);
  if (client->gone || !lc) return true;
  if (LbxClientBlocked(lc)) return false;
  LbxProxyPtr proxy = lc->proxy;
  LbxClientPtr cur = proxy->curDix;
  if (cur && cur != lc && cur->reqs_pending && !LbxClientBlocked(cur)) return false;
  lc->input_blocked = false;
  LbxSwitchTo(proxy, lc, true);
  return true;
}

// Input leaves a client whose queue ran dry for the client the proxy named
// (its own connection when none is named or the named one went).
void GiveInputBack(LbxProxyPtr proxy) {
  LbxClientPtr to = proxy->curRecv && !proxy->curRecv->client->gone ? proxy->curRecv : proxy->lbxClients[0];
  if (to) LbxSwitchTo(proxy, to, false);
}

}  // namespace

bool LbxClientBlocked(const LbxClientRecord* lc) {
  if (lc->ignored) return true;
  return GrabInProgress && GrabInProgress != lc->client->index && lc->id != 0;
}

void LbxWaitForUnblocked(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc || lc->input_blocked) return;
  if (QueueWorkProc(ResumeWhenUnblocked, client, nullptr)) lc->input_blocked = true;
}

void LbxSetForBlock(LbxClientPtr lc) {
  lc->reqs_pending++;
  LbxWaitForUnblocked(lc->client);
}

int LbxReadRequestFromClient(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return StandardReadRequestFromClient(client);
  LbxProxyPtr proxy = lc->proxy;
  ClientPtr pc = LbxProxyClient(proxy);
  if (!pc || !pc->connection) return -1;

  if (GrabInProgress && GrabInProgress != proxy->grabClient) {
    LbxSendGrabNotice(proxy, GrabInProgress);
    if (!proxy->grabClient) QueueWorkProc(LbxWaitForUngrab, pc, nullptr);
    proxy->grabClient = GrabInProgress;
  }
  const bool blocked = LbxClientBlocked(lc);

  if (!blocked && lc->reqs_pending) {
    if (!OwnInputHoldsRequest(client)) {
      // Queued bytes that are not yet a whole request wait for the rest.
      lc->reqs_pending = 0;
      GiveInputBack(proxy);
      return 0;
    }
    int n = StandardReadRequestFromClient(client);
    StopReadAhead(client);
    if (n > 0 && IsLbxRequest(client->requestBuffer, X_LbxEndLargeRequest)) n = PrepareLargeReqBuffer(client);
    if (n > 0) lc->reqs_pending--;
    if (!lc->reqs_pending && lc != proxy->curRecv) GiveInputBack(proxy);
    return n;
  }

  // The proxy's own connection queues into the very buffer it reads from:
  // while it may not run, its requests stay where they are.
  if (blocked && lc->id == 0) return 0;

  // Requests on the wire are the named client's: another client that has
  // nothing queued hands its turn over.
  LbxClientPtr named = proxy->curRecv ? proxy->curRecv : proxy->lbxClients[0];
  if (named && named != lc) {
    LbxSwitchTo(proxy, named, true);
    return 0;
  }

  for (;;) {
    int n = StandardReadRequestFromClient(pc);
    StopReadAhead(pc);
    if (n < 0 && client != pc) {
      // The proxy's connection failed: the proxy goes, and with it its
      // clients, this one among them.
      ConnectionLost(pc);
      return 0;
    }
    if (n <= 0) return n;
    uint8_t* req = pc->requestBuffer;
    client->requestBuffer = req;
    client->requestLength = pc->requestLength;
    bool cached = false;
    if (client->state == ClientStateRunning) {
      const int maxLength = proxy->indeltas.maxDeltasize;
      if (req[0] == LbxReqCode) {
        if (req[1] == X_LbxDelta && proxy->tempDeltaBuf) {
          const int decoded =
              LbxDecodeDeltaMessage(&proxy->indeltas, req, static_cast<size_t>(n), proxy->tempDeltaBuf, maxLength);
          // A delta that does not decode is dispatched as it is and refused.
          if (decoded >= 4 && decoded % 4 == 0) {
            req = proxy->tempDeltaBuf;
            n = decoded;
            client->requestBuffer = req;
            client->requestLength = static_cast<uint32_t>(n) >> 2;
            cached = true;  // decoding made it the newest entry
          }
        }
        if (req[0] == LbxReqCode && req[1] == X_LbxEndLargeRequest && !blocked) {
          // The pieces were never cached, nor is what they make.
          n = PrepareLargeReqBuffer(client);
          req = client->requestBuffer;
          cached = true;
        } else if (req[0] == LbxReqCode && req[1] == X_LbxSwitch) {
          pc->requestBuffer = req;
          pc->requestLength = static_cast<uint32_t>(n) >> 2;
          const int rc = pc->swapped ? SProcLbxSwitch(pc) : ProcLbxSwitch(pc);
          if (rc != Success) SendErrorToClient(pc, LbxReqCode, X_LbxSwitch, pc->errorValue, rc);
          return 0;
        }
        if (!cached && req[0] == LbxReqCode && Cacheable(req[1]) && n > 8 && n <= maxLength)
          LBXAddDeltaIn(&proxy->indeltas, req, static_cast<size_t>(n));
      } else if (!cached && n > 8 && n <= maxLength) {
        LBXAddDeltaIn(&proxy->indeltas, req, static_cast<size_t>(n));
      }
    }
    if (client->swapped != pc->swapped) std::swap(req[2], req[3]);
    if (!blocked) return n;
    // Kept for the client until it may run, in its own input: never the
    // buffer `req` lies in, since the proxy's own connection returned above.
    if (!AppendFakeRequest(client, req, n)) return -1;
    LbxSetForBlock(lc);
  }
}

int ProcLbxSwitch(ClientPtr client) {
  auto* stuff = RequestExact<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  LbxProxyPtr proxy = LbxProxy(client);
  if (!proxy) return BadLbxClientCode;
  if (LbxClientPtr lc = LbxClientById(proxy, stuff->value)) {
    proxy->curRecv = lc;
    LbxClientPtr to = lc->client->gone ? proxy->lbxClients[0] : lc;
    if (to) LbxSwitchTo(proxy, to, false);
    return Success;
  }
  proxy->curRecv = nullptr;
  if (proxy->lbxClients[0]) LbxSwitchTo(proxy, proxy->lbxClients[0], false);
  return Refuse(client, BadLbxClientCode, stuff->value);
}

namespace {

template <typename Reply>
int WriteLbxReply(ClientPtr client, Reply& reply) {
  if (client->swapped) {
    reply.sequenceNumber = Swap16(reply.sequenceNumber);
    reply.length = Swap32(reply.length);
  }
  WriteToClient(client, sizeof reply, &reply);
  return client->closeException;
}

int ProcLbxQueryVersion(ClientPtr client) {
  auto reply = ReplyTo<xLbxQueryVersionReply>(client);
  reply.majorVersion = LbxMajorVersion;
  reply.minorVersion = LbxMinorVersion;
  if (client->swapped) {
    reply.majorVersion = Swap16(reply.majorVersion);
    reply.minorVersion = Swap16(reply.minorVersion);
  }
  return WriteLbxReply(client, reply);
}

int ProcLbxCloseClient(ClientPtr client) {
  auto* stuff = reinterpret_cast<const xLbxValueReq*>(client->requestBuffer);
  LbxClientPtr lc = LbxClient(client);
  if (!lc || lc->id != stuff->value) return Refuse(client, BadLbxClientCode, stuff->value);
  client->closeException = 255;
  return 255;
}

int ProcLbxModifySequence(ClientPtr client) {
  auto* stuff = reinterpret_cast<const xLbxValueReq*>(client->requestBuffer);
  // The proxy may move a client's count by any amount: it wraps, as the
  // 16-bit numbers on the wire do, instead of overflowing.
  client->sequence = static_cast<int>(static_cast<uint32_t>(client->sequence) + stuff->value - 1u);
  return Success;
}

int ProcLbxAllowMotion(ClientPtr client) {
  auto* stuff = reinterpret_cast<const xLbxValueReq*>(client->requestBuffer);
  LbxAllowMotion(client, static_cast<int>(stuff->value));
  return Success;
}

int ProcLbxBeginLargeRequest(ClientPtr client) {
  auto* stuff = reinterpret_cast<const xLbxValueReq*>(client->requestBuffer);
  if (uint64_t{stuff->value} * 4 > static_cast<uint64_t>(maxRequestBytes)) return BadAlloc;
  return AllocateLargeReqBuffer(client, static_cast<int>(stuff->value * 4)) ? Success : BadAlloc;
}

int ProcLbxLargeRequestData(ClientPtr client) {
  const int bytes = static_cast<int>(client->requestLength * 4 - 4);
  return AddToLargeReqBuffer(client, client->requestBuffer + 4, bytes) ? Success : BadAlloc;
}

int ProcLbxInternAtoms(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc || lc->id != 0) return BadLbxClientCode;
  const uint64_t bytes = uint64_t{client->requestLength} << 2;
  if (bytes < sizeof(xLbxInternAtomsReq)) return BadLength;
  const uint8_t* req = client->requestBuffer;
  uint16_t num;
  std::memcpy(&num, req + offsetof(xLbxInternAtomsReq, num), 2);
  std::vector<uint32_t> atoms;
  atoms.reserve(num);
  uint64_t at = sizeof(xLbxInternAtomsReq);
  for (unsigned i = 0; i < num; i++) {
    if (at + 2 > bytes) return BadLength;
    uint16_t length;
    std::memcpy(&length, req + at, 2);
    at += 2;
    if (at + length > bytes) return BadLength;
    const Atom atom = MakeAtom(reinterpret_cast<const char*>(req + at), length, true);
    if (atom == None) return BadAlloc;
    atoms.push_back(atom);
    at += length;
  }
  const size_t size = std::max<size_t>(32, 8 + 4 * size_t{num});
  std::vector<uint8_t> reply(size, 0);
  reply[0] = X_Reply;
  uint16_t sequence = static_cast<uint16_t>(client->sequence);
  uint32_t length = static_cast<uint32_t>((size - 29) / 4);
  if (client->swapped) {
    sequence = Swap16(sequence);
    length = Swap32(length);
    for (uint32_t& a : atoms) a = Swap32(a);
  }
  std::memcpy(reply.data() + 2, &sequence, 2);
  std::memcpy(reply.data() + 4, &length, 4);
  if (!atoms.empty()) std::memcpy(reply.data() + 8, atoms.data(), atoms.size() * 4);
  WriteToClient(client, static_cast<int>(size), reply.data());
  return client->closeException;
}

struct xLbxGetWinAttrAndGeomReply {
  xGetWindowAttributesReply attributes;
  uint32_t root;
  int16_t x, y;
  uint16_t width, height, borderWidth;
  uint8_t depth;
  uint8_t pad;
};
static_assert(sizeof(xLbxGetWinAttrAndGeomReply) == 60);

int ProcLbxGetWinAttrAndGeom(ClientPtr client) {
  auto* stuff = reinterpret_cast<const xLbxValueReq*>(client->requestBuffer);
  WindowPtr window = SecurityLookupWindow(stuff->value, client, SecurityReadAccess);
  if (!window) return Refuse(client, BadWindow, stuff->value);
  xLbxGetWinAttrAndGeomReply reply{};
  Darwin_X_GetWindowAttributes(window, client, &reply.attributes);
  reply.attributes.type = X_Reply;
  reply.attributes.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.attributes.length = 7;
  const DrawableRec& d = window->drawable;
  reply.root = RootDrawable(d.pScreen->myNum)->id;
  reply.x = static_cast<int16_t>(window->origin.x - window->borderWidth);
  reply.y = static_cast<int16_t>(window->origin.y - window->borderWidth);
  reply.width = d.width;
  reply.height = d.height;
  reply.borderWidth = window->borderWidth;
  reply.depth = d.depth;
  if (client->swapped) {
    static constexpr SwapLayout layout =
        ParseSwapLayout("2b s l l s 2b 2l 4b 3l 2s l 5s 2b", 0, sizeof(xLbxGetWinAttrAndGeomReply));
    SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&reply), layout);
  }
  WriteToClient(client, sizeof reply, &reply);
  return client->closeException;
}

int ProcLbxSync(ClientPtr client) {
  auto reply = ReplyTo<xLbxSyncReply>(client);
  return WriteLbxReply(client, reply);
}

enum class Len : uint8_t { Any, Exact, AtLeast };

struct LbxRequestRow {
  ProcFunc proc = nullptr;  // null: BadRequest
  Len check = Len::Any;
  uint8_t units = 0;
  bool uncounted = false;
};

int ProcLbxEndLargeRequest(ClientPtr) { return BadAlloc; }

constexpr auto kLbxRequests = [] {
  std::array<LbxRequestRow, X_LbxLastRequest + 1> t{};
  auto row = [&](uint8_t minor, ProcFunc proc, Len check = Len::Any, uint8_t units = 0, bool uncounted = false) {
    t[minor] = LbxRequestRow{proc, check, units, uncounted};
  };
  row(X_LbxQueryVersion, ProcLbxQueryVersion, Len::Exact, 1);
  row(X_LbxStartProxy, ProcLbxStartProxy, Len::AtLeast, 1);
  row(X_LbxStopProxy, ProcLbxStopProxy, Len::Exact, 1);
  row(X_LbxNewClient, ProcLbxNewClient, Len::AtLeast, 2);
  row(X_LbxCloseClient, ProcLbxCloseClient, Len::Exact, 2);
  row(X_LbxModifySequence, ProcLbxModifySequence, Len::Exact, 2);
  row(X_LbxAllowMotion, ProcLbxAllowMotion, Len::Exact, 2, true);
  row(X_LbxIncrementPixel, ProcLbxIncrementPixel);
  row(X_LbxGetModifierMapping, ProcLbxGetModifierMapping, Len::Exact, 1);
  row(X_LbxInvalidateTag, ProcLbxInvalidateTag, Len::Exact, 2, true);
  row(X_LbxPolyPoint, ProcLbxPolyPoint);
  row(X_LbxPolyLine, ProcLbxPolyLine);
  row(X_LbxPolySegment, ProcLbxPolySegment);
  row(X_LbxPolyRectangle, ProcLbxPolyRectangle);
  row(X_LbxPolyArc, ProcLbxPolyArc);
  row(X_LbxFillPoly, ProcLbxFillPoly);
  row(X_LbxPolyFillRectangle, ProcLbxPolyFillRectangle);
  row(X_LbxPolyFillArc, ProcLbxPolyFillArc);
  row(X_LbxGetKeyboardMapping, ProcLbxGetKeyboardMapping, Len::Exact, 2);
  row(X_LbxQueryFont, ProcLbxQueryFont, Len::Exact, 2);
  row(X_LbxChangeProperty, ProcLbxChangeProperty, Len::Exact, 6);
  row(X_LbxGetProperty, ProcLbxGetProperty, Len::Exact, 7);
  row(X_LbxTagData, ProcLbxTagData, Len::AtLeast, 3, true);
  row(X_LbxCopyArea, ProcLbxCopyArea);
  row(X_LbxCopyPlane, ProcLbxCopyPlane);
  row(X_LbxPolyText8, ProcLbxPolyText8);
  row(X_LbxPolyText16, ProcLbxPolyText16);
  row(X_LbxImageText8, ProcLbxImageText8);
  row(X_LbxImageText16, ProcLbxImageText16);
  row(X_LbxQueryExtension, ProcLbxQueryExtension, Len::AtLeast, 2);
  row(X_LbxPutImage, ProcLbxPutImage);
  row(X_LbxGetImage, ProcLbxGetImage, Len::Exact, 6);
  row(X_LbxBeginLargeRequest, ProcLbxBeginLargeRequest, Len::Exact, 2, true);
  row(X_LbxLargeRequestData, ProcLbxLargeRequestData, Len::AtLeast, 1, true);
  row(X_LbxEndLargeRequest, ProcLbxEndLargeRequest, Len::Exact, 1, true);
  row(X_LbxInternAtoms, ProcLbxInternAtoms, Len::AtLeast, 1);
  row(X_LbxGetWinAttrAndGeom, ProcLbxGetWinAttrAndGeom, Len::Exact, 2);
  row(X_LbxGrabCmap, ProcLbxGrabCmap, Len::Any, 0, true);
  row(X_LbxReleaseCmap, ProcLbxReleaseCmap);
  row(X_LbxAllocColor, ProcLbxAllocColor, Len::Exact, 5);
  row(X_LbxSync, ProcLbxSync, Len::Any, 0, true);
  return t;
}();

}  // namespace

int ProcLbxDispatch(ClientPtr client) {
  const uint8_t minor = client->requestBuffer[1];
  if (minor > X_LbxLastRequest) return BadRequest;
  const LbxRequestRow& row = kLbxRequests[minor];
  if (!row.proc) return BadRequest;
  if (row.uncounted) client->sequence--;
  const uint32_t units = client->requestLength;
  if ((row.check == Len::Exact && units != row.units) || (row.check == Len::AtLeast && units < row.units))
    return BadLength;
  return row.proc(client);
}

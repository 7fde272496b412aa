// LBX: the low-bandwidth proxy protocol. A proxy connects as an ordinary
// client and sends StartProxy; the clients behind it arrive with NewClient
// and share its connection. This file holds the extension's registration,
// the proxy and proxied-client records from their start to their shutdown,
// the set-up of a proxied client and the events the server sends a proxy.
// Connection I/O is in lbxio.cc, request reading and dispatch in lbxread.cc.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "extensions/extinit.h"
#include "extensions/lbx/lbxserve.h"
#include "extensions/lbx/lbxswap.h"
#include "os/os.h"
#include "proto/misc.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"

int LbxReqCode;
int LbxEventCode;
int BadLbxClientCode;
uint32_t uid_seed;
int lbxCompressWorkProcCount;
LbxProxyPtr proxyList;
LbxClientPtr lbxClients[MAXCLIENTS];

// The set-up vector of a client behind a proxy: the core's, with its
// connection request answered by LBX. Every other opcode closes the client.
ProcFunc LbxInitialVector[256];

namespace {

bool ProxyIsLive(LbxProxyPtr proxy) {
  for (LbxProxyPtr p = proxyList; p; p = p->next)
    if (p == proxy) return true;
  return false;
}

void UnlinkProxy(LbxProxyPtr proxy) {
  for (LbxProxyPtr* link = &proxyList; *link; link = &(*link)->next) {
    if (*link == proxy) {
      *link = proxy->next;
      proxy->next = nullptr;
      return;
    }
  }
}

// A 32-byte LBX event of `subtype` with the 16-bit field at 2 and the
// 32-bit field at 4, in the proxy connection's byte order.
void SendProxyEvent32(LbxProxyPtr proxy, uint8_t subtype, uint16_t field2, uint32_t field4) {
  ClientPtr pc = LbxProxyClient(proxy);
  if (!pc || pc->gone) return;
  uint8_t ev[32] = {};
  ev[0] = static_cast<uint8_t>(LbxEventCode);
  ev[1] = subtype;
  if (pc->swapped) {
    field2 = Swap16(field2);
    field4 = Swap32(field4);
  }
  std::memcpy(ev + 2, &field2, 2);
  std::memcpy(ev + 4, &field4, 4);
  LbxSendProxyEvent(proxy, ev, sizeof ev);
}

int RejectSetupRequest(ClientPtr client) {
  MarkClientException(client);
  return BadRequest;
}

void LbxResetProc(ExtensionRecord*) {
  LbxResetTags();
  uid_seed = 0;
}

// What a proxy negotiated that outlives the negotiation: its image methods.
bool CopyMethods(LbxProxyPtr proxy, const LbxNegotiatedOptions& opts) {
  const LbxBitmapMethods& bm = opts.bitmapMethods;
  if (bm.count > 0) {
    proxy->bitmapCompMethods = static_cast<uint8_t*>(Xalloc(bm.count));
    if (!proxy->bitmapCompMethods) return false;
    std::memcpy(proxy->bitmapCompMethods, bm.index, static_cast<size_t>(bm.count));
  }
  proxy->numBitmapCompMethods = bm.count;
  const LbxPixmapMethods& pm = opts.pixmapMethods;
  if (pm.count > 0) {
    proxy->pixmapCompMethods = static_cast<uint8_t*>(Xalloc(pm.count));
    if (!proxy->pixmapCompMethods) return false;
    std::memcpy(proxy->pixmapCompMethods, pm.index, static_cast<size_t>(pm.count));
  }
  proxy->numPixmapCompMethods = pm.count;
  for (int i = 0; i < pm.count && i < kLbxMaxPixmapMethods; i++) {
    const int n = std::clamp(pm.depthCount[i], 0, kLbxMaxPixmapDepths);
    auto* depths = static_cast<int*>(Xalloc(static_cast<long>(sizeof(int)) * (n + 1)));
    if (!depths) return false;
    depths[0] = n;
    for (int d = 0; d < n; d++) depths[d + 1] = pm.depths[i][d];
    proxy->pixmapCompDepths[i] = depths;
  }
  return true;
}

int FailStart(ClientPtr client, LbxProxyPtr proxy, uint8_t* reply) {
  Xfree(reply);
  if (LbxClient(client)) LbxFreeClient(client);
  if (proxy->compHandle && proxy->streamOpts.free) proxy->streamOpts.free(proxy->compHandle);
  proxy->compHandle = nullptr;
  LbxFreeProxy(proxy);
  return BadAlloc;
}

}  // namespace

void LbxExtensionInit() {
  lbxCompressWorkProcCount = 0;
  proxyList = nullptr;
  uid_seed = 0;
  ExtensionRecord* ext = AddExtension(LbxName, kLbxNumberEvents, kLbxNumberErrors, ProcLbxDispatch,
                                      SProcLbxDispatch, LbxResetProc, StandardMinorOpcode);
  if (!ext) return;
  LbxReqCode = ext->base;
  LbxEventCode = ext->eventBase;
  BadLbxClientCode = ext->errorBase;
  for (auto& entry : LbxInitialVector) entry = RejectSetupRequest;
  for (int i = 0; i < InitialVectorSize; i++)
    if (InitialVector[i]) LbxInitialVector[i] = InitialVector[i];
  LbxInitialVector[2] = ProcLbxEstablishConnection;
  LbxInstallConnectionHooks();
  LbxDixInit();
  LbxCmapInit();
  DeclareExtensionSecurity(LbxName, true);
}

int LbxProxyID(ClientPtr client) {
  LbxProxyPtr proxy = LbxProxy(client);
  return proxy ? proxy->pid : 0;
}

LbxProxyPtr LbxPidToProxy(int pid) {
  for (LbxProxyPtr p = proxyList; p; p = p->next)
    if (p->pid == pid) return p;
  return nullptr;
}

LbxClientPtr LbxClientById(LbxProxyPtr proxy, uint32_t id) {
  for (int i = 0; i <= proxy->maxIndex && i < kLbxMaxClientsPerProxy; i++) {
    LbxClientPtr lc = proxy->lbxClients[i];
    if (lc && lc->id == id) return lc;
  }
  return nullptr;
}

void LbxAllowMotion(ClientPtr client, int n) {
  // Grants add up, held at the int's range however many the proxy sends.
  if (LbxProxyPtr proxy = LbxProxy(client))
    proxy->motion_allowed_events = static_cast<int>(
        std::clamp<int64_t>(int64_t{proxy->motion_allowed_events} + n, INT32_MIN, INT32_MAX));
}

int ProcLbxStartProxy(ClientPtr client) {
  if (client->requestLength == 0) return BadLength;
  if (LbxClient(client)) return BadLbxClientCode;
  auto* proxy = static_cast<LbxProxyPtr>(Xcalloc(sizeof(LbxProxyRecord)));
  if (!proxy) return BadAlloc;
  bool used[kLbxMaxProxies + 1] = {};
  for (LbxProxyPtr p = proxyList; p; p = p->next)
    if (p->pid >= 1 && p->pid <= kLbxMaxProxies) used[p->pid] = true;
  int pid = 1;
  while (pid <= kLbxMaxProxies && used[pid]) pid++;
  if (pid > kLbxMaxProxies) {
    Xfree(proxy);
    return BadAlloc;
  }
  proxy->pid = pid;
  proxy->uid = ++uid_seed;
  if (!proxyList && !AddCallback(&ReplyCallback, LbxReplyCallback, nullptr)) {
    Xfree(proxy);
    return BadAlloc;
  }
  proxy->next = proxyList;
  proxyList = proxy;

  const uint64_t requestBytes = uint64_t{client->requestLength} << 2;
  const size_t replySize = std::max<uint64_t>(32, requestBytes);
  auto* reply = static_cast<uint8_t*>(Xcalloc(static_cast<long>(replySize)));
  if (!reply) return FailStart(client, proxy, nullptr);
  LbxNegotiatedOptions opts;
  LbxOptionInit(&opts);
  int optLength = LbxOptionParse(&opts, client->requestBuffer + 4, requestBytes - 4, reply + 8, replySize - 8);
  if (optLength < 0) {
    LbxOptionInit(&opts);
    opts.nopts = 255;
    optLength = 0;
  }
  if (LBXInitDeltaCache(&proxy->indeltas, opts.proxyDeltaN, opts.proxyDeltaMaxLen) < 0 ||
      LBXInitDeltaCache(&proxy->outdeltas, opts.serverDeltaN, opts.serverDeltaMaxLen) < 0)
    return FailStart(client, proxy, reply);
  const int maxLength = std::max(proxy->indeltas.maxDeltasize, proxy->outdeltas.maxDeltasize);
  if (maxLength > 0) {
    proxy->tempDeltaBuf = static_cast<uint8_t*>(Xalloc(maxLength));
    proxy->tempEventBuf = static_cast<uint8_t*>(Xalloc(maxLength));
    proxy->oDeltaBuf = static_cast<uint8_t*>(Xalloc(maxLength));
    if (!proxy->tempDeltaBuf || !proxy->tempEventBuf || !proxy->oDeltaBuf) return FailStart(client, proxy, reply);
  }

  MakeClientGrabImpervious(client);
  proxy->fd = ClientConnectionNumber(client);
  if (opts.streamOpts.init) {
    proxy->compHandle = opts.streamOpts.init(proxy->fd, opts.streamOpts.level);
    if (!proxy->compHandle) {
      MakeClientGrabPervious(client);
      return FailStart(client, proxy, reply);
    }
  }
  proxy->streamOpts = opts.streamOpts;
  proxy->head = proxy->tail = nullptr;
  proxy->olast_id = 0;
  if (!CopyMethods(proxy, opts) || !LbxInitClient(proxy, client, 0)) {
    MakeClientGrabPervious(client);
    return FailStart(client, proxy, reply);
  }
  proxy->dosquishing = opts.squish;
  proxy->useTags = opts.useTags;

  const int replyBytes = std::max(32, optLength + 8);
  reply[0] = X_Reply;
  reply[1] = static_cast<uint8_t>(opts.nopts);
  uint16_t sequence = static_cast<uint16_t>(client->sequence);
  uint32_t length = static_cast<uint32_t>((replyBytes - 32 + 3) / 4);
  if (client->swapped) {
    sequence = Swap16(sequence);
    length = Swap32(length);
  }
  std::memcpy(reply + 2, &sequence, 2);
  std::memcpy(reply + 4, &length, 4);
  // Written while the connection is still ordinary: the reply leaves
  // uncompressed, and the proxy starts its stream after reading it.
  WriteToClient(client, replyBytes, reply);
  Xfree(reply);

  LbxProxyConnection(client, proxy);
  proxy->curRecv = proxy->curDix = proxy->lbxClients[0];
  if (proxy->compHandle && lbxCompressWorkProcCount++ == 0) QueueWorkProc(LbxCheckCompressInput, nullptr, nullptr);
  return Success;
}

LbxClientPtr LbxInitClient(LbxProxyPtr proxy, ClientPtr client, uint32_t id) {
  int slot = 0;
  while (slot < kLbxMaxClientsPerProxy && proxy->lbxClients[slot]) slot++;
  if (slot == kLbxMaxClientsPerProxy) return nullptr;
  auto* lc = static_cast<LbxClientPtr>(Xcalloc(sizeof(LbxClientRecord)));
  if (!lc) return nullptr;
  lc->id = id;
  lc->client = client;
  lc->proxy = proxy;
  client->readRequest = LbxReadRequestFromClient;
  lbxClients[client->index] = lc;
  proxy->lbxClients[slot] = lc;
  if (slot > proxy->maxIndex) proxy->maxIndex = slot;
  proxy->numClients++;
  return lc;
}

int ProcLbxNewClient(ClientPtr client) {
  auto* stuff = RequestAtLeast<xLbxValueReq>(client);
  if (!stuff) return BadLength;
  LbxProxyPtr proxy = LbxProxy(client);
  const uint32_t id = stuff->value;
  if (!proxy || id == 0) return Refuse(client, BadLbxClientCode, id);
  for (int i = 1; i <= proxy->maxIndex; i++)
    if (proxy->lbxClients[i] && proxy->lbxClients[i]->id == id) return Refuse(client, BadLbxClientCode, id);
  if (proxy->numClients >= kLbxMaxClientsPerProxy) return BadAlloc;
  // A proxy whose connection already failed takes no one in.
  if (!client->connection || client->connection->fd < 0) return BadAlloc;

  const int length = static_cast<int>(client->requestLength * 4 - sizeof(xLbxValueReq));
  std::vector<uint8_t> prefix(client->requestBuffer + sizeof(xLbxValueReq),
                              client->requestBuffer + sizeof(xLbxValueReq) + length);
  ClientPtr newClient = AllocLbxClientConnection(client, proxy);
  if (!newClient) return BadAlloc;
  newClient->requestVector = LbxInitialVector;
  LbxClientPtr lc = LbxInitClient(proxy, newClient, id);
  if (!lc || !AppendFakeRequest(newClient, prefix.data(), length)) {
    CloseDownClient(newClient);
    return BadAlloc;
  }
  lc->reqs_pending++;
  LbxWaitForUnblocked(newClient);
  return Success;
}

int ProcLbxEstablishConnection(ClientPtr client) {
  struct SetupReq {
    xReq header;
    xConnClientPrefix prefix;
  };
  static_assert(sizeof(SetupReq) == 16);
  auto* stuff = RequestAtLeast<SetupReq>(client);
  if (!stuff) {
    MarkClientException(client);
    return client->closeException;
  }
  const xConnClientPrefix* prefix = &stuff->prefix;
  const uint64_t nameBytes = prefix->nbytesAuthProto;
  const uint64_t dataBytes = prefix->nbytesAuthString;
  const uint64_t padded = ((nameBytes + 3) & ~uint64_t{3}) + ((dataBytes + 3) & ~uint64_t{3});
  if (RequestTailBytes<SetupReq>(client) < padded) {
    MarkClientException(client);
    return client->closeException;
  }
  const char* authName = reinterpret_cast<const char*>(RequestTail(stuff));
  const char* authData = authName + ((nameBytes + 3) & ~uint64_t{3});
  const char* reason;
  if (prefix->majorVersion != X_PROTOCOL || prefix->minorVersion != X_PROTOCOL_REVISION)
    reason = "Protocol version mismatch";
  else
    reason = ClientAuthorized(client, static_cast<unsigned>(nameBytes), authName, static_cast<unsigned>(dataBytes),
                              authData);
  if (client->state == ClientStateCheckingSecurity || client->state == ClientStateAuthenticating) {
    client->closeException = -1;
    return -1;
  }
  return LbxSendConnSetup(client, reason);
}

int LbxSendConnSetup(ClientPtr client, const char* reason) {
  LbxProxyPtr proxy = LbxProxy(client);
  if (!proxy) return BadImplementation;
  if (reason) {
    SendConnSetup(client, reason);
    LbxForceOutput(proxy);
    return client->closeException;
  }
  IncrementClientCount();
  client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
  client->sequence = 0;

  std::vector<uint32_t> words{client->resourceBase};
  xLbxConnSetupPrefix csp{};
  csp.success = 1;
  csp.majorVersion = connSetupPrefix.majorVersion;
  csp.minorVersion = connSetupPrefix.minorVersion;
  csp.tag = 0;
  const int numScreens = screenInfo.numScreens;
  if (!client->appGroup) {
    csp.changeType = 1;
    for (int i = 0; i < numScreens; i++) words.push_back(RootInputMask(i));
  } else {
    csp.changeType = 2;
    uint32_t delta[5] = {};
    XagGetDeltaInfo(client, delta);
    words.insert(words.end(), delta, delta + 5);
    uint32_t mask = 0;
    for (int i = 0; i < numScreens; i++)
      if (DrawablePtr root = RootDrawable(i); root && root->id == delta[0]) mask = RootInputMask(i);
    words.push_back(mask);
    // The screens past the video screens: none in this server.
  }
  csp.length = static_cast<uint16_t>(words.size() + 1);
  const uint16_t clientOrderLength = csp.length;
  ClientPtr pc = LbxProxyClient(proxy);
  // The length stays in the proxy connection's order: the proxy reads it.
  if (pc && pc->swapped) csp.length = Swap16(csp.length);
  if (client->swapped) {
    LbxWriteSConnSetupPrefix(client, &csp);
    for (uint32_t& w : words) w = Swap32(w);
  } else {
    WriteToClient(client, sizeof csp, &csp);
  }
  WriteToClient(client, static_cast<int>(words.size() * 4), words.data());
  LbxForceOutput(proxy);
  client->state = ClientStateRunning;
  if (ClientStateCallback) {
    xLbxConnSetupPrefix shown = csp;
    shown.length = clientOrderLength;
    if (client->swapped) shown.length = Swap16(shown.length);
    ClientStateInfo info{client, &shown, ConnectionInfo};
    CallCallbacks(&ClientStateCallback, &info);
  }
  return client->closeException;
}

void LbxCloseClient(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return;
  const uint32_t id = lc->id;
  LbxProxyPtr proxy = lc->proxy;
  LbxFreeClient(client);
  if (id != 0) {
    ClientPtr pc = LbxProxyClient(proxy);
    if (pc && !pc->gone) {
      SendProxyEvent32(proxy, LbxCloseEvent, static_cast<uint16_t>(pc->sequence), id);
      LbxForceOutput(proxy);
    }
    return;
  }
  isItTimeToYield = true;
  CloseDownFileDescriptor(client);
  if (ProxyIsLive(proxy)) LbxShutdownProxy(proxy);
}

void LbxFreeClient(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return;
  LbxProxyPtr proxy = lc->proxy;
  LbxClientPtr own = proxy->lbxClients[0];
  if (lc != own) {
    if (proxy->curRecv == lc) {
      proxy->curRecv = nullptr;
      if (own) LbxSwitchTo(proxy, own, false);
    }
    if (proxy->curDix == lc) {
      LbxClientPtr next = proxy->curRecv && !proxy->curRecv->client->gone ? proxy->curRecv : own;
      if (next) LbxSwitchTo(proxy, next, false);
      else proxy->curDix = nullptr;
    }
  } else {
    if (proxy->curRecv == lc) proxy->curRecv = nullptr;
    if (proxy->curDix == lc) proxy->curDix = nullptr;
  }
  proxy->numClients--;
  lbxClients[client->index] = nullptr;
  for (int i = 0; i <= proxy->maxIndex; i++)
    if (proxy->lbxClients[i] == lc) proxy->lbxClients[i] = nullptr;
  while (proxy->maxIndex > 0 && !proxy->lbxClients[proxy->maxIndex]) proxy->maxIndex--;
  Xfree(lc->textbuf);
  client->readRequest = StandardReadRequestFromClient;
  Xfree(lc);
}

int ProcLbxStopProxy(ClientPtr client) {
  if (client->requestLength != 1) return BadLength;
  LbxClientPtr lc = LbxClient(client);
  if (!lc || lc->id != 0) return BadLbxClientCode;
  LbxProxyPtr proxy = lc->proxy;
  // What is queued for the proxy goes out first; its connection then
  // carries only its own requests and answers again.
  LbxFlushClient(client, client->connection, nullptr, 0);
  LbxFreeClient(client);
  LbxShutdownProxy(proxy);
  LbxPlainConnection(client);
  return Success;
}

void LbxShutdownProxy(LbxProxyPtr proxy) {
  if (!ProxyIsLive(proxy)) return;
  // The colormaps it holds go back while it is still a live grabber, so
  // that the clients stalled on them run.
  while (ColormapRec* map = proxy->grabbedCmaps) {
    LbxReleaseCmap(map, false);
    if (proxy->grabbedCmaps == map) break;  // not a grab of ours after all
  }
  UnlinkProxy(proxy);
  if (proxy->compHandle) lbxCompressWorkProcCount--;
  std::vector<ClientPtr> behind;
  for (int i = 0; i <= proxy->maxIndex; i++)
    if (proxy->lbxClients[i] && !proxy->lbxClients[i]->client->gone) behind.push_back(proxy->lbxClients[i]->client);
  for (ClientPtr c : behind)
    if (LbxClient(c) && LbxClient(c)->proxy == proxy && !c->gone) CloseDownClient(c);
  LbxFlushTags(proxy);
  LbxFreeProxy(proxy);
}

void LbxFreeProxy(LbxProxyPtr proxy) {
  LBXFreeDeltaCache(&proxy->indeltas);
  LBXFreeDeltaCache(&proxy->outdeltas);
  LbxFreeOsBuffers(proxy);
  Xfree(proxy->tempDeltaBuf);
  Xfree(proxy->tempEventBuf);
  Xfree(proxy->oDeltaBuf);
  if (proxy->compHandle && proxy->streamOpts.free) proxy->streamOpts.free(proxy->compHandle);
  Xfree(proxy->bitmapCompMethods);
  Xfree(proxy->pixmapCompMethods);
  for (int* depths : proxy->pixmapCompDepths) Xfree(depths);
  UnlinkProxy(proxy);
  if (!proxyList) DeleteCallback(&ReplyCallback, LbxReplyCallback, nullptr);
  Xfree(proxy);
}

bool LbxCheckCompressInput(ClientPtr, void*) {
  if (lbxCompressWorkProcCount <= 0) return true;
  for (LbxProxyPtr p = proxyList; p; p = p->next) {
    ClientPtr pc = LbxProxyClient(p);
    if (p->compHandle && pc && p->streamOpts.inputAvail && p->streamOpts.inputAvail(p->fd))
      AvailableClientInput(pc);
  }
  return false;
}

bool LbxWaitForUngrab(ClientPtr client, void*) {
  LbxProxyPtr proxy = LbxProxy(client);
  if (client->gone || !proxy) return true;
  if (GrabInProgress) return false;
  proxy->grabClient = 0;
  SendProxyEvent32(proxy, LbxListenToAll, 0, 0);
  LbxForceOutput(proxy);
  return true;
}

void LbxSendGrabNotice(LbxProxyPtr proxy, int grabber) {
  LbxClientPtr g = grabber > 0 && grabber < MAXCLIENTS ? lbxClients[grabber] : nullptr;
  const uint32_t who = g && g->proxy == proxy ? g->id : 0xFFFFFFFFu;
  SendProxyEvent32(proxy, LbxListenToOne, 0, who);
  LbxForceOutput(proxy);
}

// LBX connection I/O: a proxy's own connection and every client behind it
// share the proxy's descriptor. Each client's output gathers in its own
// buffer and joins the proxy's queue with a switch event wherever the
// client changes; the queue is written to the proxy's socket, through the
// stream compressor when one was negotiated. Requests for a client that may
// not run yet wait in that client's own input.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <vector>

#include "dix/dispatch.h"
#include "extensions/lbx/lbxserve.h"
#include "os/os.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "proto/swaplayout.h"

namespace {

// Holds a finished large request's buffer so that the core's next read
// releases it once the request has been dispatched.
ClientConnection lbxAvailableInput;

long LbxStreamRead(ClientConnection* oc, uint8_t* buffer, int size) {
  auto* proxy = static_cast<LbxProxyPtr>(oc->proxy);
  if (!proxy || !proxy->compHandle || !proxy->streamOpts.read) {
    errno = EBADF;
    return -1;
  }
  return proxy->streamOpts.read(oc->fd, buffer, static_cast<size_t>(size));
}

void RecycleOutput(ClientOutputBuffer* oco) {
  if (oco->size <= OUTBUFWATERMARK && !FreeOutputs) {
    oco->count = 0;
    oco->start = 0;
    oco->nocompress = 0;
    oco->next = nullptr;
    FreeOutputs = oco;
  } else {
    Xfree(oco->buf);
    Xfree(oco);
  }
}

// The waiting bytes start the buffer: the queue and the re-encoder see
// buf[0, count).
void Normalise(ClientOutputBuffer* oco) {
  if (oco->start) {
    std::memmove(oco->buf, oco->buf + oco->start, oco->count);
    oco->start = 0;
  }
}

ClientOutputBuffer* NewOutput(int size) {
  if (size <= OUTBUFSIZE) {
    if (ClientOutputBuffer* oco = FreeOutputs) {
      FreeOutputs = oco->next;
      oco->next = nullptr;
      oco->count = 0;
      oco->start = 0;
      oco->nocompress = 0;
      return oco;
    }
    return AllocateOutputBuffer();
  }
  auto* oco = static_cast<ClientOutputBuffer*>(Xalloc(sizeof(ClientOutputBuffer)));
  if (!oco) return nullptr;
  oco->buf = static_cast<uint8_t*>(Xalloc(size));
  if (!oco->buf) {
    Xfree(oco);
    return nullptr;
  }
  oco->next = nullptr;
  oco->size = size;
  oco->count = 0;
  oco->nocompress = 0;
  oco->start = 0;
  oco->lastProgress = 0;
  return oco;
}

void Enqueue(LbxProxyPtr proxy, ClientOutputBuffer* oco) {
  oco->next = nullptr;
  if (proxy->tail) {
    proxy->tail->next = oco;
  } else {
    proxy->head = oco;
    oco->lastProgress = GetTimeInMillis();
  }
  proxy->tail = oco;
}

// Detaches the connection's pending output and queues it.
void ForceClientOutput(LbxProxyPtr proxy, ClientPtr client) {
  ClientConnection* oc = client->connection;
  if (!oc || !oc->output) return;
  ClientOutputBuffer* oco = oc->output;
  oc->output = nullptr;
  if (oco->count)
    LbxAppendOutput(proxy, client, oco);
  else
    RecycleOutput(oco);
}

// A client behind the proxy only stops being read; the proxy's own
// connection, which carries the others, stops being read at all, as any
// ignored socket does.
bool IgnoreHook(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return !client->connection->trans_conn;
  lc->ignored = true;
  return lc->id != 0;
}

bool AttendHook(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return !client->connection->trans_conn;
  lc->ignored = false;
  if (lc->reqs_pending) LbxWaitForUnblocked(client);
  return lc->id != 0;
}

// The current request goes back to the client's own input when it did not
// come from there (it was read off the proxy's connection).
bool ResetHook(ClientPtr client) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc) return false;
  LbxSetForBlock(lc);
  ClientConnection* oc = client->connection;
  const ClientInputBuffer* oci = oc->input;
  const uint8_t* req = client->requestBuffer;
  const bool own = oci && req >= oci->buffer && req < oci->buffer + oci->bufcnt;
  if (own) return false;
  const uint32_t units = client->requestLength;
  if (units == 0 || units > 0xFFFF) return true;
  std::vector<uint8_t> copy(req, req + 4 * size_t{units});
  const auto len16 = static_cast<uint16_t>(units);
  const uint16_t field = client->swapped ? Swap16(len16) : len16;
  std::memcpy(copy.data() + 2, &field, 2);
  if (!AppendFakeRequest(client, copy.data(), static_cast<int>(copy.size()))) MarkClientException(client);
  return true;
}

ClientPtr CarrierHook(ClientPtr client) {
  LbxProxyPtr proxy = LbxProxy(client);
  if (!proxy && client->connection) proxy = static_cast<LbxProxyPtr>(client->connection->proxy);
  return proxy ? LbxProxyClient(proxy) : nullptr;
}

const ProxiedConnectionHooks lbxHooks{IgnoreHook, AttendHook, ResetHook, CarrierHook};

}  // namespace

void LbxInstallConnectionHooks() { ProxiedConnections = &lbxHooks; }

ClientPtr AllocLbxClientConnection(ClientPtr proxyClient, LbxProxyPtr proxy) {
  return AllocNewConnection(nullptr, proxyClient->connection->fd, GetTimeInMillis(), LbxFlushClient, LbxCloseClient,
                            proxy);
}

void LbxProxyConnection(ClientPtr client, LbxProxyPtr proxy) {
  ClientConnection* oc = client->connection;
  StopReadAhead(client);
  if (oc->output && oc->output->count) oc->Flush(client, oc, nullptr, 0);
  oc->proxy = proxy;
  oc->Flush = LbxFlushClient;
  oc->Close = LbxCloseClient;
  if (proxy->compHandle) oc->Read = LbxStreamRead;
  // Bytes that arrived behind StartProxy already belong to the stream.
  ClientInputBuffer* oci = oc->input;
  if (oci && proxy->compHandle && proxy->streamOpts.stuffInput) {
    uint8_t* end = oci->bufptr + oci->lenLastReq;
    const int64_t rest = oci->buffer + oci->bufcnt - end;
    if (rest > 0) {
      proxy->streamOpts.stuffInput(oc->fd, end, static_cast<size_t>(rest));
      oci->bufcnt = static_cast<int>(end - oci->buffer);
      AvailableClientInput(client);
    }
    AvailableInput = oc;
  }
}

void LbxPlainConnection(ClientPtr client) {
  ClientConnection* oc = client->connection;
  if (!oc) return;
  oc->proxy = nullptr;
  oc->Flush = StandardFlushClient;
  oc->Close = CloseDownFileDescriptor;
  oc->Read = nullptr;
  if (oc->fd >= 0 && oc->fd <= lastfdesc && ConnectionTranslation) ConnectionTranslation[oc->fd] = client->index;
}

void SwitchClientInput(ClientPtr client, bool pending) {
  ClientConnection* oc = client->connection;
  if (!oc || oc->fd < 0 || oc->fd > lastfdesc) return;
  ConnectionTranslation[oc->fd] = client->index;
  if (pending) {
    FdSetAdd(ClientsWithInput, oc->fd);
  } else {
    isItTimeToYield = true;
    timesThisConnection = 0;
  }
}

void LbxSwitchTo(LbxProxyPtr proxy, LbxClientPtr lc, bool pending) {
  proxy->curDix = lc;
  SwitchClientInput(lc->client, pending || LbxProxyHasInput(proxy));
}

bool LbxProxyHasInput(LbxProxyPtr proxy) {
  ClientPtr pc = LbxProxyClient(proxy);
  if (!pc || !pc->connection) return false;
  if (proxy->compHandle && proxy->streamOpts.inputAvail && proxy->streamOpts.inputAvail(proxy->fd)) return true;
  const ClientInputBuffer* oci = pc->connection->input;
  if (!oci) return false;
  const uint8_t* next = oci->bufptr + oci->lenLastReq;
  const int64_t rest = oci->buffer + oci->bufcnt - next;
  if (rest < 4) return false;
  const uint32_t units = RequestLength16(next, pc);
  return units == 0 || rest >= 4ll * units;
}

void AvailableClientInput(ClientPtr client) {
  ClientConnection* oc = client->connection;
  if (oc && oc->fd >= 0 && FdSetHas(AllSockets, oc->fd)) FdSetAdd(ClientsWithInput, oc->fd);
}

int AppendFakeRequest(ClientPtr client, const uint8_t* data, int count) {
  ClientConnection* oc = client->connection;
  if (count < 0) return 0;
  StopReadAhead(client);
  ClientInputBuffer* oci = oc->input;
  if (!oci) {
    oci = FreeInputs;
    if (oci) {
      FreeInputs = oci->next;
      oci->next = nullptr;
    } else {
      oci = AllocateInputBuffer();
      if (!oci) return 0;
    }
    oc->input = oci;
  } else if (AvailableInput == oc) {
    AvailableInput = nullptr;
  }
  oci->bufptr += oci->lenLastReq;
  oci->lenLastReq = 0;
  const int64_t unread = oci->bufcnt - (oci->bufptr - oci->buffer);
  const int64_t need = unread + count;
  if (need > INT32_MAX) return 0;
  if (need > oci->size) {
    const auto offset = oci->bufptr - oci->buffer;
    auto* grown = static_cast<uint8_t*>(Xrealloc(oci->buffer, static_cast<long>(need)));
    if (!grown) return 0;
    oci->buffer = grown;
    oci->bufptr = grown + offset;
    oci->size = static_cast<int>(need);
  }
  if (oci->bufcnt + int64_t{count} > oci->size) {
    std::memmove(oci->buffer, oci->bufptr, static_cast<size_t>(unread));
    oci->bufptr = oci->buffer;
    oci->bufcnt = static_cast<int>(unread);
  }
  if (count) std::memcpy(oci->buffer + oci->bufcnt, data, static_cast<size_t>(count));
  oci->bufcnt += count;
  const int64_t held = unread + count;
  if (held > 3 && held >= 4ll * RequestLength16(oci->bufptr, client)) {
    FdSetAdd(ClientsWithInput, oc->fd);
  } else {
    isItTimeToYield = true;
    timesThisConnection = 0;
    FdSetRemove(ClientsWithInput, oc->fd);
  }
  return 1;
}

int AllocateLargeReqBuffer(ClientPtr client, int total) {
  ClientConnection* oc = client->connection;
  if (total < 0) return 0;
  ClientInputBuffer* lr = oc->largereq;
  if (!lr) {
    lr = FreeInputs;
    if (lr) {
      FreeInputs = lr->next;
    } else {
      lr = static_cast<ClientInputBuffer*>(Xcalloc(sizeof(ClientInputBuffer)));
      if (!lr) return 0;
    }
    lr->next = nullptr;
  }
  const int want = std::max(BUFSIZE, total);
  if (lr->size < want) {
    auto* grown = static_cast<uint8_t*>(Xrealloc(lr->buffer, want));
    if (!grown) {
      Xfree(lr->buffer);
      Xfree(lr);
      oc->largereq = nullptr;
      return 0;
    }
    lr->buffer = grown;
    lr->size = want;
  }
  lr->bufptr = lr->buffer;
  lr->bufcnt = 0;
  lr->lenLastReq = total;  // the length expected
  lr->smallReads = 0;
  oc->largereq = lr;
  return 1;
}

int AddToLargeReqBuffer(ClientPtr client, const uint8_t* data, int bytes) {
  ClientInputBuffer* lr = client->connection->largereq;
  if (!lr || bytes < 0 || int64_t{lr->bufcnt} + bytes > lr->lenLastReq) return 0;
  std::memcpy(lr->buffer + lr->bufcnt, data, static_cast<size_t>(bytes));
  lr->bufcnt += bytes;
  return 1;
}

int PrepareLargeReqBuffer(ClientPtr client) {
  ClientConnection* oc = client->connection;
  ClientInputBuffer* lr = oc->largereq;
  oc->largereq = nullptr;
  if (!lr) return static_cast<int>(client->requestLength << 2);
  if (lr->bufcnt == lr->lenLastReq && lr->bufcnt >= 4) {
    client->requestBuffer = lr->buffer;
    client->requestLength = static_cast<uint32_t>(lr->bufcnt) >> 2;
    lr->bufcnt = 0;
    lr->lenLastReq = 0;
    lr->bufptr = lr->buffer;
    if (AvailableInput && AvailableInput->input) {
      ClientInputBuffer* aci = AvailableInput->input;
      if (aci->size > BUFWATERMARK) {
        Xfree(aci->buffer);
        Xfree(aci);
      } else {
        aci->next = FreeInputs;
        FreeInputs = aci;
      }
      AvailableInput->input = nullptr;
    }
    lbxAvailableInput.input = lr;
    AvailableInput = &lbxAvailableInput;
  } else {
    Xfree(lr->buffer);
    Xfree(lr);
  }
  return static_cast<int>(client->requestLength << 2);
}

int LbxClientOutput(ClientPtr client, ClientConnection* oc, const void* data, int count, bool nocompress) {
  auto* proxy = static_cast<LbxProxyPtr>(oc->proxy);
  if (oc->output) {
    ClientOutputBuffer* pending = oc->output;
    oc->output = nullptr;
    if (!pending->count) {
      RecycleOutput(pending);
    } else if (!LbxAppendOutput(proxy, client, pending)) {
      return -1;
    }
  }
  if (count == 0) return 0;
  if (count < 0) return -1;
  NewOutputPending = true;
  FdSetAdd(OutputPending, oc->fd);
  const int rounded = (count + 3) & ~3;
  ClientOutputBuffer* oco = NewOutput(std::max(OUTBUFSIZE, rounded));
  if (!oco) {
    MarkClientException(client);
    return -1;
  }
  std::memcpy(oco->buf, data, static_cast<size_t>(count));
  std::memset(oco->buf + count, 0, static_cast<size_t>(rounded - count));
  oco->count = rounded;
  oco->nocompress = nocompress;
  if (!nocompress && oco->count < oco->size) {
    oc->output = oco;
  } else if (!LbxAppendOutput(proxy, client, oco)) {
    return -1;
  }
  return count;
}

int UncompressedWriteToClient(ClientPtr client, int count, const void* data) {
  ClientConnection* oc = client->connection;
  if (!oc || !oc->proxy || !LbxClient(client)) return WriteToClient(client, count, data);
  return LbxClientOutput(client, oc, data, count, true);
}

int LbxAppendOutput(LbxProxyPtr proxy, ClientPtr client, ClientOutputBuffer* oco) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc || !proxy) {
    Xfree(oco->buf);
    Xfree(oco);
    return 1;
  }
  Normalise(oco);
  ClientOutputBuffer* tail = proxy->tail;
  int lastCount = tail ? tail->count : 0;
  LbxReencodeOutput(client, tail ? tail->buf : nullptr, &lastCount, oco->buf, &oco->count);
  if (tail) tail->count = lastCount;
  if (oco->count == 0) {
    RecycleOutput(oco);
    return 1;
  }
  if (static_cast<int>(lc->id) != proxy->olast_id && proxy->lbxClients[0]) {
    ClientPtr pc = LbxProxyClient(proxy);
    uint8_t ev[8] = {static_cast<uint8_t>(LbxEventCode), LbxSwitchEvent, 0, 0};
    uint32_t id = lc->id;
    if (pc && pc->swapped) id = Swap32(id);
    std::memcpy(ev + 4, &id, 4);
    if (tail && !tail->nocompress && tail->size - tail->count >= 8) {
      std::memcpy(tail->buf + tail->count, ev, 8);
      tail->count += 8;
    } else {
      ClientOutputBuffer* sw = NewOutput(OUTBUFSIZE);
      if (!sw) {
        MarkClientException(client);
        RecycleOutput(oco);
        return 0;
      }
      std::memcpy(sw->buf, ev, 8);
      sw->count = 8;
      Enqueue(proxy, sw);
    }
    proxy->olast_id = static_cast<int>(lc->id);
  }
  Enqueue(proxy, oco);
  return 1;
}

void LbxForceOutput(LbxProxyPtr proxy) {
  if (!proxy) return;
  for (int i = proxy->maxIndex; i >= 0; i--)
    if (LbxClientPtr lc = proxy->lbxClients[i]) ForceClientOutput(proxy, lc->client);
}

void LbxSendProxyEvent(LbxProxyPtr proxy, const uint8_t* event, int length) {
  ClientPtr pc = LbxProxyClient(proxy);
  if (!pc || pc->gone || !pc->connection) return;
  WriteToClient(pc, length, event);
}

int LbxWrite(LbxProxyPtr proxy, const uint8_t* data, int count) {
  ClientPtr pc = LbxProxyClient(proxy);
  TransportConnection* trans = pc && pc->connection ? pc->connection->trans_conn : nullptr;
  int written = 0;
  int attempt = count;
  while (written < count) {
    iovec iov{const_cast<uint8_t*>(data + written), static_cast<size_t>(attempt)};
    errno = 0;
    long n;
    if (proxy->compHandle)
      n = proxy->streamOpts.writeV(proxy->fd, &iov, 1);
    else if (trans)
      n = _XSERVTransWritev(trans, &iov, 1);
    else
      return -1;
    if (n >= 0) {
      written += static_cast<int>(n);
      attempt = count - written;
      if (n == 0) break;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == EMSGSIZE && attempt > 1) {
      attempt >>= 1;
      continue;
    }
    if (errno == EMSGSIZE) break;
    return -1;
  }
  return written;
}

namespace {

void NotWriteBlocked(int fd) {
  if (fd >= 0 && FdSetHas(ClientsWriteBlocked, fd)) {
    FdSetRemove(ClientsWriteBlocked, fd);
    if (!FdSetAny(ClientsWriteBlocked)) AnyClientsWriteBlocked = false;
  }
}

// A write to the proxy failed: it has closed, or stopped reading. The
// requests it sent before that may still wait in the socket or in the
// input buffer (the values it owed the server, sent as it stopped), so the
// connection is not dropped here: it is read on until its end, and whatever
// is written to it from now on is thrown away.
void LbxOutputGone(LbxProxyPtr proxy) {
  proxy->outputGone = true;
  LbxFreeOsBuffers(proxy);
  NotWriteBlocked(proxy->fd);
}

}  // namespace

int LbxFlushClient(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount) {
  auto* proxy = static_cast<LbxProxyPtr>(oc->proxy);
  if (!proxy) return StandardFlushClient(client, oc, extra, extraCount);
  if (extra && extraCount) LbxClientOutput(client, oc, extra, extraCount, false);
  ClientPtr pc = LbxProxyClient(proxy);
  if (!pc || !pc->connection) return extraCount;
  LbxForceOutput(proxy);
  if (proxy->outputGone) {
    LbxFreeOsBuffers(proxy);
    return extraCount;
  }
  const bool compressed = proxy->compHandle != nullptr;
  while (ClientOutputBuffer* oco = proxy->head) {
    if (compressed && oco->nocompress && proxy->streamOpts.compressOff) proxy->streamOpts.compressOff(proxy->fd);
    const int n = LbxWrite(proxy, oco->buf, oco->count);
    if (compressed && oco->nocompress && proxy->streamOpts.compressOn) proxy->streamOpts.compressOn(proxy->fd);
    if (n < 0) {
      LbxOutputGone(proxy);
      return extraCount;
    }
    if (n < oco->count) {
      if (n > 0) {
        std::memmove(oco->buf, oco->buf + n, static_cast<size_t>(oco->count - n));
        oco->count -= n;
        oco->lastProgress = GetTimeInMillis();
      }
      break;
    }
    proxy->head = oco->next;
    if (!proxy->head) proxy->tail = nullptr;
    else proxy->head->lastProgress = GetTimeInMillis();
    RecycleOutput(oco);
  }
  const int fd = proxy->fd;
  // The stream keeps what the socket would not take: a socket that takes
  // nothing at all answers EAGAIN, and what is held then must wait for the
  // socket to drain just as a partly written packet does.
  bool held = false;
  if (compressed && proxy->streamOpts.flush) {
    errno = 0;
    const ssize_t left = proxy->streamOpts.flush(fd);
    if (left < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      LbxOutputGone(proxy);
      return extraCount;
    }
    held = left != 0;
  }
  if (held || proxy->head) {
    if (proxy->head) {
      // A proxy that stops reading owes what any client may owe.
      int64_t queued = 0;
      for (ClientOutputBuffer* b = proxy->head; b; b = b->next) queued += b->count;
      if (OutputOverCap(proxy->head, queued)) {
        ConnectionLost(pc);
        return -1;
      }
    }
    if (fd >= 0) {
      FdSetAdd(ClientsWriteBlocked, fd);
      AnyClientsWriteBlocked = true;
    }
  } else {
    NotWriteBlocked(fd);
  }
  return extraCount;
}

void LbxFreeOsBuffers(LbxProxyPtr proxy) {
  while (ClientOutputBuffer* oco = proxy->head) {
    proxy->head = oco->next;
    Xfree(oco->buf);
    Xfree(oco);
  }
  proxy->tail = nullptr;
}

// Reading whole requests out of a client's socket.
#include "os/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/connection.h"
#include "dix/dispatch.h"
#include "os/os.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "proto/swaplayout.h"

ClientInputBuffer* FreeInputs;
ClientConnection* AvailableInput;
int timesThisConnection;
int maxRequestBytes = MAXBUFSIZE;
CallbackListPtr SkippedRequestsCallback;

namespace {

// Requests in a row from one connection before it yields (without the smart
// scheduler).
constexpr int MAX_TIMES_PER = 10;

// The 32-bit length that follows the header of a big request.
uint32_t Length32(const uint8_t* p, const ClientRecord* client) {
  uint32_t v;
  std::memcpy(&v, p + 4, 4);
  return client->swapped ? Swap32(v) : v;
}

void YieldNoInput(int fd) {
  isItTimeToYield = true;
  timesThisConnection = 0;
  FdSetRemove(ClientsWithInput, fd);
}

void Yield() {
  isItTimeToYield = true;
  timesThisConnection = 0;
}

// The connection must be closed; the dispatcher does it.
int GiveUp() {
  timesThisConnection = 0;
  return -1;
}

// Recycles (or frees) the input buffer that AvailableInput offered, unless
// it belongs to oc; either way nothing is offered any more.
void ReleaseAvailableInput(ClientConnection* oc) {
  if (!AvailableInput) return;
  if (AvailableInput != oc) {
    ClientInputBuffer* aci = AvailableInput->input;
    if (aci) {
      if (aci->size > BUFWATERMARK) {
        Xfree(aci->buffer);
        Xfree(aci);
      } else {
        aci->next = FreeInputs;
        FreeInputs = aci;
      }
      AvailableInput->input = nullptr;
    }
  }
  AvailableInput = nullptr;
}

ClientInputBuffer* TakeInputBuffer(ClientConnection* oc) {
  if (oc->input) return oc->input;
  ClientInputBuffer* oci = FreeInputs;
  if (oci) {
    FreeInputs = oci->next;
    oci->next = nullptr;
  } else {
    oci = AllocateInputBuffer();
    if (!oci) return nullptr;
  }
  oc->input = oci;
  return oci;
}

// What the request at p needs: needed bytes (0 for a zero length without
// big requests), the request length in units, and whether the header is
// still incomplete. False for a big request whose 32-bit length is below 2
// (it cannot even hold its own header).
struct RequestSize {
  uint64_t needed;
  uint32_t units;
  bool needHeader;
  bool moveHeader;
};
bool SizeOfRequest(const uint8_t* p, int64_t gotnow, const ClientRecord* client, RequestSize* out) {
  *out = RequestSize{4, 0, true, false};
  if (gotnow < 4) return true;
  out->needHeader = false;
  uint32_t len16 = RequestLength16(p, client);
  if (len16) {
    out->units = len16;
    out->needed = 4ull * len16;
  } else if (!client->bigRequests) {
    out->units = 0;
    out->needed = 0;
  } else {
    out->moveHeader = true;
    if (gotnow < 8) {
      out->units = 2;
      out->needed = 8;
      out->needHeader = true;
    } else {
      uint32_t len32 = Length32(p, client);
      if (len32 < 2) return false;
      out->units = len32;
      out->needed = 4ull * len32;
    }
  }
  return true;
}

// True when the bytes at p hold a whole request.
bool WholeRequestAt(const uint8_t* p, int64_t held, const ClientRecord* client) {
  if (held < 4) return false;
  uint32_t len16 = RequestLength16(p, client);
  if (len16) return held >= 4ll * len16;
  if (!client->bigRequests) return true;
  return held >= 8 && held >= 4ll * Length32(p, client);
}

// After a request of a connection has been handed out: what follows it in
// the buffer decides whether the client stays among those with input (and
// whether its empty buffer may be lent), and without the smart scheduler
// whether its turn ends.
inline void NoteWhatFollows(ClientPtr client, ClientConnection* oc, const uint8_t* next, int64_t rest) {
  if (rest == 0) AvailableInput = oc;
  if (rest != 0 && WholeRequestAt(next, rest, client)) {
    FdSetAdd(ClientsWithInput, oc->fd);
  } else {
    if (SmartScheduleDisable) Yield();
    FdSetRemove(ClientsWithInput, oc->fd);
  }
  if (SmartScheduleDisable && ++timesThisConnection >= MAX_TIMES_PER) Yield();
}

// Starts the read-ahead after a request handed out by the slow path. Without
// the smart scheduler every request goes through NoteWhatFollows, which
// counts the turn.
inline void ReadAhead(ClientPtr client, uint8_t* next, int64_t rest) {
  client->readAheadBytes = 0;
  // A multiplexed connection's requests each go through its own reader,
  // which decides whose they are.
  if (!SmartScheduleDisable && !client->connection->proxy) RememberWholeRequest(client, next, rest);
}

// While the read-ahead holds a request, the input buffer's record may still
// describe an earlier one: the current request runs from the client's
// requestBuffer to the read-ahead. Brings the record up to date and stops
// the read-ahead, for whatever is about to move the buffer's contents.
void SyncReadAhead(ClientPtr client) {
  if (!client->readAheadBytes) return;
  ClientInputBuffer* oci = client->connection->input;
  oci->bufptr = client->requestBuffer;
  oci->lenLastReq = static_cast<int>(client->readAhead - client->requestBuffer);
}

[[gnu::noinline]] int ReadRequestSlowly(ClientPtr client);

// After a request longer than any the default limit allows: its room is
// given back at once rather than kept for the next one, as a buffer of
// image size is (only a raised limit lets a buffer grow this far, and a
// client should not hold hundreds of MiB between requests). The bytes
// that followed the request (gotnow of them) move to the front; the buffer
// keeps the normal size when they fit in it.
void GiveBackRoom(ClientInputBuffer* oci, int64_t gotnow) {
  if (gotnow > 0 && oci->bufptr != oci->buffer) std::memmove(oci->buffer, oci->bufptr, gotnow);
  const int64_t size = gotnow <= BUFSIZE ? BUFSIZE : gotnow <= STREAMBUFSIZE ? STREAMBUFSIZE : gotnow;
  oci->bufptr = oci->buffer;
  oci->bufcnt = static_cast<int>(gotnow);
  oci->smallReads = 0;
  if (size >= oci->size) return;
  // A failed shrink leaves the buffer as it was.
  if (auto* shrunk = static_cast<uint8_t*>(Xrealloc(oci->buffer, static_cast<long>(size)))) {
    oci->buffer = shrunk;
    oci->bufptr = shrunk;
    oci->size = static_cast<int>(size);
  }
}

}  // namespace

void StopReadAhead(ClientPtr client) {
  SyncReadAhead(client);
  client->readAheadBytes = 0;
}

void SetRequestLimit(uint32_t units) {
  maxRequestBytes = static_cast<int>(std::clamp<int64_t>(int64_t{units} * 4, MAXBUFSIZE, INT32_MAX & ~3));
}

ClientInputBuffer* AllocateInputBuffer() {
  auto* oci = static_cast<ClientInputBuffer*>(Xalloc(sizeof(ClientInputBuffer)));
  if (!oci) return nullptr;
  oci->buffer = static_cast<uint8_t*>(Xalloc(BUFSIZE));
  if (!oci->buffer) {
    Xfree(oci);
    return nullptr;
  }
  oci->next = nullptr;
  oci->size = BUFSIZE;
  oci->bufptr = oci->buffer;
  oci->bufcnt = 0;
  oci->lenLastReq = 0;
  oci->smallReads = 0;
  return oci;
}

int StandardReadRequestFromClient(ClientPtr client) {
  // The common case: the request was found whole when the one before it was
  // handed out. Nothing is decoded again, lent, taken, moved or read, and
  // the client stays among those with input.
  const int bytes = client->readAheadBytes;
  if (!bytes) return ReadRequestSlowly(client);
  if (client->swapped)
    HandOutReadAheadIn<true>(client, client->readAhead, bytes, client->readEnd);
  else
    HandOutReadAheadIn<false>(client, client->readAhead, bytes, client->readEnd);
  return bytes;
}

void ReadAheadEnds(ClientPtr client, uint8_t* next, int64_t rest) {
  SyncReadAhead(client);
  client->readAheadBytes = 0;
  NoteWhatFollows(client, client->connection, next, rest);
}

namespace {

// Everything else: an empty or partial buffer, a big request, a buffer lent
// to another connection.
int ReadRequestSlowly(ClientPtr client) {
  ClientConnection* oc = client->connection;
  int fd = oc->fd;
  StopReadAhead(client);
  ReleaseAvailableInput(oc);
  ClientInputBuffer* oci = TakeInputBuffer(oc);
  if (!oci) return GiveUp();

  const bool requestDone = oci->lenLastReq != 0;
  oci->bufptr += oci->lenLastReq;
  oci->lenLastReq = 0;
  int64_t gotnow = oci->bufcnt - (oci->bufptr - oci->buffer);
  if (requestDone && oci->size > MAXBUFSIZE) GiveBackRoom(oci, gotnow);

  RequestSize rs;
  if (!SizeOfRequest(oci->bufptr, gotnow, client, &rs)) return GiveUp();
  if (!rs.needHeader) client->requestLength = rs.units;
  else if (rs.moveHeader) client->requestLength = 2;

  if (static_cast<uint64_t>(gotnow) < rs.needed) {
    // Checked before anything is sized by it: the limit keeps every later
    // size within an int.
    if (!rs.needHeader && rs.needed > static_cast<uint64_t>(maxRequestBytes)) return GiveUp();
    int needed = static_cast<int>(rs.needed);
    if (gotnow == 0 || needed > oci->size - (oci->bufptr - oci->buffer)) {
      if (gotnow > 0 && oci->bufptr != oci->buffer) std::memmove(oci->buffer, oci->bufptr, gotnow);
      oci->bufptr = oci->buffer;
      oci->bufcnt = static_cast<int>(gotnow);
      // Room grows with what has arrived, not with what the header declares:
      // a header alone reserves nothing, however long the request says it
      // is. Doubling once the bytes fill half the buffer keeps the copies
      // in proportion to the request and the buffer within four times
      // what it holds, up to the request's own size.
      if (needed > oci->size && gotnow * 2 >= oci->size) {
        const int size = static_cast<int>(std::min<int64_t>(needed, 2 * int64_t{oci->size}));
        auto* grown = static_cast<uint8_t*>(Xrealloc(oci->buffer, size));
        if (!grown) return GiveUp();
        oci->buffer = grown;
        oci->bufptr = grown;
        oci->size = size;
      }
    }

    if (!oc->trans_conn && !oc->Read) return GiveUp();
    if (oc->drainedAt == WaitCount) {
      YieldNoInput(fd);
      return 0;
    }
    const int offered = oci->size - oci->bufcnt;
    uint8_t* room = oci->buffer + oci->bufcnt;
    int result = oc->Read ? static_cast<int>(oc->Read(oc, room, offered))
                          : _XSERVTransRead(oc->trans_conn, reinterpret_cast<char*>(room), offered);
    if (result <= 0) {
      if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        oc->drainedAt = WaitCount;
        YieldNoInput(fd);
        return 0;
      }
      return GiveUp();
    }
    // A read procedure may hold more than one read gives (a decoded
    // stream): only a transport's short read says it is drained.
    oc->drainedAt = result < offered && !oc->Read ? WaitCount : 0;
    oci->bufcnt += result;
    gotnow += result;

    // Give a large buffer back once it has held little for a while.
    const bool small = oci->bufcnt < BUFSIZE && rs.needed < static_cast<uint64_t>(BUFSIZE);
    oci->smallReads = small ? oci->smallReads + 1 : 0;
    if (oci->size > BUFWATERMARK && small && oci->smallReads >= SHRINKAFTERREADS) {
      auto offset = oci->bufptr - oci->buffer;
      auto* shrunk = static_cast<uint8_t*>(Xrealloc(oci->buffer, BUFSIZE));
      if (shrunk) {
        oci->buffer = shrunk;
        oci->bufptr = shrunk + offset;
        oci->size = BUFSIZE;
      }
    } else if (result == offered && oci->size < STREAMBUFSIZE) {
      // The read filled all the room: the client is streaming requests.
      // Larger reads take fewer system calls per request; the buffer is
      // shrunk again by the rule above once a read brings in little.
      auto offset = oci->bufptr - oci->buffer;
      auto* grown = static_cast<uint8_t*>(Xrealloc(oci->buffer, STREAMBUFSIZE));
      if (grown) {
        oci->buffer = grown;
        oci->bufptr = grown + offset;
        oci->size = STREAMBUFSIZE;
      }
    }
    if (rs.needHeader && static_cast<uint64_t>(gotnow) >= rs.needed) {
      if (!SizeOfRequest(oci->bufptr, gotnow, client, &rs)) return GiveUp();
      client->requestLength = rs.needHeader ? 2 : rs.units;
    }
    if (static_cast<uint64_t>(gotnow) < rs.needed) {
      YieldNoInput(fd);
      return 0;
    }
  }

  int needed = rs.needed ? static_cast<int>(rs.needed) : 4;
  oci->lenLastReq = needed;
  uint8_t* next = oci->bufptr + needed;
  client->readEnd = oci->buffer + oci->bufcnt;
  NoteWhatFollows(client, oc, next, gotnow - needed);
  ReadAhead(client, next, gotnow - needed);

  if (rs.moveHeader) {
    // Handlers see an ordinary 4-byte header followed by the data.
    std::memmove(oci->bufptr + 4, oci->bufptr, 4);
    oci->bufptr += 4;
    oci->lenLastReq -= 4;
    client->requestLength -= 1;
  }
  client->requestBuffer = oci->bufptr;
  return needed;
}

}  // namespace

bool InsertFakeRequest(ClientPtr client, const void* data, int count) {
  ClientConnection* oc = client->connection;
  if (count < 0) return false;
  StopReadAhead(client);
  ReleaseAvailableInput(oc);
  ClientInputBuffer* oci = TakeInputBuffer(oc);
  if (!oci) return false;

  oci->bufptr += oci->lenLastReq;
  oci->lenLastReq = 0;
  int gotnow = oci->bufcnt - static_cast<int>(oci->bufptr - oci->buffer);
  if (static_cast<int64_t>(gotnow) + count > oci->size) {
    auto offset = oci->bufptr - oci->buffer;
    auto* grown = static_cast<uint8_t*>(Xrealloc(oci->buffer, static_cast<long>(gotnow) + count));
    if (!grown) return false;
    oci->buffer = grown;
    oci->bufptr = grown + offset;
    oci->size = gotnow + count;
  }
  if (oci->bufptr - oci->buffer < count) {
    std::memmove(oci->buffer + count, oci->bufptr, gotnow);
    oci->bufptr = oci->buffer + count;
    oci->bufcnt = count + gotnow;
  }
  oci->bufptr -= count;
  std::memcpy(oci->bufptr, data, count);
  gotnow += count;
  if (gotnow >= 4 && static_cast<int64_t>(gotnow) >= 4ll * RequestLength16(oci->bufptr, client))
    FdSetAdd(ClientsWithInput, oc->fd);
  else
    YieldNoInput(oc->fd);
  return true;
}

void ResetCurrentRequest(ClientPtr client) {
  ClientConnection* oc = client->connection;
  StopReadAhead(client);
  if (oc->proxy && ProxiedConnections && ProxiedConnections->resetRequest(client)) return;
  ClientInputBuffer* oci = oc->input;
  int fd = oc->fd;
  if (!oci) {
    YieldNoInput(fd);
    return;
  }
  if (AvailableInput == oc) AvailableInput = nullptr;
  oci->lenLastReq = 0;
  int64_t gotnow = oci->bufcnt - (oci->bufptr - oci->buffer);
  if (gotnow < 4) {
    YieldNoInput(fd);
    return;
  }
  // The header is rebuilt from the decoded length, in the client's byte
  // order: a swapper has turned the length field into the server's order in
  // place, and a handler may have changed the length on purpose (it sets
  // the client's request length, which is what is read back).
  uint32_t units = client->requestLength;
  // Handed out from the 8-byte form: the header moved onto the first word of
  // the 32-bit length keeps its zero length field (zero in either order).
  uint16_t field16;
  std::memcpy(&field16, oci->bufptr + 2, 2);
  if (field16 == 0 && client->bigRequests && oci->bufptr - oci->buffer >= 4) {
    // Back to the 8-byte form. Handlers saw the length without the extra
    // length word; the restored request counts it again.
    oci->bufptr -= 4;
    std::memmove(oci->bufptr, oci->bufptr + 4, 4);
    const uint16_t zero = 0;
    std::memcpy(oci->bufptr + 2, &zero, 2);
    const uint32_t len32 = client->swapped ? Swap32(units + 1) : units + 1;
    std::memcpy(oci->bufptr + 4, &len32, 4);
    units += 1;
    gotnow += 4;
  } else {
    const auto len16 = static_cast<uint16_t>(units);
    const uint16_t field = client->swapped ? Swap16(len16) : len16;
    std::memcpy(oci->bufptr + 2, &field, 2);
  }
  if (gotnow >= 4ll * units) {
    if (FdSetHas(AllClients, fd))
      FdSetAdd(ClientsWithInput, fd);
    else
      FdSetAdd(IgnoredClientsWithInput, fd);
    Yield();
  } else {
    YieldNoInput(fd);
  }
}

const uint8_t* PeekNextRequest(const uint8_t* req, ClientPtr client) {
  ClientConnection* oc = client->connection;
  ClientInputBuffer* oci = oc ? oc->input : nullptr;
  if (!oci) return nullptr;
  // Offsets from the buffer start, so nothing points outside the buffer.
  int64_t offset;
  if (req) {
    uint32_t len16 = RequestLength16(req, client);
    int64_t bytes = len16 ? 4ll * len16 : 4ll * Length32(req, client);
    if (bytes < 4) return nullptr;
    offset = (req - oci->buffer) + bytes;
  } else {
    offset = (client->requestBuffer - oci->buffer) + 4ll * client->requestLength;
  }
  if (offset < 0 || offset > oci->bufcnt) return nullptr;
  const uint8_t* candidate = oci->buffer + offset;
  int64_t held = oci->bufcnt - offset;
  if (held < 4) return nullptr;
  uint32_t len16 = RequestLength16(candidate, client);
  int64_t bytes = 4ll * len16;
  if (!len16) {
    if (held < 8) return nullptr;
    bytes = 4ll * Length32(candidate, client);
    if (bytes < 8) return nullptr;
  }
  return held >= bytes ? candidate : nullptr;
}

void SkipRequests(const uint8_t* req, ClientPtr client, int count) {
  ClientConnection* oc = client->connection;
  ClientInputBuffer* oci = oc->input;
  if (SkippedRequestsCallback) {
    SkippedRequestInfoRec info{req, client, count};
    CallCallbacks(&SkippedRequestsCallback, &info);
  }
  client->sequence += count;
  StopReadAhead(client);
  uint32_t len16 = RequestLength16(req, client);
  int64_t bytes = len16 ? 4ll * len16 : 4ll * Length32(req, client);
  oci->bufptr = const_cast<uint8_t*>(req);
  oci->lenLastReq = static_cast<int>(bytes);
  if (oci->bufptr + bytes == oci->buffer + oci->bufcnt) {
    AvailableInput = oc;
    YieldNoInput(oc->fd);
  }
}

void FreeInputBuffers(ClientConnection* oc) {
  if (AvailableInput == oc) AvailableInput = nullptr;
  if (ClientInputBuffer* oci = oc->input) {
    if (FreeInputs || oci->size > BUFWATERMARK) {
      Xfree(oci->buffer);
      Xfree(oci);
    } else {
      FreeInputs = oci;
      oci->next = nullptr;
      oci->bufptr = oci->buffer;
      oci->bufcnt = 0;
      oci->lenLastReq = 0;
      oci->smallReads = 0;
    }
    oc->input = nullptr;
  }
  if (oc->largereq) {
    Xfree(oc->largereq->buffer);
    Xfree(oc->largereq);
    oc->largereq = nullptr;
  }
}

namespace {
ClientInputBuffer* turnInput[2];  // a closed requester's input and large-request buffers
}  // namespace

void KeepTurnInput(ClientConnection* oc) {
  if (AvailableInput == oc) AvailableInput = nullptr;
  ReleaseTurnInput();
  turnInput[0] = oc->input;
  turnInput[1] = oc->largereq;
  oc->input = nullptr;
  oc->largereq = nullptr;
}

void ReleaseTurnInput() {
  for (ClientInputBuffer*& oci : turnInput) {
    if (!oci) continue;
    Xfree(oci->buffer);
    Xfree(oci);
    oci = nullptr;
  }
}

void ResetInputBuffers() {
  while (ClientInputBuffer* oci = FreeInputs) {
    FreeInputs = oci->next;
    Xfree(oci->buffer);
    Xfree(oci);
  }
}

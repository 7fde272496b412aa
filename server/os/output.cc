// Writing replies, events and errors: buffered per connection, written with
// one gather write per flush.
#include "os/output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>

#include "os/connection.h"
#include "os/os.h"
#include "os/transport.h"
#include "os/waitfor.h"
#include "proto/swaplayout.h"

ClientOutputBuffer* FreeOutputs;
bool NewOutputPending;
bool CriticalOutputPending;
int OutputStallTime = 30000;
CallbackListPtr ReplyCallback;
CallbackListPtr FlushCallback;

namespace {

constexpr int padlength[4] = {0, 3, 2, 1};

// Forgets a connection whose socket failed or whose output cannot be kept:
// its socket and descriptor go at once, the client soon after.
void AbandonConnection(ClientPtr client, ClientConnection*) { ConnectionLost(client); }

// The same for a client whose backlog passed its bound, said in the log:
// the client sees only its connection end.
void DropOverCap(ClientPtr client, ClientConnection* oc, int64_t pending) {
  ErrorF("client %d: %lld bytes of output it does not read, past the bound: closed\n", client->index,
         static_cast<long long>(pending));
  AbandonConnection(client, oc);
}

// Makes room for `more` bytes after the waiting ones. The waiting bytes move
// to the front only when they fill at most half the buffer (so a move never
// costs more than the bytes appended since the last one); otherwise the
// buffer doubles.
bool ReserveOutput(ClientOutputBuffer* oco, int64_t more) {
  int64_t need = static_cast<int64_t>(oco->count) + more;
  if (oco->start + need <= oco->size) return true;
  if (need * 2 <= oco->size) {
    std::memmove(oco->buf, oco->buf + oco->start, oco->count);
    oco->start = 0;
    return true;
  }
  int64_t size = std::max<int64_t>(2ll * oco->size, need);
  size = (size + OUTBUFSIZE - 1) / OUTBUFSIZE * OUTBUFSIZE;
  // Past the hard limit the buffer takes only what it must hold: doubling
  // there would keep far more than the bound allows.
  if (size > MAXPENDINGHARD) size = std::max<int64_t>(need, MAXPENDINGHARD);
  if (size > INT32_MAX) size = need;
  if (size > INT32_MAX) return false;
  // The waiting bytes move to the front first, so that the buffer grows in
  // place where it can rather than being held twice for a copy.
  if (oco->start != 0) {
    std::memmove(oco->buf, oco->buf + oco->start, oco->count);
    oco->start = 0;
  }
  auto* grown = static_cast<uint8_t*>(Xrealloc(oco->buf, static_cast<long>(size)));
  if (!grown) return false;
  oco->buf = grown;
  oco->size = static_cast<int>(size);
  oco->start = 0;
  return true;
}

}  // namespace

bool OutputOverCap(const ClientOutputBuffer* oco, int64_t before, int64_t count) {
  const int64_t pending = before + count;
  if (pending <= MAXPENDINGOUTPUT) return false;
  // A backlog past the hard limit got there through one large reply: what
  // follows it (events, small replies) may ride on it while it drains.
  const bool oneReplyRoom = before <= MAXPENDINGOUTPUT || before > MAXPENDINGHARD;
  const int64_t hard = oneReplyRoom ? std::max(MAXPENDINGHARD, MAXPENDINGOUTPUT + MAXREPLYBYTES) : MAXPENDINGHARD;
  if (pending > hard) return true;
  return GetTimeInMillis() - oco->lastProgress >= static_cast<uint32_t>(OutputStallTime);
}

ClientOutputBuffer* AllocateOutputBuffer() {
  auto* oco = static_cast<ClientOutputBuffer*>(Xalloc(sizeof(ClientOutputBuffer)));
  if (!oco) return nullptr;
  oco->buf = static_cast<uint8_t*>(Xcalloc(OUTBUFSIZE));
  if (!oco->buf) {
    Xfree(oco);
    return nullptr;
  }
  oco->next = nullptr;
  oco->size = OUTBUFSIZE;
  oco->count = 0;
  oco->nocompress = 0;
  oco->start = 0;
  oco->lastProgress = 0;
  return oco;
}

namespace {

// Appends count bytes (and pad zero bytes) after the waiting ones, where the
// buffer has room. The caller's bytes never lie in the output buffer.
inline void Append(ClientOutputBuffer* oco, const void* data, int count, int pad) {
  uint8_t* end = oco->buf + oco->start + oco->count;
  std::memcpy(end, data, count);
  if (pad) std::memset(end + count, 0, pad);
  oco->count += count + pad;
}

// Everything but the common case of WriteToClient: a first write, padding,
// the reply callback, a buffer to grow or flush, a backlog to judge.
[[gnu::noinline]] int WriteToClientSlowly(ClientPtr client, ClientConnection* oc, int count, const void* data) {
  ClientOutputBuffer* oco = oc->output;
  if (!oco) {
    oco = FreeOutputs;
    if (oco) {
      FreeOutputs = oco->next;
      oco->next = nullptr;
    } else {
      oco = AllocateOutputBuffer();
    }
    if (!oco) {
      AbandonConnection(client, oc);
      return -1;
    }
    oc->output = oco;
  }

  int pad = padlength[count & 3];
  if (ReplyCallback) {
    ReplyInfoRec info{client, data, count + pad, 0, false, pad};
    if (client->replyBytesRemaining) {
      unsigned sent = static_cast<unsigned>(count + pad);
      client->replyBytesRemaining = client->replyBytesRemaining > sent ? client->replyBytesRemaining - sent : 0;
      info.bytesRemaining = static_cast<int>(client->replyBytesRemaining);
      CallCallbacks(&ReplyCallback, &info);
    } else if (client->state == ClientStateRunning && count >= 8 && static_cast<const uint8_t*>(data)[0] == 1) {
      uint32_t length;
      std::memcpy(&length, static_cast<const uint8_t*>(data) + 4, 4);
      if (client->swapped) length = Swap32(length);
      int64_t remaining = 32 + 4ll * length - count - pad;
      if (remaining < 0) remaining = 0;
      if (remaining > INT32_MAX) remaining = INT32_MAX;
      client->replyBytesRemaining = static_cast<unsigned>(remaining);
      info.bytesRemaining = static_cast<int>(remaining);
      info.startOfReply = true;
      CallCallbacks(&ReplyCallback, &info);
    }
  }

  const int64_t pending = static_cast<int64_t>(oco->count) + count + pad;
  // A client that owes much and takes nothing is closed even when the
  // buffer still has room.
  if (oco->count > MAXPENDINGOUTPUT && OutputOverCap(oco, oco->count, count + pad)) {
    DropOverCap(client, oc, pending);
    return -1;
  }
  if (oco->start + pending > oco->size) {
    if (pending * 2 <= oco->size) {
      ReserveOutput(oco, count + pad);  // moves the waiting bytes to the front
    } else if (pending <= STREAMOUTSIZE && FdSetHas(ClientsWithInput, oc->fd) &&
               ReserveOutput(oco, STREAMOUTSIZE - oco->count)) {
      // The client is streaming requests: its replies go out together once
      // its buffered requests are done, in one write and one wake-up of the
      // client rather than one per buffer filled. The buffer takes the
      // whole size at once, rather than being copied at every doubling.
    } else {
      FdSetRemove(OutputPending, oc->fd);
      if (!FdSetAny(OutputPending)) {
        CriticalOutputPending = false;
        NewOutputPending = false;
      }
      return oc->Flush(client, oc, data, count);
    }
  }

  NewOutputPending = true;
  FdSetAdd(OutputPending, oc->fd);
  Append(oco, data, count, pad);
  return count;
}

}  // namespace

int WriteToClient(ClientPtr client, int count, const void* data) {
  if (count == 0) return 0;
  ClientConnection* oc = client->connection;
  if (count < 0 || !oc) return -1;
  if (uint8_t* room = ClaimOutputRoom(oc, count)) {
    // Replies and events are most often 32 bytes: that copy is inlined
    // rather than a call.
    if (count == 32)
      std::memcpy(room, data, 32);
    else
      std::memcpy(room, data, count);
    return count;
  }
  return WriteToClientSlowly(client, oc, count, data);
}

int WriteToClientUncopied(ClientPtr client, int count, const void* data) {
  ClientConnection* oc = client->connection;
  if (!oc || count <= 0 || (count & 3) || ReplyCallback || !oc->output) return WriteToClient(client, count, data);
  ClientOutputBuffer* oco = oc->output;
  // A copy costs less than a system call while the buffer has room, and a
  // streaming client's output waits for the end of its turn.
  if (int64_t{oco->start} + oco->count + count <= oco->size || FdSetHas(ClientsWithInput, oc->fd) ||
      oco->count > MAXPENDINGOUTPUT)
    return WriteToClient(client, count, data);
  FdSetRemove(OutputPending, oc->fd);
  if (!FdSetAny(OutputPending)) {
    CriticalOutputPending = false;
    NewOutputPending = false;
  }
  return oc->Flush(client, oc, data, count);
}

uint8_t* ClaimRoomWhileWriteBlocked(ClientPtr client, int count, int64_t more) {
  ClientConnection* oc = client->connection;
  if (!oc || count <= 0 || (count & 3) || ReplyCallback || !FdSetHas(ClientsWriteBlocked, oc->fd))
    return nullptr;
  ClientOutputBuffer* oco = oc->output;
  if (!oco || int64_t{oco->count} + count > MAXPENDINGOUTPUT) return nullptr;
  const int64_t ahead = more > 0 && int64_t{oco->count} + count + more <= MAXPENDINGOUTPUT ? more : 0;
  if (!ReserveOutput(oco, count + ahead)) return nullptr;
  return ClaimOutputRoom(oc, count);
}

int StandardFlushClient(ClientPtr client, ClientConnection* oc, const void* extraData, int extraCount) {
  static const uint8_t padBuffer[3] = {0, 0, 0};
  ClientOutputBuffer* oco = oc->output;
  if (!oco) return 0;
  auto* extra = static_cast<const uint8_t*>(extraData);
  int padsize = padlength[extraCount & 3];
  int64_t notWritten = static_cast<int64_t>(oco->count) + extraCount + padsize;
  int64_t todo = notWritten;
  int64_t written = 0;  // over the whole sequence: buffered, extra, pad
  // The stall clock runs from the start of a backlog or the last bytes taken.
  bool progress = oco->count == 0;

  auto fail = [&]() {
    AbandonConnection(client, oc);
    oco->count = 0;
    oco->start = 0;
    return -1;
  };

  while (notWritten) {
    iovec iov[3];
    int pieces = 0;
    int64_t skip = written;
    int64_t room = todo;
    auto addPiece = [&](const uint8_t* p, int64_t len) {
      if (skip >= len) {
        skip -= len;
        return;
      }
      int64_t take = len - skip;
      if (take > room) take = room;
      if (take <= 0) return;
      iov[pieces].iov_base = const_cast<uint8_t*>(p + skip);
      iov[pieces].iov_len = static_cast<size_t>(take);
      pieces++;
      room -= take;
      skip = 0;
    };
    addPiece(oco->buf + oco->start, oco->count);
    addPiece(extra, extraCount);
    addPiece(padBuffer, padsize);

    if (!oc->trans_conn) return fail();
    errno = 0;
    int len = _XSERVTransWritev(oc->trans_conn, iov, pieces);
    if (len >= 0) {
      written += len;
      notWritten -= len;
      todo = notWritten;
      if (len > 0) progress = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || (errno == EMSGSIZE && todo == 1)) {
      // The socket is full: keep what is left and wait for writability.
      int64_t extraWritten = 0;
      if (written < oco->count) {
        oco->start += static_cast<int>(written);
        oco->count -= static_cast<int>(written);
      } else {
        extraWritten = written - oco->count;
        oco->start = 0;
        oco->count = 0;
      }
      if (progress) oco->lastProgress = GetTimeInMillis();
      if (OutputOverCap(oco, oco->count, notWritten - oco->count)) {
        DropOverCap(client, oc, notWritten);
        oco->count = 0;
        oco->start = 0;
        return -1;
      }
      if (!ReserveOutput(oco, notWritten - oco->count)) return fail();
      FdSetAdd(ClientsWriteBlocked, oc->fd);
      AnyClientsWriteBlocked = true;
      uint8_t* end = oco->buf + oco->start + oco->count;
      int64_t extraLeft = extraCount - extraWritten;
      if (extraLeft > 0) {
        std::memmove(end, extra + extraWritten, extraLeft);
        end += extraLeft;
      }
      std::memset(end, 0, notWritten - oco->count - std::max<int64_t>(extraLeft, 0));
      oco->count = static_cast<int>(notWritten);
      return extraCount;
    } else if (errno == EMSGSIZE) {
      todo >>= 1;
    } else {
      return fail();
    }
  }

  oco->count = 0;
  oco->start = 0;
  if (AnyClientsWriteBlocked) {
    FdSetRemove(ClientsWriteBlocked, oc->fd);
    if (!FdSetAny(ClientsWriteBlocked)) AnyClientsWriteBlocked = false;
  }
  // One buffer of a streaming client's size is kept when nothing else is:
  // the client's next turn takes it back rather than growing a small one
  // again, copying what it holds at every step.
  if (oco->size > STREAMOUTSIZE || (oco->size > OUTBUFWATERMARK && FreeOutputs)) {
    Xfree(oco->buf);
    Xfree(oco);
  } else {
    oco->next = FreeOutputs;
    FreeOutputs = oco;
  }
  oc->output = nullptr;
  return extraCount;
}

void FlushAllOutput() {
  if (FlushCallback) CallCallbacks(&FlushCallback, nullptr);
  if (!NewOutputPending) return;
  CriticalOutputPending = false;
  NewOutputPending = false;

  for (int i = 0; i < kFdSetWalkWords; i++) {
    uint32_t mask = OutputPending.word[i];
    OutputPending.word[i] = 0;
    while (mask) {
      int bit = mffs(mask) - 1;
      mask &= ~(1u << bit);
      int fd = i * 32 + bit;
      int slot = ClientSlotOfFd(fd);
      if (!slot) continue;
      ClientPtr client = clients[slot];
      if (!client || client->gone || !client->connection) continue;
      if (FdSetHas(ClientsWithInput, fd)) {
        // Its replies go out together after its buffered requests.
        FdSetAdd(OutputPending, fd);
        NewOutputPending = true;
      } else {
        ClientConnection* oc = client->connection;
        oc->Flush(client, oc, nullptr, 0);
      }
    }
  }
}

void FlushIfCriticalOutputPending() {
  if (CriticalOutputPending) FlushAllOutput();
}

void SetCriticalOutputPending() { CriticalOutputPending = true; }

void FreeOutputBuffer(ClientConnection* oc) {
  if (ClientOutputBuffer* oco = oc->output) {
    if (FreeOutputs) {
      Xfree(oco->buf);
      Xfree(oco);
    } else {
      FreeOutputs = oco;
      oco->next = nullptr;
      oco->count = 0;
      oco->start = 0;
    }
    oc->output = nullptr;
  }
}

void ResetOutputBuffers() {
  while (ClientOutputBuffer* oco = FreeOutputs) {
    FreeOutputs = oco->next;
    Xfree(oco->buf);
    Xfree(oco);
  }
}

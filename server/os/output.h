// Reply output: replies, events and errors are buffered per connection and
// written with one gather write per flush.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "os/connection.h"
#include "os/waitfor.h"

// A connection's pending output. The waiting bytes are buf[start,
// start + count): a partial write only moves start, so draining a backlog
// costs what is sent, not what is left.
struct ClientOutputBuffer {
  ClientOutputBuffer* next;  // link in FreeOutputs
  int size;
  uint8_t* buf;
  int count;  // bytes waiting, pad bytes included
  uint32_t nocompress;
  int start;              // bytes at the front already written
  uint32_t lastProgress;  // when the peer last took bytes, or the backlog began
};

inline constexpr int OUTBUFSIZE = 4096;       // a new buffer's size
// Larger buffers are freed rather than kept, but for one of a streaming
// client's size (up to STREAMOUTSIZE) when no other buffer is kept.
inline constexpr int OUTBUFWATERMARK = 8192;
// The most output kept back for a client streaming requests (one whose next
// request is already buffered): written in one piece after them.
inline constexpr int STREAMOUTSIZE = 65536;
// The output bound. A client's unwritten output passes MAXPENDINGOUTPUT
// only while the client reads: past it, one that has taken no bytes for
// OutputStallTime ms is closed. Whatever it reads, its backlog does not
// pass MAXPENDINGHARD: twice the cap, and some four times a whole-screen
// image of a 4K display, the largest reply a stock client asks for in
// ordinary use (what it leaves unread besides is replies and events of a
// few bytes). The one exception is a single reply larger than that: written
// onto a backlog within the cap, it may carry it up to the cap plus the
// largest reply (a whole property of the largest size with its header), so
// that a client that reads gets any reply it may ask for whole; until the
// backlog is back under the hard limit, what follows may ride on it within
// the same figure. A client that never reads thus costs at most
// MAXPENDINGHARD, or the cap and one reply it asked for past it.
inline constexpr int MAXPENDINGOUTPUT = 64 << 20;
inline constexpr int64_t MAXPENDINGHARD = int64_t{MAXPENDINGOUTPUT} * 2;
inline constexpr int64_t MAXREPLYBYTES = (int64_t{256} << 20) + 32;
extern int OutputStallTime;
// Whether `count` more bytes on a backlog of `before` unwritten ones are
// more than the connection may owe: past the cap it must have taken bytes
// within OutputStallTime ms of oco->lastProgress, and past the hard limit
// (or the cap plus the largest reply, for a write onto a backlog within the
// cap or one already past the hard limit) it is too much whatever it does.
bool OutputOverCap(const ClientOutputBuffer* oco, int64_t before, int64_t count);
// The same for a backlog of `pending` bytes with nothing more to come.
inline bool OutputOverCap(const ClientOutputBuffer* oco, int64_t pending) { return OutputOverCap(oco, pending, 0); }

extern ClientOutputBuffer* FreeOutputs;
extern bool NewOutputPending;
extern bool CriticalOutputPending;

// Call data of ReplyCallback.
struct ReplyInfoRec {
  ClientPtr client;
  const void* replyData;
  int dataLenBytes;  // what goes to the client, the pad bytes included
  int bytesRemaining;
  bool startOfReply;
  // The last padBytes of dataLenBytes are zeros the write adds: they are
  // not in replyData.
  int padBytes = 0;
};
extern CallbackListPtr ReplyCallback;
extern CallbackListPtr FlushCallback;

int WriteToClient(ClientPtr client, int count, const void* data);
// Claims count more bytes (a multiple of 4) of the connection's pending
// output in the common case of a write: the connection has a buffer with
// that much room, nobody follows replies (ReplyCallback) and no backlog
// needs judging. Null otherwise, when WriteToClient's general path must run.
// Inline, as every reply built in place and every ordinary write takes it.
//
// Only the first bytes of a backlog mark the connection as having output
// to flush: a buffer that already holds bytes is marked (OutputPending, with
// NewOutputPending set) or waits for its socket to take more
// (ClientsWriteBlocked), and either way is written before the server sleeps
// or as soon as the socket has room. A client streaming requests thus pays
// the bookkeeping once per flush rather than once per reply.
inline uint8_t* ClaimOutputRoom(ClientConnection* oc, int count) {
  ClientOutputBuffer* oco = oc->output;
  if (!oco || (count & 3) || ReplyCallback || oco->count > MAXPENDINGOUTPUT ||
      int64_t{oco->start} + oco->count + count > oco->size)
    return nullptr;
  if (oco->count == 0) {
    NewOutputPending = true;
    FdSetAdd(OutputPending, oc->fd);
  }
  uint8_t* room = oco->buf + oco->start + oco->count;
  oco->count += count;
  return room;
}

// Where a reply of count bytes (a multiple of 4) can be built in place: the
// next count bytes of the client's pending output, aligned to `alignment`
// (a power of two), already counted as written (the caller fills every one
// of them before anything else is written to the client). Null when the
// client needs its replies swapped or WriteToClient would have more to do
// than a copy; the caller then builds the reply aside and writes it. A reply
// built in place is not read back from a record just written field by
// field, which stalls the copy.
inline uint8_t* ClaimReplyRoom(ClientPtr client, int count, int alignment) {
  ClientConnection* oc = client->connection;
  if (client->swapped || !oc || count <= 0) return nullptr;
  const ClientOutputBuffer* oco = oc->output;
  if (!oco) return nullptr;
  const auto end = reinterpret_cast<uintptr_t>(oco->buf + oco->start + oco->count);
  if (end & static_cast<uintptr_t>(alignment - 1)) return nullptr;
  return ClaimOutputRoom(oc, count);
}
// Writes count bytes (a multiple of 4) that the caller keeps only until this
// returns, such as a strip of an image: a run too long for the buffer's room
// goes out after the pending output in the same gather write, without
// being copied into the buffer first, and only what the socket does not
// take is kept. Anything else (a short run, a client streaming requests
// whose replies wait for the end of its turn, replies being followed)
// takes WriteToClient's path. As WriteToClient answers.
int WriteToClientUncopied(ClientPtr client, int count, const void* data);
// Room for count bytes (a multiple of 4) after the client's pending output,
// counted as written (the caller fills every byte before anything else is
// written to the client), for bytes that would only be copied into the
// buffer: the client's socket is full. Null when it is not, or when
// WriteToClient has more to do than a copy (replies being followed, a
// backlog past the cap, no buffer); the caller then writes the bytes from a
// buffer of its own. `more` is how many bytes the caller expects to claim
// next: the buffer grows once for them all (within the cap) rather than at
// every claim.
uint8_t* ClaimRoomWhileWriteBlocked(ClientPtr client, int count, int64_t more = 0);
int StandardFlushClient(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount);
void FlushAllOutput();
void FlushIfCriticalOutputPending();
void SetCriticalOutputPending();
ClientOutputBuffer* AllocateOutputBuffer();
// A closed connection's output buffer goes back to the free list (or is
// freed); the free list is emptied by ResetOutputBuffers.
void FreeOutputBuffer(ClientConnection* oc);
void ResetOutputBuffers();

// Request input: whole requests out of a client's socket, handed out in
// place.
#pragma once

#include <cstdint>
#include <cstring>

#include "dix/client.h"
#include "dix/dixutils.h"

// A connection's input: requests are handed out in place.
struct ClientInputBuffer {
  ClientInputBuffer* next;  // link in FreeInputs
  uint8_t* buffer;
  uint8_t* bufptr;  // start of the current (or next) request
  int bufcnt;       // bytes held, counted from buffer
  int lenLastReq;   // bytes of the request handed out last; 0 when none
  int size;
  int smallReads;   // reads in a row that needed no more than BUFSIZE
};

inline constexpr int BUFSIZE = 4096;       // a new buffer's size
inline constexpr int BUFWATERMARK = 8192;  // larger buffers are freed, not kept
// The input buffer of a client whose reads fill all the room it offers.
inline constexpr int STREAMBUFSIZE = 65536;
// A large input buffer is given back only after this many reads in a row
// needed a small one. A client sending large requests back to back (images)
// keeps its buffer: giving it back after each request makes the allocator
// return the pages and the next request fault every one of them in again.
// A buffer grown past MAXBUFSIZE (only a raised limit allows it) is given
// back as soon as its request is done. Either way a buffer grows with the
// bytes that have arrived, never with the length a header declares.
inline constexpr int SHRINKAFTERREADS = 16;
inline constexpr int MAXBUFSIZE = 1 << 22;  // the largest request accepted by default (bytes)
// The largest request accepted (bytes): MAXBUFSIZE unless SetRequestLimit
// raised it. Longer requests close the connection.
extern int maxRequestBytes;
// Makes the input layer accept requests of `units` 4-byte units, the length
// BIG-REQUESTS then announces. The limit stays at least MAXBUFSIZE: a
// request between the two is read and answered with BadLength by the
// dispatcher rather than cut off here. It stays within an int, as every
// buffer size does.
void SetRequestLimit(uint32_t units);

extern ClientInputBuffer* FreeInputs;
extern ClientConnection* AvailableInput;  // its empty input buffer may be taken
extern int timesThisConnection;

// Call data of SkippedRequestsCallback.
struct SkippedRequestInfoRec {
  const uint8_t* req;
  ClientPtr client;
  int numskipped;
};
extern CallbackListPtr SkippedRequestsCallback;

// Reads the client's next request: its bytes (client->requestBuffer and
// requestLength describe it), 0 when none is whole yet (the client's turn
// ends), -1 when the connection must be closed.
int StandardReadRequestFromClient(ClientPtr client);

// The 16-bit length field of the request at p, in a given byte order (the
// client's, when Swapped is true, is not the server's).
template <bool Swapped>
inline uint32_t RequestLength16In(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p + 2, 2);
  return Swapped ? __builtin_bswap16(v) : v;
}

// The same in the client's byte order.
inline uint32_t RequestLength16(const uint8_t* p, const ClientRecord* client) {
  return client->swapped ? RequestLength16In<true>(p) : RequestLength16In<false>(p);
}

// The bytes of the request at next (rest bytes held from there) when it is
// whole and has a 16-bit length, else 0.
template <bool Swapped>
inline int WholeRequestBytesIn(const uint8_t* next, int64_t rest) {
  if (rest < 4) return 0;
  const uint32_t units = RequestLength16In<Swapped>(next);
  return units && rest >= 4ll * units ? static_cast<int>(4 * units) : 0;
}

// After a request ending at next has been handed out (rest bytes held from
// there): the read-ahead points at next, and holds the request there when
// it is whole and has a 16-bit length (true).
inline bool RememberWholeRequest(ClientPtr client, uint8_t* next, int64_t rest) {
  client->readAhead = next;
  const int bytes = client->swapped ? WholeRequestBytesIn<true>(next, rest) : WholeRequestBytesIn<false>(next, rest);
  if (!bytes) return false;
  client->readAheadBytes = bytes;
  return true;
}

// What follows a request handed out from the read-ahead is not whole (or
// not ordinary): the read-ahead stops and the input layer notes it.
void ReadAheadEnds(ClientPtr client, uint8_t* next, int64_t rest);

// Hands out the request of `bytes` bytes at p that the read-ahead holds
// (end is where the held bytes end), as StandardReadRequestFromClient
// would, and looks at the one after it: its bytes when it is whole too (the
// read-ahead then holds it), else 0. The input buffer's record is brought
// up to date only when the read-ahead ends or something else needs it
// (SyncReadAhead), so that a hand-out touches nothing but the client
// record.
template <bool Swapped>
inline int HandOutReadAheadIn(ClientPtr client, uint8_t* p, int bytes, uint8_t* end) {
  client->requestBuffer = p;
  client->requestLength = static_cast<uint32_t>(bytes) >> 2;
  uint8_t* next = p + bytes;
  client->readAhead = next;
  const int64_t rest = end - next;
  const int nextBytes = WholeRequestBytesIn<Swapped>(next, rest);
  if (nextBytes) {
    client->readAheadBytes = nextBytes;
    return nextBytes;
  }
  ReadAheadEnds(client, next, rest);
  return 0;
}

// The byte order a RequestReader decodes lengths in: the server's, the
// other one, or whichever the client has (looked at per request).
enum class RequestOrder { Native, Swapped, Client };

// The dispatcher's reader over one client's turn: requests as the client's
// readRequest hands them out. It keeps its own copy of the read-ahead (where
// the next request starts, its bytes, where the held bytes end), so that the
// step from one request to the next runs through registers rather than
// through the client record. The record says whether the copy is still
// good: only this reader fills the read-ahead, and whatever else moves the
// buffer's contents (handlers pushing a request back, inserting or skipping
// requests) clears it. A reader for one byte order decodes lengths without
// asking the client which it is; the dispatcher picks it once per turn.
// A reader starts from the read-ahead the client has (a turn may begin
// with requests already whole in the buffer).
template <RequestOrder Order = RequestOrder::Client>
class RequestReader {
 public:
  explicit RequestReader(ClientPtr client)
      : next_(client->readAhead), end_(client->readEnd), bytes_(client->readAheadBytes) {}

  int Read(ClientPtr client) { return HoldsNext(client) ? TakeNext(client) : ReadSlowly(client); }

  // Whether the read-ahead holds the next request: whole, with a 16-bit
  // length, so at most 4 * 65535 bytes.
  bool HoldsNext(const ClientRecord* client) const { return client->readAheadBytes != 0; }

  // Hands out the request the read-ahead holds (HoldsNext); its bytes.
  int TakeNext(ClientPtr client) {
    uint8_t* p = next_;
    const int bytes = bytes_;
    next_ = p + bytes;
    bytes_ = HandOut(client, p, bytes);
    return bytes;
  }

  // The input layer reads the request; the read-ahead it leaves is copied.
  // As Read answers.
  int ReadSlowly(ClientPtr client) {
    const int bytes = client->readRequest(client);
    next_ = client->readAhead;
    bytes_ = client->readAheadBytes;
    end_ = client->readEnd;
    return bytes;
  }

 private:
  int HandOut(ClientPtr client, uint8_t* p, int bytes) {
    if constexpr (Order == RequestOrder::Client)
      return client->swapped ? HandOutReadAheadIn<true>(client, p, bytes, end_)
                             : HandOutReadAheadIn<false>(client, p, bytes, end_);
    else
      return HandOutReadAheadIn<Order == RequestOrder::Swapped>(client, p, bytes, end_);
  }

  uint8_t* next_;
  uint8_t* end_;
  int bytes_;
};

// Brings the input buffer's record up to date with the read-ahead and stops
// it: the next request is read through the client's reader.
void StopReadAhead(ClientPtr client);
bool InsertFakeRequest(ClientPtr client, const void* data, int count);
void ResetCurrentRequest(ClientPtr client);
const uint8_t* PeekNextRequest(const uint8_t* req, ClientPtr client);
void SkipRequests(const uint8_t* req, ClientPtr client, int count);
ClientInputBuffer* AllocateInputBuffer();
// A closed connection's input buffer goes back to the free list (or is
// freed); the free list is emptied by ResetInputBuffers.
void FreeInputBuffers(ClientConnection* oc);
// The connection of the client being served closes under its own request:
// its input buffers (which hold that request) are kept until the turn ends,
// when ReleaseTurnInput frees them.
void KeepTurnInput(ClientConnection* oc);
void ReleaseTurnInput();
void ResetInputBuffers();

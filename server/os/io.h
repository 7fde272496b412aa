// Request input and reply output: whole requests out of a client's socket,
// replies, events and errors into it through one gather write per flush.
#pragma once

#include <cstdint>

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

inline constexpr int BUFSIZE = 4096;        // a new buffer's size
inline constexpr int BUFWATERMARK = 8192;   // larger buffers are freed, not kept
// The input buffer of a client whose reads fill all the room it offers.
inline constexpr int STREAMBUFSIZE = 65536;
// A large input buffer is given back only after this many reads in a row
// needed a small one. A client sending large requests back to back (images)
// keeps its buffer: giving it back after each request makes the allocator
// return the pages and the next request fault every one of them in again.
inline constexpr int SHRINKAFTERREADS = 16;
// The most output kept back for a client streaming requests (one whose next
// request is already buffered): written in one piece after them.
inline constexpr int STREAMOUTSIZE = 65536;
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
// The output cap. A client whose unwritten output passes MAXPENDINGOUTPUT is
// closed once it has taken no bytes for OutputStallTime ms, and at once when
// the backlog passes MAXPENDINGHARD: room for the largest reply (a whole
// property of the largest size with its header) on top of the cap, so that
// a client that reads always gets any reply it may ask for.
inline constexpr int MAXPENDINGOUTPUT = 64 << 20;
inline constexpr int64_t MAXREPLYBYTES = (int64_t{256} << 20) + 32;
inline constexpr int64_t MAXPENDINGHARD = MAXPENDINGOUTPUT + MAXREPLYBYTES;
extern int OutputStallTime;

extern ClientInputBuffer* FreeInputs;
extern ClientOutputBuffer* FreeOutputs;
extern ClientConnection* AvailableInput;  // its empty input buffer may be taken
extern int timesThisConnection;
extern bool NewOutputPending;
extern bool CriticalOutputPending;

// Call data of ReplyCallback.
struct ReplyInfoRec {
  ClientPtr client;
  const void* replyData;
  int dataLenBytes;
  int bytesRemaining;
  bool startOfReply;
};
// Call data of SkippedRequestsCallback.
struct SkippedRequestInfoRec {
  const uint8_t* req;
  ClientPtr client;
  int numskipped;
};
extern CallbackListPtr ReplyCallback;
extern CallbackListPtr FlushCallback;
extern CallbackListPtr SkippedRequestsCallback;

int StandardReadRequestFromClient(ClientPtr client);
bool InsertFakeRequest(ClientPtr client, const void* data, int count);
void ResetCurrentRequest(ClientPtr client);
const uint8_t* PeekNextRequest(const uint8_t* req, ClientPtr client);
void SkipRequests(const uint8_t* req, ClientPtr client, int count);
int WriteToClient(ClientPtr client, int count, const void* data);
int StandardFlushClient(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount);
void FlushAllOutput();
void FlushIfCriticalOutputPending();
void SetCriticalOutputPending();
ClientInputBuffer* AllocateInputBuffer();
ClientOutputBuffer* AllocateOutputBuffer();
void FreeOsBuffers(ClientConnection* oc);
void ResetOsBuffers();

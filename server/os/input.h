// Request input: whole requests out of a client's socket, handed out in
// place.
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

inline constexpr int BUFSIZE = 4096;       // a new buffer's size
inline constexpr int BUFWATERMARK = 8192;  // larger buffers are freed, not kept
// The input buffer of a client whose reads fill all the room it offers.
inline constexpr int STREAMBUFSIZE = 65536;
// A large input buffer is given back only after this many reads in a row
// needed a small one. A client sending large requests back to back (images)
// keeps its buffer: giving it back after each request makes the allocator
// return the pages and the next request fault every one of them in again.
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

int StandardReadRequestFromClient(ClientPtr client);
bool InsertFakeRequest(ClientPtr client, const void* data, int count);
void ResetCurrentRequest(ClientPtr client);
const uint8_t* PeekNextRequest(const uint8_t* req, ClientPtr client);
void SkipRequests(const uint8_t* req, ClientPtr client, int count);
ClientInputBuffer* AllocateInputBuffer();
// A closed connection's input buffer goes back to the free list (or is
// freed); the free list is emptied by ResetInputBuffers.
void FreeInputBuffers(ClientConnection* oc);
void ResetInputBuffers();

// RECORD: a client receives a copy of the protocol other clients exchange
// with the server (their requests, the replies, events and errors sent to
// them, the device events, their arrivals and departures), as a stream of
// replies on a connection of its own.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"
#include "extensions/record/set/set.h"

struct RecordContextRec;
using RecordContextPtr = RecordContextRec*;

// Extension opcodes in an interval of majors and the minor opcodes recorded
// for them. Entry 0 holds the number of entries that follow.
union RecordMinorOpRec {
  int count;
  struct {
    uint16_t first;
    uint16_t last;
    RecordSetPtr pMinOpSet;
  } major;
};
using RecordMinorOpPtr = RecordMinorOpRec*;

// One registration: a set of clients and the protocol recorded for them.
// One block holds it with its client list (unless that has grown out of
// it), its minor-opcode tables and its sets.
struct RecordClientsAndProtocolRec {
  RecordContextPtr pContext;
  RecordClientsAndProtocolRec* pNextRCAP;
  RecordSetPtr pRequestMajorOpSet;
  RecordMinorOpPtr pRequestMinOpInfo;
  RecordSetPtr pReplyMajorOpSet;
  RecordMinorOpPtr pReplyMinOpInfo;
  RecordSetPtr pDeviceEventSet;
  RecordSetPtr pDeliveredEventSet;
  RecordSetPtr pErrorSet;
  XID* pClientIDs;  // resource-ID bases, or XRecordFutureClients
  int16_t numClients;
  int16_t sizeClients;
  unsigned clientStarted : 1;
  unsigned clientDied : 1;
  unsigned clientIDsSeparatelyAllocated : 1;
};
using RecordClientsAndProtocolPtr = RecordClientsAndProtocolRec*;

inline constexpr int REPLY_BUF_SIZE = 1024;

struct RecordContextRec {
  XID id;
  ClientPtr pRecordingClient;  // null while disabled
  RecordClientsAndProtocolPtr pListOfRCAP;
  ClientPtr pBufClient;  // whose data the buffer holds; null for none
  unsigned continuedReply : 1;
  uint8_t elemHeaders;
  uint8_t bufCategory;
  int numBufBytes;
  alignas(4) uint8_t replyBuffer[REPLY_BUF_SIZE];
};

// A recorded client's private request table, while some enabled context
// records its requests.
struct RecordClientPrivateRec {
  ProcFunc* originalVector;
  ProcFunc recordVector[256];
};

// The resource type of contexts in this generation (0 when absent).
extern RESTYPE RTContext;

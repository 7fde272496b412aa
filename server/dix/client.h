// The client record and the table of clients.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "proto/misc.h"

struct ClientRecord;
using ClientPtr = ClientRecord*;
struct ClientConnection;  // the OS layer's connection state
struct DrawableRec;
using DrawablePtr = DrawableRec*;
struct WindowRecord;
using WindowPtr = WindowRecord*;
struct GCRec;
using GCPtr = GCRec*;
struct AppGroupRec;

using ProcFunc = int (*)(ClientPtr);

// One entry of a client's save set.
struct SaveSetElt {
  WindowPtr window;
  bool toRoot;
  bool remap;
};

// Called for untrusted clients' look-ups; returns the resource or null.
using SecurityCheckAccessProc = void* (*)(ClientPtr client, XID id, uint32_t rtype, Mask accessMode,
                                          void* resource);
using FontResolutionsProc = void* (*)(int* num);

enum ClientState : int {
  ClientStateInitial = 0,
  ClientStateAuthenticating = 1,
  ClientStateRunning = 2,
  ClientStateRetained = 3,
  ClientStateGone = 4,
  ClientStateCheckingSecurity = 5,
  ClientStateCheckedSecurity = 6,
};

enum CloseDownMode : int {
  DestroyAll = 0,
  RetainPermanent = 1,
  RetainTemporary = 2,
};

enum : unsigned { XSecurityClientTrusted = 0, XSecurityClientUntrusted = 1 };

struct ClientRecord {
  int index;
  XID resourceBase;
  uint8_t* requestBuffer;
  ClientConnection* connection;
  bool swapped;
  void (*replySwapProc)(ClientPtr, int, void*);
  XID errorValue;
  int sequence;
  int closeDownMode;
  bool gone;
  int closeException;
  DrawablePtr lastDrawable;
  XID lastDrawableId;
  GCPtr lastGC;
  XID lastGCId;
  SaveSetElt* saveSet;
  int saveSetCount;
  void* screenPrivate[MAXSCREENS];
  ProcFunc* requestVector;
  uint32_t requestLength;  // in 4-byte units
  // The input layer's read-ahead, so that handing out the next request needs
  // nothing but the client record: where the current request ends, the
  // bytes of the request there when it is already whole in the input buffer
  // and has a 16-bit length (0 when not known), and the end of the bytes the
  // buffer holds. Whatever moves the buffer's contents clears readAheadBytes.
  uint8_t* readAhead;
  uint8_t* readEnd;
  int readAheadBytes;
  bool bigRequests;
  int priority;
  int state;
  DevUnion* privates;
  uint16_t xkbFlags;
  uint16_t xkbMapNotifyMask;
  uint16_t xkbWords[3];
  KeyCode minKeyCode;
  KeyCode maxKeyCode;
  int (*readRequest)(ClientPtr);
  unsigned replyBytesRemaining;
  XID authId;
  unsigned trustLevel;
  SecurityCheckAccessProc checkAccess;
  AppGroupRec* appGroup;
  FontResolutionsProc fontResolutions;
  int schedPriority;
  long schedStartTick;
  long schedStopTick;
  long schedCheckTick;
};

extern ClientPtr clients[MAXCLIENTS];
extern ClientPtr serverClient;
extern int currentMaxClients;

// Lowest slot that may be free (every slot below it is occupied).
extern int nextFreeClientID;
// Clients that completed set-up and are still connected.
extern int nClients;
// The dispatchException bits set when the last running client leaves.
extern int dispatchExceptionAtReset;

// The resource-ID mask handed to every client.
inline constexpr XID CLIENT_ID_MASK = RESOURCE_ID_MASK;

// A new client in the lowest free slot for a fresh connection (its first
// request queued), or null when none can be had.
ClientPtr NextAvailableClient(ClientConnection* connection);
// The request made up for a new client before it has sent anything: opcode
// 1 with a length of 4 units, so that the first read returns this header
// together with the 12-byte connection prefix. The client's byte order is
// not known yet, so the server encodes it in its own (the default).
std::array<uint8_t, 4> InitialConnectionRequest(std::endian order = std::endian::native);
void InitClient(ClientPtr client, int index, ClientConnection* connection);
int ProcInitialConnection(ClientPtr client);
int ProcEstablishConnection(ClientPtr client);
// reason null: send the set-up block and make the client running; else send
// the refusal and mark the client for closing (returns -1).
int SendConnSetup(ClientPtr client, const char* reason);
// Closes a client (or finishes freeing a retained one).
void CloseDownClient(ClientPtr client);
void CloseDownRetainedResources();
void MarkClientException(ClientPtr client);
void IncrementClientCount();

// Byte-swapped set-up writers for clients of the other byte order.
struct xConnSetupPrefix;
void WriteSConnSetupPrefix(ClientPtr client, const xConnSetupPrefix* prefix);
void WriteSConnectionInfo(ClientPtr client, unsigned long size, const char* block);
void SwapConnSetupInfo(const char* from, char* to);

// Interfaces of neighbouring modules used here before their own headers are
// merged. Each line goes when the owning header arrives.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/misc.h"

// Request vectors and the dispatcher's helpers.
extern ProcFunc ProcVector[256];
extern ProcFunc SwappedProcVector[256];
extern ProcFunc UntrustedProcVector[256];
extern ProcFunc SwappedUntrustedProcVector[256];
using ReplySwapPtr = void (*)(ClientPtr client, int size, void* reply);
extern ReplySwapPtr ReplySwapVector[256];
int ProcBadRequest(ClientPtr client);

// Output.
int WriteToClient(ClientPtr client, int count, const void* data);

// Connection layer settings.
extern uint32_t maxBigRequestSize;  // largest request, in 4-byte units
extern bool PartialNetwork;
extern int TimeOutValue;            // ms
int _XSERVTransNoListen(const char* protocol);
// Host access and authorization.
extern bool defeatAccessControl;
int InitAuthorization(const char* fileName);
// Logging.
extern int auditTrailLevel;
// What the request loop does when the last client leaves.
extern int dispatchExceptionAtReset;

// Resource IDs.
void GetXIDRange(int client, bool server, XID* minp, XID* maxp);
unsigned GetXIDList(ClientPtr client, unsigned count, XID* pids);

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

// Connection layer settings.
extern uint32_t maxBigRequestSize;  // largest request, in 4-byte units
// Host access and authorization.
extern bool defeatAccessControl;
int InitAuthorization(const char* fileName);
// What the request loop does when the last client leaves.
extern int dispatchExceptionAtReset;

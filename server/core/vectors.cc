// The request vectors and the swap vectors. Their contents are set by
// InitProcVectors (the core requests) and by the extension registry.
#include "core/dispatch.h"

ProcFunc ProcVector[256];
ProcFunc SwappedProcVector[256];
ProcFunc UntrustedProcVector[256];
ProcFunc SwappedUntrustedProcVector[256];
ReplySwapPtr ReplySwapVector[256];
EventSwapPtr EventSwapVector[128];

int ProcBadRequest(ClientPtr) { return BadRequest; }

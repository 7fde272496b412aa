// LBX requests of clients of the other byte order, and the two larger
// records LBX sends swapped: font information and the set-up prefix of a
// proxied client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "proto/lbxproto.h"

// Swaps an LBX request of `bytes` bytes (the length the reader found) in
// place into the server's order: Success, or the error the request earns
// before its handler runs (BadRequest, BadLength). Nothing at or past
// `bytes` is read or written, whatever the request's counts say.
int LbxSwapRequest(uint8_t* request, uint64_t bytes);

// Puts a byte-swapped client's current request (a core or an LBX one),
// which its swapper turned into the server's order, back into the client's
// order, so that it is swapped again when it is read anew: for a request
// that waits and runs later. The length field is rebuilt by
// ResetCurrentRequest.
void LbxSwapRequestBack(ClientPtr client);

// The request dispatchers of byte-swapped clients: swap, then the handler.
int SProcLbxDispatch(ClientPtr client);
int SProcLbxSwitch(ClientPtr client);
int SProcLbxBeginLargeRequest(ClientPtr client);
int SProcLbxLargeRequestData(ClientPtr client);
int SProcLbxEndLargeRequest(ClientPtr client);

// The handlers they call (lbxext.cc).
int ProcLbxDispatch(ClientPtr client);
int ProcLbxSwitch(ClientPtr client);

// Swaps font information (a QueryFont reply without its first 8 bytes) of
// `size` bytes in place; its counts are read before anything is swapped and
// nothing past `size` is touched. Compressed character metrics are 32-bit
// words, others 12-byte character records.
void LbxSwapFontInfo(uint8_t* info, size_t size, bool compressed);

// The prefix as a client of the other byte order reads it; its length
// (bytes 6-7) is left as it is.
void LbxSwapConnSetupPrefix(xLbxConnSetupPrefix* prefix);
void LbxWriteSConnSetupPrefix(ClientPtr client, const xLbxConnSetupPrefix* prefix);

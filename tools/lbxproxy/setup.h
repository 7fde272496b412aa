// Connection set-up of the proxy's clients: the proxy keeps the whole
// connection block it got when it connected, and builds each client's block
// from it and the few words the server sends for that client.
#pragma once

#include <cstdint>
#include <string>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// Byte offsets of the fields a client's set-up changes, found by walking a
// connection block (the data after the 8-byte prefix).
struct ConnBlockLayout {
  struct Screen {
    size_t offset;  // of the screen record
  };
  std::vector<Screen> screens;
};

// Walks the block in the given byte order; false (and *error) when it is
// malformed or truncated.
bool ParseConnBlock(const uint8_t* block, size_t length, ByteOrder order, ConnBlockLayout* layout,
                    std::string* error);
// Rewrites every multi-byte field of a well-formed block into the other
// byte order.
bool SwapConnBlock(Bytes* block, ByteOrder from, std::string* error);

// Builds the core set-up answer for a client of byte order `clientOrder`
// from the server's message for it (an LBX set-up prefix and its words, or a
// core refusal) and the proxy's own block (in `proxyOrder`). The answer is
// the 8-byte prefix and the data, ready for the client.
bool SynthesizeClientSetup(const Bytes& proxyBlock, ByteOrder proxyOrder, const uint8_t* message, size_t length,
                           ByteOrder clientOrder, Bytes* answer, std::string* error);

// The length in bytes of the server's set-up message for a client, read from
// its first 8 bytes: an LBX set-up prefix (length in the proxy's order) or a
// core refusal (in the client's).
size_t SetupMessageLength(const uint8_t* head, ByteOrder proxyOrder, ByteOrder clientOrder);

}  // namespace lbxproxy

// The connection set-up on its own: the first bytes a client sends (byte
// order, protocol version, authorization name and data with their lengths
// and padding) are the input, read by the real listener and set-up code of
// a generation, in pieces as the socket delivers them.
//
//   byte 0      the size of the pieces the client writes, one per turn of
//               the server (1 + b)
//   byte 1      bit 0: the client reads replies as MSB first (the byte
//               order it claims is in the input)
//   then        the bytes the client sends
//
// The harness checks that the server's answer (a refusal, a request for
// more authentication or the set-up block) is whole and that the server
// goes on; the cookie below is known, so accepted authorizations are
// reachable.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "generation.h"
#include "os/auth.h"
#include "wire_client.h"

namespace {

const std::string kName = "MIT-MAGIC-COOKIE-1";
const std::string kCookie = "fuzz-cookie-0123";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = size_t{1} + data[0];
  const bool bigEndian = data[1] & 1;
  size_t at = 2;
  fuzz::RunOneClient(bigEndian, [&](fuzz::WireClient& client) {
    if (at == 2) AddAuthorization(kName.size(), kName.data(), kCookie.size(), kCookie.data());
    if (at >= size) return false;
    const size_t n = std::min(piece, size - at);
    // Whatever follows the set-up block is read as requests: the client
    // cannot know where the server's framing puts them.
    client.QueueRaw(std::vector<uint8_t>(data + at, data + at + n));
    at += n;
    return true;
  });
  return 0;
}

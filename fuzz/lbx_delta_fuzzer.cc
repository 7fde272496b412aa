// The delta caches of a proxy connection.
//
//   byte 0   entry count, byte 1 maximum message length in 4-byte units
//   then steps, a byte each, then a length byte and that many bytes:
//     b % 3 == 0  a request the proxy sends whole: added to the input cache
//     b % 3 == 1  a delta request: decoded against the input cache into a
//                 buffer of (b / 3) * 9 bytes
//     b % 3 == 2  a message the server sends: composed against the output
//                 cache; the proxy's copy (decoding deltas, adding the rest)
//                 must rebuild it exactly
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extensions/lbx/codec/delta.h"
#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  int count = in.Byte();
  int maxLength = 4 * in.Byte();
  LbxDeltaCache input, output, mirror;
  if (LBXInitDeltaCache(&input, count, maxLength) < 0 || LBXInitDeltaCache(&output, count, maxLength) < 0 ||
      LBXInitDeltaCache(&mirror, count, maxLength) < 0) {
    abort();
  }
  while (!in.empty()) {
    uint8_t step = in.Byte();
    size_t length = in.Byte();
    std::string bytes = in.Bytes(length);
    const uint8_t* m = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (step % 3) {
      case 0:
        LBXAddDeltaIn(&input, m, length);
        break;
      case 1: {
        std::vector<uint8_t> out(step / 3 * 9u);
        int n = LbxDecodeDeltaMessage(&input, m, length, out.data(), out.size());
        if (n > static_cast<int>(out.size())) abort();
        break;
      }
      case 2: {
        uint8_t event[kLbxDeltaMaxEventSize];
        size_t n = LbxComposeDelta(&output, 0x90, step & 4, m, length, event, sizeof event);
        if (n == 0) {
          LBXAddDeltaIn(&mirror, m, length);
          break;
        }
        if (n > sizeof event || n % 4) abort();
        uint8_t rebuilt[1024];
        int got = LbxDecodeDeltaMessage(&mirror, event, n, rebuilt, sizeof rebuilt);
        if (got != static_cast<int>(length) || std::memcmp(rebuilt, m, length) != 0) abort();
        break;
      }
    }
  }
  LBXFreeDeltaCache(&input);
  LBXFreeDeltaCache(&output);
  LBXFreeDeltaCache(&mirror);
  return 0;
}

// A proxy's option list, as StartProxy hands it over: the bytes after the
// request header, with a reply buffer as long as the request or 32 bytes.
// What the negotiation writes must be well-formed reply entries.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extensions/lbx/codec/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LbxNegotiatedOptions options;
  LbxOptionInit(&options);
  size_t requestLength = size + 4;
  std::vector<uint8_t> reply(std::max<size_t>(32, requestLength) - 8);
  int n = LbxOptionParse(&options, data, size, reply.data(), reply.size());
  if (n < 0) return 0;
  if (static_cast<size_t>(n) > reply.size()) abort();
  // The entries cover the reply exactly, one per accepted option, each
  // naming an option of the list in increasing order.
  int entries = 0;
  int lastIndex = -1;
  for (int at = 0; at < n; ++entries) {
    if (at + 2 > n || reply[at + 1] < 2 || reply[at] <= lastIndex || reply[at] >= data[0]) abort();
    lastIndex = reply[at];
    at += reply[at + 1];
    if (at > n) abort();
  }
  if (entries != options.nopts) abort();
  if (options.bitmapMethods.count > LbxNumBitmapCompMethods) abort();
  LbxSrvrFindPreferredBitmapCompMethod(options.bitmapMethods);
  LbxSrvrLookupBitmapCompMethod(options.bitmapMethods, 2);
  if (options.streamOpts.init && (options.streamOpts.level < 1 || options.streamOpts.level > 9)) abort();
  return 0;
}

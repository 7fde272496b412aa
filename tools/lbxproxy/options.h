// StartProxy option negotiation, from the proxy's side: the option list it
// proposes and the reading of the server's choices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

namespace optcode {
constexpr uint8_t kDeltaProxy = 0;
constexpr uint8_t kDeltaServer = 1;
constexpr uint8_t kStreamCompression = 2;
constexpr uint8_t kBitmapCompression = 3;
constexpr uint8_t kPixmapCompression = 4;
constexpr uint8_t kSquish = 5;
constexpr uint8_t kUseTags = 6;
constexpr uint8_t kColormap = 7;
}  // namespace optcode

struct ProxyOptions {
  bool colormapGrabs = false;  // offer the "XC-CMAP" allocation (the proxy sets it from its -nocmap switch)
  bool zlib = true;
  int zlibLevel = 6;
  unsigned deltaEntries = 16;   // both caches
  unsigned deltaLengthWords = 16;  // maximum message length in 4-byte units (8 or more)
  bool squish = true;
  bool tags = true;  // the proxy keeps tagged data (fonts, keyboard maps, properties)

  // -- fax-coded images
  bool faxBitmaps = true;  // offer the fax coding of 1-bit images
};

// What the server chose; an option it did not answer keeps its default.
struct Negotiated {
  unsigned proxyDeltaEntries = 16, proxyDeltaLength = 64;    // request cache (bytes)
  unsigned serverDeltaEntries = 16, serverDeltaLength = 64;  // response cache (bytes)
  bool zlib = false;
  int zlibLevel = 0;
  bool squish = true;
  bool tags = true;
  bool colormapGrabs = false;  // the server took the colormap allocation offered
  bool parseFailed = false;  // the server could not read the list (defaults hold)

  // -- fax-coded images
  uint8_t faxOpcode = 0;  // the fax bitmap method's opcode (0: not taken)
};

// The option list (count byte and options, unpadded) and the option code of
// each entry in order, for reading the reply.
Bytes BuildStartProxyOptions(const ProxyOptions& options, std::vector<uint8_t>* codes);

// Reads the StartProxy reply (the whole reply, 32 bytes or more).
bool ParseStartProxyReply(const uint8_t* reply, size_t length, ByteOrder order, const ProxyOptions& asked,
                          const std::vector<uint8_t>& codes, Negotiated* out, std::string* error);

}  // namespace lbxproxy

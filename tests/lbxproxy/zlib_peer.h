// The stream compression as the proxy's peer does it, for the proxy's tests
// (zlib alone, nothing of the proxy's own framing): each direction one
// deflate stream, cut every 270 plain bytes with a partial flush into
// packets of a 2-byte header and the payload, and each compressed packet
// inflated as soon as it is whole.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lbxproxytest {

// Appends the compressed packets carrying n bytes of data, deflated on z,
// to *wire; false when deflate fails.
inline bool AppendDeflatedPackets(z_stream* z, const uint8_t* data, size_t n, std::vector<uint8_t>* wire) {
  for (size_t at = 0; at < n;) {
    const size_t take = std::min<size_t>(270, n - at);
    uint8_t out[540];
    z->next_in = const_cast<Bytef*>(data + at);
    z->avail_in = uInt(take);
    z->next_out = out;
    z->avail_out = sizeof out;
    if (deflate(z, Z_PARTIAL_FLUSH) != Z_OK) return false;
    const size_t len = sizeof out - z->avail_out;
    wire->push_back(uint8_t(0x80 | (len >> 8)));
    wire->push_back(uint8_t(len));
    wire->insert(wire->end(), out, out + len);
    at += take;
  }
  return true;
}

// Inflates the payload of one compressed packet on z, appending the plain
// bytes to *out; false when inflate fails. What of the packet inflate left
// unread stays in z->avail_in.
inline bool InflatePacket(z_stream* z, const uint8_t* payload, size_t n, std::vector<uint8_t>* out) {
  z->next_in = const_cast<Bytef*>(payload);
  z->avail_in = uInt(n);
  do {
    uint8_t chunk[4096];
    z->next_out = chunk;
    z->avail_out = sizeof chunk;
    const int rc = inflate(z, Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    out->insert(out->end(), chunk, chunk + (sizeof chunk - z->avail_out));
    if (rc == Z_BUF_ERROR) break;
  } while (z->avail_in > 0 || z->avail_out == 0);
  return true;
}

}  // namespace lbxproxytest

#include "extensions/render/renderswap.h"

#include <cstdint>
#include <cstring>

#include "dix/request.h"
#include "dix/swap.h"

namespace {

constexpr uint64_t Padded4(uint64_t bytes) { return (bytes + 3) & ~uint64_t{3}; }

// The request's bytes, its length already swapped.
uint64_t RequestBytes(ClientPtr client) { return uint64_t{client->requestLength} << 2; }

}  // namespace

int SProcRenderAddGlyphs(ClientPtr client) {
  if (client->requestLength < sizeof(xRenderAddGlyphsReq) / 4) return BadLength;
  uint8_t* req = client->requestBuffer;
  uint32_t n;
  std::memcpy(&n, req + offsetof(xRenderAddGlyphsReq, nglyphs), sizeof(n));
  n = Swap32(n);
  constexpr uint64_t kPerGlyph = sizeof(uint32_t) + sizeof(xGlyphInfo);
  const uint64_t bytes = RequestBytes(client) - sizeof(xRenderAddGlyphsReq);
  if (n >= 0x20000000u || n > bytes / kPerGlyph) return BadLength;
  SwapField32(req + offsetof(xRenderAddGlyphsReq, glyphset));
  SwapField32(req + offsetof(xRenderAddGlyphsReq, nglyphs));
  uint8_t* ids = req + sizeof(xRenderAddGlyphsReq);
  SwapLongs(reinterpret_cast<uint32_t*>(ids), n);
  SwapShorts(reinterpret_cast<uint16_t*>(ids + uint64_t{n} * sizeof(uint32_t)),
             uint64_t{n} * sizeof(xGlyphInfo) / sizeof(uint16_t));
  return Success;
}

int SProcRenderCompositeGlyphsItems(ClientPtr client) {
  const uint8_t minor = RequestDataByte(client);
  const uint64_t idSize = minor == X_RenderCompositeGlyphs8 ? 1 : minor == X_RenderCompositeGlyphs16 ? 2 : 4;
  uint8_t* items = client->requestBuffer + sizeof(xRenderCompositeGlyphsReq);
  const uint64_t end = RequestBytes(client) - sizeof(xRenderCompositeGlyphsReq);
  uint64_t at = 0;
  while (at < end && end - at > sizeof(xGlyphElt)) {
    const uint8_t len = items[at];
    SwapField16(items + at + offsetof(xGlyphElt, deltax));
    SwapField16(items + at + offsetof(xGlyphElt, deltay));
    at += sizeof(xGlyphElt);
    if (len == GlyphEltSwitchSet) {
      if (end - at >= sizeof(uint32_t)) SwapField32(items + at);
      at += sizeof(uint32_t);
      continue;
    }
    // Whole IDs inside the request only.
    const uint64_t inside = (end - at) / idSize < len ? (end - at) / idSize : len;
    for (uint64_t i = 0; i < inside && idSize > 1; i++) {
      if (idSize == 2)
        SwapField16(items + at + 2 * i);
      else
        SwapField32(items + at + 4 * i);
    }
    at += Padded4(len * idSize);
  }
  return Success;
}

int SProcRenderSetPictureFilterParams(ClientPtr client) {
  uint8_t* req = client->requestBuffer;
  uint16_t nbytes;
  std::memcpy(&nbytes, req + offsetof(xRenderSetPictureFilterReq, nbytes), sizeof(nbytes));
  const uint64_t params = sizeof(xRenderSetPictureFilterReq) + Padded4(nbytes);
  const uint64_t bytes = RequestBytes(client);
  // A name that runs past the end is the handler's Length error.
  if (params < bytes) SwapLongs(reinterpret_cast<uint32_t*>(req + params), (bytes - params) / 4);
  return Success;
}

int SProcRenderGradientStops(ClientPtr client) {
  uint8_t* req = client->requestBuffer;
  const uint8_t minor = RequestDataByte(client);
  const uint64_t fixed = minor == X_RenderCreateLinearGradient   ? sizeof(xRenderCreateLinearGradientReq)
                         : minor == X_RenderCreateRadialGradient ? sizeof(xRenderCreateRadialGradientReq)
                                                                 : sizeof(xRenderCreateConicalGradientReq);
  // The count is the fixed part's last field, already in the server's order.
  uint32_t n;
  std::memcpy(&n, req + fixed - sizeof(n), sizeof(n));
  const uint64_t bytes = RequestBytes(client) - fixed;
  // Bounded by division, so a huge count cannot overflow: only what lies
  // inside the request is swapped.
  const uint64_t stops = n < bytes / 4 ? n : bytes / 4;
  SwapLongs(reinterpret_cast<uint32_t*>(req + fixed), stops);
  const uint64_t colorBytes = bytes - stops * 4;
  const uint64_t colors = n < colorBytes / sizeof(xRenderColor) ? n : colorBytes / sizeof(xRenderColor);
  SwapShorts(reinterpret_cast<uint16_t*>(req + fixed + stops * 4), colors * sizeof(xRenderColor) / 2);
  return Success;
}

// PutImage and GetImage in their LBX forms: the pure functions (request and
// reply rebuilding), kept apart from the sockets so tests drive them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/lbxproxy/gfx.h"
#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

namespace minor {
constexpr uint8_t kPutImage = 33;
constexpr uint8_t kGetImage = 34;
}  // namespace minor

constexpr uint8_t kPutImageOpcode = 72;
constexpr uint8_t kGetImageOpcode = 73;

// How the server lays out 1-bit images (from its connection block).
struct BitmapLayout {
  bool lsbFirst = false;  // the leftmost pixel in the least significant bit
  // The first pixmap format is of depth 1, 1 bit per pixel, rows padded to
  // 32 bits: a depth-1 ZPixmap image is laid out as a bitmap.
  bool zDepth1IsBitmap = false;
};
// Reads it from the server's connection block (the data after the 8-byte
// prefix, in `order`).
BitmapLayout BitmapLayoutOf(const Bytes& block, ByteOrder order);

// The LBX PutImage for the core PutImage at `request` (fields and length in
// `order`, `length` bytes), its image fax-coded, with the LBX opcode and
// its length in `order`; the drawable and GC caches of `state` are brought
// up to date. Empty, with the caches untouched, when the request is not a well-formed 1-bit-plane image
// (XY formats) or its LBX form would be no smaller.
Bytes LbxPutImageFor(const uint8_t* request, size_t length, ByteOrder order, uint8_t lbxOpcode, uint8_t faxOpcode,
                     BitmapLayout layout, GfxClientState& state);

// The LBX GetImage for the core GetImage at `request` (20 bytes, fields in
// `order`), its length in `order`.
Bytes LbxGetImageFor(const uint8_t* request, ByteOrder order, uint8_t lbxOpcode);

// The core GetImage reply made from the server's LBX one (`length` bytes;
// its length field in `lengthOrder`, the other fields in the client's
// `order`), the image decoded when it is fax-coded (`faxOpcode`, rows of
// `width` pixels). Empty when the reply cannot be read.
Bytes CoreGetImageReply(const uint8_t* reply, size_t length, ByteOrder order, ByteOrder lengthOrder, size_t width,
                        uint8_t faxOpcode, bool lsbFirst, std::string* why);

}  // namespace lbxproxy

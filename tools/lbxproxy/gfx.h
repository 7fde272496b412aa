// The compact LBX forms of the common drawing requests: the drawable and GC
// named by their places in two most-recently-used caches that the server
// keeps per client, coordinates and sizes mostly in one byte, point lists
// relative to the previous point. Everything here is pure (no sockets), so
// the unit tests drive it directly; gfx.cc wires it into the proxy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// ---- Value forms ---------------------------------------------------------------
// Each writes the value's one- or two-byte form at out (room for 2 bytes)
// and answers the bytes written, or 0 when the value lies outside the form.
size_t PutLbxCoordinate(int value, uint8_t* out);  // signed, -2160 to 2175
size_t PutLbxDimension(int value, uint8_t* out);   // unsigned, 0 to 4335
size_t PutLbxPosition(int value, uint8_t* out);    // signed, -512 to 3823
size_t PutLbxAngle(int value, uint8_t* out);       // 1/64 degree, -23040 to 23040

// ---- The drawable and GC caches ------------------------------------------------
constexpr size_t kGfxCacheSize = 15;
// The cache nibble that announces an id not in the cache (it follows in the
// request).
constexpr uint8_t kGfxNewId = 15;

// One most-recently-used cache of 15 ids, entry 0 the most recent, kept
// exactly as the server keeps its copy: an id used is moved to the front;
// a new one goes in front and the oldest drops out. Both start as zeros.
class GfxIdCache {
 public:
  // The nibble naming `id` in the cache as it stands (its index, or
  // kGfxNewId), and the cache brought up to date the way the server's is
  // when it reads that nibble.
  uint8_t use(uint32_t id);
  uint32_t at(size_t index) const { return ids_[index]; }

 private:
  std::array<uint32_t, kGfxCacheSize> ids_{};
};

// What the proxy keeps per client for the compact forms. The compact
// PutImage names its drawable and GC through these same caches (the server
// keeps one pair per client), so it too must encode them here.
struct GfxClientState {
  GfxIdCache drawables;
  GfxIdCache gcs;
  uint64_t compacted = 0;  // requests sent in a compact form
  bool ownLbx = false;     // the client itself sent compact drawing requests
};

// LBXGCANDDRAWENT: the cache byte naming `drawable` (low nibble) and `gc`
// (high nibble), with the ids that are new appended at `ids` in `order`
// (drawable first); both caches updated. The bytes appended (0, 4 or 8).
size_t EncodeGcAndDrawable(GfxClientState& state, uint32_t drawable, uint32_t gc, ByteOrder order, uint8_t* cacheByte,
                           uint8_t* ids);

// ---- Requests -------------------------------------------------------------------------
// The LBX minor opcode that carries a core drawing request, or 0 when the
// core opcode has no compact form here.
uint8_t LbxGfxMinorFor(uint8_t coreOpcode);
// The core request an LBX minor opcode stands for, or 0.
uint8_t CoreOpcodeForLbxGfx(uint8_t lbxMinor);

// The compact LBX form of the core drawing request at `request` (its fields
// in `order`, its length `length` bytes, no big-request header), with the
// LBX opcode and its length field in `order`; the caches of `state` are
// brought up to date. Empty, with the caches untouched, when the request
// cannot be carried compactly: a value out of its form's range, a length
// the core request would refuse, a mode or shape the core would refuse, or a
// compact form too long for a 16-bit length.
Bytes CompactGfxRequest(const uint8_t* request, size_t length, ByteOrder order, uint8_t lbxOpcode,
                        GfxClientState& state);

}  // namespace lbxproxy

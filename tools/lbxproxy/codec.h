// The LBX proxy's codec pieces: the XC-ZLIB stream framing, the delta
// caches, event un-squishing and the motion cache. Each is small and pure so
// that the unit tests can drive it without sockets.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// ---- XC-ZLIB framing -------------------------------------------------------
// Each packet is a 2-byte header (bit 7 of byte 0: deflate data; bits 0-3 of
// byte 0 and byte 1: payload length, at most 4095) and its payload. Each
// direction is one continuous deflate stream, flushed at every packet so that
// the receiver can inflate a packet as soon as it holds all of it.
constexpr size_t kMaxPacketPayload = 4095;

class ZlibWriter {
 public:
  ZlibWriter() = default;
  ~ZlibWriter();
  ZlibWriter(const ZlibWriter&) = delete;
  ZlibWriter& operator=(const ZlibWriter&) = delete;

  bool init(int level);
  // Appends the packets carrying `data` to `out`. Plain bytes per packet are
  // bounded so that the deflate output always fits one packet.
  bool write(const uint8_t* data, size_t n, Bytes* out);

  static constexpr size_t kPlainPerPacket = 270;

 private:
  z_stream z_{};
  bool ready_ = false;
};

class ZlibReader {
 public:
  ZlibReader() = default;
  ~ZlibReader();
  ZlibReader(const ZlibReader&) = delete;
  ZlibReader& operator=(const ZlibReader&) = delete;

  bool init();
  // Takes bytes as they come from the socket and appends the plain bytes of
  // every packet that is now whole to `out`; the rest waits for more. False
  // when the stream cannot be inflated.
  bool feed(const uint8_t* data, size_t n, Bytes* out);
  size_t held() const { return pending_.size(); }

 private:
  z_stream z_{};
  bool ready_ = false;
  Bytes pending_;
};

// Builds one plain (not deflated) packet; the sender uses it for bytes that
// are compressed already. n must be 1 to 4095.
void AppendPlainPacket(const uint8_t* data, size_t n, Bytes* out);

// ---- Delta caches ----------------------------------------------------------
// A ring of recent messages. Both ends add the same messages in the same
// order, so an index names the same message on both sides.
class DeltaCache {
 public:
  void init(unsigned entries, unsigned maxLength);
  bool enabled() const { return !slots_.empty(); }
  unsigned entries() const { return static_cast<unsigned>(slots_.size()); }
  unsigned maxLength() const { return maxLength_; }
  // Messages longer than 8 bytes that fit an entry are cached.
  bool cacheable(size_t length) const { return enabled() && length > 8 && length <= maxLength_; }

  void add(const uint8_t* message, size_t length);
  // The entry with the fewest differing bytes (at most maxDiffs) among the
  // entries of the same length, newest first (a tie keeps the newer): the
  // number of differences, or -1 with no such entry.
  int bestMatch(const uint8_t* message, size_t length, int maxDiffs, unsigned* index) const;
  // Writes the (offset, difference) pairs of message against the entry; the
  // number of pairs written.
  int encode(const uint8_t* message, size_t length, unsigned index, uint8_t* pairs) const;
  // Rebuilds the message that a delta names and adds it as the newest entry.
  // False when the index or an offset does not fit what is cached.
  bool decode(unsigned index, const uint8_t* pairs, unsigned count, Bytes* message);

  unsigned nextSlot() const { return next_; }

 private:
  std::vector<Bytes> slots_;
  unsigned maxLength_ = 0;
  unsigned next_ = 0;
  unsigned active_ = 0;
};

// The delta limit for a message of `length` bytes: a delta is only worth
// sending when it is shorter than the message.
inline int MaxDeltaDiffs(size_t length) {
  const int byLength = static_cast<int>((length - 6) / 2);
  return byLength < 8 ? byLength : 8;
}

// ---- Event squishing -------------------------------------------------------
// Bytes a squished core event of this type lacks at its end (0 for types
// that travel whole).
unsigned SquishCut(uint8_t type);
// The length of a core event on the wire, squishing on or off.
inline unsigned SquishedEventLength(uint8_t type, bool squish) { return squish ? 32 - SquishCut(type) : 32; }
// Rebuilds the 32-byte event from its squished form (the missing bytes are
// zero).
std::array<uint8_t, 32> UnsquishEvent(const uint8_t* wire, size_t length);

// ---- Motion ----------------------------------------------------------------
// The last MotionNotify the proxy passed on, against which the server's
// motion deltas are given. Values are kept decoded; the events are rebuilt
// in the byte order of the client they go to.
class MotionCache {
 public:
  bool valid() const { return valid_; }
  void store(const uint8_t* event, ByteOrder order);
  // The MotionNotify that a quick motion event (dt, dx, dy; same sequence
  // number) or a motion delta event (dx, dy, dt, dseq) stands for; the cache
  // moves on to it.
  std::array<uint8_t, 32> applyDelta(int dx, int dy, uint32_t dt, uint16_t dseq, ByteOrder order);

 private:
  std::array<uint8_t, 32> build(ByteOrder order) const;

  bool valid_ = false;
  uint8_t detail_ = 0;
  uint16_t sequence_ = 0;
  uint32_t time_ = 0;
  uint32_t root_ = 0, event_ = 0, child_ = 0;
  int16_t rootX_ = 0, rootY_ = 0, eventX_ = 0, eventY_ = 0;
  uint16_t state_ = 0;
  uint8_t sameScreen_ = 0;
};

}  // namespace lbxproxy

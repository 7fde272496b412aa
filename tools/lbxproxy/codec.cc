#include "tools/lbxproxy/codec.h"

#include <algorithm>

namespace lbxproxy {

// ---- XC-ZLIB framing -------------------------------------------------------

ZlibWriter::~ZlibWriter() {
  if (ready_) deflateEnd(&z_);
}

bool ZlibWriter::init(int level) {
  if (ready_) return true;
  z_ = z_stream{};
  if (deflateInit(&z_, level) != Z_OK) return false;
  ready_ = true;
  return true;
}

bool ZlibWriter::write(const uint8_t* data, size_t n, Bytes* out) {
  if (!ready_) return false;
  while (n > 0) {
    const size_t take = std::min(n, kPlainPerPacket);
    const size_t header = out->size();
    out->resize(header + 2 + kMaxPacketPayload);
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(take);
    z_.next_out = out->data() + header + 2;
    z_.avail_out = static_cast<uInt>(kMaxPacketPayload);
    const int rc = deflate(&z_, Z_PARTIAL_FLUSH);
    // 2048 bytes always deflate (with the flush marker) into far less than a
    // packet's 4095; a full output would mean a broken stream.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || z_.avail_in != 0 || z_.avail_out == 0) {
      out->resize(header);
      return false;
    }
    const size_t payload = kMaxPacketPayload - z_.avail_out;
    (*out)[header] = static_cast<uint8_t>(0x80 | ((payload >> 8) & 0x0f));
    (*out)[header + 1] = static_cast<uint8_t>(payload & 0xff);
    out->resize(header + 2 + payload);
    data += take;
    n -= take;
  }
  return true;
}

void AppendPlainPacket(const uint8_t* data, size_t n, Bytes* out) {
  out->push_back(static_cast<uint8_t>((n >> 8) & 0x0f));
  out->push_back(static_cast<uint8_t>(n & 0xff));
  out->insert(out->end(), data, data + n);
}

ZlibReader::~ZlibReader() {
  if (ready_) inflateEnd(&z_);
}

bool ZlibReader::init() {
  if (ready_) return true;
  z_ = z_stream{};
  if (inflateInit(&z_) != Z_OK) return false;
  ready_ = true;
  return true;
}

bool ZlibReader::feed(const uint8_t* data, size_t n, Bytes* out) {
  if (!ready_) return false;
  pending_.insert(pending_.end(), data, data + n);
  size_t pos = 0;
  bool ok = true;
  while (pending_.size() - pos >= 2) {
    const uint8_t* h = pending_.data() + pos;
    const bool compressed = (h[0] & 0x80) != 0;
    const size_t length = size_t{h[0] & 0x0fu} << 8 | h[1];
    if (pending_.size() - pos < 2 + length) break;
    const uint8_t* payload = h + 2;
    if (!compressed) {
      out->insert(out->end(), payload, payload + length);
    } else if (length > 0) {
      z_.next_in = const_cast<Bytef*>(payload);
      z_.avail_in = static_cast<uInt>(length);
      uint8_t chunk[16384];
      // Inflate until the packet is used up and inflate has nothing more to
      // give for it.
      for (;;) {
        z_.next_out = chunk;
        z_.avail_out = sizeof chunk;
        const int rc = inflate(&z_, Z_SYNC_FLUSH);
        const size_t got = sizeof chunk - z_.avail_out;
        out->insert(out->end(), chunk, chunk + got);
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
          ok = false;
          break;
        }
        if (z_.avail_in == 0 && z_.avail_out != 0) break;
        if (rc == Z_BUF_ERROR && got == 0) break;
      }
    }
    pos += 2 + length;
    if (!ok) break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  return ok;
}

// ---- Delta caches ----------------------------------------------------------

void DeltaCache::init(unsigned entries, unsigned maxLength) {
  slots_.assign(maxLength == 0 ? 0 : entries, Bytes{});
  maxLength_ = slots_.empty() ? 0 : maxLength;
  next_ = 0;
  active_ = 0;
}

void DeltaCache::add(const uint8_t* message, size_t length) {
  if (!enabled()) return;
  slots_[next_].assign(message, message + length);
  next_ = (next_ + 1) % entries();
  if (active_ < entries()) ++active_;
}

int DeltaCache::bestMatch(const uint8_t* message, size_t length, int maxDiffs, unsigned* index) const {
  if (!enabled() || maxDiffs < 0) return -1;
  int best = maxDiffs + 1;
  unsigned bestIndex = 0;
  unsigned slot = next_;
  for (unsigned k = 0; k < active_; ++k) {
    slot = slot == 0 ? entries() - 1 : slot - 1;
    const Bytes& e = slots_[slot];
    if (e.size() != length) continue;
    int diffs = 0;
    for (size_t i = 0; i < length && diffs < best; ++i) {
      if (e[i] != message[i]) ++diffs;
    }
    if (diffs < best) {
      best = diffs;
      bestIndex = slot;
    }
  }
  if (best > maxDiffs) return -1;
  *index = bestIndex;
  return best;
}

int DeltaCache::encode(const uint8_t* message, size_t length, unsigned index, uint8_t* pairs) const {
  const Bytes& e = slots_[index];
  int n = 0;
  for (size_t i = 0; i < length && i < e.size(); ++i) {
    if (e[i] != message[i]) {
      pairs[2 * n] = static_cast<uint8_t>(i);
      pairs[2 * n + 1] = static_cast<uint8_t>(message[i] - e[i]);
      ++n;
    }
  }
  return n;
}

bool DeltaCache::decode(unsigned index, const uint8_t* pairs, unsigned count, Bytes* message) {
  if (!enabled() || index >= entries() || slots_[index].empty()) return false;
  Bytes m = slots_[index];
  for (unsigned i = 0; i < count; ++i) {
    const unsigned offset = pairs[2 * i];
    if (offset >= m.size()) return false;
    m[offset] = static_cast<uint8_t>(m[offset] + pairs[2 * i + 1]);
  }
  add(m.data(), m.size());
  *message = std::move(m);
  return true;
}

// ---- Event squishing -------------------------------------------------------

unsigned SquishCut(uint8_t type) {
  // Indexed by core event type 2 (KeyPress) to 34 (MappingNotify): the bytes
  // past each event's last meaningful field. Motion travels whole (it has its
  // own delta forms).
  static constexpr uint8_t kCut[35] = {
      0,  0,                   // 0 error, 1 reply: not events
      0,  0,  0,  0,  0,       // Key/Button press/release, MotionNotify
      0,  0,                   // Enter, Leave
      20, 20,                  // FocusIn, FocusOut
      0,                       // KeymapNotify
      12, 8,  20, 20,          // Expose, GraphicsExpose, NoExpose, Visibility
      8,  20, 16, 16, 20,      // Create, Destroy, Unmap, Map, MapRequest
      8,  4,  4,  16, 20,      // Reparent, Configure, ConfigureRequest, Gravity, ResizeRequest
      12, 12, 12,              // Circulate, CirculateRequest, Property
      16, 4,  8,               // SelectionClear, SelectionRequest, SelectionNotify
      16, 0,  24,              // Colormap, ClientMessage, MappingNotify
  };
  return type < 35 ? kCut[type] : 0;
}

std::array<uint8_t, 32> UnsquishEvent(const uint8_t* wire, size_t length) {
  std::array<uint8_t, 32> event{};
  std::copy(wire, wire + std::min<size_t>(length, 32), event.begin());
  return event;
}

// ---- Motion ----------------------------------------------------------------

void MotionCache::store(const uint8_t* e, ByteOrder o) {
  valid_ = true;
  detail_ = e[1];
  sequence_ = o.get16(e + 2);
  time_ = o.get32(e + 4);
  root_ = o.get32(e + 8);
  event_ = o.get32(e + 12);
  child_ = o.get32(e + 16);
  rootX_ = static_cast<int16_t>(o.get16(e + 20));
  rootY_ = static_cast<int16_t>(o.get16(e + 22));
  eventX_ = static_cast<int16_t>(o.get16(e + 24));
  eventY_ = static_cast<int16_t>(o.get16(e + 26));
  state_ = o.get16(e + 28);
  sameScreen_ = e[30];
}

std::array<uint8_t, 32> MotionCache::build(ByteOrder o) const {
  std::array<uint8_t, 32> e{};
  e[0] = kMotionNotify;
  e[1] = detail_;
  o.put16(&e[2], sequence_);
  o.put32(&e[4], time_);
  o.put32(&e[8], root_);
  o.put32(&e[12], event_);
  o.put32(&e[16], child_);
  o.put16(&e[20], static_cast<uint16_t>(rootX_));
  o.put16(&e[22], static_cast<uint16_t>(rootY_));
  o.put16(&e[24], static_cast<uint16_t>(eventX_));
  o.put16(&e[26], static_cast<uint16_t>(eventY_));
  o.put16(&e[28], state_);
  e[30] = sameScreen_;
  return e;
}

std::array<uint8_t, 32> MotionCache::applyDelta(int dx, int dy, uint32_t dt, uint16_t dseq, ByteOrder o) {
  time_ += dt;
  sequence_ = static_cast<uint16_t>(sequence_ + dseq);
  rootX_ = static_cast<int16_t>(rootX_ + dx);
  rootY_ = static_cast<int16_t>(rootY_ + dy);
  eventX_ = static_cast<int16_t>(eventX_ + dx);
  eventY_ = static_cast<int16_t>(eventY_ + dy);
  return build(o);
}

}  // namespace lbxproxy

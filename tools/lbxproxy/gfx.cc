// Drawing requests sent in the compact LBX forms. A request goes compact
// only when every value fits its form; otherwise it passes on as the client
// sent it and the caches stay as they are, so that the proxy's copy of the
// server's drawable and GC caches never drifts.
#include "tools/lbxproxy/gfx.h"

#include <algorithm>
#include <cstring>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {
namespace {

// Core opcodes of the requests that have compact forms.
constexpr uint8_t kCopyArea = 62;
constexpr uint8_t kCopyPlane = 63;
constexpr uint8_t kPolyPoint = 64;
constexpr uint8_t kPolyLine = 65;
constexpr uint8_t kPolySegment = 66;
constexpr uint8_t kPolyRectangle = 67;
constexpr uint8_t kPolyArc = 68;
constexpr uint8_t kFillPoly = 69;
constexpr uint8_t kPolyFillRectangle = 70;
constexpr uint8_t kPolyFillArc = 71;
constexpr uint8_t kPolyText8 = 74;
constexpr uint8_t kPolyText16 = 75;
constexpr uint8_t kImageText8 = 76;
constexpr uint8_t kImageText16 = 77;

struct GfxPair {
  uint8_t core;
  uint8_t lbx;
};
constexpr GfxPair kGfxPairs[] = {
    {kPolyPoint, 13}, {kPolyLine, 14},          {kPolySegment, 15}, {kPolyRectangle, 16}, {kPolyArc, 17},
    {kFillPoly, 18},  {kPolyFillRectangle, 19}, {kPolyFillArc, 20}, {kCopyArea, 26},      {kCopyPlane, 27},
    {kPolyText8, 28}, {kPolyText16, 29},        {kImageText8, 30},  {kImageText16, 31},
};

// The longest request the proxy's stream carries with a 16-bit length.
constexpr size_t kMaxCompactBytes = size_t{0xffff} * 4;
// The most bytes of new ids a compact request carries (CopyArea's source,
// destination and GC).
constexpr size_t kMaxIdBytes = 12;

size_t PutTwoBytes(unsigned first, unsigned c, uint8_t* out) {
  out[0] = static_cast<uint8_t>(first | ((c >> 8) & 0x0F));
  out[1] = static_cast<uint8_t>(c);
  return 2;
}

// The values of a compact request as they are written, one form at a time;
// `ok` drops to false at the first value out of its form's range.
class ValueWriter {
 public:
  explicit ValueWriter(Bytes& out) : out_(out) {}
  void coordinate(int v) { put(PutLbxCoordinate, v); }
  void dimension(int v) { put(PutLbxDimension, v); }
  void position(int v) { put(PutLbxPosition, v); }
  void angle(int v) { put(PutLbxAngle, v); }
  bool ok() const { return ok_; }

 private:
  void put(size_t (*form)(int, uint8_t*), int v) {
    if (!ok_) return;
    uint8_t b[2];
    const size_t n = form(v, b);
    if (n == 0) {
      ok_ = false;
      return;
    }
    out_.insert(out_.end(), b, b + n);
  }
  Bytes& out_;
  bool ok_ = true;
};

int16_t S16(ByteOrder order, const uint8_t* p) { return static_cast<int16_t>(order.get16(p)); }

// The items of a poly request (from byte `at` of the core request) in their
// compact forms; false when one does not fit.
bool PolyItems(uint8_t core, const uint8_t* r, size_t length, size_t at, ByteOrder order, bool relative, Bytes* out) {
  ValueWriter w(*out);
  switch (core) {
    case kPolyPoint:
    case kPolyLine:
    case kFillPoly: {
      // Sent relative to the previous point (the first to the origin).
      int px = 0, py = 0;
      for (size_t i = at; i + 4 <= length && w.ok(); i += 4) {
        const int x = S16(order, r + i), y = S16(order, r + i + 2);
        if (relative) {
          w.coordinate(x);
          w.coordinate(y);
        } else {
          w.coordinate(x - px);
          w.coordinate(y - py);
          px = x;
          py = y;
        }
      }
      break;
    }
    case kPolySegment: {
      // The start of each segment relative to the previous one's start, the
      // end relative to its own start.
      int px = 0, py = 0;
      for (size_t i = at; i + 8 <= length && w.ok(); i += 8) {
        const int x1 = S16(order, r + i), y1 = S16(order, r + i + 2);
        const int x2 = S16(order, r + i + 4), y2 = S16(order, r + i + 6);
        w.coordinate(x1 - px);
        w.coordinate(y1 - py);
        w.coordinate(x2 - x1);
        w.coordinate(y2 - y1);
        px = x1;
        py = y1;
      }
      break;
    }
    case kPolyRectangle:
    case kPolyFillRectangle:
    case kPolyArc:
    case kPolyFillArc: {
      const bool arcs = core == kPolyArc || core == kPolyFillArc;
      const size_t item = arcs ? 12 : 8;
      int px = 0, py = 0;
      for (size_t i = at; i + item <= length && w.ok(); i += item) {
        const int x = S16(order, r + i), y = S16(order, r + i + 2);
        w.coordinate(x - px);
        w.coordinate(y - py);
        w.dimension(order.get16(r + i + 4));
        w.dimension(order.get16(r + i + 6));
        if (arcs) {
          w.angle(S16(order, r + i + 8));
          w.angle(S16(order, r + i + 10));
        }
        px = x;
        py = y;
      }
      break;
    }
    default:
      return false;
  }
  return w.ok();
}

// The size of one item of a poly request, or 0 for the others.
size_t PolyItemSize(uint8_t core) {
  switch (core) {
    case kPolyPoint:
    case kPolyLine:
    case kFillPoly:
      return 4;
    case kPolySegment:
    case kPolyRectangle:
    case kPolyFillRectangle:
      return 8;
    case kPolyArc:
    case kPolyFillArc:
      return 12;
    default:
      return 0;
  }
}

// Puts the header (opcode, minor, length in `order`) on a request whose
// size is padded to whole units; the padding count it took.
size_t Finish(Bytes* r, uint8_t lbxOpcode, uint8_t minor, ByteOrder order) {
  const size_t unpadded = r->size();
  r->resize(Pad4(unpadded), 0);
  (*r)[0] = lbxOpcode;
  (*r)[1] = minor;
  order.put16(r->data() + 2, static_cast<uint16_t>(r->size() / 4));
  return r->size() - unpadded;
}

}  // namespace

// ---- Value forms ---------------------------------------------------------------

size_t PutLbxCoordinate(int v, uint8_t* out) {
  if (v >= -112 && v <= 127) {
    out[0] = static_cast<uint8_t>(static_cast<int8_t>(v));
    return 1;
  }
  if (v >= 128 && v <= 2175) return PutTwoBytes(0x80, static_cast<unsigned>(v - 128), out);
  if (v >= -2160 && v <= -113) return PutTwoBytes(0x80, static_cast<unsigned>(v + 4208), out);
  return 0;
}

size_t PutLbxDimension(int v, uint8_t* out) {
  if (v >= 0 && v <= 239) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v >= 240 && v <= 4335) return PutTwoBytes(0xF0, static_cast<unsigned>(v - 240), out);
  return 0;
}

size_t PutLbxPosition(int v, uint8_t* out) {
  if (v >= 0 && v <= 239) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v >= 240 && v <= 3823) return PutTwoBytes(0xF0, static_cast<unsigned>(v - 240), out);
  if (v >= -512 && v <= -1) return PutTwoBytes(0xF0, static_cast<unsigned>(v + 4096), out);
  return 0;
}

size_t PutLbxAngle(int v, uint8_t* out) {
  // One byte for multiples of 5 degrees up to 95 (and down to -100), and of
  // 15 degrees up to 360 either way.
  int a = 0;
  bool one = true;
  if (v >= 0 && v <= 6080 && v % 320 == 0) {
    a = 90 + v / 320;
  } else if (v >= 6720 && v <= 23040 && v % 960 == 0) {
    a = 103 + v / 960;
  } else if (v >= -6400 && v <= -320 && v % 320 == 0) {
    a = v / 320 - 90;
  } else if (v >= -23040 && v <= -6720 && v % 960 == 0) {
    a = v / 960 - 104;
  } else {
    one = false;
  }
  if (one) {
    out[0] = static_cast<uint8_t>(static_cast<int8_t>(a));
    return 1;
  }
  if (v < -23040 || v > 23039) return 0;
  // High byte from -90 to 89 (arithmetic), then the low byte.
  const int high = v >= 0 ? v / 256 : -((-v + 255) / 256);
  out[0] = static_cast<uint8_t>(static_cast<int8_t>(high));
  out[1] = static_cast<uint8_t>(v - high * 256);
  return 2;
}

// ---- Caches ------------------------------------------------------------------------

uint8_t GfxIdCache::use(uint32_t id) {
  size_t i = 0;
  while (i < kGfxCacheSize && ids_[i] != id) ++i;
  const uint8_t nibble = i < kGfxCacheSize ? static_cast<uint8_t>(i) : kGfxNewId;
  // Entries before it (all but the oldest for a new id) move back by one.
  const size_t moved = i < kGfxCacheSize ? i : kGfxCacheSize - 1;
  std::move_backward(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(moved),
                     ids_.begin() + static_cast<std::ptrdiff_t>(moved) + 1);
  ids_[0] = id;
  return nibble;
}

size_t EncodeGcAndDrawable(GfxClientState& state, uint32_t drawable, uint32_t gc, ByteOrder order, uint8_t* cacheByte,
                           uint8_t* ids) {
  size_t n = 0;
  const uint8_t d = state.drawables.use(drawable);
  if (d == kGfxNewId) {
    order.put32(ids + n, drawable);
    n += 4;
  }
  const uint8_t g = state.gcs.use(gc);
  if (g == kGfxNewId) {
    order.put32(ids + n, gc);
    n += 4;
  }
  *cacheByte = static_cast<uint8_t>(g << 4 | d);
  return n;
}

// ---- Requests -------------------------------------------------------------------------

uint8_t LbxGfxMinorFor(uint8_t coreOpcode) {
  for (const GfxPair& p : kGfxPairs)
    if (p.core == coreOpcode) return p.lbx;
  return 0;
}

uint8_t CoreOpcodeForLbxGfx(uint8_t lbxMinor) {
  for (const GfxPair& p : kGfxPairs)
    if (p.lbx == lbxMinor) return p.core;
  return 0;
}

Bytes CompactGfxRequest(const uint8_t* r, size_t length, ByteOrder order, uint8_t lbxOpcode, GfxClientState& state) {
  const uint8_t core = r[0];
  const uint8_t minor = LbxGfxMinorFor(core);
  if (minor == 0 || length < 4 || length % 4 != 0 || order.get16(r + 2) * size_t{4} != length) return {};
  // Values first: nothing touches the caches until the request is known to
  // fit.
  Bytes values;
  size_t head = 0;  // bytes before the ids
  switch (core) {
    case kPolyPoint:
    case kPolyLine:
    case kPolySegment:
    case kPolyRectangle:
    case kPolyArc:
    case kPolyFillRectangle:
    case kPolyFillArc: {
      const size_t item = PolyItemSize(core);
      if (length < 12 || (length - 12) % item != 0) return {};
      const bool points = core == kPolyPoint || core == kPolyLine;
      // A mode the core refuses stays with the core request (and its error).
      if (points && r[1] > 1) return {};
      if (!PolyItems(core, r, length, 12, order, points && r[1] == 1, &values)) return {};
      head = 6;
      break;
    }
    case kFillPoly:
      if (length < 16 || r[12] > 2 || r[13] > 1) return {};
      if (!PolyItems(core, r, length, 16, order, r[13] == 1, &values)) return {};
      head = 7;
      break;
    case kCopyArea:
    case kCopyPlane: {
      if (length != (core == kCopyArea ? 28u : 32u)) return {};
      ValueWriter w(values);
      for (size_t at = 16; at < 24; at += 2) w.position(S16(order, r + at));
      w.dimension(order.get16(r + 24));
      w.dimension(order.get16(r + 26));
      if (!w.ok()) return {};
      head = core == kCopyArea ? 6 : 10;
      break;
    }
    case kPolyText8:
    case kPolyText16:
    case kImageText8:
    case kImageText16: {
      if (length < 16) return {};
      const bool image = core == kImageText8 || core == kImageText16;
      size_t text = length - 16;
      if (image) {
        text = size_t{r[1]} * (core == kImageText16 ? 2 : 1);
        if (length != Pad4(16 + text)) return {};
      }
      ValueWriter w(values);
      w.position(S16(order, r + 12));
      w.position(S16(order, r + 14));
      if (!w.ok()) return {};
      // The items (or the string) as the core request has them.
      values.insert(values.end(), r + 16, r + 16 + text);
      head = image ? 6 : 5;
      break;
    }
    default:
      return {};
  }
  if (head + kMaxIdBytes + values.size() + 3 > kMaxCompactBytes) return {};

  Bytes out(head, 0);
  uint8_t ids[kMaxIdBytes];
  size_t nIds = 0;
  switch (core) {
    case kCopyArea:
    case kCopyPlane: {
      const size_t at = core == kCopyArea ? 4 : 8;
      if (core == kCopyPlane) std::memcpy(&out[4], r + 28, 4);  // the bit plane, in the client's order
      // The source is looked up first, in the same cache as the destination.
      const uint32_t source = order.get32(r + 4);
      const uint8_t s = state.drawables.use(source);
      if (s == kGfxNewId) {
        order.put32(ids, source);
        nIds = 4;
      }
      out[at] = s;
      nIds += EncodeGcAndDrawable(state, order.get32(r + 8), order.get32(r + 12), order, &out[at + 1], ids + nIds);
      break;
    }
    default:
      nIds = EncodeGcAndDrawable(state, order.get32(r + 4), order.get32(r + 8), order, &out[4], ids);
      break;
  }
  if (core == kFillPoly) out[5] = r[12];
  if (core == kImageText8 || core == kImageText16) out[5] = r[1];
  out.insert(out.end(), ids, ids + nIds);
  out.insert(out.end(), values.begin(), values.end());
  const size_t padding = Finish(&out, lbxOpcode, minor, order);
  if (PolyItemSize(core) != 0) out[core == kFillPoly ? 6 : 5] = static_cast<uint8_t>(padding);
  return out;
}

// ---- The service ---------------------------------------------------------------

bool Proxy::gfxTakes(Client& c, uint8_t* request, size_t length) {
  if (!config_.gfx) return false;
  // A client that sends compact drawing requests of its own gets their
  // errors as the server words them.
  if (request[0] == lbxOpcode_ && CoreOpcodeForLbxGfx(request[1]) != 0) c.gfx.ownLbx = true;
  if (LbxGfxMinorFor(request[0]) == 0) return false;
  // A big request (length field 0) goes on as it is.
  if (c.order.get16(request + 2) == 0) return false;
  Bytes compact = CompactGfxRequest(request, length, c.order, lbxOpcode_, c.gfx);
  if (compact.empty()) return false;
  const uint64_t n = ++c.gfx.compacted;
  // With -verbose the count goes to the log at every power of ten.
  uint64_t power = 1;
  while (power < n) power *= 10;
  if (config_.verbose && power == n) {
    log("client " + std::to_string(c.id) + ": " + std::to_string(n) + " drawing requests sent in the compact forms");
  }
  sendForClient(c.id, c.order, compact.data(), compact.size());
  return true;
}

void Proxy::gfxRewriteError(Client& c, uint8_t* error) {
  // The server reports an error of a rebuilt request against the compact
  // one; the client sees it against the request it sent.
  if (!config_.gfx || c.gfx.ownLbx || error[10] != lbxOpcode_) return;
  const uint16_t minorOpcode = c.order.get16(error + 8);
  if (minorOpcode > 0xff) return;
  const uint8_t core = CoreOpcodeForLbxGfx(static_cast<uint8_t>(minorOpcode));
  if (core == 0) return;
  NameCoreRequest(error, core);
}

}  // namespace lbxproxy

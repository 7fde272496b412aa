// Colormap grabs: colour requests on a grabbed colormap answered by the proxy.
//
// The first AllocColor on a colormap goes to the server as it is, followed
// (in the same client's context) by GrabCmap; the reply gives the proxy a
// copy of the colormap's cells. From then on the proxy answers AllocColor
// itself: it tells the server which cell to take (LbxAllocColor on a map it
// holds, LbxIncrementPixel on a static map the server never holds), both
// counted requests in the client's context, so the server's sequence count
// stays the client's; the reply it makes waits for an LbxSync reply in that
// context, so it never overtakes an answer to an earlier request.
//
// Colour requests the copy cannot answer (named colours, read-write cells,
// a full map) go to the server, the map released first: the server makes any
// core colour request on a held map wait for the holder, even one of the
// holder's own clients.
#include "tools/lbxproxy/cmap.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

// ---- The connection block's visuals -----------------------------------------------

bool ReadVisuals(const uint8_t* block, size_t length, ByteOrder order, std::vector<VisualInfo>* visuals,
                 std::vector<ScreenColormap>* screens) {
  visuals->clear();
  screens->clear();
  if (length < 32) return false;
  const size_t vendor = order.get16(block + 16);
  const unsigned roots = block[20], formats = block[21];
  size_t at = 32 + Pad4(vendor) + 8 * size_t{formats};
  for (unsigned s = 0; s < roots; ++s) {
    if (at + 40 > length) return false;
    const uint8_t* sc = block + at;
    screens->push_back({order.get32(sc + 4), order.get32(sc + 32)});
    const unsigned depths = sc[39];
    at += 40;
    for (unsigned d = 0; d < depths; ++d) {
      if (at + 8 > length) return false;
      const uint8_t depth = block[at];
      const size_t n = order.get16(block + at + 2);
      at += 8;
      if (at + 24 * n > length) return false;
      for (size_t k = 0; k < n; ++k, at += 24) {
        const uint8_t* v = block + at;
        VisualInfo info;
        info.id = order.get32(v);
        info.visualClass = v[4];
        info.bitsPerRgb = v[5];
        info.depth = depth;
        info.entries = order.get16(v + 6);
        info.mask[0] = order.get32(v + 8);
        info.mask[1] = order.get32(v + 12);
        info.mask[2] = order.get32(v + 16);
        visuals->push_back(info);
      }
    }
  }
  return true;
}

// ---- The description -------------------------------------------------------------

namespace {

int Precision(int bitsPerRgb) { return std::clamp(bitsPerRgb, 1, 16); }

// A value of `bits` significant bits as the 16-bit value the server keeps.
uint16_t Widen(uint32_t v, int bits) { return static_cast<uint16_t>(v * 65535u / ((1u << bits) - 1u)); }

// The server's rounding of a 16-bit value to the visual's precision.
uint16_t Reduce(uint32_t value, int bits) {
  return static_cast<uint16_t>(((value >> (16 - bits)) * 65535u) / ((1u << bits) - 1u));
}

uint32_t Scale(uint32_t value, uint32_t lim) { return lim ? value * 65535u / lim : 0; }

int Shift(uint32_t mask) {
  if (mask == 0) return 0;
  int s = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

bool IsChannelClass(uint8_t c) { return c == vclass::kTrueColor || c == vclass::kDirectColor; }

struct DescriptionReader {
  const uint8_t* p;
  const uint8_t* end;
  bool widePixels;
  int bits;

  bool pixel(uint32_t* out) {
    const size_t n = widePixels ? 2 : 1;
    if (static_cast<size_t>(end - p) < n) return false;
    *out = widePixels ? (uint32_t{p[0]} << 8 | p[1]) : p[0];
    p += n;
    return true;
  }
  bool value(uint16_t* out) {
    if (bits <= 8) {
      if (end - p < 1) return false;
      *out = Widen(*p++, bits);
      return true;
    }
    if (end - p < 2) return false;
    *out = static_cast<uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    return true;
  }
};

}  // namespace

bool DecodeGrabReply(const uint8_t* reply, size_t length, GrabDescription* out, std::string* error) {
  *out = GrabDescription{};
  if (length < 32 || reply[0] != kReplyType) {
    *error = "not a reply";
    return false;
  }
  const uint8_t flags = reply[1];
  out->flags = flags;
  out->smart = flags & grabflag::kSmartGrab;
  if (out->smart) return true;
  out->staticVisual = flags & grabflag::kStaticVisual;
  out->threeChannels = flags & grabflag::kThreeChannels;
  out->twoBytePixels = flags & grabflag::kTwoBytePixels;
  out->bitsPerRgb = (flags & grabflag::kBitsPerRgbMask) + 1;
  DescriptionReader r{reply + 8, reply + length, out->twoBytePixels, out->bitsPerRgb};
  const int values = out->threeChannels ? 1 : 3;
  int channel = 0;
  for (;;) {
    if (r.p >= r.end) {
      *error = "description without its end";
      return false;
    }
    const uint8_t code = *r.p++;
    if (code == cellcode::kEnd) break;
    if (code == cellcode::kNextChannel) {
      if (!out->threeChannels || channel == 2) {
        *error = "a channel too many";
        return false;
      }
      ++channel;
      continue;
    }
    uint32_t first = 0, last = 0;
    bool shared;
    switch (code) {
      case cellcode::kPrivate:
      case cellcode::kShared:
        if (!r.pixel(&first)) {
          *error = "cell cut short";
          return false;
        }
        last = first;
        shared = code == cellcode::kShared;
        break;
      case cellcode::kPrivateRun:
      case cellcode::kSharedRun:
        if (!r.pixel(&first) || !r.pixel(&last)) {
          *error = "run cut short";
          return false;
        }
        if (last < first) {
          *error = "run ends before it starts";
          return false;
        }
        shared = code == cellcode::kSharedRun;
        break;
      default:
        *error = "unknown entry code " + std::to_string(code);
        return false;
    }
    std::vector<DescribedCell>& list = out->channel[channel];
    if (!list.empty() && first <= list.back().pixel) {
      *error = "cells out of order";
      return false;
    }
    for (uint32_t pixel = first;; ++pixel) {
      DescribedCell cell;
      cell.pixel = pixel;
      cell.shared = shared;
      if (shared) {
        for (int v = 0; v < values; ++v) {
          if (!r.value(&cell.value[v])) {
            *error = "cell colour cut short";
            return false;
          }
        }
      }
      list.push_back(cell);
      if (pixel == last) break;
    }
  }
  if (out->threeChannels && channel != 2) {
    *error = "channel lists missing";
    return false;
  }
  return true;
}

void ResolveColour(const VisualInfo& v, uint16_t* red, uint16_t* green, uint16_t* blue) {
  const int bits = Precision(v.bitsPerRgb);
  if (v.visualClass > vclass::kGrayScale) {
    *red = Reduce(*red, bits);
    *green = Reduce(*green, bits);
    *blue = Reduce(*blue, bits);
    return;
  }
  const uint32_t grey = (30u * *red + 59u * *green + 11u * *blue) / 100u;
  *red = *green = *blue = Reduce(grey, bits);
}

// ---- The local copy ----------------------------------------------------------------

bool LocalColormap::channelMap() const { return IsChannelClass(visual_.visualClass); }

bool LocalColormap::staticVisual() const { return !(visual_.visualClass & 1); }

int LocalColormap::offset(int channel) const { return Shift(visual_.mask[channel]); }

bool LocalColormap::load(const VisualInfo& visual, const GrabDescription& d, std::string* error) {
  visual_ = visual;
  for (auto& c : cells_) c.clear();
  if (d.smart) {
    *error = "a smart grab carries no description";
    return false;
  }
  if (d.threeChannels != channelMap() || d.staticVisual != staticVisual()) {
    *error = "the description is not of the colormap's visual class";
    return false;
  }
  const int bits = Precision(visual.bitsPerRgb);
  const uint32_t maxent = visual.entries ? visual.entries - 1u : 0u;
  if (channelMap()) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t lim = visual.mask[c] >> offset(c);
      if (lim > 0xffff) {
        *error = "channel too large";
        return false;
      }
      cells_[c].resize(lim + 1);
      // A static map's cells hold the colours the server gave them when it
      // made the map, described or not.
      if (staticVisual()) {
        for (uint32_t i = 0; i <= lim; ++i) cells_[c][i].value[c] = Reduce(Scale(i, lim), bits);
      }
    }
  } else {
    cells_[0].resize(size_t{maxent} + 1);
    if (visual.visualClass == vclass::kStaticColor) {
      uint32_t lim[3];
      for (int c = 0; c < 3; ++c) lim[c] = visual.mask[c] >> offset(c);
      for (uint32_t i = 0; i <= maxent; ++i) {
        for (int c = 0; c < 3; ++c)
          cells_[0][i].value[c] = Reduce(Scale((i & visual.mask[c]) >> offset(c), lim[c]), bits);
      }
    } else if (visual.visualClass == vclass::kStaticGray) {
      for (uint32_t i = 0; i <= maxent; ++i) {
        const uint16_t grey = Reduce(Scale(i, maxent), bits);
        cells_[0][i].value[0] = cells_[0][i].value[1] = cells_[0][i].value[2] = grey;
      }
    }
  }
  for (int c = 0; c < (channelMap() ? 3 : 1); ++c) {
    for (const DescribedCell& dc : d.channel[c]) {
      if (dc.pixel >= cells_[c].size()) {
        *error = "described cell " + std::to_string(dc.pixel) + " outside the colormap";
        return false;
      }
      Cell& cell = cells_[c][dc.pixel];
      cell.state = dc.shared ? State::Shared : State::Private;
      if (!dc.shared) continue;
      if (channelMap()) {
        cell.value[c] = dc.value[0];
      } else {
        std::copy(dc.value, dc.value + 3, cell.value);
      }
    }
  }
  return true;
}

bool LocalColormap::allocate(uint16_t red, uint16_t green, uint16_t blue, uint32_t* pixel, uint16_t rgb[3]) {
  uint16_t want[3] = {red, green, blue};
  ResolveColour(visual_, &want[0], &want[1], &want[2]);
  // The nearest cell by squared distance over the channels compared, the
  // first of equals.
  auto best = [&](const std::vector<Cell>& cells, int from, int to) {
    uint32_t found = 0;
    uint64_t distance = UINT64_MAX;
    for (uint32_t i = 0; i < cells.size(); ++i) {
      uint64_t d = 0;
      for (int c = from; c < to; ++c) {
        const int64_t delta = int64_t{cells[i].value[c]} - want[c];
        d += static_cast<uint64_t>(delta * delta);
      }
      if (d < distance) {
        found = i;
        distance = d;
      }
    }
    return found;
  };
  switch (visual_.visualClass) {
    case vclass::kTrueColor: {
      uint32_t p = 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t i = best(cells_[c], c, c + 1);
        p |= i << offset(c);
        rgb[c] = cells_[c][i].value[c];
      }
      if (visual_.depth >= 32) p |= ~(visual_.mask[0] | visual_.mask[1] | visual_.mask[2]);
      *pixel = p;
      return true;
    }
    case vclass::kStaticColor:
    case vclass::kStaticGray: {
      const uint32_t i = best(cells_[0], 0, 3);
      *pixel = i;
      std::copy(cells_[0][i].value, cells_[0][i].value + 3, rgb);
      return true;
    }
    case vclass::kPseudoColor:
    case vclass::kGrayScale: {
      // A read-only cell of exactly this colour, else the first free cell.
      std::vector<Cell>& cells = cells_[0];
      size_t freeCell = cells.size();
      for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        if (cell.state == State::Shared && std::equal(want, want + 3, cell.value)) {
          *pixel = static_cast<uint32_t>(i);
          std::copy(want, want + 3, rgb);
          return true;
        }
        if (cell.state == State::Free && freeCell == cells.size()) freeCell = i;
      }
      if (freeCell == cells.size()) return false;
      cells[freeCell].state = State::Shared;
      std::copy(want, want + 3, cells[freeCell].value);
      *pixel = static_cast<uint32_t>(freeCell);
      std::copy(want, want + 3, rgb);
      return true;
    }
    default:
      // The free-cells event does not say which channel of a DirectColor
      // map it is about: such maps are never held.
      return false;
  }
}

void LocalColormap::freeCells(uint32_t first, uint32_t last) {
  if (channelMap() || staticVisual()) return;
  std::vector<Cell>& cells = cells_[0];
  for (uint64_t p = first; p <= last && p < cells.size(); ++p) cells[p] = Cell{};
}

void LocalColormap::noteShared(uint32_t pixel, const uint16_t rgb[3]) {
  if (channelMap() || staticVisual() || pixel >= cells_[0].size()) return;
  Cell& cell = cells_[0][pixel];
  if (cell.state == State::Private) return;
  cell.state = State::Shared;
  std::copy(rgb, rgb + 3, cell.value);
}

// ---- The proxy's service -------------------------------------------------------------

namespace {

enum class MapStatus : uint8_t {
  Idle,      // not held; the next AllocColor asks for it
  Grabbing,  // GrabCmap sent, its reply not yet come
  Held,      // held: allocations answered here with LbxAllocColor
  Static,    // a static map, never held: answered here with LbxIncrementPixel
  Unusable,  // passed on for good (unknown visual, a refused grab, ...)
};

// Colour names remembered for each colormap, and colormaps, at most.
constexpr size_t kKnownNames = 1024;
constexpr size_t kKnownMaps = 4096;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

}  // namespace

struct Proxy::CmapTable {
  std::vector<VisualInfo> visuals;
  std::vector<ScreenColormap> screens;
  struct Map {
    uint32_t visual = 0;
    MapStatus status = MapStatus::Idle;
    bool haveCopy = false;  // kept across a release, for a smart grab
    bool releaseAsked = false;  // to go back as soon as the grab's reply is in
    uint32_t grabbingClient = 0;  // whose context the grab's reply comes in
    uint32_t grabSequence = 0;    // and with which of its sequence numbers
    std::map<std::string, std::array<uint16_t, 3>> names;  // colour names and their exact colours
    LocalColormap copy;
  };
  std::map<uint32_t, Map> maps;

  const VisualInfo* visual(uint32_t id) const {
    for (const VisualInfo& v : visuals)
      if (v.id == id) return &v;
    return nullptr;
  }
  // The map's record, made for a screen's default map on first use; null
  // for a map the proxy knows nothing of.
  Map* find(uint32_t cmap) {
    auto it = maps.find(cmap);
    if (it != maps.end()) return &it->second;
    for (const ScreenColormap& s : screens) {
      if (s.colormap == cmap) {
        Map& m = maps[cmap];
        m.visual = s.rootVisual;
        return &m;
      }
    }
    return nullptr;
  }
  // Whether the server's allocation in the map depends only on the map
  // itself: a private map of a dynamic root visual prefers the default
  // map's cells, which the copy does not hold.
  bool selfContained(uint32_t cmap, const VisualInfo& v) const {
    if (v.visualClass == vclass::kDirectColor) return false;
    if (!(v.visualClass & 1)) return true;
    for (const ScreenColormap& s : screens) {
      if (s.colormap == cmap) return true;
      if (s.rootVisual == v.id) return false;
    }
    return true;
  }
};

bool Proxy::cmapTakes(Client& c, uint8_t* request, size_t length) {
  if (!config_.cmap || !negotiated_.colormapGrabs) return false;
  if (!cmaps_) {
    cmaps_ = std::make_shared<CmapTable>();
    ReadVisuals(connBlock_.data(), connBlock_.size(), order_, &cmaps_->visuals, &cmaps_->screens);
  }
  CmapTable& t = *cmaps_;
  const uint8_t op = request[0];
  const ByteOrder o = c.order;
  switch (op) {
    case cmapop::kCreateColormap:
      // Maps past the cap (their clients gone without freeing them, say)
      // are left to the server.
      if (length == 16 && t.maps.size() < kKnownMaps) {
        CmapTable::Map m;
        m.visual = o.get32(request + 12);
        t.maps[o.get32(request + 4)] = m;
      }
      return false;
    case cmapop::kFreeColormap:
      // Destroying the map ends the server's grab.
      if (length == 8) t.maps.erase(o.get32(request + 4));
      return false;
    case cmapop::kCopyColormapAndFree:
      if (length == 12) {
        if (CmapTable::Map* source = t.find(o.get32(request + 8))) {
          CmapTable::Map m;
          m.visual = source->visual;
          // The source gives up the client's cells: its copy is out of date.
          cmapRelease(o.get32(request + 8), "cells move out of it");
          source->haveCopy = false;
          if (t.maps.size() < kKnownMaps) t.maps[o.get32(request + 4)] = m;
        }
      }
      return false;
    case cmapop::kAllocNamedColor:
      if (length >= 12 && 12 + size_t{o.get16(request + 8)} <= length) {
        const uint32_t cmap = o.get32(request + 4);
        CmapTable::Map* m = t.find(cmap);
        if (!m) return false;
        const std::string name(reinterpret_cast<const char*>(request + 12), o.get16(request + 8));
        return cmapNamed(c, cmap, name, request, length);
      }
      return false;
    case cmapop::kAllocColorCells:
    case cmapop::kAllocColorPlanes:
      if (length >= 8) {
        const uint32_t cmap = o.get32(request + 4);
        CmapTable::Map* m = t.find(cmap);
        if (!m) return false;
        // The server would make the request wait for a map this proxy
        // holds: it goes back first. The cells it gives are not in the copy.
        cmapRelease(cmap, "a colour request the proxy does not answer");
        m->haveCopy = false;
      }
      return false;
    case cmapop::kAllocColor:
      break;
    default:
      return false;
  }
  if (length != 16) return false;
  const uint32_t cmap = o.get32(request + 4);
  CmapTable::Map* m = t.find(cmap);
  if (!m) return false;
  const VisualInfo* v = t.visual(m->visual);
  if (!v || !t.selfContained(cmap, *v)) m->status = MapStatus::Unusable;

  if (m->status == MapStatus::Held || m->status == MapStatus::Static) {
    uint32_t pixel = 0;
    uint16_t rgb[3];
    if (m->copy.allocate(o.get16(request + 8), o.get16(request + 10), o.get16(request + 12), &pixel, rgb)) {
      Bytes reply = CoreReply(32, 0, static_cast<uint16_t>(c.sequence), o);
      o.put16(&reply[8], rgb[0]);
      o.put16(&reply[10], rgb[1]);
      o.put16(&reply[12], rgb[2]);
      o.put32(&reply[16], pixel);
      cmapAnswer(c, cmap, m->status == MapStatus::Held, pixel, rgb, reply, cmapop::kAllocColor);
      return true;
    }
    // The copy has no cell left: the server says what happens.
    cmapRelease(cmap, "no free cell in the copy");
  }
  if (m->status == MapStatus::Unusable) return false;
  if (m->status == MapStatus::Grabbing && !findClient(m->grabbingClient)) {
    // The client that asked went away before the grab's reply, which now
    // never comes: the map goes back, and is asked for again.
    cmapRelease(cmap, "the grabbing client left");
    m->status = MapStatus::Idle;
  }

  // Passed on; its answer goes into the copy (the server counts this proxy
  // as knowing of its own clients' cells).
  c.watches.push_back({c.sequence, [this, cmap](Client& to, const uint8_t* p, size_t n) {
                         if (p[0] == kReplyType && n >= 20) {
                           const uint16_t rgb[3] = {to.order.get16(p + 8), to.order.get16(p + 10),
                                                    to.order.get16(p + 12)};
                           cmapNoteShared(cmap, to.order.get32(p + 16), rgb);
                         }
                         deliverAnswer(to, p, n);
                       }});
  sendForClient(c.id, o, request, length);
  if (m->status != MapStatus::Idle) return true;
  m->status = MapStatus::Grabbing;
  m->releaseAsked = false;
  cmapAskGrab(c, cmap);
  return true;
}

// GrabCmap in the client's context, behind its last request: the reply
// (the server does not count the request) comes after that request's
// answer, with its sequence number.
void Proxy::cmapAskGrab(Client& c, uint32_t cmap) {
  CmapTable::Map* m = cmaps_->find(cmap);
  if (!m) return;
  m->grabbingClient = c.id;
  m->grabSequence = c.sequence;
  c.watches.push_back({c.sequence, [this, cmap](Client&, const uint8_t* p, size_t n) { cmapGrabbed(cmap, p, n); }});
  sendForClient(c, cmapminor::kGrabCmap, cmap);
  if (config_.verbose) log("colormap " + Hex(cmap) + ": grab asked for");
}

void Proxy::cmapNoteShared(uint32_t cmap, uint32_t pixel, const uint16_t rgb[3]) {
  CmapTable::Map* m = cmaps_->find(cmap);
  if (m && m->haveCopy) m->copy.noteShared(pixel, rgb);
}

void Proxy::cmapGrabbed(uint32_t cmap, const uint8_t* p, size_t n) {
  CmapTable::Map* m = cmaps_->find(cmap);
  // Freed meanwhile: the server ended the grab with the map.
  if (!m || m->status != MapStatus::Grabbing) return;
  if (p[0] != kReplyType) {
    m->status = MapStatus::Unusable;
    if (config_.verbose) log("colormap " + Hex(cmap) + ": the grab was refused (error " + std::to_string(p[1]) + ")");
    return;
  }
  // Held by the server for this proxy unless it says the map is static.
  const bool serverHolds = !(p[1] & grabflag::kStaticVisual);
  GrabDescription d;
  std::string error;
  const VisualInfo* v = cmaps_->visual(m->visual);
  bool ok = v && DecodeGrabReply(p, n, &d, &error);
  if (ok && d.smart && !m->haveCopy && serverHolds && !m->releaseAsked) {
    // The copy was given up; asked for again while held, the server lets go
    // of its own record of what the proxy knows and describes the whole map.
    // Only while the client has sent nothing since: a reply to a later
    // request could not be told from the grab's.
    Client* c = findClient(m->grabbingClient);
    if (c && c->sequence == m->grabSequence) {
      cmapAskGrab(*c, cmap);
      return;
    }
  }
  if (ok && d.smart) {
    ok = m->haveCopy;
    if (!ok) error = "a smart grab, but no copy is kept";
  } else if (ok) {
    ok = m->copy.load(*v, d, &error);
  }
  m->haveCopy = ok;
  m->status = !ok ? MapStatus::Unusable : serverHolds ? MapStatus::Held : MapStatus::Static;
  if (!ok) log("colormap " + Hex(cmap) + ": " + error);
  if (ok && config_.verbose) {
    log("colormap " + Hex(cmap) + ": grabbed" + (d.smart ? " (smart: the copy kept)" : "") +
        (serverHolds ? "; held by the proxy, colours allocated with LbxAllocColor"
                     : "; a static map the server does not hold, colours taken with LbxIncrementPixel"));
  }
  if (serverHolds && (!ok || m->releaseAsked)) {
    const MapStatus after = m->status == MapStatus::Unusable ? MapStatus::Unusable : MapStatus::Idle;
    m->status = MapStatus::Held;
    cmapRelease(cmap, ok ? "asked for before the grab's reply came" : "its description is unusable");
    m->status = after;
  }
  m->releaseAsked = false;
}

bool Proxy::cmapNamed(Client& c, uint32_t cmap, const std::string& name, uint8_t* request, size_t length) {
  CmapTable::Map* m = cmaps_->find(cmap);
  const ByteOrder o = c.order;
  // A name seen before stands for the same colour for the server's life:
  // the copy answers it as the colour itself.
  auto known = m->names.find(name);
  if (known != m->names.end() && (m->status == MapStatus::Held || m->status == MapStatus::Static)) {
    const std::array<uint16_t, 3>& exact = known->second;
    uint32_t pixel = 0;
    uint16_t rgb[3];
    if (m->copy.allocate(exact[0], exact[1], exact[2], &pixel, rgb)) {
      Bytes reply = CoreReply(32, 0, static_cast<uint16_t>(c.sequence), o);
      o.put32(&reply[8], pixel);
      for (int k = 0; k < 3; ++k) {
        o.put16(&reply[12 + 2 * k], exact[k]);
        o.put16(&reply[18 + 2 * k], rgb[k]);
      }
      cmapAnswer(c, cmap, m->status == MapStatus::Held, pixel, rgb, reply, cmapop::kAllocNamedColor);
      return true;
    }
  }
  // The server looks the name up; it would make the request wait for a map
  // this proxy holds, which goes back first. Its answer teaches the proxy
  // the name and goes into the copy.
  cmapRelease(cmap, "a colour name the proxy does not know");
  c.watches.push_back({c.sequence, [this, cmap, name](Client& to, const uint8_t* p, size_t n) {
                         if (p[0] == kReplyType && n >= 24) {
                           const ByteOrder ro = to.order;
                           const uint16_t rgb[3] = {ro.get16(p + 18), ro.get16(p + 20), ro.get16(p + 22)};
                           cmapNoteShared(cmap, ro.get32(p + 8), rgb);
                           if (CmapTable::Map* named = cmaps_->find(cmap)) {
                             if (named->names.size() < kKnownNames)
                               named->names[name] = {ro.get16(p + 12), ro.get16(p + 14), ro.get16(p + 16)};
                           }
                         }
                         deliverAnswer(to, p, n);
                       }});
  sendForClient(c.id, o, request, length);
  return true;
}

void Proxy::cmapAnswer(Client& c, uint32_t cmap, bool held, uint32_t pixel, const uint16_t rgb[3],
                       const Bytes& reply, uint8_t coreOpcode) {
  const ByteOrder o = c.order;
  // The cell taken for the client, a request the server counts: the
  // client's count and the server's stay equal.
  uint8_t take[20] = {};
  const size_t takeLength = held ? 20 : 12;
  PutLbxHeader(take, lbxOpcode_, held ? cmapminor::kAllocColor : cmapminor::kIncrementPixel, takeLength, o);
  o.put32(take + 4, cmap);
  o.put32(take + 8, pixel);
  if (held) {
    o.put16(take + 12, rgb[0]);
    o.put16(take + 14, rgb[1]);
    o.put16(take + 16, rgb[2]);
  }
  const uint8_t takeMinor = take[1];
  // The LbxSync reply comes after every earlier answer: the made reply goes
  // out then. An error of the cell request comes before it, as the
  // client's request's error; the sync reply is dropped then.
  c.watches.push_back({c.sequence, [this, reply, takeMinor, coreOpcode, cmap](Client& to, const uint8_t* p,
                                                                             size_t n) {
                         if (p[0] == kReplyType) {
                           to.out.insert(to.out.end(), reply.begin(), reply.end());
                           return;
                         }
                         // The copy was wrong, or the map is no longer held:
                         // it goes back and is read afresh next time.
                         if (CmapTable::Map* m = cmaps_->find(cmap)) {
                           cmapRelease(cmap, "the server refused a cell");
                           m->haveCopy = false;
                           if (m->status == MapStatus::Static) m->status = MapStatus::Idle;
                         }
                         Bytes e(p, p + n);
                         if (e.size() >= 11 && e[10] == lbxOpcode_ && to.order.get16(&e[8]) == takeMinor)
                           NameCoreRequest(e.data(), coreOpcode);
                         to.out.insert(to.out.end(), e.begin(), e.end());
                         to.watches.push_front({to.order.get16(p + 2), [](Client&, const uint8_t*, size_t) {}});
                       }});
  sendForClient(c.id, o, take, takeLength);
  uint8_t sync[4];
  PutLbxHeader(sync, lbxOpcode_, minor::kSync, sizeof sync, o);
  sendForClient(c.id, o, sync, sizeof sync);
  if (config_.verbose) {
    log("colormap " + Hex(cmap) + ": " + (coreOpcode == cmapop::kAllocColor ? "AllocColor" : "AllocNamedColor") +
        " of client " + std::to_string(c.id) + " answered by the proxy, pixel " + Hex(pixel));
  }
}

void Proxy::cmapRelease(uint32_t cmap, const std::string& why) {
  CmapTable::Map* m = cmaps_ ? cmaps_->find(cmap) : nullptr;
  if (!m || (m->status != MapStatus::Held && m->status != MapStatus::Grabbing)) return;
  // While the grab's reply is awaited the map goes back now (a release of a
  // map not held is nothing to the server) and again once the reply is in,
  // in case the grab itself waited behind the release.
  if (m->status == MapStatus::Grabbing) m->releaseAsked = true;
  sendOwn(cmapminor::kReleaseCmap, cmap);
  if (m->status == MapStatus::Held) m->status = MapStatus::Idle;
  if (config_.verbose) log("colormap " + Hex(cmap) + ": released (" + why + ")");
}

void Proxy::cmapEvent(const uint8_t* event) {
  if (!cmaps_) return;
  const uint32_t cmap = order_.get32(event + 4);
  CmapTable::Map* m = cmaps_->find(cmap);
  if (!m) return;
  if (event[1] == lbxev::kReleaseCmap) {
    cmapRelease(cmap, "the server asked for it");
  } else if (event[1] == lbxev::kFreeCells && m->haveCopy) {
    m->copy.freeCells(order_.get32(event + 8), order_.get32(event + 12));
  }
}

}  // namespace lbxproxy

// Properties whose data the proxy keeps instead of the server.
//
// A client's ChangeProperty in Replace mode goes on as LbxChangeProperty
// without its value; the server's reply (which the client never sees: the
// core request has none) names the tag the proxy keeps the value under. The
// server asks for the value (SendTagData) when a client elsewhere reads it,
// and the proxy answers with TagData from its own context. A GetProperty
// goes on as LbxGetProperty: the reply carries the whole value with a tag
// (kept from then on), only the tag (the proxy has the value), or a plain
// slice; the client gets the core reply either way.
//
// Ordering: requests reach the server in the order the proxy sends them, so
// a read by another of our clients after a change sees the change: the
// server holds that read until the proxy has sent the value. The server may
// ask for a value before the change's reply (with its tag) has come; such an
// ask waits for the replies still due.
#include "tools/lbxproxy/props.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {

namespace {

constexpr uint8_t kBadAlloc = 11;

bool ValidFormat(unsigned format) { return format == 8 || format == 16 || format == 32; }

// The 32-byte head of a core GetProperty reply carrying `bytes` of value.
Bytes CoreReplyHead(const LbxPropReply& reply, uint32_t bytesAfter, size_t bytes, ByteOrder order) {
  Bytes r = CoreReply(32 + Pad4(bytes), reply.format, reply.sequence, order);
  order.put32(&r[8], reply.type);
  order.put32(&r[12], bytesAfter);
  const unsigned unit = reply.format / 8u;
  order.put32(&r[16], unit ? static_cast<uint32_t>(bytes / unit) : 0);
  return r;
}

}  // namespace

void SwapPropertyUnits(uint8_t* data, size_t bytes, unsigned format) {
  if (format == 16) {
    for (size_t i = 0; i + 2 <= bytes; i += 2) Swap16At(data + i);
  } else if (format == 32) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) Swap32At(data + i);
  }
}

Bytes LbxChangePropertyFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order,
                           KeptChange* change) {
  if (length < 24 || size_t{order.get16(request + 2)} * 4 != length) return {};
  const uint8_t mode = request[1];
  const uint8_t format = request[16];
  const uint32_t units = order.get32(request + 20);
  if (mode != 0 || !ValidFormat(format)) return {};
  const uint64_t bytes = uint64_t{units} * (format / 8u);
  if (bytes > kMaxKeptPropertyBytes || 24 + Pad4(static_cast<size_t>(bytes)) != length) return {};
  Bytes r(24, 0);
  PutLbxHeader(r.data(), lbxOpcode, minor::kChangeProperty, r.size(), order);
  std::memcpy(&r[4], request + 4, 12);  // window, property, type
  r[16] = format;
  r[17] = mode;
  order.put32(&r[20], units);
  change->format = format;
  change->valueAt = 24;
  change->bytes = static_cast<size_t>(bytes);
  return r;
}

Bytes LbxGetPropertyFor(const uint8_t* request, size_t length, uint8_t lbxOpcode, ByteOrder order, GetArgs* args) {
  if (length != 24 || order.get16(request + 2) != 6) return {};
  Bytes r(28, 0);
  PutLbxHeader(r.data(), lbxOpcode, minor::kGetProperty, r.size(), order);
  std::memcpy(&r[4], request + 4, 12);  // window, property, type
  r[16] = request[1];                   // delete
  std::memcpy(&r[20], request + 16, 8);  // long-offset, long-length
  args->type = order.get32(request + 12);
  args->longOffset = order.get32(request + 16);
  args->longLength = order.get32(request + 20);
  return r;
}

bool ReadLbxGetPropertyReply(const uint8_t* p, size_t length, ByteOrder clientOrder, ByteOrder lengthOrder,
                             LbxPropReply* out) {
  if (length < 32 || p[0] != kReplyType) return false;
  const uint64_t words = lengthOrder.get32(p + 4);
  if (32 + 4 * words > length) return false;
  out->format = p[1];
  out->sequence = clientOrder.get16(p + 2);
  out->type = clientOrder.get32(p + 8);
  out->bytesAfter = clientOrder.get32(p + 12);
  out->nItems = clientOrder.get32(p + 16);
  out->tag = clientOrder.get32(p + 20);
  if (out->nItems == 0) {
    out->value = nullptr;
    out->valueBytes = 0;
    return true;
  }
  if (!ValidFormat(out->format)) return false;
  const uint64_t bytes = uint64_t{out->nItems} * (out->format / 8u);
  if (bytes > 4 * words) return false;
  out->value = p + 32;
  out->valueBytes = static_cast<size_t>(bytes);
  return true;
}

Bytes CoreReplyFromSlice(const LbxPropReply& reply, const GetArgs& args, ByteOrder clientOrder) {
  uint32_t after = reply.bytesAfter;
  const bool mismatch = args.type != 0 && reply.type != args.type && reply.format != 0 && reply.nItems == 0;
  if (mismatch) after = static_cast<uint32_t>(uint64_t{after} * (reply.format / 8u));
  Bytes r = CoreReplyHead(reply, after, reply.valueBytes, clientOrder);
  if (reply.valueBytes) std::memcpy(&r[32], reply.value, reply.valueBytes);
  return r;
}

Bytes CoreReplyFromValue(const LbxPropReply& reply, const GetArgs& args, const uint8_t* value, size_t n,
                         ByteOrder valueOrder, ByteOrder clientOrder) {
  // The server has checked the offset against the same value; a value cut
  // short here still answers within its bounds.
  const uint64_t offset = std::min<uint64_t>(uint64_t{args.longOffset} * 4, n);
  const uint64_t len = std::min<uint64_t>(n - offset, uint64_t{args.longLength} * 4);
  const uint64_t after = n - offset - len;
  Bytes r = CoreReplyHead(reply, static_cast<uint32_t>(after), static_cast<size_t>(len), clientOrder);
  if (len) {
    std::memcpy(&r[32], value + offset, static_cast<size_t>(len));
    if (!(valueOrder == clientOrder)) SwapPropertyUnits(&r[32], static_cast<size_t>(len), reply.format);
  }
  return r;
}

Bytes CoreErrorFor(const uint8_t* error, uint8_t coreOpcode) {
  Bytes e(error, error + 32);
  NameCoreRequest(e.data(), coreOpcode);
  return e;
}

Bytes LbxTagDataRequest(uint8_t lbxOpcode, uint32_t tag, const uint8_t* value, size_t bytes, ByteOrder order) {
  Bytes r(12 + Pad4(bytes), 0);
  PutLbxHeader(r.data(), lbxOpcode, minor::kTagData, r.size(), order);
  order.put32(&r[4], tag);
  order.put32(&r[8], static_cast<uint32_t>(bytes));
  if (bytes) std::memcpy(&r[12], value, bytes);
  return r;
}

// ---- The service -------------------------------------------------------------

bool Proxy::propsTakes(Client& c, uint8_t* request, size_t length) {
  if (!config_.props || !negotiated_.tags) return false;
  if (request[0] == kChangePropertyOpcode) {
    KeptChange change;
    Bytes q = LbxChangePropertyFor(request, length, lbxOpcode_, c.order, &change);
    if (q.empty()) return false;
    KeptProperty kept;
    kept.format = change.format;
    kept.value.assign(request + change.valueAt, request + change.valueAt + change.bytes);
    if (!(c.order == order_)) SwapPropertyUnits(kept.value.data(), kept.value.size(), kept.format);
    kept.owed = true;
    ++propChangesDue_;
    c.watches.push_back({c.sequence, [this, kept = std::move(kept)](Client& to, const uint8_t* p, size_t n) mutable {
                           propsChangeAnswered(to, p, n, std::move(kept));
                         }});
    sendForClient(c.id, c.order, q.data(), q.size());
    return true;
  }
  if (request[0] == kGetPropertyOpcode) {
    GetArgs args;
    Bytes q = LbxGetPropertyFor(request, length, lbxOpcode_, c.order, &args);
    if (q.empty()) return false;
    ++propGetsDue_;
    c.watches.push_back({c.sequence, [this, args](Client& to, const uint8_t* p, size_t n) {
                           propsGetAnswered(to, p, n, args);
                         }});
    sendForClient(c.id, c.order, q.data(), q.size());
    return true;
  }
  return false;
}

void Proxy::propsChangeAnswered(Client& c, const uint8_t* p, size_t length, KeptProperty kept) {
  if (propChangesDue_ > 0) --propChangesDue_;
  if (p[0] == kErrorType) {
    const Bytes e = CoreErrorFor(p, kChangePropertyOpcode);
    c.out.insert(c.out.end(), e.begin(), e.end());
  } else if (p[0] == kReplyType && length >= 32) {
    // The reply is the proxy's own: ChangeProperty has none. Tag 0: the
    // server ignored the change and will never ask for the value.
    const uint32_t tag = c.order.get32(p + 8);
    if (tag != 0) {
      if (config_.verbose) {
        log("client " + std::to_string(c.id) + ": property value of " + std::to_string(kept.value.size()) +
            " bytes kept under tag " + std::to_string(tag));
      }
      propsKeep(tag, std::move(kept));
      // The server may have asked for it before this reply came.
      auto asked = std::find(propTagsAsked_.begin(), propTagsAsked_.end(), tag);
      if (asked != propTagsAsked_.end()) {
        propTagsAsked_.erase(asked);
        propsSendTagData(tag);
      }
    }
  }
  if (propChangesDue_ == 0 && !propTagsAsked_.empty()) {
    // Asks for values none of the changes gave: answer them empty so that
    // the clients waiting in the server go on.
    for (const uint32_t tag : propTagsAsked_) {
      log("the server asked for property data under tag " + std::to_string(tag) + ", which the proxy never held");
      propsSendTagData(tag);
    }
    propTagsAsked_.clear();
  }
  propsTrim();
}

void Proxy::propsGetAnswered(Client& c, const uint8_t* p, size_t length, const GetArgs& args) {
  if (propGetsDue_ > 0) --propGetsDue_;
  if (p[0] == kErrorType) {
    const Bytes e = CoreErrorFor(p, kGetPropertyOpcode);
    c.out.insert(c.out.end(), e.begin(), e.end());
    return;
  }
  LbxPropReply reply;
  if (!ReadLbxGetPropertyReply(p, length, c.order, order_, &reply)) {
    log("client " + std::to_string(c.id) + ": malformed property reply");
    const Bytes e = CoreError(kBadAlloc, c.order.get16(p + 2), 0, kGetPropertyOpcode, 0, c.order);
    c.out.insert(c.out.end(), e.begin(), e.end());
    return;
  }
  if (reply.tag == 0) {
    const Bytes r = CoreReplyFromSlice(reply, args, c.order);
    c.out.insert(c.out.end(), r.begin(), r.end());
    return;
  }
  auto it = keptProps_.find(reply.tag);
  if (reply.valueBytes > 0 || it == keptProps_.end()) {
    // A value under a tag new to the proxy comes whole and is kept from now
    // on (an empty value comes as no items).
    KeptProperty kept;
    kept.format = reply.format;
    kept.value.assign(reply.value, reply.value + reply.valueBytes);
    if (!(c.order == order_)) SwapPropertyUnits(kept.value.data(), kept.value.size(), kept.format);
    if (it != keptProps_.end()) kept.owed = it->second.owed;
    propsKeep(reply.tag, std::move(kept));
    it = keptProps_.find(reply.tag);
    if (config_.verbose) {
      log("client " + std::to_string(c.id) + ": property value of " + std::to_string(reply.valueBytes) +
          " bytes came under tag " + std::to_string(reply.tag));
    }
  } else if (config_.verbose) {
    log("client " + std::to_string(c.id) + ": property read from the value kept under tag " +
        std::to_string(reply.tag));
  }
  KeptProperty& kept = it->second;
  kept.lastUse = ++keptUse_;
  LbxPropReply shaped = reply;
  shaped.format = kept.format;
  const Bytes r = CoreReplyFromValue(shaped, args, kept.value.data(), kept.value.size(), order_, c.order);
  c.out.insert(c.out.end(), r.begin(), r.end());
  propsTrim();
}

void Proxy::propsSendTagData(uint32_t tag) {
  auto it = keptProps_.find(tag);
  const uint8_t* value = nullptr;
  size_t bytes = 0;
  if (it != keptProps_.end()) {
    value = it->second.value.data();
    bytes = it->second.value.size();
    // The server holds the value from now on; the proxy keeps its copy.
    it->second.owed = false;
  }
  const Bytes r = LbxTagDataRequest(lbxOpcode_, tag, value, bytes, order_);
  switchTo(0);
  sendRequest(r.data(), r.size());
  if (config_.verbose) log("property data under tag " + std::to_string(tag) + " sent to the server");
}

void Proxy::propsEvent(const uint8_t* event) {
  const uint32_t tag = order_.get32(event + 4);
  if (keptProps_.count(tag)) {
    propsSendTagData(tag);
  } else if (propChangesDue_ > 0) {
    propTagsAsked_.push_back(tag);
  } else {
    log("the server asked for property data under tag " + std::to_string(tag) + ", which the proxy does not hold");
    propsSendTagData(tag);
  }
}

void Proxy::propsStopping() {
  bool any = false;
  for (const auto& [tag, kept] : keptProps_) {
    if (!kept.owed) continue;
    const Bytes r = LbxTagDataRequest(lbxOpcode_, tag, kept.value.data(), kept.value.size(), order_);
    switchTo(0);
    sendRequest(r.data(), r.size());
    any = true;
  }
  if (!any) return;
  if (config_.verbose) log("property values the server has not had sent before stopping");
  // The values must reach the server before the connection closes; a server
  // that stops reading for this long is given up on.
  for (int wait = 0; wait < 50; ++wait) {
    if (!flushServer() || serverOut_.empty()) return;
    pollfd p{serverFd_, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
}

void Proxy::propsTagInvalidated(uint32_t tag) {
  if (!keptProps_.count(tag)) return;
  propsForget(tag);
  if (config_.verbose) log("property value under tag " + std::to_string(tag) + " dropped");
}

void Proxy::propsKeep(uint32_t tag, KeptProperty kept) {
  propsForget(tag);
  kept.lastUse = ++keptUse_;
  keptBytes_ += kept.value.size();
  keptProps_[tag] = std::move(kept);
}

void Proxy::propsForget(uint32_t tag) {
  auto it = keptProps_.find(tag);
  if (it == keptProps_.end()) return;
  keptBytes_ -= it->second.value.size();
  keptProps_.erase(it);
}

void Proxy::propsTrim() {
  // A value may go only while no read is on its way whose reply could name
  // it without data; one the server has not had never goes.
  if (propGetsDue_ > 0) return;
  while (keptBytes_ > config_.propsCache) {
    auto victim = keptProps_.end();
    for (auto it = keptProps_.begin(); it != keptProps_.end(); ++it) {
      if (!it->second.owed && (victim == keptProps_.end() || it->second.lastUse < victim->second.lastUse))
        victim = it;
    }
    if (victim == keptProps_.end()) return;
    const uint32_t tag = victim->first;
    tagsInvalidate(tag);
    if (config_.verbose) log("property value under tag " + std::to_string(tag) + " given up to stay within the cache");
    propsForget(tag);
  }
}

}  // namespace lbxproxy

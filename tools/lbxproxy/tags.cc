// The proxy's tag store: font, keyboard-map and modifier-map data kept under the server's tags.
//
// QueryFont, GetKeyboardMapping and GetModifierMapping go to the server in
// their LBX forms. A reply carries a tag and, the first time, the data; the
// proxy keeps the data and rebuilds the core reply, from the reply's data or
// from the store when the server sent the tag alone. Tags are given up only
// while no reply of their type is on its way (a pending reply may name any
// tag of its type), and each one given up is reported to the server so that
// it sends the data again next time.
#include "tools/lbxproxy/tags.h"

#include <algorithm>
#include <cstring>

#include "tools/lbxproxy/lbxmsg.h"
#include "tools/lbxproxy/proxy.h"

namespace lbxproxy {
namespace {

// Font information: the fixed part (both bounds, ranges, counts), then the
// properties and the character metrics.
constexpr size_t kInfoFixed = 52;
constexpr size_t kNPropsAt = 38;
constexpr size_t kNCharsAt = 48;
constexpr size_t kCharInfo = 12;
constexpr size_t kFontProp = 8;

constexpr uint8_t kBadImplementation = 17;

// Rewrites the multi-byte fields of a character record from one order to
// another: five 16-bit metrics and the 16-bit attributes.
void CopyCharInfo(const uint8_t* from, ByteOrder in, uint8_t* to, ByteOrder out) {
  for (size_t at = 0; at < kCharInfo; at += 2) out.put16(to + at, in.get16(from + at));
}

int SignExtend(uint32_t value, int bits) {
  const uint32_t sign = uint32_t{1} << (bits - 1);
  value &= (sign << 1) - 1;
  return static_cast<int>(value ^ sign) - static_cast<int>(sign);
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case tagtype::kModmap:
      return "modifier map";
    case tagtype::kKeymap:
      return "keyboard map";
    case tagtype::kProperty:
      return "property";
    case tagtype::kFont:
      return "font";
    case tagtype::kConnInfo:
      return "connection";
    default:
      return "unknown";
  }
}

}  // namespace

// ---- The store -------------------------------------------------------------------

void TagStore::put(uint32_t tag, TaggedData data) {
  drop(tag);
  bytes_ += Cost(data);
  entries_[tag] = Entry{std::move(data), ++clock_};
}

const TaggedData* TagStore::find(uint32_t tag) {
  auto it = entries_.find(tag);
  if (it == entries_.end()) return nullptr;
  it->second.used = ++clock_;
  return &it->second.data;
}

bool TagStore::drop(uint32_t tag) {
  auto it = entries_.find(tag);
  if (it == entries_.end()) return false;
  bytes_ -= Cost(it->second.data);
  entries_.erase(it);
  return true;
}

// ---- Codecs ----------------------------------------------------------------------

bool FontInfoWhole(const uint8_t* info, size_t length, ByteOrder order, bool packed, std::string* why) {
  if (length < kInfoFixed) {
    *why = "font information shorter than its fixed part";
    return false;
  }
  const uint64_t props = order.get16(info + kNPropsAt);
  const uint64_t chars = order.get32(info + kNCharsAt);
  const uint64_t want = kInfoFixed + kFontProp * props + (packed ? 4 : kCharInfo) * chars;
  if (want != length) {
    *why = "font information of " + std::to_string(length) + " bytes holds " + std::to_string(props) +
           " properties and " + std::to_string(chars) + " characters";
    return false;
  }
  return true;
}

Bytes CoreQueryFontReply(const TaggedData& font, uint16_t sequence, ByteOrder out) {
  const ByteOrder in = font.order;
  const uint8_t* info = font.data.data();
  const bool packed = font.detail != 0;
  std::string why;
  if (font.type != tagtype::kFont || !FontInfoWhole(info, font.data.size(), in, packed, &why)) return {};
  const size_t props = in.get16(info + kNPropsAt);
  const size_t chars = in.get32(info + kNCharsAt);
  const size_t infoBytes = kInfoFixed + kFontProp * props + kCharInfo * chars;
  Bytes r = CoreReply(8 + infoBytes, 0, sequence, out);
  uint8_t* o = r.data() + 8;
  CopyCharInfo(info + 0, in, o + 0, out);    // minimum bounds
  CopyCharInfo(info + 16, in, o + 16, out);  // maximum bounds
  for (size_t at : {32, 34, 36, 38}) out.put16(o + at, in.get16(info + at));  // chars, default, properties
  std::memcpy(o + 40, info + 40, 4);  // direction, rows, all-chars-exist
  out.put16(o + 44, in.get16(info + 44));
  out.put16(o + 46, in.get16(info + 46));
  out.put32(o + 48, static_cast<uint32_t>(chars));
  for (size_t i = 0; i < 2 * props; ++i) out.put32(o + kInfoFixed + 4 * i, in.get32(info + kInfoFixed + 4 * i));
  const uint8_t* from = info + kInfoFixed + kFontProp * props;
  uint8_t* to = o + kInfoFixed + kFontProp * props;
  if (!packed) {
    for (size_t i = 0; i < chars; ++i) CopyCharInfo(from + kCharInfo * i, in, to + kCharInfo * i, out);
    return r;
  }
  const uint16_t attributes = in.get16(info + 16 + 10);
  for (size_t i = 0; i < chars; ++i) {
    const uint32_t w = in.get32(from + 4 * i);
    uint8_t* c = to + kCharInfo * i;
    out.put16(c + 0, static_cast<uint16_t>(SignExtend(w >> 20, 6)));  // left bearing
    out.put16(c + 2, static_cast<uint16_t>(SignExtend(w >> 13, 7)));  // right bearing
    out.put16(c + 4, static_cast<uint16_t>(SignExtend(w >> 26, 6)));  // width
    out.put16(c + 6, static_cast<uint16_t>(SignExtend(w >> 7, 6)));   // ascent
    out.put16(c + 8, static_cast<uint16_t>(SignExtend(w, 7)));        // descent
    out.put16(c + 10, attributes);
  }
  return r;
}

Bytes CoreKeyboardMappingReply(const TaggedData& map, uint8_t first, uint8_t count, uint16_t sequence,
                               ByteOrder out) {
  if (map.type != tagtype::kKeymap || first < map.first) return {};
  const size_t per = map.detail;
  const size_t from = (size_t{first} - map.first) * per * 4;
  const size_t bytes = size_t{count} * per * 4;
  if (from > map.data.size() || bytes > map.data.size() - from) return {};
  Bytes r = CoreReply(32 + bytes, map.detail, sequence, out);
  for (size_t at = 0; at < bytes; at += 4) out.put32(&r[32 + at], map.order.get32(&map.data[from + at]));
  return r;
}

Bytes CoreModifierMappingReply(const TaggedData& map, uint16_t sequence, ByteOrder out) {
  if (map.type != tagtype::kModmap || map.data.size() != 8 * size_t{map.detail}) return {};
  Bytes r = CoreReply(32 + map.data.size(), map.detail, sequence, out);
  std::copy(map.data.begin(), map.data.end(), r.begin() + 32);
  return r;
}

// ---- The service -----------------------------------------------------------------

bool Proxy::tagsTakes(Client& c, uint8_t* request, size_t length) {
  if (!config_.tags || !negotiated_.tags) return false;
  TagAsk ask;
  switch (request[0]) {
    case kQueryFontOpcode:
      if (length != 8) return false;
      ask.type = tagtype::kFont;
      ask.font = c.order.get32(request + 4);
      break;
    case kGetKeyboardMappingOpcode: {
      if (length != 8 || connBlock_.size() < sizeof(ConnSetupWire)) return false;
      const unsigned lo = connBlock_[26], hi = connBlock_[27];
      const unsigned first = request[4], count = request[5];
      // A range the server refuses goes as it is, for the server's own error.
      if (first < lo || first > hi || first + count > hi + 1) return false;
      // The server keeps one tag for the whole map and may answer any later
      // range with that tag alone: the proxy always fetches every keycode.
      const unsigned all = hi - lo + 1;
      ask.type = tagtype::kKeymap;
      ask.fetchFirst = static_cast<uint8_t>(all <= 255 ? lo : first);
      ask.fetchCount = static_cast<uint8_t>(all <= 255 ? all : count);
      ask.first = static_cast<uint8_t>(first);
      ask.count = static_cast<uint8_t>(count);
      break;
    }
    case kGetModifierMappingOpcode:
      if (length != 4) return false;
      ask.type = tagtype::kModmap;
      break;
    default:
      return false;
  }
  ask.coreOpcode = request[0];
  tagsSend(c, ask, c.sequence, static_cast<uint16_t>(c.sequence), false);
  return true;
}

// Sends the LBX form of the request in the client's context, its answer
// watched under `sequence` (the server's count for it).
void Proxy::tagsSend(Client& c, const TagAsk& ask, uint32_t sequence, uint16_t clientSequence, bool again) {
  Bytes lbx(ask.type == tagtype::kModmap ? 4 : 8, 0);
  uint8_t minorOpcode = minor::kGetModifierMapping;
  if (ask.type == tagtype::kFont) {
    minorOpcode = minor::kQueryFont;
    c.order.put32(&lbx[4], ask.font);
  } else if (ask.type == tagtype::kKeymap) {
    minorOpcode = minor::kGetKeyboardMapping;
    lbx[4] = ask.fetchFirst;
    lbx[5] = ask.fetchCount;
  }
  PutLbxHeader(lbx.data(), lbxOpcode_, minorOpcode, lbx.size(), c.order);
  tagPending_.push_back({c.id, sequence, ask.type});
  c.watches.push_back({sequence, [this, ask, sequence, clientSequence, again](Client& to, const uint8_t* p, size_t n) {
                         tagsAnswer(to, ask, sequence, clientSequence, again, p, n);
                       }});
  sendForClient(c.id, c.order, lbx.data(), lbx.size());
}

void Proxy::tagsAnswer(Client& c, const TagAsk& ask, uint32_t sequence, uint16_t seq, bool again, const uint8_t* p,
                       size_t n) {
  for (auto it = tagPending_.begin(); it != tagPending_.end(); ++it) {
    if (it->client == c.id && it->sequence == sequence) {
      tagPending_.erase(it);
      break;
    }
  }
  auto rebuild = [&](const TaggedData& d) {
    return ask.type == tagtype::kFont     ? CoreQueryFontReply(d, seq, c.order)
           : ask.type == tagtype::kKeymap ? CoreKeyboardMappingReply(d, ask.first, ask.count, seq, c.order)
                                          : CoreModifierMappingReply(d, seq, c.order);
  };
  Bytes answer;
  std::string fault;
  uint32_t tag = 0;
  if (p[0] != kReplyType) {
    // The server's error names the LBX request; the client sent the core one.
    answer.assign(p, p + n);
    if (answer.size() >= 11) {
      c.order.put16(&answer[2], seq);
      c.order.put16(&answer[8], 0);
      answer[10] = ask.coreOpcode;
    }
  } else {
    tag = c.order.get32(p + 8);
    const size_t dataLength = n - 32;
    // A map of no keys has no data to tag.
    const bool empty = ask.type != tagtype::kFont && p[1] == 0;
    if (dataLength > 0 || empty) {
      TaggedData got{ask.type, c.order, p[1], ask.fetchFirst, Bytes(p + 32, p + n)};
      const bool whole = ask.type != tagtype::kFont ||
                         FontInfoWhole(got.data.data(), got.data.size(), got.order, got.detail != 0, &fault);
      if (whole && ask.type == tagtype::kKeymap && got.data.size() != 4 * size_t{got.detail} * ask.fetchCount) {
        fault = "of " + std::to_string(got.data.size()) + " bytes for " + std::to_string(ask.fetchCount) + " keycodes";
      }
      if (fault.empty()) {
        answer = rebuild(got);
        if (answer.empty()) fault = "data the proxy cannot read";
        if (!answer.empty() && tag != 0 && !empty) {
          if (config_.verbose) {
            log("tag " + std::to_string(tag) + ": " + TypeName(ask.type) + " data stored (" +
                std::to_string(got.data.size()) + " bytes" +
                (ask.type == tagtype::kFont ? got.detail ? ", packed metrics" : ", full metrics" : "") + ")");
          }
          tagStore_.put(tag, std::move(got));
        }
      }
    } else if (const TaggedData* held = tagStore_.find(tag); held && held->type == ask.type) {
      answer = rebuild(*held);
      if (ask.type != tagtype::kFont && held->detail != p[1]) answer.clear();
      if (answer.empty()) {
        fault = "under tag " + std::to_string(tag) + " do not answer the request";
      } else if (config_.verbose) {
        log("client " + std::to_string(c.id) + ": reply carried tag " + std::to_string(tag) + " alone; " +
            TypeName(ask.type) + " data from the store");
      }
    } else {
      fault = "reply carried tag " + std::to_string(tag) + " alone, which the proxy does not hold";
    }
  }
  if (!fault.empty()) {
    log("client " + std::to_string(c.id) + ": " + TypeName(ask.type) + " " + fault);
    // The server is told the proxy lacks the tag, so that it sends the data
    // with the next reply.
    if (tag != 0) {
      tagStore_.drop(tag);
      tagsInvalidate(tag);
    }
    if (!again && c.heldAt == SIZE_MAX) {
      // Asked once more in the client's context, the answer taking this
      // one's place: the client's later output waits for it, and the
      // server's count for the client is moved back by the extra request.
      c.heldAt = c.out.size();
      tagsSend(c, ask, c.sequence + 1, seq, true);
      sendForClient(c, minor::kModifySequence, 0xffffffffu);
      tagsTrim();
      return;
    }
    // Asked again in vain (or while another answer is awaited): the client
    // gets an error for its request.
    answer = CoreError(kBadImplementation, seq, 0, ask.coreOpcode, 0, c.order);
  }
  if (again && c.heldAt != SIZE_MAX && c.heldAt <= c.out.size()) {
    c.out.insert(c.out.begin() + static_cast<std::ptrdiff_t>(c.heldAt), answer.begin(), answer.end());
    c.heldAt = SIZE_MAX;
  } else {
    c.out.insert(c.out.end(), answer.begin(), answer.end());
  }
  tagsTrim();
}

void Proxy::tagsInvalidate(uint32_t tag) { sendOwn(minor::kInvalidateTag, tag); }

void Proxy::tagsTrim() {
  if (tagStore_.bytes() <= tagStore_.budget()) return;
  // Entries of clients gone (their watches went with them) wait for nothing.
  std::erase_if(tagPending_, [this](const TagPending& t) {
    Client* c = findClient(t.client);
    return !c || std::none_of(c->watches.begin(), c->watches.end(),
                              [&](const ReplyWatch& w) { return w.sequence == t.sequence; });
  });
  const auto gone = tagStore_.trim([this](uint8_t type) {
    return std::none_of(tagPending_.begin(), tagPending_.end(), [&](const TagPending& t) { return t.type == type; });
  });
  for (uint32_t tag : gone) {
    if (config_.verbose) log("tag " + std::to_string(tag) + " given up to keep the store in bounds");
    tagsInvalidate(tag);
  }
}

void Proxy::tagsEvent(const uint8_t* event) {
  const uint32_t tag = order_.get32(event + 4);
  const uint32_t type = order_.get32(event + 8);
  const bool held = tagStore_.drop(tag);
  // Tag numbers are shared by every type: a property's value the proxy
  // keeps under this one goes too.
  propsTagInvalidated(tag);
  if (config_.verbose) {
    log("tag " + std::to_string(tag) + " (" + TypeName(type) + ") invalidated by the server" +
        (held ? "; dropped" : "; not held"));
  }
}

}  // namespace lbxproxy

// LBX output re-encoding: a proxied client's output is made smaller before
// it joins the proxy's queue. Pad bytes of core replies are zeroed (when the
// reply is written) so that similar replies match in the delta cache,
// events are cut to their meaningful bytes, pointer motion goes out as a
// few bytes against the last motion sent, and any message close to a
// recently sent one of its length goes out as a delta event.
//
// Everything happens in place: the read position runs ahead of the write
// position as messages shrink, and the remaining messages move down.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "extensions/lbx/lbxserve.h"
#include "os/output.h"
#include "proto/swaplayout.h"

namespace {

constexpr uint8_t kReply = 1;
constexpr uint8_t kKeyPress = 2;
constexpr uint8_t kMotionNotify = 6;
constexpr uint8_t kMappingNotify = 34;
constexpr uint8_t kMotionDeltaSubtype = 7;

// By event type: bytes cut from the end of the 32-byte event, and bytes
// then zeroed at the end of what is left. The proxy rebuilds the cut bytes,
// which carry nothing for these types.
constexpr uint8_t lbxevdelta[kMappingNotify + 1] = {
    0,  0,                   // error, reply
    0,  0,  0,  0,  0,       // KeyPress .. MotionNotify
    0,  0,  20, 20, 0,       // EnterNotify .. KeymapNotify
    12, 8,  20, 20, 8,       // Expose .. CreateNotify
    20, 16, 16, 20, 8,       // DestroyNotify .. ReparentNotify
    4,  4,  16, 20, 12,      // ConfigureNotify .. CirculateNotify
    12, 12, 16, 4,  8,       // CirculateRequest .. SelectionNotify
    16, 0,  24,              // ColormapNotify .. MappingNotify
};
constexpr uint8_t lbxevpad[kMappingNotify + 1] = {
    0, 0,           //
    1, 1, 1, 1, 0,  //
    0, 0, 3, 3, 0,  //
    2, 3, 1, 3, 1,  //
    0, 3, 3, 0, 3,  //
    1, 0, 0, 0, 3,  //
    3, 3, 0, 0, 0,  //
    2, 0, 1,        //
};

// The reply bytes a core request's reply leaves unnamed, by major opcode:
// up to three ranges [first, last].
struct PadRanges {
  uint8_t n = 0;
  uint8_t range[3][2] = {};
};

constexpr std::array<PadRanges, 128> MakePadTable() {
  std::array<PadRanges, 128> t{};
  auto set = [&t](std::initializer_list<int> opcodes, std::initializer_list<std::pair<int, int>> ranges) {
    for (int op : opcodes) {
      PadRanges& p = t[op];
      for (auto [first, last] : ranges) {
        p.range[p.n][0] = static_cast<uint8_t>(first);
        p.range[p.n][1] = static_cast<uint8_t>(last);
        p.n++;
      }
    }
  };
  set({3}, {{42, 43}});
  set({14}, {{22, 31}});
  set({15}, {{1, 1}, {18, 31}});
  set({16, 23, 39, 86, 97, 98}, {{1, 1}, {12, 31}});
  set({17, 21, 49, 52, 83, 91}, {{1, 1}, {10, 31}});
  set({20}, {{20, 31}});
  set({26, 31, 99, 101, 116, 117, 118, 119}, {{8, 31}});
  set({38}, {{26, 31}});
  set({40}, {{16, 31}});
  set({43, 73}, {{12, 31}});
  set({44, 47}, {{1, 1}});
  set({48}, {{28, 31}});
  set({84}, {{1, 1}, {14, 15}, {20, 31}});
  set({85}, {{1, 1}, {24, 31}});
  set({87}, {{1, 1}, {10, 11}, {24, 31}});
  set({92}, {{1, 1}, {20, 31}});
  set({103}, {{18, 19}});
  set({106, 108}, {{1, 1}, {14, 31}});
  set({110}, {{10, 31}});
  return t;
}
constexpr std::array<PadRanges, 128> padTable = MakePadTable();

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Whether the proxy's own connection is of the other byte order: the LBX
// fields the server writes for it are then swapped.
bool ProxySwapped(LbxProxyPtr proxy) {
  ClientPtr own = LbxProxyClient(proxy);
  return own && own->swapped;
}

// A delta event for the message when the proxy's output cache holds one
// close to it (written to out, its length returned), else 0. A cacheable
// message joins the cache either way, as it does at the proxy's end.
size_t ComposeDelta(LbxProxyPtr proxy, const uint8_t* message, size_t length, uint8_t* out) {
  if (!LbxDeltaCacheable(&proxy->outdeltas, length)) return 0;
  return LbxComposeDelta(&proxy->outdeltas, static_cast<uint8_t>(LbxEventCode), ProxySwapped(proxy), message,
                         length, out, kLbxDeltaMaxEventSize);
}

// A MotionNotify in its 32-byte slot, coded against the proxy's last motion
// event: the number of bytes to drop from the front of the slot (32 when
// the proxy takes no more motion, 28 for a quick motion event, 24 for a
// motion delta event, 0 when it goes out whole).
int EncodeMotion(LbxProxyPtr proxy, ClientPtr client, uint8_t* ev) {
  if (proxy->motion_allowed_events <= 0) return kEventSize;
  proxy->motion_allowed_events--;

  // Sequence, time and coordinates in the server's order, in a copy: the
  // event keeps the client's order when it goes out whole.
  uint16_t sequence = Load16(ev + 2);
  uint32_t time = Load32(ev + 4);
  uint16_t coord[4] = {Load16(ev + 20), Load16(ev + 22), Load16(ev + 24), Load16(ev + 26)};
  if (client->swapped) {
    sequence = Swap16(sequence);
    time = Swap32(time);
    for (uint16_t& c : coord) c = Swap16(c);
  }
  const int rootX = static_cast<int16_t>(coord[0]), rootY = static_cast<int16_t>(coord[1]);
  const int eventX = static_cast<int16_t>(coord[2]), eventY = static_cast<int16_t>(coord[3]);

  // The windows and state are compared as they stand in the client's
  // order; the cache follows the order of the client whose motion it saw.
  LbxMotionCache& mc = proxy->motionCache;
  if (mc.swapped != client->swapped) {
    mc.root = Swap32(mc.root);
    mc.event = Swap32(mc.event);
    mc.child = Swap32(mc.child);
    mc.state = Swap16(mc.state);
    mc.swapped = client->swapped;
  }
  const uint8_t detail = ev[1];
  const uint32_t root = Load32(ev + 8), event = Load32(ev + 12), child = Load32(ev + 16);
  const uint16_t state = Load16(ev + 28);
  const uint8_t sameScreen = ev[30];

  auto takePosition = [&] {
    mc.sequenceNumber = sequence;
    mc.time = time;
    mc.rootX = static_cast<int16_t>(rootX);
    mc.rootY = static_cast<int16_t>(rootY);
    mc.eventX = static_cast<int16_t>(eventX);
    mc.eventY = static_cast<int16_t>(eventY);
  };

  if (detail == mc.detail && root == mc.root && event == mc.event && child == mc.child && state == mc.state &&
      sameScreen == mc.sameScreen) {
    const int dx = eventX - mc.eventX, dy = eventY - mc.eventY;
    const uint32_t t = time - mc.time;
    const int s = int{sequence} - int{mc.sequenceNumber};
    if (rootX - mc.rootX == dx && rootY - mc.rootY == dy && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127 &&
        s >= 0) {
      if (s == 0 && t < 256) {
        uint8_t* q = ev + 28;
        q[0] = static_cast<uint8_t>(LbxEventCode + 1);
        q[1] = static_cast<uint8_t>(t);
        q[2] = static_cast<uint8_t>(dx);
        q[3] = static_cast<uint8_t>(dy);
        takePosition();
        return 28;
      }
      if (t < 65536) {
        uint16_t t16 = static_cast<uint16_t>(t), s16 = static_cast<uint16_t>(s);
        if (ProxySwapped(proxy)) {
          t16 = Swap16(t16);
          s16 = Swap16(s16);
        }
        uint8_t* q = ev + 24;
        q[0] = static_cast<uint8_t>(LbxEventCode);
        q[1] = kMotionDeltaSubtype;
        q[2] = static_cast<uint8_t>(dx);
        q[3] = static_cast<uint8_t>(dy);
        Store16(q + 4, t16);
        Store16(q + 6, s16);
        takePosition();
        return 24;
      }
    }
  }

  ev[31] = 0;
  takePosition();
  mc.detail = detail;
  mc.root = root;
  mc.event = event;
  mc.child = child;
  mc.state = state;
  mc.sameScreen = sameScreen;
  return 0;
}

}  // namespace

// Keeps the first 32 - cut bytes of the event at the end of its 32-byte
// slot, zeroes the last bytes the type leaves unused, and answers how many
// bytes the caller drops from the front of the slot.
int LbxSquishEvent(uint8_t* event) {
  const uint8_t type = event[0];
  if (type < kKeyPress || type > kMappingNotify) return 0;
  const int cut = lbxevdelta[type];
  if (cut) std::memmove(event + cut, event, kEventSize - cut);
  std::memset(event + kEventSize - lbxevpad[type], 0, lbxevpad[type]);
  return cut;
}

// Zeroes the unnamed bytes of a reply to core request `major`, within the
// `length` bytes of the reply at hand.
void ZeroReplyPadBytes(uint8_t* reply, int major, int length) {
  if (major < 0 || major >= static_cast<int>(padTable.size())) return;
  const PadRanges& p = padTable[major];
  for (int i = 0; i < p.n; i++) {
    const int first = p.range[i][0];
    const int last = std::min<int>(p.range[i][1], length - 1);
    if (first <= last) std::memset(reply + first, 0, last - first + 1);
  }
}

void LbxReplyCallback(CallbackListPtr*, void*, void* data) {
  auto* info = static_cast<ReplyInfoRec*>(data);
  if (!info || !info->startOfReply) return;
  ClientPtr client = info->client;
  if (!LbxClient(client) || !client->requestBuffer) return;
  const int major = client->requestBuffer[0];
  if (major >= 128) return;
  // Replies are written from their writer's own record (WriteReplyToClient
  // takes it writable), which is done with once it is written.
  ZeroReplyPadBytes(static_cast<uint8_t*>(const_cast<void*>(info->replyData)), major,
                    info->dataLenBytes - info->padBytes);
}

void LbxReencodeOutput(ClientPtr client, uint8_t* last, int* lastCount, uint8_t* buffer, int* count) {
  LbxClientPtr lc = LbxClient(client);
  if (!lc || !buffer || !count || *count <= 0) return;
  LbxProxyPtr proxy = lc->proxy;
  const int n = *count;
  uint8_t delta[kLbxDeltaMaxEventSize];

  // The connection set-up goes as one message.
  if (client->state != ClientStateRunning) {
    if (size_t d = ComposeDelta(proxy, buffer, static_cast<size_t>(n), delta)) {
      std::memcpy(buffer, delta, d);
      *count = static_cast<int>(d);
    }
    return;
  }

  int in = 0;   // where the next message starts
  int out = 0;  // where it goes once earlier ones have shrunk

  // The rest of a reply begun in the previous buffer.
  if (lc->reply_remaining) {
    const uint32_t rest = lc->reply_remaining;
    const uint32_t size = lc->reply_size;
    if (static_cast<uint32_t>(n) < rest) {
      lc->reply_remaining = rest - static_cast<uint32_t>(n);
      return;
    }
    lc->reply_remaining = 0;
    const uint32_t head = size - rest;  // the bytes at the end of the previous buffer
    // The head is where the reply left it only while nothing else was
    // queued after it (a reply spread over three buffers has a head longer
    // than the previous buffer).
    if (LbxDeltaCacheable(&proxy->outdeltas, size) && last && lastCount && *lastCount >= 0 &&
        static_cast<uint32_t>(*lastCount) >= head && proxy->olast_id == static_cast<int>(lc->id) &&
        proxy->tempEventBuf) {
      uint8_t* headAt = last + *lastCount - head;
      std::memcpy(proxy->tempEventBuf, headAt, head);
      std::memcpy(proxy->tempEventBuf + head, buffer, rest);
      if (size_t d = ComposeDelta(proxy, proxy->tempEventBuf, size, delta)) {
        if (d <= head) {
          std::memcpy(headAt, delta, d);
          *lastCount -= static_cast<int>(head - d);
        } else {
          std::memcpy(headAt, delta, head);
          std::memcpy(buffer, delta + head, d - head);
          out = static_cast<int>(d - head);
        }
        in = static_cast<int>(rest);
      }
    }
    if (in == 0) in = out = static_cast<int>(rest);
  }

  const bool reorder = client->swapped != ProxySwapped(proxy);
  while (in < n) {
    uint8_t* m = buffer + in;
    const int avail = n - in;
    int64_t size = int64_t{kEventSize};
    int drop = 0;  // bytes removed from the front of the message
    if (m[0] == kReply && avail >= 8) {
      uint32_t length = Load32(m + 4);
      if (client->swapped) length = Swap32(length);
      size = int64_t{kEventSize} + 4 * int64_t{length};
      if (reorder) {
        const uint32_t v = Swap32(Load32(m + 4));
        std::memcpy(m + 4, &v, 4);
      }
      if (size > avail) {
        // The rest follows in the next buffer.
        lc->reply_size = static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
        lc->reply_remaining = static_cast<uint32_t>(std::min<int64_t>(size - avail, UINT32_MAX));
        if (out != in) std::memmove(buffer + out, m, avail);
        out += avail;
        break;
      }
    } else if (avail < int{kEventSize}) {
      // A message cut short: whole writes never are, so leave it as it is.
      if (out != in) std::memmove(buffer + out, m, avail);
      out += avail;
      break;
    } else if (m[0] == kMotionNotify) {
      drop = EncodeMotion(proxy, client, m);
    } else if (m[0] >= kKeyPress && m[0] <= kMappingNotify && proxy->dosquishing) {
      drop = LbxSquishEvent(m);
    }
    in += static_cast<int>(size);
    const int length = static_cast<int>(size) - drop;
    if (length == 0) continue;
    const uint8_t* message = m + drop;
    if (size_t d = ComposeDelta(proxy, message, static_cast<size_t>(length), delta)) {
      std::memcpy(buffer + out, delta, d);
      out += static_cast<int>(d);
      continue;
    }
    if (buffer + out != message) std::memmove(buffer + out, message, length);
    out += length;
  }
  *count = out;
}

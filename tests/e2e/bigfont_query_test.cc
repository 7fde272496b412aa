// XFree86-Bigfont on the wire, from clients of either byte order: its
// QueryFont gives the core QueryFont's font, properties and character
// metrics, either in a shared segment (local clients of the server's byte
// order, large fonts; private to the server's user) or as distinct records
// and an index per character.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryVersion = 0, QueryFont = 1 };

// 256 characters: its metrics are too small for a segment.
const char* kSmallFont = "fixed";
// Many rows of characters of several metrics.
const char* kLargeFont = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1";

struct Metrics {
  int16_t lsb, rsb, width, ascent, descent;
  uint16_t attributes;
  bool operator==(const Metrics&) const = default;
};

Metrics MetricsAt(const Packet& p, size_t at) {
  return Metrics{static_cast<int16_t>(p.card16(at)), static_cast<int16_t>(p.card16(at + 2)),
                 static_cast<int16_t>(p.card16(at + 4)), static_cast<int16_t>(p.card16(at + 6)),
                 static_cast<int16_t>(p.card16(at + 8)), p.card16(at + 10)};
}

// A font as a QueryFont reply gives it.
struct FontReply {
  std::vector<uint8_t> head;  // bytes 8..55: bounds, ranges, counts, direction, ascent, descent
  std::vector<std::pair<uint32_t, uint32_t>> props;
  std::vector<Metrics> metrics;
};

bool LittleEndianServer() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

class Bigfont : public RawWireSuite {
 protected:
  Bigfont() : RawWireSuite("XFree86-Bigfont") {}

  bool ServerOrder() const { return (GetParam() == ByteOrder::LSBFirst) == LittleEndianServer(); }

  uint32_t Open(const std::string& name) {
    const uint32_t id = NewId();
    c().send(c().request(X_OpenFont).put32(id).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    return id;
  }

  // The head (bytes 8..55) and the properties of either reply.
  static FontReply Common(const Packet& p, size_t propsAt) {
    FontReply f;
    f.head.assign(p.bytes.begin() + 8, p.bytes.begin() + 56);
    for (size_t i = 0; i < p.card16(46); i++) f.props.push_back({p.card32(propsAt + 8 * i), p.card32(propsAt + 8 * i + 4)});
    return f;
  }
  FontReply Core(uint32_t font) {
    Packet p = Ask(c().request(X_QueryFont).put32(font));
    EXPECT_TRUE(p.isReply());
    FontReply f = Common(p, 60);
    const size_t metricsAt = 60 + 8 * f.props.size();
    for (size_t i = 0; i < p.card32(56); i++) f.metrics.push_back(MetricsAt(p, metricsAt + 12 * i));
    return f;
  }
  // Bigfont's QueryFont: flags, or the old form without them.
  Packet Big(uint32_t id, std::optional<uint32_t> flags) {
    Request r = c().request(ext_.major, QueryFont).put32(id);
    if (flags) r.put32(*flags);
    return Ask(r);
  }
  // The font of a Bigfont reply, its metrics read from the segment it
  // names or from its distinct records and indices.
  FontReply Expand(const Packet& p, int32_t* shmid, uint32_t* uniqueCount = nullptr) {
    FontReply f = Common(p, 72);
    const uint32_t n = p.card32(56), u = p.card32(60);
    *shmid = static_cast<int32_t>(p.card32(64));
    if (uniqueCount) *uniqueCount = u;
    if (n == 0) return f;
    if (*shmid != -1) {
      void* at = shmat(*shmid, nullptr, SHM_RDONLY);
      EXPECT_NE(at, reinterpret_cast<void*>(-1)) << "errno " << errno;
      if (at == reinterpret_cast<void*>(-1)) return f;
      const auto* records = static_cast<const Metrics*>(at);
      f.metrics.assign(records, records + n);
      std::memcpy(&segmentSignature_, static_cast<const uint8_t*>(at) + 12 * n, 4);
      shmdt(at);
      return f;
    }
    const size_t uniqAt = 72 + 8 * f.props.size();
    const size_t indexAt = uniqAt + 12 * size_t{u};
    EXPECT_EQ(p.replyLength(), (indexAt - 32 + (2 * n + 3) / 4 * 4) / 4);
    for (uint32_t i = 0; i < n; i++) {
      const uint16_t k = p.card16(indexAt + 2 * i);
      EXPECT_LT(k, u);
      f.metrics.push_back(MetricsAt(p, uniqAt + 12 * size_t{k}));
    }
    return f;
  }
  uint32_t Signature() {
    Packet v = Ask(c().request(ext_.major, QueryVersion));
    EXPECT_TRUE(v.isReply());
    return v.card32(20);
  }

  uint32_t segmentSignature_ = 0;
};

TEST_P(Bigfont, Version) {
  Packet v = Ask(c().request(ext_.major, QueryVersion));
  ASSERT_TRUE(v.isReply());
  EXPECT_EQ(v.card16(8), 1);
  EXPECT_EQ(v.card16(10), 1);
  EXPECT_EQ(v.data1() & 1, ServerOrder() ? 1 : 0) << "shared memory only for the server's byte order";
  EXPECT_EQ(v.card32(12), geteuid());
  EXPECT_EQ(v.card32(16), getegid());
  EXPECT_EQ(ErrorOf(c().request(ext_.major, QueryVersion).put32(0).encode()), BadLength);
}

// Every form of the reply gives what the core's QueryFont gives.
TEST_P(Bigfont, QueryFontGivesTheCoreQueryFontsMetrics) {
  struct Case {
    const char* font;
    std::optional<uint32_t> flags;
    bool segment;  // for a client of the server's byte order
  };
  const Case cases[] = {
      {kLargeFont, 1, true},
      {kLargeFont, 0, false},
      {kLargeFont, std::nullopt, true},  // the old form: a local client may share
      // Bit 0 as a client of the other byte order writes it unswapped:
      // still no segment for it, whose records it could not read.
      {kLargeFont, 0x01000000, false},
      {kSmallFont, 1, false},
      {kSmallFont, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.font) + " flags " + (k.flags ? std::to_string(*k.flags) : "none"));
    const uint32_t font = Open(k.font);
    const FontReply core = Core(font);
    ASSERT_FALSE(core.metrics.empty());
    Packet p = Big(font, k.flags);
    if (!ServerOrder() && !k.flags) {
      // A swapped client's request has its flags.
      ASSERT_TRUE(p.isError());
      EXPECT_EQ(p.errorCode(), BadLength);
      continue;
    }
    ASSERT_TRUE(p.isReply());
    int32_t shmid = 0;
    uint32_t unique = 0;
    const FontReply big = Expand(p, &shmid, &unique);
    EXPECT_EQ(shmid != -1, k.segment && ServerOrder());
    EXPECT_EQ(big.head, core.head);
    EXPECT_EQ(big.props, core.props);
    EXPECT_EQ(big.metrics, core.metrics);
    if (shmid == -1) {
      std::set<std::tuple<int, int, int, int, int, int>> distinct;
      for (const Metrics& m : core.metrics) distinct.insert({m.lsb, m.rsb, m.width, m.ascent, m.descent, m.attributes});
      EXPECT_EQ(unique, distinct.size());
    } else {
      EXPECT_EQ(segmentSignature_, Signature());
    }
    c().send(c().request(X_CloseFont).put32(font));
  }
}

// Distinct records are numbered as they first appear.
TEST_P(Bigfont, UniqueRecordsInOrderOfFirstAppearance) {
  const uint32_t font = Open(kSmallFont);
  Packet p = Big(font, 0);
  ASSERT_TRUE(p.isReply());
  const uint32_t n = p.card32(56), u = p.card32(60);
  ASSERT_GT(n, 0u);
  const size_t indexAt = 72 + 8 * size_t{p.card16(46)} + 12 * size_t{u};
  uint32_t next = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint16_t k = p.card16(indexAt + 2 * i);
    ASSERT_LE(k, next) << i;
    if (k == next) next++;
  }
  EXPECT_EQ(next, u);
}

// One segment per font, mode 0600, shared by later queries; a query
// without the flag still gets the reply's own form; the font's closing
// takes it away.
TEST_P(Bigfont, SegmentLifecycle) {
  const uint32_t font = Open(kLargeFont);
  int32_t first = -1, second = -1, plain = 0;
  Expand(Big(font, 1), &first);
  if (!ServerOrder()) {
    EXPECT_EQ(first, -1) << "segments are for the server's byte order";
    return;
  }
  ASSERT_NE(first, -1);
  shmid_ds stat{};
  ASSERT_EQ(shmctl(first, IPC_STAT, &stat), 0);
  EXPECT_EQ(stat.shm_perm.mode & 0777, 0600u) << "private to the server's user";
  EXPECT_EQ(stat.shm_perm.uid, geteuid());

  // Through a GC whose font it is, and a second time: the same segment.
  const uint32_t gc = NewId();
  c().send(c().request(X_CreateGC).put32(gc).put32(setup_.roots[0].root).put32(GCFont).put32(font));
  Expand(Big(gc, 1), &second);
  EXPECT_EQ(second, first);
  Expand(Big(font, 0), &plain);
  EXPECT_EQ(plain, -1);

  c().send(c().request(X_FreeGC).put32(gc));
  ASSERT_EQ(ErrorOf(c().request(X_CloseFont).put32(font).encode()), Success);
  errno = 0;
  EXPECT_EQ(shmctl(first, IPC_STAT, &stat), -1) << "the closed font's segment is gone";
}

TEST_P(Bigfont, Errors) {
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(c().request(ext_.major, QueryFont).put32(0x3FFFF0).put32(0).encode(), &value), BadFont);
  EXPECT_EQ(value, 0x3FFFF0u);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, QueryFont).encode()), BadLength);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, QueryFont).put32(0).put32(0).put32(0).encode()), BadLength);
  EXPECT_EQ(ErrorOf(c().request(ext_.major, 2).encode()), BadRequest);
}

// Requests with bodies of every short length and arbitrary words (a fixed
// seed) get errors or replies, never a crash.
TEST_P(Bigfont, ArbitraryRequestsAreAnswered) {
  const uint32_t font = Open(kLargeFont);
  const uint32_t known[] = {font, 0, 1, 0x01000000, 0xFFFFFFFF};
  uint32_t seed = 54321;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint8_t minor = 0; minor <= 2; minor++)
    for (int words = 0; words <= 4; words++)
      for (int round = 0; round < 4; round++) {
        Request r = c().request(ext_.major, minor);
        for (int w = 0; w < words; w++) r.put32(next() % 3 ? known[next() % std::size(known)] : next());
        c().send(r);
      }
  Packet alive = Ask(c().request(X_GetInputFocus));
  ASSERT_TRUE(alive.isReply()) << "the server answers after them";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Bigfont, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest

// The tag service against the scripted server: the LBX forms of QueryFont,
// GetKeyboardMapping and GetModifierMapping on the wire, core replies
// rebuilt from the data or from the store for clients of either byte order,
// the server's invalidation, a tag the proxy does not hold, and the store's
// bound (tags given up only while no reply may name them).
#include <array>

#include "lbxproxy/proxy_session.h"

namespace {

constexpr uint8_t kQueryFont = 47;

// Left and right bearings, width, ascent, descent.
using Metric = std::array<int16_t, 5>;

// Font information as it follows an LBX QueryFont reply: one property and
// the characters' metrics, packed in words or in 12-byte records.
Bytes FontInfo(const std::vector<Metric>& chars, bool packed, bool big) {
  Bytes b(52, 0);
  auto bound = [&](size_t at, bool max) {
    for (int f = 0; f < 5; ++f) {
      int v = max ? -32768 : 32767;
      for (const Metric& m : chars) {
        const int x = m[size_t(f)];
        v = max ? std::max(v, x) : std::min(v, x);
      }
      Put16(b, at + 2 * size_t(f), uint16_t(v), big);
    }
  };
  bound(0, false);
  bound(16, true);
  Put16(b, 32, 32, big);
  Put16(b, 34, uint16_t(32 + chars.size() - 1), big);
  Put16(b, 38, 1, big);  // properties
  b[43] = 1;
  Put16(b, 44, 11, big);
  Put16(b, 46, 3, big);
  Put32(b, 48, uint32_t(chars.size()), big);
  Bytes prop(8, 0);
  Put32(prop, 0, 18, big);
  Put32(prop, 4, 0x12345678, big);
  b.insert(b.end(), prop.begin(), prop.end());
  for (const Metric& m : chars) {
    Bytes c(packed ? 4 : 12, 0);
    if (packed) {
      Put32(c, 0,
            uint32_t(m[2]) << 26 | (uint32_t(m[0]) & 0x3f) << 20 | (uint32_t(m[1]) & 0x7f) << 13 |
                (uint32_t(m[3]) & 0x3f) << 7 | (uint32_t(m[4]) & 0x7f),
            big);
    } else {
      for (size_t f = 0; f < 5; ++f) Put16(c, 2 * f, uint16_t(m[f]), big);
    }
    b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}

// The core QueryFont reply a client expects.
Bytes CoreFontReply(const std::vector<Metric>& chars, uint16_t sequence, bool big) {
  Bytes r(8, 0);
  r[0] = 1;
  Put16(r, 2, sequence, big);
  const Bytes info = FontInfo(chars, false, big);
  Put32(r, 4, uint32_t((8 + info.size() - 32) / 4), big);
  r.insert(r.end(), info.begin(), info.end());
  return r;
}

// An LBX reply for a client: the sequence, tag and data in its order, the
// length in the proxy connection's (little-endian).
Bytes LbxReply(uint32_t client, uint8_t data1, uint16_t sequence, uint32_t tag, const Bytes& data, bool big) {
  Bytes m = FakeLbxServer::SwitchEvent(client);
  Bytes r(32, 0);
  r[0] = 1;
  r[1] = data1;
  Put16(r, 2, sequence, big);
  Put32(r, 4, uint32_t(data.size() / 4));
  Put32(r, 8, tag, big);
  r.insert(r.end(), data.begin(), data.end());
  m.insert(m.end(), r.begin(), r.end());
  return m;
}

Bytes InvalidateEvent(uint32_t tag, uint32_t type) {
  Bytes e(32, 0);
  e[0] = kLbxEvent;
  e[1] = 3;
  Put32(e, 4, tag);
  Put32(e, 8, type);
  return e;
}

Bytes QueryFontRequest(uint32_t font, bool big) {
  Bytes r(8, 0);
  r[0] = kQueryFont;
  Put16(r, 2, 2, big);
  Put32(r, 4, font, big);
  return r;
}

// What the proxy sends for it: the LBX form, its length in the proxy's order.
Bytes LbxQueryFontRequest(uint32_t font, bool big) {
  Bytes r = LbxRequest(22, 8);
  Put32(r, 4, font, big);
  return r;
}

Bytes InvalidateTagRequest(uint32_t tag) {
  Bytes r = LbxRequest(12, 8);
  Put32(r, 4, tag);
  return r;
}

Bytes ReadMessage(int fd, bool big) {
  Bytes m;
  if (!ReadExact(fd, 32, &m)) return {};
  if (m[0] != 1) return m;
  Bytes rest;
  if (!ReadExact(fd, 4 * size_t(Get32(&m[4], big)), &rest)) return {};
  m.insert(m.end(), rest.begin(), rest.end());
  return m;
}

const std::vector<Metric> kSmall = {{0, 5, 6, 9, 2}, {-1, 6, 6, 10, -3}};
const std::vector<Metric> kEdges = {{-32, 63, 31, 31, 63}, {31, -64, -32, -32, -64}, {0, 0, 0, 0, 0}};

TEST_P(LbxProxySession, TaggedRepliesInBothOrdersAndTagsNotHeld) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  const int b = connectClient(true, 2, 0x00600000, 0, &answer);
  uint32_t client = 99;
  Bytes r;

  // a brings the data (packed metrics, a's order); b, of the other order,
  // gets the same font from the store.
  ASSERT_TRUE(WriteAll(a, QueryFontRequest(0x00400001, false)));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, LbxQueryFontRequest(0x00400001, false));
  ASSERT_TRUE(server_->send(LbxReply(1, 1, 1, 77, FontInfo(kEdges, true, false), false)));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kEdges, 1, false));

  ASSERT_TRUE(WriteAll(b, QueryFontRequest(0x00400001, true)));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 2u);
  EXPECT_EQ(r, LbxQueryFontRequest(0x00400001, true));
  ASSERT_TRUE(server_->send(LbxReply(2, 1, 1, 77, {}, true)));
  EXPECT_EQ(ReadMessage(b, true), CoreFontReply(kEdges, 1, true));

  // Full metrics from b, then a's repeat from the store.
  ASSERT_TRUE(WriteAll(b, QueryFontRequest(0x00600002, true)));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(2, 0, 2, 78, FontInfo(kSmall, false, true), true)));
  EXPECT_EQ(ReadMessage(b, true), CoreFontReply(kSmall, 2, true));
  ASSERT_TRUE(WriteAll(a, QueryFontRequest(0x00600002, false)));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(1, 0, 2, 78, {}, false)));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kSmall, 2, false));

  // The server invalidates tag 77; a reply naming it alone is then a
  // fault. The proxy tells the server it lacks the tag and asks again in
  // the client's context, moving the server's count back by one; the
  // client's later answers wait for the new one.
  ASSERT_TRUE(server_->send(InvalidateEvent(77, 4)));
  Bytes two = QueryFontRequest(0x00400001, false);
  two.insert(two.end(), {43, 0, 1, 0});  // GetInputFocus
  ASSERT_TRUE(WriteAll(a, two));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, (Bytes{43, 0, 1, 0}));
  Bytes focus(32, 0);
  focus[0] = 1;
  Put16(focus, 2, 4);
  Put32(focus, 8, 0x1234);
  Bytes replies = LbxReply(1, 1, 3, 77, {}, false);
  replies.insert(replies.end(), focus.begin(), focus.end());
  ASSERT_TRUE(server_->send(replies));
  const Bytes modify = {kLbxOpcode, 6, 2, 0, 0xff, 0xff, 0xff, 0xff};
  const std::vector<std::pair<uint32_t, Bytes>> resync = {
      {0, InvalidateTagRequest(77)}, {1, LbxQueryFontRequest(0x00400001, false)}, {1, modify}};
  for (const auto& [who, want] : resync) {
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, who);
    EXPECT_EQ(r, want);
  }
  ASSERT_TRUE(server_->send(LbxReply(1, 1, 5, 80, FontInfo(kEdges, true, false), false)));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kEdges, 3, false));
  EXPECT_EQ(ReadMessage(a, false), focus);

  // Asked again in vain: the client gets an error for its QueryFont.
  ASSERT_TRUE(WriteAll(a, QueryFontRequest(0x00400003, false)));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(1, 1, 5, 81, {}, false)));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(1, 1, 6, 81, {}, false)));
  const Bytes error = ReadMessage(a, false);
  ASSERT_EQ(error.size(), 32u);
  EXPECT_EQ(error[0], 0);
  EXPECT_EQ(error[1], 17) << "BadImplementation";
  EXPECT_EQ(Get16(&error[2]), 5);
  EXPECT_EQ(Get16(&error[8]), 0);
  EXPECT_EQ(error[10], kQueryFont);
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u);
  EXPECT_EQ(r, InvalidateTagRequest(81));

  // The server's error for the LBX request reaches the client as the core
  // request's.
  ASSERT_TRUE(WriteAll(b, QueryFontRequest(0x99, true)));
  ASSERT_TRUE(server_->next(&client, &r));
  Bytes bad = FakeLbxServer::SwitchEvent(2);
  Bytes e(32, 0);
  e[1] = 7;  // BadFont
  Put16(e, 2, 3, true);
  Put32(e, 4, 0x99, true);
  Put16(e, 8, 22, true);
  e[10] = kLbxOpcode;
  bad.insert(bad.end(), e.begin(), e.end());
  ASSERT_TRUE(server_->send(bad));
  Bytes want = e;
  Put16(want, 8, 0, true);
  want[10] = kQueryFont;
  EXPECT_EQ(ReadMessage(b, true), want);
}

TEST_P(LbxProxySession, KeyboardMapIsFetchedWholeAndSlicedForEachClient) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  const int b = connectClient(true, 2, 0x00600000, 0, &answer);
  uint32_t client = 99;
  Bytes r;
  // Two keysyms per keycode, keycodes 8 to 255 (the connection block's).
  Bytes map;
  for (uint32_t k = 8; k <= 255; ++k) {
    for (uint32_t col = 0; col < 2; ++col) {
      Bytes s(4, 0);
      Put32(s, 0, k << 8 | col);
      map.insert(map.end(), s.begin(), s.end());
    }
  }
  auto coreReply = [](uint16_t sequence, uint32_t first, uint32_t count, bool big) {
    Bytes r(32, 0);
    r[0] = 1;
    r[1] = 2;
    Put16(r, 2, sequence, big);
    Put32(r, 4, 2 * count, big);
    for (uint32_t k = first; k < first + count; ++k) {
      for (uint32_t col = 0; col < 2; ++col) {
        Bytes s(4, 0);
        Put32(s, 0, k << 8 | col, big);
        r.insert(r.end(), s.begin(), s.end());
      }
    }
    return r;
  };
  ASSERT_TRUE(WriteAll(a, Bytes{101, 0, 2, 0, 38, 2, 0, 0}));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, (Bytes{kLbxOpcode, 21, 2, 0, 8, 248, 0, 0}));
  ASSERT_TRUE(server_->send(LbxReply(1, 2, 1, 90, map, false)));
  EXPECT_EQ(ReadMessage(a, false), coreReply(1, 38, 2, false));

  // Any other range, for a client of the other order, from the store.
  const struct {
    uint8_t first, count;
  } ranges[] = {{8, 1}, {255, 1}, {8, 248}, {100, 0}};
  uint16_t sequence = 0;
  for (const auto& k : ranges) {
    ASSERT_TRUE(WriteAll(b, Bytes{101, 0, 0, 2, k.first, k.count, 0, 0}));
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(r, (Bytes{kLbxOpcode, 21, 2, 0, 8, 248, 0, 0}));
    ASSERT_TRUE(server_->send(LbxReply(2, 2, ++sequence, 90, {}, true)));
    EXPECT_EQ(ReadMessage(b, true), coreReply(sequence, k.first, k.count, true)) << int(k.first);
  }

  // Ranges the server refuses go as they are, for its own error.
  for (const Bytes& refused : {Bytes{101, 0, 2, 0, 7, 1, 0, 0}, Bytes{101, 0, 2, 0, 250, 7, 0, 0}}) {
    ASSERT_TRUE(WriteAll(a, refused));
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(r, refused);
  }

  // The modifier map: 2 keys per modifier.
  ASSERT_TRUE(WriteAll(a, Bytes{119, 0, 1, 0}));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, (Bytes{kLbxOpcode, 10, 1, 0}));
  const Bytes mods = {50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 133, 134, 92, 0};
  ASSERT_TRUE(server_->send(LbxReply(1, 2, 4, 91, mods, false)));
  Bytes want(32, 0);
  want[0] = 1;
  want[1] = 2;
  Put16(want, 2, 4);
  Put32(want, 4, 4);
  want.insert(want.end(), mods.begin(), mods.end());
  EXPECT_EQ(ReadMessage(a, false), want);
  ASSERT_TRUE(WriteAll(b, Bytes{119, 0, 0, 1}));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(2, 2, 5, 91, {}, true)));
  Put16(want, 2, 5, true);
  Put32(want, 4, 4, true);
  EXPECT_EQ(ReadMessage(b, true), want);
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxySession, ::testing::Values(true, false), CompressionName);

// A store that holds one small font: a second one is kept only while a reply
// that may name a kept tag is on its way, then the least recently used tag
// is given up and the server told.
class LbxProxyTagBudget : public LbxProxySession {
  std::vector<std::string> extraArgs() const override { return {"-tagbytes", "100"}; }
};

TEST_P(LbxProxyTagBudget, TagsAreGivenUpOnlyWhenNoReplyMayNameThem) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  uint32_t client = 99;
  Bytes r;
  const Bytes font1 = FontInfo(kSmall, true, false), font2 = FontInfo(kEdges, true, false);
  ASSERT_LE(font1.size(), 100u);
  ASSERT_GT(font1.size() + font2.size(), 100u);
  ASSERT_TRUE(WriteAll(a, QueryFontRequest(0x00400001, false)));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(LbxReply(1, 1, 1, 1, font1, false)));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kSmall, 1, false));

  // Two queries at once: the second reply names tag 1 alone, after the
  // first brought tag 2 over the bound.
  Bytes both = QueryFontRequest(0x00400002, false);
  const Bytes again = QueryFontRequest(0x00400001, false);
  both.insert(both.end(), again.begin(), again.end());
  ASSERT_TRUE(WriteAll(a, both));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->next(&client, &r));
  Bytes replies = LbxReply(1, 1, 2, 2, font2, false);
  const Bytes second = LbxReply(1, 1, 3, 1, {}, false);
  replies.insert(replies.end(), second.begin() + 8, second.end());
  ASSERT_TRUE(server_->send(replies));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kEdges, 2, false));
  EXPECT_EQ(ReadMessage(a, false), CoreFontReply(kSmall, 3, false));
  // Tag 1 was just used: tag 2 goes.
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u);
  EXPECT_EQ(r, InvalidateTagRequest(2));
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyTagBudget, ::testing::Values(true, false), CompressionName);

class LbxProxyNoTags : public LbxProxySession {
  std::vector<std::string> extraArgs() const override { return {"-notags"}; }
};

TEST_P(LbxProxyNoTags, RequestsPassAsTheyAre) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0, &answer);
  uint32_t client = 99;
  Bytes r;
  for (const Bytes& request : {QueryFontRequest(0x00400001, false), Bytes{101, 0, 2, 0, 8, 1, 0, 0},
                               Bytes{119, 0, 1, 0}}) {
    ASSERT_TRUE(WriteAll(a, request));
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(r, request);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyNoTags, ::testing::Values(false), CompressionName);

}  // namespace

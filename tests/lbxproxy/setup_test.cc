// The proxy's side of connection set-up and option negotiation: each
// client's set-up answer built from the proxy's own connection block and the
// server's few words, the StartProxy option list and the reading of its
// reply, and the LBX form of QueryExtension.
#include <gtest/gtest.h>

#include <string>

#include "tools/lbxproxy/options.h"
#include "tools/lbxproxy/proxy.h"
#include "tools/lbxproxy/setup.h"

namespace lbxproxy {
namespace {

// A connection block of two screens: the first with two depths (24 with
// two visuals, 1 with none), the second with one depth and one visual.
Bytes MakeBlock(ByteOrder o) {
  Bytes b;
  auto put8 = [&](uint8_t v) { b.push_back(v); };
  auto put16 = [&](uint16_t v) { b.resize(b.size() + 2); o.put16(&b[b.size() - 2], v); };
  auto put32 = [&](uint32_t v) { b.resize(b.size() + 4); o.put32(&b[b.size() - 4], v); };
  const std::string vendor = "Test Vendor";  // 11 bytes, padded to 12
  put32(12345678);   // release
  put32(0x00200000); // resource base
  put32(0x001fffff); // resource mask
  put32(256);        // motion buffer
  put16(static_cast<uint16_t>(vendor.size()));
  put16(0xffff);     // maximum request length
  put8(2);           // screens
  put8(2);           // formats
  put8(0); put8(0); put8(32); put8(32); put8(8); put8(255);
  put32(0);
  b.insert(b.end(), vendor.begin(), vendor.end());
  put8(0);
  for (uint8_t depth : {1, 24}) {
    put8(depth); put8(depth == 1 ? 1 : 32); put8(32);
    for (int i = 0; i < 5; ++i) put8(0);
  }
  auto screen = [&](uint32_t root, uint32_t visual, uint32_t mask, uint8_t depths) {
    put32(root); put32(root + 1); put32(0xffffff); put32(0); put32(mask);
    put16(1024); put16(768); put16(270); put16(203); put16(1); put16(1);
    put32(visual); put8(0); put8(0); put8(24); put8(depths);
  };
  auto visual = [&](uint32_t id) {
    put32(id); put8(4); put8(8); put16(256); put32(0xff0000); put32(0xff00); put32(0xff); put32(0);
  };
  screen(0x100, 0x21, 0x11, 2);
  put8(24); put8(0); put16(2); put32(0);
  visual(0x21);
  visual(0x22);
  put8(1); put8(0); put16(0); put32(0);
  screen(0x200, 0x31, 0x22, 1);
  put8(24); put8(0); put16(1); put32(0);
  visual(0x31);
  return b;
}

// The server's message for a client: the LBX set-up prefix (length in the
// proxy's order, versions in the client's) and its words (client's order).
Bytes LbxSetup(ByteOrder proxy, ByteOrder client, uint8_t changeType, const std::vector<uint32_t>& words) {
  Bytes m(12 + 4 * words.size(), 0);
  m[0] = 1;
  m[1] = changeType;
  client.put16(&m[2], 11);
  client.put16(&m[4], 0);
  proxy.put16(&m[6], static_cast<uint16_t>(words.size() + 1));
  for (size_t i = 0; i < words.size(); ++i) client.put32(&m[12 + 4 * i], words[i]);
  return m;
}

TEST(LbxProxySetup, ClientBlockTakesResourceBaseAndRootMasksInEachOrder) {
  const ByteOrder proxy{false};
  const Bytes block = MakeBlock(proxy);
  ConnBlockLayout layout;
  std::string error;
  ASSERT_TRUE(ParseConnBlock(block.data(), block.size(), proxy, &layout, &error)) << error;
  ASSERT_EQ(layout.screens.size(), 2u);

  for (bool big : {false, true}) {
    const ByteOrder client{big};
    const Bytes m = LbxSetup(proxy, client, 1, {0x00600000, 0x00fa8000, 0x00000004});
    ASSERT_EQ(SetupMessageLength(m.data(), proxy, client), m.size());
    Bytes answer;
    ASSERT_TRUE(SynthesizeClientSetup(block, proxy, m.data(), m.size(), client, &answer, &error)) << error;
    // The answer is what the server would give this client directly: the
    // proxy's block in the client's order with its own base and masks.
    Bytes expected = MakeBlock(client);
    client.put32(&expected[4], 0x00600000);
    ConnBlockLayout l2;
    ASSERT_TRUE(ParseConnBlock(expected.data(), expected.size(), client, &l2, &error));
    client.put32(&expected[l2.screens[0].offset + 16], 0x00fa8000);
    client.put32(&expected[l2.screens[1].offset + 16], 0x00000004);
    ASSERT_EQ(answer.size(), 8 + expected.size()) << big;
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(client.get16(&answer[2]), 11);
    EXPECT_EQ(client.get16(&answer[4]), 0);
    EXPECT_EQ(client.get16(&answer[6]), expected.size() / 4);
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), expected) << big;
  }
}

TEST(LbxProxySetup, ApplicationGroupAndRefusalAndMalformedBlocks) {
  const ByteOrder proxy{false};
  const Bytes block = MakeBlock(proxy);
  std::string error;
  Bytes answer;
  // Application group: root, visual, colormap, black, white, then the mask
  // of the group's root.
  const Bytes group = LbxSetup(proxy, proxy, 2, {0x00800000, 0x200, 0x31, 0x77, 5, 6, 0x40});
  ASSERT_TRUE(SynthesizeClientSetup(block, proxy, group.data(), group.size(), proxy, &answer, &error)) << error;
  ConnBlockLayout layout;
  ASSERT_TRUE(ParseConnBlock(answer.data() + 8, answer.size() - 8, proxy, &layout, &error));
  const uint8_t* sc = answer.data() + 8 + layout.screens[1].offset;
  EXPECT_EQ(proxy.get32(answer.data() + 8 + 4), 0x00800000u);
  EXPECT_EQ(proxy.get32(sc + 4), 0x77u);   // colormap
  EXPECT_EQ(proxy.get32(sc + 8), 6u);      // white
  EXPECT_EQ(proxy.get32(sc + 12), 5u);     // black
  EXPECT_EQ(proxy.get32(sc + 16), 0x40u);  // event mask
  EXPECT_EQ(proxy.get32(sc + 32), 0x31u);  // visual

  // A refusal is passed on as it is.
  Bytes refusal(8 + 12, 0);
  const std::string reason = "No thanks";
  refusal[1] = static_cast<uint8_t>(reason.size());
  proxy.put16(&refusal[2], 11);
  proxy.put16(&refusal[6], 3);
  std::copy(reason.begin(), reason.end(), refusal.begin() + 8);
  ASSERT_EQ(SetupMessageLength(refusal.data(), proxy, proxy), refusal.size());
  ASSERT_TRUE(SynthesizeClientSetup(block, proxy, refusal.data(), refusal.size(), proxy, &answer, &error));
  EXPECT_EQ(answer, refusal);

  // A block cut short anywhere is refused, never read past.
  for (size_t cut : {size_t{0}, size_t{20}, size_t{40}, size_t{60}, size_t{100}, block.size() - 1}) {
    Bytes b(block.begin(), block.begin() + cut);
    EXPECT_FALSE(ParseConnBlock(b.data(), b.size(), proxy, &layout, &error)) << cut;
    const Bytes m = LbxSetup(proxy, proxy, 1, {1, 2, 3});
    EXPECT_FALSE(SynthesizeClientSetup(b, proxy, m.data(), m.size(), proxy, &answer, &error)) << cut;
  }
  const Bytes unknown = LbxSetup(proxy, proxy, 7, {1});
  EXPECT_FALSE(SynthesizeClientSetup(block, proxy, unknown.data(), unknown.size(), proxy, &answer, &error));
}

TEST(LbxProxyOptions, OptionListCarriesCachesCompressionSquishAndTags) {
  std::vector<uint8_t> codes;
  ProxyOptions o;
  o.zlibLevel = 6;
  const Bytes list = BuildStartProxyOptions(o, &codes);
  const Bytes expected = {6,                                 // options
                          0, 8, 0, 16, 16, 0, 16, 16,        // delta-proxy
                          1, 8, 0, 16, 16, 0, 16, 16,        // delta-server
                          2, 14, 1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, 6,  // stream: XC-ZLIB, level 6
                          5, 3, 1,                           // squish
                          6, 3, 1,                           // tags
                          3, 14, 1, 10, 'X', 'C', '-', 'F', 'a', 'x', 'G', '4', '2', 'D'};  // bitmaps
  EXPECT_EQ(list, expected);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0, 1, 2, 5, 6, 3}));
  o.zlib = false;
  o.faxBitmaps = false;
  const Bytes plain = BuildStartProxyOptions(o, &codes);
  EXPECT_EQ(plain[0], 4);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0, 1, 5, 6}));
}

TEST(LbxProxyOptions, ReplyChoicesAreRead) {
  const ByteOrder order{false};
  std::vector<uint8_t> codes;
  ProxyOptions o;
  BuildStartProxyOptions(o, &codes);
  auto reply = [&](uint8_t count, const Bytes& entries) {
    const size_t whole = std::max<size_t>(32, 8 + entries.size());
    Bytes r((whole + 3) / 4 * 4, 0);
    r[0] = 1;
    r[1] = count;
    order.put16(&r[2], 2);
    order.put32(&r[4], static_cast<uint32_t>((r.size() - 32) / 4));
    std::copy(entries.begin(), entries.end(), r.begin() + 8);
    return r;
  };
  Negotiated n;
  std::string error;
  // Proxy cache 8 x 32 bytes, server cache disabled, XC-ZLIB, no squish.
  Bytes r = reply(4, {0, 4, 8, 8, 1, 4, 16, 0, 2, 3, 0, 3, 3, 0});
  ASSERT_TRUE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error)) << error;
  EXPECT_EQ(n.proxyDeltaEntries, 8u);
  EXPECT_EQ(n.proxyDeltaLength, 32u);
  EXPECT_EQ(n.serverDeltaEntries, 0u);
  EXPECT_TRUE(n.zlib);
  EXPECT_EQ(n.zlibLevel, 6);
  EXPECT_FALSE(n.squish);
  EXPECT_TRUE(n.tags) << "not answered: the default";
  EXPECT_EQ(n.faxOpcode, 0) << "not answered: no bitmap coding";

  // The fax bitmap method taken with opcode 2; refused (count 0).
  r = reply(1, {5, 5, 1, 0, 2});
  ASSERT_TRUE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error)) << error;
  EXPECT_EQ(n.faxOpcode, 2);
  r = reply(1, {5, 3, 0});
  ASSERT_TRUE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error)) << error;
  EXPECT_EQ(n.faxOpcode, 0);

  // Nothing answered: defaults, no compression.
  r = reply(0, {});
  ASSERT_TRUE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error));
  EXPECT_EQ(n.serverDeltaEntries, 16u);
  EXPECT_EQ(n.serverDeltaLength, 64u);
  EXPECT_FALSE(n.zlib);
  EXPECT_TRUE(n.squish);
  // 255: the server could not read the list.
  r = reply(255, {});
  ASSERT_TRUE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error));
  EXPECT_TRUE(n.parseFailed);
  EXPECT_FALSE(n.zlib);

  struct Bad {
    const char* name;
    uint8_t count;
    Bytes entries;
  } bad[] = {
      {"entry names an option not sent", 1, {9, 3, 1}},
      {"entry longer than the reply", 1, {0, 200, 1, 1}},
      {"more entries than bytes", 30, {0, 4, 8, 8}},
      {"stream choice of another type", 1, {2, 3, 1}},
      {"bitmap choice of a method not offered", 1, {5, 5, 1, 1, 2}},
      {"bitmap choice shorter than its count", 1, {5, 4, 2, 0}},
  };
  for (const Bad& b : bad) {
    r = reply(b.count, b.entries);
    EXPECT_FALSE(ParseStartProxyReply(r.data(), r.size(), order, o, codes, &n, &error)) << b.name;
  }
}

TEST(LbxProxyQueryExtension, CoreRequestBecomesLbxFormAndBack) {
  for (bool big : {false, true}) {
    const ByteOrder client{big}, proxy{false};
    const std::string name = "SHAPE";
    Bytes core(8 + 8, 0);
    core[0] = kQueryExtensionOpcode;
    client.put16(&core[2], 4);
    client.put16(&core[4], static_cast<uint16_t>(name.size()));
    std::copy(name.begin(), name.end(), core.begin() + 8);
    const Bytes q = LbxQueryExtensionFor(core.data(), core.size(), 140, client, proxy);
    ASSERT_EQ(q.size(), 16u);
    EXPECT_EQ(q[0], 140);
    EXPECT_EQ(q[1], minor::kQueryExtension);
    EXPECT_EQ(proxy.get16(&q[2]), 4);
    EXPECT_EQ(client.get32(&q[4]), name.size());
    EXPECT_EQ(std::string(q.begin() + 8, q.begin() + 13), name);
    // A name longer than the request is no request to carry.
    client.put16(&core[4], 9);
    EXPECT_TRUE(LbxQueryExtensionFor(core.data(), core.size(), 140, client, proxy).empty());

    // The LBX reply has the request count in byte 1 and masks after it.
    Bytes reply(32 + 8, 0);
    reply[0] = 1;
    reply[1] = 7;
    client.put16(&reply[2], 33);
    client.put32(&reply[4], 2);
    reply[8] = 1;
    reply[9] = 129;
    reply[10] = 64;
    reply[11] = 128;
    reply[32] = 0x5a;
    const Bytes coreReply = CoreQueryExtensionReply(reply.data(), client);
    Bytes expected(32, 0);
    expected[0] = 1;
    client.put16(&expected[2], 33);
    expected[8] = 1;
    expected[9] = 129;
    expected[10] = 64;
    expected[11] = 128;
    EXPECT_EQ(coreReply, expected) << big;
  }
}

TEST(LbxProxyRequests, CacheRulesOfLbxMinors) {
  for (uint8_t m : {0, 1, 3, 4, 7, 9, 11, 32, 35, 36, 37, 38}) EXPECT_FALSE(LbxRequestCacheable(m)) << int(m);
  for (uint8_t m : {2, 5, 6, 8, 10, 12, 20, 31, 33, 34, 39, 43, 44, 200}) EXPECT_TRUE(LbxRequestCacheable(m)) << int(m);
}

}  // namespace
}  // namespace lbxproxy

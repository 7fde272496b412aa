// Proxy-held properties against the scripted server, byte for byte: the
// change goes without its value and its reply stays with the proxy; an ask
// for the value that overtakes the change's reply waits for it; a client
// that is gone before the reply still leaves its value with the proxy; a
// read answered with the tag alone gets the kept value; -noprops passes the
// core requests on.
#include "lbxproxy/proxy_session.h"

namespace {

constexpr uint32_t kWindow = 0x00400001;
constexpr uint32_t kProperty = 300;
constexpr uint32_t kString = 31;

// A core ChangeProperty (Replace, 8-bit) of `value`, little-endian.
Bytes ChangeProperty(const std::string& value) {
  Bytes r(24 + (value.size() + 3) / 4 * 4, 0);
  r[0] = 18;
  Put16(r, 2, uint16_t(r.size() / 4));
  Put32(r, 4, kWindow);
  Put32(r, 8, kProperty);
  Put32(r, 12, kString);
  r[16] = 8;
  Put32(r, 20, uint32_t(value.size()));
  std::copy(value.begin(), value.end(), r.begin() + 24);
  return r;
}

Bytes LbxChangeProperty(size_t units) {
  Bytes r = LbxRequest(23, 24);
  Put32(r, 4, kWindow);
  Put32(r, 8, kProperty);
  Put32(r, 12, kString);
  r[16] = 8;
  Put32(r, 20, uint32_t(units));
  return r;
}

Bytes ChangeReply(uint16_t sequence, uint32_t tag) {
  Bytes r(32, 0);
  r[0] = 1;
  Put16(r, 2, sequence);
  Put32(r, 8, tag);
  return r;
}

Bytes TagEvent(uint8_t subtype, uint32_t tag) {
  Bytes e(32, 0);
  e[0] = kLbxEvent;
  e[1] = subtype;
  Put32(e, 4, tag);
  Put32(e, 8, 3);
  return e;
}

Bytes TagData(uint32_t tag, const std::string& value) {
  Bytes r = LbxRequest(25, 12 + (value.size() + 3) / 4 * 4);
  Put32(r, 4, tag);
  Put32(r, 8, uint32_t(value.size()));
  std::copy(value.begin(), value.end(), r.begin() + 12);
  return r;
}

TEST_P(LbxProxySession, KeptValuesGoToTheServerWhenAsked) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0x001fffff, &answer);
  ASSERT_GE(a, 0);
  const std::string value = "kept value";
  ASSERT_TRUE(WriteAll(a, ChangeProperty(value)));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, LbxChangeProperty(value.size())) << "the value stays with the proxy";

  // The server asks for the value before the change's reply has come: the
  // proxy cannot know the tag yet, and answers once the reply names it.
  ASSERT_TRUE(server_->send(Concat({TagEvent(4, 0x55), FakeLbxServer::SwitchEvent(1), ChangeReply(1, 0x55)})));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u) << "TagData comes from the proxy's own context";
  EXPECT_EQ(r, TagData(0x55, value));

  // The change's reply was the proxy's: the client's next answer is its
  // GetInputFocus reply.
  ASSERT_TRUE(WriteAll(a, Bytes({43, 0, 1, 0})));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, Bytes({43, 0, 1, 0}));
  Bytes focus(32, 0);
  focus[0] = 1;
  Put16(focus, 2, 2);
  ASSERT_TRUE(server_->send(focus));
  Bytes got;
  ASSERT_TRUE(ReadExact(a, 32, &got));
  EXPECT_EQ(got, focus);

  // A read from the second word on: LbxGetProperty; the server answers with
  // the tag alone, and the client gets its slice of the kept value.
  Bytes get = {20, 0, 6, 0};
  get.resize(24, 0);
  Put32(get, 4, kWindow);
  Put32(get, 8, kProperty);
  Put32(get, 16, 1);
  Put32(get, 20, 100);
  ASSERT_TRUE(WriteAll(a, get));
  ASSERT_TRUE(server_->next(&client, &r));
  Bytes lbxGet = LbxRequest(24, 28);
  Put32(lbxGet, 4, kWindow);
  Put32(lbxGet, 8, kProperty);
  Put32(lbxGet, 20, 1);
  Put32(lbxGet, 24, 100);
  EXPECT_EQ(r, lbxGet);
  Bytes tagged(32, 0);
  tagged[0] = 1;
  tagged[1] = 8;
  Put16(tagged, 2, 3);
  Put32(tagged, 8, kString);
  Put32(tagged, 20, 0x55);
  ASSERT_TRUE(server_->send(tagged));
  ASSERT_TRUE(ReadExact(a, 32 + 8, &got));
  Bytes core(40, 0);
  core[0] = 1;
  core[1] = 8;
  Put16(core, 2, 3);
  Put32(core, 4, 2);
  Put32(core, 8, kString);
  Put32(core, 16, 6);
  std::copy(value.begin() + 4, value.end(), core.begin() + 32);
  EXPECT_EQ(got, core);

  // Invalidated: the value goes; asked for again (it cannot be), the proxy
  // answers with nothing so that waiting clients go on.
  ASSERT_TRUE(server_->send(Concat({TagEvent(3, 0x55), TagEvent(4, 0x55)})));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, TagData(0x55, ""));
}

TEST_P(LbxProxySession, AGoneClientStillLeavesItsValue) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0x001fffff, &answer);
  ASSERT_GE(a, 0);
  const std::string value = "left behind";
  ASSERT_TRUE(WriteAll(a, ChangeProperty(value)));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, LbxChangeProperty(value.size()));
  close(a);
  clients_.clear();
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, Bytes({kLbxOpcode, 5, 2, 0, 1, 0, 0, 0})) << "CloseClient";
  ASSERT_TRUE(server_->send(Concat({FakeLbxServer::SwitchEvent(1), ChangeReply(1, 0x66), FakeLbxServer::CloseEvent(1),
                                    TagEvent(4, 0x66)})));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u);
  EXPECT_EQ(r, TagData(0x66, value));
}

class LbxProxySessionSmallCache : public LbxProxySession {
 protected:
  std::vector<std::string> extraArgs() const override { return {"-propcache", "14"}; }
};

// Over its size the store gives up the least recently used value the server
// also holds (telling the server), never one only the proxy has.
TEST_P(LbxProxySessionSmallCache, TheLeastRecentlyUsedValueTheServerHoldsGoes) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0x001fffff, &answer);
  ASSERT_GE(a, 0);
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(WriteAll(a, ChangeProperty("owed!!")));
  ASSERT_TRUE(server_->next(&client, &r));
  ASSERT_TRUE(server_->send(Concat({FakeLbxServer::SwitchEvent(1), ChangeReply(1, 0x60)})));
  Bytes get(24, 0);
  get[0] = 20;
  Put16(get, 2, 6);
  Put32(get, 4, kWindow);
  Put32(get, 8, kProperty);
  Put32(get, 20, 100);
  // Three reads: tags 0x70 and 0x71 come with their values, then 0x70 is
  // read again from the store (used last); the fourth value, 0x72, puts the
  // store over its 14 bytes: 0x71 goes.
  struct Read {
    uint32_t tag;
    std::string value;  // sent with the reply; empty: the tag alone
    std::string shown;
  } reads[] = {{0x70, "abcd", "abcd"}, {0x71, "efgh", "efgh"}, {0x70, "", "abcd"}, {0x72, "ij", "ij"}};
  uint16_t sequence = 1;
  for (const Read& k : reads) {
    SCOPED_TRACE(k.tag);
    ASSERT_TRUE(WriteAll(a, get));
    ASSERT_TRUE(server_->next(&client, &r));
    ASSERT_EQ(r[1], 24);
    Bytes reply(32 + (k.value.size() + 3) / 4 * 4, 0);
    reply[0] = 1;
    reply[1] = 8;
    Put16(reply, 2, ++sequence);
    Put32(reply, 4, uint32_t((reply.size() - 32) / 4));
    Put32(reply, 8, kString);
    Put32(reply, 16, uint32_t(k.value.size()));
    Put32(reply, 20, k.tag);
    std::copy(k.value.begin(), k.value.end(), reply.begin() + 32);
    ASSERT_TRUE(server_->send(reply));
    Bytes got;
    ASSERT_TRUE(ReadExact(a, 32 + (k.shown.size() + 3) / 4 * 4, &got));
    EXPECT_EQ(std::string(got.begin() + 32, got.begin() + 32 + long(k.shown.size())), k.shown);
  }
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 0u);
  EXPECT_EQ(r, Bytes({kLbxOpcode, 12, 2, 0, 0x71, 0, 0, 0})) << "InvalidateTag of the value used least recently";
  // The value only the proxy holds is still there when the server asks.
  ASSERT_TRUE(server_->send(TagEvent(4, 0x60)));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, TagData(0x60, "owed!!"));
}

class LbxProxySessionNoProps : public LbxProxySession {
 protected:
  std::vector<std::string> extraArgs() const override { return {"-noprops"}; }
};

TEST_P(LbxProxySessionNoProps, CoreRequestsPassOn) {
  Bytes answer;
  const int a = connectClient(false, 1, 0x00400000, 0x001fffff, &answer);
  ASSERT_GE(a, 0);
  const Bytes change = ChangeProperty("plain");
  ASSERT_TRUE(WriteAll(a, change));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, change);
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxySession, ::testing::Values(true, false), CompressionName);
INSTANTIATE_TEST_SUITE_P(Compression, LbxProxySessionSmallCache, ::testing::Values(true, false), CompressionName);
INSTANTIATE_TEST_SUITE_P(Compression, LbxProxySessionNoProps, ::testing::Values(true, false), CompressionName);

}  // namespace

// Compact drawing requests on the wire, against the scripted LBX server:
// what the proxy sends in a client's context (its length in the proxy
// connection's order, its ids in the client's), what it passes on unchanged,
// and how the server's errors for compact requests reach the client, for
// clients of both byte orders; with -nogfx every request goes as it came.
#include "lbxproxy/proxy_session.h"

namespace {

constexpr uint32_t kDrawable = 0x00200001, kGc = 0x00200002;

// A core request of 16-bit values after the drawable and GC, in one order.
Bytes CoreRequest(bool big, uint8_t opcode, uint8_t data, const std::vector<int>& values) {
  Bytes r(12 + 2 * values.size(), 0);
  r[0] = opcode;
  r[1] = data;
  Put16(r, 2, uint16_t(r.size() / 4), big);
  Put32(r, 4, kDrawable, big);
  Put32(r, 8, kGc, big);
  for (size_t i = 0; i < values.size(); ++i) Put16(r, 12 + 2 * i, uint16_t(values[i]), big);
  return r;
}

class LbxProxyGfxSession : public LbxProxySession {};

TEST_P(LbxProxyGfxSession, DrawingGoesCompactAndErrorsNameTheCoreRequest) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "MSB-first client" : "LSB-first client");
    const uint32_t id = big ? 2 : 1;
    Bytes answer;
    const int fd = connectClient(big, id, 0x00200000, 0x001fffff, &answer);
    ASSERT_GE(fd, 0);
    const Bytes segments = CoreRequest(big, 66, 0, {10, 20, 30, 40});
    const Bytes tooFar = CoreRequest(big, 65, 0, {0, 0, 2176, 0});
    const Bytes rects = CoreRequest(big, 70, 0, {1, 2, 3, 4});
    Bytes all = segments;
    all.insert(all.end(), tooFar.begin(), tooFar.end());
    all.insert(all.end(), rects.begin(), rects.end());
    ASSERT_TRUE(WriteAll(fd, all));

    uint32_t client = 0;
    Bytes r;
    // Both ids new (cache byte 0xFF, ids in the client's order), the
    // segment relative, two bytes of padding counted at byte 5.
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, id);
    Bytes expected = {kLbxOpcode, 15, 5, 0, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 20, 20, 0, 0};
    Put32(expected, 6, kDrawable, big);
    Put32(expected, 10, kGc, big);
    EXPECT_EQ(r, expected);
    // A point out of reach of the compact form: the core request itself.
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, id);
    EXPECT_EQ(r, AsPassedOn(tooFar, big));
    // Both ids now at the front of the caches: no ids follow.
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(r, (Bytes{kLbxOpcode, 19, 3, 0, 0x00, 2, 1, 2, 3, 4, 0, 0}));

    // The server's errors: the compact request's names the core request,
    // the core request's is passed on as it is.
    Bytes out = FakeLbxServer::SwitchEvent(id);
    const Bytes first = Error(big, 9, 1, kDrawable, 15, kLbxOpcode);
    const Bytes second = Error(big, 2, 2, 2176, 0, 65);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    ASSERT_TRUE(server_->send(out));
    Bytes got;
    ASSERT_TRUE(ReadExact(fd, 64, &got));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 32), Error(big, 9, 1, kDrawable, 0, 66));
    EXPECT_EQ(Bytes(got.begin() + 32, got.end()), second);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyGfxSession, ::testing::Values(true, false), CompressionName);

class LbxProxyGfxSessionOff : public LbxProxySession {
 protected:
  std::vector<std::string> extraArgs() const override { return {"-nogfx"}; }
};

TEST_P(LbxProxyGfxSessionOff, NoGfxPassesDrawingOnUnchanged) {
  Bytes answer;
  const int fd = connectClient(true, 1, 0x00200000, 0x001fffff, &answer);
  ASSERT_GE(fd, 0);
  const Bytes segments = CoreRequest(true, 66, 0, {10, 20, 30, 40});
  ASSERT_TRUE(WriteAll(fd, segments));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, AsPassedOn(segments, true));
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyGfxSessionOff, ::testing::Values(true, false), CompressionName);

}  // namespace

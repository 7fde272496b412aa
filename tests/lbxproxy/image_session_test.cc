// PutImage and GetImage on the wire, against the scripted LBX server (which
// takes the fax bitmap method as opcode 2 and lays bitmaps out LSB first):
// the LBX forms the proxy sends in a client's context, the core reply it
// rebuilds from a fax-coded one, and the errors the client sees, for
// clients of both byte orders; with -noimage both go as they came.
#include "lbxproxy/proxy_session.h"
#include "tools/lbxproxy/fax.h"

namespace {

constexpr uint32_t kDrawable = 0x00200001, kGc = 0x00200002, kVisual = 0x21;
constexpr uint8_t kFax = 2;
constexpr int kWidth = 40, kHeight = 8, kRowBytes = 8;

// Rows of a two-colour pattern, 40 pixels padded to 64 bits.
Bytes Image() {
  Bytes b(kRowBytes * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 5; ++x) b[size_t(y * kRowBytes + x)] = uint8_t(y < 4 ? 0x0F : 0xF3);
  return b;
}

Bytes CorePutImage(bool big) {
  const Bytes image = Image();
  Bytes r(24, 0);
  r[0] = 72;
  r[1] = 0;  // XYBitmap
  Put16(r, 2, uint16_t((24 + image.size()) / 4), big);
  Put32(r, 4, kDrawable, big);
  Put32(r, 8, kGc, big);
  Put16(r, 12, kWidth, big);
  Put16(r, 14, kHeight, big);
  Put16(r, 16, 3, big);
  Put16(r, 18, 250, big);
  r[21] = 1;
  r.insert(r.end(), image.begin(), image.end());
  return r;
}

Bytes CoreGetImage(bool big) {
  Bytes r(20, 0);
  r[0] = 73;
  r[1] = 1;  // XYPixmap
  Put16(r, 2, 5, big);
  Put32(r, 4, kDrawable, big);
  Put16(r, 8, 1, big);
  Put16(r, 10, 2, big);
  Put16(r, 12, kWidth, big);
  Put16(r, 14, kHeight, big);
  Put32(r, 16, 1, big);
  return r;
}

class LbxProxyImageSession : public LbxProxySession {};

TEST_P(LbxProxyImageSession, ImagesGoInTheLbxFormsAndComeBackInTheCoreForms) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "MSB-first client" : "LSB-first client");
    const uint32_t id = big ? 2 : 1;
    Bytes answer;
    const int fd = connectClient(big, id, 0x00200000, 0x001fffff, &answer);
    ASSERT_GE(fd, 0);
    Bytes both = CorePutImage(big);
    const Bytes get = CoreGetImage(big);
    both.insert(both.end(), get.begin(), get.end());
    ASSERT_TRUE(WriteAll(fd, both));

    // PutImage: method 2, both ids new, packed XYBitmap depth 1, width 40,
    // height 8, x 3, y 250 (two bytes), the ids in the client's order, then
    // the code of the image (LSB first, as this server lays bitmaps out).
    uint32_t client = 0;
    Bytes r;
    ASSERT_TRUE(server_->next(&client, &r));
    EXPECT_EQ(client, id);
    ASSERT_GT(r.size(), 19u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 2), (Bytes{kLbxOpcode, 33}));
    EXPECT_EQ(size_t{Get16(&r[2])} * 4, r.size());
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 12), (Bytes{kFax, 0xFF, 0x80, kWidth, kHeight, 3, 0xF0, 10}));
    EXPECT_EQ(Get32(&r[12], big), kDrawable);
    EXPECT_EQ(Get32(&r[16], big), kGc);
    Bytes image;
    ASSERT_TRUE(lbxproxy::FaxDecode(&r[20], r.size() - 20, kRowBytes, kHeight, kWidth, true, &image));
    EXPECT_EQ(image, Image());

    // GetImage: the LBX form, its fields in the client's order.
    ASSERT_TRUE(server_->next(&client, &r));
    Bytes expected = {kLbxOpcode, 34, 6, 0};
    expected.insert(expected.end(), get.begin() + 4, get.end());
    expected.insert(expected.end(), {1, 0, 0, 0});
    EXPECT_EQ(r, expected);

    // The server refuses the image's GC and answers the GetImage with the
    // image fax-coded; the client sees the error against PutImage and the
    // core reply.
    const Bytes pixels = Image();
    const Bytes code = lbxproxy::FaxEncode(pixels.data(), kRowBytes, kHeight, kWidth, true);
    Bytes out = FakeLbxServer::SwitchEvent(id);
    const Bytes error = Error(big, 13, 1, kGc, 33, kLbxOpcode);
    out.insert(out.end(), error.begin(), error.end());
    Bytes reply(32, 0);
    reply[0] = 1;
    reply[1] = 1;
    Put16(reply, 2, 2, big);
    Put32(reply, 4, uint32_t((code.size() + 3) / 4));  // the proxy connection's order
    Put32(reply, 8, uint32_t(pixels.size() / 4), big);
    Put32(reply, 12, kVisual, big);
    reply[16] = kFax;
    reply.insert(reply.end(), code.begin(), code.end());
    reply.resize((reply.size() + 3) / 4 * 4, 0);
    out.insert(out.end(), reply.begin(), reply.end());
    ASSERT_TRUE(server_->send(out));

    Bytes got;
    ASSERT_TRUE(ReadExact(fd, 32 + 32 + pixels.size(), &got));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 32), Error(big, 13, 1, kGc, 0, 72));
    Bytes core(32, 0);
    core[0] = 1;
    core[1] = 1;
    Put16(core, 2, 2, big);
    Put32(core, 4, uint32_t(pixels.size() / 4), big);
    Put32(core, 8, kVisual, big);
    core.insert(core.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(Bytes(got.begin() + 32, got.end()), core);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyImageSession, ::testing::Values(true, false), CompressionName);

class LbxProxyImageSessionOff : public LbxProxySession {
 protected:
  std::vector<std::string> extraArgs() const override { return {"-noimage"}; }
};

TEST_P(LbxProxyImageSessionOff, NoImagePassesImagesOnUnchanged) {
  Bytes answer;
  const int fd = connectClient(true, 1, 0x00200000, 0x001fffff, &answer);
  ASSERT_GE(fd, 0);
  Bytes both = CorePutImage(true);
  const Bytes get = CoreGetImage(true);
  both.insert(both.end(), get.begin(), get.end());
  ASSERT_TRUE(WriteAll(fd, both));
  uint32_t client = 0;
  Bytes r;
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(client, 1u);
  EXPECT_EQ(r, AsPassedOn(CorePutImage(true), true));
  ASSERT_TRUE(server_->next(&client, &r));
  EXPECT_EQ(r, AsPassedOn(get, true));
}

INSTANTIATE_TEST_SUITE_P(Compression, LbxProxyImageSessionOff, ::testing::Values(true, false), CompressionName);

}  // namespace

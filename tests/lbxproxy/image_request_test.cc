// The LBX forms of PutImage and GetImage as the proxy builds them, and the
// core GetImage reply it rebuilds, in both client byte orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/lbxproxy/fax.h"
#include "tools/lbxproxy/image.h"

namespace {

using lbxproxy::ByteOrder;
using lbxproxy::Bytes;
using lbxproxy::GfxClientState;

constexpr uint8_t kLbx = 140, kFax = 2;

struct Put {
  uint8_t format = 0, leftPad = 0, depth = 1;
  uint16_t width = 64, height = 16;
  int16_t x = 3, y = 5;
  uint32_t drawable = 0x200001, gc = 0x200002;
};

// A core PutImage of a striped image (one that codes small).
Bytes CorePut(const Put& p, ByteOrder o, size_t extraBytes = 0) {
  const size_t row = (p.width + p.leftPad + 31) / 32 * 4;
  const size_t planes = p.format == 1 ? p.depth : 1;
  Bytes r(24 + row * p.height * planes + extraBytes, 0);
  r[0] = 72;
  r[1] = p.format;
  o.put16(&r[2], static_cast<uint16_t>(r.size() / 4));
  o.put32(&r[4], p.drawable);
  o.put32(&r[8], p.gc);
  o.put16(&r[12], p.width);
  o.put16(&r[14], p.height);
  o.put16(&r[16], static_cast<uint16_t>(p.x));
  o.put16(&r[18], static_cast<uint16_t>(p.y));
  r[20] = p.leftPad;
  r[21] = p.depth;
  // Stripes within each row's pixels; the pad bits after them 0 (the
  // coding carries the pixels only).
  const size_t bits = size_t{p.width} + p.leftPad;
  for (size_t i = 0; i < row * p.height * planes; ++i) {
    const size_t first = (i % row) * 8;
    if (first >= bits) continue;
    const uint8_t keep = first + 8 <= bits ? 0xFF : static_cast<uint8_t>(0xFF << (first + 8 - bits));
    r[24 + i] = static_cast<uint8_t>(((i / row) % 3 ? 0xF0 : 0x0F) & keep);
  }
  return r;
}

class ImageRequests : public testing::TestWithParam<bool> {
 protected:
  ByteOrder o{GetParam()};
};

TEST_P(ImageRequests, PutImageGoesFaxCodedWithItsFieldsPacked) {
  struct Case {
    const char* what;
    Put put;
    Bytes head;  // bytes 4 on, before the ids
  };
  Put packed;
  Put padded;
  padded.leftPad = 3;
  Put deep;
  deep.format = 1;
  deep.depth = 24;
  deep.width = 300;
  deep.x = -2;
  deep.y = 1000;
  const Case cases[] = {
      {"XYBitmap, no pad: one packed byte", packed, {kFax, 0xFF, 0x80, 64, 16, 3, 5}},
      {"left pad: two bytes", padded, {kFax, 0xFF, 0x00, 0x03, 64, 16, 3, 5}},
      // Depth 24 needs two bytes; width 300 and the positions take two.
      {"XYPixmap of 24 planes", deep, {kFax, 0xFF, 23 << 2, 0x20, 0xF0, 60, 16, 0xFF, 0xFE, 0xF2, 0xF8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxClientState caches;
    const Bytes core = CorePut(c.put, o);
    const Bytes lbx = lbxproxy::LbxPutImageFor(core.data(), core.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{}, caches);
    ASSERT_FALSE(lbx.empty());
    EXPECT_EQ(lbx[0], kLbx);
    EXPECT_EQ(lbx[1], 33);
    EXPECT_EQ(size_t{o.get16(&lbx[2])} * 4, lbx.size());
    EXPECT_LT(lbx.size(), core.size());
    ASSERT_GT(lbx.size(), 4 + c.head.size() + 8);
    EXPECT_EQ(Bytes(lbx.begin() + 4, lbx.begin() + 4 + static_cast<long>(c.head.size())), c.head);
    const size_t ids = 4 + c.head.size();
    EXPECT_EQ(o.get32(&lbx[ids]), c.put.drawable);
    EXPECT_EQ(o.get32(&lbx[ids + 4]), c.put.gc);
    // The code after the ids is the image's.
    const size_t row = (c.put.width + c.put.leftPad + 31) / 32 * 4;
    const size_t rows = c.put.height * (c.put.format == 1 ? c.put.depth : 1);
    Bytes image;
    ASSERT_TRUE(lbxproxy::FaxDecode(&lbx[ids + 8], lbx.size() - ids - 8, row, rows, c.put.width + c.put.leftPad,
                                    false, &image));
    EXPECT_EQ(image, Bytes(core.begin() + 24, core.end()));
  }
}

TEST_P(ImageRequests, DepthOneZPixmapGoesAsABitmapWhenTheServerLaysItOutSo) {
  Put z;
  z.format = 2;
  const Bytes core = CorePut(z, o);
  for (const bool zIsBitmap : {false, true}) {
    GfxClientState caches;
    const Bytes lbx =
        lbxproxy::LbxPutImageFor(core.data(), core.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{false, zIsBitmap}, caches);
    ASSERT_EQ(lbx.empty(), !zIsBitmap);
    if (zIsBitmap) {
      EXPECT_EQ(lbx[6], 0xC0);  // packed: format 2, depth 1
    }
  }
}

TEST_P(ImageRequests, PutImageNamesCachedIdsByTheirPlaces) {
  GfxClientState caches;
  Put a, b;
  b.drawable = 0x200009;
  const Bytes first = CorePut(a, o), second = CorePut(b, o);
  ASSERT_EQ(lbxproxy::LbxPutImageFor(first.data(), first.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{}, caches)[5], 0xFF);
  // New drawable, the GC now in place 0.
  Bytes lbx = lbxproxy::LbxPutImageFor(second.data(), second.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{}, caches);
  EXPECT_EQ(lbx[5], 0x0F);
  EXPECT_EQ(o.get32(&lbx[11]), b.drawable);
  // The first drawable moved to place 1.
  lbx = lbxproxy::LbxPutImageFor(first.data(), first.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{}, caches);
  EXPECT_EQ(lbx[5], 0x01);
}

TEST_P(ImageRequests, PutImagesTheCoreMustJudgeStayCore) {
  Put z;
  z.format = 2;
  Put deepBitmap;
  deepBitmap.depth = 8;
  Put empty;
  empty.width = 0;
  Put far;
  far.x = 4000;
  Put wide;
  wide.width = 5000;
  wide.height = 1;
  struct Case {
    const char* what;
    Put put;
    size_t extra;
    uint8_t fax;
    bool bigLength = false;  // the length field 0, as in a big request
  };
  const Case cases[] = {
      {"ZPixmap", z, 0, kFax},
      {"XYBitmap of depth 8", deepBitmap, 0, kFax},
      {"no width", empty, 0, kFax},
      {"data longer than the image", Put{}, 4, kFax},
      {"position outside the form", far, 0, kFax},
      {"width outside the form", wide, 0, kFax},
      {"no fax method taken", Put{}, 0, 0},
      {"big request", Put{}, 0, kFax, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GfxClientState caches;
    Bytes core = CorePut(c.put, o, c.extra);
    if (c.bigLength) o.put16(&core[2], 0);
    EXPECT_TRUE(lbxproxy::LbxPutImageFor(core.data(), core.size(), o, kLbx, c.fax, lbxproxy::BitmapLayout{}, caches).empty());
    EXPECT_EQ(caches.drawables.at(0), 0u) << "caches moved for a request not sent";
  }
  // Noise codes bigger than it is: it goes as it is.
  Put noisy;
  Bytes core = CorePut(noisy, o);
  for (size_t i = 24; i < core.size(); ++i) core[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  GfxClientState caches;
  EXPECT_TRUE(lbxproxy::LbxPutImageFor(core.data(), core.size(), o, kLbx, kFax, lbxproxy::BitmapLayout{}, caches).empty());
}

TEST_P(ImageRequests, GetImageAndItsReplyInTheCoreForm) {
  Bytes get(20, 0);
  get[0] = 73;
  get[1] = 1;  // XYPixmap
  o.put16(&get[2], 5);
  o.put32(&get[4], 0x200001);
  o.put16(&get[8], 2);
  o.put16(&get[10], 3);
  o.put16(&get[12], 40);
  o.put16(&get[14], 6);
  o.put32(&get[16], 0xFFFFFF);
  const Bytes lbx = lbxproxy::LbxGetImageFor(get.data(), o, kLbx);
  Bytes expect = {kLbx, 34, 0, 0};
  expect.insert(expect.end(), get.begin() + 4, get.end());
  expect.insert(expect.end(), {1, 0, 0, 0});
  o.put16(&expect[2], 6);
  EXPECT_EQ(lbx, expect);

  // A reply of two planes of 6 rows of 40 pixels (8 bytes a row).
  const ByteOrder proxy{false};
  Bytes image(2 * 6 * 8, 0);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (i % 8 < 5) ? static_cast<uint8_t>(0x3C + i / 8) : 0;
  const Bytes code = lbxproxy::FaxEncode(image.data(), 8, 12, 40, false);
  Bytes core(32, 0);
  core[0] = 1;
  core[1] = 24;
  o.put16(&core[2], 0x1234);
  o.put32(&core[4], static_cast<uint32_t>(image.size() / 4));
  o.put32(&core[8], 0x21);
  core.insert(core.end(), image.begin(), image.end());
  auto reply = [&](uint8_t method, const Bytes& data) {
    Bytes r(lbxproxy::Pad4(32 + data.size()), 0);
    r[0] = 1;
    r[1] = 24;
    o.put16(&r[2], 0x1234);
    proxy.put32(&r[4], static_cast<uint32_t>(lbxproxy::Pad4(data.size()) / 4));
    o.put32(&r[8], static_cast<uint32_t>(image.size() / 4));
    o.put32(&r[12], 0x21);
    r[16] = method;
    std::copy(data.begin(), data.end(), r.begin() + 32);
    return r;
  };
  std::string why;
  for (const uint8_t method : {uint8_t{0}, kFax}) {
    const Bytes r = reply(method, method ? code : image);
    EXPECT_EQ(lbxproxy::CoreGetImageReply(r.data(), r.size(), o, proxy, 40, kFax, false, &why), core) << why;
  }
  Bytes huge = reply(kFax, code);
  o.put32(&huge[8], 0x20000000);  // 2 GiB uncompressed
  struct Bad {
    const char* what;
    Bytes reply;
  } bad[] = {
      {"uncompressed length beyond belief", huge},
      {"method not negotiated", reply(5, code)},
      {"code cut short", reply(kFax, Bytes(code.begin(), code.begin() + 4))},
      {"plain image cut short", reply(0, Bytes(image.begin(), image.begin() + 40))},
  };
  for (const Bad& b : bad) {
    EXPECT_TRUE(lbxproxy::CoreGetImageReply(b.reply.data(), b.reply.size(), o, proxy, 40, kFax, false, &why).empty())
        << b.what;
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ImageRequests, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MsbClient" : "LsbClient"; });

}  // namespace

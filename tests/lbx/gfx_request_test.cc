// Compact LBX drawing and image requests as the core handlers receive them:
// each rebuilt request is compared with the bytes a direct client would
// send for the same drawing, written out from the core protocol's layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/screen.h"
#include "extensions/lbx/codec/fax.h"
#include "extensions/lbx/codec/options.h"
#include "extensions/lbx/lbxserve.h"
#include "os/os.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLbxMajor = 0x8C;
constexpr uint32_t kDrawable = 0x00400001, kGC = 0x00400002, kSource = 0x00400003;

// The server's own byte order is little-endian.
static_assert(std::endian::native == std::endian::little);

// What the core handler was given.
struct Seen {
  int calls = 0;
  Bytes request;
  uint32_t requestLength = 0;
} seen;

int Capture(ClientPtr client) {
  seen.calls++;
  seen.requestLength = client->requestLength;
  seen.request.assign(client->requestBuffer, client->requestBuffer + uint64_t{client->requestLength} * 4);
  return Success;
}

// A core request in the server's order, field by field.
struct Direct {
  Bytes b;
  Direct(uint8_t opcode, uint8_t data) : b{opcode, data, 0, 0} {}
  Direct& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Direct& u16(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Direct& u32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Direct& bytes(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // Padded to whole units, with the length field set.
  Bytes done() {
    while (b.size() % 4) b.push_back(0);
    b[2] = static_cast<uint8_t>(b.size() / 4);
    b[3] = static_cast<uint8_t>(b.size() / 4 >> 8);
    return b;
  }
};

Bytes Id(uint32_t id, bool big = false) {
  Bytes b(4);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(id >> (big ? 24 - 8 * i : 8 * i));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class LbxGfxRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&client_, 0, sizeof(client_));
    client_.index = 9;
    proxy_ = std::make_unique<LbxProxyRecord>();
    std::memset(&lc_, 0, sizeof(lc_));
    lc_.client = &client_;
    lc_.proxy = proxy_.get();
    lbxClients[client_.index] = &lc_;
    for (int op = X_CopyArea; op <= X_ImageText16; op++) ProcVector[op] = Capture;
    screenInfo.bitmapBitOrder = MSBFirst;
    screenInfo.numPixmapFormats = 1;
    screenInfo.formats[0] = {1, 1, 32};
    PixmapWidthPaddingInfo[24] = {0, 0, 2, 0, 0, 32};  // 32 bits a pixel
  }
  void TearDown() override {
    lbxClients[client_.index] = nullptr;
    Xfree(lc_.textbuf);
  }

  // Runs `handler` on the compact request of `minor` whose bytes from 4 on
  // are `body` (padded to whole units).
  int Run(int (*handler)(ClientPtr), uint8_t minor, const Bytes& body) {
    Bytes req = Cat({{kLbxMajor, minor, 0, 0}, body});
    while (req.size() % 4) req.push_back(0);
    req[2] = static_cast<uint8_t>(req.size() / 4);
    req[3] = static_cast<uint8_t>(req.size() / 4 >> 8);
    storage_.assign(req.size() / 4, 0);
    std::memcpy(storage_.data(), req.data(), req.size());
    client_.requestBuffer = reinterpret_cast<uint8_t*>(storage_.data());
    client_.requestLength = static_cast<uint32_t>(req.size() / 4);
    seen = Seen{};
    const int rc = handler(&client_);
    // The client's own request is back in place.
    EXPECT_EQ(client_.requestBuffer, reinterpret_cast<uint8_t*>(storage_.data()));
    EXPECT_EQ(client_.requestLength, req.size() / 4);
    return rc;
  }

  // The rebuilt request is checked by its own length, as a direct one is.
  void ExpectSeen(const Bytes& expected, const std::string& what) {
    ASSERT_EQ(seen.calls, 1) << what;
    EXPECT_EQ(seen.request, expected) << what;
    EXPECT_EQ(seen.requestLength * 4, expected.size()) << what;
  }

  void NegotiateFax() {
    static uint8_t methods[1] = {0};  // the server's first bitmap method
    proxy_->numBitmapCompMethods = 1;
    proxy_->bitmapCompMethods = methods;
  }

  ClientRecord client_;
  std::unique_ptr<LbxProxyRecord> proxy_;
  LbxClientRecord lc_;
  std::vector<uint32_t> storage_;
};

struct PolyCase {
  const char* name;
  int (*handler)(ClientPtr);
  uint8_t minor;
  uint8_t coreOpcode;
  uint8_t coordMode;  // byte 1 of the core request
  Bytes items;
  std::vector<int> values;
};

TEST_F(LbxGfxRequest, PolyRequestsAreRebuiltAsTheDirectRequests) {
  const std::vector<PolyCase> cases = {
      {"PolyPoint", ProcLbxPolyPoint, X_LbxPolyPoint, X_PolyPoint, 1, {5, 0xFF, 0x80, 0x00, 0x88, 0x00},
       {5, -1, 128, -2160}},
      {"PolyLine", ProcLbxPolyLine, X_LbxPolyLine, X_PolyLine, 1, {0x87, 0xFF, 0x90}, {2175, -112}},
      {"PolySegment", ProcLbxPolySegment, X_LbxPolySegment, X_PolySegment, 0, {10, 20, 5, 0xFB, 1, 1, 1, 1},
       {10, 20, 15, 15, 11, 21, 12, 22}},
      {"PolyRectangle", ProcLbxPolyRectangle, X_LbxPolyRectangle, X_PolyRectangle, 0, {10, 20, 0xF0, 0x00, 7},
       {10, 20, 240, 7}},
      {"PolyFillRectangle", ProcLbxPolyFillRectangle, X_LbxPolyFillRectangle, X_PolyFillRectangle, 0,
       {10, 20, 3, 4, 2, 2, 5, 6}, {10, 20, 3, 4, 12, 22, 5, 6}},
      {"PolyArc", ProcLbxPolyArc, X_LbxPolyArc, X_PolyArc, 0, {1, 2, 30, 40, 90, 127}, {1, 2, 30, 40, 0, 23040}},
      {"PolyFillArc", ProcLbxPolyFillArc, X_LbxPolyFillArc, X_PolyFillArc, 0, {1, 2, 30, 40, 0x00, 0x40, 0x80},
       {1, 2, 30, 40, 64, -23040}},
  };
  for (const PolyCase& c : cases) {
    // New ids in the first request, padded out with announced padding.
    const Bytes ids = Cat({Id(kDrawable), Id(kGC)});
    const size_t used = 2 + ids.size() + c.items.size();
    const uint8_t padding = static_cast<uint8_t>((4 - used % 4) % 4);
    Bytes body = Cat({{0xFF, padding}, ids, c.items});
    body.resize(body.size() + padding, 0xEE);  // padding is never read as items
    Direct direct(c.coreOpcode, c.coordMode);
    direct.u32(kDrawable).u32(kGC);
    for (int v : c.values) direct.u16(v);
    const Bytes expected = direct.done();
    ASSERT_EQ(Run(c.handler, c.minor, body), Success) << c.name;
    ExpectSeen(expected, c.name);
    // The same pair again from the front of the caches, with padding left
    // to the request's own.
    ASSERT_EQ(Run(c.handler, c.minor, Cat({{0x00, 0}, c.items})), c.items.size() % 4 == 2 ? Success : BadLength)
        << c.name;
    if (c.items.size() % 4 == 2) ExpectSeen(expected, std::string(c.name) + " from the caches");
  }
}

TEST_F(LbxGfxRequest, FillPolyCarriesItsShapeAndRelativePoints) {
  const Bytes items = {5, 6, 0xFF, 0xFE, 0x80, 0x00, 0x88, 0x00};
  ASSERT_EQ(Run(ProcLbxFillPoly, X_LbxFillPoly, Cat({{0xFF, 2 /*Convex*/, 1}, Id(kDrawable), Id(kGC), items})),
            Success);
  ExpectSeen(Direct(X_FillPoly, 0).u32(kDrawable).u32(kGC).u8(2).u8(1).u16(0).u16(5).u16(6).u16(-1).u16(-2)
                 .u16(128).u16(-2160).done(),
             "FillPoly");
  // The last point's y is missing: refused before the core sees it.
  EXPECT_EQ(Run(ProcLbxFillPoly, X_LbxFillPoly, Cat({{0x00, 2, 0}, {5, 6, 7}})), BadLength);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(LbxGfxRequest, CopiesNameTheirSourceFirstInTheDrawableCache) {
  // Source, destination, GC all new; positions and sizes in both forms.
  const Bytes geometry = {0xFF, 0xFF, 0xF0, 0x00, 3, 0xFE, 0x00, 0xFF, 0xFF, 9};
  ASSERT_EQ(Run(ProcLbxCopyArea, X_LbxCopyArea, Cat({{0x0F, 0xFF}, Id(kSource), Id(kDrawable), Id(kGC), geometry})),
            Success);
  const Bytes area = Direct(X_CopyArea, 0)
                         .u32(kSource)
                         .u32(kDrawable)
                         .u32(kGC)
                         .u16(-1)
                         .u16(240)
                         .u16(3)
                         .u16(-512)
                         .u16(4335)
                         .u16(9)
                         .done();
  ExpectSeen(area, "CopyArea");
  // The destination went in after the source: entry 0 is the destination,
  // entry 1 the source.
  EXPECT_EQ(lc_.drawableCache[0], kDrawable);
  EXPECT_EQ(lc_.drawableCache[1], kSource);
  // A copy from the destination to the source, both from the cache.
  ASSERT_EQ(Run(ProcLbxCopyPlane, X_LbxCopyPlane, Cat({Id(0x80), {0x00, 0x01}, geometry})), Success);
  ExpectSeen(Direct(X_CopyPlane, 0)
                 .u32(kDrawable)
                 .u32(kSource)
                 .u32(kGC)
                 .u16(-1)
                 .u16(240)
                 .u16(3)
                 .u16(-512)
                 .u16(4335)
                 .u16(9)
                 .u32(0x80)
                 .done(),
             "CopyPlane");
  EXPECT_EQ(Run(ProcLbxCopyArea, X_LbxCopyArea, Cat({{0x00, 0x00}, {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0}})), BadLength);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(LbxGfxRequest, TextRequestsAreRebuiltWithTheirItems) {
  // PolyText8: an item of 3 characters with delta 2, then a font change.
  const Bytes items = {3, 2, 'a', 'b', 'c', 255, 0, 0, 0, 7};
  ASSERT_EQ(Run(ProcLbxPolyText8, X_LbxPolyText8, Cat({{0xFF}, Id(kDrawable), Id(kGC), {10, 0xF0, 0x10}, items})),
            Success);
  ExpectSeen(Direct(X_PolyText8, 0).u32(kDrawable).u32(kGC).u16(10).u16(256).bytes(items).done(), "PolyText8");

  const Bytes items16 = {2, 0, 0, 'h', 0, 'i'};
  ASSERT_EQ(Run(ProcLbxPolyText16, X_LbxPolyText16, Cat({{0x00}, {1, 2}, items16})), Success);
  ExpectSeen(Direct(X_PolyText16, 0).u32(kDrawable).u32(kGC).u16(1).u16(2).bytes(items16).done(), "PolyText16");

  // Items that arrive without the core request's padding keep every byte.
  for (const Bytes& position : {Bytes{1, 2}, Bytes{0xF0, 0x00, 0xF0, 0x00}}) {
    const Bytes item = {1, 0, 'z'};
    ASSERT_EQ(Run(ProcLbxPolyText8, X_LbxPolyText8, Cat({{0x00}, position, item})), Success);
    const int xy = position.size() == 2 ? 1 : 240;
    ExpectSeen(Direct(X_PolyText8, 0).u32(kDrawable).u32(kGC).u16(xy).u16(position.size() == 2 ? 2 : 240)
                   .bytes(item).done(),
               "PolyText8 unpadded");
  }

  // ImageText8 with each string length whose compact padding differs from
  // the core request's.
  for (const std::string s : {"", "h", "hi", "hey", "hello"}) {
    const Bytes chars(s.begin(), s.end());
    ASSERT_EQ(Run(ProcLbxImageText8, X_LbxImageText8,
                  Cat({{0x00, static_cast<uint8_t>(s.size())}, {0xFF, 0xFF, 0xF0, 0x00}, chars})),
              Success)
        << s;
    ExpectSeen(Direct(X_ImageText8, static_cast<uint8_t>(s.size()))
                   .u32(kDrawable)
                   .u32(kGC)
                   .u16(-1)
                   .u16(240)
                   .bytes(chars)
                   .done(),
               "ImageText8 \"" + s + "\"");
  }
  const Bytes chars16 = {0, 'o', 0, 'k', 1, 2};
  ASSERT_EQ(Run(ProcLbxImageText16, X_LbxImageText16, Cat({{0x00, 3}, {4, 5}, chars16})), Success);
  ExpectSeen(Direct(X_ImageText16, 3).u32(kDrawable).u32(kGC).u16(4).u16(5).bytes(chars16).done(), "ImageText16");
  // A string longer than the request carries.
  EXPECT_EQ(Run(ProcLbxImageText16, X_LbxImageText16, Cat({{0x00, 5}, {4, 5}, chars16})), BadLength);
  EXPECT_EQ(seen.calls, 0);
}

// A 1-bit image of `width` pixels and `height` rows, rows padded to 32 bits.
Bytes Bitmap(int width, int height) {
  const int rowBytes = (width + 31) / 32 * 4;
  Bytes b(static_cast<size_t>(rowBytes * height), 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if ((x * 7 + y * 3) % 5 < 2) b[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return b;
}

TEST_F(LbxGfxRequest, PlainPutImageIsTheDirectRequest) {
  const Bytes image = Bitmap(8, 2);
  // Short form: depth 1, XYBitmap; width 8, height 2, x 3, y -1.
  ASSERT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{0, 0xFF, 0x80}, {8, 2, 3, 0xFF, 0xFF}, Id(kDrawable), Id(kGC),
                                                     image})),
            Success);
  const Bytes bitmap = Direct(X_PutImage, XYBitmap)
                           .u32(kDrawable)
                           .u32(kGC)
                           .u16(8)
                           .u16(2)
                           .u16(3)
                           .u16(-1)
                           .u8(0)
                           .u8(1)
                           .u16(0)
                           .bytes(image)
                           .done();
  ExpectSeen(bitmap, "XYBitmap");

  // Long form: depth 24 ZPixmap at 32 bits a pixel, left pad byte 0.
  const Bytes pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  ASSERT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{0, 0x00, 23 << 2, ZPixmap << 5}, {3, 1, 0, 0}, pixels})),
            Success);
  ExpectSeen(Direct(X_PutImage, ZPixmap)
                 .u32(kDrawable)
                 .u32(kGC)
                 .u16(3)
                 .u16(1)
                 .u16(0)
                 .u16(0)
                 .u8(0)
                 .u8(24)
                 .u16(0)
                 .bytes(pixels)
                 .done(),
             "ZPixmap");

  // Long form with a left pad of 5 on an XYPixmap of depth 2: two planes
  // of rows of 5 + 30 bits.
  const Bytes planes(32, 0xA5);
  ASSERT_EQ(Run(ProcLbxPutImage, X_LbxPutImage,
                Cat({{0, 0x00, 1 << 2, static_cast<uint8_t>(XYPixmap << 5 | 5)}, {30, 2, 0, 0}, planes})),
            Success);
  ExpectSeen(Direct(X_PutImage, XYPixmap)
                 .u32(kDrawable)
                 .u32(kGC)
                 .u16(30)
                 .u16(2)
                 .u16(0)
                 .u16(0)
                 .u8(5)
                 .u8(2)
                 .u16(0)
                 .bytes(planes)
                 .done(),
             "XYPixmap");

  // Fewer bytes than the image, or a whole unit more: refused as a direct
  // request of that length would be.
  const Bytes shortImage(image.begin(), image.end() - 4);
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{0, 0x00, 0x80}, {8, 2, 3, 4}, shortImage})), BadLength);
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{0, 0x00, 0x80}, {8, 2, 3, 4}, image, Bytes(4)})), BadLength);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(LbxGfxRequest, PutImageOfAByteSwappedClientTakesItsIdsInItsOrder) {
  client_.swapped = true;
  const Bytes image = Bitmap(8, 1);
  ASSERT_EQ(Run(ProcLbxPutImage, X_LbxPutImage,
                Cat({{0, 0xFF, 0x80}, {8, 1, 0, 0}, Id(kDrawable, true), Id(kGC, true), image})),
            Success);
  ExpectSeen(
      Direct(X_PutImage, XYBitmap).u32(kDrawable).u32(kGC).u16(8).u16(1).u16(0).u16(0).u8(0).u8(1).u16(0).bytes(image).done(),
      "swapped");
}

TEST_F(LbxGfxRequest, FaxCodedPutImageIsDecodedIntoTheDirectRequest) {
  NegotiateFax();
  for (const bool lsb : {false, true}) {
    screenInfo.bitmapBitOrder = lsb ? LSBFirst : MSBFirst;
    const int width = 40, height = 9;
    const Bytes image = Bitmap(width, height);
    Bytes code(image.size() * 4 + 64);
    size_t codeBytes = 0;
    ASSERT_EQ(LbxImageEncodeFaxG42D(image.data(), code.data(), code.size(), image.size(), width, 8, lsb, &codeBytes),
              kFaxEncodeOk);
    code.resize(codeBytes);
    ASSERT_EQ(Run(ProcLbxPutImage, X_LbxPutImage,
                  Cat({{2, 0xFF, 0x80}, {width, height, 1, 2}, Id(kDrawable), Id(kGC), code})),
              Success);
    ExpectSeen(Direct(X_PutImage, XYBitmap)
                   .u32(kDrawable)
                   .u32(kGC)
                   .u16(width)
                   .u16(height)
                   .u16(1)
                   .u16(2)
                   .u8(0)
                   .u8(1)
                   .u16(0)
                   .bytes(image)
                   .done(),
               lsb ? "LSB-first" : "MSB-first");
    EXPECT_TRUE(LbxBitmapCompMethods[0].inited);

    // The code cut short, or its closing code damaged: no image is drawn.
    const Bytes cut(code.begin(), code.begin() + static_cast<long>(code.size() / 2));
    EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{2, 0x00, 0x80}, {width, height, 1, 2}, cut})), BadLength);
    Bytes damaged = code;
    damaged.back() ^= 0xFF;
    damaged[damaged.size() - 2] ^= 0xFF;
    EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{2, 0x00, 0x80}, {width, height, 1, 2}, damaged})),
              BadLength);
    EXPECT_EQ(seen.calls, 0);
  }
}

TEST_F(LbxGfxRequest, PutImageOfAMethodNotNegotiatedIsBadValue) {
  const Bytes image = Bitmap(8, 1);
  // No bitmap method negotiated: fax code is refused.
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{2, 0x00, 0x80}, {8, 1, 0, 0}, image})), BadValue);
  EXPECT_EQ(client_.errorValue, 2u);
  NegotiateFax();
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{3, 0x00, 0x80}, {8, 1, 0, 0}, image})), BadValue);
  // ZPixmap looks among the pixmap methods, of which there are none.
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{2, 0x00, 23 << 2, ZPixmap << 5}, {1, 1, 0, 0}, image})),
            BadValue);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(LbxGfxRequest, ARebuiltRequestLongerThanAnyDirectOneIsRefused) {
  // 1000 points rebuilt into 4012 bytes, past a 1000-unit limit.
  maxBigRequestSize = 1000;
  Bytes items(2000, 1);
  EXPECT_EQ(Run(ProcLbxPolyPoint, X_LbxPolyPoint, Cat({{0x00, 2}, items, {0, 0}})), BadLength);
  // An image announced far larger than the limit is refused before any
  // memory is taken for it.
  NegotiateFax();
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{2, 0x00, 0x7C, XYPixmap << 5}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
                                                     Bytes(8)})),
            BadLength);
  EXPECT_EQ(seen.calls, 0);
  // Within the limit the long request goes through with its length outside
  // the 16-bit field.
  maxBigRequestSize = 1 << 20;
  items.assign(140000, 1);
  ASSERT_EQ(Run(ProcLbxPolyPoint, X_LbxPolyPoint, Cat({{0x00, 2}, items, {0, 0}})), Success);
  EXPECT_EQ(seen.requestLength, (12u + 280000u) / 4);
  EXPECT_EQ(seen.request[2], 0);
  EXPECT_EQ(seen.request[3], 0);
}

TEST_F(LbxGfxRequest, WithoutMemoryNoRequestReachesTheCore) {
  NegotiateFax();
  const Bytes image = Bitmap(8, 1);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Run(ProcLbxPolyPoint, X_LbxPolyPoint, Cat({{0xFF, 0}, Id(kDrawable), Id(kGC), {1, 2}})), BadAlloc);
  EXPECT_EQ(Run(ProcLbxFillPoly, X_LbxFillPoly, Cat({{0x00, 0, 3}, {1, 2}})), BadAlloc);
  // The text scratch buffer cannot grow.
  EXPECT_EQ(Run(ProcLbxPolyText8, X_LbxPolyText8, Cat({{0x00}, {1, 2}, {1, 0, 'a'}})), BadAlloc);
  EXPECT_EQ(Run(ProcLbxPutImage, X_LbxPutImage, Cat({{0, 0x00, 0x80}, {8, 1, 0, 0}, image})), BadAlloc);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(seen.calls, 0);
  // Once grown, the scratch buffer is reused without allocating.
  ASSERT_EQ(Run(ProcLbxPolyText8, X_LbxPolyText8, Cat({{0x00}, {1, 2}, {1, 0, 'a'}})), Success);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Run(ProcLbxPolyText8, X_LbxPolyText8, Cat({{0x00}, {1, 2}, {1, 0, 'b'}})), Success);
  SetAllocFailHookForTesting(nullptr);
  ExpectSeen(Direct(X_PolyText8, 0).u32(kDrawable).u32(kGC).u16(1).u16(2).bytes({1, 0, 'b'}).done(), "reused");
}

}  // namespace

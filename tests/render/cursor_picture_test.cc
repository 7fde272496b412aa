// Cursors made from pictures (RENDER CreateCursor), run in process on the
// framebuffer screen: which pictures give exact two-colour cursors and which
// keep their ARGB image with a dithered bitmap form (checked bit for bit
// against a plain per-pixel rule written here), the hot-spot limits, bitmap
// row padding, the errors, and the image size worked out in 64 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dix/resource.h"
#include "render/picture.h"
#include "extensions/render/rendercursor.h"
#include "extensions/render/renderpicture.h"
#include "fb/fbcompose.h"
#include "os/os.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/screen_fixture.h"
#include "windows/cursors/cursor.h"
#include "windows/tree/window.h"

namespace {

constexpr uint32_t kBlack = 0xff000000, kWhite = 0xffffffff, kClear = 0;

class PictureCursor : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    PictureScreenPtr ps = GetPictureScreen(screen());
    ASSERT_NE(ps, nullptr);
    // Pictures of other formats are composited by the screen; the general
    // engine does it when the renderer installed nothing yet.
    if (!ps->Composite) ps->Composite = fbCompositeGeneral;
    client_ = NewClient();
  }

  XID NewId() { return client_->resourceBase | XID(++lastId_); }

  // A picture of the format over a new pixmap holding the pixels (row by
  // row), registered as the client's resource; its ID.
  XID Picture(int width, int height, int depth, uint32_t code, const std::vector<uint32_t>& pixels) {
    PixmapPtr pixmap = CreatePixmap(width, height, depth);
    EXPECT_NE(pixmap, nullptr);
    for (int y = 0; y < height; y++)
      std::memcpy(static_cast<uint8_t*>(pixmap->devPrivate.ptr) + size_t(y) * pixmap->devKind, &pixels[size_t(y) * width],
                  size_t(width) * 4);
    return AddPicture(&pixmap->drawable, depth, code);
  }
  XID AddPicture(DrawablePtr drawable, int depth, uint32_t code) {
    int error = Success;
    const XID id = NewId();
    PicturePtr p = CreatePicture(id, drawable, PictureMatchFormat(screen(), depth, code), 0, nullptr, client_, &error);
    EXPECT_NE(p, nullptr) << error;
    EXPECT_TRUE(AddResource(id, PictureType, p));
    return id;
  }

  // Runs CreateCursor as the client sends it; `units` other than 4 gives a
  // request of that length.
  int CreateCursor(XID cid, XID picture, int x, int y, int units = 4) {
    xRenderCreateCursorReq req{};
    req.renderReqType = X_RenderCreateCursor;
    req.length = static_cast<uint16_t>(units);
    req.cid = cid;
    req.src = picture;
    req.x = static_cast<uint16_t>(x);
    req.y = static_cast<uint16_t>(y);
    std::vector<uint32_t> words(size_t(units), 0);
    std::memcpy(words.data(), &req, std::min(sizeof(req), words.size() * 4));
    client_->requestBuffer = reinterpret_cast<uint8_t*>(words.data());
    client_->requestLength = static_cast<uint32_t>(units);
    const int result = ProcRenderCreateCursor(client_);
    client_->requestBuffer = nullptr;
    return result;
  }

  static CursorPtr Cursor(XID id) { return static_cast<CursorPtr>(LookupIDByType(id, RT_CURSOR)); }

  ClientPtr client_ = nullptr;
  int lastId_ = 0;
};

bool Bit(const unsigned char* bitmap, int width, int x, int y) {
  const unsigned char byte = bitmap[size_t(y) * CursorBitmapBytes(width, 1) + size_t(x >> 3)];
  return (byte >> (x & 7)) & 1;  // the screen's bitmaps are least significant bit first
}

// What a pixel of an image with more than two colours, or any partial
// transparency, shows: five levels of alpha and of luminance against a 2 x 2
// threshold pattern.
void DitheredBits(uint32_t p, int x, int y, bool* mask, bool* source) {
  static const int threshold[2][2] = {{1, 3}, {4, 2}};
  const int alpha = int(p >> 24), r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
  const int alphaLevel = (alpha * 5 + 127) / 255;
  const int luminance = (r * 153 + g * 301 + b * 58) / 512;  // 0..255, as 0.3 r + 0.59 g + 0.11 b
  const int lightLevel = (luminance * 5 + 127) / 255;
  const int t = threshold[y & 1][x & 1];
  *mask = alphaLevel > t;
  *source = *mask && lightLevel <= t;
}

struct ImageCase {
  const char* name;
  int depth;
  uint32_t format;
  std::vector<uint32_t> pixels;  // 4 x 4
  bool argb;                     // keeps the ARGB image (dithered form)
  uint32_t fore, back;           // 0xRRGGBB; checked for the colours that occur
  bool checkBack;
};

std::vector<uint32_t> Image16(uint32_t a, uint32_t b, uint32_t c) {
  // Three pixel values spread so every row and column parity meets each.
  std::vector<uint32_t> out;
  for (int i = 0; i < 16; i++) out.push_back(i % 3 == 0 ? a : i % 3 == 1 ? b : c);
  return out;
}

std::vector<uint32_t> WithPixel(std::vector<uint32_t> pixels, int at, uint32_t value) {
  pixels[size_t(at)] = value;
  return pixels;
}

const ImageCase kImages[] = {
    {"BlackFirstIsForeground", 32, PICT_a8r8g8b8, Image16(kBlack, kWhite, kClear), false, 0x000000, 0xffffff, true},
    {"WhiteFirstIsForeground", 32, PICT_a8r8g8b8, Image16(kWhite, kClear, kBlack), false, 0xffffff, 0x000000, true},
    {"OneColour", 32, PICT_a8r8g8b8, Image16(0xff123456, kClear, kClear), false, 0x123456, 0, false},
    {"HalfAlphaPixelMakesItDithered", 32, PICT_a8r8g8b8, WithPixel(Image16(kBlack, kWhite, kClear), 7, 0x80808080),
     true, 0x000000, 0xffffff, true},
    {"ThreeOpaqueColoursAreDithered", 32, PICT_a8r8g8b8, Image16(kBlack, kWhite, 0xff00ff00), true, 0x000000,
     0xffffff, true},
    {"GreyRampIsDithered", 32, PICT_a8r8g8b8,
     {0xff000000, 0xff202020, 0xff404040, 0xff606060, 0xff808080, 0xffa0a0a0, 0xffc0c0c0, 0xffe0e0e0, 0xffffffff,
      0x40ffffff, 0x80ffffff, 0xc0ffffff, 0x10000000, 0x20ff0000, 0xf000ff00, 0x800000ff},
     true, 0x000000, 0xffffff, true},
    // No alpha channel: composited into a8r8g8b8 first, so the top byte the
    // pixmap happens to hold does not matter and every pixel is opaque.
    {"NoAlphaTwoColoursIsOpaque", 24, PICT_x8r8g8b8, Image16(0x00ff0000, 0x120000ff, 0x00ff0000), false, 0xff0000,
     0x0000ff, true},
    {"NoAlphaThreeColoursIsOpaque", 24, PICT_x8r8g8b8, Image16(0x00ff0000, 0x000000ff, 0x3400ff00), true, 0x000000,
     0xffffff, true},
};

class PictureCursorImages : public PictureCursor, public testing::WithParamInterface<ImageCase> {};

TEST_P(PictureCursorImages, BitmapsColoursAndImage) {
  const ImageCase& c = GetParam();
  const XID cid = NewId();
  ASSERT_EQ(CreateCursor(cid, Picture(4, 4, c.depth, c.format, c.pixels), 1, 2), Success);
  CursorPtr cursor = Cursor(cid);
  ASSERT_NE(cursor, nullptr);
  CursorBitsPtr bits = cursor->bits;
  EXPECT_EQ(bits->width, 4);
  EXPECT_EQ(bits->height, 4);
  EXPECT_EQ(bits->xhot, 1);
  EXPECT_EQ(bits->yhot, 2);

  // The image the cursor is made of: opaque when the format has no alpha.
  std::vector<uint32_t> image = c.pixels;
  if (c.depth == 24)
    for (uint32_t& p : image) p |= 0xff000000;

  ASSERT_EQ(bits->argb != nullptr, c.argb);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 4; x++) {
      const uint32_t p = image[size_t(y) * 4 + x];
      bool mask, source;
      if (c.argb) {
        EXPECT_EQ(bits->argb[y * 4 + x], p) << x << "," << y;
        DitheredBits(p, x, y, &mask, &source);
      } else {
        mask = (p >> 24) != 0;
        source = mask && (p & 0xffffff) == c.fore;
      }
      EXPECT_EQ(Bit(bits->mask, 4, x, y), mask) << "mask " << x << "," << y;
      EXPECT_EQ(Bit(bits->source, 4, x, y), source) << "source " << x << "," << y;
    }
  }
  const auto channel = [](uint32_t rgb, int shift) { return uint16_t(((rgb >> shift) & 0xff) * 257); };
  EXPECT_EQ(cursor->foreRed, channel(c.fore, 16));
  EXPECT_EQ(cursor->foreGreen, channel(c.fore, 8));
  EXPECT_EQ(cursor->foreBlue, channel(c.fore, 0));
  if (c.checkBack) {
    EXPECT_EQ(cursor->backRed, channel(c.back, 16));
    EXPECT_EQ(cursor->backGreen, channel(c.back, 8));
    EXPECT_EQ(cursor->backBlue, channel(c.back, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureCursorImages, testing::ValuesIn(kImages),
                         [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(PictureCursor, SixteenSquareTwoColourCursorHasNoImage) {
  std::vector<uint32_t> pixels(256, kClear);
  for (int i = 0; i < 256; i++) pixels[size_t(i)] = i % 5 == 0 ? kBlack : i % 5 == 1 ? kWhite : kClear;
  const XID cid = NewId();
  ASSERT_EQ(CreateCursor(cid, Picture(16, 16, 32, PICT_a8r8g8b8, pixels), 0, 0), Success);
  CursorPtr cursor = Cursor(cid);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->bits->argb, nullptr);
  EXPECT_EQ(cursor->foreRed, 0);
  EXPECT_EQ(cursor->backRed, 0xffff);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(Bit(cursor->bits->mask, 16, i % 16, i / 16), i % 5 < 2) << i;
    EXPECT_EQ(Bit(cursor->bits->source, 16, i % 16, i / 16), i % 5 == 0) << i;
  }
}

// A hot spot may lie on the far edge, not beyond it.
TEST_F(PictureCursor, HotSpotLimits) {
  const XID picture = Picture(16, 16, 32, PICT_a8r8g8b8, std::vector<uint32_t>(256, kBlack));
  const struct {
    int x, y, result;
  } cases[] = {{16, 16, Success}, {0, 16, Success}, {17, 0, BadMatch}, {0, 17, BadMatch}, {65535, 65535, BadMatch}};
  for (const auto& c : cases) {
    const XID cid = NewId();
    EXPECT_EQ(CreateCursor(cid, picture, c.x, c.y), c.result) << c.x << "," << c.y;
    EXPECT_EQ(Cursor(cid) != nullptr, c.result == Success);
  }
}

// Bitmap rows are padded to 32 bits: 33 columns take 8 bytes a row.
TEST_F(PictureCursor, WidthThirtyThreeGivesEightByteRows) {
  std::vector<uint32_t> pixels(33 * 2, kClear);
  pixels[32] = kBlack;       // last column of row 0
  pixels[33 + 0] = kBlack;   // first column of row 1
  const XID cid = NewId();
  ASSERT_EQ(CreateCursor(cid, Picture(33, 2, 32, PICT_a8r8g8b8, pixels), 0, 0), Success);
  const unsigned char* mask = Cursor(cid)->bits->mask;
  const std::vector<unsigned char> expected = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(mask, mask + 16), expected);
}

TEST_F(PictureCursor, RequestErrors) {
  const XID picture = Picture(2, 2, 32, PICT_a8r8g8b8, {kBlack, kBlack, kBlack, kBlack});
  const XID taken = NewId();
  ASSERT_EQ(CreateCursor(taken, picture, 0, 0), Success);

  EXPECT_EQ(CreateCursor(NewId(), picture, 0, 0, 5), BadLength);
  EXPECT_EQ(CreateCursor(NewId(), picture, 0, 0, 3), BadLength);
  EXPECT_EQ(CreateCursor(taken, picture, 0, 0), BadIDChoice);
  EXPECT_EQ(client_->errorValue, taken);
  const XID missing = NewId();
  EXPECT_EQ(CreateCursor(NewId(), missing, 0, 0), RenderErrBase + BadPicture);
  EXPECT_EQ(client_->errorValue, missing);
}

// The failing allocation and the size asked for: the ARGB image of a picture
// is width x height x 4 bytes worked out in 64 bits, so a 65535 x 65535
// window asks for all of its 16 GiB (and is refused) rather than a wrapped
// small size whose buffer the image would overrun.
long biggestAsked;
bool FailHuge(long size) {
  biggestAsked = std::max(biggestAsked, size);
  return size > (1l << 30);
}

TEST_F(PictureCursor, HugeImageSizeIsWorkedOutInSixtyFourBits) {
  int error = Success;
  const XID windowId = NewId();
  WindowPtr window = ::CreateWindow(windowId, root(), 0, 0, 65535, 65535, 0, InputOutput, 0, nullptr, 24, client_, 0,
                                    &error);
  ASSERT_NE(window, nullptr) << error;
  ASSERT_TRUE(AddResource(windowId, RT_WINDOW, window));
  const XID picture = AddPicture(&window->drawable, 24, PICT_x8r8g8b8);
  biggestAsked = 0;
  SetAllocFailHookForTesting(FailHuge);
  const XID cid = NewId();
  const int result = CreateCursor(cid, picture, 0, 0);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(result, BadAlloc);
  EXPECT_EQ(biggestAsked, 65535l * 65535l * 4);
  EXPECT_EQ(Cursor(cid), nullptr);
}

// An allocation of the request's own failing gives BadAlloc and leaves
// nothing behind (the sanitizer's leak check sees the rest); one inside the
// compositing engine only costs the picture's contents.
int allocations, failAt;
bool FailNth(long) { return ++allocations == failAt; }

TEST_F(PictureCursor, AllocationFailuresAreBadAlloc) {
  const XID picture = Picture(4, 4, 24, PICT_x8r8g8b8, Image16(0xff0000, 0x00ff00, 0x0000ff));
  int refused = 0;
  for (failAt = 1;; failAt++) {
    allocations = 0;
    const XID cid = NewId();
    SetAllocFailHookForTesting(FailNth);
    const int result = CreateCursor(cid, picture, 0, 0);
    SetAllocFailHookForTesting(nullptr);
    if (allocations < failAt) {
      EXPECT_EQ(result, Success);
      break;
    }
    EXPECT_TRUE(result == Success || result == BadAlloc) << "allocation " << failAt << ": " << result;
    EXPECT_EQ(Cursor(cid) != nullptr, result == Success) << "allocation " << failAt;
    refused += result == BadAlloc;
  }
  // The image, the two bitmaps, the pixmap and picture it is composited
  // into, the cursor and its resource entry.
  EXPECT_GE(refused, 7);
}

}  // namespace

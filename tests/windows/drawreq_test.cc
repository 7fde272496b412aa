// The pixel requests (ClearArea, CopyArea, CopyPlane, PolyFillRectangle,
// PutImage, GetImage) from clients of either byte order: the errors they
// answer and in which order they check, the pixels they leave (read back
// with GetImage), and the GraphicsExpose / NoExpose events of copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"

namespace hwtest {
namespace {

class DrawRequests : public ScreenFixture, public testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    client_ = NewClient(GetParam());
    ASSERT_NE(client_, nullptr);
    depth_ = screen()->rootDepth;
    kPixmap = Id(101), kBitmap = Id(102), kGC = Id(103), kBitmapGC = Id(104);
    ASSERT_EQ(Run(Req(X_CreatePixmap, uint8_t(depth_)).put32(kPixmap).put32(root()->drawable.id).put16(40).put16(30)),
              Success);
    ASSERT_EQ(Run(Req(X_CreatePixmap, 1).put32(kBitmap).put32(root()->drawable.id).put16(40).put16(30)), Success);
    ASSERT_EQ(Run(Req(X_CreateGC).put32(kGC).put32(kPixmap).put32(0)), Success);
    ASSERT_EQ(Run(Req(X_CreateGC).put32(kBitmapGC).put32(kBitmap).put32(0)), Success);
    Output(client_);
  }
  ByteOrder Order() const { return GetParam() == 'B' ? ByteOrder::MSBFirst : ByteOrder::LSBFirst; }
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(Order(), opcode, data); }
  XID Id(uint32_t n) const { return client_->resourceBase | n; }
  int Run(const Request& r) { return Call(client_, r.encode()); }
  int Run(const std::vector<uint8_t>& bytes) { return Call(client_, bytes); }
  // The request cut or padded to the given length (its length field too).
  static std::vector<uint8_t> Sized(const Request& r, uint16_t units) {
    std::vector<uint8_t> bytes = r.encodeWithLength(units);
    bytes.resize(size_t(units) * 4, 0);
    return bytes;
  }

  // The last error the client got: code and value.
  std::pair<int, uint32_t> LastError() {
    std::vector<uint8_t> out = Output(client_);
    if (out.size() < 32 || out[out.size() - 32] != 0) return {-1, 0};
    WireReader reader(Order(), out.data() + out.size() - 32, 32);
    return {reader.card8(1), reader.card32(4)};
  }

  Request PutImage(XID drawable, XID gc, int format, int depth, int w, int h, int x, int y, int leftPad,
                   const std::vector<uint8_t>& data) const {
    Request r = Req(X_PutImage, uint8_t(format));
    r.put32(drawable).put32(gc).put16(uint16_t(w)).put16(uint16_t(h)).put16(uint16_t(x)).put16(uint16_t(y));
    r.put8(uint8_t(leftPad)).put8(uint8_t(depth)).put16(0).putBytes(data.data(), data.size()).pad();
    return r;
  }
  Request CopyArea(XID src, XID dst, XID gc, int sx, int sy, int dx, int dy, int w, int h) const {
    return Req(X_CopyArea)
        .put32(src).put32(dst).put32(gc)
        .put16(uint16_t(sx)).put16(uint16_t(sy)).put16(uint16_t(dx)).put16(uint16_t(dy))
        .put16(uint16_t(w)).put16(uint16_t(h));
  }
  Request GetImage(XID drawable, int format, int x, int y, int w, int h, uint32_t mask) const {
    return Req(X_GetImage, uint8_t(format))
        .put32(drawable).put16(uint16_t(x)).put16(uint16_t(y)).put16(uint16_t(w)).put16(uint16_t(h)).put32(mask);
  }
  // Runs GetImage and returns the reply's image bytes (empty on error).
  std::vector<uint8_t> ReadImage(XID drawable, int format, int x, int y, int w, int h, uint32_t mask) {
    Output(client_);
    if (Run(GetImage(drawable, format, x, y, w, h, mask)) != Success) return {};
    std::vector<uint8_t> out = Output(client_);
    if (out.size() < 32 || out[0] != X_Reply) return {};
    WireReader reader(Order(), out.data(), out.size());
    EXPECT_EQ(out.size(), 32 + size_t(reader.card32(4)) * 4);
    EXPECT_EQ(reader.card8(1), drawable == kBitmap ? 1 : depth_);
    return std::vector<uint8_t>(out.begin() + 32, out.end());
  }
  // An InputOutput window with a background pixel, by CreateWindow; its result.
  int CreateWindow(XID id, XID parent, int x, int y, int w, int h, uint32_t pixel) {
    return Run(Req(X_CreateWindow, 0)
                   .put32(id).put32(parent)
                   .put16(uint16_t(x)).put16(uint16_t(y)).put16(uint16_t(w)).put16(uint16_t(h))
                   .put16(0).put16(InputOutput).put32(CopyFromParent).put32(CWBackPixel).put32(pixel));
  }
  int ZRowBytes(int w) const { return depth_ == 8 ? (w + 3) & ~3 : depth_ <= 16 ? ((w * 2) + 3) & ~3 : w * 4; }

  XID kPixmap = 0, kBitmap = 0, kGC = 0, kBitmapGC = 0;
  ClientPtr client_ = nullptr;
  int depth_ = 0;
};

// Each malformed or mismatched request gets the error the protocol names,
// with its value, after the checks that come before it.
TEST_P(DrawRequests, ErrorsComeInOrder) {
  const XID pixmap = kPixmap, bitmap = kBitmap, gc = kGC, bitmapGC = kBitmapGC;
  const std::vector<uint8_t> bitmapRow(4 * 2, 0);  // XYBitmap 2x2
  const Request goodPut = PutImage(bitmap, bitmapGC, XYBitmap, 1, 2, 2, 0, 0, 0, bitmapRow);
  struct Case {
    std::string name;
    std::vector<uint8_t> request;
    int error;
    uint32_t value;  // checked when not ~0
  } cases[] = {
      {"PutImage one unit short", Sized(goodPut, uint16_t(goodPut.units() - 1)), BadLength, ~0u},
      {"PutImage one unit long", PutImage(bitmap, bitmapGC, XYBitmap, 1, 2, 2, 0, 0, 0, std::vector<uint8_t>(12))
                                     .encode(), BadLength, ~0u},
      {"PutImage unknown GC", PutImage(bitmap, Id(99), XYBitmap, 1, 2, 2, 0, 0, 0, bitmapRow).encode(), BadGC, Id(99)},
      {"PutImage unknown drawable", PutImage(Id(98), bitmapGC, XYBitmap, 1, 2, 2, 0, 0, 0, bitmapRow).encode(),
       BadDrawable, Id(98)},
      {"PutImage GC of another depth", PutImage(pixmap, bitmapGC, XYBitmap, 1, 2, 2, 0, 0, 0, bitmapRow).encode(),
       BadMatch, ~0u},
      {"PutImage left pad 32", PutImage(bitmap, bitmapGC, XYBitmap, 1, 2, 2, 0, 0, 32, bitmapRow).encode(), BadMatch,
       ~0u},
      {"PutImage XYBitmap of depth 2", PutImage(bitmap, bitmapGC, XYBitmap, 2, 2, 2, 0, 0, 0, bitmapRow).encode(),
       BadMatch, ~0u},
      {"PutImage ZPixmap with a left pad", PutImage(bitmap, bitmapGC, ZPixmap, 1, 2, 2, 0, 0, 1, bitmapRow).encode(),
       BadMatch, ~0u},
      {"PutImage format 3", PutImage(bitmap, bitmapGC, 3, 1, 2, 2, 0, 0, 0, bitmapRow).encode(), BadValue, 3},
      {"CopyArea length 6", Sized(CopyArea(pixmap, pixmap, gc, 0, 0, 0, 0, 1, 1), 6), BadLength, ~0u},
      {"CopyArea unknown source", CopyArea(Id(97), pixmap, gc, 0, 0, 0, 0, 1, 1).encode(), BadDrawable, Id(97)},
      {"CopyArea between depths", CopyArea(bitmap, pixmap, gc, 0, 0, 0, 0, 1, 1).encode(), BadMatch, ~0u},
      {"PolyFillRectangle half a rectangle",
       Req(X_PolyFillRectangle).put32(pixmap).put32(gc).put16(0).put16(0).encode(), BadLength, ~0u},
      {"GetImage format 0", GetImage(pixmap, 0, 0, 0, 1, 1, ~0u).encode(), BadValue, 0},
      {"GetImage length 6", Sized(GetImage(pixmap, ZPixmap, 0, 0, 1, 1, ~0u), 6), BadLength, ~0u},
      {"GetImage past the pixmap", GetImage(pixmap, ZPixmap, 30, 0, 11, 1, ~0u).encode(), BadMatch, ~0u},
      {"GetImage before the pixmap", GetImage(pixmap, ZPixmap, -1, 0, 2, 1, ~0u).encode(), BadMatch, ~0u},
      {"GetImage of a window partly off the screen",
       GetImage(root()->drawable.id, ZPixmap, -1, 0, 10, 10, ~0u).encode(), BadMatch, ~0u},
      {"ClearArea exposures 2", Req(X_ClearArea, 2).put32(root()->drawable.id).put32(0).put32(0).encode(), BadValue,
       2},
      {"ClearArea of a pixmap", Req(X_ClearArea).put32(pixmap).put32(0).put32(0).encode(), BadWindow, pixmap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.request), c.error);
    const auto [code, value] = LastError();
    EXPECT_EQ(code, c.error);
    if (c.value != ~0u) {
      EXPECT_EQ(value, c.value);
    }
  }

  // CopyPlane: a plane of more than one bit, or beyond the source's depth.
  auto copyPlane = [&](XID src, uint32_t plane) {
    return Req(X_CopyPlane)
        .put32(src).put32(bitmap).put32(bitmapGC)
        .put16(0).put16(0).put16(0).put16(0).put16(1).put16(1).put32(plane);
  };
  for (uint32_t plane : {0u, 3u, 2u << (depth_ - 1)}) {
    SCOPED_TRACE(plane);
    EXPECT_EQ(Run(copyPlane(pixmap, plane)), BadValue);
    EXPECT_EQ(LastError(), std::make_pair(int(BadValue), plane));
  }
  EXPECT_EQ(Run(copyPlane(pixmap, 1u << (depth_ - 1))), Success);

  // A freed GC leaves no stale cache entry.
  ASSERT_EQ(Run(Req(X_PolyFillRectangle).put32(pixmap).put32(gc).put16(0).put16(0).put16(1).put16(1)), Success);
  ASSERT_EQ(Run(Req(X_FreeGC).put32(gc)), Success);
  EXPECT_EQ(Run(Req(X_PolyFillRectangle).put32(pixmap).put32(gc).put16(0).put16(0).put16(1).put16(1)), BadGC);
}

// Pixels put with PutImage come back unchanged from GetImage (images are
// never byte-swapped), and fills and copies land where they should.
TEST_P(DrawRequests, PixelsRoundTrip) {
  std::mt19937 rng(11);
  const int w = 13, h = 7, rowBytes = ZRowBytes(w);
  std::vector<uint8_t> image(size_t(rowBytes) * h);
  const int bytesPerPixel = depth_ == 8 ? 1 : depth_ <= 16 ? 2 : 4;
  const uint32_t depthMask = (uint32_t{1} << depth_) - 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Whole pixels of the image's byte order (LSBFirst), within the depth.
      uint32_t v = uint32_t(rng()) & depthMask;
      for (int b = 0; b < bytesPerPixel; b++) image[size_t(y) * rowBytes + x * bytesPerPixel + b] = uint8_t(v >> 8 * b);
    }
  ASSERT_EQ(Run(PutImage(kPixmap, kGC, ZPixmap, depth_, w, h, 3, 4, 0, image)), Success);
  std::vector<uint8_t> back = ReadImage(kPixmap, ZPixmap, 3, 4, w, h, ~0u);
  ASSERT_EQ(back.size(), image.size());
  for (int y = 0; y < h; y++)
    EXPECT_TRUE(std::equal(image.begin() + y * rowBytes, image.begin() + y * rowBytes + w * bytesPerPixel,
                           back.begin() + y * rowBytes))
        << "row " << y;

  // Copy it 17 pixels right within the pixmap, then fill a rectangle over
  // part of the copy with the foreground (1).
  ASSERT_EQ(Run(Req(X_ChangeGC).put32(kGC).put32(GCForeground).put32(1)), Success);
  ASSERT_EQ(Run(CopyArea(kPixmap, kPixmap, kGC, 3, 4, 20, 4, w, h)), Success);
  ASSERT_EQ(Run(Req(X_PolyFillRectangle).put32(kPixmap).put32(kGC).put16(20).put16(4).put16(2).put16(2)), Success);
  back = ReadImage(kPixmap, ZPixmap, 20, 4, w, h, ~0u);
  ASSERT_EQ(back.size(), image.size());
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t want = 0, got = 0;
      for (int b = 0; b < bytesPerPixel; b++) {
        want |= uint32_t(image[size_t(y) * rowBytes + x * bytesPerPixel + b]) << 8 * b;
        got |= uint32_t(back[size_t(y) * rowBytes + x * bytesPerPixel + b]) << 8 * b;
      }
      if (x < 2 && y < 2) want = 1;
      EXPECT_EQ(got, want) << x << "," << y;
    }

  // XYPixmap of the top plane: one bit per pixel.
  const uint32_t top = uint32_t{1} << (depth_ - 1);
  back = ReadImage(kPixmap, XYPixmap, 3, 4, w, h, top);
  ASSERT_EQ(back.size(), size_t(4) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t v = 0;
      for (int b = 0; b < bytesPerPixel; b++) v |= uint32_t(image[size_t(y) * rowBytes + x * bytesPerPixel + b]) << 8 * b;
      // Bitmap bit order is LSBFirst.
      EXPECT_EQ((back[size_t(y) * 4 + x / 8] >> (x % 8)) & 1, (v & top) ? 1 : 0) << x << "," << y;
    }

  // A wide image travels in strips; every row arrives.
  ASSERT_EQ(Run(Req(X_CreatePixmap, uint8_t(depth_)).put32(Id(5)).put32(root()->drawable.id).put16(1000).put16(40)),
            Success);
  back = ReadImage(Id(5), ZPixmap, 0, 0, 1000, 40, ~0u);
  EXPECT_EQ(back.size(), size_t(ZRowBytes(1000)) * 40);
}

// Copies whose source is all there answer NoExpose; the parts of the
// destination whose source is missing come back as GraphicsExpose, also
// when the source rectangle runs past the 16-bit coordinate range.
TEST_P(DrawRequests, CopiesAnswerGraphicsExposeOrNoExpose) {
  struct Case {
    std::string name;
    int sx, sy, w, h;
    std::vector<std::array<int, 4>> exposed;  // x, y, width, height at the destination (0, 0)
  } cases[] = {
      {"inside", 5, 5, 10, 10, {}},
      {"past the right edge", 35, 0, 10, 5, {{5, 0, 5, 5}}},
      {"far past the coordinate range", 32000, 0, 2000, 5, {{0, 0, 2000, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output(client_);
    // The destination is a large pixmap so that the whole exposed area fits.
    ASSERT_EQ(Run(CopyArea(kPixmap, kPixmap, kGC, c.sx, c.sy, 0, 0, c.w, c.h)), Success);
    std::vector<uint8_t> out = Output(client_);
    ASSERT_EQ(out.size() % 32, 0u);
    ASSERT_FALSE(out.empty());
    WireReader reader(Order(), out.data(), out.size());
    if (c.exposed.empty()) {
      ASSERT_EQ(out.size(), 32u);
      EXPECT_EQ(reader.card8(0), NoExpose);
      EXPECT_EQ(reader.card32(4), kPixmap);
      EXPECT_EQ(reader.card16(8), 0);  // minor
      EXPECT_EQ(reader.card8(10), X_CopyArea);
      continue;
    }
    // GraphicsExpose: x, y, width, height at 8..15, count at 18, major at 20.
    // The exposed area is clipped to the destination pixmap (40 x 30).
    long area = 0;
    for (size_t at = 0; at < out.size(); at += 32) {
      EXPECT_EQ(reader.card8(at), GraphicsExpose);
      EXPECT_EQ(reader.card32(at + 4), kPixmap);
      EXPECT_EQ(reader.card8(at + 20), X_CopyArea);
      EXPECT_EQ(reader.card16(at + 18), (out.size() - at) / 32 - 1) << "count";
      area += long(reader.card16(at + 12)) * reader.card16(at + 14);
    }
    long want = 0;
    for (const auto& r : c.exposed) want += long(std::min(r[0] + r[2], 40) - r[0]) * (std::min(r[1] + r[3], 30) - r[1]);
    EXPECT_EQ(area, want);
  }
  // Without graphics exposures, nothing.
  ASSERT_EQ(Run(Req(X_ChangeGC).put32(kGC).put32(GCGraphicsExposures).put32(0)), Success);
  Output(client_);
  ASSERT_EQ(Run(CopyArea(kPixmap, kPixmap, kGC, 35, 0, 0, 0, 10, 5)), Success);
  EXPECT_TRUE(Output(client_).empty());
}

// Copies within a window: source areas hidden by a sibling on top, or
// outside the window, come back as GraphicsExpose at their destination; the
// visible rest moves, overlapping its source (a scroll).
TEST_P(DrawRequests, WindowCopiesExposeWhatTheSourceHides) {
  const XID a = Id(20), b = Id(21), gc = Id(22);
  auto createWindow = [&](XID id, int x, int y, int w, int h) {
    return Run(Req(X_CreateWindow, 0)
                   .put32(id).put32(root()->drawable.id)
                   .put16(uint16_t(x)).put16(uint16_t(y)).put16(uint16_t(w)).put16(uint16_t(h))
                   .put16(0).put16(InputOutput).put32(CopyFromParent).put32(CWBackPixel).put32(0));
  };
  ASSERT_EQ(createWindow(a, 10, 10, 100, 80), Success);
  ASSERT_EQ(createWindow(b, 10, 10, 30, 30), Success);  // on top of a's corner
  ASSERT_EQ(Run(Req(X_MapWindow).put32(a)), Success);
  ASSERT_EQ(Run(Req(X_MapWindow).put32(b)), Success);
  ASSERT_EQ(Run(Req(X_CreateGC).put32(gc).put32(a).put32(0)), Success);

  // A pattern in the visible part of a: pixel value = x + 3y (within the depth).
  const int bytesPerPixel = depth_ == 8 ? 1 : depth_ <= 16 ? 2 : 4;
  const uint32_t depthMask = (uint32_t{1} << depth_) - 1;
  const int w = 60, h = 40, rowBytes = ZRowBytes(w);
  std::vector<uint8_t> image(size_t(rowBytes) * h);
  auto pattern = [&](int x, int y) { return uint32_t(x + 3 * y) & depthMask; };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < bytesPerPixel; k++)
        image[size_t(y) * rowBytes + x * bytesPerPixel + k] = uint8_t(pattern(x + 40, y + 40) >> 8 * k);
  ASSERT_EQ(Run(PutImage(a, gc, ZPixmap, depth_, w, h, 40, 40, 0, image)), Success);

  struct Case {
    std::string name;
    int sx, sy, w, h, dx, dy;
    long exposedArea;
  } cases[] = {
      // First, so that the pattern it moves is whole (checked below).
      {"all visible, scrolling up and left over itself", 45, 45, 50, 30, 41, 42, 0},
      {"from under the sibling", 0, 0, 20, 20, 50, 40, 20 * 20},
      {"partly past the window's edge", 90, 50, 20, 10, 0, 50, 10 * 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output(client_);
    ASSERT_EQ(Run(CopyArea(a, a, gc, c.sx, c.sy, c.dx, c.dy, c.w, c.h)), Success);
    std::vector<uint8_t> out = Output(client_);
    ASSERT_FALSE(out.empty());
    WireReader reader(Order(), out.data(), out.size());
    long area = 0;
    for (size_t at = 0; at + 32 <= out.size(); at += 32) {
      if (reader.card8(at) == NoExpose) continue;
      ASSERT_EQ(reader.card8(at), GraphicsExpose);
      EXPECT_EQ(reader.card32(at + 4), a);
      area += long(reader.card16(at + 12)) * reader.card16(at + 14);
    }
    EXPECT_EQ(area, c.exposedArea);
  }
  // The scroll moved the pattern: (45..95, 45..75) now at (41, 42); the
  // later copies changed (50..70, 40..60) only.
  std::vector<uint8_t> back = ReadImage(a, ZPixmap, 41, 42, 50, 30, ~0u);
  ASSERT_EQ(back.size(), size_t(ZRowBytes(50)) * 30);
  int wrong = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 50; x++) {
      if (x + 41 >= 50 && x + 41 < 70 && y + 42 < 60) continue;
      uint32_t got = 0;
      for (int k = 0; k < bytesPerPixel; k++) got |= uint32_t(back[size_t(y) * ZRowBytes(50) + x * bytesPerPixel + k]) << 8 * k;
      if (got != pattern(x + 45, y + 45) && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
    }

  // ClearArea of a 10x10 square with exposures: the background (0) painted
  // there, and one Expose event for the part not hidden by the sibling.
  ASSERT_EQ(Run(Req(X_ChangeWindowAttributes).put32(a).put32(CWEventMask).put32(ExposureMask)), Success);
  Output(client_);
  ASSERT_EQ(Run(Req(X_ClearArea, 1).put32(a).put16(25).put16(45).put16(10).put16(10)), Success);
  std::vector<uint8_t> out = Output(client_);
  ASSERT_EQ(out.size(), 32u);
  WireReader reader(Order(), out.data(), out.size());
  EXPECT_EQ(reader.card8(0), Expose);
  EXPECT_EQ(reader.card16(12) * reader.card16(14), 10 * 10);
  back = ReadImage(a, ZPixmap, 25, 45, 20, 1, ~0u);
  ASSERT_EQ(back.size(), size_t(ZRowBytes(20)));
  for (int x = 0; x < 20; x++) {
    uint32_t got = 0;
    for (int k = 0; k < bytesPerPixel; k++) got |= uint32_t(back[size_t(x) * bytesPerPixel + k]) << 8 * k;
    if (x < 10) {
      EXPECT_EQ(got, 0u) << "cleared pixel " << x;
    } else if (x + 25 >= 41) {  // the scrolled area starts at 41
      EXPECT_EQ(got, pattern(x + 25 + 4, 45 + 3)) << "scrolled pixel " << x;
    }
  }
}

// An untrusted client reading a window sees what the window itself shows
// (its children included) and zeros where another window lies on top; a
// trusted client sees the screen as it is.
TEST_P(DrawRequests, UntrustedGetImageSeesOnlyTheWindow) {
  const XID a = Id(30), over = Id(31), child = Id(32);
  ASSERT_EQ(CreateWindow(a, root()->drawable.id, 10, 10, 60, 60, 0x11), Success);
  ASSERT_EQ(CreateWindow(over, root()->drawable.id, 0, 0, 20, 20, 0x22), Success);  // a's corner
  ASSERT_EQ(CreateWindow(child, a, 50, 50, 10, 10, 0x33), Success);
  for (XID w : {a, over, child}) ASSERT_EQ(Run(Req(X_MapWindow).put32(w)), Success);

  const int bytesPerPixel = depth_ == 8 ? 1 : depth_ <= 16 ? 2 : 4;
  auto pixelAt = [&](const std::vector<uint8_t>& image, int x, int y) {
    uint32_t v = 0;
    for (int k = 0; k < bytesPerPixel; k++) v |= uint32_t(image[size_t(y) * ZRowBytes(60) + x * bytesPerPixel + k]) << 8 * k;
    return v;
  };
  auto bitAt = [](const std::vector<uint8_t>& image, int x, int y) {
    const int rowBytes = (60 + 31) / 32 * 4;
    return (image[size_t(y) * rowBytes + x / 8] >> (x % 8)) & 1;  // LSBFirst bit order
  };
  struct Case {
    unsigned trust;
    uint32_t underOther;  // a's (2, 2), under the other window
  } cases[] = {{XSecurityClientTrusted, 0x22}, {XSecurityClientUntrusted, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trust);
    client_->trustLevel = c.trust;
    std::vector<uint8_t> z = ReadImage(a, ZPixmap, 0, 0, 60, 60, ~0u);
    ASSERT_EQ(z.size(), size_t(ZRowBytes(60)) * 60);
    EXPECT_EQ(pixelAt(z, 2, 2), c.underOther);
    EXPECT_EQ(pixelAt(z, 30, 30), 0x11u);
    EXPECT_EQ(pixelAt(z, 55, 55), 0x33u);  // the child is the window's own
    // One plane (bit 1: set in 0x22 and 0x33, clear in 0x11).
    std::vector<uint8_t> xy = ReadImage(a, XYPixmap, 0, 0, 60, 60, 0x2);
    ASSERT_EQ(xy.size(), size_t((60 + 31) / 32 * 4) * 60);
    EXPECT_EQ(bitAt(xy, 2, 2), c.underOther ? 1 : 0);
    EXPECT_EQ(bitAt(xy, 30, 30), 0);
    EXPECT_EQ(bitAt(xy, 55, 55), 1);
  }
  client_->trustLevel = XSecurityClientTrusted;
}

// Allocation number failAt (counted from 1 once the hook is set) fails.
long allocations = 0, failAt = 0;
bool FailNth(long) { return ++allocations == failAt; }

// The root's background set back to its default (None and ParentRelative
// both give it the root tile) while memory runs out: each allocation
// failing in turn, the request is done or refused with BadAlloc, the server
// goes on, and the root keeps a tile to paint with.
TEST_P(DrawRequests, RootBackgroundResetSurvivesAllocationFailure) {
  const XID rootId = root()->drawable.id;
  for (const uint32_t background : {uint32_t{None}, uint32_t{ParentRelative}}) {
    for (failAt = 1; failAt <= 20; ++failAt) {
      SCOPED_TRACE(testing::Message() << "background " << background << ", failing allocation " << failAt);
      allocations = 0;
      SetAllocFailHookForTesting(FailNth);
      const int status = Run(Req(X_ChangeWindowAttributes).put32(rootId).put32(CWBackPixmap).put32(background));
      SetAllocFailHookForTesting(nullptr);
      Output(client_);
      EXPECT_TRUE(status == Success || status == BadAlloc) << status;
      EXPECT_EQ(root()->backgroundState, 3u);  // a pixmap
      EXPECT_NE(root()->background.pixmap, nullptr);
      if (allocations < failAt) break;  // every allocation passed
    }
  }
}

// GetImage makes everything that can fail before it writes its reply: an
// untrusted client reading a window, each of the request's allocations
// failing in turn, gets one whole reply or one BadAlloc error, never a
// reply's header followed by an error, and the next reply reads as it
// should.
TEST_P(DrawRequests, FailedGetImageWritesNoReplyHeader) {
  const XID w = Id(40);
  ASSERT_EQ(CreateWindow(w, root()->drawable.id, 10, 10, 20, 20, 0x11), Success);
  ASSERT_EQ(Run(Req(X_MapWindow).put32(w)), Success);
  client_->trustLevel = XSecurityClientUntrusted;
  const size_t imageBytes = size_t(ZRowBytes(8)) * 8;
  ASSERT_EQ(ReadImage(w, ZPixmap, 0, 0, 8, 8, ~0u).size(), imageBytes);
  int refused = 0;
  for (failAt = 1; failAt <= 40; ++failAt) {
    SCOPED_TRACE(testing::Message() << "failing allocation " << failAt);
    allocations = 0;
    SetAllocFailHookForTesting(FailNth);
    const int status = Run(GetImage(w, ZPixmap, 0, 0, 8, 8, ~0u));
    SetAllocFailHookForTesting(nullptr);
    const std::vector<uint8_t> out = Output(client_);
    ASSERT_GE(out.size(), 32u);
    if (status == Success) {
      EXPECT_EQ(out[0], X_Reply);
      EXPECT_EQ(out.size(), 32 + imageBytes);
    } else {
      refused++;
      EXPECT_EQ(status, BadAlloc);
      EXPECT_EQ(out.size(), 32u) << "more than the error was written";
      EXPECT_EQ(out[0], 0) << "a reply came before the error";
    }
    EXPECT_EQ(ReadImage(w, ZPixmap, 0, 0, 8, 8, ~0u).size(), imageBytes);
    if (allocations < failAt) break;  // every allocation passed
  }
  // The buffer and the censor region both failed in some round, and
  // neither went unreported (a silently blank image).
  EXPECT_GE(refused, 2);
  client_->trustLevel = XSecurityClientTrusted;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DrawRequests, testing::Values('l', 'B'),
                         [](const testing::TestParamInfo<char>& info) {
                           return std::string(info.param == 'l' ? "LSBFirst" : "MSBFirst");
                         });

}  // namespace
}  // namespace hwtest

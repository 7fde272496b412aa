// Cursors from pictures and animated cursors through the wire, from raw
// clients of both byte orders: each request's checks in order with their
// error values, cursors that outlive their pictures and frames, and an
// animated cursor shown under the pointer while the server steps its
// frames and then let go in every order (the server's sanitizers would
// stop it on a stale frame or cursor).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

class CursorWire : public RawWireSuite {
 protected:
  CursorWire() : RawWireSuite("RENDER") {}
  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    pictureError_ = ext_.firstError + BadPicture;
    Packet p = Ask(Render(X_RenderQueryPictFormats));
    ASSERT_TRUE(p.isReply());
    for (uint32_t i = 0; i < p.card32(8); i++) {
      const size_t at = 32 + 28 * i;
      const uint8_t depth = p.card8(at + 5);
      if (depth == 32 && p.card16(at + 22) == 0xff) argb32_ = p.card32(at);
      if (depth == 24) rgb24_ = p.card32(at);
      if (depth == 24 && p.card16(at + 8) == 16) x8r8g8b8_ = p.card32(at);  // red at bit 16
    }
    ASSERT_NE(argb32_, 0u);
    ASSERT_NE(rgb24_, 0u);
  }

  Request Render(uint8_t minor) { return c().request(ext_.major, minor); }

  // The error the request got (its value into lastError_), or Success.
  int ErrorOf(const Request& r) { return c().errorOfSequence(static_cast<uint16_t>(c().send(r)), &lastError_); }

  // A picture of the format over a new pixmap of the depth, cleared to
  // transparent.
  uint32_t Picture(uint8_t depth, uint32_t format, uint16_t width, uint16_t height) {
    const uint32_t pixmap = next_++, picture = next_++;
    EXPECT_EQ(ErrorOf(c().request(X_CreatePixmap, depth).put32(pixmap).put32(root_).put16(width).put16(height)),
              Success);
    EXPECT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(picture).put32(pixmap).put32(format).put32(0)), Success);
    EXPECT_EQ(ErrorOf(c().request(X_FreePixmap).put32(pixmap)), Success);
    Fill(picture, 0, 0, 0, 0, 0, 0, width, height);
    return picture;
  }
  // Paints a rectangle of one colour (16-bit channels), replacing what was there.
  void Fill(uint32_t picture, uint16_t r, uint16_t g, uint16_t b, uint16_t a, int16_t x, int16_t y, uint16_t w,
            uint16_t h) {
    Request req = Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(picture);
    req.put16(r).put16(g).put16(b).put16(a);
    req.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put16(w).put16(h);
    EXPECT_EQ(ErrorOf(req), Success);
  }
  Request CreateCursor(uint32_t cid, uint32_t picture, uint16_t x, uint16_t y) {
    return Render(X_RenderCreateCursor).put32(cid).put32(picture).put16(x).put16(y);
  }
  Request CreateAnimCursor(uint32_t cid, const std::vector<uint32_t>& frameWords) {
    Request r = Render(X_RenderCreateAnimCursor).put32(cid);
    for (uint32_t w : frameWords) r.put32(w);
    return r;
  }
  // A cursor of a 16 x 16 picture: black and white halves, and one pixel
  // of half alpha when `dithered`.
  uint32_t PictureCursor(bool dithered) {
    const uint32_t picture = Picture(32, argb32_, 16, 16);
    Fill(picture, 0, 0, 0, 0xffff, 0, 0, 8, 16);
    Fill(picture, 0xffff, 0xffff, 0xffff, 0xffff, 8, 0, 8, 16);
    if (dithered) Fill(picture, 0x8000, 0x8000, 0x8000, 0x8000, 4, 4, 1, 1);
    const uint32_t cid = next_++;
    EXPECT_EQ(ErrorOf(CreateCursor(cid, picture, 8, 8)), Success);
    EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(picture)), Success);
    return cid;
  }
  Request SetWindowCursor(uint32_t window, uint32_t cursor) {
    return c().request(X_ChangeWindowAttributes).put32(window).put32(CWCursor).put32(cursor);
  }
  Request FreeCursor(uint32_t cursor) { return c().request(X_FreeCursor).put32(cursor); }
  // The last error's value and opcodes.
  void ExpectErrorFields(uint32_t value, uint8_t minor, const char* what) {
    EXPECT_EQ(lastError_.badValue(), value) << what;
    EXPECT_EQ(lastError_.majorOpcode(), ext_.major) << what;
    EXPECT_EQ(lastError_.minorOpcode(), minor) << what;
  }

  void ExpectRepeatingWindowPictureBelowTheScreen(bool framed);

  uint32_t argb32_ = 0, rgb24_ = 0, x8r8g8b8_ = 0;
  int pictureError_ = 0;
  Packet lastError_;
};

TEST_P(CursorWire, CreateCursorChecksInOrder) {
  const uint32_t picture = Picture(32, argb32_, 16, 16);
  const uint32_t missing = next_ + 0x777, foreign = 0x1fffff, cid = next_++;
  const struct {
    const char* what;
    uint32_t cid, picture;
    uint16_t x, y;
    int error;
    uint32_t value;  // for the errors that carry one
  } cases[] = {
      {"ID of another client", foreign, missing, 0, 0, BadIDChoice, foreign},
      {"no picture", cid, missing, 0, 0, pictureError_, missing},
      {"a window as picture", cid, root_, 0, 0, pictureError_, root_},
      {"hot spot right of the image", cid, picture, 17, 0, BadMatch, 0},
      {"hot spot below the image", cid, picture, 0, 17, BadMatch, 0},
      {"hot spot on the far corner", cid, picture, 16, 16, Success, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(CreateCursor(c.cid, c.picture, c.x, c.y)), c.error) << c.what;
    if (c.error != Success && c.error != BadMatch) ExpectErrorFields(c.value, X_RenderCreateCursor, c.what);
  }
  EXPECT_EQ(ErrorOf(CreateCursor(cid, picture, 0, 0)), BadIDChoice);
  EXPECT_EQ(ErrorOf(FreeCursor(cid)), Success);
}

// Cursors of every kind of picture outlive their pictures and serve as
// window cursors: two colours, dithered, and a picture without alpha that
// is composited first.
TEST_P(CursorWire, PictureCursorsOnWindows) {
  const uint32_t twoColour = PictureCursor(false), dithered = PictureCursor(true);
  const uint32_t opaque = Picture(24, rgb24_, 20, 7);
  Fill(opaque, 0xffff, 0, 0, 0xffff, 0, 0, 10, 7);
  const uint32_t fromOpaque = next_++;
  EXPECT_EQ(ErrorOf(CreateCursor(fromOpaque, opaque, 20, 7)), Success);
  for (uint32_t cursor : {twoColour, dithered, fromOpaque}) {
    EXPECT_EQ(ErrorOf(SetWindowCursor(root_, cursor)), Success);
    EXPECT_EQ(ErrorOf(FreeCursor(cursor)), Success);
  }
  EXPECT_EQ(ErrorOf(SetWindowCursor(root_, None)), Success);
}

TEST_P(CursorWire, CreateAnimCursorChecksInOrder) {
  const uint32_t frame = PictureCursor(false);
  const uint32_t anim = next_++;
  ASSERT_EQ(ErrorOf(CreateAnimCursor(anim, {frame, 10})), Success);
  const uint32_t missing = next_ + 0x777, foreign = 0x1fffff, cid = next_++;
  const struct {
    const char* what;
    uint32_t cid;
    std::vector<uint32_t> words;
    int error;
    uint32_t value;  // for the errors that carry one
  } cases[] = {
      {"ID of another client", foreign, {}, BadIDChoice, foreign},
      {"no frame", cid, {}, BadLength, 0},
      {"half a frame", cid, {frame}, BadLength, 0},
      {"a frame and a half", cid, {frame, 10, frame}, BadLength, 0},
      {"no such cursor", cid, {frame, 10, missing, 10}, BadCursor, missing},
      {"an animated frame", cid, {frame, 10, anim, 10}, BadMatch, 0},
      {"two frames", cid, {frame, 10, frame, 20}, Success, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(CreateAnimCursor(c.cid, c.words)), c.error) << c.what;
    if (c.value) ExpectErrorFields(c.value, X_RenderCreateAnimCursor, c.what);
  }
  for (uint32_t cursor : {frame, anim, cid}) EXPECT_EQ(ErrorOf(FreeCursor(cursor)), Success);
}

// The pointer over a window whose cursor is animated: the server shows the
// frames while it waits, across windows of the same cursor, and lets the
// frames go only with the last holder of the animated cursor.
TEST_P(CursorWire, AnimatedCursorUnderThePointer) {
  const uint32_t a = PictureCursor(false), b = PictureCursor(true), anim = next_++;
  ASSERT_EQ(ErrorOf(CreateAnimCursor(anim, {a, 1, b, 2})), Success);
  // The frames may go at once: the animated cursor holds them.
  EXPECT_EQ(ErrorOf(FreeCursor(a)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(b)), Success);
  const uint32_t windows[2] = {next_++, next_++};
  for (int i = 0; i < 2; i++) {
    Request create = c().request(X_CreateWindow, 0).put32(windows[i]).put32(root_);
    create.put16(static_cast<uint16_t>(i * 100)).put16(0).put16(100).put16(100).put16(0).put16(InputOutput);
    ASSERT_EQ(ErrorOf(create.put32(0).put32(CWCursor).put32(anim)), Success);
    ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(windows[i])), Success);
  }
  EXPECT_EQ(ErrorOf(FreeCursor(anim)), Success);
  for (int16_t x : {50, 150, 60, 2000}) {
    Request warp = c().request(X_WarpPointer).put32(None).put32(root_).put16(0).put16(0).put16(0).put16(0);
    EXPECT_EQ(ErrorOf(warp.put16(static_cast<uint16_t>(x)).put16(50)), Success);
    usleep(5000);  // frames are due every millisecond or two meanwhile
    EXPECT_EQ(ErrorOf(c().request(X_GetInputFocus)), Success);
  }
  Request warp = c().request(X_WarpPointer).put32(None).put32(root_).put16(0).put16(0).put16(0).put16(0);
  EXPECT_EQ(ErrorOf(warp.put16(50).put16(50)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(windows[1])), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(windows[0])), Success);
  usleep(5000);
  EXPECT_EQ(ErrorOf(c().request(X_GetInputFocus)), Success);
}

// A cursor made from a repeating picture on a window partly below the
// screen, unmapped and then mapped: the cursor holds the window's pixels
// and is transparent everywhere else, never the bytes past the screen's
// pixels. An unmapped window has none; on the screen a mapped one has none
// below the screen's edge, while a rootless window's frame (framed) holds
// all of it. The image is read back as any client
// may, through GetCursorImage while a grab shows the cursor.
void CursorWire::ExpectRepeatingWindowPictureBelowTheScreen(bool framed) {
  const int seq = c().send(c().request(X_QueryExtension).put16(6).put16(0).putString("XFIXES").pad());
  Packet ext = c().readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(ext.isReply());
  ASSERT_EQ(ext.card8(8), 1) << "XFIXES is present";
  const uint8_t fixes = ext.card8(9);
  Packet version = c().readReplyOrError(static_cast<uint16_t>(c().send(c().request(fixes, 0).put32(4).put32(0))));
  ASSERT_TRUE(version.isReply());

  ASSERT_NE(x8r8g8b8_, 0u);
  constexpr int width = 111, height = 88, onScreen = 68;
  constexpr uint32_t back = 0x3366cc;
  const int top = setup_.roots[0].height - onScreen;
  const uint32_t window = next_++;
  Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(239);
  create.put16(static_cast<uint16_t>(top)).put16(width).put16(height).put16(0).put16(InputOutput).put32(0);
  create.put32(CWBackPixel | CWOverrideRedirect);
  ASSERT_EQ(ErrorOf(create.put32(back).put32(1)), Success);
  const uint32_t picture = next_++;
  ASSERT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(picture).put32(window).put32(x8r8g8b8_).put32(CPRepeat)
                        .put32(PictRepeatNormal)),
            Success);
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "unmapped");
    if (mapped) { ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success); }
    const uint32_t cursor = next_++;
    ASSERT_EQ(ErrorOf(CreateCursor(cursor, picture, 0, 0)), Success);
    Request grab = c().request(X_GrabPointer, 0).put32(root_).put16(0).put8(GrabModeAsync).put8(GrabModeAsync);
    Packet grabbed = c().readReplyOrError(static_cast<uint16_t>(c().send(grab.put32(None).put32(cursor).put32(0))));
    ASSERT_TRUE(grabbed.isReply());
    ASSERT_EQ(grabbed.card8(1), GrabSuccess);
    Packet image = c().readReplyOrError(static_cast<uint16_t>(c().send(c().request(fixes, 4))));
    EXPECT_EQ(ErrorOf(c().request(X_UngrabPointer).put32(0)), Success);
    ASSERT_TRUE(image.isReply());
    ASSERT_EQ(image.card16(12), width);
    ASSERT_EQ(image.card16(14), height);
    int wrong = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const uint32_t want = mapped && (framed || y < onScreen) ? 0xff000000u | back : 0;
        const uint32_t got = image.card32(32 + 4 * static_cast<size_t>(y * width + x));
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << ", want " << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ErrorOf(FreeCursor(cursor)), Success);
  }
  EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(picture)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(window)), Success);
}

TEST_P(CursorWire, RepeatingWindowPictureBelowTheScreen) { ExpectRepeatingWindowPictureBelowTheScreen(false); }

// The same requests in the rootless mode, where windows draw into frames.
class CursorWireRootless : public CursorWire {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "-rootless";
    StartSharedServer(options);
  }
};

TEST_P(CursorWireRootless, RepeatingWindowPictureBelowTheScreen) {
  ExpectRepeatingWindowPictureBelowTheScreen(true);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, CursorWireRootless, kBothByteOrders, ByteOrderName);

INSTANTIATE_TEST_SUITE_P(BothByteOrders, CursorWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest

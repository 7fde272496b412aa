// A picture drawn across the seam of two headless screens joined by
// XINERAMA, read back by the stock xwd client: it equals, pixel for pixel,
// the same picture drawn on one screen as wide as both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"
#include "support/xwd_dump.h"
#include "xinerama/combined_screens.h"

namespace hwtest {
namespace {

constexpr uint32_t kForeground = 1u << 2, kBackground = 1u << 3, kLineWidth = 1u << 4, kFont = 1u << 14;
constexpr int kBandHeight = 300;  // the rows the picture covers

uint32_t Be32(const std::string& bytes, size_t field) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * field;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The picture: rectangles, lines, text, an image and an arc, most of them
// over x 1024. Every request must succeed.
void DrawPicture(RawClient& c, const SetupInfo& setup) {
  const uint32_t root = setup.roots[0].root, gc = setup.ridBase + 1, font = setup.ridBase + 2;
  const bool lsb = setup.imageByteOrder == 0;
  auto ok = [&](const Request& r, const char* what) { EXPECT_EQ(c.errorOf(r.encode()), Success) << what; };
  auto colour = [&](uint32_t pixel) { ok(c.request(X_ChangeGC).put32(gc).put32(kForeground).put32(pixel), "colour"); };
  auto fill = [&](int x, int y, int w, int h) {
    ok(c.request(X_PolyFillRectangle).put32(root).put32(gc).put16(static_cast<uint16_t>(x))
           .put16(static_cast<uint16_t>(y)).put16(static_cast<uint16_t>(w)).put16(static_cast<uint16_t>(h)),
       "fill");
  };
  const std::string name = "fixed";
  ok(c.request(X_OpenFont).put32(font).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad(),
     "font");
  ok(c.request(X_CreateGC).put32(gc).put32(root).put32(kForeground | kBackground | kFont).put32(0x202020)
         .put32(0x000040).put32(font),
     "gc");
  fill(0, 0, 2048, kBandHeight);
  colour(0xE02020);
  fill(1000, 10, 48, 30);
  colour(0x20E020);
  fill(1020, 50, 10, 10);
  colour(0xFFFFFF);
  ok(c.request(X_PolyRectangle).put32(root).put32(gc).put16(990).put16(70).put16(60).put16(20), "rectangle");
  colour(0x4060FF);
  ok(c.request(X_PolyLine, 0).put32(root).put32(gc).put16(900).put16(100).put16(1150).put16(140).put16(1010)
         .put16(95),
     "line");
  ok(c.request(X_ChangeGC).put32(gc).put32(kLineWidth).put32(5), "wide");
  ok(c.request(X_PolySegment).put32(root).put32(gc).put16(950).put16(150).put16(1100).put16(125), "segment");
  colour(0xFFFF80);
  ok(c.request(X_PolyText8).put32(root).put32(gc).put16(1000).put16(180).put8(15).put8(0).putString("Across the seam")
         .pad(),
     "text");
  ok(c.request(X_ImageText8, 11).put32(root).put32(gc).put16(990).put16(200).putString("image text!").pad(),
     "image text");
  Request image = c.request(X_PutImage, 2).put32(root).put32(gc).put16(64).put16(16).put16(992).put16(220).put8(0)
                      .put8(24).put16(0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 64; x++) {
      const uint8_t r = static_cast<uint8_t>(x * 4), g = static_cast<uint8_t>(y * 16), b = static_cast<uint8_t>(x ^ y);
      if (lsb)
        image.put8(b).put8(g).put8(r).put8(0);
      else
        image.put8(0).put8(r).put8(g).put8(b);
    }
  ok(image, "image");
  colour(0xA0A0A0);
  ok(c.request(X_PolyFillArc).put32(root).put32(gc).put16(1004).put16(240).put16(40).put16(40).put16(0)
         .put16(360 * 64),
     "arc");
}

// xwd's dump of the root after the picture was drawn on a server started
// with the given screens; `before` runs on the drawing client first.
std::string DumpAfterDrawing(std::vector<std::string> args, SetupInfo* setup,
                             const std::function<void(RawClient&)>& before) {
  ServerOptions options;
  options.args = std::move(args);
  ServerHarness server(options);
  EXPECT_TRUE(server.start()) << server.serverOutput();
  if (!server.running()) return {};
  RawClient c;
  EXPECT_TRUE(c.connectDisplay(server.display()) && c.handshake(setup)) << c.error();
  DrawPicture(c, *setup);
  if (before) before(c);
  CommandOptions command;
  command.timeoutMs = 60000;
  CommandResult r = server.run({"xwd", "-root", "-silent"}, command);
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  c.close();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  return r.out;
}

// The width the root's geometry reports: xwd dumps that much of it.
int RootGeometryWidth(RawClient& c, uint32_t root) {
  const int seq = c.send(c.request(X_GetGeometry).put32(root));
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  EXPECT_TRUE(p.isReply());
  return p.card16(16);
}

TEST(DrawXwd, TheRootOverBothScreensShowsWhatWasDrawnAcrossTheSeam) {
  SetupInfo joined, single;
  int geometryWidth = 0;
  const std::string dump =
      DumpAfterDrawing(CombinedScreens().args, &joined,
                       [&](RawClient& c) { geometryWidth = RootGeometryWidth(c, joined.roots[0].root); });
  const std::string reference = DumpAfterDrawing({"-headless-screens", "2048x768+0+0"}, &single, {});
  ASSERT_EQ(joined.roots.size(), 1u);
  ASSERT_EQ(joined.roots[0].width, 2048);

  // The header, read here: ZPixmap of depth 24, as wide as the root's
  // geometry says, as high as the root.
  ASSERT_GE(dump.size(), 100u);
  EXPECT_EQ(Be32(dump, 1), 7u) << "version";
  EXPECT_EQ(Be32(dump, 2), 2u) << "ZPixmap";
  EXPECT_EQ(Be32(dump, 3), 24u) << "depth";
  EXPECT_EQ(Be32(dump, 4), static_cast<uint32_t>(geometryWidth)) << "width";
  EXPECT_EQ(Be32(dump, 5), 768u) << "height";

  XwdDump got, want;
  ASSERT_TRUE(got.Parse(dump));
  ASSERT_TRUE(want.Parse(reference));
  ASSERT_EQ(want.width(), 2048);
  ASSERT_LE(got.width(), 2048);
  int wrong = 0;
  for (int y = 0; y < kBandHeight; y++)
    for (int x = 0; x < got.width(); x++)
      if (got.Pixel(x, y) != want.Pixel(x, y) && wrong++ < 8) {
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got.Pixel(x, y) << " should be "
                      << want.Pixel(x, y);
      }
  EXPECT_EQ(wrong, 0);

  // And the picture is there: the rectangle, the image and the text.
  EXPECT_EQ(got.Pixel(1000, 10), 0xE02020u);
  EXPECT_EQ(got.Pixel(992, 221), 16u << 8 | 1u);
  long text = 0;
  for (int x = 1000; x < std::min(1100, got.width()); x++)
    for (int y = 168; y < 183; y++) text += got.Pixel(x, y) == 0xFFFF80u;
  EXPECT_GT(text, 10);
  ASSERT_EQ(got.width(), 2048) << "the dump covers the combined root";
  EXPECT_EQ(got.Pixel(1047, 39), 0xE02020u);
  EXPECT_EQ(got.Pixel(1048, 39), 0x202020u);
  for (int x : {31, 32, 63}) EXPECT_EQ(got.Pixel(992 + x, 221), uint32_t(x * 4) << 16 | 16u << 8 | (x ^ 1)) << x;
}

}  // namespace
}  // namespace hwtest

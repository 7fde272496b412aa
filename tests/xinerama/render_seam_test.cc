// RENDER drawing across the seam of two screens joined side by side must
// look exactly as the same drawing on one screen as wide as both: filled
// rectangles, composites with and without a mask, trapezoids, triangles,
// strips, fans and glyph strings of each ID size, all on the root's picture,
// with solid fills and gradients as sources and masks, from clients of
// either byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "xinerama/render_fixture.h"

namespace hwtest {
namespace {

// The box read back: both sides of the seam at x 1024.
constexpr int kBoxX = 896, kBoxY = 0, kBoxW = 256, kBoxH = 392;
constexpr uint16_t kGlyphW = 8, kGlyphH = 10;

// An 8 x 10 glyph of 8-bit alpha, a different pattern for each ID.
std::vector<uint8_t> GlyphImage(uint32_t id) {
  std::vector<uint8_t> image;
  for (int y = 0; y < kGlyphH; y++)
    for (int x = 0; x < kGlyphW; x++) {
      const int v = (x * 37 + y * 23 + static_cast<int>(id) * 50) % 256;
      image.push_back(static_cast<uint8_t>((x + y + static_cast<int>(id)) % 3 == 0 ? 0 : v));
    }
  return image;
}

// One glyph run of 8-bit IDs (or 16 or 32), padded to 4 bytes.
void PutRun(Request& r, int idBytes, int dx, int dy, const std::vector<uint32_t>& ids) {
  r.put8(static_cast<uint8_t>(ids.size())).put8(0).put16(0).put16(static_cast<uint16_t>(dx)).put16(
      static_cast<uint16_t>(dy));
  for (uint32_t id : ids) {
    if (idBytes == 1) r.put8(static_cast<uint8_t>(id));
    if (idBytes == 2) r.put16(static_cast<uint16_t>(id));
    if (idBytes == 4) r.put32(id);
  }
  r.pad();
}

// Draws the scene on the root's picture through the client; every request
// must succeed.
void DrawScene(RawClient& c, uint32_t root, uint32_t firstId) {
  RenderClient render(c);
  ASSERT_TRUE(render.Open());
  const uint32_t picture = firstId, glyphs = firstId + 1;
  std::vector<std::pair<std::string, Request>> steps;
  auto step = [&](std::string what, Request r) { steps.emplace_back(std::move(what), std::move(r)); };

  // The pointer's software cursor stays out of the box read back.
  step("pointer away", c.request(X_WarpPointer).put32(0).put32(root).put32(0).put32(0).put16(100).put16(700));
  step("picture on the root", render.CreatePicture(picture, root, render.rgb24()));
  step("background", render.Fill(PictOpSrc, picture, {0x2000, 0x3000, 0x4000, 0xffff}, {{0, 0, 2048, 400}}));
  step("uniform source band", render.Fill(PictOpSrc, picture, {0xffff, 0xc000, 0x1000, 0xffff}, {{0, 280, 2048, 50}}));
  for (int i = 0; i < 52; i++) {
    const auto v = static_cast<uint16_t>(i);
    step("stripe", render.Fill(PictOpSrc, picture,
                               {static_cast<uint16_t>(v * 1237), static_cast<uint16_t>(v * 4021),
                                static_cast<uint16_t>(v * 733), 0xffff},
                               {{kBoxX + 5 * i, 240, 5, 30}}));
  }
  step("translucent rectangles", render.Fill(PictOpOver, picture, {0x8000, 0, 0, 0x8000},
                                             {{1000, 8, 60, 20}, {1020, 30, 8, 8}, {1100, 30, 20, 20},
                                              {960, 30, 20, 20}}));
  // The sources lie in the same columns as the destinations: a column of
  // the combined screen lies on one screen.
  step("composite", render.Composite(PictOpAdd, picture, 0, picture, {990, 240, 0, 0, 990, 60, 70, 20}));
  step("composite with a mask", render.Composite(PictOpOver, picture, picture, picture,
                                                 {990, 245, 990, 250, 990, 85, 70, 10}));
  step("composite at x 1100", render.Composite(PictOpSrc, picture, 0, picture, {1100, 250, 0, 0, 1100, 60, 30, 30}));
  step("trapezoid", render.Shapes(X_RenderTrapezoids, PictOpOver, picture, picture, render.a8(), 0, 280,
                                  {100.25, 140.75, 1000.5, 100, 1010.3, 141, 1040.6, 100, 1060.1, 141}));
  step("triangles", render.Shapes(X_RenderTriangles, PictOpOver, picture, picture, render.a8(), 0, 280,
                                  {1010, 150, 1050, 160.5, 1015.7, 175, 1030.2, 150.5, 1070, 152, 1060, 176}));
  step("strip", render.Shapes(X_RenderTriStrip, PictOpOver, picture, picture, render.a8(), 0, 280,
                              {1000, 180, 1005, 200, 1030.5, 182, 1040, 205.25, 1060, 185}));
  step("fan", render.Shapes(X_RenderTriFan, PictOpOver, picture, picture, 0, 0, 280,
                            {1024, 220, 1000, 210, 1010.5, 235, 1040, 238, 1050.75, 212}));

  step("glyph set", render.Render(X_RenderCreateGlyphSet).put32(glyphs).put32(render.a8()));
  Request add = render.Render(X_RenderAddGlyphs).put32(glyphs).put32(4);
  for (uint32_t id = 1; id <= 4; id++) add.put32(id);
  for (uint32_t id = 1; id <= 4; id++) add.put16(kGlyphW).put16(kGlyphH).put16(0).put16(8).put16(9).put16(0);
  for (uint32_t id = 1; id <= 4; id++) {
    const std::vector<uint8_t> image = GlyphImage(id);
    add.putBytes(image.data(), image.size());
  }
  step("glyphs", add);
  Request text8 = render.Glyphs(X_RenderCompositeGlyphs8, PictOpOver, picture, picture, 0, glyphs, 990, 300);
  PutRun(text8, 1, 990, 352, {1, 2, 3, 4, 1, 2, 3, 4, 2, 3});
  step("8-bit glyph string", text8);
  Request text16 = render.Glyphs(X_RenderCompositeGlyphs16, PictOpOver, picture, picture, render.a8(), glyphs, 985, 300);
  PutRun(text16, 2, 985, 366, {4, 3, 2, 1, 4});
  PutRun(text16, 2, 3, 2, {1, 1, 2, 2, 3});
  step("16-bit glyph string through a mask", text16);
  // The string starts by naming its glyph set: the first run places it.
  Request text32 = render.Glyphs(X_RenderCompositeGlyphs32, PictOpAdd, picture, picture, 0, glyphs, 1001, 300);
  text32.put8(GlyphEltSwitchSet).put8(0).put16(0).put16(7).put16(7).put32(glyphs);
  PutRun(text32, 4, 1001, 382, {2, 4, 2, 4, 1, 3});
  step("32-bit glyph string after a set switch", text32);

  for (const auto& [what, r] : steps) ASSERT_EQ(render.ErrorOf(r), Success) << what;
}

// Solid fills and gradients (which belong to no screen) as sources and
// masks of composites, trapezoids and glyph strings across the seam; each
// is freed once, after which its ID names nothing.
void DrawSourceScene(RawClient& c, uint32_t root, uint32_t firstId) {
  RenderClient render(c);
  ASSERT_TRUE(render.Open());
  const uint32_t picture = firstId, glyphs = firstId + 1, solid = firstId + 2, linear = firstId + 3,
                 radial = firstId + 4, conical = firstId + 5;
  std::vector<std::pair<std::string, Request>> steps;
  auto step = [&](std::string what, Request r) { steps.emplace_back(std::move(what), std::move(r)); };
  // Stops at 0, 0.4 and 1 with their (not premultiplied) colours.
  auto stops = [&](Request r) {
    r.put32(3);
    for (double at : {0.0, 0.4, 1.0}) r.put32(Fixed(at));
    r.put16(0xffff).put16(0).put16(0).put16(0xffff);
    r.put16(0x2000).put16(0xe000).put16(0x4000).put16(0x8000);
    r.put16(0).put16(0x3000).put16(0xffff).put16(0xffff);
    return r;
  };

  step("pointer away", c.request(X_WarpPointer).put32(0).put32(root).put32(0).put32(0).put16(100).put16(700));
  step("picture on the root", render.CreatePicture(picture, root, render.rgb24()));
  step("background", render.Fill(PictOpSrc, picture, {0x2000, 0x3000, 0x4000, 0xffff}, {{0, 0, 2048, 400}}));
  step("solid fill", render.Render(X_RenderCreateSolidFill).put32(solid).put16(0x6000).put16(0x1000).put16(0x3000)
                         .put16(0x8000));
  step("linear gradient", stops(render.Render(X_RenderCreateLinearGradient).put32(linear).put32(Fixed(930))
                                    .put32(Fixed(10)).put32(Fixed(1110)).put32(Fixed(60))));
  step("radial gradient", stops(render.Render(X_RenderCreateRadialGradient).put32(radial).put32(Fixed(1020))
                                    .put32(Fixed(150)).put32(Fixed(1030)).put32(Fixed(155)).put32(Fixed(5))
                                    .put32(Fixed(90))));
  step("conical gradient", stops(render.Render(X_RenderCreateConicalGradient).put32(conical).put32(Fixed(1024))
                                     .put32(Fixed(250)).put32(Fixed(30))));
  step("solid over", render.Composite(PictOpOver, solid, 0, picture, {0, 0, 0, 0, 990, 10, 70, 20}));
  step("linear as source", render.Composite(PictOpSrc, linear, 0, picture, {900, 40, 0, 0, 900, 40, 240, 40}));
  step("radial as mask", render.Composite(PictOpOver, linear, radial, picture,
                                          {940, 100, 940, 100, 940, 100, 170, 110}));
  step("conical as source", render.Composite(PictOpOver, conical, 0, picture, {960, 215, 0, 0, 960, 215, 130, 70}));
  step("conical masked by solid", render.Composite(PictOpAdd, conical, solid, picture,
                                                   {1000, 200, 0, 0, 1000, 290, 50, 20}));
  step("trapezoid of solid", render.Shapes(X_RenderTrapezoids, PictOpOver, solid, picture, render.a8(), 0, 0,
                                           {310.25, 340.75, 1000.5, 310, 1010.3, 341, 1040.6, 310, 1060.1, 341}));
  step("triangles of linear",
       render.Shapes(X_RenderTriangles, PictOpOver, linear, picture, 0, 1000, 345,
                     {1000, 345, 1050, 350.5, 1015.7, 362, 1030.2, 345.5, 1070, 347, 1060, 364}));
  step("glyph set", render.Render(X_RenderCreateGlyphSet).put32(glyphs).put32(render.a8()));
  Request add = render.Render(X_RenderAddGlyphs).put32(glyphs).put32(2);
  for (uint32_t id = 1; id <= 2; id++) add.put32(id);
  for (uint32_t id = 1; id <= 2; id++) add.put16(kGlyphW).put16(kGlyphH).put16(0).put16(8).put16(9).put16(0);
  for (uint32_t id = 1; id <= 2; id++) {
    const std::vector<uint8_t> image = GlyphImage(id);
    add.putBytes(image.data(), image.size());
  }
  step("glyphs", add);
  Request text = render.Glyphs(X_RenderCompositeGlyphs8, PictOpOver, linear, picture, render.a8(), glyphs, 990, 370);
  PutRun(text, 1, 990, 380, {1, 2, 1, 2, 2, 1, 1, 2, 1, 2});
  step("glyph string of linear", text);
  for (uint32_t source : {solid, linear, radial, conical}) step("free", render.FreePicture(source));
  for (const auto& [what, r] : steps) ASSERT_EQ(render.ErrorOf(r), Success) << what;

  const int badPicture = render.Error(BadPicture);
  for (uint32_t source : {solid, linear, radial, conical}) {
    uint32_t value = 0;
    EXPECT_EQ(render.ErrorOf(render.FreePicture(source), &value), badPicture) << "freed once: " << source;
    EXPECT_EQ(value, source);
    EXPECT_EQ(render.ErrorOf(render.Composite(PictOpOver, source, 0, picture, {0, 0, 0, 0, 1000, 0, 10, 10})),
              badPicture)
        << "no source left: " << source;
  }
}

using DrawFunction = void (*)(RawClient& c, uint32_t root, uint32_t firstId);

// The box's pixels after `draw` on the root, on a server of `options` by a
// client of `order`.
std::vector<uint32_t> DrawnBox(const char* what, const ServerOptions& options, const std::vector<ScreenBox>& screens,
                               ByteOrder order, DrawFunction draw) {
  ServerHarness server(options);
  EXPECT_TRUE(server.start()) << what << server.serverOutput();
  RawClient c(order);
  SetupInfo setup;
  EXPECT_TRUE(c.connectDisplay(server.display()) && c.handshake(&setup)) << what << c.error();
  if (testing::Test::HasFailure()) return {};
  EXPECT_EQ(setup.roots.size(), 1u) << what;
  EXPECT_EQ(setup.roots.at(0).width, 2048) << what;
  draw(c, setup.roots[0].root, setup.ridBase);
  if (testing::Test::HasFatalFailure()) {
    ADD_FAILURE() << what;
    return {};
  }
  RawClient reader(ByteOrder::LSBFirst);
  SetupInfo readerSetup;
  EXPECT_TRUE(reader.connectDisplay(server.display()) && reader.handshake(&readerSetup));
  std::vector<uint32_t> pixels = RootReader(reader, readerSetup, screens).Read(kBoxX, kBoxY, kBoxW, kBoxH);
  EXPECT_EQ(server.stop(), 0) << what << server.serverOutput();
  return pixels;
}

// The scene drawn on the two joined screens equals it on one wide screen,
// and is there on both sides of the seam.
void ExpectSameAcrossTheSeam(ByteOrder order, DrawFunction draw) {
  const std::vector<uint32_t> joined = DrawnBox("two screens joined", DualScreens(true), kDualScreens, order, draw);
  const std::vector<uint32_t> wide = DrawnBox("one wide screen", WideScreen(), {}, order, draw);
  ASSERT_EQ(joined.size(), wide.size());
  ASSERT_EQ(wide.size(), static_cast<size_t>(kBoxW) * kBoxH);

  // The background colour does not cover either half.
  const uint32_t background = wide[0];
  long drawnLeft = 0, drawnRight = 0;
  for (int y = 0; y < kBoxH; y++)
    for (int x = 0; x < kBoxW; x++)
      if (wide[static_cast<size_t>(y) * kBoxW + x] != background) (kBoxX + x < 1024 ? drawnLeft : drawnRight)++;
  EXPECT_GT(drawnLeft, 3000);
  EXPECT_GT(drawnRight, 3000);

  const BoxDifference d = CompareBoxes(joined, "joined", wide, "wide", kBoxX, kBoxY, kBoxW, kBoxH);
  EXPECT_EQ(d.count, 0) << d.first;
}

class RenderSeam : public testing::TestWithParam<ByteOrder> {};

TEST_P(RenderSeam, DrawingAcrossTheSeamMatchesOneWideScreen) { ExpectSameAcrossTheSeam(GetParam(), DrawScene); }

TEST_P(RenderSeam, SourcePicturesAcrossTheSeamMatchOneWideScreen) {
  ExpectSameAcrossTheSeam(GetParam(), DrawSourceScene);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderSeam, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "l" : "B"; });

}  // namespace
}  // namespace hwtest

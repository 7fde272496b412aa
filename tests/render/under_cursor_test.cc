// RENDER drawing into the root under the pointer's software cursor must
// stay drawn: composites, trapezoids, triangles, strips, fans and glyph
// strings over the cursor read back exactly as the same drawing with the
// pointer elsewhere, from clients of either byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "xinerama/render_fixture.h"

namespace hwtest {
namespace {

// The box drawn in and read back, and the two places of the pointer: in
// the middle of the box, and far from it.
constexpr int kBoxX = 100, kBoxY = 100, kBoxW = 120, kBoxH = 100;
constexpr int kOverX = 160, kOverY = 150, kAwayX = 900, kAwayY = 700;
constexpr uint16_t kGlyphW = 8, kGlyphH = 10;

// What one step of the scene drew, and the box's pixels after it.
struct Drawn {
  std::string what;
  std::vector<uint32_t> pixels;
};

// The box after each step of the scene, drawn with the pointer at (px, py).
std::vector<Drawn> DrawnWithPointerAt(ByteOrder order, int px, int py) {
  ServerHarness server;
  EXPECT_TRUE(server.start()) << server.serverOutput();
  RawClient c(order);
  SetupInfo setup;
  EXPECT_TRUE(c.connectDisplay(server.display()) && c.handshake(&setup)) << c.error();
  if (testing::Test::HasFailure()) return {};
  const uint32_t root = setup.roots.at(0).root;
  RenderClient render(c);
  EXPECT_TRUE(render.Open());
  if (testing::Test::HasFailure()) return {};
  const uint32_t picture = setup.ridBase, solid = picture + 1, linear = picture + 2, pixmap = picture + 3,
                 tile = picture + 4, glyphs = picture + 5;

  // Every step is a round trip and the box is read after it by a second
  // client, so the cursor is put back (over what the step before drew)
  // before the next step draws.
  std::vector<std::pair<std::string, Request>> steps;
  auto step = [&](std::string what, Request r) { steps.emplace_back(std::move(what), std::move(r)); };
  auto over = [&](double x, double y) { return std::vector<double>{x, y}; };
  step("pointer", c.request(X_WarpPointer).put32(0).put32(root).put32(0).put32(0).put16(static_cast<uint16_t>(px))
                      .put16(static_cast<uint16_t>(py)));
  step("picture on the root", render.CreatePicture(picture, root, render.rgb24()));
  step("background", render.Fill(PictOpSrc, picture, {0x2000, 0x3000, 0x4000, 0xffff},
                                 {{kBoxX, kBoxY, kBoxW, kBoxH}}));
  step("solid fill", render.Render(X_RenderCreateSolidFill).put32(solid).put16(0x6000).put16(0x1000)
                         .put16(0x3000).put16(0x8000));
  Request gradient = render.Render(X_RenderCreateLinearGradient).put32(linear).put32(Fixed(130)).put32(Fixed(120))
                         .put32(Fixed(190)).put32(Fixed(180)).put32(2);
  gradient.put32(Fixed(0)).put32(Fixed(1));
  gradient.put16(0xffff).put16(0).put16(0).put16(0xffff).put16(0).put16(0x3000).put16(0xffff).put16(0xc000);
  step("linear gradient", gradient);
  // A pixmap picture as a plain source: a 4 x 4 tile of two colours.
  step("pixmap", c.request(X_CreatePixmap, 24).put32(pixmap).put32(root).put16(4).put16(4));
  step("tile picture", render.Render(X_RenderCreatePicture).put32(tile).put32(pixmap).put32(render.rgb24())
                           .put32(CPRepeat).put32(1));
  step("tile colours", render.Fill(PictOpSrc, tile, {0xffff, 0xffff, 0, 0xffff}, {{0, 0, 4, 4}}));
  step("tile check", render.Fill(PictOpSrc, tile, {0, 0x8000, 0xffff, 0xffff}, {{0, 0, 2, 2}, {2, 2, 2, 2}}));

  step("composite of the tile", render.Composite(PictOpSrc, tile, 0, picture, {0, 0, 0, 0, 140, 130, 40, 40}));
  step("composite of the solid", render.Composite(PictOpOver, solid, 0, picture, {0, 0, 0, 0, 150, 140, 30, 30}));
  step("composite through a mask", render.Composite(PictOpOver, linear, solid, picture,
                                                    {150, 145, 0, 0, 150, 145, 25, 20}));
  step("trapezoid", render.Shapes(X_RenderTrapezoids, PictOpOver, linear, picture, render.a8(), 0, 0,
                                  {135.25, 170.75, 140.5, 135, 145.3, 171, 180.6, 135, 175.1, 171}));
  step("trapezoid without a mask", render.Shapes(X_RenderTrapezoids, PictOpAdd, solid, picture, 0, 0, 0,
                                                 {140, 160, 150, 140, 150, 160, 170, 140, 175, 160}));
  std::vector<double> triangles;
  for (const auto& p : {over(145, 138), over(182, 150.5), over(150.7, 168), over(155, 136), over(170, 137),
                        over(165, 166)})
    triangles.insert(triangles.end(), p.begin(), p.end());
  step("triangles", render.Shapes(X_RenderTriangles, PictOpOver, tile, picture, render.a8(), 0, 0, triangles));
  step("strip", render.Shapes(X_RenderTriStrip, PictOpOver, solid, picture, render.a8(), 0, 0,
                              {142, 140, 147, 165, 160.5, 142, 170, 166.25, 178, 144}));
  step("fan", render.Shapes(X_RenderTriFan, PictOpOver, linear, picture, 0, 0, 0,
                            {160, 150, 140, 138, 150.5, 172, 180, 170, 178.75, 136}));
  step("glyph set", render.Render(X_RenderCreateGlyphSet).put32(glyphs).put32(render.a8()));
  Request add = render.Render(X_RenderAddGlyphs).put32(glyphs).put32(2);
  for (uint32_t id = 1; id <= 2; id++) add.put32(id);
  for (uint32_t id = 1; id <= 2; id++) add.put16(kGlyphW).put16(kGlyphH).put16(0).put16(8).put16(9).put16(0);
  for (uint32_t id = 1; id <= 2; id++)
    for (int y = 0; y < kGlyphH; y++)
      for (int x = 0; x < kGlyphW; x++) add.put8(static_cast<uint8_t>((x * 37 + y * 23 + id * 90) % 256));
  step("glyphs", add);
  for (uint8_t minor : {X_RenderCompositeGlyphs8, X_RenderCompositeGlyphs16}) {
    Request text = render.Glyphs(minor, PictOpOver, solid, picture, minor == X_RenderCompositeGlyphs8 ? 0 : render.a8(),
                                 glyphs, 0, 0);
    text.put8(5).put8(0).put16(0).put16(142).put16(minor == X_RenderCompositeGlyphs8 ? 152 : 160);
    for (uint32_t id : {1, 2, 1, 2, 2}) {
      if (minor == X_RenderCompositeGlyphs8) text.put8(static_cast<uint8_t>(id));
      else text.put16(static_cast<uint16_t>(id));
    }
    text.pad();
    step("glyph string", text);
  }
  RawClient reader(ByteOrder::LSBFirst);
  SetupInfo readerSetup;
  EXPECT_TRUE(reader.connectDisplay(server.display()) && reader.handshake(&readerSetup));
  RootReader box(reader, readerSetup);
  std::vector<Drawn> drawn;
  for (const auto& [what, r] : steps) {
    EXPECT_EQ(render.ErrorOf(r), Success) << what;
    drawn.push_back({what, box.Read(kBoxX, kBoxY, kBoxW, kBoxH)});
  }
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  return drawn;
}

class RenderUnderCursor : public testing::TestWithParam<ByteOrder> {};

TEST_P(RenderUnderCursor, DrawingUnderThePointerMatchesDrawingAwayFromIt) {
  const std::vector<Drawn> under = DrawnWithPointerAt(GetParam(), kOverX, kOverY);
  const std::vector<Drawn> away = DrawnWithPointerAt(GetParam(), kAwayX, kAwayY);
  ASSERT_FALSE(under.empty());
  ASSERT_EQ(away.size(), under.size());
  for (size_t step = 0; step < under.size(); step++) {
    const std::vector<uint32_t>& a = under[step].pixels;
    const std::vector<uint32_t>& b = away[step].pixels;
    ASSERT_EQ(a.size(), static_cast<size_t>(kBoxW) * kBoxH);
    ASSERT_EQ(b.size(), a.size());
    const BoxDifference d = CompareBoxes(a, "under the pointer", b, "away", kBoxX, kBoxY, kBoxW, kBoxH);
    EXPECT_EQ(d.count, 0) << "after " << under[step].what << ": " << d.first;
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderUnderCursor, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const auto& info) { return info.param == ByteOrder::LSBFirst ? "l" : "B"; });

}  // namespace
}  // namespace hwtest

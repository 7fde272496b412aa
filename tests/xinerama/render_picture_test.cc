// RENDER pictures on the root of the combined screen of two screens side
// by side, from raw clients of either byte order: a picture lives on both
// screens from its creation to its freeing, drawing at a combined x lands
// on the screen holding it, a creation that fails on a later screen leaves
// nothing behind, and every replayed request answers its errors. Solid
// fills and gradients are one picture for both screens.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"
#include "support/ready_signals.h"
#include "xinerama/render_fixture.h"

namespace hwtest {
namespace {

constexpr int kPictFormat = 0, kPicture = 1, kGlyphSet = 3;
constexpr uint8_t kQueryClientResources = 2;

class RenderRootWire : public RawWireSuite {
 protected:
  RenderRootWire() : RawWireSuite("RENDER") {}
  static void SetUpTestSuite() { StartSharedServer(DualScreens(true)); }

  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    render_ = std::make_unique<RenderClient>(c());
    ASSERT_TRUE(render_->Open());
    xres_ = Extension("X-Resource").major;
    ASSERT_NE(xres_, 0);
    reader_ = std::make_unique<RootReader>(c(), setup_, kDualScreens);
  }

  RenderClient& R() { return *render_; }
  int Pict(int code) const { return render_->Error(code); }

  uint32_t RootPicture() {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(R().CreatePicture(id, root_, R().rgb24())), Success);
    return id;
  }

  // All resources of this client, of every type, as X-Resource counts them.
  long Resources() {
    Packet p = Ask(c().request(xres_, kQueryClientResources).put32(setup_.ridBase));
    EXPECT_TRUE(p.isReply());
    long total = 0;
    for (uint32_t i = 0; i < p.card32(8); i++) total += p.card32(32 + 8 * i + 4);
    return total;
  }

  uint32_t Pixel(int x, int y) { return reader_->Pixel(x, y); }

  std::unique_ptr<RenderClient> render_;
  uint8_t xres_ = 0;
  std::unique_ptr<RootReader> reader_;
};

TEST_P(RenderRootWire, APictureLivesOnBothScreensUntilFreed) {
  const long before = Resources();
  const uint32_t picture = RootPicture();
  EXPECT_GT(Resources(), before + 1) << "a picture on each screen, and the logical one";

  // Changes go to every screen; their errors come from the screens.
  EXPECT_EQ(ErrorOf(R().Render(X_RenderChangePicture).put32(picture).put32(CPSubwindowMode).put32(1)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(R().Render(X_RenderChangePicture).put32(picture).put32(CPSubwindowMode).put32(5), &value),
            BadValue);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(ErrorOf(R().Render(X_RenderSetPictureClipRectangles).put32(picture).put16(0).put16(0)
                        .put16(0).put16(0).put16(2048).put16(768)),
            Success);
  Request identity = R().Render(X_RenderSetPictureTransform).put32(picture);
  for (int i = 0; i < 9; i++) identity.put32(i % 4 == 0 ? 0x10000 : 0);
  EXPECT_EQ(ErrorOf(identity), Success);
  EXPECT_EQ(ErrorOf(R().Render(X_RenderSetPictureFilter).put32(picture).put16(7).put16(0).putString("nearest").pad()),
            Success);
  EXPECT_EQ(ErrorOf(R().Render(X_RenderSetPictureFilter).put32(picture).put16(5).put16(0).putString("vague").pad()),
            BadName);

  // Drawn at combined x 1100: x 76 of the second screen.
  for (uint32_t colour : {0x0000ffu, 0xff0000u}) {
    const auto channel = [&](int shift) { return static_cast<uint16_t>((colour >> shift & 0xff) * 0x101); };
    EXPECT_EQ(ErrorOf(R().Fill(PictOpSrc, picture, {channel(16), channel(8), channel(0), 0xffff}, {{1100, 10, 4, 4}})),
              Success);
    EXPECT_EQ(Pixel(1100, 10), colour);
  }
  EXPECT_EQ(ErrorOf(R().Fill(PictOpSrc, picture, {0, 0, 0, 0xffff}, {{1200, 20, 4, 4}})), Success);
  EXPECT_EQ(ErrorOf(R().Composite(PictOpSrc, picture, 0, picture, {1100, 10, 0, 0, 1200, 20, 4, 4})), Success);
  EXPECT_EQ(Pixel(1203, 23), 0xff0000u);

  EXPECT_EQ(ErrorOf(R().FreePicture(picture)), Success);
  EXPECT_EQ(Resources(), before) << "every screen's picture went with the logical one";
  EXPECT_EQ(ErrorOf(R().FreePicture(picture), &value), Pict(kPicture));
  EXPECT_EQ(value, picture);
  EXPECT_EQ(ErrorOf(R().Render(X_RenderChangePicture).put32(picture).put32(0), &value), Pict(kPicture));
  EXPECT_EQ(value, picture);
}

TEST_P(RenderRootWire, ACreationThatFailsLeavesNoPictureBehind) {
  const uint32_t taken = RootPicture();
  const long made = Resources();
  const uint32_t fresh = NewId();
  const uint32_t noDrawable = NewId(), noFormat = NewId();
  struct Case {
    const char* what;
    Request request;
    int error;
    uint32_t value;
  };
  const Case cases[] = {
      // Screen 1 runs first and succeeds; screen 0 then refuses the ID.
      {"an ID in use", R().CreatePicture(taken, root_, R().rgb24()), BadIDChoice, taken},
      {"an ID not the client's", R().CreatePicture(0, root_, R().rgb24()), BadIDChoice, 0},
      {"a format of another depth", R().CreatePicture(fresh, root_, R().a8()), BadMatch, 0},
      {"no drawable", R().CreatePicture(fresh, noDrawable, R().rgb24()), BadDrawable, noDrawable},
      {"no format", R().CreatePicture(fresh, root_, noFormat), Pict(kPictFormat), noFormat},
      {"a value list too short", R().Render(X_RenderCreatePicture).put32(fresh).put32(root_).put32(R().rgb24())
                                     .put32(CPRepeat), BadLength, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c.request, &value), c.error) << c.what;
    if (c.error != BadMatch && c.error != BadLength) {
      EXPECT_EQ(value, c.value) << c.what;
    }
    EXPECT_EQ(Resources(), made) << c.what;
  }
  EXPECT_EQ(ErrorOf(R().FreePicture(fresh)), Pict(kPicture)) << "no logical picture was left";
  // The picture whose ID was in use is untouched, and the fresh ID is free.
  EXPECT_EQ(ErrorOf(R().Fill(PictOpSrc, taken, {0, 0xffff, 0, 0xffff}, {{1500, 100, 2, 2}})), Success);
  EXPECT_EQ(Pixel(1501, 101), 0x00ff00u);
  EXPECT_EQ(ErrorOf(R().CreatePicture(fresh, root_, R().rgb24())), Success);
  EXPECT_EQ(ErrorOf(R().FreePicture(fresh)), Success);
  EXPECT_EQ(ErrorOf(R().FreePicture(taken)), Success);
}

// A solid fill or gradient belongs to no screen: one picture (and its
// logical record) that both screens draw from, changed and freed once; a
// refused creation leaves nothing.
TEST_P(RenderRootWire, ASourcePictureIsOnePictureForBothScreens) {
  const uint32_t picture = RootPicture();
  const long before = Resources();
  const uint32_t solid = NewId(), linear = NewId();
  EXPECT_EQ(ErrorOf(R().Render(X_RenderCreateSolidFill).put32(solid).put16(0xffff).put16(0).put16(0).put16(0xffff)),
            Success);
  EXPECT_EQ(Resources(), before + 2) << "one picture and its logical record";
  EXPECT_EQ(ErrorOf(R().Render(X_RenderChangePicture).put32(solid).put32(CPRepeat).put32(1)), Success);
  // Over the seam at combined x 1024.
  EXPECT_EQ(ErrorOf(R().Composite(PictOpSrc, solid, 0, picture, {0, 0, 0, 0, 1020, 40, 8, 4})), Success);
  EXPECT_EQ(Pixel(1021, 41), 0xff0000u);
  EXPECT_EQ(Pixel(1026, 42), 0xff0000u);

  auto gradient = [&](uint32_t id, double x2) {
    return R().Render(X_RenderCreateLinearGradient).put32(id).put32(Fixed(0)).put32(Fixed(0)).put32(Fixed(x2))
        .put32(Fixed(0)).put32(1).put32(Fixed(0)).put16(0).put16(0).put16(0xffff).put16(0xffff);
  };
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(gradient(linear, 0)), BadValue) << "two equal points";
  EXPECT_EQ(ErrorOf(gradient(solid, 10), &value), BadIDChoice);
  EXPECT_EQ(value, solid);
  EXPECT_EQ(Resources(), before + 2) << "refused creations leave nothing";
  EXPECT_EQ(ErrorOf(gradient(linear, 10)), Success);
  EXPECT_EQ(ErrorOf(R().Composite(PictOpSrc, solid, linear, picture, {0, 0, 0, 0, 1022, 50, 4, 2})), Success);
  EXPECT_EQ(Pixel(1023, 50), 0xff0000u);
  EXPECT_EQ(Pixel(1025, 51), 0xff0000u);

  for (uint32_t source : {solid, linear}) {
    EXPECT_EQ(ErrorOf(R().FreePicture(source)), Success);
    EXPECT_EQ(ErrorOf(R().FreePicture(source), &value), Pict(kPicture));
    EXPECT_EQ(value, source);
  }
  EXPECT_EQ(Resources(), before);
  EXPECT_EQ(ErrorOf(R().FreePicture(picture)), Success);
}

TEST_P(RenderRootWire, ReplayedRequestsAnswerTheirErrors) {
  const uint32_t picture = RootPicture();
  const uint32_t none = NewId();
  const int pic = Pict(kPicture);
  auto shapes = [&](uint8_t minor, uint32_t src, uint32_t dst) {
    return R().Shapes(minor, PictOpOver, src, dst, 0, 0, 0, {1, 1, 2, 2, 3, 1});
  };
  auto glyphs = [&](uint8_t minor, uint32_t src, uint32_t dst, uint32_t set) {
    // One run of one glyph, ID 1 in whichever size.
    return R().Glyphs(minor, PictOpOver, src, dst, 0, set, 0, 0).put8(1).put8(0).put16(0).put32(0).put32(1);
  };
  struct Case {
    const char* what;
    Request request;
    int error;
    uint32_t value;  // checked unless BadLength
  };
  const Case cases[] = {
      {"create, short", R().Render(X_RenderCreatePicture).put32(none).put32(root_).put32(R().rgb24()), BadLength, 0},
      {"change no picture", R().Render(X_RenderChangePicture).put32(none).put32(0), pic, none},
      {"change, short", R().Render(X_RenderChangePicture).put32(picture), BadLength, 0},
      {"clip no picture", R().Render(X_RenderSetPictureClipRectangles).put32(none).put32(0), pic, none},
      {"clip, short", R().Render(X_RenderSetPictureClipRectangles).put32(picture), BadLength, 0},
      {"clip, half a rectangle", R().Render(X_RenderSetPictureClipRectangles).put32(picture).put32(0).put32(0),
       BadLength, 0},
      {"free no picture", R().FreePicture(none), pic, none},
      {"free, long", R().FreePicture(picture).put32(0), BadLength, 0},
      {"composite no source", R().Composite(PictOpOver, none, 0, picture, {0, 0, 0, 0, 0, 0, 1, 1}), pic, none},
      {"composite no mask", R().Composite(PictOpOver, picture, none, picture, {0, 0, 0, 0, 0, 0, 1, 1}), pic, none},
      {"composite no destination", R().Composite(PictOpOver, picture, 0, none, {0, 0, 0, 0, 0, 0, 1, 1}), pic,
       none},
      {"composite, short", R().Composite(PictOpOver, picture, 0, picture, {0, 0, 0, 0, 0, 0}), BadLength, 0},
      {"composite, bad operator", R().Composite(200, picture, 0, picture, {0, 0, 0, 0, 0, 0, 1, 1}), BadValue, 200},
      {"trapezoids no source", shapes(X_RenderTrapezoids, none, picture), pic, none},
      {"triangles no destination", shapes(X_RenderTriangles, picture, none), pic, none},
      {"strip no source", shapes(X_RenderTriStrip, none, picture), pic, none},
      {"fan no destination", shapes(X_RenderTriFan, picture, none), pic, none},
      {"trapezoids, short", R().Render(X_RenderTrapezoids).put8(PictOpOver).put8(0).put16(0).put32(picture)
                                .put32(picture).put32(0), BadLength, 0},
      {"triangles, bad operator", R().Shapes(X_RenderTriangles, 200, picture, picture, 0, 0, 0, {1, 1, 2, 2, 3, 1}),
       BadValue, 200},
      {"glyphs no source", glyphs(X_RenderCompositeGlyphs8, none, picture, none), pic, none},
      {"glyphs no destination", glyphs(X_RenderCompositeGlyphs16, picture, none, none), pic, none},
      {"glyphs no glyph set", glyphs(X_RenderCompositeGlyphs32, picture, picture, none), Pict(kGlyphSet), none},
      {"glyphs without items draw nothing", R().Glyphs(X_RenderCompositeGlyphs8, PictOpOver, picture, picture, 0,
                                                       none, 0, 0), Success, 0},
      {"glyphs, short", R().Render(X_RenderCompositeGlyphs8).put8(PictOpOver).put8(0).put16(0).put32(picture)
                            .put32(picture).put32(0).put32(0), BadLength, 0},
      {"fill no destination", R().Fill(PictOpSrc, none, {0, 0, 0, 0}, {{0, 0, 1, 1}}), pic, none},
      {"fill, short", R().Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(picture), BadLength,
       0},
      {"fill, bad operator", R().Fill(99, picture, {0, 0, 0, 0}, {{0, 0, 1, 1}}), BadValue, 99},
      {"fill, half a rectangle", R().Fill(PictOpSrc, picture, {0, 0, 0, 0}, {{0, 0}}), BadLength, 0},
      {"transform no picture", R().Render(X_RenderSetPictureTransform).put32(none).put32(0).put32(0).put32(0)
                                   .put32(0).put32(0).put32(0).put32(0).put32(0).put32(0x10000), pic, none},
      {"transform, short", R().Render(X_RenderSetPictureTransform).put32(picture).put32(0).put32(0).put32(0)
                               .put32(0).put32(0).put32(0).put32(0).put32(0), BadLength, 0},
      {"transform, long", R().Render(X_RenderSetPictureTransform).put32(picture).put32(0x10000).put32(0).put32(0)
                              .put32(0).put32(0x10000).put32(0).put32(0).put32(0).put32(0x10000).put32(0),
       BadLength, 0},
      {"filter no picture", R().Render(X_RenderSetPictureFilter).put32(none).put32(0), pic, none},
      {"filter, short", R().Render(X_RenderSetPictureFilter).put32(picture), BadLength, 0},
      {"traps no picture", R().Render(X_RenderAddTraps).put32(none).put32(0), pic, none},
      {"traps, short", R().Render(X_RenderAddTraps).put32(picture), BadLength, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(c.request, &value), c.error) << c.what;
    if (c.error != BadLength && c.error != Success) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
  // The connection still serves, and the picture is whole.
  EXPECT_EQ(ErrorOf(R().FreePicture(picture)), Success);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderRootWire, kBothByteOrders, ByteOrderName);

// Without XINERAMA each screen keeps its own pictures: a solid fill or a
// gradient (made on the first screen) draws on the second screen's root,
// while a picture of the first screen's root does not.
TEST(RenderScreens, SourcePicturesDrawOnEveryScreen) {
  ServerHarness server(DualScreens(false));
  ASSERT_TRUE(server.start()) << server.serverOutput();
  RawClient c;
  SetupInfo setup;
  ASSERT_TRUE(c.connectDisplay(server.display()) && c.handshake(&setup)) << c.error();
  ASSERT_EQ(setup.roots.size(), 2u);
  RenderClient render(c);
  ASSERT_TRUE(render.Open());
  const uint32_t first = setup.ridBase, second = first + 1, solid = first + 2, conical = first + 3;
  ASSERT_EQ(render.ErrorOf(render.CreatePicture(first, setup.roots[0].root, render.rgb24())), Success);
  // The second screen's formats are its own: its root's is the one of its
  // visual, which QueryPictFormats lists under that screen.
  Packet formats = render.Ask(render.Render(X_RenderQueryPictFormats));
  ASSERT_TRUE(formats.isReply());
  const uint32_t nFormats = formats.card32(8), nScreens = formats.card32(12);
  ASSERT_EQ(nScreens, 2u);
  size_t at = 32 + 28 * size_t{nFormats};
  uint32_t secondFormat = 0;
  for (uint32_t s = 0; s < 2; s++) {
    const uint32_t depths = formats.card32(at);
    at += 8;
    for (uint32_t d = 0; d < depths; d++) {
      const uint16_t visuals = formats.card16(at + 2);
      at += 8;
      for (uint16_t v = 0; v < visuals; v++, at += 8)
        if (s == 1 && formats.card32(at) == setup.roots[1].rootVisual) secondFormat = formats.card32(at + 4);
    }
  }
  ASSERT_NE(secondFormat, 0u);
  ASSERT_EQ(render.ErrorOf(render.CreatePicture(second, setup.roots[1].root, secondFormat)), Success);
  ASSERT_EQ(render.ErrorOf(render.Render(X_RenderCreateSolidFill).put32(solid).put16(0).put16(0xffff).put16(0)
                               .put16(0xffff)),
            Success);
  Request gradient = render.Render(X_RenderCreateConicalGradient).put32(conical).put32(Fixed(10)).put32(Fixed(10))
                         .put32(Fixed(0)).put32(1).put32(Fixed(0));
  ASSERT_EQ(render.ErrorOf(gradient.put16(0xffff).put16(0xffff).put16(0).put16(0xffff)), Success);

  EXPECT_EQ(render.ErrorOf(render.Composite(PictOpSrc, solid, 0, second, {0, 0, 0, 0, 10, 10, 4, 4})), Success);
  EXPECT_EQ(render.ErrorOf(render.Composite(PictOpSrc, conical, 0, second, {0, 0, 0, 0, 20, 10, 4, 4})), Success);
  EXPECT_EQ(render.ErrorOf(render.Composite(PictOpSrc, solid, conical, second, {0, 0, 0, 0, 30, 10, 4, 4})), Success);
  EXPECT_EQ(render.ErrorOf(render.Shapes(X_RenderTriangles, PictOpOver, conical, second, 0, 0, 0,
                                         {40, 10, 44, 10, 40, 14})),
            Success);
  const uint32_t screen1Root = setup.roots[1].root;
  auto pixel = [&](int x, int y) {
    const int seq = c.send(c.request(X_GetImage, 2).put32(screen1Root).put16(static_cast<uint16_t>(x))
                               .put16(static_cast<uint16_t>(y)).put16(1).put16(1).put32(0xffffffff));
    Packet image = c.readReplyOrError(static_cast<uint16_t>(seq));
    EXPECT_TRUE(image.isReply());
    if (!image.isReply()) return 0xdeadbeefu;
    // Images come least significant byte first, 32 bits per pixel.
    return image.bytes[32] | image.bytes[33] << 8 | uint32_t{image.bytes[34]} << 16;
  };
  EXPECT_EQ(pixel(11, 11), 0x00ff00u);
  EXPECT_EQ(pixel(21, 11), 0xffff00u);
  EXPECT_EQ(pixel(31, 11), 0x00ff00u);

  EXPECT_EQ(render.ErrorOf(render.Composite(PictOpSrc, first, 0, second, {0, 0, 0, 0, 10, 10, 4, 4})), BadMatch)
      << "a picture of the first screen's root";
  EXPECT_EQ(render.ErrorOf(render.Composite(PictOpSrc, solid, first, second, {0, 0, 0, 0, 10, 10, 4, 4})), BadMatch)
      << "a mask of the first screen's root";
}

// Each generation puts the replaying handlers in again over RENDER's plain
// ones: pictures of the next generation are logical ones too.
TEST(RenderRootGenerations, EveryGenerationReplaysOnBothScreens) {
  ServerHarness server(DualScreens(true));
  ASSERT_TRUE(server.start()) << server.serverOutput();
  ReadySignalCounter ready(server.pid());

  for (int generation = 0; generation < 2; generation++) {
    RawClient c;
    SetupInfo setup;
    ASSERT_TRUE(c.connectDisplay(server.display()) && c.handshake(&setup)) << generation;
    RenderClient render(c);
    ASSERT_TRUE(render.Open()) << generation;
    const uint32_t picture = setup.ridBase;
    EXPECT_EQ(render.ErrorOf(render.CreatePicture(picture, setup.roots[0].root, render.rgb24())), Success);
    const uint16_t green = generation ? 0xffff : 0x8080;
    EXPECT_EQ(render.ErrorOf(render.Fill(PictOpSrc, picture, {0, green, 0, 0xffff}, {{1100, 10, 2, 2}})), Success);
    EXPECT_EQ(RootReader(c, setup, kDualScreens).Pixel(1100, 10), static_cast<uint32_t>(green >> 8) << 8) << generation;
    EXPECT_EQ(render.ErrorOf(render.FreePicture(picture)), Success) << generation;
    EXPECT_EQ(render.ErrorOf(render.FreePicture(picture)), render.Error(kPicture)) << generation;
    if (generation == 0) {
      ASSERT_EQ(kill(server.pid(), SIGHUP), 0);
      EXPECT_TRUE(c.waitForClose());
      ASSERT_TRUE(ready.WaitFor(1)) << "the server started again";
    }
  }
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest

// RENDER on the wire, from raw clients of either byte order: the version,
// the formats and filters, every request's errors with their error values,
// glyph sets that lose glyphs one by one, glyph strings that switch sets,
// and hostile requests whose counts run past their end, which must leave
// the request behind them untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

// Error codes from the extension's first error.
constexpr int kPictFormat = 0, kPicture = 1, kGlyphSet = 3, kGlyph = 4;

struct Format {
  uint32_t id = 0;
  uint8_t type = 0, depth = 0;
  uint16_t alphaMask = 0;
};

class RenderWire : public RawWireSuite {
 protected:
  RenderWire() : RawWireSuite("RENDER") {}
  void SetUp() override {
    RawWireSuite::SetUp();
    if (HasFatalFailure()) return;
    ReadFormats();
  }

  // A Render error code as the client sees it.
  int RenderError(int code) const { return ext_.firstError + code; }

  Request Render(uint8_t minor) { return c().request(ext_.major, minor); }

  void ReadFormats() {
    Packet p = Ask(Render(X_RenderQueryPictFormats));
    ASSERT_TRUE(p.isReply());
    const uint32_t n = p.card32(8);
    for (uint32_t i = 0; i < n; i++) {
      const size_t at = 32 + 28 * i;
      Format f{p.card32(at), p.card8(at + 4), p.card8(at + 5), p.card16(at + 22)};
      formats_.push_back(f);
      if (f.depth == 32 && f.alphaMask == 0xff) argb32_ = f.id;
      if (f.depth == 8 && f.alphaMask == 0xff) a8_ = f.id;
      if (f.depth == 24) rgb24_ = f.id;
    }
    ASSERT_NE(argb32_, 0u);
    ASSERT_NE(a8_, 0u);
    ASSERT_NE(rgb24_, 0u);
  }

  uint32_t Pixmap(uint8_t depth, uint16_t size = 16) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(c().request(X_CreatePixmap, depth).put32(id).put32(root_).put16(size).put16(size)), Success);
    return id;
  }
  uint32_t Picture(uint32_t drawable, uint32_t format) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(id).put32(drawable).put32(format).put32(0)), Success);
    return id;
  }
  uint32_t PictureOfDepth(uint8_t depth, uint32_t format) { return Picture(Pixmap(depth), format); }
  uint32_t GlyphSet(uint32_t format) {
    const uint32_t id = next_++;
    EXPECT_EQ(ErrorOf(Render(X_RenderCreateGlyphSet).put32(id).put32(format)), Success);
    return id;
  }
  // AddGlyphs of 1x1 depth-8 glyphs with the given IDs (4 bytes of image
  // each); `imageWords` overrides the image words sent.
  Request AddGlyphs(uint32_t set, const std::vector<uint32_t>& ids, int imageWords = -1) {
    Request r = Render(X_RenderAddGlyphs).put32(set).put32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids) r.put32(id);
    for (size_t i = 0; i < ids.size(); i++) r.put16(1).put16(1).put16(0).put16(0).put16(1).put16(0);
    const size_t words = imageWords < 0 ? ids.size() : static_cast<size_t>(imageWords);
    for (size_t i = 0; i < words; i++) r.put32(0xff);
    return r;
  }
  Request FreeGlyphs(uint32_t set, const std::vector<uint32_t>& ids) {
    Request r = Render(X_RenderFreeGlyphs).put32(set);
    for (uint32_t id : ids) r.put32(id);
    return r;
  }
  // The fixed part of a drawing request: operator, source, destination,
  // mask format (and glyph set for glyph strings), source origin.
  Request Draw(uint8_t minor, uint8_t op, uint32_t src, uint32_t dst, uint32_t maskFormat) {
    Request r = Render(minor).put8(op).put8(0).put16(0).put32(src).put32(dst).put32(maskFormat);
    return r;
  }
  Request Glyphs(uint8_t minor, uint32_t src, uint32_t dst, uint32_t set) {
    return Draw(minor, PictOpOver, src, dst, 0).put32(set).put16(0).put16(0);
  }
  Request Composite(uint8_t op, uint32_t src, uint32_t mask, uint32_t dst) {
    Request r = Render(X_RenderComposite).put8(op).put8(0).put16(0).put32(src).put32(mask).put32(dst);
    for (int i = 0; i < 6; i++) r.put16(0);
    return r.put16(4).put16(4);
  }
  // FillRectangles of one rectangle with an alpha-only colour.
  Request Fill(uint32_t dst, uint8_t op, uint16_t alpha, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    Request r = Render(X_RenderFillRectangles).put8(op).put8(0).put16(0).put32(dst);
    r.put16(0).put16(0).put16(0).put16(alpha);
    return r.put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y)).put16(w).put16(h);
  }
  // The pixels of a depth-8 pixmap, row by row (its rows are padded to 4).
  std::vector<uint8_t> Pixels8(uint32_t pixmap, uint16_t size) {
    Packet p = Ask(c().request(X_GetImage, 2 /* ZPixmap */).put32(pixmap).put16(0).put16(0).put16(size)
                       .put16(size).put32(0xffffffff));
    EXPECT_TRUE(p.isReply());
    std::vector<uint8_t> pixels;
    const size_t stride = (size + 3u) & ~3u;
    for (uint16_t y = 0; y < size; y++)
      for (uint16_t x = 0; x < size; x++) pixels.push_back(p.card8(32 + y * stride + x));
    return pixels;
  }
  // The pixels of a depth-32 pixmap, row by row; images come in the
  // server's byte order (least significant byte first) whatever the client's.
  std::vector<uint32_t> Pixels32(uint32_t pixmap, uint16_t size) {
    Packet p = Ask(c().request(X_GetImage, 2 /* ZPixmap */).put32(pixmap).put16(0).put16(0).put16(size)
                       .put16(size).put32(0xffffffff));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(setup_.imageByteOrder, 0);
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i < size_t{size} * size; i++) {
      const size_t at = 32 + 4 * i;
      pixels.push_back(p.card8(at) | p.card8(at + 1) << 8 | p.card8(at + 2) << 16 | uint32_t{p.card8(at + 3)} << 24);
    }
    return pixels;
  }
  // CreateSolidFill of a premultiplied colour.
  Request SolidFill(uint32_t pid, uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha) {
    return Render(X_RenderCreateSolidFill).put32(pid).put16(red).put16(green).put16(blue).put16(alpha);
  }
  // The subpixel count QueryPictFormats gives after QueryVersion announced
  // major.minor.
  uint32_t SubpixelsAfter(uint32_t major, uint32_t minor) {
    EXPECT_TRUE(Ask(Render(X_RenderQueryVersion).put32(major).put32(minor)).isReply());
    Packet p = Ask(Render(X_RenderQueryPictFormats));
    EXPECT_TRUE(p.isReply());
    return p.card32(24);
  }

  std::vector<Format> formats_;
  uint32_t argb32_ = 0, a8_ = 0, rgb24_ = 0;
};

TEST_P(RenderWire, QueryVersionAnswersZeroPointNine) {
  Packet p = Ask(Render(X_RenderQueryVersion).put32(0).put32(11));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(8), 0u);
  EXPECT_EQ(p.card32(12), 9u);
}

TEST_P(RenderWire, SubpixelOrdersGoToClientsOfZeroPointSixOrLater) {
  EXPECT_EQ(SubpixelsAfter(0, 5), 0u);
  EXPECT_EQ(SubpixelsAfter(0, 6), setup_.roots.size());
  EXPECT_EQ(SubpixelsAfter(1, 0), setup_.roots.size());
  EXPECT_EQ(SubpixelsAfter(0, 5), 0u);
}

TEST_P(RenderWire, AQueryVersionOfTheWrongLengthKeepsTheOldVersion) {
  EXPECT_EQ(SubpixelsAfter(0, 5), 0u);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Render(X_RenderQueryVersion).put32(0).put32(9).put32(0), &value), BadLength);
  Packet p = Ask(Render(X_RenderQueryPictFormats));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(24), 0u) << "the refused request announced nothing";
}

TEST_P(RenderWire, PictFormatsDescribeEveryScreenDepthAndVisual) {
  ASSERT_TRUE(Ask(Render(X_RenderQueryVersion).put32(0).put32(9)).isReply());
  Packet p = Ask(Render(X_RenderQueryPictFormats));
  ASSERT_TRUE(p.isReply());
  const uint32_t nformats = p.card32(8), nscreens = p.card32(12), ndepths = p.card32(16), nvisuals = p.card32(20);
  const uint32_t nsubpixels = p.card32(24);
  EXPECT_EQ(nscreens, setup_.roots.size());
  EXPECT_EQ(p.replyLength() * 4, 28 * nformats + 8 * nscreens + 8 * ndepths + 8 * nvisuals + 4 * nsubpixels);
  size_t at = 32 + 28 * nformats;
  bool rootVisualFound = false;
  uint32_t depths = 0, visuals = 0;
  for (uint32_t s = 0; s < nscreens; s++) {
    const uint32_t nd = p.card32(at);
    at += 8;
    for (uint32_t d = 0; d < nd; d++, depths++) {
      const uint8_t depth = p.card8(at);
      const uint16_t nv = p.card16(at + 2);
      at += 8;
      for (uint16_t v = 0; v < nv; v++, visuals++, at += 8) {
        if (p.card32(at) != setup_.roots[s].rootVisual) continue;
        rootVisualFound = true;
        EXPECT_EQ(depth, setup_.roots[s].rootDepth);
        const uint32_t format = p.card32(at + 4);
        bool listed = false;
        for (const Format& f : formats_) listed |= f.id == format && f.depth == depth;
        EXPECT_TRUE(listed) << "the root visual's format is listed with its depth";
      }
    }
  }
  EXPECT_EQ(depths, ndepths);
  EXPECT_EQ(visuals, nvisuals);
  EXPECT_TRUE(rootVisualFound);
  EXPECT_EQ(p.card32(at), 0u) << "sub-pixel order unknown";
}

TEST_P(RenderWire, QueryFiltersListsTheFiltersThenTheirAliases) {
  Packet p = Ask(Render(X_RenderQueryFilters).put32(root_));
  ASSERT_TRUE(p.isReply());
  ASSERT_EQ(p.card32(8), 5u);
  ASSERT_EQ(p.card32(12), 5u);
  const uint16_t entries[] = {0xffff, 0xffff, 0, 1, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(p.card16(32 + 2 * i), entries[i]) << i;
  const size_t names = 32 + 12;  // five entries padded to an even number of slots
  size_t at = names;
  std::vector<std::string> list;
  for (int i = 0; i < 5; i++) {
    const uint8_t len = p.card8(at);
    list.push_back(p.reader().string(at + 1, len));
    at += 1 + len;
  }
  EXPECT_EQ(list, (std::vector<std::string>{"nearest", "bilinear", "fast", "good", "best"}));
  EXPECT_EQ(p.replyLength(), (5 + 1) / 2 + (at - names + 3) / 4);
}

TEST_P(RenderWire, MalformedRequestsGetTheirErrors) {
  const uint32_t pixmap32 = Pixmap(32);
  const uint32_t src = Picture(pixmap32, argb32_);
  const uint32_t dst = PictureOfDepth(32, argb32_);
  const uint32_t set = GlyphSet(a8_);
  const uint32_t set32 = GlyphSet(argb32_);
  const uint32_t none = setup_.ridBase | 0x1ffff0;
  const uint32_t foreign = root_;  // legal for nobody to create
  uint32_t inputOnly = next_++;
  ASSERT_EQ(ErrorOf(c().request(X_CreateWindow, 0).put32(inputOnly).put32(root_).put32(0).put16(1).put16(1)
                        .put16(0).put16(InputOnly).put32(0).put32(0)),
            Success);
  struct Case {
    const char* name;
    Request request;
    int error;
    bool render;     // the error is one of RENDER's own
    int64_t value;   // the error value, when not -1
  };
  auto trapezoids = [&](uint8_t minor, int extraWords) {
    Request r = Draw(minor, PictOpOver, src, dst, 0).put16(0).put16(0);
    for (int i = 0; i < extraWords; i++) r.put32(0);
    return r;
  };
  const Case cases[] = {
      {"minor 37", Render(37), BadRequest, false, -1},
      {"minor 37 with a solid fill's body", Render(37).put32(next_).put32(0).put32(0), BadRequest, false, -1},
      {"CreateSolidFill without its colour", Render(X_RenderCreateSolidFill).put32(next_).put32(0), BadLength,
       false, -1},
      {"CreateSolidFill with a word too many", SolidFill(next_, 0, 0, 0, 0xffff).put32(0), BadLength, false, -1},
      {"CreateSolidFill of a foreign ID", SolidFill(foreign, 0, 0, 0, 0xffff), BadIDChoice, false, foreign},
      {"CreateSolidFill of a picture's ID", SolidFill(dst, 0, 0, 0, 0xffff), BadIDChoice, false, dst},
      {"QueryDithers", Render(X_RenderQueryDithers).put32(root_), BadImplementation, false, -1},
      {"Scale", Render(X_RenderScale).put32(0).put32(0).put32(0).put32(0).put32(0).put32(0).put32(0),
       BadImplementation, false, -1},
      {"ColorTrapezoids", Render(X_RenderColorTrapezoids), BadImplementation, false, -1},
      {"ColorTriangles", Render(X_RenderColorTriangles), BadImplementation, false, -1},
      {"Transform", Render(X_RenderTransform), BadImplementation, false, -1},
      {"AddGlyphsFromPicture", Render(X_RenderAddGlyphsFromPicture), BadImplementation, false, -1},
      {"QueryVersion too short", Render(X_RenderQueryVersion).put32(0), BadLength, false, -1},
      {"QueryPictFormats too long", Render(X_RenderQueryPictFormats).put32(0), BadLength, false, -1},
      {"index values of a direct format", Render(X_RenderQueryPictIndexValues).put32(argb32_), BadMatch, false,
       argb32_},
      {"index values of no format", Render(X_RenderQueryPictIndexValues).put32(none), kPictFormat, true, none},
      {"CreatePicture of a foreign ID", Render(X_RenderCreatePicture).put32(foreign).put32(pixmap32)
           .put32(argb32_).put32(0), BadIDChoice, false, foreign},
      {"CreatePicture on no drawable", Render(X_RenderCreatePicture).put32(next_).put32(none).put32(argb32_)
           .put32(0), BadDrawable, false, none},
      {"CreatePicture on an input-only window", Render(X_RenderCreatePicture).put32(next_).put32(inputOnly)
           .put32(argb32_).put32(0), BadMatch, false, -1},
      {"CreatePicture of no format", Render(X_RenderCreatePicture).put32(next_).put32(pixmap32).put32(none)
           .put32(0), kPictFormat, true, none},
      {"CreatePicture of another depth", Render(X_RenderCreatePicture).put32(next_).put32(pixmap32).put32(a8_)
           .put32(0), BadMatch, false, -1},
      {"CreatePicture with two bits and one value", Render(X_RenderCreatePicture).put32(next_).put32(pixmap32)
           .put32(argb32_).put32(CPRepeat | CPComponentAlpha).put32(1), BadLength, false, -1},
      {"ChangePicture of no picture", Render(X_RenderChangePicture).put32(none).put32(0), kPicture, true, none},
      {"ChangePicture with a value too many", Render(X_RenderChangePicture).put32(dst).put32(CPRepeat).put32(1)
           .put32(0), BadLength, false, -1},
      {"clip rectangles of half a rectangle", Render(X_RenderSetPictureClipRectangles).put32(dst).put32(0)
           .put32(0), BadLength, false, -1},
      {"FreePicture of no picture", Render(X_RenderFreePicture).put32(none), kPicture, true, none},
      {"FreePicture too long", Render(X_RenderFreePicture).put32(dst).put32(0), BadLength, false, -1},
      {"Composite with operator 14", Composite(14, src, 0, dst), BadValue, false, 14},
      {"Composite with operator 44", Composite(44, src, 0, dst), BadValue, false, 44},
      {"Composite with disjoint clear", Composite(PictOpDisjointClear, src, 0, dst), Success, false, -1},
      {"Composite from no picture", Composite(PictOpOver, none, 0, dst), kPicture, true, none},
      {"Composite through no mask", Composite(PictOpOver, src, none, dst), kPicture, true, none},
      {"Composite to no picture", Composite(PictOpOver, src, 0, none), kPicture, true, none},
      {"Trapezoids with half a trapezoid", trapezoids(X_RenderTrapezoids, 5), BadLength, false, -1},
      {"Trapezoids with operator 30", Draw(X_RenderTrapezoids, 30, src, dst, 0).put32(0), BadValue, false, 30},
      {"Trapezoids of no mask format", Draw(X_RenderTrapezoids, PictOpOver, src, dst, none).put32(0),
       kPictFormat, true, none},
      {"Trapezoids too short", Render(X_RenderTrapezoids).put32(0).put32(src).put32(dst).put32(0), BadLength,
       false, -1},
      {"Triangles with half a triangle", trapezoids(X_RenderTriangles, 3), BadLength, false, -1},
      {"TriStrip with half a point", trapezoids(X_RenderTriStrip, 1), BadLength, false, -1},
      {"TriFan of two points", trapezoids(X_RenderTriFan, 4), Success, false, -1},
      {"CreateGlyphSet of depth 24", Render(X_RenderCreateGlyphSet).put32(next_).put32(rgb24_), BadMatch, false,
       -1},
      {"CreateGlyphSet of no format", Render(X_RenderCreateGlyphSet).put32(next_).put32(none), kPictFormat, true,
       none},
      {"ReferenceGlyphSet of no set", Render(X_RenderReferenceGlyphSet).put32(next_).put32(none), kGlyphSet, true,
       none},
      {"FreeGlyphSet of no set", Render(X_RenderFreeGlyphSet).put32(none), kGlyphSet, true, none},
      {"AddGlyphs to no set", AddGlyphs(none, {1}), kGlyphSet, true, none},
      {"AddGlyphs with a word of image missing", AddGlyphs(set, {1, 2}, 1), BadLength, false, -1},
      {"AddGlyphs with a word of image too many", AddGlyphs(set, {1, 2}, 3), BadLength, false, -1},
      {"AddGlyphs announcing more than is there", Render(X_RenderAddGlyphs).put32(set).put32(2).put32(1)
           .put32(0).put32(0).put32(0), BadLength, false, -1},
      {"AddGlyphs whose count wraps 32 bits of bytes", Render(X_RenderAddGlyphs).put32(set).put32(0x10000001)
           .put32(1).put32(0).put32(0).put32(0), BadLength, false, -1},
      {"AddGlyphs of a glyph of 4 G pixels with one word of image", Render(X_RenderAddGlyphs).put32(set32)
           .put32(1).put32(1).put16(0xffff).put16(0xffff).put32(0).put32(0).put32(0), BadLength, false, -1},
      {"AddGlyphs of 0x20000000 glyphs", Render(X_RenderAddGlyphs).put32(set).put32(0x20000000), BadLength, false,
       -1},
      {"FreeGlyphs of an absent glyph", FreeGlyphs(set, {7}), kGlyph, true, 7},
      {"CompositeGlyphs8 from no set", Glyphs(X_RenderCompositeGlyphs8, src, dst, none), kGlyphSet, true, none},
      {"CompositeGlyphs16 with operator 15", Draw(X_RenderCompositeGlyphs16, 15, src, dst, 0).put32(set)
           .put32(0), BadValue, false, 15},
      {"CompositeGlyphs32 too short", Render(X_RenderCompositeGlyphs32).put32(0).put32(src).put32(dst).put32(0)
           .put32(set), BadLength, false, -1},
      {"CompositeGlyphs8 whose item runs past the end", Glyphs(X_RenderCompositeGlyphs8, src, dst, set).put8(10)
           .put8(0).put16(0).put16(0).put16(0).put32(0), BadLength, false, -1},
      {"FillRectangles with operator 14", Render(X_RenderFillRectangles).put8(14).put8(0).put16(0).put32(dst)
           .put32(0).put32(0), BadValue, false, 14},
      {"FillRectangles of half a rectangle", Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0)
           .put32(dst).put32(0).put32(0).put32(0), BadLength, false, -1},
      {"FillRectangles to no picture", Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0)
           .put32(none).put32(0).put32(0), kPicture, true, none},
      {"SetPictureTransform too short", Render(X_RenderSetPictureTransform).put32(dst).put32(0x10000), BadLength,
       false, -1},
      {"SetPictureTransform of no picture", [&] {
         Request r = Render(X_RenderSetPictureTransform).put32(none);
         for (int i = 0; i < 9; i++) r.put32(0);
         return r;
       }(), kPicture, true, none},
      {"QueryFilters of no drawable", Render(X_RenderQueryFilters).put32(none), BadDrawable, false, none},
      {"QueryFilters too long", Render(X_RenderQueryFilters).put32(root_).put32(0), BadLength, false, -1},
      {"SetPictureFilter whose name runs past the end", Render(X_RenderSetPictureFilter).put32(dst).put16(12)
           .put16(0).putString("nearest").pad(), BadLength, false, -1},
      {"SetPictureFilter of an unknown filter", Render(X_RenderSetPictureFilter).put32(dst).put16(5).put16(0)
           .putString("sharp").pad(), BadName, false, -1},
      {"SetPictureFilter of an alias", Render(X_RenderSetPictureFilter).put32(dst).put16(4).put16(0)
           .putString("good"), Success, false, -1},
      {"SetPictureFilter of nearest with a parameter", Render(X_RenderSetPictureFilter).put32(dst).put16(7)
           .put16(0).putString("nearest").pad().put32(0x10000), BadMatch, false, -1},
      {"AddTraps of half a trap", Render(X_RenderAddTraps).put32(dst).put32(0).put32(0).put32(0), BadLength,
       false, -1},
      {"AddTraps to no picture", Render(X_RenderAddTraps).put32(none).put32(0), kPicture, true, none},
  };
  for (const Case& k : cases) {
    uint32_t value = 0xdeadbeef;
    const int want = k.render ? RenderError(k.error) : k.error;
    EXPECT_EQ(ErrorOf(k.request, &value), want) << k.name;
    if (k.value >= 0 && want != Success) {
      EXPECT_EQ(value, static_cast<uint32_t>(k.value)) << k.name;
    }
  }
  // Still serving.
  EXPECT_TRUE(Ask(Render(X_RenderQueryVersion).put32(0).put32(9)).isReply());
}

// A solid fill reads as its colour at every point: composited over an
// opaque blue pixmap from far-off source origins, it gives the colour (or
// the colour over blue when it is translucent).
TEST_P(RenderWire, SolidFillsCompositeAsTheirColourEverywhere) {
  constexpr uint16_t kSize = 4;
  const uint32_t pixmap = Pixmap(32, kSize);
  const uint32_t dst = Picture(pixmap, argb32_);
  struct Case {
    const char* name;
    uint16_t red, green, blue, alpha;
    uint32_t want;
  };
  const Case cases[] = {
      {"opaque red", 0xffff, 0, 0, 0xffff, 0xffff0000},
      {"opaque grey", 0x4040, 0x8080, 0xc0c0, 0xffff, 0xff4080c0},
      {"half green over blue", 0, 0x8080, 0, 0x8080, 0xff00807f},
      {"transparent", 0, 0, 0, 0, 0xff0000ff},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Request blue = Render(X_RenderFillRectangles).put8(PictOpSrc).put8(0).put16(0).put32(dst);
    blue.put16(0).put16(0).put16(0xffff).put16(0xffff).put16(0).put16(0).put16(kSize).put16(kSize);
    ASSERT_EQ(ErrorOf(blue), Success);
    const uint32_t fill = next_++;
    ASSERT_EQ(ErrorOf(SolidFill(fill, k.red, k.green, k.blue, k.alpha)), Success);
    Request over = Render(X_RenderComposite).put8(PictOpOver).put8(0).put16(0).put32(fill).put32(0).put32(dst);
    over.put16(static_cast<uint16_t>(-300)).put16(1000).put16(0).put16(0).put16(0).put16(0).put16(kSize).put16(kSize);
    ASSERT_EQ(ErrorOf(over), Success);
    for (uint32_t pixel : Pixels32(pixmap, kSize)) EXPECT_EQ(pixel, k.want) << std::hex << pixel;
    ASSERT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(fill)), Success);
  }
}

// FreePicture lets a solid fill go with its pixmap (the leak checker sees
// the server when it stops): the ID names nothing afterwards and can be
// taken again, and a fill its client never frees goes with the client.
TEST_P(RenderWire, FreePictureLetsASolidFillGo) {
  const uint32_t dst = PictureOfDepth(32, argb32_);
  const uint32_t fill = next_++;
  ASSERT_EQ(ErrorOf(SolidFill(fill, 0, 0, 0xffff, 0xffff)), Success);
  ASSERT_EQ(ErrorOf(Composite(PictOpOver, fill, 0, dst)), Success);
  ASSERT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(fill)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Composite(PictOpOver, fill, 0, dst), &value), RenderError(kPicture));
  EXPECT_EQ(value, fill);
  EXPECT_EQ(ErrorOf(Render(X_RenderFreePicture).put32(fill)), RenderError(kPicture));
  EXPECT_EQ(ErrorOf(SolidFill(fill, 0xffff, 0, 0, 0xffff)), Success) << "the ID is free again";
  // Used as a mask too, then left for the client's end to free.
  EXPECT_EQ(ErrorOf(Composite(PictOpOver, fill, fill, dst)), Success);
}

// CreateCursor is exactly four words: a fifth is BadLength in either byte
// order (a swapped request is refused by its row before anything is
// swapped, a native one by the handler), and the ID it names stays free.
TEST_P(RenderWire, ACreateCursorOfLengthFiveIsBadLength) {
  const uint32_t src = PictureOfDepth(32, argb32_);
  const uint32_t cursor = next_++;
  EXPECT_EQ(ErrorOf(Render(X_RenderCreateCursor).put32(cursor).put32(src).put32(0).put32(0)), BadLength);
  EXPECT_EQ(ErrorOf(Render(X_RenderCreateCursor).put32(cursor).put32(src).put32(0)), Success)
      << "the request of the right length takes the ID";
  EXPECT_EQ(ErrorOf(c().request(X_FreeCursor).put32(cursor)), Success);
}

TEST_P(RenderWire, AddGlyphsThatFailsAddsNothing) {
  const uint32_t set = GlyphSet(a8_);
  ASSERT_EQ(ErrorOf(AddGlyphs(set, {1, 2, 3}, 2)), BadLength);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(FreeGlyphs(set, {1}), &value), RenderError(kGlyph));
  EXPECT_EQ(value, 1u);
}

TEST_P(RenderWire, FreeGlyphsStopsAtTheFirstAbsentGlyphKeepingEarlierDeletions) {
  const uint32_t set = GlyphSet(a8_);
  ASSERT_EQ(ErrorOf(AddGlyphs(set, {1, 2, 3})), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(FreeGlyphs(set, {1, 2, 99, 3}), &value), RenderError(kGlyph));
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(ErrorOf(FreeGlyphs(set, {2}), &value), RenderError(kGlyph)) << "2 went";
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(ErrorOf(FreeGlyphs(set, {3})), Success) << "3 stayed";
}

TEST_P(RenderWire, ReferencedGlyphSetsShareGlyphsAndOutliveTheFirstID) {
  const uint32_t set = GlyphSet(a8_);
  ASSERT_EQ(ErrorOf(AddGlyphs(set, {5})), Success);
  const uint32_t other = next_++;
  ASSERT_EQ(ErrorOf(Render(X_RenderReferenceGlyphSet).put32(other).put32(set)), Success);
  ASSERT_EQ(ErrorOf(Render(X_RenderFreeGlyphSet).put32(set)), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Render(X_RenderFreeGlyphSet).put32(set), &value), RenderError(kGlyphSet));
  EXPECT_EQ(value, set);
  EXPECT_EQ(ErrorOf(FreeGlyphs(other, {5})), Success);
}

TEST_P(RenderWire, GlyphStringsSwitchSetsAndSkipWhatIsNotThere) {
  const uint32_t src = PictureOfDepth(32, argb32_);
  const uint32_t dst = PictureOfDepth(32, argb32_);
  const uint32_t set = GlyphSet(a8_);
  ASSERT_EQ(ErrorOf(AddGlyphs(set, {1, 2})), Success);
  const uint32_t none = setup_.ridBase | 0x1ffff1;
  auto item = [](Request& r, uint8_t len) { r.put8(len).put8(0).put16(0).put16(1).put16(2); };
  uint32_t value = 0;

  // Three 16-bit IDs take 8 bytes; the switch after them is read in its
  // place, and the set it names does not exist.
  Request r16 = Glyphs(X_RenderCompositeGlyphs16, src, dst, set);
  item(r16, 3);
  r16.put16(1).put16(2).put16(77).put16(0xeeee);
  item(r16, GlyphEltSwitchSet);
  r16.put32(none);
  item(r16, 1);
  r16.put16(1).put16(0);
  EXPECT_EQ(ErrorOf(r16, &value), RenderError(kGlyphSet));
  EXPECT_EQ(value, none);

  // A switch that ends the request does not switch.
  Request last = Glyphs(X_RenderCompositeGlyphs32, src, dst, set);
  item(last, 2);
  last.put32(1).put32(42);
  item(last, GlyphEltSwitchSet);
  last.put32(none);
  EXPECT_EQ(ErrorOf(last), Success);

  // A switch to a set that exists, then its glyphs.
  const uint32_t other = GlyphSet(a8_);
  ASSERT_EQ(ErrorOf(AddGlyphs(other, {9})), Success);
  Request r8 = Glyphs(X_RenderCompositeGlyphs8, src, dst, set);
  item(r8, GlyphEltSwitchSet);
  r8.put32(other);
  item(r8, 1);
  r8.put8(9).put8(0).put16(0);
  EXPECT_EQ(ErrorOf(r8), Success);
}

TEST_P(RenderWire, ClipRectanglesAreOffsetByTheClipOrigin) {
  constexpr uint16_t kSize = 8;
  const uint32_t pixmap = Pixmap(8, kSize);
  const uint32_t dst = Picture(pixmap, a8_);
  ASSERT_EQ(ErrorOf(Fill(dst, PictOpSrc, 0, 0, 0, kSize, kSize)), Success);
  Request clip = Render(X_RenderSetPictureClipRectangles).put32(dst).put16(1).put16(2);
  clip.put16(0).put16(0).put16(2).put16(1).put16(3).put16(3).put16(1).put16(2);
  ASSERT_EQ(ErrorOf(clip), Success);
  ASSERT_EQ(ErrorOf(Fill(dst, PictOpSrc, 0xffff, 0, 0, kSize, kSize)), Success);
  const std::vector<uint8_t> pixels = Pixels8(pixmap, kSize);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const bool inside = (y == 2 && (x == 1 || x == 2)) || (x == 4 && (y == 5 || y == 6));
      EXPECT_EQ(pixels[y * kSize + x], inside ? 0xff : 0) << x << "," << y;
    }
}

TEST_P(RenderWire, GlyphStringsDrawAtTheirDeltasInTheirOrder) {
  constexpr uint16_t kSize = 8;
  const uint32_t pixmap = Pixmap(8, kSize);
  const uint32_t dst = Picture(pixmap, a8_);
  ASSERT_EQ(ErrorOf(Fill(dst, PictOpSrc, 0, 0, 0, kSize, kSize)), Success);
  const uint32_t src = next_++;
  ASSERT_EQ(ErrorOf(Render(X_RenderCreatePicture).put32(src).put32(Pixmap(8, 1)).put32(a8_).put32(CPRepeat)
                        .put32(1)),
            Success);
  ASSERT_EQ(ErrorOf(Fill(src, PictOpSrc, 0xffff, 0, 0, 1, 1)), Success);
  // Glyph 1 is full, glyph 2 half; each moves the pen one to the right.
  const uint32_t set = GlyphSet(a8_);
  Request add = Render(X_RenderAddGlyphs).put32(set).put32(2).put32(1).put32(2);
  for (int i = 0; i < 2; i++) add.put16(1).put16(1).put16(0).put16(0).put16(1).put16(0);
  // Images are bytes, in no byte order.
  add.put8(0xff).pad().put8(0x80).pad();
  ASSERT_EQ(ErrorOf(add), Success);
  struct Case {
    uint8_t minor;
    int idSize;
  } cases[] = {{X_RenderCompositeGlyphs8, 1}, {X_RenderCompositeGlyphs16, 2}, {X_RenderCompositeGlyphs32, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.idSize);
    ASSERT_EQ(ErrorOf(Fill(dst, PictOpSrc, 0, 0, 0, kSize, kSize)), Success);
    Request r = Glyphs(k.minor, src, dst, set);
    r.put8(2).put8(0).put16(0).put16(3).put16(4);
    for (uint32_t id : {1u, 2u}) {
      if (k.idSize == 1) r.put8(static_cast<uint8_t>(id));
      if (k.idSize == 2) r.put16(static_cast<uint16_t>(id));
      if (k.idSize == 4) r.put32(id);
    }
    r.pad();
    ASSERT_EQ(ErrorOf(r), Success);
    const std::vector<uint8_t> pixels = Pixels8(pixmap, kSize);
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const int want = y == 4 && x == 3 ? 0xff : y == 4 && x == 4 ? 0x80 : 0;
        EXPECT_EQ(pixels[y * kSize + x], want) << x << "," << y;
      }
  }
}

// More glyphs and runs than the handlers keep on the stack.
TEST_P(RenderWire, ManyGlyphsAndRunsInOneRequest) {
  const uint32_t dst = PictureOfDepth(32, argb32_);
  const uint32_t src = PictureOfDepth(32, argb32_);
  const uint32_t set = GlyphSet(a8_);
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 300; id++) ids.push_back(id);
  ASSERT_EQ(ErrorOf(AddGlyphs(set, ids)), Success);
  Request r = Glyphs(X_RenderCompositeGlyphs32, src, dst, set);
  for (int item = 0; item < 70; item++) {
    r.put8(5).put8(0).put16(0).put16(1).put16(0);
    for (uint32_t k = 0; k < 5; k++) r.put32(1 + (item * 5 + k) % 300);
  }
  EXPECT_EQ(ErrorOf(r), Success);
  EXPECT_EQ(ErrorOf(FreeGlyphs(set, ids)), Success) << "every glyph was added";
}

// A request whose own counts point past its end, sent in one write with a
// property change behind it: the property must arrive as it was sent.
TEST_P(RenderWire, CountsThatRunPastTheRequestLeaveTheNextRequestAlone) {
  const uint32_t pixmap = Pixmap(32);
  const uint32_t dst = Picture(pixmap, argb32_);
  const uint32_t set = GlyphSet(a8_);
  const uint32_t window = next_++;
  ASSERT_EQ(ErrorOf(c().request(X_CreateWindow, 0).put32(window).put32(root_).put32(0).put16(1).put16(1)
                        .put16(0).put16(InputOnly).put32(0).put32(0)),
            Success);
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  struct Case {
    const char* name;
    Request request;
  };
  auto glyphs32 = [&] {
    Request r = Glyphs(X_RenderCompositeGlyphs32, dst, dst, set);
    return r.put8(16).put8(0).put16(0).put32(0).put32(1);  // 16 IDs announced, one there
  };
  const Case cases[] = {
      {"CompositeGlyphs32", glyphs32()},
      {"SetPictureFilter", Render(X_RenderSetPictureFilter).put32(dst).put16(200).put16(0)},
      {"CreatePicture", Render(X_RenderCreatePicture).put32(next_).put32(pixmap).put32(argb32_).put32(CPAllChanges)},
      {"ChangePicture", Render(X_RenderChangePicture).put32(dst).put32(CPAllChanges)},
      {"AddGlyphs", Render(X_RenderAddGlyphs).put32(set).put32(8).put32(1).put32(0).put32(0).put32(0)},
      {"AddGlyphs whose count times 16 wraps", Render(X_RenderAddGlyphs).put32(set).put32(0x10000001).put32(1)
           .put32(0).put32(0).put32(0)},
  };
  for (const Case& k : cases) {
    Request prop = c().request(X_ChangeProperty, 0).put32(window).put32(39 /* WM_NAME */).put32(31 /* STRING */);
    prop.put8(8).put8(0).put16(0).put32(static_cast<uint32_t>(text.size())).putString(text).pad();
    std::vector<uint8_t> bytes = k.request.encode();
    const std::vector<uint8_t> more = prop.encode();
    bytes.insert(bytes.end(), more.begin(), more.end());
    EXPECT_EQ(ErrorOf(bytes, nullptr, 2), BadLength) << k.name;
    Packet p = Ask(c().request(X_GetProperty, 0).put32(window).put32(39).put32(31).put32(0).put32(100));
    ASSERT_TRUE(p.isReply()) << k.name;
    EXPECT_EQ(p.reader().string(32, p.card32(16)), text) << k.name;
    ASSERT_EQ(ErrorOf(c().request(X_DeleteProperty, 0).put32(window).put32(39)), Success);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest

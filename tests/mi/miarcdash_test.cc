// Dashed wide arcs paint exactly the pixels they always have: a table of
// shapes (circles and ellipses, full rings and small slices, joined
// chains, rings far larger than the pixmap, a ring narrower than its line)
// drawn in a table of line styles (widths, dash lists of odd and even
// length with offsets, caps, joins, on-off and double dashes, copy and
// xor), each drawing's pixels, and under copy how often each pixel was
// painted, checked against the fingerprints of the drawings as first
// made. A change that moves one pixel, or paints one twice, shows here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mi/miarc.h"
#include "support/ref_canvas.h"
#include "support/screen_fixture.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

namespace {

class DashedArcs : public hwtest::ScreenFixture {};

constexpr int kSize = 200;

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
          static_cast<int16_t>(a1), static_cast<int16_t>(a2)};
}

struct Shape {
  const char* name;
  std::vector<xArc> arcs;
};

struct Style {
  const char* name;
  int lw, lineStyle;
  std::vector<uint8_t> dashes;
  int offset, cap, join, alu;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"even circle", {Arc(40, 40, 100, 100, 0, 360 * 64)}},
      {"odd circle from 33 degrees", {Arc(41, 37, 101, 101, 33 * 64, 360 * 64)}},
      {"ellipse", {Arc(30, 50, 130, 80, 0, 360 * 64)}},
      {"tall ellipse arc", {Arc(60, 30, 70, 131, 20 * 64, 230 * 64)}},
      {"small slice", {Arc(50, 50, 90, 90, 40 * 64, 7 * 64)}},
      {"backwards ellipse arc", {Arc(35, 60, 121, 60, 300 * 64, -200 * 64)}},
      {"joined chain",
       {Arc(30, 30, 60, 60, 180 * 64, 90 * 64), Arc(30, 90, 60, 60, 90 * 64, -90 * 64),
        Arc(90, 90, 60, 60, 180 * 64, 90 * 64)}},
      {"huge circle through the top", {Arc(100 - 1500, 60, 3000, 3000, 0, 360 * 64)}},
      {"huge ellipse arc", {Arc(-600, 20, 1400, 1701, 10 * 64, 170 * 64)}},
      {"ring narrower than its line", {Arc(95, 95, 10, 10, 0, 360 * 64)}},
  };
  return shapes;
}

const std::vector<Style>& Styles() {
  static const std::vector<Style> styles = {
      {"3 on-off 16/8 butt miter", 3, LineOnOffDash, {16, 8}, 0, CapButt, JoinMiter, GXcopy},
      {"8 on-off 4/4 round", 8, LineOnOffDash, {4, 4}, 0, CapRound, JoinRound, GXcopy},
      {"17 double 5/2/3 offset 4 projecting bevel", 17, LineDoubleDash, {5, 2, 3}, 4, CapProjecting, JoinBevel,
       GXcopy},
      {"40 on-off 4/4 offset 3 butt round", 40, LineOnOffDash, {4, 4}, 3, CapButt, JoinRound, GXcopy},
      {"12 double 16/8 offset 11 round miter xor", 12, LineDoubleDash, {16, 8}, 11, CapRound, JoinMiter, GXxor},
      {"6 on-off 1 projecting miter xor", 6, LineOnOffDash, {1}, 0, CapProjecting, JoinMiter, GXxor},
      {"25 on-off 3 offset 1 round bevel", 25, LineOnOffDash, {3}, 1, CapRound, JoinBevel, GXcopy},
      {"1 double 2/5 butt", 1, LineDoubleDash, {2, 5}, 0, CapButt, JoinMiter, GXcopy},
      {"0 on-off 4/4 butt", 0, LineOnOffDash, {4, 4}, 0, CapButt, JoinMiter, GXcopy},
      {"9 on-off 16/8 offset 20 projecting round xor", 9, LineOnOffDash, {16, 8}, 20, CapProjecting, JoinRound, GXxor},
  };
  return styles;
}

// The fingerprints of the drawings, shape by shape and style by style in
// the order of the tables.
constexpr uint64_t kGolden[] = {
    0x5377c28708529d75ULL, 0x2df777de2fb1491cULL, 0x7542ac04311d0e2dULL, 0x059505706fead7ccULL,
    0x4c28f7dc94a4cdc4ULL, 0x42fea9588d5b10adULL, 0xba99d789945c54fbULL, 0xdc893a5854505bc5ULL,
    0xcfa4eedebc0d63bcULL, 0xafa1e9f26625696dULL, 0xd5fc8ace0443f00cULL, 0x29093bbcc03b4986ULL,
    0x35c6a6072b4b7154ULL, 0x179b44feb3002765ULL, 0x8380fd617be4bb25ULL, 0x1ff3464c2c2df775ULL,
    0xbc422c0384b37934ULL, 0x5731964aaf533f04ULL, 0x50c88e8fdfc38035ULL, 0x9d44ab9ba1fe1895ULL,
    0x25318484c13c5e55ULL, 0x9501bd1fb6be6ed6ULL, 0x8ec9772610a309cdULL, 0xe729ca8a95c92a1cULL,
    0x127003c170187575ULL, 0xffdd4fd731e65c0dULL, 0x7b890755f6903ad2ULL, 0x3c6aadda422dc605ULL,
    0xc954a64e3bde722cULL, 0x3151e39ba30df0b5ULL, 0xa89030ba9361efbcULL, 0xd81e0093bc3e913fULL,
    0x354b2741256282b4ULL, 0x6d576342af4d4325ULL, 0xa06800f54a066494ULL, 0x324b973987e649ddULL,
    0x85c2124659bcc193ULL, 0x77a9bf5b04463addULL, 0xd99468d9628adb45ULL, 0x7ca319e80dcdfea5ULL,
    0xa97dac7c9b2c5e25ULL, 0xa08092d7134b6efcULL, 0x8b33da047c885f64ULL, 0x5eaa8d38790206bcULL,
    0x05a3051bd931e94cULL, 0x43eb49401a43a9d5ULL, 0x017afa39fc28013cULL, 0xfedc4a2c4bf1a25cULL,
    0xca04ce07ab1ad815ULL, 0xce2dd637107326f5ULL, 0xfe77a3dbab67beacULL, 0x87e55638ec1b43b6ULL,
    0x32923d1c6c3ce6ccULL, 0x699a137a1e7eee95ULL, 0x82d54fdc518ca07dULL, 0xfa98260efd2e402dULL,
    0xaf1eb1acd393084eULL, 0x5214ff8a9743d374ULL, 0x922fa89809099005ULL, 0x7023a7e250a5ddbdULL,
    0x91823eeb5fc1daacULL, 0x7277b9b0425797c5ULL, 0x6297d1a80afa6314ULL, 0x9bd8e07fcafd7705ULL,
    0x83c244b52cbefcacULL, 0x51c62d173197bb75ULL, 0x7ce67a60936ead64ULL, 0xd0ec2783d13299fcULL,
    0xd0db58e8aca4ef0cULL, 0xbbe1065259fa9005ULL, 0x0fa33f7f45eae03cULL, 0x8ba65ba9319ebf8fULL,
    0x58db38e98b4399b5ULL, 0x0ec0aa510be49bd5ULL, 0x6c3c8b849edc90edULL, 0xd62e3bf51e031d05ULL,
    0x36bbf3fe2a24e678ULL, 0x973427fd4c25f4d5ULL, 0xac0464c5bb80a3bcULL, 0x9342956ca0d7082dULL,
    0x0cd55ea2f1b5f495ULL, 0x1f6c5619e3fccd6cULL, 0x671284976536b6ecULL, 0xb5534f3ef73cad95ULL,
    0xa9c2c554b142c28cULL, 0x272eab31a0189165ULL, 0x6131ce04d6af4abeULL, 0xc43432fa6b8c6a7dULL,
    0xe1e0fc62cf08288cULL, 0xfd6af130b1bbb9ddULL, 0x9ad68cced75ef02cULL, 0x76617a859312af8fULL,
    0x5ee4e562072e63cdULL, 0x6d4ad16f9d056d05ULL, 0x1bde3d6175965230ULL, 0x534f0644a5345e6dULL,
    0xed0e2476497f5905ULL, 0x0d8ca3e41afb5d8dULL, 0x21b06332c9112b85ULL, 0xa3ef2dfe59151cedULL,
};

uint64_t Fnv(uint64_t h, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    h ^= (v >> (8 * i)) & 0xff;
    h *= 0x100000001b3ULL;
  }
  return h;
}

TEST_F(DashedArcs, PaintTheirPixelsAsFirstMade) {
  PixmapPtr pix = CreatePixmap(kSize, kSize, 24);
  ASSERT_NE(pix, nullptr);
  GCPtr gc = CreateGC(&pix->drawable);
  ASSERT_NE(gc, nullptr);
  hwtest::RefCanvas ref(kSize, kSize);
  std::vector<uint64_t> got;
  for (const Shape& shape : Shapes())
    for (const Style& style : Styles()) {
      SCOPED_TRACE(std::string(shape.name) + ", " + style.name);
      // The pixmap cleared, then the arcs through the GC's own path.
      ASSERT_EQ(hwtest::ChangeLineGC(gc, GXcopy, 0, 0, 0, LineSolid, CapButt, JoinMiter), Success);
      ValidateGC(&pix->drawable, gc);
      xRectangle all = {0, 0, kSize, kSize};
      gc->ops->PolyFillRect(&pix->drawable, gc, 1, &all);
      ASSERT_EQ(hwtest::ChangeLineGC(gc, style.alu, 0x123456, 0x0f0f0f, style.lw, style.lineStyle, style.cap,
                                     style.join),
                Success);
      ASSERT_EQ(SetDashes(gc, static_cast<unsigned>(style.offset), static_cast<unsigned>(style.dashes.size()),
                          style.dashes.data()),
                Success);
      ValidateGC(&pix->drawable, gc);
      std::vector<xArc> copy = shape.arcs;
      miPolyArc(&pix->drawable, gc, static_cast<int>(copy.size()), copy.data());
      uint64_t h = 0xcbf29ce484222325ULL;
      int painted = 0;
      for (uint32_t v : hwtest::PixmapPixels(pix)) {
        h = Fnv(h, v);
        painted += v != 0;
      }
      // Under copy, the plain canvas also says how often each pixel was
      // painted.
      if (style.alu == GXcopy) {
        ref.Clear();
        GCPtr rgc = ref.gc();
        uint8_t* const ownDash = rgc->dash;
        const unsigned ownCount = rgc->numInDashList;
        rgc->fgPixel = 0x123456;
        rgc->bgPixel = 0x0f0f0f;
        rgc->lineWidth = static_cast<uint16_t>(style.lw);
        rgc->lineStyle = style.lineStyle;
        rgc->capStyle = style.cap;
        rgc->joinStyle = style.join;
        rgc->dash = const_cast<uint8_t*>(style.dashes.data());
        rgc->numInDashList = static_cast<unsigned>(style.dashes.size());
        rgc->dashOffset = static_cast<unsigned>(style.offset);
        copy = shape.arcs;
        miPolyArc(ref.drawable(), rgc, static_cast<int>(copy.size()), copy.data());
        EXPECT_EQ(ref.badSpans, 0);
        for (int v : ref.paints()) h = Fnv(h, static_cast<uint32_t>(v));
        rgc->dash = ownDash;
        rgc->numInDashList = ownCount;
      }
      EXPECT_GT(painted, 0);
      got.push_back(h);
    }
  const size_t n = sizeof kGolden / sizeof kGolden[0];
  ASSERT_EQ(got.size(), Shapes().size() * Styles().size());
  int wrong = 0;
  std::string table;
  for (size_t i = 0; i < got.size(); i++) {
    char line[64];
    std::snprintf(line, sizeof line, "    0x%016" PRIx64 "ULL,\n", got[i]);
    table += line;
    if (i >= n || got[i] != kGolden[i]) {
      wrong++;
      ADD_FAILURE() << Shapes()[i / Styles().size()].name << ", " << Styles()[i % Styles().size()].name
                    << " paints other pixels";
    }
  }
  EXPECT_EQ(wrong, 0) << "fingerprints now:\n" << table;
}

}  // namespace

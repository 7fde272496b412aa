// The renderer's compositing fast paths that work on several pixels at a
// time, against the general engine over every row width up to a few
// blocks and every destination and source alignment within 16 bytes: the
// blocks, the pixels left after them, and the shortcuts taken for blocks
// that are all clear, all opaque or all under a full mask, with runs of
// each kind of pixel cut at random places: short runs, so that blocks mix
// kinds, and runs longer than a block, so that every shortcut is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fb/fbavx2.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "render/mi_render_fixture.h"

namespace hwtest {
namespace {

constexpr int kMaxWidth = 40, kShifts = 16, kRows = 2;

struct Operand {
  uint32_t code;  // 0: none
  int depth;
};

struct RowCase {
  const char* name;
  uint8_t op;
  Operand src;
  bool solid;  // a repeating 1 x 1 source
  Operand mask;
  Operand dst;
  FbCompositeFunc expected;
};

const RowCase kCases[] = {
    {"solid over a8 onto 0565", PictOpOver, {PICT_a8r8g8b8, 32}, true, {PICT_a8, 8}, {PICT_r5g6b5, 16},
     fbCompositeSolidMask_nx8x0565},
    {"solid over a8 onto 8888", PictOpOver, {PICT_a8r8g8b8, 32}, true, {PICT_a8, 8}, {PICT_a8r8g8b8, 32},
     fbCompositeSolidMask_nx8x8888},
    {"solid over a8 onto x888", PictOpOver, {PICT_a8r8g8b8, 32}, true, {PICT_a8, 8}, {PICT_x8r8g8b8, 24},
     fbCompositeSolidMask_nx8x8888},
    {"8888 over 0565", PictOpOver, {PICT_a8r8g8b8, 32}, false, {}, {PICT_r5g6b5, 16}, fbCompositeSrc_8888x0565},
    {"8888 over 8888", PictOpOver, {PICT_a8r8g8b8, 32}, false, {}, {PICT_a8r8g8b8, 32}, fbCompositeSrc_8888x8888},
    {"8888 over x888", PictOpOver, {PICT_a8r8g8b8, 32}, false, {}, {PICT_x8r8g8b8, 24}, fbCompositeSrc_8888x8888},
    // A source without alpha is opaque; what its top byte holds is not read.
    {"x888 over x888", PictOpOver, {PICT_x8r8g8b8, 24}, false, {}, {PICT_x8r8g8b8, 24}, fbCompositeSrc_x888x8888},
    {"x888 src x888", PictOpSrc, {PICT_x8r8g8b8, 24}, false, {}, {PICT_x8r8g8b8, 24}, fbCompositeSrc_x888x8888},
    {"x888 over 8888", PictOpOver, {PICT_x8r8g8b8, 24}, false, {}, {PICT_a8r8g8b8, 32}, fbCompositeSrc_x888x8888},
    {"add a8", PictOpAdd, {PICT_a8, 8}, false, {}, {PICT_a8, 8}, fbCompositeSrcAdd_8000x8000},
    {"add 8888", PictOpAdd, {PICT_a8r8g8b8, 32}, false, {}, {PICT_a8r8g8b8, 32}, fbCompositeSrcAdd_8888x8888},
};

// Solid colours: opaque (full-mask blocks store it) and translucent.
const uint32_t kColours[] = {0xff3c80c4, 0x80204060};

// With the parameter true the 256-bit loops run where the processor has
// them; false forces the 128-bit ones.
class FastPathRows : public MiRenderFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MiRenderFixture::SetUp();
    ps_->Composite = fbComposite;
    fbForceNoMMX = true;  // the plain paths are the subject
    fbForceNoAVX2 = !GetParam();
    if (GetParam() && !fbHaveAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override {
    fbForceNoMMX = false;
    fbForceNoAVX2 = false;
    MiRenderFixture::TearDown();
  }

  // Pixels in runs of one kind (clear, opaque (a full mask byte) or
  // partial) of runs_.first to runs_.second; colour channels premultiplied
  // where there is alpha, the top byte 0 at depth 24 unless dirtyTop (a
  // source's unused byte may hold anything).
  void Fill(PicturePtr p, int depth, bool dirtyTop = false) {
    const int bpp = PixmapOf(p)->drawable.bitsPerPixel;
    int left = 0;
    uint32_t kind = 0;
    for (int y = 0; y < p->pDrawable->height; ++y)
      for (int x = 0; x < p->pDrawable->width; ++x) {
        if (left-- == 0) {
          left = runs_.first - 1 + static_cast<int>(rng_() % static_cast<uint32_t>(runs_.second - runs_.first + 1));
          kind = rng_() % 3;
        }
        const uint32_t a = kind == 0 ? 0 : kind == 1 ? 0xff : rng_() % 256;
        uint32_t v = a;
        if (bpp == 16) {
          v = rng_() & 0xffff;
        } else if (bpp == 32) {
          v = depth == 24 ? rng_() & (dirtyTop ? ~0u : 0xffffffu) : a << 24;
          for (int i = 0; depth == 32 && i < 24; i += 8) v |= (a ? rng_() % (a + 1) : 0) << i;
        }
        SetPixel(p, x, y, v);
      }
  }

  // Composites the case from x = xOther in the source and mask to xDst in
  // the destination, over fresh pixels, once as chosen and once through the
  // general engine, and expects the same bytes.
  void ExpectGeneralPixels(const RowCase& c, PicturePtr src, PicturePtr mask, PicturePtr dst, int xOther, int xDst,
                           int width, int rows, const std::string& context) {
    if (!c.solid) Fill(src, c.src.depth, /*dirtyTop=*/true);
    if (mask) Fill(mask, c.mask.depth);
    Fill(dst, c.dst.depth);
    const std::vector<uint8_t> before = Bytes(dst);
    auto Run = [&] {
      CompositePicture(c.op, src, mask, dst, int16_t(xOther), 0, int16_t(xOther), 0, int16_t(xDst), 0,
                       uint16_t(width), uint16_t(rows));
    };
    Run();
    const std::vector<uint8_t> fast = Bytes(dst);
    SetBytes(dst, before);
    fbCompositeForceGeneral = true;
    Run();
    fbCompositeForceGeneral = false;
    const std::vector<uint8_t> general = Bytes(dst);
    const auto diff = std::mismatch(fast.begin(), fast.end(), general.begin()).first - fast.begin();
    ASSERT_EQ(fast, general) << c.name << ", " << context << ", width " << width << ", destination x " << xDst
                             << ", source x " << xOther << ": first difference at byte " << diff;
  }
  static std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
  }

  std::mt19937 rng_{41};
  std::pair<int, int> runs_{1, 12};
};

TEST_P(FastPathRows, EveryWidthAndAlignmentGivesTheGeneralEnginesPixels) {
  constexpr int kSide = kMaxWidth + kShifts;
  // Runs shorter than a block, and runs of 16 to 48 pixels: whole blocks
  // (up to 16 pixels) of each kind.
  const std::pair<int, int> kRuns[] = {{1, 12}, {16, 48}};
  for (const RowCase& c : kCases) {
    for (const std::pair<int, int>& runs : kRuns) {
      runs_ = runs;
      for (uint32_t colour : kColours) {
        if (!c.solid && colour != kColours[0]) continue;
        PicturePtr src =
            c.solid ? Solid(c.src.depth, c.src.code, colour) : Picture(kSide, kRows, c.src.depth, c.src.code);
        PicturePtr mask = c.mask.code ? Picture(kSide, kRows, c.mask.depth, c.mask.code) : nullptr;
        PicturePtr dst = Picture(kSide, kRows, c.dst.depth, c.dst.code);
        ASSERT_TRUE(src && dst && (mask || !c.mask.code)) << c.name;
        ASSERT_EQ(fbChooseComposite(c.op, src, mask, dst).func, c.expected) << c.name;
        for (int width = 1; width <= kMaxWidth; ++width)
          for (int shift = 0; shift < kShifts; ++shift) {
            // The destination and the other operands start at different
            // places within a block.
            const int xDst = shift, xOther = (shift * 3 + width) % kShifts;
            ExpectGeneralPixels(c, src, mask, dst, xOther, xDst, width, kRows,
                                "runs of " + std::to_string(runs.first) + " to " + std::to_string(runs.second) +
                                    ", colour " + Hex(colour));
          }
      }
    }
  }
}

// Whole pictures whose rows follow one another without a gap: the rows are
// done as one long row, which must give the same pixels.
TEST_P(FastPathRows, RowsWithoutGapsGiveTheGeneralEnginesPixels) {
  constexpr int kWide = 64, kTall = 3;  // a multiple of 4 bytes at every depth: no padding
  for (const RowCase& c : kCases) {
    PicturePtr src = c.solid ? Solid(c.src.depth, c.src.code, kColours[1]) : Picture(kWide, kTall, c.src.depth, c.src.code);
    PicturePtr mask = c.mask.code ? Picture(kWide, kTall, c.mask.depth, c.mask.code) : nullptr;
    PicturePtr dst = Picture(kWide, kTall, c.dst.depth, c.dst.code);
    ASSERT_TRUE(src && dst && (mask || !c.mask.code)) << c.name;
    ExpectGeneralPixels(c, src, mask, dst, 0, 0, kWide, kTall, "whole pictures");
  }
}

// A clear mask byte, or a source pixel of alpha 0, leaves the destination
// pixel exactly as it was, its bits beyond a depth of 24 included (a
// window kept opaque holds 0xff there): inside the several-pixel steps,
// which also hold pixels that are drawn, as in the single pixels after
// them. A pixel drawn keeps only the bits of the depth.
TEST_P(FastPathRows, ClearPixelsLeaveTheDestinationAsItWas) {
  constexpr int kWidth = kMaxWidth / 2 + 1;  // whole steps, then single pixels
  for (const bool throughMask : {true, false}) {
    PicturePtr src = throughMask ? Solid(32, PICT_a8r8g8b8, 0x80402010) : Picture(kWidth, 1, 32, PICT_a8r8g8b8);
    PicturePtr mask = throughMask ? Picture(kWidth, 1, 8, PICT_a8) : nullptr;
    PicturePtr dst = Picture(kWidth, 1, 24, PICT_x8r8g8b8);
    auto clear = [](int x) { return x % 3 == 0; };
    for (int x = 0; x < kWidth; ++x) {
      if (throughMask)
        SetPixel(mask, x, 0, clear(x) ? 0 : 0x80);
      else
        SetPixel(src, x, 0, clear(x) ? 0 : 0x80402010);
      SetPixel(dst, x, 0, 0xff000000u | 0x030201u * static_cast<uint32_t>(x));
    }
    // The words as stored, bits beyond the depth included.
    auto words = [&] {
      const std::vector<uint8_t> bytes = Bytes(dst);
      std::vector<uint32_t> w(kWidth);
      std::memcpy(w.data(), bytes.data(), w.size() * sizeof w[0]);
      return w;
    };
    const std::vector<uint32_t> before = words();
    CompositePicture(PictOpOver, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, 1);
    const std::vector<uint32_t> after = words();
    for (int x = 0; x < kWidth; ++x) {
      if (clear(x)) {
        EXPECT_EQ(after[x], before[x]) << (throughMask ? "through a mask" : "a source") << ", pixel " << x;
      } else {
        EXPECT_EQ(after[x] >> 24, 0u) << (throughMask ? "through a mask" : "a source") << ", pixel " << x;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, FastPathRows, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

}  // namespace
}  // namespace hwtest

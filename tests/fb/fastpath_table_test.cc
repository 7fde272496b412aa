// Every row of the renderer's fast-path tables against the general engine:
// each row is made to draw requests it serves (its function put in place of
// whatever the request chooses), at 1 x 1, at every odd width up to 67 from
// unaligned places in each picture, under a clip of two rectangles, and
// from repeating tiles that wrap, over random pixels with runs of clear and
// opaque ones, and the destination's bytes are compared with the general
// engine's on the same request. The plain table runs with its 128-bit loops
// and, where the processor has AVX2, with its 256-bit ones; the MMX table
// where the processor has MMX, within the units its products may lose. Each
// row must also be the one the request chooses, unless a table marks it as
// not taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "fb/fbavx2.h"
#include "fb/fbmmx.h"
#include "fb/fbpict.h"
#include "fb/field_difference.h"
#include "render/mi_render_fixture.h"

namespace hwtest {
namespace {

enum class Loops { Narrow, Wide, Mmx };
struct Setting {
  Loops loops;
  bool packed;  // depth 24 stored in 3 bytes a pixel
};

// The function every composite is to draw with; null: as chosen.
FbCompositeFunc forced = nullptr;
void ForcedComposite(uint8_t op, PicturePtr src, PicturePtr mask, PicturePtr dst, int16_t xSrc, int16_t ySrc,
                     int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst, uint16_t width, uint16_t height) {
  FbCompositePolicy policy;
  if (forced) policy.substitute = [](FbCompositeFunc, PicturePtr) { return forced; };
  fbCompositeWith(policy, op, src, mask, dst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}


// The formats a row's source stands for: its own, or for a row of any
// format, a spread of what it serves.
std::vector<uint32_t> SourcesOf(const FbFastPath& row) {
  if (row.src != FbPathAny) return {row.src};
  if (row.flags & FbPathSameWholeFormat)
    return {PICT_a8r8g8b8, PICT_a8b8g8r8, PICT_r5g6b5, PICT_b5g6r5, PICT_r8g8b8, PICT_a8, PICT_a1r5g5b5,
            PICT_a4r4g4b4};
  if (row.flags & FbPathColourSource) return {PICT_a8r8g8b8, PICT_x8r8g8b8, PICT_a8b8g8r8, PICT_r5g6b5};
  return {PICT_a8r8g8b8, PICT_x8r8g8b8, PICT_r5g6b5, PICT_a8};
}

// Where a request draws, relative to each picture; a tile of tileW x tileH
// repeats in place of the source and mask (0: they are large).
struct Shape {
  int width, height, xSrc, ySrc, xMask, yMask, xDst, yDst;
  bool clip;
  int tileW = 0, tileH = 0;
};
constexpr int kSide = 80, kRows = 6;

std::vector<Shape> Shapes() {
  std::vector<Shape> v = {{1, 1, 0, 0, 0, 0, 0, 0, false}, {1, 1, 5, 3, 2, 4, 7, 1, false}};
  for (int w = 1; w <= 67; w += 2) {
    // Each picture's row starts at another place within a block.
    v.push_back({w, 2, (w * 3) % 7, 1, (w * 5) % 11, 2, w % 5, 3, false});
  }
  v.push_back({kSide, kRows, 0, 0, 0, 0, 0, 0, false});  // rows that follow one another
  v.push_back({70, 5, 3, 1, 1, 0, 2, 1, true});
  v.push_back({33, 4, 0, 0, 6, 1, 9, 2, true});
  v.push_back({61, 5, -3, -2, -5, -1, 1, 0, false, 7, 3});
  v.push_back({45, 4, 2, 4, 9, 2, 4, 1, true, 5, 2});
  return v;
}

// Solid colours as premultiplied a8r8g8b8: opaque, translucent, clear,
// white, and alpha 0 with colour.
const uint32_t kColours[] = {0xff3c80c4, 0x80204060, 0, 0xffffffff, 0x00102030};

class FastPathTable : public MiRenderFixture, public testing::WithParamInterface<Setting> {
 protected:
  FastPathTable() { fbBpp_ = GetParam().packed ? 24 : 0; }
  void SetUp() override {
    MiRenderFixture::SetUp();
    ps_->Composite = ForcedComposite;
    const Loops loops = GetParam().loops;
    fbForceNoMMX = loops != Loops::Mmx;
    fbForceNoAVX2 = loops == Loops::Narrow;
    if (loops == Loops::Wide && !fbHaveAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
    if (loops == Loops::Mmx && !fbHaveMMX()) GTEST_SKIP() << "no MMX on this processor";
  }
  void TearDown() override {
    forced = nullptr;
    fbForceNoMMX = false;
    fbForceNoAVX2 = false;
    fbCompositeForceGeneral = false;
    MiRenderFixture::TearDown();
  }

  // Whether the screen stores the format: a packed screen keeps depth 24 in
  // 3 bytes, any other in 4.
  bool Stores(uint32_t code) const {
    if (code == FbPathNoMask) return true;
    const bool packed24 = PictCodeBpp(code) == 24, unpacked24 = PictFormatDepth(code) == 24 && PictCodeBpp(code) == 32;
    return GetParam().packed ? !unpacked24 : !packed24;
  }

  PictFormatPtr FormatOf(uint32_t code) {
    const int depth = PictFormatDepth(code);
    if (PictFormatPtr f = Format(depth, code)) return f;
    PictFormatRec& own = extraFormats_.emplace_back();
    own.format = PictCodeNoBpp(code);
    own.type = PictTypeDirect;
    own.depth = static_cast<uint8_t>(depth);
    return &own;
  }
  // A picture of the format on the pixmap (a new one of its depth if null).
  PicturePtr Make(PixmapPtr pixmap, int width, int height, uint32_t code, bool repeat, bool componentAlpha) {
    if (!pixmap) pixmap = CreatePixmap(width, height, PictFormatDepth(code));
    const XID values[] = {repeat, componentAlpha};
    int error = 0;
    PicturePtr p =
        CreatePicture(0, &pixmap->drawable, FormatOf(code), CPRepeat | CPComponentAlpha, values, serverClient, &error);
    EXPECT_NE(p, nullptr) << error;
    if (p) pictures_.push_back(p);
    return p;
  }

  // A random pixel of the format: runs of clear and of opaque ones among
  // the others, colour premultiplied where there is alpha, the unused top
  // byte of a 32-bit destination 0 (a source's may hold anything).
  uint32_t RandomPixel(uint32_t code, bool componentAlpha, bool isDst) {
    if (left_-- <= 0) {
      left_ = 1 + static_cast<int>(rng_() % 20);
      kind_ = rng_() % 3;
    }
    const uint32_t bpp = PictCodeBpp(code);
    if (componentAlpha) return kind_ == 0 ? 0 : kind_ == 1 ? ~0u : static_cast<uint32_t>(rng_());
    const uint32_t a = kind_ == 0 ? 0 : kind_ == 1 ? 0xff : rng_() % 256;
    if (bpp == 32 && PictCodeA(code) == 8) {
      uint32_t p = a << 24;
      for (int i = 0; i < 24; i += 8) p |= (a ? static_cast<uint32_t>(rng_()) % (a + 1) : 0) << i;
      return p;
    }
    if (bpp == 32) return rng_() & (isDst ? 0xffffffu : ~0u);
    if (code == PICT_a8) return a;
    return rng_() & ((1u << bpp) - 1);
  }
  void Fill(PicturePtr p, bool componentAlpha, bool isDst) {
    for (int y = 0; y < p->pDrawable->height; ++y)
      for (int x = 0; x < p->pDrawable->width; ++x) SetPixel(p, x, y, RandomPixel(p->format, componentAlpha, isDst));
  }
  // The colour as a pixel of the format.
  static uint32_t Raw(uint32_t code, uint32_t colour) {
    switch (PictCodeBpp(code)) {
      case 32:
        return PictCodeType(code) == PICT_TYPE_ABGR
                   ? (colour & 0xff00ff00) | (colour >> 16 & 0xff) | (colour & 0xff) << 16
                   : colour;
      case 24:
        return colour & 0xffffff;
      case 16:
        return (colour >> 8 & 0xf800) | (colour >> 5 & 0x07e0) | (colour >> 3 & 0x001f);
      default:
        return colour >> 24;
    }
  }

  void CheckRow(const FbFastPath& row, int tolerance, const std::string& name);

  std::mt19937 rng_{53};
  int left_ = 0;
  uint32_t kind_ = 0;
  std::deque<PictFormatRec> extraFormats_;
};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

void FastPathTable::CheckRow(const FbFastPath& row, int tolerance, const std::string& name) {
  const bool solid = row.flags & FbPathSolid, maskIsSource = row.flags & FbPathMaskIsSource;
  const bool componentAlpha = row.flags & FbPathComponentAlpha;
  for (uint32_t srcCode : SourcesOf(row)) {
    const uint32_t dstCode = row.dst == FbPathAny ? srcCode : row.dst;
    if (!Stores(srcCode) || !Stores(row.mask) || !Stores(dstCode)) continue;
    const std::string what = name + ", source " + Hex(srcCode) + ", destination " + Hex(dstCode);
    PicturePtr dst = Make(nullptr, kSide, kRows, dstCode, false, false);
    ASSERT_NE(dst, nullptr) << what;
    // The source and mask of each tile size (0: large ones), made once.
    struct Operands {
      PicturePtr src, mask;
    };
    std::map<int, Operands> operands;
    for (const Shape& g : Shapes()) {
      const bool tiled = g.tileW > 0;
      if (tiled && maskIsSource) continue;  // the mask would be the tile too
      const int w = tiled ? g.tileW : kSide, h = tiled ? g.tileH : kRows;
      auto [it, fresh] = operands.try_emplace(w * 1000 + h);
      if (fresh) {
        Operands& o = it->second;
        o.src = solid ? Make(nullptr, 1, 1, srcCode, true, false) : Make(nullptr, w, h, srcCode, tiled, false);
        if (o.src && row.mask != FbPathNoMask)
          o.mask = maskIsSource ? Make(PixmapOf(o.src), 0, 0, row.mask, false, componentAlpha)
                                : Make(nullptr, w, h, row.mask, tiled, componentAlpha);
      }
      PicturePtr src = it->second.src, mask = it->second.mask;
      ASSERT_TRUE(src && (mask || row.mask == FbPathNoMask)) << what;
      ASSERT_TRUE(fbPathServes(row, row.op, src, mask, dst, maskIsSource)) << what;
      const bool taken = !(row.flags & FbPathPlainIsWider && fbPlainHasSse2);
      if (taken) {
        ASSERT_EQ(fbChooseComposite(row.op, src, mask, dst, maskIsSource).func, row.func)
            << what << ": another row is chosen";
      }
      if (g.clip) {
        const xRectangle rects[] = {{1, 0, 30, 3}, {12, 2, 60, 3}};
        ASSERT_EQ(SetPictureClipRects(dst, 0, 0, 2, rects), Success);
      }
      const int16_t xMask = int16_t(maskIsSource ? g.xSrc : g.xMask), yMask = int16_t(maskIsSource ? g.ySrc : g.yMask);
      for (int round = 0; round < (solid ? int(std::size(kColours)) : 2); ++round) {
        if (solid)
          SetPixel(src, 0, 0, Raw(srcCode, kColours[round]));
        else
          Fill(src, false, false);
        if (mask && !maskIsSource) Fill(mask, componentAlpha, false);
        Fill(dst, false, true);
        const std::vector<uint8_t> before = Bytes(dst);
        auto run = [&] {
          CompositePicture(row.op, src, mask, dst, int16_t(g.xSrc), int16_t(g.ySrc), xMask, yMask, int16_t(g.xDst),
                           int16_t(g.yDst), uint16_t(g.width), uint16_t(g.height));
        };
        forced = row.func;
        run();
        forced = nullptr;
        const std::vector<uint8_t> fast = Bytes(dst);
        SetBytes(dst, before);
        fbCompositeForceGeneral = true;
        run();
        fbCompositeForceGeneral = false;
        const std::vector<uint8_t> general = Bytes(dst);
        const std::string where = what + ", " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                                  " at " + std::to_string(g.xDst) + "," + std::to_string(g.yDst) + " from " +
                                  std::to_string(g.xSrc) + "," + std::to_string(g.ySrc) +
                                  (g.clip ? ", clipped" : "") + (tiled ? ", tiled" : "") + ", round " +
                                  std::to_string(round);
        if (tolerance == 0) {
          const auto diff = std::mismatch(fast.begin(), fast.end(), general.begin()).first - fast.begin();
          ASSERT_EQ(fast, general) << where << ": first difference at byte " << diff;
          continue;
        }
        const int bytes = static_cast<int>(PixmapOf(dst)->drawable.bitsPerPixel) / 8;
        for (size_t i = 0; i + bytes <= fast.size(); i += bytes) {
          uint32_t a = 0, b = 0;
          std::memcpy(&a, &fast[i], bytes);
          std::memcpy(&b, &general[i], bytes);
          ASSERT_LE(FieldDifference(dstCode, PictFormatDepth(dstCode), a, b), tolerance) << where << ": byte " << i;
        }
      }
      if (g.clip) {
        ASSERT_EQ(SetPictureClipRects(dst, 0, 0, 0, nullptr), Success);
      }
    }
  }
}

TEST_P(FastPathTable, EveryRowGivesTheGeneralEnginesPixels) {
  const bool mmx = GetParam().loops == Loops::Mmx;
  const FbFastPathTable table = mmx ? fbMmxPaths() : fbPlainPaths();
  for (const FbFastPath& row : table) {
    // The MMX products may lose a unit per product; Add is exact.
    const int tolerance = mmx && row.op != PictOpAdd ? 2 : 0;
    const std::string name = std::string(mmx ? "MMX" : "plain") + " row " + std::to_string(&row - table.begin());
    ASSERT_NO_FATAL_FAILURE(CheckRow(row, tolerance, name));
  }
}

// Requests no row serves: the general engine's.
TEST_P(FastPathTable, RequestsWithoutARowTakeTheGeneralEngine) {
  struct Request {
    uint8_t op;
    uint32_t src;
    bool solid;
    uint32_t mask, dst;
  };
  const Request requests[] = {
      {PictOpOver, PICT_a8r8g8b8, false, PICT_a8r8g8b8, PICT_a8r8g8b8},  // a unified 8888 mask
      {PictOpOver, PICT_a8, true, PICT_a8, PICT_a8r8g8b8},               // an alpha-only solid through a mask
      {PictOpOver, PICT_a8r8g8b8, false, FbPathNoMask, PICT_a8b8g8r8},   // the other channel order
      {PictOpSrc, PICT_a1, false, FbPathNoMask, PICT_a1},                // less than a byte a pixel
      {PictOpAdd, PICT_a8r8g8b8, false, FbPathNoMask, PICT_x8r8g8b8},
      {PictOpIn, PICT_a8, false, FbPathNoMask, PICT_a8},
  };
  for (const Request& r : requests) {
    if (!Stores(r.src) || !Stores(r.dst)) continue;
    PicturePtr src = Make(nullptr, r.solid ? 1 : 4, r.solid ? 1 : 4, r.src, r.solid, false);
    PicturePtr mask = r.mask ? Make(nullptr, 4, 4, r.mask, false, false) : nullptr;
    PicturePtr dst = Make(nullptr, 4, 4, r.dst, false, false);
    EXPECT_EQ(fbChooseComposite(r.op, src, mask, dst).func, fbCompositeGeneral)
        << int(r.op) << " " << Hex(r.src) << " " << Hex(r.mask) << " " << Hex(r.dst);
  }
}

std::string SettingName(const testing::TestParamInfo<Setting>& info) {
  static const char* const kLoops[] = {"Narrow", "Wide", "Mmx"};
  return std::string(kLoops[int(info.param.loops)]) + (info.param.packed ? "Packed" : "");
}
INSTANTIATE_TEST_SUITE_P(Tables, FastPathTable,
                         testing::Values(Setting{Loops::Narrow, false}, Setting{Loops::Wide, false},
                                         Setting{Loops::Mmx, false}, Setting{Loops::Narrow, true},
                                         Setting{Loops::Mmx, true}),
                         SettingName);

}  // namespace
}  // namespace hwtest

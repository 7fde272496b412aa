// Text glyphs on the framebuffer against a plain per-pixel model: random
// glyphs (some wider than 32 pixels, with junk in their padding bits) at
// random places across the pixmap's edges, through random clips, in every
// pixmap depth of every screen kind. The per-depth routines take the glyphs
// that lie inside the clip and the general paths the rest, so the model
// holds only when both paths draw the same pixels.
//
// ImageText: the background box (from the origin over the sum of the
// character widths, the font's ascent above to its descent below) in the
// background colour, the glyphs' set bits in the foreground, through the
// plane mask, whatever the GC's function. PolyText: each glyph's set bits in
// the foreground through the GC's function and plane mask.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fb/fb.h"
#include "fb/fbglyph.h"
#include "support/pixel_oracle.h"
#include "support/pixmap_memory.h"
#include "support/screen_fixture.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"

namespace hwtest {
namespace {

using oracle::Word;

// Glyphs with their bitmaps (rows of one or two words, least significant
// bit first; bits past the width are set at random to show they are
// ignored).
struct Font {
  FbGlyphFont values;
  std::vector<CharInfo> infos;
  std::vector<std::vector<Word>> bitmaps;
  std::vector<CharInfoPtr> pointers;

  bool Bit(const CharInfo& g, int gx, int gy) const {
    const int strideWords = (g.metrics.rightSideBearing - g.metrics.leftSideBearing + 31) / 32;
    const auto* rows = reinterpret_cast<const Word*>(g.bits);
    return oracle::GetBit(rows + gy * strideWords, gx);
  }
};

Font RandomFont(std::mt19937& rng, bool terminal, int count) {
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  Font font;
  font.values.ascent = rnd(2, 12);
  font.values.descent = rnd(0, 5);
  font.values.terminal = terminal;
  font.values.glyphPad = 4;
  const int cell = rnd(1, 36);
  for (int i = 0; i < count; i++) {
    xCharInfo m;
    if (terminal) {
      m = {0, int16_t(cell), int16_t(cell), int16_t(font.values.ascent), int16_t(font.values.descent), 0};
    } else {
      const int lsb = rnd(-4, 6), width = rnd(0, 40);
      // Some glyphs advance backwards, so the total can be negative.
      m = {int16_t(lsb), int16_t(lsb + width), int16_t(rnd(-12, 30)), int16_t(rnd(-2, 14)), int16_t(rnd(-2, 6)), 0};
      if (m.ascent + m.descent < 0) m.descent = int16_t(-m.ascent);
    }
    const int w = m.rightSideBearing - m.leftSideBearing, h = m.ascent + m.descent;
    const int strideWords = (w + 31) / 32;
    std::vector<Word> bits(size_t(strideWords) * std::max(h, 0) + 1);
    for (Word& word : bits) word = Word(rng());
    font.bitmaps.push_back(std::move(bits));
    font.infos.push_back({m, nullptr});
  }
  for (size_t i = 0; i < font.infos.size(); i++) {
    font.infos[i].bits = reinterpret_cast<char*>(font.bitmaps[i].data());
    font.pointers.push_back(&font.infos[i]);
  }
  return font;
}

bool InClip(const std::vector<xRectangle>& clip, int x, int y) {
  if (clip.empty()) return true;
  for (const xRectangle& r : clip)
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
  return false;
}

// Calls each set pixel of each glyph at the origin with the glyph's index.
template <typename F>
void ForEachGlyphPixel(const Font& font, int x, int y, F f) {
  for (size_t i = 0; i < font.infos.size(); i++) {
    const CharInfo& g = font.infos[i];
    const int w = g.metrics.rightSideBearing - g.metrics.leftSideBearing, h = g.metrics.ascent + g.metrics.descent;
    for (int gy = 0; gy < h; gy++)
      for (int gx = 0; gx < w; gx++)
        if (font.Bit(g, gx, gy)) f(x + g.metrics.leftSideBearing + gx, y - g.metrics.ascent + gy);
    x += g.metrics.characterWidth;
  }
}

class FbGlyph : public ScreenKindFixture {
 protected:
  // Runs cases on a pixmap of each depth: draw(pixels, gc, font, x, y)
  // draws; want(pixels, before, ...) is the model.
  struct Case {
    int alu;
    Word pm, fg, bg;
    std::vector<xRectangle> clip;
    int x, y;
  };
  Case RandomCase(std::mt19937& rng, const PixmapMemory& px) {
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    Case c;
    // Plain copies through every plane half the time: the fast routines'
    // condition.
    const bool plain = rng() % 2;
    c.alu = plain ? GXcopy : rnd(0, 15);
    c.pm = plain ? ~Word{0} : Word(rng());
    c.fg = Word(rng()) & px.mask();
    c.bg = Word(rng()) & px.mask();
    if (rng() % 3) {
      const int n = rnd(1, 3);
      for (int i = 0; i < n; i++)
        c.clip.push_back({int16_t(rnd(-4, px.width() - 4)), int16_t(rnd(-4, px.height() - 4)),
                          uint16_t(rnd(1, px.width())), uint16_t(rnd(1, px.height()))});
    }
    c.x = rnd(-20, px.width() - 4);
    c.y = rnd(-4, px.height() + 8);
    return c;
  }
  GCPtr MakeGC(DrawablePtr d, const Case& c) {
    GCPtr gc = CreateGC(d, GCFunction | GCPlaneMask | GCForeground | GCBackground, {uint32_t(c.alu), c.pm, c.fg, c.bg});
    if (!c.clip.empty()) {
      EXPECT_EQ(SetClipRects(gc, 0, 0, static_cast<int>(c.clip.size()), c.clip.data(), Unsorted), Success);
    }
    ValidateGC(d, gc);
    return gc;
  }
  // Compares every pixel with the model; reports the first few differences.
  static bool Same(const PixmapMemory& px, const std::vector<Word>& want, const char* what) {
    int wrong = 0;
    for (int y = 0; y < px.height(); y++)
      for (int x = 0; x < px.width(); x++)
        if (px.Get(x, y) != want[size_t(y) * px.width() + x] && wrong++ < 3)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << px.Get(x, y) << ", want "
                        << want[size_t(y) * px.width() + x];
    return wrong == 0;
  }
};

TEST_P(FbGlyph, ImageTextMatchesThePerPixelModel) {
  std::mt19937 rng(777 + GetParam().depth + GetParam().fbBpp);
  for (int depth : PixmapDepths()) {
    PixmapPtr pixmap = CreatePixmap(70, 40, depth);
    ASSERT_NE(pixmap, nullptr);
    const PixmapMemory px{pixmap};
    for (int iteration = 0; iteration < 150; iteration++) {
      const bool terminal = iteration % 3 == 0;
      const Font font = RandomFont(rng, terminal, 1 + int(rng() % 6));
      const Case c = RandomCase(rng, px);
      px.Randomize(rng);
      std::vector<Word> want = px.Snapshot();
      auto put = [&](int x, int y, Word value) {
        if (x < 0 || y < 0 || x >= px.width() || y >= px.height() || !InClip(c.clip, x, y)) return;
        Word& d = want[size_t(y) * px.width() + x];
        d = oracle::Rop(GXcopy, value, d, c.pm) & px.mask();
      };
      long total = 0;
      for (const CharInfo& g : font.infos) total += g.metrics.characterWidth;
      const long x1 = std::min<long>(c.x, c.x + total), x2 = std::max<long>(c.x, c.x + total);
      for (int y = c.y - font.values.ascent; y < c.y + font.values.descent; y++)
        for (long x = x1; x < x2; x++) put(int(x), y, c.bg);
      ForEachGlyphPixel(font, c.x, c.y, [&](int x, int y) { put(x, y, c.fg); });

      GCPtr gc = MakeGC(&pixmap->drawable, c);
      fbImageGlyphBltFont(&pixmap->drawable, gc, c.x, c.y, unsigned(font.pointers.size()),
                          const_cast<CharInfoPtr*>(font.pointers.data()), font.values);
      FreeGC(gc);
      if (!Same(px, want, "ImageText")) {
        ADD_FAILURE() << "depth " << depth << " iteration " << iteration << " terminal " << terminal << " alu "
                      << c.alu << " clip rects " << c.clip.size();
        return;
      }
    }
  }
}

TEST_P(FbGlyph, PolyTextMatchesThePerPixelModel) {
  std::mt19937 rng(999 + GetParam().depth + GetParam().fbBpp);
  for (int depth : PixmapDepths()) {
    PixmapPtr pixmap = CreatePixmap(70, 40, depth);
    ASSERT_NE(pixmap, nullptr);
    const PixmapMemory px{pixmap};
    for (int iteration = 0; iteration < 150; iteration++) {
      const Font font = RandomFont(rng, iteration % 3 == 0, 1 + int(rng() % 6));
      const Case c = RandomCase(rng, px);
      px.Randomize(rng);
      std::vector<Word> want = px.Snapshot();
      // Glyphs that overlap apply the function twice, in order.
      ForEachGlyphPixel(font, c.x, c.y, [&](int x, int y) {
        if (x < 0 || y < 0 || x >= px.width() || y >= px.height() || !InClip(c.clip, x, y)) return;
        Word& d = want[size_t(y) * px.width() + x];
        d = oracle::Rop(c.alu, c.fg, d, c.pm) & px.mask();
      });

      GCPtr gc = MakeGC(&pixmap->drawable, c);
      fbPolyGlyphBltFont(&pixmap->drawable, gc, c.x, c.y, unsigned(font.pointers.size()),
                         const_cast<CharInfoPtr*>(font.pointers.data()), font.values);
      FreeGC(gc);
      if (!Same(px, want, "PolyText")) {
        ADD_FAILURE() << "depth " << depth << " iteration " << iteration << " alu " << c.alu << " clip rects "
                      << c.clip.size();
        return;
      }
    }
  }
}

// The per-depth routines at every alignment of the first column against
// their four-pixel groups, on a row framed by pixels that must stay: each
// glyph row is a 32-bit pattern drawn at x = 0..7.
TEST_P(FbGlyph, DirectRoutinesStoreOnlyTheSetBits) {
  std::mt19937 rng(55);
  for (int depth : PixmapDepths()) {
    PixmapPtr pixmap = CreatePixmap(48, 3, depth);
    ASSERT_NE(pixmap, nullptr);
    const PixmapMemory px{pixmap};
    const FbGlyphProc proc = fbGlyphFor(px.bpp());
    if (!proc) continue;
    const Word fg = Word(rng()) & px.mask();
    for (int x = 0; x < 8; x++)
      for (int width : {1, 3, 4, 5, 17, 31, 32}) {
        const Word pattern[3] = {Word(rng()), ~Word{0}, Word(0x80000001)};
        px.Randomize(rng);
        std::vector<Word> want = px.Snapshot();
        for (int row = 0; row < 3; row++)
          for (int i = 0; i < width; i++)
            if (pattern[row] >> i & 1) want[size_t(row) * px.width() + x + i] = fg;
        const FbDrawableBits d = fbGetDrawable(&pixmap->drawable);
        proc(d.bits, d.stride, pattern, 1, fbReplicatePixel(fg, px.bpp()), x, width, 3);
        if (!Same(px, want, "direct")) {
          ADD_FAILURE() << "bpp " << px.bpp() << " x " << x << " width " << width;
          return;
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, FbGlyph,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{15, 0}, ScreenKind{8, 0}, ScreenKind{24, 24}),
                         ScreenKindName);

}  // namespace
}  // namespace hwtest

// Cursors in process: glyph cursors of one font and the same characters
// share their image (and hold the font while they do), other glyph cursors
// keep theirs in their own block; a glyph cursor's bitmaps are its glyphs
// placed by their metrics (drawn by the server's own text path, read back
// from a bitmap); the empty-mask rule with and without an ARGB image; a
// screen that cannot realize a cursor leaves no cursor behind; serial
// numbers only grow; recolouring reaches every screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dix/resource.h"
#include "os/os.h"
#include "support/screen_fixture.h"
#include "support/server_harness.h"
#include "windows/cursors/cursor.h"
#include "windows/fonts/font.h"

namespace hwtest {
namespace {

class Cursors : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    Darwin_X_InitFonts();
    ASSERT_EQ(SetDefaultFontPath("/usr/share/fonts/X11/misc,built-ins"), Success);
    client_ = NewClient();
    cursorFont_ = client_->resourceBase + 1;
    fixedFont_ = client_->resourceBase + 2;
    ASSERT_EQ(OpenFont(client_, cursorFont_, 0, 6, "cursor"), Success);
    ASSERT_EQ(OpenFont(client_, fixedFont_, 0, 5, "fixed"), Success);
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    FreeFonts();
  }
  FontPtr Font(XID id) { return static_cast<FontPtr>(LookupIDByType(id, RT_FONT)); }
  // The font's references once the screen's scratch GC (which keeps the
  // last font it drew with) holds it: what the cursors' own holds add to.
  int SettledRefs(XID id) {
    FreeCursor(Glyph(id, 68, None, 0), 0);
    return fontlib::FontRefs(LibFont(Font(id)));
  }
  CursorPtr Glyph(XID source, unsigned sourceChar, XID mask, unsigned maskChar) {
    CursorPtr cursor = nullptr;
    EXPECT_EQ(AllocGlyphCursor(source, sourceChar, mask, maskChar, 0, 0, 0, 0xffff, 0xffff, 0xffff, &cursor, client_),
              Success);
    return cursor;
  }

  ClientPtr client_ = nullptr;
  XID cursorFont_ = 0, fixedFont_ = 0;
};

TEST_F(Cursors, GlyphCursorsOfOneFontShareTheirImage) {
  FontPtr font = Font(cursorFont_);
  ASSERT_NE(font, nullptr);
  const int refs = SettledRefs(cursorFont_);
  CursorPtr first = Glyph(cursorFont_, 68, cursorFont_, 69);
  CursorPtr second = Glyph(cursorFont_, 68, cursorFont_, 69);
  CursorPtr other = Glyph(cursorFont_, 70, cursorFont_, 71);
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(first->bits, second->bits);
  EXPECT_EQ(first->bits->refcnt, 2);
  EXPECT_NE(other->bits, first->bits);
  EXPECT_EQ(fontlib::FontRefs(LibFont(font)), refs + 2);  // one per shared image
  // No mask font, or a mask from another font: the image is the cursor's own.
  CursorPtr noMask = Glyph(cursorFont_, 68, None, 0);
  CursorPtr mixed = Glyph(cursorFont_, 68, fixedFont_, 'A');
  ASSERT_TRUE(noMask && mixed);
  EXPECT_EQ(noMask->bits->refcnt, -1);
  EXPECT_EQ(mixed->bits->refcnt, -1);
  EXPECT_EQ(fontlib::FontRefs(LibFont(font)), refs + 2);
  FreeCursor(noMask, 0);
  FreeCursor(mixed, 0);

  // The image stays for the second sharer; the last one lets the font go.
  FreeCursor(first, 0);
  EXPECT_EQ(second->bits->refcnt, 1);
  EXPECT_NE(second->bits->source, nullptr);
  FreeCursor(second, 0);
  FreeCursor(other, 0);
  EXPECT_EQ(fontlib::FontRefs(LibFont(font)), refs);
  // A new cursor of the same glyphs makes a new shared image.
  CursorPtr again = Glyph(cursorFont_, 68, cursorFont_, 69);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->bits->refcnt, 1);
  FreeCursor(again, 0);
}

// Each cursor bitmap is its glyph placed so that the glyph's origin falls
// on the hot spot; with a mask font the cursor has the mask glyph's box.
TEST_F(Cursors, GlyphCursorBitmapsAreTheGlyphs) {
  struct Case {
    XID source;
    unsigned sourceChar;
    XID mask;
    unsigned maskChar;
  };
  const Case cases[] = {
      {cursorFont_, 68, cursorFont_, 69}, {cursorFont_, 0, cursorFont_, 1},   {cursorFont_, 152, cursorFont_, 153},
      {cursorFont_, 68, None, 0},         {fixedFont_, 'g', fixedFont_, 'W'}, {fixedFont_, 'j', cursorFont_, 69},
  };
  auto glyphOf = [](FontPtr font, unsigned ch) {
    const uint8_t chars[2] = {uint8_t(ch >> 8), uint8_t(ch)};
    CharInfoPtr glyph = nullptr;
    EXPECT_EQ(GetGlyphs(font, 1, chars, fontlib::Encoding::TwoD16, &glyph), 1u);
    return glyph;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceChar << "/" << c.maskChar);
    CursorPtr cursor = Glyph(c.source, c.sourceChar, c.mask, c.maskChar);
    ASSERT_NE(cursor, nullptr);
    const CursorBits& bits = *cursor->bits;
    const int rowBytes = (bits.width + 31) / 32 * 4;
    // Whether the glyph has its bit at cursor pixel (x, y).
    auto glyphBit = [&](FontPtr font, const CharInfo* g, int x, int y) {
      const int gx = x - bits.xhot - g->metrics.leftSideBearing, gy = y - bits.yhot + g->metrics.ascent;
      const int w = g->metrics.rightSideBearing - g->metrics.leftSideBearing, h = g->metrics.ascent + g->metrics.descent;
      if (gx < 0 || gy < 0 || gx >= w || gy >= h) return false;
      const auto* row = reinterpret_cast<const uint8_t*>(g->bits) + gy * GlyphWidthBytesPadded(font, g);
      return (row[gx / 8] >> (gx % 8) & 1) != 0;
    };
    FontPtr sourceFont = Font(c.source);
    const CharInfo* source = glyphOf(sourceFont, c.sourceChar);
    FontPtr maskFont = c.mask == None ? nullptr : Font(c.mask);
    const CharInfo* mask = maskFont ? glyphOf(maskFont, c.maskChar) : nullptr;
    ASSERT_TRUE(source);
    const CharInfo* box = mask ? mask : source;
    // The box holds the glyph's ink and its origin.
    EXPECT_EQ(bits.width, std::max<int>(box->metrics.rightSideBearing, 0) - std::min<int>(box->metrics.leftSideBearing, 0));
    EXPECT_EQ(bits.height, std::max<int>(box->metrics.ascent, 0) + std::max<int>(box->metrics.descent, 0));
    int wrong = 0;
    for (int y = 0; y < bits.height; y++)
      for (int x = 0; x < bits.width; x++) {
        const bool s = bits.source[y * rowBytes + x / 8] >> (x % 8) & 1;
        const bool m = bits.mask[y * rowBytes + x / 8] >> (x % 8) & 1;
        if (s != glyphBit(sourceFont, source, x, y) && wrong++ < 3) ADD_FAILURE() << "source " << x << "," << y;
        if (m != (mask ? glyphBit(maskFont, mask, x, y) : true) && wrong++ < 3) ADD_FAILURE() << "mask " << x << "," << y;
      }
    EXPECT_FALSE(bits.emptyMask);
    FreeCursor(cursor, 0);
  }
}

TEST_F(Cursors, EmptyMaskRule) {
  const struct {
    const char* what;
    bool maskBit;
    bool argb;
    uint32_t pixel;  // the ARGB image's one non-zero pixel, when there is one
    bool empty;
  } cases[] = {
      {"clear mask", false, false, 0, true},
      {"one mask bit", true, false, 0, false},
      {"clear mask, transparent image", false, true, 0x00ffffff, true},
      {"clear mask, one pixel with alpha", false, true, 0x01000000, false},
      {"mask bit and transparent image", true, true, 0, false},
  };
  for (const auto& c : cases) {
    CursorMetricRec metrics = {5, 3, 0, 0};
    auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(5, 3)));
    auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(5, 3)));
    uint32_t* argb = c.argb ? static_cast<uint32_t*>(Xcalloc(5 * 3 * 4)) : nullptr;
    if (c.maskBit) mask[CursorBitmapBytes(5, 3) - 4] = 0x10;  // the last row's fifth pixel
    if (argb) argb[14] = c.pixel;
    CursorPtr cursor = AllocCursorARGB(source, mask, argb, &metrics, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(cursor, nullptr) << c.what;
    EXPECT_EQ(cursor->bits->emptyMask != 0, c.empty) << c.what;
    FreeCursor(cursor, 0);
  }
}

int realized, unrealized;

TEST_F(Cursors, AScreenThatCannotRealizeLeavesNoCursor) {
  FontPtr font = Font(cursorFont_);
  const int refs = SettledRefs(cursorFont_);
  realized = unrealized = 0;
  const RealizeCursorProcPtr savedRealize = screen()->RealizeCursor;
  const UnrealizeCursorProcPtr savedUnrealize = screen()->UnrealizeCursor;
  screen()->RealizeCursor = [](ScreenPtr, CursorPtr) {
    realized++;
    return false;
  };
  screen()->UnrealizeCursor = [](ScreenPtr, CursorPtr) {
    unrealized++;
    return true;
  };
  CursorMetricRec metrics = {16, 16, 0, 0};
  auto* source = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  auto* mask = static_cast<unsigned char*>(Xcalloc(CursorBitmapBytes(16, 16)));
  EXPECT_EQ(Darwin_X_AllocCursor(source, mask, &metrics, 0, 0, 0, 0, 0, 0), nullptr);
  // A shared glyph image made for the failed cursor goes with it, and its
  // hold on the font.
  CursorPtr cursor = nullptr;
  EXPECT_EQ(AllocGlyphCursor(cursorFont_, 68, cursorFont_, 69, 0, 0, 0, 0, 0, 0, &cursor, client_), BadAlloc);
  EXPECT_EQ(fontlib::FontRefs(LibFont(font)), refs);
  EXPECT_EQ(realized, 2);
  EXPECT_EQ(unrealized, 0);  // no screen before the failing one
  screen()->RealizeCursor = savedRealize;
  screen()->UnrealizeCursor = savedUnrealize;
  // The glyphs are not listed as shared any more.
  cursor = Glyph(cursorFont_, 68, cursorFont_, 69);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->bits->refcnt, 1);
  FreeCursor(cursor, 0);
}

TEST_F(Cursors, SerialNumbersOnlyGrow) {
  uint32_t last = 0;
  for (int i = 0; i < 3; i++) {
    CursorPtr a = Glyph(cursorFont_, 68, cursorFont_, 69);  // shared images count too
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->serialNumber, last);
    last = a->serialNumber;
    FreeCursor(a, 0);
  }
}

// Glyph boxes that make no cursor image: an empty one, and one whose left
// bearing puts the hot spot 32768 pixels away. A font of the test's own
// (written as BDF, compiled with bdftopcf) holds them.
TEST_F(Cursors, GlyphsWithoutAUsableBoxMakeNoCursor) {
  char dir[] = "/tmp/hwglyphsXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bdf = std::string(dir) + "/boxes.bdf";
  {
    std::ofstream f(bdf);
    f << "STARTFONT 2.1\nFONT hwtest-boxes\nSIZE 8 75 75\nFONTBOUNDINGBOX 4 4 0 0\n"
         "STARTPROPERTIES 2\nFONT_ASCENT 4\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 3\n"
         "STARTCHAR ok\nENCODING 0\nSWIDTH 500 0\nDWIDTH 4 0\nBBX 4 4 0 0\nBITMAP\nF0\n90\n90\nF0\nENDCHAR\n"
         "STARTCHAR empty\nENCODING 1\nSWIDTH 500 0\nDWIDTH 4 0\nBBX 0 0 0 0\nBITMAP\nENDCHAR\n"
         "STARTCHAR far\nENCODING 2\nSWIDTH 500 0\nDWIDTH 4 0\nBBX 1 1 -32768 0\nBITMAP\n80\nENDCHAR\n"
         "ENDFONT\n";
  }
  ASSERT_EQ(RunCommand({"bdftopcf", "-o", std::string(dir) + "/boxes.pcf", bdf}).exitCode(), 0);
  std::filesystem::remove(bdf);
  ASSERT_EQ(RunCommand({"mkfontdir", dir}).exitCode(), 0);
  ASSERT_EQ(SetDefaultFontPath((std::string(dir) + ",built-ins").c_str()), Success);
  const XID boxes = client_->resourceBase + 3;
  ASSERT_EQ(OpenFont(client_, boxes, 0, 12, "hwtest-boxes"), Success);
  ASSERT_NE(Font(boxes), nullptr);
  const struct {
    unsigned sourceChar;
    XID mask;
    unsigned maskChar;
    int error;
  } cases[] = {
      {0, None, 0, Success},       {0, boxes, 0, Success},         {1, None, 0, BadAlloc},
      {2, None, 0, BadAlloc},      {0, boxes, 2, BadAlloc},
      // With a mask the mask glyph gives the box: an empty source glyph
      // draws nothing into it.
      {1, boxes, 0, Success},
  };
  for (const auto& c : cases) {
    CursorPtr cursor = nullptr;
    const int error = AllocGlyphCursor(boxes, c.sourceChar, c.mask, c.maskChar, 0, 0, 0, 0, 0, 0, &cursor, client_);
    EXPECT_EQ(error, c.error) << c.sourceChar << "/" << c.maskChar;
    if (error == Success) FreeCursor(cursor, 0);
  }
  std::filesystem::remove_all(dir);
}

// Recolouring stores the colours and tells every screen, "displayed" only
// to the screen showing this very cursor.
std::vector<bool> recolored;

TEST_F(Cursors, RecolouringTellsEveryScreenWhetherItShowsTheCursor) {
  const RecolorCursorProcPtr saved = screen()->RecolorCursor;
  screen()->RecolorCursor = [](ScreenPtr, CursorPtr, bool displayed) { recolored.push_back(displayed); };
  CursorPtr shown = Glyph(cursorFont_, 68, cursorFont_, 69);
  CursorPtr other = Glyph(cursorFont_, 70, cursorFont_, 71);
  ASSERT_TRUE(shown && other);
  recolored.clear();
  RecolorCursorOnScreens(shown, 1, 2, 3, 4, 5, 6, shown, screen());
  RecolorCursorOnScreens(other, 1, 2, 3, 4, 5, 6, shown, screen());
  RecolorCursorOnScreens(shown, 1, 2, 3, 4, 5, 6, shown, nullptr);
  EXPECT_EQ(recolored, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(std::vector<int>({shown->foreRed, shown->foreGreen, shown->foreBlue, shown->backRed, shown->backGreen,
                              shown->backBlue}),
            std::vector<int>({1, 2, 3, 4, 5, 6}));
  screen()->RecolorCursor = saved;
  FreeCursor(shown, 0);
  FreeCursor(other, 0);
}

}  // namespace
}  // namespace hwtest

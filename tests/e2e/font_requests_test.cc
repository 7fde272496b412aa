// The font and text requests against the real server and the font library:
// stock clients (xlsfonts, xset) over the installed fonts and a font
// directory of the test's own (written as BDF, compiled with bdftopcf and
// indexed with mkfontdir), the raw client in both byte orders for the exact
// replies, and text drawn with PolyText and ImageText compared with an
// oracle that places the fixture's glyph bitmaps by the metrics QueryFont
// reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/server_harness.h"
#include "windows/settings.h"

namespace hwtest {
namespace {

// ---- The fixture fonts ---------------------------------------------------------

struct Glyph {
  unsigned code;
  int width;  // advance
  int w, h, xoff, yoff;  // BBX
  std::vector<uint8_t> rows;  // one byte per row, leftmost pixel in bit 7
};

// A one-byte font with glyphs of different widths, a negative left
// bearing and descenders, and a two-byte font over two rows.
const std::vector<Glyph> kOneByte = {
    {'A', 6, 5, 7, 0, 0, {0x20, 0x50, 0x88, 0xF8, 0x88, 0x88, 0x88}},
    {'B', 5, 4, 9, -1, -2, {0xE0, 0x90, 0x90, 0xE0, 0x90, 0x90, 0xE0, 0x80, 0xF0}},
    {'g', 8, 6, 8, 1, -3, {0x7C, 0x84, 0x84, 0x7C, 0x04, 0x04, 0x88, 0x70}},
    {'|', 3, 1, 11, 1, -3, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
};
const std::vector<Glyph> kTwoByte = {
    {0x141, 7, 5, 5, 1, 0, {0xF8, 0x88, 0xA8, 0x88, 0xF8}},
    {0x142, 4, 3, 6, 0, -1, {0x40, 0xE0, 0x40, 0x40, 0x40, 0x80}},
    {0x241, 6, 6, 3, 0, 2, {0xFC, 0x00, 0xFC}},
};
constexpr int kAscent = 8, kDescent = 3;
const char* kOneByteName = "-hwtest-glyphs-medium-r-normal--11-80-100-100-p-60-iso8859-1";
const char* kOneByteName2 = "-hwtest-glyphs-bold-r-normal--11-80-100-100-p-60-iso8859-1";
const char* kTwoByteName = "-hwtest-wide-medium-r-normal--11-80-100-100-c-60-iso10646-1";

std::string Bdf(const std::string& name, const std::vector<Glyph>& glyphs) {
  std::string s = "STARTFONT 2.1\nFONT " + name + "\nSIZE 8 100 100\nFONTBOUNDINGBOX 8 11 -1 -3\n";
  s += "STARTPROPERTIES 2\nFONT_ASCENT " + std::to_string(kAscent) + "\nFONT_DESCENT " + std::to_string(kDescent) +
       "\nENDPROPERTIES\nCHARS " + std::to_string(glyphs.size()) + "\n";
  for (const Glyph& g : glyphs) {
    s += "STARTCHAR c" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) + "\nSWIDTH 500 0\nDWIDTH " +
         std::to_string(g.width) + " 0\nBBX " + std::to_string(g.w) + " " + std::to_string(g.h) + " " +
         std::to_string(g.xoff) + " " + std::to_string(g.yoff) + "\nBITMAP\n";
    for (uint8_t r : g.rows) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X\n", r);
      s += hex;
    }
    s += "ENDCHAR\n";
  }
  return s + "ENDFONT\n";
}

// A private directory with the fixture fonts, fonts.dir and an alias chain
// hwchain1 -> hwchain2 -> ... -> hwchain20 -> the one-byte font.
class FontDir {
 public:
  FontDir() {
    char tmpl[] = "/tmp/hwfontsXXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const std::pair<const char*, std::string> fonts[] = {{"glyphs", Bdf(kOneByteName, kOneByte)},
                                                          {"glyphs2", Bdf(kOneByteName2, kOneByte)},
                                                          {"wide", Bdf(kTwoByteName, kTwoByte)}};
    for (const auto& [file, text] : fonts) {
      std::ofstream(dir_ + "/" + file + ".bdf") << text;
      if (RunCommand({"bdftopcf", "-o", dir_ + "/" + file + ".pcf", dir_ + "/" + file + ".bdf"}).exitCode() != 0)
        return;
      std::filesystem::remove(dir_ + "/" + file + ".bdf");
    }
    std::ofstream alias(dir_ + "/fonts.alias");
    for (int i = 1; i < 20; i++) alias << "hwchain" << i << " hwchain" << i + 1 << "\n";
    alias << "hwchain20 " << kOneByteName << "\n";
    // Names no pattern field or counted string can hold.
    alias << "hwlongtarget " << std::string(300, 'x') << "\n";
    alias << "hwhuge" << std::string(294, 'y') << " " << kOneByteName << "\n";
    alias.close();
    ok_ = RunCommand({"mkfontdir", dir_}).exitCode() == 0;
  }
  ~FontDir() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// ---- Raw-client helpers ------------------------------------------------------------

// The reply or error of the request with this sequence number.
Packet Answer(RawClient& c, int seq) { return c.readReplyOrError(static_cast<uint16_t>(seq)); }

// Error code of a request without a reply (0 when none came), by a round
// trip after it.
int ErrorCode(RawClient& c, int seq) { return c.errorOfSequence(static_cast<uint16_t>(seq)); }

int SetFontPath(RawClient& c, const std::vector<std::string>& elements) {
  Request r = c.request(X_SetFontPath);
  r.put16(static_cast<uint16_t>(elements.size())).put16(0);
  for (const std::string& e : elements) r.put8(static_cast<uint8_t>(e.size())).putString(e);
  r.pad();
  return ErrorCode(c, c.send(r));
}

// The server's default font path, element by element.
std::vector<std::string> DefaultPath() {
  std::vector<std::string> out;
  std::stringstream path(defaultFontPath);
  for (std::string element; std::getline(path, element, ',');) out.push_back(element);
  return out;
}

std::vector<std::string> GetFontPath(RawClient& c) {
  Packet p = Answer(c, c.send(c.request(X_GetFontPath)));
  std::vector<std::string> out;
  if (!p.isReply()) return out;
  size_t at = 32;
  for (int i = 0; i < p.card16(8); i++) {
    const uint8_t n = p.card8(at);
    out.push_back(p.reader().string(at + 1, n));
    at += 1 + n;
  }
  return out;
}

int OpenFont(RawClient& c, uint32_t fid, const std::string& name) {
  return ErrorCode(c, c.send(c.request(X_OpenFont).put32(fid).put16(static_cast<uint16_t>(name.size())).put16(0)
                                 .putString(name).pad()));
}

struct CharMetrics {
  int lsb, rsb, width, ascent, descent, attributes;
  bool operator==(const CharMetrics&) const = default;
};

CharMetrics ReadMetrics(const Packet& p, size_t at) {
  auto s = [&](size_t o) { return static_cast<int>(static_cast<int16_t>(p.card16(at + o))); };
  return CharMetrics{s(0), s(2), s(4), s(6), s(8), p.card16(at + 10)};
}

struct FontReply {
  CharMetrics minBounds{}, maxBounds{};
  int minChar = 0, maxChar = 0, defaultChar = 0, direction = 0, minByte1 = 0, maxByte1 = 0, allExist = 0;
  int ascent = 0, descent = 0;
  std::vector<std::pair<uint32_t, uint32_t>> props;
  std::vector<CharMetrics> chars;
  bool operator==(const FontReply&) const = default;
};

// A QueryFont reply read field by field in the client's byte order.
FontReply ParseQueryFont(const Packet& p) {
  FontReply f;
  f.minBounds = ReadMetrics(p, 8);
  f.maxBounds = ReadMetrics(p, 24);
  f.minChar = p.card16(40);
  f.maxChar = p.card16(42);
  f.defaultChar = p.card16(44);
  const int nprops = p.card16(46);
  f.direction = p.card8(48);
  f.minByte1 = p.card8(49);
  f.maxByte1 = p.card8(50);
  f.allExist = p.card8(51);
  f.ascent = static_cast<int16_t>(p.card16(52));
  f.descent = static_cast<int16_t>(p.card16(54));
  const uint32_t nchars = p.card32(56);
  size_t at = 60;
  for (int i = 0; i < nprops; i++, at += 8) f.props.emplace_back(p.card32(at), p.card32(at + 4));
  for (uint32_t i = 0; i < nchars && p.reader().has(at, 12); i++, at += 12) f.chars.push_back(ReadMetrics(p, at));
  return f;
}

// ---- The text oracle -----------------------------------------------------------

struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int w, int h, uint8_t v) : w(w), h(h), px(static_cast<size_t>(w * h), v) {}
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = v;
  }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
};

const Glyph* FindGlyph(const std::vector<Glyph>& font, unsigned code) {
  for (const Glyph& g : font)
    if (g.code == code) return &g;
  return nullptr;
}

// Glyph bits placed by the metrics the server reported for the character:
// the ink box starts lsb right of the pen and ascent above the baseline.
int OracleGlyph(Canvas& canvas, const Glyph& g, const CharMetrics& m, int x, int y) {
  for (int r = 0; r < m.ascent + m.descent; r++)
    for (int col = 0; col < m.rsb - m.lsb; col++)
      if (g.rows[static_cast<size_t>(r)] & (0x80 >> col)) canvas.set(x + m.lsb + col, y - m.ascent + r, 1);
  return m.width;
}

// The drawn depth-1 pixmap: GetImage XYPixmap of plane 1, rows padded to
// 32 bits; the server's bitmap bit order decides the bit of a pixel.
Canvas ReadBitmap(RawClient& c, const SetupInfo& setup, uint32_t pixmap, int w, int h) {
  Canvas out(w, h, 0);
  Packet p = Answer(c, c.send(c.request(X_GetImage, XYPixmap).put32(pixmap).put16(0).put16(0).put16(
                                  static_cast<uint16_t>(w)).put16(static_cast<uint16_t>(h)).put32(1)));
  if (!p.isReply()) return out;
  const int stride = (w + 31) / 32 * 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t byte = p.card8(32 + static_cast<size_t>(y * stride + x / 8));
      const int bit = setup.bitmapBitOrder == LSBFirst ? x % 8 : 7 - x % 8;
      out.set(x, y, (byte >> bit) & 1);
    }
  return out;
}

std::string Diff(const Canvas& a, const Canvas& b) {
  std::string s;
  for (int y = 0; y < a.h; y++) {
    for (int x = 0; x < a.w; x++) s += a.at(x, y) == b.at(x, y) ? (a.at(x, y) ? '#' : '.') : (a.at(x, y) ? '+' : '-');
    s += '\n';
  }
  return s;
}

class FontRequests : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() {
    SharedServerSuite::SetUpTestSuite();
    fonts_ = new FontDir;
  }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
    SharedServerSuite::TearDownTestSuite();
  }
  void SetUp() override { ASSERT_TRUE(fonts_->ok()) << "the fixture fonts could not be made"; }
  // A raw client in the byte order, its font path the fixture directory
  // then the default.
  void Connect(RawClient& c, SetupInfo* setup) {
    ASSERT_TRUE(c.connectDisplay(server_->display()));
    ASSERT_TRUE(c.handshake(setup));
    ASSERT_EQ(SetFontPath(c, {fonts_->path(), "/usr/share/fonts/X11/misc", "built-ins"}), 0);
  }
  static FontDir* fonts_;
};
FontDir* FontRequests::fonts_;

TEST_F(FontRequests, StockClientsListAndDescribeInstalledFonts) {
  CommandResult all = server_->run({"xlsfonts"});
  ASSERT_EQ(all.exitCode(), 0) << all.err;
  // The misc directory's fonts and its aliases.
  EXPECT_NE(all.out.find("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"), std::string::npos);
  EXPECT_NE(all.out.find("\nfixed\n"), std::string::npos);
  CommandResult fixed = server_->run({"xlsfonts", "-ll", "-fn", "fixed"});
  ASSERT_EQ(fixed.exitCode(), 0) << fixed.err;
  for (const char* line : {"ascent:\t\t11", "descent:\t\t2", "columns:\t\t0x00 thru 0xff", "FAMILY_NAME           Fixed"})
    EXPECT_NE(fixed.out.find(line), std::string::npos) << line << "\n" << fixed.out;
}

TEST_F(FontRequests, XsetChangesThePathAndKeepsItOnFailure) {
  // The server resets when its last client leaves, and the path with it:
  // this client stays connected between the stock clients.
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server_->display()) && c.handshake());
  auto path = [&] { return GetFontPath(c); };
  const std::vector<std::string> initial = path();
  ASSERT_EQ(initial, DefaultPath());

  EXPECT_EQ(server_->run({"xset", "+fp", fonts_->path()}).exitCode(), 0);
  std::vector<std::string> added = {fonts_->path()};
  added.insert(added.end(), initial.begin(), initial.end());
  EXPECT_EQ(path(), added);
  CommandResult listed = server_->run({"xlsfonts", "-fn", "-hwtest-*"});
  EXPECT_NE(listed.out.find(kOneByteName), std::string::npos) << listed.out << listed.err;
  EXPECT_EQ(server_->run({"xset", "fp", "rehash"}).exitCode(), 0);
  EXPECT_EQ(path(), added);

  CommandResult bad = server_->run({"xset", "fp=", "/nonexistent"});
  EXPECT_NE(bad.err.find("bad font path element"), std::string::npos) << bad.err;
  EXPECT_EQ(path(), added) << "a failed SetFontPath keeps the old path";

  EXPECT_EQ(server_->run({"xset", "fp", "default"}).exitCode(), 0);
  EXPECT_EQ(path(), initial);
}

TEST_F(FontRequests, FontPathRequestChecks) {
  RawClient c;
  SetupInfo setup;
  Connect(c, &setup);
  // Counted strings that run past the request, or leave more than padding.
  struct Case {
    uint16_t count;
    std::vector<uint8_t> bytes;
    int error;
  } cases[] = {
      {1, {5, 'a', 'b', 'c'}, BadLength},
      {1, {1, 'a', 0, 0, 0, 0, 0, 0}, BadLength},
      {2, {0, 0, 0, 0}, BadValue},  // an empty element in a request
      {1, {9, '/', 'n', 'o', 'w', 'h', 'e', 'r', 'e', 0, 0, 0}, BadValue},
  };
  for (const Case& k : cases) {
    Request r = c.request(X_SetFontPath);
    r.put16(k.count).put16(0).putBytes(k.bytes.data(), k.bytes.size()).pad();
    EXPECT_EQ(ErrorCode(c, c.send(r)), k.error) << k.bytes.size();
  }
  EXPECT_EQ(GetFontPath(c).size(), 3u);
  // Zero elements restore the default.
  ASSERT_EQ(SetFontPath(c, {}), 0);
  EXPECT_EQ(GetFontPath(c), DefaultPath());
  // Built-in fonts alone still give "fixed".
  ASSERT_EQ(SetFontPath(c, {"built-ins"}), 0);
  EXPECT_EQ(OpenFont(c, setup.ridBase + 1, "fixed"), 0);
  ASSERT_EQ(SetFontPath(c, {}), 0);
}

TEST_F(FontRequests, OpeningFollowsAliasesWithinTheirBudget) {
  RawClient c;
  SetupInfo setup;
  Connect(c, &setup);
  const uint32_t base = setup.ridBase;
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      {"hwchain20", 0},  // one alias
      {"hwchain2", 0},   // nineteen aliases
      {"hwchain1", BadName},  // twenty: taken as a loop
      {"no-such-font", BadName},
      {"", BadName},
      {std::string(257, 'x'), BadName},
      {std::string(256, 'x'), BadName},
      {"FIXED", 0},  // names match without regard to case
  };
  uint32_t fid = base + 0x100;
  for (const Case& k : cases) {
    EXPECT_EQ(OpenFont(c, ++fid, k.name), k.error) << k.name.size() << " " << k.name.substr(0, 20);
    if (k.error) {
      EXPECT_EQ(ErrorCode(c, c.send(c.request(X_CloseFont).put32(fid))), BadFont);
    }
  }
  // The error carries the font ID.
  const int seq = c.send(c.request(X_OpenFont).put32(base + 0x200).put16(8).put16(0).putString("hwchain1").pad());
  Packet e = Answer(c, seq);
  ASSERT_TRUE(e.isError());
  EXPECT_EQ(e.badValue(), base + 0x200);
  EXPECT_EQ(e.majorOpcode(), X_OpenFont);
  // An ID already in use.
  EXPECT_EQ(OpenFont(c, base + 0x101, "fixed"), BadIDChoice);
}

TEST_F(FontRequests, QueryFontRepliesAreTheSameInBothByteOrders) {
  std::map<std::string, FontReply> replies[2];
  int i = 0;
  for (ByteOrder order : {ByteOrder::LSBFirst, ByteOrder::MSBFirst}) {
    RawClient c(order);
    SetupInfo setup;
    Connect(c, &setup);
    uint32_t fid = setup.ridBase + 1;
    for (const char* name : {kOneByteName, kTwoByteName, "fixed"}) {
      ASSERT_EQ(OpenFont(c, ++fid, name), 0) << name;
      Packet p = Answer(c, c.send(c.request(X_QueryFont).put32(fid)));
      ASSERT_TRUE(p.isReply()) << name;
      EXPECT_EQ(p.replyLength(), (p.bytes.size() - 32) / 4);
      replies[i][name] = ParseQueryFont(p);
    }
    i++;
  }
  EXPECT_EQ(replies[0], replies[1]);

  // The fixture's metrics, character by character.
  const FontReply& one = replies[0][kOneByteName];
  EXPECT_EQ(one.minChar, 'A');
  EXPECT_EQ(one.maxChar, '|');
  EXPECT_EQ(one.ascent, kAscent);
  EXPECT_EQ(one.descent, kDescent);
  ASSERT_EQ(one.chars.size(), size_t{'|' - 'A' + 1});
  for (const Glyph& g : kOneByte) {
    const CharMetrics m = one.chars[g.code - 'A'];
    EXPECT_EQ(m, (CharMetrics{g.xoff, g.xoff + g.w, g.width, g.h + g.yoff, -g.yoff, 0})) << g.code;
  }
  EXPECT_EQ(one.chars['C' - 'A'], CharMetrics{}) << "a character the font lacks";

  // Two rows of two columns: four character infos, row by row.
  const FontReply& wide = replies[0][kTwoByteName];
  EXPECT_EQ(wide.minByte1, 1);
  EXPECT_EQ(wide.maxByte1, 2);
  EXPECT_EQ(wide.minChar, 0x41);
  EXPECT_EQ(wide.maxChar, 0x42);
  ASSERT_EQ(wide.chars.size(), 4u);
  EXPECT_EQ(wide.chars[0].width, 7);
  EXPECT_EQ(wide.chars[1].width, 4);
  EXPECT_EQ(wide.chars[2].width, 6);
  EXPECT_EQ(wide.chars[3], CharMetrics{});

  // A character-cell font's glyphs share their cell but not their ink:
  // its bounds differ, so it reports per-character metrics too.
  EXPECT_EQ(replies[0]["fixed"].chars.size(), 256u);
  EXPECT_FALSE(replies[0]["fixed"].props.empty());
}

TEST_F(FontRequests, TextExtentsAndTheirChecks) {
  RawClient c(ByteOrder::MSBFirst);
  SetupInfo setup;
  Connect(c, &setup);
  const uint32_t fid = setup.ridBase + 1;
  ASSERT_EQ(OpenFont(c, fid, kOneByteName), 0);
  // "AgB" as 16-bit characters.
  Packet p = Answer(c, c.send(c.request(X_QueryTextExtents, 1).put32(fid).putBytes("\0A\0g\0B\0\0", 8)));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(static_cast<int16_t>(p.card16(8)), kAscent);
  EXPECT_EQ(static_cast<int16_t>(p.card16(10)), kDescent);
  EXPECT_EQ(static_cast<int32_t>(p.card32(16)), 6 + 8 + 5);  // overall width
  EXPECT_EQ(static_cast<int16_t>(p.card16(12)), 7);          // overall ascent: A
  EXPECT_EQ(static_cast<int16_t>(p.card16(14)), 3);          // overall descent: g
  // The odd-length flag with no characters.
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_QueryTextExtents, 1).put32(fid))), BadLength);
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_QueryTextExtents, 0).put32(fid + 99))), BadFont);
}

TEST_F(FontRequests, ListingNamesAndInformation) {
  RawClient c(ByteOrder::MSBFirst);
  SetupInfo setup;
  Connect(c, &setup);
  auto list = [&](const std::string& pattern, uint16_t max) {
    Packet p = Answer(c, c.send(c.request(X_ListFonts).put16(max).put16(static_cast<uint16_t>(pattern.size()))
                                    .putString(pattern).pad()));
    std::vector<std::string> names;
    if (!p.isReply()) return names;
    size_t at = 32;
    for (int i = 0; i < p.card16(8); i++) {
      names.push_back(p.reader().string(at + 1, p.card8(at)));
      at += 1 + p.card8(at);
    }
    return names;
  };
  // The library also lists each bitmap font as scalable (size 0): the
  // patterns name the size.
  EXPECT_EQ(list("-hwtest-glyphs-*--11-*", 10).size(), 2u);
  EXPECT_EQ(list("-hwtest-glyphs-*--11-*", 1).size(), 1u);
  EXPECT_EQ(list("hwchain1?", 100).size(), 10u);  // 10..19
  EXPECT_EQ(list("", 100).size(), 0u);
  // An alias whose target is longer than a pattern is not followed (nor
  // copied); a name longer than a counted string is left out of the reply.
  EXPECT_EQ(list("hwlongtarget", 10).size(), 0u);
  EXPECT_EQ(list("hwhuge*", 10).size(), 0u);
  EXPECT_EQ(list("hwchain20", 10).size(), 1u) << "the server still answers";
  // More than the 100 names a list starts with.
  EXPECT_GT(list("*", 1000).size(), 100u);
  const std::string long257(257, '*');
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_ListFonts).put16(5).put16(257).putString(long257).pad())), BadAlloc);

  // With information: one reply per font, the hint counting down, then the
  // terminating reply of length 7.
  const std::string pattern = "-hwtest-glyphs-*--11-*";
  const int seq = c.send(c.request(X_ListFontsWithInfo).put16(10).put16(static_cast<uint16_t>(pattern.size()))
                             .putString(pattern).pad());
  std::vector<Packet> replies;
  for (;;) {
    Packet p = c.readPacket();
    ASSERT_TRUE(p.isReply());
    ASSERT_EQ(p.sequence(), seq);
    if (p.data1() == 0) {
      EXPECT_EQ(p.replyLength(), 7u);
      break;
    }
    replies.push_back(p);
  }
  ASSERT_EQ(replies.size(), 2u);
  std::vector<std::string> names;
  for (const Packet& p : replies) {
    const uint16_t nprops = p.card16(46);
    names.push_back(p.reader().string(60 + 8u * nprops, p.data1()));
    EXPECT_EQ(static_cast<int16_t>(p.card16(52)), kAscent);
    EXPECT_EQ(p.card16(40), 'A');
    EXPECT_EQ(p.card16(42), '|');
    EXPECT_EQ(p.replyLength(), (28u + 8u * nprops + p.data1() + 3) / 4);
  }
  EXPECT_GT(replies[0].card32(56), replies[1].card32(56)) << "the hint counts down";
  EXPECT_NE(names[0], names[1]);
  // An alias chain: the reply names the first target the element gave,
  // with the information of the font at the chain's end.
  const int aseq = c.send(c.request(X_ListFontsWithInfo).put16(1).put16(9).putString("hwchain19").pad());
  Packet a = c.readPacket();
  ASSERT_TRUE(a.isReply());
  EXPECT_EQ(a.reader().string(60 + 8u * a.card16(46), a.data1()), "hwchain20");
  EXPECT_EQ(a.card16(40), 'A');
  EXPECT_EQ(c.readPacket().replyLength(), 7u);
  (void)aseq;
}

// Text in both byte orders: PolyText8 with a font change inside its items,
// PolyText16 and ImageText16 on the two-byte font, and ImageText8 over a set
// background, each against the oracle.
class TextDrawing : public FontRequests, public testing::WithParamInterface<ByteOrder> {};

TEST_P(TextDrawing, MatchesGlyphsPlacedByTheirMetrics) {
  RawClient c(GetParam());
  SetupInfo setup;
  Connect(c, &setup);
  const uint32_t base = setup.ridBase;
  const uint32_t one = base + 1, wide = base + 2, other = base + 3, pix = base + 4, gc = base + 5;
  ASSERT_EQ(OpenFont(c, one, kOneByteName), 0);
  ASSERT_EQ(OpenFont(c, wide, kTwoByteName), 0);
  ASSERT_EQ(OpenFont(c, other, kOneByteName2), 0);
  std::map<unsigned, CharMetrics> metrics;
  for (uint32_t f : {one, wide}) {
    Packet q = Answer(c, c.send(c.request(X_QueryFont).put32(f)));
    ASSERT_TRUE(q.isReply());
    FontReply r = ParseQueryFont(q);
    const int cols = r.maxChar - r.minChar + 1;
    for (size_t i = 0; i < r.chars.size(); i++)
      metrics[static_cast<unsigned>((r.minByte1 + static_cast<int>(i) / cols) << 8 | (r.minChar + static_cast<int>(i) % cols))] = r.chars[i];
  }
  const int W = 96, H = 40;
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_CreatePixmap, 1).put32(pix).put32(setup.roots[0].root).put16(W).put16(H))), 0);
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_CreateGC).put32(gc).put32(pix).put32(GCForeground | GCBackground | GCFont)
                                    .put32(0).put32(1).put32(one))), 0);
  auto fill = [&](uint32_t value) {
    c.send(c.request(X_ChangeGC).put32(gc).put32(GCForeground).put32(value));
    c.send(c.request(X_PolyFillRectangle).put32(pix).put32(gc).put16(0).put16(0).put16(W).put16(H));
    c.send(c.request(X_ChangeGC).put32(gc).put32(GCForeground | GCBackground | GCFont).put32(1).put32(0).put32(one));
  };

  // PolyText8: "AB", delta 3 then a font change (same glyphs in another
  // font), "g|" ; the second string starts where the first ended.
  {
    fill(0);
    Request r = c.request(X_PolyText8);
    r.put32(pix).put32(gc).put16(4).put16(12);
    r.put8(2).put8(0).putString("AB");
    r.put8(255).put8(static_cast<uint8_t>(other >> 24)).put8(static_cast<uint8_t>(other >> 16))
        .put8(static_cast<uint8_t>(other >> 8)).put8(static_cast<uint8_t>(other));
    r.put8(2).put8(3).putString("g|").pad();
    ASSERT_EQ(ErrorCode(c, c.send(r)), 0);
    Canvas want(W, H, 0);
    int x = 4;
    for (char ch : std::string("AB")) x += OracleGlyph(want, *FindGlyph(kOneByte, ch), metrics[ch], x, 12);
    x += 3;
    for (char ch : std::string("g|")) x += OracleGlyph(want, *FindGlyph(kOneByte, ch), metrics[ch], x, 12);
    Canvas got = ReadBitmap(c, setup, pix, W, H);
    EXPECT_EQ(got.px, want.px) << Diff(got, want);
  }
  // ImageText8 over a set background: the box of the font's ascent and
  // descent over the summed widths is cleared, then the glyphs set.
  {
    fill(1);
    ASSERT_EQ(ErrorCode(c, c.send(c.request(X_ImageText8, 4).put32(pix).put32(gc).put16(10).put16(20).putString("gAB|").pad())), 0);
    Canvas want(W, H, 1);
    int width = 0;
    for (char ch : std::string("gAB|")) width += metrics[ch].width;
    for (int y = 20 - kAscent; y < 20 + kDescent; y++)
      for (int x = 10; x < 10 + width; x++) want.set(x, y, 0);
    int x = 10;
    for (char ch : std::string("gAB|")) x += OracleGlyph(want, *FindGlyph(kOneByte, ch), metrics[ch], x, 20);
    Canvas got = ReadBitmap(c, setup, pix, W, H);
    EXPECT_EQ(got.px, want.px) << Diff(got, want);
  }
  // Two-byte text: PolyText16 then ImageText16 on the same row.
  {
    fill(0);
    c.send(c.request(X_ChangeGC).put32(gc).put32(GCFont).put32(wide));
    Request r = c.request(X_PolyText16);
    r.put32(pix).put32(gc).put16(2).put16(15);
    r.put8(3).put8(0).put8(1).put8(0x41).put8(1).put8(0x42).put8(2).put8(0x41).pad();
    ASSERT_EQ(ErrorCode(c, c.send(r)), 0);
    ASSERT_EQ(ErrorCode(c, c.send(c.request(X_ImageText16, 2).put32(pix).put32(gc).put16(40).put16(30)
                                      .put8(2).put8(0x42).put8(1).put8(0x41))), 0);
    Canvas want(W, H, 0);
    int x = 2;
    for (unsigned code : {0x141u, 0x142u, 0x241u}) x += OracleGlyph(want, *FindGlyph(kTwoByte, code), metrics[code], x, 15);
    x = 40;
    for (unsigned code : {0x242u, 0x141u}) {
      // 0x242 is not in the font and has no default: nothing drawn.
      if (const Glyph* g = FindGlyph(kTwoByte, code)) x += OracleGlyph(want, *g, metrics[code], x, 30);
    }
    Canvas got = ReadBitmap(c, setup, pix, W, H);
    EXPECT_EQ(got.px, want.px) << Diff(got, want);
  }
  // PolyText item errors: a font change naming no font draws the items
  // before it and reports BadFont with the ID; an item past the end,
  // BadLength.
  {
    fill(0);
    Request r = c.request(X_PolyText8);
    r.put32(pix).put32(gc).put16(4).put16(12);
    r.put8(1).put8(0).putString("A");
    r.put8(255).put32(0).put8(1).put8(0).putString("B").pad();
    // The font ID is written most significant byte first whatever the
    // client's order: 0 names no font.
    const int seq = c.send(r);
    Packet e = Answer(c, seq);
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.errorCode(), BadFont);
    EXPECT_EQ(e.majorOpcode(), X_PolyText8);
    Request tooLong = c.request(X_PolyText8);
    tooLong.put32(pix).put32(gc).put16(4).put16(12).put8(1).put8(0).putString("A").put8(9).put8(0).putString("AB");
    EXPECT_EQ(ErrorCode(c, c.send(tooLong.pad())), BadLength);
    Canvas want(W, H, 0);
    int x = 4;
    x += OracleGlyph(want, *FindGlyph(kOneByte, 'A'), metrics['A'], x, 12);
    OracleGlyph(want, *FindGlyph(kOneByte, 'A'), metrics['A'], 4, 12);
    Canvas got = ReadBitmap(c, setup, pix, W, H);
    EXPECT_EQ(got.px, want.px) << Diff(got, want);
  }
  // ImageText's length must match its string length.
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_ImageText8, 9).put32(pix).put32(gc).put16(0).put16(0).putString("AB").pad())),
            BadLength);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TextDrawing, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });

TEST_F(FontRequests, FontsLiveWhileAGcHoldsThem) {
  RawClient c;
  SetupInfo setup;
  Connect(c, &setup);
  const uint32_t fid = setup.ridBase + 1, gc = setup.ridBase + 2;
  ASSERT_EQ(OpenFont(c, fid, kOneByteName), 0);
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_CreateGC).put32(gc).put32(setup.roots[0].root).put32(GCFont).put32(fid))), 0);
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_CloseFont).put32(fid))), 0);
  // The GC's font answers QueryFont by the GC's ID.
  Packet p = Answer(c, c.send(c.request(X_QueryFont).put32(gc)));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(ParseQueryFont(p).minChar, 'A');
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_QueryFont).put32(fid))), BadFont);
  // Opened again (from the cache while the GC holds it), closed again.
  ASSERT_EQ(OpenFont(c, fid, kOneByteName), 0);
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_FreeGC).put32(gc))), 0);
  ASSERT_EQ(ErrorCode(c, c.send(c.request(X_CloseFont).put32(fid))), 0);
  EXPECT_EQ(ErrorCode(c, c.send(c.request(X_CloseFont).put32(fid))), BadFont);
}

}  // namespace
}  // namespace hwtest

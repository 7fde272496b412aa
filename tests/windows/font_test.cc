// The font path and font opening in process: statuses the library gives
// become X errors with no raw status escaping, the default path leaves out
// what it cannot use, elements named again are kept, the resolution the
// library is told follows the screen's size (a screen without a physical
// size counts as 75 dpi), fonts are shared through the pattern cache, and
// an operation whose element makes it wait puts the client to sleep and
// finishes when signalled, or cleans up when the client goes meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dix/dixutils.h"
#include "dix/resource.h"
#include "support/screen_fixture.h"
#include "support/server_harness.h"
#include "windows/fonts/font.h"
#include "windows/settings.h"

namespace hwtest {
namespace {

class FontPath : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    Darwin_X_InitFonts();
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    FreeFonts();
  }
  static std::vector<std::string> Path() {
    int count = -1, length = -1;
    const uint8_t* p = GetFontPath(&count, &length);
    std::vector<std::string> out;
    for (int i = 0; p && i < count; i++) {
      out.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
      p += 1 + p[0];
    }
    return out;
  }
  static std::vector<uint8_t> Counted(const std::vector<std::string>& names) {
    std::vector<uint8_t> out;
    for (const std::string& n : names) {
      out.push_back(static_cast<uint8_t>(n.size()));
      out.insert(out.end(), n.begin(), n.end());
    }
    return out;
  }
};

TEST_F(FontPath, LibraryStatusesBecomeXErrors) {
  struct Case {
    int status, error;
  } cases[] = {
      {fontlib::kSuccessful, Success},
      {fontlib::kAllocError, BadAlloc},
      {fontlib::kBadFontName, BadName},
      {fontlib::kBadFontPath, BadValue},
      {fontlib::kBadCharRange, BadValue},
      {fontlib::kBadFontFormat, BadValue},
      // An unresolved alias, a suspension, anything else: never the raw
      // status, which would read as an extension's error.
      {fontlib::kFontNameAlias, BadImplementation},
      {fontlib::kSuspended, BadImplementation},
      {81, BadImplementation},
      {89, BadImplementation},
      {0, BadImplementation},
  };
  for (const Case& c : cases) EXPECT_EQ(FontToXError(c.status), c.error) << c.status;
}

TEST_F(FontPath, DefaultPathLeavesOutWhatItCannotUse) {
  const std::string longName(300, 'd');
  ASSERT_EQ(SetDefaultFontPath(("/nonexistent,," + longName + ",built-ins,").c_str()), Success);
  EXPECT_EQ(Path(), std::vector<std::string>{"built-ins"});
  // A path that keeps nothing is still set (and empty).
  ASSERT_EQ(SetDefaultFontPath("/nonexistent"), Success);
  int count = -1, length = -1;
  EXPECT_NE(GetFontPath(&count, &length), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(length, 0);
}

TEST_F(FontPath, RequestPathsAreStrictAndKeepRepeatedElements) {
  ASSERT_EQ(SetDefaultFontPath("/usr/share/fonts/X11/misc,built-ins"), Success);
  fontlib::Fpe* misc = FontPathElement(0);
  const int refs = fontlib::FpeRefs(misc);

  std::vector<uint8_t> strings = Counted({"built-ins", "/usr/share/fonts/X11/misc"});
  int bad = -1;
  ASSERT_EQ(SetFontPath(nullptr, 2, strings.data(), &bad), Success);
  EXPECT_EQ(Path(), (std::vector<std::string>{"built-ins", "/usr/share/fonts/X11/misc"}));
  EXPECT_EQ(FontPathElement(1), misc) << "an element named again is kept";
  EXPECT_EQ(fontlib::FpeRefs(misc), refs);

  struct Case {
    std::vector<std::string> names;
    int error, badIndex;
  } cases[] = {
      {{"built-ins", ""}, BadValue, 1},
      {{"built-ins", "/nonexistent"}, BadValue, 1},
      {{"no-type-serves-this"}, BadValue, 0},
  };
  for (const Case& c : cases) {
    strings = Counted(c.names);
    bad = -1;
    EXPECT_EQ(SetFontPath(nullptr, static_cast<int>(c.names.size()), strings.data(), &bad), c.error);
    EXPECT_EQ(bad, c.badIndex);
    EXPECT_EQ(Path().size(), 2u) << "a failed request keeps the path";
  }
  // Zero elements: the default.
  EXPECT_EQ(SetFontPath(nullptr, 0, nullptr, &bad), Success);
  std::string joined;
  for (const std::string& element : Path()) joined += (joined.empty() ? "" : ",") + element;
  EXPECT_EQ(joined, defaultFontPath);
}

TEST_F(FontPath, TheDefaultPathHoldsTheInstalledDirectoriesThatExist) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("hwfontroot" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "misc");
  std::filesystem::create_directories(root / "100dpi");
  std::ofstream(root / "Type1") << "a file, not a directory";
  const std::string r = root.string();
  EXPECT_EQ(InstalledFontPath(r), r + "/misc," + r + "/100dpi:unscaled," + r + "/100dpi,built-ins");
  std::filesystem::create_directories(root / "75dpi");
  std::filesystem::remove(root / "Type1");
  std::filesystem::create_directories(root / "Type1");
  EXPECT_EQ(InstalledFontPath(r), r + "/misc," + r + "/75dpi:unscaled," + r + "/100dpi:unscaled," + r + "/Type1," + r +
                                      "/75dpi," + r + "/100dpi,built-ins");
  std::filesystem::remove_all(root);
  EXPECT_EQ(InstalledFontPath(r), "built-ins") << "start-up never depends on installed fonts";
  EXPECT_STREQ(defaultFontPath, InstalledFontPath("/usr/share/fonts/X11").c_str());
}

TEST_F(FontPath, ResolutionFollowsTheScreenSize) {
  struct Case {
    int16_t width, height, mmWidth, mmHeight;
    uint16_t x, y;
  } cases[] = {
      {1024, 768, 361, 271, 75, 75},  // 72 dpi
      {1024, 768, 260, 195, 100, 100},
      {1024, 768, 0, 0, 75, 75},  // no physical size
      {1024, 768, 0, 195, 75, 100},
  };
  ScreenPtr s = screen();
  const auto saved = std::make_tuple(s->width, s->height, s->mmWidth, s->mmHeight);
  for (const Case& c : cases) {
    s->width = c.width;
    s->height = c.height;
    s->mmWidth = c.mmWidth;
    s->mmHeight = c.mmHeight;
    int count = 0;
    const fontlib::Resolution* r = ServerClientResolutions(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(r->x, c.x) << c.mmWidth;
    EXPECT_EQ(r->y, c.y) << c.mmHeight;
    EXPECT_EQ(r->pointSize, 120);
  }
  std::tie(s->width, s->height, s->mmWidth, s->mmHeight) = saved;
}

TEST_F(FontPath, OpenedFontsAreSharedAndCounted) {
  ASSERT_EQ(SetDefaultFontPath("built-ins"), Success);
  ClientPtr client = NewClient();
  const XID a = client->resourceBase + 1, b = client->resourceBase + 2;
  ASSERT_EQ(OpenFont(client, a, 0, 5, "fixed"), Success);
  ASSERT_EQ(OpenFont(client, b, 0, 5, "fixed"), Success);
  auto* fa = static_cast<FontPtr>(LookupIDByType(a, RT_FONT));
  auto* fb = static_cast<FontPtr>(LookupIDByType(b, RT_FONT));
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(fontlib::FontRefs(LibFont(fa)), 2);
  fontlib::Fpe* builtins = FontPathElement(0);
  const int elementRefs = fontlib::FpeRefs(builtins);
  FreeResource(a, RT_NONE);
  EXPECT_EQ(fontlib::FontRefs(LibFont(fb)), 1);
  // The last reference closes the font and gives back its element's.
  FreeResource(b, RT_NONE);
  EXPECT_EQ(fontlib::FpeRefs(builtins), elementRefs - 1);
  // Name lengths the protocol cannot carry.
  EXPECT_EQ(OpenFont(client, a, 0, 0, ""), BadName);
  const std::string longName(257, 'f');
  EXPECT_EQ(OpenFont(client, a, 0, 257, longName.c_str()), BadName);
  EXPECT_EQ(ListFonts(client, reinterpret_cast<const uint8_t*>(longName.data()), 257, 10), BadAlloc);
}

// QueryFont of fonts written for the test: every glyph has the same cell
// (logical metrics), while the pixels set in it (ink metrics) differ or not.
class FontQuery : public FontPath {
 protected:
  void SetUp() override {
    FontPath::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("hwinkfonts" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream index(dir_ / "fonts.dir");
    index << 2 << "\n";
    // 'a' fills its cell; 'b' is one dot in the first font and a second
    // full cell in the other.
    WriteFont("differ", kDiffer, {0xFC, 0x20}, index);
    WriteFont("same", kSame, {0xFC, 0xFC}, index);
    index.close();
    ASSERT_EQ(SetDefaultFontPath((dir_.string() + ",built-ins").c_str()), Success);
  }
  void TearDown() override {
    FontPath::TearDown();
    std::filesystem::remove_all(dir_);
  }
  // A 6x8 cell font of 'a' and 'b', each row of a glyph the given byte.
  void WriteFont(const std::string& file, const std::string& name, const std::vector<uint8_t>& rows,
                 std::ofstream& index) {
    std::ofstream bdf(dir_ / file);
    bdf << "STARTFONT 2.1\nFONT " << name << "\nSIZE 8 75 75\nFONTBOUNDINGBOX 6 8 0 -2\n"
        << "STARTPROPERTIES 2\nFONT_ASCENT 6\nFONT_DESCENT 2\nENDPROPERTIES\nCHARS 2\n";
    for (size_t i = 0; i < rows.size(); i++) {
      char row[4];
      std::snprintf(row, sizeof row, "%02X", rows[i]);
      bdf << "STARTCHAR c" << i << "\nENCODING " << 'a' + i << "\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 6 8 0 -2\nBITMAP\n";
      // The dot glyph sets one row only.
      for (int y = 0; y < 8; y++) bdf << (rows[i] == 0xFC || y == 3 ? row : "00") << "\n";
      bdf << "ENDCHAR\n";
    }
    bdf << "ENDFONT\n";
    bdf.close();
    // Compiled as the installed fonts are (the library's own reader of the
    // text form keeps a little of each font it opens).
    const std::string pcf = file + ".pcf";
    ASSERT_EQ(RunCommand({"bdftopcf", "-o", (dir_ / pcf).string(), (dir_ / file).string()}).exitCode(), 0);
    index << pcf << " " << name << "\n";
  }
  static constexpr const char* kDiffer = "-hwtest-ink-medium-r-normal--8-80-75-75-c-60-iso8859-1";
  static constexpr const char* kSame = "-hwtest-same-medium-r-normal--8-80-75-75-c-60-iso8859-1";
  std::filesystem::path dir_;
};

TEST_F(FontQuery, CharacterInfosAreLeftOutOnlyWhenTheInkBoundsAgree) {
  struct Case {
    const char* name;
    uint32_t charInfos;
  } cases[] = {{kDiffer, 2}, {kSame, 0}};
  ClientPtr client = NewClient();
  XID fid = client->resourceBase;
  for (const Case& c : cases) {
    ++fid;
    ASSERT_EQ(OpenFont(client, fid, 0, static_cast<unsigned>(std::strlen(c.name)), c.name), Success);
    ASSERT_NE(LookupIDByType(fid, RT_FONT), nullptr) << c.name << " opened";
    Output(client);
    const std::vector<uint8_t> request = {X_QueryFont, 0, 2, 0, static_cast<uint8_t>(fid), static_cast<uint8_t>(fid >> 8),
                                          static_cast<uint8_t>(fid >> 16), static_cast<uint8_t>(fid >> 24)};
    ASSERT_EQ(Call(client, request), Success);
    const std::vector<uint8_t> reply = Output(client);
    ASSERT_GE(reply.size(), 60u);
    ASSERT_EQ(reply[0], X_Reply);
    auto card32 = [&](size_t at) {
      return static_cast<uint32_t>(reply[at] | reply[at + 1] << 8 | reply[at + 2] << 16 | reply[at + 3] << 24);
    };
    const std::vector<uint8_t> minBounds(reply.begin() + 8, reply.begin() + 20);
    const std::vector<uint8_t> maxBounds(reply.begin() + 24, reply.begin() + 36);
    const uint32_t count = card32(56);
    EXPECT_EQ(count, c.charInfos) << c.name;
    // Bounds that differ need the character infos.
    EXPECT_EQ(count == 0, minBounds == maxBounds) << c.name;
    EXPECT_EQ(reply.size(), 32 + 4 * size_t{card32(4)});
    EXPECT_EQ(reply.size(), 60 + 8 * size_t{uint16_t(reply[46] | reply[47] << 8)} + 12 * size_t{count});
  }
}

TEST_F(FontPath, AnEmptyPathCannotOpenOrList) {
  ASSERT_EQ(SetDefaultFontPath(""), Success);
  ClientPtr client = NewClient();
  EXPECT_EQ(OpenFont(client, client->resourceBase + 1, 0, 5, "fixed"), BadAlloc);
  EXPECT_EQ(ListFonts(client, reinterpret_cast<const uint8_t*>("*"), 1, 10), BadAlloc);
  EXPECT_EQ(StartListFontsWithInfo(client, 1, reinterpret_cast<const uint8_t*>("*"), 10), BadAlloc);
}

// An element type whose answers wait until the test lets them through:
// "slow" opens as an alias of "fixed" and lists as itself.
struct Sleepy {
  bool ready = false;
  ClientRecord* waiting = nullptr;
  int died = 0;
} sleepy;

const fontlib::TypeFuncs kSleepyType = {
    [](const char* name) { return std::strncmp(name, "sleepy:", 7) == 0; },
    nullptr,
    nullptr,
    nullptr,
    [](ClientRecord* client, fontlib::Fpe*, uint32_t, const char* name, int length, uint32_t, uint32_t, uint32_t,
       fontlib::Font**, char** alias, fontlib::Font*) {
      if (std::string(name, static_cast<size_t>(length)) != "slow") return int{fontlib::kBadFontName};
      if (!sleepy.ready) {
        sleepy.waiting = client;
        return int{fontlib::kSuspended};
      }
      *alias = const_cast<char*>("fixed");
      return int{fontlib::kFontNameAlias};
    },
    nullptr,
    [](ClientRecord* client, fontlib::Fpe*, const char*, int, int, fontlib::Names* names) {
      if (!sleepy.ready) {
        sleepy.waiting = client;
        return int{fontlib::kSuspended};
      }
      fontlib::AddName(names, "slow", 4);
      return int{fontlib::kBadFontName};
    },
    [](ClientRecord* client, fontlib::Fpe*) {
      if (client == sleepy.waiting) sleepy.died++;
    },
};

class FontSleep : public FontPath {
 protected:
  void SetUp() override {
    FontPath::SetUp();
    sleepy = Sleepy{};
    ASSERT_GE(fontlib::RegisterServerType(&kSleepyType), 0);
    ASSERT_EQ(SetDefaultFontPath("sleepy:one,built-ins"), Success);
    slow_ = FontPathElement(0);
    ASSERT_EQ(fontlib::FpeRefs(slow_), 1);
  }
  // The operations that walk the path, started for a client.
  enum class Op { Open, List };
  static void Start(Op op, ClientPtr client) {
    if (op == Op::Open)
      ASSERT_EQ(OpenFont(client, client->resourceBase + 1, 0, 4, "slow"), Success);
    else
      ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t*>("*"), 1, 10), Success);
  }
  fontlib::Fpe* slow_ = nullptr;
};

TEST_F(FontSleep, AClientGoneWhileAsleepLeavesNothingBehind) {
  for (Op op : {Op::Open, Op::List}) {
    sleepy = Sleepy{};
    ClientPtr client = NewClient();
    const XID fid = client->resourceBase + 1;
    Start(op, client);
    ASSERT_TRUE(ClientIsAsleep(client));
    EXPECT_EQ(sleepy.waiting, client);
    EXPECT_EQ(fontlib::FpeRefs(slow_), 2) << "the operation holds its copy of the path";
    EXPECT_TRUE(Output(client).empty());

    CloseDownClient(client);
    EXPECT_GE(sleepy.died, 1) << "the element heard of the client's end";
    EXPECT_EQ(fontlib::FpeRefs(slow_), 1) << "the operation's path copy was released";
    EXPECT_FALSE(ClientIsAsleep(client));
    EXPECT_EQ(LookupIDByType(fid, RT_FONT), nullptr);
  }
  // The sanitizer's leak check covers the closures themselves.
}

TEST_F(FontSleep, ASignalledClientFinishesItsOperation) {
  ClientPtr client = NewClient();
  Start(Op::Open, client);
  ASSERT_TRUE(ClientIsAsleep(client));
  sleepy.ready = true;
  ClientSignal(client);
  ProcessWorkQueue();
  EXPECT_FALSE(ClientIsAsleep(client));
  EXPECT_NE(LookupIDByType(client->resourceBase + 1, RT_FONT), nullptr) << "opened through the alias";
  EXPECT_TRUE(Output(client).empty()) << "no error";
  EXPECT_EQ(fontlib::FpeRefs(slow_), 1);

  sleepy.ready = false;
  Start(Op::List, client);
  ASSERT_TRUE(ClientIsAsleep(client));
  sleepy.ready = true;
  ClientSignal(client);
  ProcessWorkQueue();
  EXPECT_FALSE(ClientIsAsleep(client));
  const std::vector<uint8_t> out = Output(client);
  ASSERT_GE(out.size(), 32u);
  EXPECT_EQ(out[0], X_Reply);
  // "slow" from the waiting element, then "fixed"... from the built-ins.
  ASSERT_GE(out.size(), 37u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[33]), 4), "slow");
}

}  // namespace
}  // namespace hwtest

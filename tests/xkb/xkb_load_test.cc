// Keymaps by name: the keymap compiler's argument vectors, the names that
// may reach it, the reading of counted names from requests, the compiler's
// listing format, runs that hang or flood, and real compiles through the
// keymap-file library (the system's compiler and keymap data).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dix/atom.h"
#include "extensions/input/xkb/xkbbynamereq.h"
#include "extensions/input/xkb/xkbddxload.h"
#include "extensions/input/xkb/xkbfile.h"
#include "extensions/input/xkb/xkbgeom.h"
#include "extensions/input/xkb/xkbinit.h"
#include "extensions/input/xkb/xkbrequests.h"
#include "extensions/input/xkbargs.h"
#include "core/os_test_support.h"
#include "os/os.h"

namespace {

using Argv = std::vector<std::string>;

const std::string kData = HW_SOURCE_DIR "/tests/data/xkbcomp/";

// The compiler and its time limit go back to their defaults after a test.
class Loader : public testing::Test {
 protected:
  void SetUp() override { InitAtoms(); }
  void TearDown() override {
    XkbSetCompilerPath(nullptr);
    XkbSetCompilerTimeoutMs(0);
    EXPECT_EQ(XkbRunningCompilers(), 0);
    FreeAllAtoms();
  }
};

TEST_F(Loader, ArgumentVectorsOfEachForm) {
  XkbSetCompilerPath("/opt/xkbcomp");
  const Argv messages = {"-em1", "\"The XKEYBOARD keymap compiler (xkbcomp) reports:\"", "-emp", "> ",
                         "-eml", "\"Errors from xkbcomp are not fatal to the X server\""};
  auto with = [&](Argv head, const Argv& tail) {
    Argv argv = head;
    argv.insert(argv.end(), messages.begin(), messages.end());
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  };
  EXPECT_EQ(XkbComponentsCompileArgv("/base"),
            with({"/opt/xkbcomp", "-w", "1", "-R/base", "-xkm", "-"}, {"-o", "-"}));
  EXPECT_EQ(XkbComponentsCompileArgv(nullptr), with({"/opt/xkbcomp", "-w", "1", "-xkm", "-"}, {"-o", "-"}));
  EXPECT_EQ(XkbNamedCompileArgv("/base", "us(mac)"),
            with({"/opt/xkbcomp", "-w", "1", "-R/base", "-xkm", "-m", "mac"}, {"keymap/us", "-o", "-"}));
  EXPECT_EQ(XkbNamedCompileArgv("/base", "macintosh/us"),
            with({"/opt/xkbcomp", "-w", "1", "-R/base", "-xkm"}, {"keymap/macintosh/us", "-o", "-"}));
  EXPECT_EQ(XkbListArgv("/base", "symbols", "us(*)"),
            (Argv{"/opt/xkbcomp", "-R/base/symbols", "-w", "1", "-l", "-vlfhpR", "us(*)"}));

  // The warning level follows the debugging flags, from 1 to 10.
  const uint32_t saved = xkbDebugFlags;
  for (auto [flags, level] : {std::pair{0u, "1"}, {1u, "1"}, {2u, "2"}, {10u, "10"}, {77u, "10"}}) {
    xkbDebugFlags = flags;
    EXPECT_EQ(XkbComponentsCompileArgv(nullptr).at(2), level) << flags;
  }
  xkbDebugFlags = saved;
}

TEST_F(Loader, NamesThatCouldPassForOptionsOrPathsAreRefused) {
  struct Case {
    const char* name;
    bool expressions;
    bool accepted;
  } cases[] = {
      {"us", false, true},          {"pc+us|de", true, true},     {"pc+us", false, false},
      {"%", true, true},            {"-R/etc", true, false},      {"/etc/passwd", true, false},
      {"-", false, false},          {"", true, false},            {"us de", true, false},
      {"us\"x", true, false},       {"evdev(pc105)", false, true}, {"caf\xe9", false, true},
      {"a\xd7", false, false},      {"x;touch", true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(XkbAcceptableName(c.name, c.expressions), c.accepted) << c.name;
  EXPECT_FALSE(XkbAcceptableName(std::string(1024, 'a').c_str(), false));
  // A named keymap is a file name: expressions and broken parentheses are
  // no keymap.
  for (const char* name : {"x|touch", "us(a|b)", "-R/etc", "/etc/x", "us(", "us(mac", "us()x", "(mac)", "us(a(b))"})
    EXPECT_TRUE(XkbNamedCompileArgv("/base", name).empty()) << name;
  EXPECT_TRUE(XkbListArgv("/base", "symbols", "-R/etc").empty());
  EXPECT_TRUE(XkbListArgv("/base", "symbols", "/etc").empty());
}

TEST_F(Loader, InjectionAttemptsStartNothingAndLeaveNoFile) {
  char dir[] = "/tmp/xkbload-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string record = std::string(dir) + "/ran";
  setenv("XKB_RECORD", record.c_str(), 1);
  XkbSetCompilerPath((kData + "record.sh").c_str());
  const std::string touched = std::string(dir) + "/touch";

  char keymap1[] = "x|touch", keymap2[] = "us(a|b)", dash[] = "-R/etc", slash[] = "/etc/passwd";
  for (char* name : {keymap1, keymap2, dash, slash}) {
    XkbComponentNames named{name, nullptr, nullptr, nullptr, nullptr, nullptr};
    XkbKeymap* keymap = nullptr;
    EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, named, XkmKeymapLegal, XkmKeymapRequired, &keymap), 0u) << name;
    EXPECT_EQ(keymap, nullptr);
  }
  for (char* name : {dash, slash}) {
    XkbComponentNames symbols{nullptr, nullptr, nullptr, nullptr, name, nullptr};
    XkbKeymap* keymap = nullptr;
    EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, symbols, XkmKeymapLegal, XkmSymbolsMask, &keymap), 0u) << name;
    XkbComponentList list{};
    list.maxNames = 10;
    list.patterns[4] = name;
    EXPECT_EQ(XkbDDXList(&list), BadImplementation) << name;
  }
  struct stat st;
  EXPECT_NE(stat(record.c_str(), &st), 0) << "the compiler was started";
  EXPECT_NE(stat(touched.c_str(), &st), 0);
  EXPECT_NE(stat("touch", &st), 0);

  // A legal name does reach it, as one word.
  char us[] = "us(mac)";
  XkbComponentNames named{us, nullptr, nullptr, nullptr, nullptr, nullptr};
  XkbKeymap* keymap = nullptr;
  EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, named, XkmKeymapLegal, XkmKeymapRequired, &keymap), 0u);
  EXPECT_EQ(stat(record.c_str(), &st), 0);
  unlink(record.c_str());
  rmdir(dir);
  unsetenv("XKB_RECORD");
}

TEST_F(Loader, ACompilerThatHangsIsKilled) {
  XkbSetCompilerPath((kData + "hang.sh").c_str());
  XkbSetCompilerTimeoutMs(200);
  char symbols[] = "us";
  XkbComponentNames names{nullptr, nullptr, nullptr, nullptr, symbols, nullptr};
  XkbKeymap* keymap = nullptr;
  EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, names, XkmKeymapLegal, XkmKeymapRequired, &keymap), 0u);
  EXPECT_EQ(keymap, nullptr);

  XkbCompileJob* job = XkbStartCompiler({kData + "hang.sh"}, "", nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(XkbRunningCompilers(), 1);
  XkbWaitCompiler(job);
  EXPECT_TRUE(XkbCompilerFinished(job));
  EXPECT_FALSE(XkbCompilerSucceeded(job));
  XkbFreeCompileJob(job);
}

TEST_F(Loader, ACompilerThatFloodsIsCutOff) {
  XkbCompileJob* job = XkbStartCompiler({kData + "flood.sh"}, "", nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  XkbWaitCompiler(job);
  EXPECT_FALSE(XkbCompilerSucceeded(job));
  EXPECT_LE(XkbCompilerOutput(job).size(), kXkbCompilerOutputLimit);
  XkbFreeCompileJob(job);
}

TEST_F(Loader, TheChildGetsItsInputAndNoServerDescriptor) {
  // A descriptor the server holds without close-on-exec must not reach it.
  int leaked = dup(0);
  ASSERT_GE(leaked, 0);
  const std::string fd = std::to_string(leaked);
  XkbCompileJob* job = XkbStartCompiler(
      {"/bin/sh", "-c", "cat; if [ -e /proc/self/fd/" + fd + " ]; then echo open; else echo closed; fi"}, "input\n",
      nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  XkbWaitCompiler(job);
  EXPECT_TRUE(XkbCompilerSucceeded(job));
  EXPECT_EQ(XkbCompilerOutput(job), "input\nclosed\n");
  XkbFreeCompileJob(job);
  close(leaked);
}

// What the compiler writes to its standard error is kept apart from its
// output and goes into the log as it framed it, line by line; a flood of
// messages is cut, never a reason to fail the run.
TEST_F(Loader, TheCompilersMessagesGoIntoTheLog) {
  struct Case {
    std::string script;
    std::string output;
    size_t messageBytes;
    std::vector<std::string> logged;
  } cases[] = {
      {"echo keymap; printf '\"reports:\"\\n> Error: no file\\n\"not fatal\"' >&2", "keymap\n", 39,
       {"\"reports:\"\n> Error: no file\n\"not fatal\"\n"}},
      {"echo keymap", "keymap\n", 0, {}},
      {"head -c 1000000 /dev/zero | tr '\\0' m >&2; echo keymap", "keymap\n", kXkbCompilerMessageLimit,
       {"mmmm", "(the keymap compiler wrote more messages than are kept)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    StderrCapture log;
    XkbCompileJob* job = XkbStartCompiler({"/bin/sh", "-c", c.script}, "", nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    XkbWaitCompiler(job);
    EXPECT_TRUE(XkbCompilerSucceeded(job));
    EXPECT_EQ(XkbCompilerOutput(job), c.output);
    EXPECT_EQ(XkbCompilerMessages(job).size(), c.messageBytes);
    XkbFreeCompileJob(job);
    const std::string said = log.Take();
    for (const std::string& part : c.logged) EXPECT_NE(said.find(part), std::string::npos) << said.substr(0, 200);
    if (c.logged.empty()) {
      EXPECT_EQ(said, "");
    }
  }
}

TEST(XkbGetComponentSpec, KeepsOnlyLegalCharacters) {
  struct Case {
    std::string bytes;  // the length byte and the name
    bool expressions;
    const char* kept;   // null: none
  } cases[] = {
      {std::string("\x05us.de"), false, "usde"},
      {std::string("\x07us de()"), false, "usde()"},
      {std::string("\x08pc+us|de"), true, "pc+us|de"},
      {std::string("\x08pc+us|de"), false, "pcusde"},
      {std::string("\x01%"), true, "%"},
      {std::string("\x01%"), false, nullptr},
      {std::string("\x00", 1), true, nullptr},
      {std::string("\x03. ;"), true, nullptr},
      {std::string("\x04\xc0\xd7\xf7\xff"), false, "\xc0\xff"},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const uint8_t* pos = p;
    bool truncated = false;
    int status = Success;
    char* got = GetComponentSpec(&pos, p + c.bytes.size(), c.expressions, &truncated, &status);
    EXPECT_EQ(status, Success);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(pos, p + c.bytes.size()) << c.bytes;
    if (c.kept)
      EXPECT_STREQ(got, c.kept) << c.bytes;
    else
      EXPECT_EQ(got, nullptr) << c.bytes;
    Xfree(got);
  }
  // A length past the end is reported, and the position stops at the end.
  const uint8_t shortName[] = {9, 'u', 's'};
  const uint8_t* pos = shortName;
  bool truncated = false;
  int status = Success;
  Xfree(GetComponentSpec(&pos, shortName + 3, false, &truncated, &status));
  EXPECT_TRUE(truncated);
  EXPECT_EQ(pos, shortName + 3);
}

TEST(XkbListing, LinesOfTheCompilersListing) {
  struct Case {
    const char* line;
    XkbListLine kind;
    unsigned flags;
    const char* name;
  } cases[] = {
      {"-dp----- a------- ua(unicode)", XkbListLine::Entry, 0x2 | 0x4 | 0x100, "ua(unicode)"},
      {"-------- -------- xfree86(basic)  ", XkbListLine::Entry, 0, "xfree86(basic)"},
      {"-------- -------m evdev  \t", XkbListLine::Entry, 0x8000, "evdev"},
      {"-------- --------   spaced(x) trailing", XkbListLine::Entry, 0, "spaced(x)"},
      {"-------- -------- open(x", XkbListLine::Entry, 0, "open("},
      {"# a comment", XkbListLine::Skip, 0, ""},
      {"Warning: something odd", XkbListLine::Skip, 0, ""},
      {"        continued", XkbListLine::Skip, 0, ""},
      {"", XkbListLine::Skip, 0, ""},
      {"-------- ---1---- bad", XkbListLine::Bad, 0, ""},
      {"-------- --------bad", XkbListLine::Bad, 0, ""},
      {"-------x-------- name", XkbListLine::Bad, 0, ""},
      {"Error: no such file", XkbListLine::Bad, 0, ""},
      {"----", XkbListLine::Bad, 0, ""},
  };
  for (const Case& c : cases) {
    unsigned flags = 99;
    std::string name = "x";
    EXPECT_EQ(XkbParseListLine(c.line, &flags, &name), c.kind) << c.line;
    if (c.kind != XkbListLine::Entry) continue;
    EXPECT_EQ(flags, c.flags) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }
}

TEST(XkbListing, NamesPastTheMaximumOnlyCount) {
  std::string text = "Warning: first\n";
  for (int i = 0; i < 25; i++) text += "-d------ -------- n" + std::to_string(i) + "\n";
  for (bool swapped : {false, true}) {
    XkbComponentList list{};
    list.maxNames = 10;
    list.swapped = swapped;
    ASSERT_EQ(XkbAddListing(&list, 4, text), Success);
    EXPECT_EQ(list.found[4], 10);
    EXPECT_EQ(list.total, 25);
    // Each entry: flags, length, the name padded to even length.
    ASSERT_GE(list.pool.size(), 6u);
    const auto* p = reinterpret_cast<const uint8_t*>(list.pool.data());
    const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const bool lsbFirst = little != swapped;
    auto at16 = [&](size_t i) { return lsbFirst ? p[i] | p[i + 1] << 8 : p[i] << 8 | p[i + 1]; };
    EXPECT_EQ(at16(0), 0x2);
    EXPECT_EQ(at16(2), 2);
    EXPECT_EQ(list.pool.substr(4, 2), "n0");
    EXPECT_EQ(list.pool.size(), 10 * 6u);  // "n0" to "n9": even lengths
  }
  XkbComponentList list{};
  list.maxNames = 10;
  EXPECT_EQ(XkbAddListing(&list, 0, "-------- --------x bad\n"), BadImplementation);
}

TEST(XkbListing, PatternsThatAreListed) {
  for (auto [pattern, listed] : {std::pair{"*", true}, {"us(*)", true}, {"us(mac", false}, {"us(mac)x", false},
                                 {"", false}})
    EXPECT_EQ(XkbListablePattern(pattern), listed) << pattern;
  EXPECT_FALSE(XkbListablePattern(nullptr));
}

TEST(XkbComponentMasks, RequestAndFileComponents) {
  EXPECT_EQ(XkbConvertRequestToFile(0x01), XkmTypesMask);
  EXPECT_EQ(XkbConvertRequestToFile(0x04), XkmSymbolsMask);
  EXPECT_EQ(XkbConvertRequestToFile(0x08), XkmSymbolsMask);
  EXPECT_EQ(XkbConvertRequestToFile(0x80), 0u);
  EXPECT_EQ(XkbConvertRequestToFile(0xff), 0x3fu);
  EXPECT_EQ(XkbConvertFileToRequest(0), 0u);
  EXPECT_EQ(XkbConvertFileToRequest(XkmSymbolsMask), 0x0cu | 0x80);
  EXPECT_EQ(XkbConvertFileToRequest(XkmVirtualModsMask), 0x80u);
  EXPECT_EQ(XkbConvertFileToRequest(0x3f), 0xffu);
}

// ---- Real compiles ------------------------------------------------------------------------

std::string AtomName(XkbAtom atom) {
  const char* name = atom ? NameForAtom(atom) : nullptr;
  return name ? name : "";
}

TEST_F(Loader, ComponentsCompileIntoAKeymapAndCopyWhole) {
  char keycodes[] = "evdev", types[] = "complete", compat[] = "complete", symbols[] = "pc+us";
  XkbComponentNames names{nullptr, keycodes, types, compat, symbols, nullptr};
  XkbKeymap* keymap = nullptr;
  const unsigned found = XkbDDXLoadKeymapByNames(nullptr, names, XkmKeymapLegal, XkmKeymapRequired, &keymap);
  ASSERT_NE(keymap, nullptr);
  EXPECT_EQ(found & XkmKeymapRequired, unsigned{XkmKeymapRequired});
  EXPECT_EQ(keymap->minKeyCode, 8);
  EXPECT_EQ(keymap->maxKeyCode, 255);
  constexpr int kA = 38;  // <AC01> in evdev
  EXPECT_EQ(XkbKeySymEntry(keymap, kA, 0, 0), XkbKeySym{'a'});
  EXPECT_EQ(XkbKeySymEntry(keymap, kA, 1, 0), XkbKeySym{'A'});
  EXPECT_EQ(std::string(keymap->names->keys[kA].name, 4), std::string("AC01", 4));
  EXPECT_EQ(AtomName(keymap->names->keycodes).rfind("evdev", 0), 0u);
  EXPECT_EQ(AtomName(keymap->map->types[0].name), "ONE_LEVEL");
  EXPECT_GT(keymap->compat->numSI, 10);

  XkbKeymap* copy = XkbCopyKeymap(keymap);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->map, keymap->map);
  EXPECT_EQ(copy->map->numTypes, keymap->map->numTypes);
  EXPECT_EQ(copy->map->numSyms, keymap->map->numSyms);
  EXPECT_EQ(std::memcmp(copy->map->keySymMap, keymap->map->keySymMap, 256 * sizeof(XkbKeySymMap)), 0);
  EXPECT_EQ(copy->compat->numSI, keymap->compat->numSI);
  EXPECT_EQ(copy->server->numActs, keymap->server->numActs);
  EXPECT_EQ(AtomName(copy->map->types[2].levelNames[1]), AtomName(keymap->map->types[2].levelNames[1]));
  EXPECT_EQ(copy->names->numKeyAliases, keymap->names->numKeyAliases);
  SrvXkbFreeKeyboard(copy, XkbAllComponentsMask, true);

  // "%" describes the current keymap's component to the compiler.
  char current[] = "%", de[] = "pc+de";
  XkbComponentNames again{nullptr, keycodes, current, current, de, nullptr};
  std::string description;
  ASSERT_TRUE(XkbDescribeKeymapForNames(&description, again, keymap, XkmKeymapLegal, XkmKeymapRequired));
  EXPECT_NE(description.find("\"ONE_LEVEL\""), std::string::npos) << description;
  EXPECT_NE(description.find("include \"pc+de\""), std::string::npos) << description;
  SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true);
}

TEST_F(Loader, TheGeometryComesWithTheKeymap) {
  char keycodes[] = "evdev", types[] = "complete", compat[] = "complete", symbols[] = "pc+us", geometry[] = "pc(pc105)";
  XkbComponentNames names{nullptr, keycodes, types, compat, symbols, geometry};
  XkbKeymap* keymap = nullptr;
  const unsigned found = XkbDDXLoadKeymapByNames(nullptr, names, XkmKeymapLegal, XkmKeymapRequired, &keymap);
  ASSERT_NE(keymap, nullptr);
  EXPECT_NE(found & XkmGeometryMask, 0u);
  const XkbKeymapGeometry* geom = keymap->geom;
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(AtomName(geom->name), "pc(pc105)");
  EXPECT_GT(geom->numShapes, 0);
  ASSERT_GT(geom->numSections, 0);
  EXPECT_GT(geom->numColors, 0);
  // Every key of the rows has a shape of the geometry, and the shapes their outlines.
  int keys = 0;
  for (int s = 0; s < geom->numSections; s++)
    for (int r = 0; r < geom->sections[s].numRows; r++)
      for (int k = 0; k < geom->sections[s].rows[r].numKeys; k++, keys++)
        EXPECT_LT(geom->sections[s].rows[r].keys[k].shapeNdx, geom->numShapes);
  EXPECT_GT(keys, 100);
  for (int i = 0; i < geom->numShapes; i++) EXPECT_GT(geom->shapes[i].numOutlines, 0) << i;

  // A copy keeps it whole, and "%" describes it to the compiler.
  XkbKeymap* copy = XkbCopyKeymap(keymap);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->geom, nullptr);
  EXPECT_NE(copy->geom, geom);
  EXPECT_EQ(copy->geom->name, geom->name);
  EXPECT_EQ(copy->geom->numShapes, geom->numShapes);
  EXPECT_EQ(copy->geom->numSections, geom->numSections);
  EXPECT_EQ(copy->geom->numColors, geom->numColors);
  EXPECT_EQ(copy->geom->numDoodads, geom->numDoodads);
  EXPECT_EQ(copy->geom->sections[0].numRows, geom->sections[0].numRows);
  EXPECT_EQ(std::memcmp(copy->geom->sections[0].rows[0].keys, geom->sections[0].rows[0].keys,
                        geom->sections[0].rows[0].numKeys * sizeof(XkbGeomKey)),
            0);
  EXPECT_EQ(copy->geom->baseColor - copy->geom->colors, geom->baseColor - geom->colors);
  SrvXkbFreeKeyboard(copy, XkbAllComponentsMask, true);
  char current[] = "%";
  XkbComponentNames again{nullptr, keycodes, types, compat, symbols, current};
  std::string description;
  ASSERT_TRUE(XkbDescribeKeymapForNames(&description, again, keymap, XkmKeymapLegal, XkmKeymapRequired));
  EXPECT_NE(description.find("xkb_geometry \"pc(pc105)\""), std::string::npos) << description.substr(0, 400);
  EXPECT_NE(description.find("shape "), std::string::npos);
  SrvXkbFreeKeyboard(keymap, XkbAllComponentsMask, true);
}

TEST_F(Loader, AFailedCompileBuildsNothing) {
  char symbols[] = "no_such_layout_here";
  XkbComponentNames names{nullptr, nullptr, nullptr, nullptr, symbols, nullptr};
  XkbKeymap* keymap = nullptr;
  EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, names, XkmKeymapLegal, XkmKeymapRequired, &keymap), 0u);
  EXPECT_EQ(keymap, nullptr);
}

TEST_F(Loader, AStarListingReadsTheFoldersDirFileAndRunsNoCompiler) {
  char dir[] = "/tmp/xkbdir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string listing = std::string(dir) + "/keycodes.dir";
  {
    FILE* f = std::fopen(listing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("-d------ -------- evdev(evdev)\n--p----- -------- xfree86(basic)\n", f);
    std::fclose(f);
  }
  const std::string record = std::string(dir) + "/ran";
  setenv("XKB_RECORD", record.c_str(), 1);
  XkbSetCompilerPath((kData + "record.sh").c_str());
  XkbBaseDirectory = dir;
  char star[] = "*", symbols[] = "us";
  XkbComponentList list{};
  list.maxNames = 10;
  list.patterns[1] = star;
  EXPECT_EQ(XkbDDXList(&list), Success);
  EXPECT_EQ(list.found[1], 2);
  EXPECT_NE(list.pool.find("xfree86(basic)"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat(record.c_str(), &st), 0) << "the compiler was started";
  // Any other pattern, or a folder without the file, asks the compiler.
  XkbComponentList other{};
  other.maxNames = 10;
  other.patterns[4] = symbols;
  EXPECT_EQ(XkbDDXList(&other), Success);
  EXPECT_EQ(stat(record.c_str(), &st), 0);
  XkbBaseDirectory = nullptr;
  unsetenv("XKB_RECORD");
  unlink(record.c_str());
  unlink(listing.c_str());
  rmdir(dir);
}

TEST_F(Loader, ListingRunsTheCompilerPerKind) {
  char symbols[] = "us(*)", none[] = "";
  XkbComponentList list{};
  list.maxNames = 5;
  list.patterns[0] = none;
  list.patterns[4] = symbols;
  ASSERT_EQ(XkbDDXList(&list), Success);
  EXPECT_EQ(list.found[0], 0);
  EXPECT_EQ(list.found[4], 5);
  EXPECT_GT(list.total, 5);
  EXPECT_NE(list.pool.find("us("), std::string::npos);
}

}  // namespace

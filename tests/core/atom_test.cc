#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dix/atom.h"
#include "os/os.h"

namespace {

// The core protocol's predefined atoms, in number order from 1.
const char* const kPredefined[] = {
    "PRIMARY",          "SECONDARY",         "ARC",
    "ATOM",             "BITMAP",            "CARDINAL",
    "COLORMAP",         "CURSOR",            "CUT_BUFFER0",
    "CUT_BUFFER1",      "CUT_BUFFER2",       "CUT_BUFFER3",
    "CUT_BUFFER4",      "CUT_BUFFER5",       "CUT_BUFFER6",
    "CUT_BUFFER7",      "DRAWABLE",          "FONT",
    "INTEGER",          "PIXMAP",            "POINT",
    "RECTANGLE",        "RESOURCE_MANAGER",  "RGB_COLOR_MAP",
    "RGB_BEST_MAP",     "RGB_BLUE_MAP",      "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP",     "RGB_GREEN_MAP",     "RGB_RED_MAP",
    "STRING",           "VISUALID",          "WINDOW",
    "WM_COMMAND",       "WM_HINTS",          "WM_CLIENT_MACHINE",
    "WM_ICON_NAME",     "WM_ICON_SIZE",      "WM_NAME",
    "WM_NORMAL_HINTS",  "WM_SIZE_HINTS",     "WM_ZOOM_HINTS",
    "MIN_SPACE",        "NORM_SPACE",        "MAX_SPACE",
    "END_SPACE",        "SUPERSCRIPT_X",     "SUPERSCRIPT_Y",
    "SUBSCRIPT_X",      "SUBSCRIPT_Y",       "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS", "STRIKEOUT_ASCENT", "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE",     "X_HEIGHT",          "QUAD_WIDTH",
    "WEIGHT",           "POINT_SIZE",        "RESOLUTION",
    "COPYRIGHT",        "NOTICE",            "FONT_NAME",
    "FAMILY_NAME",      "FULL_NAME",         "CAP_HEIGHT",
    "WM_CLASS",         "WM_TRANSIENT_FOR",
};
static_assert(std::size(kPredefined) == 68);

Atom Intern(const std::string& s, bool create = true) {
  return MakeAtom(s.data(), static_cast<unsigned>(s.size()), create);
}

std::string Numbered(Atom atom) { return "atom" + std::to_string(atom); }

class Atoms : public testing::Test {
 protected:
  void SetUp() override { InitAtoms(); }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    SetAtomHashForTesting(nullptr);
    FreeAllAtoms();
  }
};

TEST_F(Atoms, PredefinedTable) {
  EXPECT_EQ(lastAtom, 68u);
  for (Atom a = 1; a <= 68; a++) {
    const char* name = kPredefined[a - 1];
    EXPECT_STREQ(NameForAtom(a), name) << a;
    EXPECT_EQ(MakeAtom(name, static_cast<unsigned>(std::strlen(name)), false), a) << name;
    EXPECT_TRUE(ValidAtom(a));
  }
  EXPECT_EQ(XA_PRIMARY, 1u);
  EXPECT_EQ(XA_STRING, 31u);
  EXPECT_EQ(XA_WM_TRANSIENT_FOR, 68u);
  EXPECT_EQ(NameForAtom(None), nullptr);
  EXPECT_EQ(NameForAtom(69), nullptr);
  EXPECT_EQ(NameForAtom(0xFFFFFFFF), nullptr);
  EXPECT_FALSE(ValidAtom(None));
  EXPECT_FALSE(ValidAtom(69));
}

TEST_F(Atoms, UnknownStringWithoutCreateIsNone) {
  EXPECT_EQ(Intern("NOT_AN_ATOM", false), None);
  EXPECT_EQ(Intern("primary", false), None);  // case matters
  EXPECT_EQ(lastAtom, 68u);
}

TEST_F(Atoms, NewAtomsAreNumberedInOrderAndFoundAgain) {
  std::vector<std::string> names = {"_NET_WM_NAME", "UTF8_STRING", "", "\xe9t\xe9", "x"};
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(Intern(names[i]), 69 + i) << i;
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(Intern(names[i], false), 69 + i) << i;
    EXPECT_EQ(Intern(names[i], true), 69 + i) << i;  // no second atom
    EXPECT_EQ(NameForAtom(static_cast<Atom>(69 + i)), names[i]);
  }
  EXPECT_EQ(lastAtom, 73u);
}

TEST_F(Atoms, PrefixesAreDifferentStrings) {
  EXPECT_EQ(MakeAtom("PRIMARY", 4, true), 69u);
  EXPECT_STREQ(NameForAtom(69), "PRIM");
  EXPECT_EQ(MakeAtom("PRIMARY", 7, false), XA_PRIMARY);
  EXPECT_EQ(MakeAtom("PRIMARY", 4, false), 69u);
  EXPECT_EQ(MakeAtom("PRIMARYX", 8, false), None);
}

// Names that the hash cannot tell apart are told apart by their bytes and
// lengths: with every name hashed alike, each still gets its own atom and
// is found again, the predefined ones included.
TEST_F(Atoms, CollidingHashes) {
  SetAtomHashForTesting([](const char*, unsigned) -> uint32_t { return 7; });
  InitAtoms();
  using namespace std::string_literals;
  const std::string names[] = {"AA"s, "A"s, "Az"s, "B_"s, ""s, "a\0b"s, "a\0c"s, "a\0"s, "PRIMARY\0"s, "PRIMAR"s};
  for (size_t i = 0; i < std::size(names); i++) {
    EXPECT_EQ(Intern(names[i], false), None) << i;
    EXPECT_EQ(Intern(names[i]), 69 + i) << i;
  }
  for (size_t i = 0; i < std::size(names); i++) {
    EXPECT_EQ(Intern(names[i], false), 69 + i) << i;
    EXPECT_EQ(AtomName(static_cast<Atom>(69 + i)), names[i]) << i;
  }
  for (Atom a = 1; a <= 68; a++) EXPECT_EQ(Intern(kPredefined[a - 1], false), a);
  EXPECT_EQ(MakeAtom("AAB", 1, false), 70u);
  // Past the first growth of the index, every colliding name is still found.
  for (Atom a = 79; a <= 300; a++) ASSERT_EQ(Intern(Numbered(a)), a);
  for (size_t i = 0; i < std::size(names); i++) EXPECT_EQ(Intern(names[i], false), 69 + i) << i;
}

TEST_F(Atoms, InputNeedNotBeTerminated) {
  // Exactly three bytes, no terminator: the sanitizer sees any read past them.
  auto bytes = std::make_unique<char[]>(3);
  std::memcpy(bytes.get(), "xyz", 3);
  Atom a = MakeAtom(bytes.get(), 3, true);
  EXPECT_EQ(a, 69u);
  EXPECT_EQ(MakeAtom(bytes.get(), 3, false), a);
  EXPECT_STREQ(NameForAtom(a), "xyz");
  // The first three bytes of a six-byte string.
  Atom b = MakeAtom("abcdef", 3, true);
  EXPECT_STREQ(NameForAtom(b), "abc");
  EXPECT_EQ(MakeAtom("abcXYZ", 3, false), b);
  EXPECT_EQ(MakeAtom("abcdef", 6, false), None);
}

// The numbering array doubles when full (first at the 100th atom), the
// index before more than a quarter of its slots would be used (first at the
// 129th); every atom is found again.
TEST_F(Atoms, TablesGrowWhenFull) {
  struct Step {
    Atom upTo;
    Atom length;
    uint32_t slots;
  } steps[] = {{68, 100, 512},    {99, 100, 512},     {100, 200, 512},    {128, 200, 512},
               {129, 200, 1024},  {1000, 1600, 4096}, {2000, 3200, 8192}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.upTo);
    for (Atom a = lastAtom + 1; a <= step.upTo; a++) ASSERT_EQ(Intern(Numbered(a)), a);
    EXPECT_EQ(tableLength, step.length);
    EXPECT_EQ(atomIndexSlots, step.slots);
  }
  for (Atom a = 1; a <= 68; a++) EXPECT_STREQ(NameForAtom(a), kPredefined[a - 1]);
  for (Atom a = 69; a <= 2000; a++) {
    ASSERT_EQ(NameForAtom(a), Numbered(a));
    ASSERT_EQ(Intern(Numbered(a), false), a);
  }
}

TEST_F(Atoms, InitAtomsStartsNumberingAgainAt69) {
  Intern("one");
  Intern("two");
  InitAtoms();
  EXPECT_EQ(lastAtom, 68u);
  EXPECT_EQ(Intern("two", false), None);
  EXPECT_EQ(Intern("two"), 69u);
  EXPECT_EQ(MakeAtom("PRIMARY", 7, false), XA_PRIMARY);
  EXPECT_EQ(MakeAtom("WM_TRANSIENT_FOR", 16, false), XA_WM_TRANSIENT_FOR);
}

TEST_F(Atoms, ShortMemoryGivesBadResourceAndChangesNothing) {
  // Every allocation failing, then each one a new atom may need failing
  // alone: the copy of the string (its own size), the numbering array's
  // growth at the 100th atom and the index's at the 129th.
  struct Case {
    Atom atom;
    long failingSize;  // -1: every size
  } cases[] = {{69, -1}, {69, 7}, {100, 200 * static_cast<long>(sizeof(AtomEntry))},
               {129, 1024 * static_cast<long>(sizeof(uint64_t))}};
  static long failing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atom);
    for (Atom a = lastAtom + 1; a < c.atom; a++) ASSERT_EQ(Intern(Numbered(a)), a);
    const Atom length = tableLength;
    const uint32_t slots = atomIndexSlots;
    failing = c.failingSize;
    SetAllocFailHookForTesting([](long size) { return failing < 0 || size == failing; });
    EXPECT_EQ(Intern(Numbered(c.atom)), BAD_RESOURCE);
    SetAllocFailHookForTesting(nullptr);
    EXPECT_EQ(lastAtom, c.atom - 1);
    EXPECT_EQ(tableLength, length);
    EXPECT_EQ(atomIndexSlots, slots);
    EXPECT_EQ(Intern(Numbered(c.atom), false), None);
  }
  EXPECT_EQ(Intern(Numbered(129)), 129u);
  for (Atom a = 69; a <= 129; a++) EXPECT_EQ(Intern(Numbered(a), false), a);
}

TEST_F(Atoms, NoTableBetweenGenerations) {
  FreeAllAtoms();
  EXPECT_EQ(lastAtom, 0u);
  EXPECT_EQ(atomTable, nullptr);
  EXPECT_EQ(atomIndex, nullptr);
  EXPECT_EQ(NameForAtom(1), nullptr);
  EXPECT_EQ(MakeAtom("PRIMARY", 7, false), None);
  EXPECT_EQ(MakeAtom("transient", 9, true), BAD_RESOURCE);
  EXPECT_EQ(lastAtom, 0u);
}

// The hash reads every byte of the name and nothing past it, whatever the
// length: each name lives in a buffer of exactly its size (the sanitizer
// sees any read beyond), and changing any one byte makes another name.
TEST_F(Atoms, HashReadsExactlyTheNameAtEveryLength) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (unsigned len = 0; len <= 67; len++) {
    SCOPED_TRACE(len);
    auto bytes = std::make_unique<char[]>(len);
    // Bytes above 127 and NUL bytes included.
    for (unsigned i = 0; i < len; i++) bytes[i] = static_cast<char>(next() >> 16);
    const Atom atom = MakeAtom(bytes.get(), len, true);
    ASSERT_NE(atom, BAD_RESOURCE);
    EXPECT_EQ(MakeAtom(bytes.get(), len, false), atom);
    EXPECT_EQ(AtomName(atom), std::string_view(bytes.get(), len));
    for (unsigned i = 0; i < len; i++) {
      bytes[i] ^= 0x20;
      EXPECT_EQ(MakeAtom(bytes.get(), len, false), None) << "byte " << i;
      bytes[i] ^= 0x20;
    }
  }
}

// Names that differ a little hash apart: the index stays a table, not a
// list.
TEST_F(Atoms, SimilarNamesHashApart) {
  for (Atom a = 69; a < 69 + 4096; a++) ASSERT_EQ(Intern("_HW_PROPERTY_" + std::to_string(a)), a);
  ASSERT_EQ(atomIndexSlots, 32768u);
  std::set<uint32_t> homes;
  for (Atom a = 69; a < 69 + 4096; a++) homes.insert(atomTable[a].hash & (atomIndexSlots - 1));
  // 4096 names over 32768 slots: a fair hash gives them about 3850
  // different home slots.
  EXPECT_GT(homes.size(), 3650u);
}

TEST_F(Atoms, ManyAtomsAreFoundAgainAndFreedOnASmallStack) {
  Atom first = lastAtom + 1;
  for (int a = 1; a < 128; a++)
    for (int b = 1; b < 27; b++) {
      char s[2] = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_NE(MakeAtom(s, 2, true), BAD_RESOURCE);
    }
  Atom atom = first;
  for (int a = 1; a < 128; a++)
    for (int b = 1; b < 27; b++) {
      char s[2] = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(MakeAtom(s, 2, false), atom++);
    }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void*) -> void* { FreeAllAtoms(); return nullptr; }, nullptr), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(atomTable, nullptr);
  EXPECT_EQ(lastAtom, 0u);
}

TEST(AtomsDeath, FailedSetUpIsFatal) {
  EXPECT_EXIT(
      {
        SetAllocFailHookForTesting([](long) { return true; });
        InitAtoms();
      },
      testing::ExitedWithCode(1), "initializing atoms");
  // A table whose first atom is not PRIMARY.
  EXPECT_EXIT(
      {
        if (!StartAtomTable()) return;
        MakeAtom("SECONDARY", 9, true);
        MakePredeclaredAtoms();
      },
      testing::ExitedWithCode(1), "initializing atoms");
}

}  // namespace

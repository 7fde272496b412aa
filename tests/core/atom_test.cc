#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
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

class Atoms : public testing::Test {
 protected:
  void SetUp() override { InitAtoms(); }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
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

TEST_F(Atoms, EqualFingerprints) {
  // "x" and "xx" have the same fingerprint (28 x); so do "Az" and "B_"
  // (27 * 65 + 122 = 27 * 66 + 95). The strings decide.
  EXPECT_EQ(Intern("AA"), 69u);
  EXPECT_EQ(Intern("A", false), None);  // a proper prefix is not a match
  EXPECT_EQ(Intern("A"), 70u);
  EXPECT_EQ(Intern("Az"), 71u);
  EXPECT_EQ(Intern("B_"), 72u);
  EXPECT_EQ(Intern("AA", false), 69u);
  EXPECT_EQ(Intern("A", false), 70u);
  EXPECT_EQ(Intern("Az", false), 71u);
  EXPECT_EQ(Intern("B_", false), 72u);
  EXPECT_EQ(MakeAtom("AAB", 1, false), 70u);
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

TEST_F(Atoms, TableGrowsAtTheHundredthAtom) {
  EXPECT_EQ(tableLength, 100u);
  for (Atom a = 69; a <= 99; a++) ASSERT_EQ(Intern("atom" + std::to_string(a)), a);
  EXPECT_EQ(tableLength, 100u);
  ASSERT_EQ(Intern("atom100"), 100u);
  EXPECT_EQ(tableLength, 200u);
  for (Atom a = 1; a <= 68; a++) EXPECT_STREQ(NameForAtom(a), kPredefined[a - 1]);
  for (Atom a = 69; a <= 100; a++) {
    EXPECT_EQ(NameForAtom(a), "atom" + std::to_string(a));
    EXPECT_EQ(Intern("atom" + std::to_string(a), false), a);
  }
  for (Atom a = 101; a <= 1000; a++) ASSERT_EQ(Intern("atom" + std::to_string(a)), a);
  EXPECT_EQ(tableLength, 1600u);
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
  // Fail the node, then the copy of the string (its own size), then the
  // table's growth at the 100th atom.
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Intern("fresh"), BAD_RESOURCE);
  SetAllocFailHookForTesting([](long size) { return size == 6; });
  EXPECT_EQ(Intern("fresh"), BAD_RESOURCE);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(lastAtom, 68u);
  EXPECT_EQ(Intern("fresh", false), None);
  EXPECT_EQ(Intern("fresh"), 69u);

  for (Atom a = 70; a <= 99; a++) ASSERT_EQ(Intern("atom" + std::to_string(a)), a);
  SetAllocFailHookForTesting([](long size) { return size == 200 * static_cast<long>(sizeof(void*)); });
  EXPECT_EQ(Intern("atom100"), BAD_RESOURCE);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(lastAtom, 99u);
  EXPECT_EQ(tableLength, 100u);
  EXPECT_EQ(Intern("atom100", false), None);
  EXPECT_EQ(Intern("atom100"), 100u);
}

TEST_F(Atoms, NoTableBetweenGenerations) {
  FreeAllAtoms();
  EXPECT_EQ(lastAtom, 0u);
  EXPECT_EQ(nodeTable, nullptr);
  EXPECT_EQ(NameForAtom(1), nullptr);
  EXPECT_EQ(MakeAtom("PRIMARY", 7, false), None);
  EXPECT_EQ(MakeAtom("transient", 9, true), BAD_RESOURCE);
  EXPECT_EQ(lastAtom, 0u);
}

// The fingerprint as it is defined: one byte from each end per step, each
// step multiplying by 27, bytes signed. The table may compute it any way
// that gives this value, since it orders the tree.
uint32_t PlainFingerprint(const std::string& s) {
  uint32_t fp = 0;
  const size_t len = s.size();
  for (size_t i = 0; i < (len + 1) / 2; i++) {
    fp = fp * 27 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    fp = fp * 27 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[len - 1 - i])));
  }
  return fp;
}

TEST_F(Atoms, FingerprintsFollowTheirDefinitionAtEveryLength) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (size_t len = 1; len <= 67; len++) {
    std::string s(len, '\0');
    // Bytes above 127 (negative as signed) included; none is NUL.
    for (char& c : s) c = static_cast<char>((next() >> 16) | 1);
    const Atom atom = MakeAtom(s.data(), static_cast<unsigned>(len), true);
    ASSERT_NE(atom, BAD_RESOURCE);
    EXPECT_EQ(nodeTable[atom]->fingerprint, PlainFingerprint(s)) << "length " << len;
    EXPECT_EQ(MakeAtom(s.data(), static_cast<unsigned>(len), false), atom);
  }
}

TEST_F(Atoms, ADegenerateTreeIsFreedOnASmallStack) {
  // Two-byte strings (a, b) with b below 27 have the fingerprint 27 a + b:
  // interned in that order they make a tree that only ever goes right, as
  // deep as the number of atoms. Freeing it must not need stack in
  // proportion to its depth.
  int made = 0;
  for (int a = 1; a < 128; a++)
    for (int b = 1; b < 27; b++) {
      char s[2] = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_NE(MakeAtom(s, 2, true), BAD_RESOURCE);
      made++;
    }
  // The path to the newest node passes every node made here.
  AtomNode* newest = nodeTable[lastAtom];
  int depth = 0;
  for (AtomNode* n = atomRoot; n != newest; depth++)
    n = newest->fingerprint < n->fingerprint ? n->left : n->right;
  EXPECT_GE(depth, made - 1);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void*) -> void* { FreeAllAtoms(); return nullptr; }, nullptr), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(atomRoot, nullptr);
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
        FreeAllAtoms();
        tableLength = 100;
        nodeTable = static_cast<AtomNode**>(Xcalloc(100 * sizeof(AtomNode*)));
        MakeAtom("SECONDARY", 9, true);
        MakePredeclaredAtoms();
      },
      testing::ExitedWithCode(1), "initializing atoms");
}

}  // namespace

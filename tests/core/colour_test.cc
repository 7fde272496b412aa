#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/colour.h"

namespace {

struct Rgb {
  uint16_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.red << ", " << c.green << ", " << c.blue << ")"; }

// Each test writes its own database into a private directory and points
// rgbPath at it (without the ".txt", which the loader adds).
class ColourDatabase : public testing::Test {
 protected:
  std::string dir;
  std::string base;  // the value given to rgbPath
  char* savedPath = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/colour_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    base = dir + "/rgb";
    savedPath = rgbPath;
    rgbPath = base.data();
    ResetColorDatabaseForTesting();
  }
  void TearDown() override {
    ResetColorDatabaseForTesting();
    rgbPath = savedPath;
    std::remove((base + ".txt").c_str());
    std::remove((dir + "/other.txt").c_str());
    rmdir(dir.c_str());
  }

  std::string DatabaseFile() const { return base + ".txt"; }

  static void Write(const std::string& path, const std::string& contents) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), f), contents.size());
    std::fclose(f);
  }

  // Loads `contents` and returns what was written to standard error.
  std::string Load(const std::string& contents) {
    Write(DatabaseFile(), contents);
    testing::internal::CaptureStderr();
    bool ok = OsInitColors();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    return err;
  }

  std::string At(int line) const { return DatabaseFile() + ":" + std::to_string(line) + "\n"; }
};

bool Lookup(const std::string& name, Rgb* out = nullptr) {
  Rgb c{};
  bool found = OsLookupColor(0, name.data(), static_cast<unsigned>(name.size()), &c.red, &c.green, &c.blue);
  if (out) *out = c;
  return found;
}

Rgb Get(const std::string& name) {
  Rgb c{};
  EXPECT_TRUE(Lookup(name, &c)) << '"' << name << '"';
  return c;
}

TEST_F(ColourDatabase, NamesFoldCaseAndValuesScaleTo16Bits) {
  EXPECT_EQ(Load("255 250 250\t\tsnow\n0 128 1 Navy\n7 8 9 \xC9" "CRU\n"), "");
  for (const char* name : {"snow", "Snow", "SNOW", "sNoW"}) EXPECT_EQ(Get(name), (Rgb{65535, 64250, 64250})) << name;
  EXPECT_EQ(Get("navy"), (Rgb{0, 32896, 257}));
  EXPECT_EQ(Get("\xE9" "cru"), (Rgb{1799, 2056, 2313}));  // Latin-1 capitals fold too
  EXPECT_EQ(Get("\xC9" "CRU"), (Rgb{1799, 2056, 2313}));
  EXPECT_FALSE(Lookup("snowy"));
  EXPECT_FALSE(Lookup("sno"));
}

TEST_F(ColourDatabase, BlanksAreSignificant) {
  EXPECT_EQ(Load("1 2 3 light  blue\n   4 5 6 leading\n7 8 9 trailing  \n10 11 12 dark slate\n"), "");
  EXPECT_EQ(Get("light  blue"), (Rgb{257, 514, 771}));
  EXPECT_FALSE(Lookup("light blue"));
  EXPECT_FALSE(Lookup("lightblue"));
  EXPECT_EQ(Get("leading"), (Rgb{1028, 1285, 1542}));  // white space before the values is skipped
  EXPECT_EQ(Get("trailing  "), (Rgb{1799, 2056, 2313}));  // trailing blanks belong to the name
  EXPECT_FALSE(Lookup("trailing"));
  EXPECT_EQ(Get("Dark Slate"), (Rgb{2570, 2827, 3084}));
  EXPECT_FALSE(Lookup("darkslate"));
}

TEST_F(ColourDatabase, LaterLinesOverwriteEarlierOnes) {
  EXPECT_EQ(Load("0 0 0 black\n9 9 9 grey\n1 1 1 Black\n"), "");
  EXPECT_EQ(Get("black"), (Rgb{257, 257, 257}));
  EXPECT_EQ(Get("grey"), (Rgb{2313, 2313, 2313}));
}

TEST_F(ColourDatabase, BadLinesAreReportedWithTheirNumbersAndSkipped) {
  std::string err = Load(
      "! a comment\n"          // 1
      "# another\n"            // 2
      "\n"                     // 3
      "256 0 0 toored\n"       // 4
      "0 -1 0 negative\n"      // 5
      "0 0 99999999999999999999 huge\n"  // 6
      "hello\n"                // 7
      "1 2 3\n"                // 8: no name
      "1 2 3    \n"            // 9: blanks only after the values
      "1,2,3 commas\n"         // 10
      "1 2 name\n"             // 11
      "  # indented\n"         // 12: not a comment
      "255 255 255 white\n");  // 13
  EXPECT_EQ(err, "Value out of range: " + At(4) + "Value out of range: " + At(5) + "Value out of range: " + At(6) +
                     "Syntax Error: " + At(7) + "Syntax Error: " + At(8) + "Syntax Error: " + At(9) +
                     "Syntax Error: " + At(10) + "Syntax Error: " + At(11) + "Syntax Error: " + At(12));
  EXPECT_FALSE(Lookup("toored"));
  EXPECT_FALSE(Lookup("negative"));
  EXPECT_FALSE(Lookup("huge"));
  EXPECT_FALSE(Lookup("commas"));
  EXPECT_EQ(Get("white"), (Rgb{65535, 65535, 65535}));
}

TEST_F(ColourDatabase, OverlongLinesAreSyntaxErrorsAndNeverOverflow) {
  std::string longest = "1 2 3 " + std::string(1023 - 6, 'n');  // exactly 1023 characters
  std::string overlong = "4 5 6 " + std::string(3000, 'x');
  std::string overlongComment = "#" + std::string(3000, 'c');
  std::string err = Load("0 0 0 first\n" + overlong + "\n" + longest + "\n" + overlongComment + "\n" +
                         "7 8 9 last");  // no final newline
  EXPECT_EQ(err, "Syntax Error: " + At(2));
  EXPECT_EQ(Get("first"), (Rgb{0, 0, 0}));
  EXPECT_EQ(Get(longest.substr(6)), (Rgb{257, 514, 771}));
  EXPECT_FALSE(Lookup(overlong.substr(6)));
  EXPECT_FALSE(Lookup(overlong.substr(6, 1017)));  // no truncated remnant either
  EXPECT_EQ(Get("last"), (Rgb{1799, 2056, 2313}));
}

TEST_F(ColourDatabase, EmptyAndOddLookups) {
  EXPECT_EQ(Load("1 1 1 a\n"), "");
  EXPECT_FALSE(Lookup(""));
  EXPECT_FALSE(Lookup(std::string(70000, 'a')));
  EXPECT_FALSE(Lookup(std::string("a\0b", 3)));
  Rgb c{};
  EXPECT_TRUE(OsLookupColor(3, "A", 1, &c.red, &c.green, &c.blue));  // any screen
  EXPECT_TRUE(OsLookupColor(0, "abc", 1, &c.red, &c.green, &c.blue));  // only `length` bytes count
}

TEST_F(ColourDatabase, ManyNamesShareBuckets) {
  // Far more names than buckets, including bytes above 127 (hashed as
  // negative values): every one must be found with its own values.
  std::string text;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++) {
    std::string name = "c" + std::to_string(i) + (i % 3 == 0 ? "\xF0\xFE" : "") + (i % 5 == 0 ? " x" : "");
    names.push_back(name);
    text += std::to_string(i % 256) + " " + std::to_string((i / 256) % 256) + " 5 " + name + "\n";
  }
  EXPECT_EQ(Load(text), "");
  for (int i = 0; i < 3000; i++) {
    Rgb expected{uint16_t(i % 256 * 257), uint16_t((i / 256) % 256 * 257), 5 * 257};
    ASSERT_EQ(Get(names[i]), expected) << names[i];
  }
}

TEST_F(ColourDatabase, MissingFileIsReportedAndLeavesLookupsFailing) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OsInitColors());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't open RGB_DB '" + base + "'\n");
  EXPECT_FALSE(Lookup("snow"));
  // A later attempt tries again.
  EXPECT_EQ(Load("255 250 250 snow\n"), "");
  EXPECT_TRUE(Lookup("snow"));
}

TEST_F(ColourDatabase, LoadedOncePerProcess) {
  EXPECT_EQ(Load("1 2 3 red\n"), "");
  Write(dir + "/other.txt", "4 5 6 blue\n");
  std::string other = dir + "/other";
  rgbPath = other.data();
  EXPECT_TRUE(OsInitColors());  // already loaded: the new path is not read
  rgbPath = base.data();
  EXPECT_TRUE(Lookup("red"));
  EXPECT_FALSE(Lookup("blue"));
}

TEST(ColourDatabasePath, DefaultsToTheSystemDatabase) { EXPECT_STREQ(rgbPath, "/etc/X11/rgb"); }

}  // namespace

// User defaults: the order of the domains, what the stored file keeps, a
// broken file left alone, and one defaults object shared by two threads.
#include "platform/foundation/defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/defaults_scratch_home.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"
#include "platform/foundation/plist.h"

namespace {

using foundation_test::LogCapture;
using foundation_test::readFile;
using foundation_test::sameValue;
using foundation_test::ScratchHome;
using foundation_test::writeFile;
using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;
using ::testing::HasSubstr;

class DefaultsTest : public ::testing::Test {
 protected:
  std::string path() const { return home_ / "Library/Preferences/com.example.test.plist"; }
  // Another process's view: a fresh object that reads the file anew.
  std::unique_ptr<UserDefaults> reopen() const { return std::make_unique<UserDefaults>("com.example.test", path()); }

  ScratchHome home_;
  UserDefaults defaults_{"com.example.test", path()};
};

// The X server's table first, then the product's: the later wins per key.
TEST_F(DefaultsTest, ALaterRegistrationWinsAndTheUsersValueWinsOverBoth) {
  defaults_.registerDefaults(
      {{"Display", Value(0)}, {"FakeButtons", Value("YES")}, {"Depth", Value(0)}, {"UseSystemBeep", Value("NO")}});
  defaults_.registerDefaults({{"Display", Value(2)}, {"FakeButtons", Value("NO")}, {"UseSystemBeep", Value("YES")}});
  EXPECT_EQ(defaults_.integerForKey("Display"), 2);
  EXPECT_FALSE(defaults_.boolForKey("FakeButtons"));
  EXPECT_TRUE(defaults_.boolForKey("UseSystemBeep"));
  EXPECT_EQ(defaults_.integerForKey("Depth"), 0);  // only the first table names it

  defaults_.setInteger("Display", 5);
  defaults_.setBool("UseSystemBeep", false);
  EXPECT_EQ(defaults_.integerForKey("Display"), 5);
  EXPECT_FALSE(defaults_.boolForKey("UseSystemBeep"));
  ASSERT_TRUE(defaults_.synchronize());

  // Next run: both tables registered again, the stored values still win.
  auto next = reopen();
  next->registerDefaults({{"Display", Value(0)}, {"UseSystemBeep", Value("NO")}});
  next->registerDefaults({{"Display", Value(2)}, {"UseSystemBeep", Value("YES")}});
  EXPECT_EQ(next->integerForKey("Display"), 5);
  EXPECT_FALSE(next->boolForKey("UseSystemBeep"));
  EXPECT_TRUE(sameValue(next->dictionaryRepresentation().get("Display"), Value(5)));
}

TEST_F(DefaultsTest, EveryKindSurvivesTheStoredFile) {
  struct Case {
    const char* key;
    Value value;
  } cases[] = {
      {"Bool", Value(true)},
      {"StringFix", Value(false)},  // a number whose value is NO ...
      {"StringNO", Value("NO")},    // ... is not the string "NO"
      {"Integer", Value(0x140000)},
      {"Negative", Value(-3)},
      {"Real", Value(0.25)},
      {"When", Value(Date{1766617200})},
      {"Bytes", Value(Data{0, 1, 254, 255})},
      {"FirstRunVersion", Value("")},
      {"RecentItems", Value(Array{Value(Dictionary{{"alias", Value(Data{1, 2, 3})}, {"bottle", Value("Office")}}),
                                  Value(Dictionary{{"alias", Value(Data{4})}})})},
      {"Nested", Value(Dictionary{{"z", Value(Array{Value(Array{}), Value(Dictionary{})})}, {"a", Value(1.5)}})},
  };
  for (const auto& c : cases) ASSERT_TRUE(defaults_.setObject(c.key, c.value)) << c.key;
  ASSERT_TRUE(defaults_.synchronize());

  auto next = reopen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Value back = next->objectForKey(c.key);
    EXPECT_TRUE(sameValue(back, c.value)) << back.description();
  }
  // The stored order is the order of setting.
  std::vector<std::string> keys;
  for (const auto& [key, value] : next->persistentDomain()) keys.push_back(key);
  ASSERT_EQ(keys.size(), std::size(cases));
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], cases[i].key);
  // The kind is what callers tell apart: a stored bool NO against a string.
  EXPECT_NE(next->objectForKey("StringFix").asBool(), nullptr);
  EXPECT_NE(next->objectForKey("StringNO").asString(), nullptr);
  EXPECT_FALSE(next->boolForKey("StringNO"));
}

TEST_F(DefaultsTest, TypedAccessorsConvertAsTheirCallersExpect) {
  defaults_.registerDefaults({{"Int", Value(42)},
                              {"Real", Value(2.5)},
                              {"Yes", Value("YES")},
                              {"NumericText", Value("12abc")},
                              {"True", Value(true)},
                              {"List", Value(Array{Value("a")})},
                              {"Map", Value(Dictionary{{"k", Value(1)}})},
                              {"Bytes", Value(Data{7})},
                              {"Threshold", Value(1)}});
  EXPECT_EQ(defaults_.stringForKey("Int"), "42");
  EXPECT_EQ(defaults_.stringForKey("Yes"), "YES");
  EXPECT_EQ(defaults_.stringForKey("True"), "1");
  EXPECT_EQ(defaults_.stringForKey("List"), std::nullopt);
  EXPECT_EQ(defaults_.stringForKey("Absent"), std::nullopt);
  EXPECT_TRUE(defaults_.boolForKey("Yes"));
  EXPECT_TRUE(defaults_.boolForKey("Int"));
  EXPECT_FALSE(defaults_.boolForKey("Absent"));
  EXPECT_EQ(defaults_.integerForKey("NumericText"), 12);
  EXPECT_EQ(defaults_.integerForKey("Real"), 2);
  EXPECT_EQ(defaults_.doubleForKey("Real"), 2.5);
  EXPECT_EQ(defaults_.integerForKey("Absent"), 0);
  EXPECT_EQ(defaults_.objectForKey("Threshold").shortValue(), 1);
  ASSERT_TRUE(defaults_.arrayForKey("List"));
  EXPECT_EQ(defaults_.arrayForKey("List")->size(), 1u);
  EXPECT_EQ(defaults_.arrayForKey("Map"), std::nullopt);
  ASSERT_TRUE(defaults_.dictionaryForKey("Map"));
  EXPECT_EQ(defaults_.dictionaryForKey("Map")->get("k").integerValue(), 1);
  EXPECT_EQ(defaults_.dictionaryForKey("List"), std::nullopt);
  EXPECT_EQ(defaults_.dataForKey("Bytes"), (Data{7}));
  EXPECT_EQ(defaults_.dataForKey("Int"), std::nullopt);
  EXPECT_TRUE(defaults_.objectForKey("Absent").isNull());
}

TEST_F(DefaultsTest, ARemovedKeyFallsBackToItsRegisteredValue) {
  defaults_.registerDefaults({{"RecentItems", Value(Array{})}});
  defaults_.setObject("RecentItems", Value(Array{Value(Dictionary{{"alias", Value(Data{1})}})}));
  ASSERT_TRUE(defaults_.synchronize());
  EXPECT_EQ(defaults_.arrayForKey("RecentItems")->size(), 1u);

  defaults_.removeObjectForKey("RecentItems");
  ASSERT_TRUE(defaults_.arrayForKey("RecentItems"));
  EXPECT_TRUE(defaults_.arrayForKey("RecentItems")->empty());
  ASSERT_TRUE(defaults_.synchronize());
  EXPECT_FALSE(reopen()->persistentDomain().contains("RecentItems"));

  // Setting null is removing too.
  defaults_.setObject("RecentItems", Value(Array{Value(1)}));
  defaults_.setObject("RecentItems", Value());
  EXPECT_TRUE(defaults_.arrayForKey("RecentItems")->empty());
}

TEST_F(DefaultsTest, RefusesWhatTheFileCannotHold) {
  defaults_.setObject("Kept", Value(1));
  EXPECT_FALSE(defaults_.setObject("Kept", Value(platform::makeRef<platform::Object>())));
  EXPECT_FALSE(defaults_.setObject("Kept", Value(Array{Value()})));
  EXPECT_FALSE(defaults_.setObject("Kept", Value(std::string("\xFF"))));
  EXPECT_TRUE(sameValue(defaults_.objectForKey("Kept"), Value(1)));
  EXPECT_TRUE(defaults_.synchronize());
}

TEST_F(DefaultsTest, TheFileIsXmlThatLibxmlAndOurReaderBothRead) {
  defaults_.setObject("Name", Value("a & b < c"));
  defaults_.setBool("Flag", true);
  ASSERT_TRUE(defaults_.synchronize());
  std::string bytes = readFile(path());
  EXPECT_EQ(bytes.back(), '\n');
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);
  xmlFreeDoc(doc);
  auto r = platform::readPropertyListFile(path());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(sameValue(r.value, Value(Dictionary{{"Name", Value("a & b < c")}, {"Flag", Value(true)}})));
}

TEST_F(DefaultsTest, SynchronizeMakesTheFoldersPrivateAndWritesOnlyWhenChanged) {
  EXPECT_TRUE(defaults_.synchronize());  // nothing changed: nothing written
  EXPECT_NE(::access(path().c_str(), F_OK), 0);
  defaults_.setInteger("Display", 3);
  ASSERT_TRUE(defaults_.synchronize());
  struct stat st {};
  ASSERT_EQ(::stat((home_ / "Library").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home_ / "Library/Preferences").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second synchronize with no change leaves the file as it is, even when
  // someone else replaced it meanwhile.
  writeFile(path(), "kept");
  EXPECT_TRUE(defaults_.synchronize());
  EXPECT_EQ(readFile(path()), "kept");
}

TEST_F(DefaultsTest, AFileThatCannotBeParsedIsEmptyAndNotOverwrittenUntilAChange) {
  const std::string broken = "<plist><dict><key>Display</key><integer>7</integer>\n</plist>";
  writeFile(path(), broken);
  LogCapture log;
  defaults_.registerDefaults({{"Display", Value(2)}});
  EXPECT_EQ(defaults_.integerForKey("Display"), 2);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(path()));
  EXPECT_THAT(lines[0], HasSubstr("line 2"));
  EXPECT_TRUE(defaults_.synchronize());
  EXPECT_EQ(readFile(path()), broken);
  EXPECT_EQ(defaults_.integerForKey("Display"), 2);
  EXPECT_EQ(log.lines().size(), 1u);  // read and logged once

  defaults_.setInteger("Depth", 24);
  ASSERT_TRUE(defaults_.synchronize());
  auto r = platform::readPropertyListFile(path());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(sameValue(r.value, Value(Dictionary{{"Depth", Value(24)}})));
}

TEST_F(DefaultsTest, AFileThatIsNotADictionaryIsEmpty) {
  writeFile(path(), platform::writePropertyList(Value(Array{Value(1)})).bytes);
  LogCapture log;
  EXPECT_TRUE(defaults_.persistentDomain().empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("not a dictionary"));
}

TEST_F(DefaultsTest, AFileWithEntitiesIsReadWithoutExpandingThem) {
  writeFile(home_ / "secret", "SECRET");
  writeFile(path(),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"http://192.0.2.1/p.dtd\" [\n"
            "<!ENTITY s SYSTEM \"file://" +
                (home_ / "secret") +
                "\">]>\n"
                "<plist><dict><key>Shell</key><string>&s;</string></dict></plist>\n");
  EXPECT_EQ(defaults_.stringForKey("Shell"), "&s;");
}

TEST_F(DefaultsTest, AFailedSaveIsLoggedAndAnsweredFalse) {
  writeFile(home_ / "blocker", "a file where a folder should be");
  UserDefaults blocked("com.example.blocked", home_ / "blocker/Preferences/x.plist");
  blocked.setInteger("Display", 1);
  LogCapture log;
  EXPECT_FALSE(blocked.synchronize());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("com.example.blocked"));
  // The change is still pending: the next synchronize tries again.
  EXPECT_FALSE(blocked.synchronize());
}

TEST(DefaultsPaths, TheStandardDefaultsLiveUnderHome) {
  ScratchHome home;
  std::string expected = home / "Library/Preferences/com.example.app.plist";
  EXPECT_EQ(UserDefaults::preferencesPath("com.example.app"), expected);
  // A domain cannot name a file outside the folder.
  EXPECT_EQ(UserDefaults::preferencesPath("../../etc/x"), home / "Library/Preferences/.._.._etc_x.plist");
  EXPECT_EQ(UserDefaults::preferencesPath(".."), home / "Library/Preferences/_...plist");

  // This program has no bundle identifier: its name is the domain.
  UserDefaults& standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());
  EXPECT_EQ(standard.domain(), program_invocation_short_name);
  EXPECT_EQ(standard.path(), UserDefaults::preferencesPath(standard.domain()));
  standard.setInteger("Display", 2);
  ASSERT_TRUE(standard.synchronize());
  EXPECT_EQ(::access(standard.path().c_str(), R_OK), 0);
}

// The main thread writes while the X server thread reads its settings: each
// read sees a whole value, registered or set, never a torn one.
TEST_F(DefaultsTest, ReadersAndAWriterOnTwoThreadsShareOneObject) {
  defaults_.registerDefaults({{"Display", Value(2)}, {"List", Value(Array{})}});
  constexpr int kWrites = 400;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  auto reader = [&] {
    while (!done.load()) {
      std::int64_t d = defaults_.integerForKey("Display");
      if (d != 2 && (d < 100 || d >= 100 + kWrites)) ++bad;
      auto list = defaults_.arrayForKey("List");
      if (!list || (!list->empty() && (*list)[0].integerValue() != static_cast<std::int64_t>(list->size()))) ++bad;
      (void)defaults_.dictionaryRepresentation();
    }
  };
  std::thread server(reader), second(reader);
  for (int i = 0; i < kWrites; ++i) {
    defaults_.setInteger("Display", 100 + i);
    Array list(static_cast<std::size_t>(i % 5 + 1), Value(i % 5 + 1));
    defaults_.setObject("List", Value(std::move(list)));
    if (i % 50 == 0) {
      EXPECT_TRUE(defaults_.synchronize());
    }
    if (i % 7 == 0) defaults_.removeObjectForKey("List");
  }
  std::thread saver([&] { EXPECT_TRUE(defaults_.synchronize()); });
  EXPECT_TRUE(defaults_.synchronize());
  saver.join();
  done = true;
  server.join();
  second.join();
  EXPECT_EQ(bad.load(), 0);
  // The file holds the last state, whichever synchronize wrote last.
  EXPECT_EQ(reopen()->integerForKey("Display"), 100 + kWrites - 1);
}

}  // namespace

// The Python host: the interpreter's set-up and the order of its steps
// (PYTHONPATH, hwutils.HW_ROOT, sys.argv, the base script before the main
// one), the class slots, the failures that end the application (the
// "Initialization Failure" alert naming what failed, a missing class
// logged with later classes never looked up) and the string-fix bundle
// with its preference. Each test is a process of its own, so each starts
// the interpreter afresh.
#include "application/python_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/python_bridge.h"
#include "application/python_fixture.h"
#include "platform/appkit/alert.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::Array;
using platform::Dictionary;
using platform::Value;

// What the fixture's scripts recorded, step by step.
std::vector<Dictionary> StartupEvents() {
  platform::Ref<hw::PythonObject> startup = hw::LookUpPythonClass("Startup");
  if (!startup) return {};
  std::vector<Dictionary> events;
  Value recorded = startup->perform("events");
  for (const Value& v : *recorded.asArray()) events.push_back(*v.asDictionary());
  return events;
}

std::vector<std::string> Steps(const std::vector<Dictionary>& events) {
  std::vector<std::string> steps;
  for (const Dictionary& e : events) steps.push_back(e.get("step").stringValue());
  return steps;
}

class PythonHostTest : public python_test::PythonFixture {};

TEST_F(PythonHostTest, RunsTheBaseScriptThenTheMainOneWithThePathsSet) {
  ::setenv("PYTHONPATH", "/somewhere/else", 1);
  hw::HWSetupLib::initialize();
  ASSERT_TRUE(hw::HWSetupLib::isInitialized());

  std::vector<Dictionary> events = StartupEvents();
  ASSERT_THAT(Steps(events), ElementsAre("base", "main"));
  const Dictionary& base = events[0];
  EXPECT_EQ(base.get("root").stringValue(), root()) << "hwutils.HW_ROOT was set before the scripts ran";
  EXPECT_EQ(base.get("pythonpath").stringValue(), root() + "/lib/python") << "PYTHONPATH is replaced";
  EXPECT_EQ(std::string(std::getenv("PYTHONPATH")), root() + "/lib/python");
  EXPECT_EQ(base.get("argv"), Value(Array{Value(app() + "/Contents/Resources/libhwsetup.py")}))
      << "sys.argv is the main script alone";
  EXPECT_EQ(base.get("file").stringValue(), "libhwsetupbase.py") << "a script runs under its own file name";
  EXPECT_FALSE(platform::Application::shared().isTerminated());
}

TEST_F(PythonHostTest, EverySlotAnswersItsPythonClass) {
  const std::vector<std::pair<platform::Object* (*)(), const char*>> slots = {
      {hw::HWSetupLib::bottleQueryClass, "BottleQuery"},
      {hw::HWSetupLib::bottleManagementClass, "BottleManagement"},
      {hw::HWSetupLib::hwSetupClass, "HWSetup"},
      {hw::HWSetupLib::hearthwayConfigClass, "HearthwayConfig"},
      {hw::HWSetupLib::appDetectorClass, "AppDetector"},
      {hw::HWSetupLib::cdDetectorClass, "CDDetector"},
      {hw::HWSetupLib::r7ProfilesClass, "R7Profiles"},
      {hw::HWSetupLib::installTaskClass, "InstallTask"},
      {hw::HWSetupLib::hwAiEngineClass, "Engine"},
      {hw::HWSetupLib::hwUtilsClass, "HWUtils"},
      {hw::HWSetupLib::hwMenuClass, "HWMenu"},
      {hw::HWSetupLib::bottleWrapperBaseClass, "BottleWrapperBase"},
      {hw::HWSetupLib::bottleWrapperClass, "BottleWrapper"},
  };
  for (const auto& [slot, name] : slots) {
    platform::Object* cls = slot();
    ASSERT_NE(cls, nullptr) << name;
    EXPECT_THAT(cls->description(), HasSubstr(std::string(".") + name + "'")) << "str() of the class";
    EXPECT_EQ(cls, slot()) << "a slot keeps its object";
  }
  // Performing on a slot calls the class's method; alloc answers an
  // instance that init answers again.
  EXPECT_EQ(hw::HWSetupLib::bottleQueryClass()->perform("defaultBottle"), Value("Default"));
  EXPECT_EQ(hw::HWSetupLib::hwUtilsClass()->perform("dirname:", {Value("/a/b/c")}), Value("/a/b"));
  Value instance = hw::HWSetupLib::bottleWrapperClass()->perform("alloc");
  ASSERT_NE(instance.as<hw::PythonObject>(), nullptr);
  EXPECT_EQ(instance.asObject()->perform("init").asObject(), instance.asObject());
  EXPECT_THAT(Steps(StartupEvents()), ElementsAre("base", "main")) << "the scripts ran once";
  EXPECT_TRUE(logLines.empty()) << logLines.front();
}

// A set-up that fails: the alert names what failed, the application is told
// to terminate and no slot is filled.
struct FailureCase {
  const char* variant;
  const char* failure;  // the exception's text, after the fixture bundle's path
  std::vector<std::string> steps;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.variant; }
};

class PythonHostFailureTest : public python_test::PythonFixture,
                              public ::testing::WithParamInterface<FailureCase> {
 protected:
  std::string variant() const override { return GetParam().variant; }
};

TEST_P(PythonHostFailureTest, ShowsTheAlertAndTerminates) {
  const FailureCase& c = GetParam();
  platform::clearShownModals();
  EXPECT_EQ(hw::HWSetupLib::bottleQueryClass(), nullptr);

  std::vector<platform::ModalRecord> shown = platform::shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].messageText, "Initialization Failure");
  std::string failure = c.failure;
  if (auto at = failure.find("%APP%"); at != std::string::npos) failure.replace(at, 5, app());
  EXPECT_EQ(shown[0].informativeText, "Hearthway is unable to initialize a critical component.\n\n" + failure +
                                          "\n\nThe program will now exit.");
  EXPECT_THAT(shown[0].buttons, ElementsAre("OK"));
  EXPECT_TRUE(platform::Application::shared().isTerminated());
  EXPECT_EQ(hw::HWSetupLib::hwUtilsClass(), nullptr) << "initialisation is not tried again";
  EXPECT_EQ(platform::shownModalCount(), 1u);
  if (!c.steps.empty()) { EXPECT_EQ(Steps(StartupEvents()), c.steps); }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PythonHostFailureTest,
    ::testing::Values(
        FailureCase{"failing-base",
                    "Failed to run Python script '%APP%/Contents/Resources/libhwsetupbase.py'.  See console for errors.",
                    {"base"}},
        FailureCase{"failing-main",
                    "Failed to run Python script '%APP%/Contents/Resources/libhwsetup.py'.  See console for errors.",
                    {"base", "main"}},
        FailureCase{"no-hwutils", "Failed to import hwutils module into Python.  See console for errors.", {}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      std::string name = info.param.variant;
      std::erase(name, '-');
      return name;
    });

class PythonHostMissingClassTest : public python_test::PythonFixture {
 protected:
  std::string variant() const override { return "without-hwsetup"; }
};

TEST_F(PythonHostMissingClassTest, LogsTheFirstMissingClassAndLooksNoFurther) {
  EXPECT_EQ(hw::HWSetupLib::hwSetupClass(), nullptr);
  EXPECT_THAT(logLines, ElementsAre("Unable to load the HWSetup class.\n"));
  EXPECT_TRUE(platform::Application::shared().isTerminated());
  EXPECT_EQ(hw::HWSetupLib::hearthwayConfigClass(), nullptr) << "classes after the missing one stay empty";
  EXPECT_EQ(platform::shownModalCount(), 0u) << "a missing class is logged, not shown";

  std::vector<std::string> lookedUp;
  for (const Dictionary& e : StartupEvents())
    if (e.get("step").stringValue() == "lookUp") lookedUp.push_back(e.get("name").stringValue());
  // The last look-up is this test's own, for the events.
  EXPECT_THAT(lookedUp, ElementsAre("BottleQuery", "BottleManagement", "HWSetup", "Startup"));
}

TEST(PythonHostStrings, TheAlertsTextsAreInTheBundlesTable) {
  platform::Ref<platform::Bundle> product = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(product);
  for (const char* key : {"Initialization Failure", "OK",
                          "Hearthway is unable to initialize a critical component.\n\n%@\n\nThe program will now exit."})
    EXPECT_EQ(product->localizedString(key, "(missing)"), key);
}

// The string-fix bundle: loaded after the scripts unless the preference is
// a number whose value is NO.
struct StringFixCase {
  const char* name;
  Value preference;  // null: not set
  bool loads;
  friend void PrintTo(const StringFixCase& c, std::ostream* os) { *os << c.name; }
};

class StringFixTest : public python_test::PythonFixture, public ::testing::WithParamInterface<StringFixCase> {};

TEST_P(StringFixTest, ThePreferenceDecides) {
  const StringFixCase& c = GetParam();
  ::setenv("HW_LOG", "1", 1);
  if (!c.preference.isNull()) {
    ASSERT_TRUE(platform::UserDefaults::standardUserDefaults().setObject(hw::kStringFixPreferenceKey, c.preference));
  }
  const std::string bundle = app() + "/Contents/PlugIns/" + hw::kStringFixBundleName;

  hw::InitializePython("libhwsetup.py");
  if (c.loads)
    EXPECT_THAT(logLines, ElementsAre("Loaded the string-fix bundle " + bundle + "\n"));
  else
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

INSTANTIATE_TEST_SUITE_P(Preferences, StringFixTest,
                         ::testing::Values(StringFixCase{"Absent", Value(), true},
                                           StringFixCase{"StringNO", Value("NO"), true},
                                           StringFixCase{"NumberYES", Value(true), true},
                                           StringFixCase{"NumberNO", Value(false), false},
                                           StringFixCase{"IntegerZero", Value(0), false}),
                         [](const ::testing::TestParamInfo<StringFixCase>& info) { return info.param.name; });

class StringFixMissingTest : public python_test::PythonFixture {
 protected:
  bool withStringFix() const override { return false; }
};

TEST_F(StringFixMissingTest, ABundleFoundNowhereIsLogged) {
  hw::InitializePython("libhwsetup.py");
  EXPECT_THAT(logLines, ElementsAre("Unable to load the string-fix bundle " + app() + "/Contents/PlugIns/" +
                                    hw::kStringFixBundleName + ": no such bundle\n"));
}

TEST_F(PythonHostTest, ReleasesTheInterpreterLockForOtherThreads) {
  hw::InitializePython("libhwsetup.py");
  Value answer;
  std::thread other([&] { answer = hw::LookUpPythonClass("BottleQuery")->perform("defaultBottle"); });
  other.join();
  EXPECT_EQ(answer, Value("Default"));
}

}  // namespace

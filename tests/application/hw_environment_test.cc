// The environment of launched programs: the variables set once at launch,
// the product's folders and the per-launch copy for the X connection.
#include "application/hw_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
namespace process = platform::process;

class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    for (const char* name : {"DYLD_FALLBACK_LIBRARY_PATH", "LD_LIBRARY_PATH", "HW_MANAGED_BOTTLE_PATH", "DISPLAY",
                             "HW_ROOT"})
      process::unsetEnvironmentValue(name);
    defaults_.registerDefaults(Dictionary{{"UseFallbackLibraryPath", Value(true)},
                                          {"FallbackLibraryPath", Value("/opt/x11/lib")},
                                          {"BottleDir", Value(sandbox_.path("home/Bottles"))},
                                          {"ManagedBottleDirs", Value(Array{})}});
  }

  bool Set(std::function<void()> monitor = {}) {
    hw::EnvironmentInputs inputs;
    inputs.x11Root = "/opt/x11";
    inputs.defaults = &defaults_;
    inputs.beginMonitoringProxy = std::move(monitor);
    return hw::setEnvironmentVariables(inputs);
  }
  static std::string Var(const char* name) { return process::environmentValue(name).value_or("<unset>"); }

  test_support::FileSandbox sandbox_;
  platform::UserDefaults defaults_{"test", sandbox_.path("prefs.plist")};
};

TEST_F(Environment, SetsTheTableOnceAndBeginsTheProxyMonitoringLast) {
  defaults_.setObject("ManagedBottleDirs", Value(Array{Value("/srv/a"), Value("/srv/b")}));
  std::string fontsWhenMonitoringBegan;
  int monitored = 0;
  ASSERT_TRUE(Set([&] {
    ++monitored;
    fontsWhenMonitoringBegan = Var("FONT_ENCODINGS_DIRECTORY");
  }));
  EXPECT_EQ(monitored, 1);
  EXPECT_EQ(fontsWhenMonitoringBegan, "/opt/x11/lib/X11/fonts/encodings/encodings.dir");
  EXPECT_EQ(Var("HOME"), sandbox_.path("home"));
  EXPECT_EQ(Var("FONTCONFIG_ROOT"), "/opt/x11");
  EXPECT_EQ(Var("HW_FONTCONFIG_PATH"), "/opt/x11/etc/fonts");
  EXPECT_EQ(Var("HW_BOTTLE_PATH"), sandbox_.path("home/Bottles"));
  EXPECT_EQ(Var("HW_MANAGED_BOTTLE_PATH"), "/srv/a:/srv/b");
  EXPECT_EQ(Var("VERSIONER_PERL_PREFER_32_BIT"), "yes");
  const std::string x11 =
      platform::FileManager::defaultManager().isReadableFileAtPath("/usr/X11/lib") ? ":/usr/X11/lib" : "";
  EXPECT_EQ(Var("DYLD_FALLBACK_LIBRARY_PATH"), "/opt/x11/lib:" + sandbox_.path("home") + "/lib:/lib:/usr/lib" + x11);
  // The product's fallback is its own: the system's loader path is untouched.
  EXPECT_EQ(Var("LD_LIBRARY_PATH"), "<unset>");

  // Later calls change nothing.
  process::setEnvironmentValue("FONTCONFIG_ROOT", "changed");
  EXPECT_FALSE(Set([&] { ++monitored; }));
  EXPECT_EQ(Var("FONTCONFIG_ROOT"), "changed");
  EXPECT_EQ(monitored, 1);
}

TEST_F(Environment, AHomeThatIsAFileIsReplacedByTheUsersHome) {
  process::setEnvironmentValue("HOME", sandbox_.makeFile("not-a-folder"));
  ASSERT_TRUE(Set());
  EXPECT_EQ(Var("HOME"), process::userHomeDirectory());
}

TEST_F(Environment, AnEmptyHomeIsReplacedByTheUsersHome) {
  process::setEnvironmentValue("HOME", "");
  ASSERT_TRUE(Set());
  EXPECT_EQ(Var("HOME"), process::userHomeDirectory());
}

TEST_F(Environment, WithoutTheFallbackPreferenceNoLibraryPathIsSetAndNoManagedPathWithoutDirs) {
  defaults_.setObject("UseFallbackLibraryPath", Value(false));
  ASSERT_TRUE(Set());
  EXPECT_EQ(Var("DYLD_FALLBACK_LIBRARY_PATH"), "<unset>");
  EXPECT_EQ(Var("HW_MANAGED_BOTTLE_PATH"), "<unset>");
}

TEST(FallbackLibraryPath, PutsThePreferenceFirstUnlessItIsListed) {
  struct Case {
    std::string current, fallback;
    bool x11;
    std::optional<std::string> expected;
  } cases[] = {
      {"", "/f", false, "/f:/h/lib:/lib:/usr/lib"},
      {"", "/f", true, "/f:/h/lib:/lib:/usr/lib:/usr/X11/lib"},
      {"/a:/b", "/f", false, "/f:/a:/b"},
      {"/a:/usr/X11/lib", "/f", true, "/f:/a:/usr/X11/lib"},
      {"/a:/f:/b", "/f", true, std::nullopt},  // already there: left as it is
      {"/f", "/f", false, std::nullopt},
      {"/ff:/f/x", "/f", false, "/f:/ff:/f/x"},  // components, not text
      {"/a", "", false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hw::fallbackLibraryPath(c.current, "/h", c.fallback, c.x11), c.expected)
        << "current " << c.current << " fallback " << c.fallback;
}

TEST_F(Environment, ManagedBottlePathComesFromTheVariableElseThePreference) {
  EXPECT_EQ(hw::managedBottlePath(defaults_), std::nullopt);
  defaults_.setObject("ManagedBottleDirs", Value("/one:/two"));
  EXPECT_EQ(hw::managedBottlePath(defaults_), "/one:/two");
  defaults_.setObject("ManagedBottleDirs", Value(Array{Value("/x")}));
  EXPECT_EQ(hw::managedBottlePath(defaults_), "/x");
  process::setEnvironmentValue("HW_MANAGED_BOTTLE_PATH", "/from/env");
  EXPECT_EQ(hw::managedBottlePath(defaults_), "/from/env");
  process::setEnvironmentValue("HW_MANAGED_BOTTLE_PATH", "");
  EXPECT_EQ(hw::managedBottlePath(defaults_), std::nullopt);
}

TEST_F(Environment, TheProductsFoldersAreInTheUsersApplicationSupport) {
  const std::string support = sandbox_.path("home") + "/Library/Application Support/Quillet Pro";
  EXPECT_EQ(hw::getAppSupportDir(), support);
  EXPECT_EQ(hw::getDefaultBottleDir(), support + "/Bottles");
  EXPECT_EQ(hw::getSystemAppSupportDir(), "/Library/Application Support/Quillet Pro");
  EXPECT_EQ(hw::getBottleDir(defaults_), sandbox_.path("home/Bottles"));
}

TEST_F(Environment, TheXConnectionsCopyAddsRootAndDisplayOnlyOnceReady) {
  EXPECT_EQ(hw::getEnvironmentForXConnection(false, "/product", "4"), std::nullopt);
  process::setEnvironmentValue("HW_TEST_MARK", "kept");
  std::optional<Dictionary> env = hw::getEnvironmentForXConnection(true, "/product", "4");
  ASSERT_TRUE(env);
  EXPECT_EQ(env->get("HW_ROOT"), Value("/product"));
  EXPECT_EQ(env->get("DISPLAY"), Value(":4"));
  EXPECT_EQ(env->get("HW_TEST_MARK"), Value("kept"));
  // A copy: the process itself has neither.
  EXPECT_EQ(Var("DISPLAY"), "<unset>");
  EXPECT_EQ(Var("HW_ROOT"), "<unset>");
}

}  // namespace

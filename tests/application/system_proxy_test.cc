// The system's proxy settings kept in http_proxy: the settings' meaning,
// and the file watched on the main run loop so that the next launched
// program sees an edit.
#include "application/system_proxy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "application/child_runs.h"
#include "foundation/file_sandbox.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/process.h"

namespace {

using child_runs::RunUntil;
using platform::Dictionary;
using platform::Value;
namespace process = platform::process;

TEST(SystemProxySettings, GiveTheHttpProxyOnlyWhenEnabledWithAHost) {
  struct Case {
    const char* what;
    Value settings;
    std::optional<std::string> expected;
  } cases[] = {
      {"host and port",
       Dictionary{{"HTTPEnable", Value(1)}, {"HTTPProxy", Value("proxy.lan")}, {"HTTPPort", Value(3128)}},
       "http://proxy.lan:3128/"},
      {"no port", Dictionary{{"HTTPEnable", Value(1)}, {"HTTPProxy", Value("proxy.lan")}}, "http://proxy.lan/"},
      {"port as text", Dictionary{{"HTTPEnable", Value(true)}, {"HTTPProxy", Value("h")}, {"HTTPPort", Value("80")}},
       "http://h:80/"},
      {"disabled", Dictionary{{"HTTPEnable", Value(0)}, {"HTTPProxy", Value("h")}, {"HTTPPort", Value(80)}},
       std::nullopt},
      {"enable missing", Dictionary{{"HTTPProxy", Value("h")}}, std::nullopt},
      {"enable as text", Dictionary{{"HTTPEnable", Value("1")}, {"HTTPProxy", Value("h")}}, std::nullopt},
      {"empty host", Dictionary{{"HTTPEnable", Value(1)}, {"HTTPProxy", Value("")}}, std::nullopt},
      {"host not text", Dictionary{{"HTTPEnable", Value(1)}, {"HTTPProxy", Value(5)}}, std::nullopt},
      {"not a dictionary", Value(platform::Array{}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hw::SystemProxy::httpProxyForSettings(c.settings), c.expected) << c.what;
}

class SystemProxyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    process::setEnvironmentValue("http_proxy", "http://stale:1/");
  }
  static std::optional<std::string> Proxy() { return process::environmentValue("http_proxy"); }
  void Write(const std::string& host, std::optional<int> port) {
    Dictionary d{{"HTTPEnable", Value(1)}, {"HTTPProxy", Value(host)}};
    if (port) d.set("HTTPPort", Value(*port));
    std::string error;
    ASSERT_TRUE(platform::writePropertyListFile(path_, Value(d), &error)) << error;
  }
  // What a child started now is given.
  static std::string ChildsProxy() {
    child_runs::ChildResult r = child_runs::RunChild("/usr/bin/printenv", {"http_proxy"});
    return r.out;
  }

  test_support::FileSandbox sandbox_;
  std::string path_ = hw::SystemProxy::settingsPath();
};

TEST_F(SystemProxyFile, LivesInTheHomesPreferences) {
  EXPECT_EQ(path_, sandbox_.path("home") + "/Library/Preferences/SystemConfiguration/proxies.plist");
}

TEST_F(SystemProxyFile, EditsReachTheNextChildEvenWhenTheFolderCameLater) {
  hw::SystemProxy proxy;
  // No settings yet (not even their folder): no proxy.
  proxy.beginMonitoring();
  ASSERT_TRUE(proxy.isMonitoring());
  EXPECT_EQ(Proxy(), std::nullopt);

  // The folders appear, then the file, written by rename.
  ASSERT_EQ(::mkdir((sandbox_.path("home") + "/Library").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((sandbox_.path("home") + "/Library/Preferences").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((sandbox_.path("home") + "/Library/Preferences/SystemConfiguration").c_str(), 0755), 0);
  Write("first.lan", 8080);
  ASSERT_TRUE(RunUntil([] { return Proxy() == "http://first.lan:8080/"; })) << Proxy().value_or("<unset>");
  EXPECT_EQ(ChildsProxy(), "http://first.lan:8080/\n");

  // Replaced by rename, seen while the loop runs in another common mode.
  Write("second.lan", std::nullopt);
  ASSERT_TRUE(RunUntil([] { return Proxy() == "http://second.lan/"; }, platform::kModalPanelMode))
      << Proxy().value_or("<unset>");
  EXPECT_EQ(ChildsProxy(), "http://second.lan/\n");

  // Rewritten in place.
  {
    std::ofstream out(path_, std::ios::trunc);
    out << platform::writePropertyList(Value(Dictionary{{"HTTPEnable", Value(0)}, {"HTTPProxy", Value("x")}})).bytes;
  }
  ASSERT_TRUE(RunUntil([] { return !Proxy(); })) << Proxy().value_or("<unset>");
  EXPECT_EQ(ChildsProxy(), "");

  Write("third.lan", 1);
  ASSERT_TRUE(RunUntil([] { return Proxy() == "http://third.lan:1/"; }));
  // Removed: no proxy.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_TRUE(RunUntil([] { return !Proxy(); }));
}

TEST_F(SystemProxyFile, AFileThatIsNoPropertyListMeansNoProxyAndStopsNothing) {
  sandbox_.makeFolder("home/Library");
  sandbox_.makeFolder("home/Library/Preferences");
  sandbox_.makeFolder("home/Library/Preferences/SystemConfiguration");
  Write("before.lan", 1);
  hw::SystemProxy proxy;
  proxy.beginMonitoring();
  EXPECT_EQ(Proxy(), "http://before.lan:1/");
  {
    std::ofstream out(path_, std::ios::trunc);
    out << "<plist><dict><key>HTTPEnable";
  }
  ASSERT_TRUE(RunUntil([] { return !Proxy(); }));
  Write("after.lan", 2);
  ASSERT_TRUE(RunUntil([] { return Proxy() == "http://after.lan:2/"; }));
}

TEST_F(SystemProxyFile, AnEndedMonitorLeavesTheLoopWithoutItsSource) {
  sandbox_.makeFolder("home/Library");
  {
    hw::SystemProxy proxy;
    proxy.beginMonitoring();
    EXPECT_TRUE(platform::RunLoop::current().hasSources(platform::kModalPanelMode));
  }
  EXPECT_FALSE(platform::RunLoop::current().hasSources(platform::kModalPanelMode));
}

}  // namespace

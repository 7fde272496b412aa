// Bundles: the main bundle's rule for a program inside an application
// bundle and for one outside, the layout of both kinds of folder, the order
// resources are looked up in, and string tables with absent entries.
#include "platform/foundation/bundle.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/defaults_scratch_home.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/plist.h"

extern char** environ;

namespace {

using foundation_test::LogCapture;
using foundation_test::readFile;
using foundation_test::ScratchHome;
using foundation_test::writeFile;
using platform::Bundle;
using platform::Dictionary;
using platform::Ref;
using platform::Value;

// When this program is started as the probe of an application bundle
// (below), it reports what it sees as its main bundle and leaves before any
// test runs.
class ProbeReport : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* out = std::getenv("HW_BUNDLE_PROBE_REPORT");
    if (!out) return;
    Ref<Bundle> main = Bundle::main();
    std::ofstream(out) << main->bundlePath() << "\n"
                       << main->executablePath() << "\n"
                       << main->resourcePath() << "\n"
                       << main->bundleIdentifier() << "\n"
                       << main->localizedString("Greeting") << "\n"
                       << platform::UserDefaults::standardUserDefaults().domain() << "\n";
    std::_Exit(0);
  }
};
[[maybe_unused]] ::testing::Environment* const kProbeReport = ::testing::AddGlobalTestEnvironment(new ProbeReport);

std::string selfPath() {
  char buf[PATH_MAX + 1] = {};
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string infoPlist(const Dictionary& info) { return platform::writePropertyList(Value(info)).bytes; }

// A copy of this test program at a path (a hard link when it can be).
void placeProgram(const std::string& at) {
  writeFile(at, "");
  ::unlink(at.c_str());
  if (::link(selfPath().c_str(), at.c_str()) != 0) {
    std::ifstream in(selfPath(), std::ios::binary);
    std::ofstream out(at, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(::chmod(at.c_str(), 0700), 0);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
    out.push_back(text.substr(start, end - start));
  return out;
}

TEST(MainBundle, ARuleOfTheExecutablesPath) {
  struct Case {
    const char* executable;
    const char* bundle;
  } cases[] = {
      {"/opt/Quillet Pro.app/Contents/MacOS/hearthway", "/opt/Quillet Pro.app"},
      {"/work/build/tests/foundation_bundle_test", "/work/build/tests"},
      {"/opt/X/Contents/hearthway", "/opt/X/Contents"},
      {"/opt/X/MacOS/hearthway", "/opt/X/MacOS"},
      {"/opt/X/Resources/MacOS/hearthway", "/opt/X/Resources/MacOS"},
      {"/Contents/MacOS/tool", "/"},
      {"/tool", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bundle::bundlePathForExecutable(c.executable), c.bundle) << c.executable;
}

TEST(MainBundle, OutsideABundleItIsTheExecutablesFolder) {
  Ref<Bundle> main = Bundle::main();
  ASSERT_TRUE(main);
  EXPECT_EQ(main, Bundle::main());
  std::string exe = selfPath();
  EXPECT_EQ(main->executablePath(), exe);
  EXPECT_EQ(main->bundlePath(), exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(main->resourcePath(), main->bundlePath());
}

// The rule seen from inside: the program started from X.app/Contents/MacOS
// finds X.app, its information dictionary, its string table and the
// defaults domain named by its identifier.
TEST(MainBundle, InsideAnApplicationBundleItIsTheBundle) {
  ScratchHome home;
  std::string app = home / "Probe Test.app";
  writeFile(app + "/Contents/Info.plist",
            infoPlist({{"CFBundleIdentifier", Value("org.example.probe")}, {"CFBundleExecutable", Value("probe")}}));
  writeFile(app + "/Contents/Resources/English.lproj/Localizable.strings",
            "\"Greeting\" = \"Hello from the bundle\";\n");
  std::string exe = app + "/Contents/MacOS/probe";
  placeProgram(exe);
  std::string report = home / "report.txt";

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("HW_BUNDLE_PROBE_REPORT=" + report);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  // The probe's own test banner is of no interest.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_THAT(lines(readFile(report)),
              ::testing::ElementsAre(app, exe, app + "/Contents/Resources", "org.example.probe",
                                     "Hello from the bundle", "org.example.probe"));
}

class BundleFolder : public ::testing::Test {
 protected:
  void make(const std::string& relative, const std::string& text = "") { writeFile(home_ / relative, text); }
  ScratchHome home_;
};

TEST_F(BundleFolder, AnApplicationBundleUsesItsContentsFolder) {
  make("Tool.app/Contents/Info.plist", infoPlist({{"CFBundleIdentifier", Value("com.example.tool")},
                                                  {"CFBundleName", Value("Tool")},
                                                  {"CFBundleExecutable", Value("tool")},
                                                  {"CFBundleHelpBookName", Value("Tool Help")}}));
  make("Tool.app/Contents/MacOS/tool");
  Ref<Bundle> b = Bundle::withPath(home_ / "Tool.app/");
  ASSERT_TRUE(b);
  std::string root = home_ / "Tool.app";
  EXPECT_EQ(b->bundlePath(), root);
  EXPECT_EQ(b->resourcePath(), root + "/Contents/Resources");
  EXPECT_EQ(b->sharedSupportPath(), root + "/Contents/SharedSupport");
  EXPECT_EQ(b->builtInPlugInsPath(), root + "/Contents/PlugIns");
  EXPECT_EQ(b->executablePath(), root + "/Contents/MacOS/tool");
  EXPECT_EQ(b->bundleIdentifier(), "com.example.tool");
  EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleHelpBookName").stringValue(), "Tool Help");
  EXPECT_EQ(b->infoDictionary().size(), 4u);
  EXPECT_TRUE(b->objectForInfoDictionaryKey("Absent").isNull());
}

TEST_F(BundleFolder, APlainFolderIsItsOwnContentsAndResources) {
  make("plain/Info.plist",
       infoPlist({{"CFBundleIdentifier", Value("com.example.plain")}, {"CFBundleExecutable", Value("run")}}));
  make("plain/run");
  make("plain/winereaper");
  Ref<Bundle> b = Bundle::withPath(home_ / "plain");
  ASSERT_TRUE(b);
  std::string root = home_ / "plain";
  EXPECT_EQ(b->resourcePath(), root);
  EXPECT_EQ(b->sharedSupportPath(), root + "/SharedSupport");
  EXPECT_EQ(b->builtInPlugInsPath(), root + "/PlugIns");
  EXPECT_EQ(b->executablePath(), root + "/run");
  EXPECT_EQ(b->bundleIdentifier(), "com.example.plain");
  EXPECT_EQ(b->pathForResource("winereaper", ""), root + "/winereaper");
}

TEST_F(BundleFolder, OnlyAFolderIsABundle) {
  make("file");
  EXPECT_FALSE(Bundle::withPath(home_ / "missing"));
  EXPECT_FALSE(Bundle::withPath(home_ / "file"));
  EXPECT_FALSE(Bundle::withPath(""));
  // A folder without an information dictionary is still a bundle.
  Ref<Bundle> b = Bundle::withPath(home_.path());
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->infoDictionary().empty());
  EXPECT_EQ(b->bundleIdentifier(), "");
  EXPECT_EQ(b->executablePath(), "");
}

TEST_F(BundleFolder, AnInformationDictionaryThatIsNotOneIsEmpty) {
  make("A.app/Contents/Info.plist", "<plist><array/></plist>");
  make("B.app/Contents/Info.plist", "<plist><dict>");
  for (const char* name : {"A.app", "B.app"}) {
    LogCapture log;
    Ref<Bundle> b = Bundle::withPath(home_ / name);
    ASSERT_TRUE(b) << name;
    EXPECT_TRUE(b->infoDictionary().empty()) << name;
    ASSERT_EQ(log.lines().size(), 1u) << name;
    EXPECT_THAT(log.lines()[0], ::testing::HasSubstr(home_ / name));
  }
}

TEST_F(BundleFolder, ResourcesAreLookedUpInResourcesThenTheLocalisationFolders) {
  const std::string r = "X.app/Contents/Resources/";
  make(r + "both.txt");
  make(r + "English.lproj/both.txt");
  make(r + "English.lproj/english.txt");
  make(r + "en.lproj/english.txt");
  make(r + "en.lproj/en.txt");
  make(r + "Base.lproj/en.txt");
  make(r + "Base.lproj/base.txt");
  make(r + "fr.lproj/french.txt");
  make(r + "libhwsetupbase.py");
  make(r + "winereaper");
  make(r + "splash.nib/keyedobjects.nib");
  make(r + "scripts/tool.sh");
  make(r + "en.lproj/scripts/help.sh");
  Ref<Bundle> b = Bundle::withPath(home_ / "X.app");
  ASSERT_TRUE(b);
  std::string res = home_ / r;
  struct Case {
    const char* name;
    const char* type;
    const char* subfolder;
    std::string expected;
  } cases[] = {
      {"both", "txt", "", res + "both.txt"},
      {"english", "txt", "", res + "English.lproj/english.txt"},
      {"en", "txt", "", res + "en.lproj/en.txt"},
      {"base", "txt", "", res + "Base.lproj/base.txt"},
      {"french", "txt", "", ""},
      {"libhwsetupbase", "py", "", res + "libhwsetupbase.py"},
      {"libhwsetupbase", ".py", "", res + "libhwsetupbase.py"},
      {"libhwsetupbase.py", "", "", res + "libhwsetupbase.py"},
      {"libhwsetupbase", "", "", ""},
      {"winereaper", "", "", res + "winereaper"},
      {"splash", "nib", "", res + "splash.nib"},
      {"firstrunsplash", "nib", "", ""},
      {"tool", "sh", "scripts", res + "scripts/tool.sh"},
      {"help", "sh", "scripts", res + "en.lproj/scripts/help.sh"},
      {"tool", "sh", "", ""},
      {"", "txt", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.type + " / " + c.subfolder);
    EXPECT_EQ(b->pathForResource(c.name, c.type, c.subfolder), c.expected);
    if (!*c.subfolder) {
      EXPECT_EQ(b->pathForResource(c.name, c.type), c.expected);
    }
  }
}

TEST_F(BundleFolder, StringTablesGiveTheirTextOrTheKey) {
  const std::string r = "S.app/Contents/Resources/";
  make(r + "English.lproj/Localizable.strings",
       platform::writePropertyList(Value(Dictionary{{"Quit", Value("Leave")}, {"Empty", Value("")}})).bytes);
  make(r + "en.lproj/Menus.strings", "/* text form */\n\"Exit\" = \"Close\";\n");
  make(r + "Base.lproj/Broken.strings", "\"a\" = ");
  Ref<Bundle> b = Bundle::withPath(home_ / "S.app");
  ASSERT_TRUE(b);
  LogCapture log;  // the broken table is reported once
  struct Case {
    const char* key;
    const char* value;
    const char* table;
    const char* expected;
  } cases[] = {
      {"Quit", "", "", "Leave"},     {"Quit", "Fallback", "Localizable", "Leave"}, {"Empty", "", "", ""},
      {"Absent", "", "", "Absent"},  {"Absent", "Fallback", "", "Fallback"},       {"Exit", "", "Menus", "Close"},
      {"Quit", "", "Menus", "Quit"}, {"Exit", "", "NoSuchTable", "Exit"},          {"a", "", "Broken", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(b->localizedString(c.key, c.value, c.table), c.expected) << c.key << " in " << c.table;
  EXPECT_EQ(b->localizedString("a", "", "Broken"), "a");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("Broken.strings"));
}

TEST_F(BundleFolder, AStringTableIsReadOnce) {
  const std::string table = "T.app/Contents/Resources/English.lproj/Localizable.strings";
  make(table, "\"Quit\" = \"First\";");
  Ref<Bundle> b = Bundle::withPath(home_ / "T.app");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->localizedString("Quit"), "First");
  make(table, "\"Quit\" = \"Second\";");
  EXPECT_EQ(b->localizedString("Quit"), "First");
  // A new bundle object reads the table anew.
  EXPECT_EQ(Bundle::withPath(home_ / "T.app")->localizedString("Quit"), "Second");
}

// The main thread and the X server thread look texts up at once, the first
// look-ups of each table racing each other.
TEST_F(BundleFolder, StringTablesAreSharedBetweenThreads) {
  const std::string r = "M.app/Contents/Resources/English.lproj/";
  for (int t = 0; t < 4; ++t)
    make(r + "T" + std::to_string(t) + ".strings", "\"k\" = \"text " + std::to_string(t) + "\";");
  Ref<Bundle> b = Bundle::withPath(home_ / "M.app");
  ASSERT_TRUE(b);
  std::atomic<int> wrong{0};
  auto lookUps = [&] {
    for (int i = 0; i < 200; ++i) {
      int t = i % 4;
      if (b->localizedString("k", "", "T" + std::to_string(t)) != "text " + std::to_string(t)) ++wrong;
      if (b->localizedString("absent", "", "T" + std::to_string(t)) != "absent") ++wrong;
    }
  };
  std::thread a(lookUps), c(lookUps);
  lookUps();
  a.join();
  c.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(BundleFolder, TheRuntimeSeesPathsAndTexts) {
  make("R.app/Contents/Info.plist", infoPlist({{"CFBundleIdentifier", Value("com.example.r")}}));
  make("R.app/Contents/Resources/winereaper");
  make("R.app/Contents/Resources/English.lproj/Localizable.strings", "\"Clear\" = \"Clear Menu\";");
  Ref<Bundle> b = Bundle::withPath(home_ / "R.app");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->isKindOfClass(Bundle::staticClass()));
  EXPECT_EQ(b->valueForKey("bundleIdentifier").stringValue(), "com.example.r");
  EXPECT_EQ(b->valueForKey("resourcePath").stringValue(), b->resourcePath());
  EXPECT_EQ(b->perform("pathForResource:ofType:", {Value("winereaper"), Value("")}).stringValue(),
            b->resourcePath() + "/winereaper");
  EXPECT_TRUE(b->perform("pathForResource:ofType:", {Value("absent"), Value("py")}).isNull());
  EXPECT_EQ(b->perform("localizedStringForKey:value:table:", {Value("Clear"), Value(""), Value()}).stringValue(),
            "Clear Menu");
  EXPECT_EQ(b->perform("objectForInfoDictionaryKey:", {Value("CFBundleIdentifier")}).stringValue(), "com.example.r");
}

// The repository's own application bundle, as the program will find it.
TEST(ApplicationBundle, HoldsTheProductsIdentityAndStringTable) {
  Ref<Bundle> b = Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(b);
  std::string id = b->bundleIdentifier();
  EXPECT_THAT(id, ::testing::MatchesRegex("[a-z]+\\.[a-z]+\\.[A-Za-z]+"));
  EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleName").stringValue(), "Quillet Pro");
  EXPECT_FALSE(b->objectForInfoDictionaryKey("CFBundleExecutable").stringValue().empty());
  EXPECT_FALSE(b->objectForInfoDictionaryKey("CFBundleHelpBookName").stringValue().empty());
  EXPECT_EQ(b->localizedString(" \\U25B9 "), " \xE2\x96\xB9 ");
  EXPECT_EQ(b->localizedString("No such key"), "No such key");
}

}  // namespace

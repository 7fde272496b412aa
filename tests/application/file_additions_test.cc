#include "application/file_additions.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/file_sandbox.h"
#include "platform/foundation/alias.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "foundation/log_capture.h"

namespace hw {
namespace {

using platform::Data;
using platform::FileManager;
using test_support::FileSandbox;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The system folders are made once per process from the home folder of the
// first call, so the whole program shares one sandbox; each test works in
// a folder of its own inside it.
FileSandbox* sandbox = nullptr;
class SandboxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { sandbox = new FileSandbox; }
  void TearDown() override {
    delete sandbox;
    sandbox = nullptr;
  }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);

using LogCapture = test_support::LogCapture;

class FileAdditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test, and fresh when tests repeat in one process.
    static int run = 0;
    name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(++run);
    sandbox->makeFolder(name_);
  }
  // A path inside this test's folder.
  std::string at(std::string_view relative) const { return sandbox->path(name_ + "/" + std::string(relative)); }
  std::string makeFolder(std::string_view relative, mode_t mode = 0755) const {
    return sandbox->makeFolder(name_ + "/" + std::string(relative), mode);
  }
  std::string makeFile(std::string_view relative, mode_t mode = 0644) const {
    return sandbox->makeFile(name_ + "/" + std::string(relative), "", mode);
  }
  std::string makeLink(std::string_view relative, const std::string& target) const {
    return sandbox->makeLink(name_ + "/" + std::string(relative), target);
  }
  static bool exists(const std::string& p) { return FileSandbox::exists(p); }
  static int mode(const std::string& p) { return FileSandbox::mode(p); }

  platform::Ref<FileManager> fm = hw_fileManager();
  std::string name_;
};

// --- Creating folders --------------------------------------------------------

TEST_F(FileAdditionsTest, RecursiveCreation) {
  makeFile("file");
  makeFolder("dir");
  makeLink("dir-link", at("dir"));
  struct Case {
    const char* path;
    bool recursively;
    bool answer;
  } cases[] = {
      {"file", true, false},           // a file where the folder should be
      {"file/child", true, false},     // a file where a parent should be
      {"dir", true, true},             // already a folder
      {"dir-link", true, true},        // a link to one
      {"dir", false, false},           // exists: mkdir refuses
      {"a/b/c", true, true},           // every missing parent made
      {"x/y", false, false},           // a missing parent is not made
      {"dir/new", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(createDirectoryAtPath(*fm, at(c.path), {}, c.recursively), c.answer)
        << c.path << (c.recursively ? " recursively" : "");
  bool isDirectory = false;
  EXPECT_TRUE(fm->fileExistsAtPath(at("a/b/c"), &isDirectory) && isDirectory);
  EXPECT_FALSE(exists(at("x")));
  EXPECT_FALSE(exists(at("file/child")));
}

TEST_F(FileAdditionsTest, RecursiveCreationGivesEveryNewFolderTheAttributes) {
  ASSERT_TRUE(createDirectoryAtPath(*fm, at("p/q/r"), {{platform::file_attributes::kPosixPermissions, 0700}}, true));
  for (const char* p : {"p", "p/q", "p/q/r"}) EXPECT_EQ(mode(at(p)), 0700) << p;
}

TEST_F(FileAdditionsTest, LocalizedMarkerOnlyInSystemFolders) {
  const std::string home = sandbox->path("home");
  const std::string support = home + "/Library/Application Support";
  ASSERT_EQ(platform::process::homeDirectory(), home);
  ASSERT_TRUE(createDirectoryAtPath(*fm, support + "/Quillet Pro", {}, true));
  EXPECT_TRUE(exists(home + "/Library/.localized"));
  EXPECT_TRUE(exists(support + "/.localized"));
  EXPECT_FALSE(exists(support + "/Quillet Pro/.localized"));
  EXPECT_FALSE(exists(home + "/.localized"));  // it was there already
  EXPECT_THAT(*fm->contentsAtPath(support + "/.localized"), IsEmpty());

  ASSERT_TRUE(createDirectoryAtPath(*fm, home + "/Documents/", {}, false));
  EXPECT_TRUE(exists(home + "/Documents/.localized"));
  ASSERT_TRUE(createDirectoryAtPath(*fm, home + "/Library/Autosave Information", {}, false));
  EXPECT_FALSE(exists(home + "/Library/Autosave Information/.localized"));
  ASSERT_TRUE(createDirectoryAtPath(*fm, at("plain"), {}, true));
  EXPECT_FALSE(exists(at("plain/.localized")));
}

TEST_F(FileAdditionsTest, SystemPathsHoldEveryKindButAutosavedInformation) {
  const std::string home = sandbox->path("home");
  const std::set<std::string>& paths = systemPaths();
  for (const std::string& p : {home + "/Library", home + "/Desktop", home + "/Library/Application Support",
                               std::string("/Library/Application Support"), std::string("/Applications/Utilities"),
                               std::string("/System/Library/CoreServices"), std::string("/home")})
    EXPECT_TRUE(paths.count(p)) << p;
  EXPECT_FALSE(paths.count(home + "/Library/Autosave Information"));
  EXPECT_FALSE(paths.count("~/Library"));
  EXPECT_EQ(&systemPaths(), &paths);
}

// --- Identity and names ----------------------------------------------------------

TEST_F(FileAdditionsTest, SameFile) {
  std::string file = makeFile("file");
  std::string other = makeFile("other");
  std::string link = makeLink("link", file);
  std::string dangling = makeLink("dangling", at("nothing"));
  ASSERT_EQ(::link(file.c_str(), at("hard").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {file, file, true},         {file, link, true},       {link, file, true},
      {file, at("hard"), true},   {file, at("./file"), true}, {file, other, false},
      {file, at("nothing"), false}, {at("nothing"), at("nothing"), false}, {dangling, dangling, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSameFile(*fm, c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(FileAdditionsTest, TemporaryPathFromTemplateGivesAFreeNameOnly) {
  const std::string tmp = sandbox->path("tmp") + "/";
  auto before = fm->contentsOfDirectoryAtPath(tmp);
  struct Case {
    const char* templ;
    bool named;
  } cases[] = {
      {"hwlaunch.XXXXXX", true}, {"XXXXXX", true},     {"feedback.XXXXXXXXXX", true},
      {"hwlaunch.XXXXX", false}, {"hwlaunch", false},  {"", false},
      {"XXXXXXy", false},
  };
  for (const Case& c : cases) {
    auto path = temporaryPathFromTemplate(*fm, c.templ);
    ASSERT_EQ(path.has_value(), c.named) << c.templ;
    if (!path) continue;
    std::string t = c.templ;
    std::size_t keep = t.find('X');
    ASSERT_EQ(path->size(), tmp.size() + t.size()) << *path;
    EXPECT_EQ(path->substr(0, tmp.size() + keep), tmp + t.substr(0, keep));
    std::string filled = path->substr(tmp.size() + keep);
    EXPECT_EQ(filled.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << filled;
    EXPECT_FALSE(exists(*path));
  }
  EXPECT_NE(temporaryPathFromTemplate(*fm, "twice.XXXXXXXX"), temporaryPathFromTemplate(*fm, "twice.XXXXXXXX"));
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(tmp), before) << "a file was made";
}

// --- Aliases ------------------------------------------------------------

TEST_F(FileAdditionsTest, AliasesRoundTripAndATrashedFileResolvesToNothing) {
  std::string file = makeFile("letter.txt");
  Data alias = aliasFromPath(*fm, file);
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(aliasFromPath(*fm, file), alias);
  EXPECT_EQ(pathFromAlias(*fm, alias), file);

  const std::string trash = sandbox->path("data/Trash/files");
  ASSERT_TRUE(createDirectoryAtPath(*fm, trash, {}, true));
  std::string trashed = trash + "/" + name_ + "-letter.txt";
  ASSERT_EQ(std::rename(file.c_str(), trashed.c_str()), 0);
  EXPECT_EQ(pathFromAlias(*fm, alias), std::nullopt);
  // Taken back out, under a new name, it is found again.
  ASSERT_EQ(std::rename(trashed.c_str(), at("restored.txt").c_str()), 0);
  EXPECT_EQ(pathFromAlias(*fm, alias), at("restored.txt"));
}

TEST_F(FileAdditionsTest, AliasesOfMissingFilesAndOfNothing) {
  Data alias = aliasFromPath(*fm, at("later"));
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(pathFromAlias(*fm, alias), std::nullopt);
  makeFile("later");
  EXPECT_EQ(pathFromAlias(*fm, alias), at("later"));

  EXPECT_THAT(aliasFromPath(*fm, ""), IsEmpty());
  EXPECT_EQ(pathFromAlias(*fm, Data{}), std::nullopt);
  EXPECT_EQ(pathFromAlias(*fm, Data{'j', 'u', 'n', 'k'}), std::nullopt);
}

// --- Making writable ----------------------------------------------------------

TEST_F(FileAdditionsTest, MakeWritableRecursivelyNeverFollowsALink) {
  std::string outsideFile = makeFile("outside-file", 0444);
  std::string outsideDir = makeFolder("outside-dir", 0755);
  std::string outsideInner = makeFile("outside-dir/inner", 0444);
  ::chmod(outsideDir.c_str(), 0555);
  std::string root = makeFolder("tree");
  std::string file = makeFile("tree/read-only", 0444);
  std::string dir = makeFolder("tree/read-only-dir");
  std::string inner = makeFile("tree/read-only-dir/inner", 0400);
  ::chmod(dir.c_str(), 0555);
  std::string writable = makeFile("tree/writable", 0664);
  makeLink("tree/to-file", outsideFile);
  makeLink("tree/to-dir", outsideDir);
  ::chmod(root.c_str(), 0555);

  LogCapture log;
  EXPECT_TRUE(makeWritableAtPath(*fm, root, true));
  EXPECT_THAT(log.lines(), IsEmpty());
  struct Case {
    std::string path;
    int mode;
  } cases[] = {
      {root, 0755},         {file, 0644},        {dir, 0755},         {inner, 0600},
      {writable, 0664},     {outsideFile, 0444}, {outsideDir, 0555},  {outsideInner, 0444},
  };
  for (const Case& c : cases) EXPECT_EQ(mode(c.path), c.mode) << c.path;
}

TEST_F(FileAdditionsTest, MakeWritableWithoutRecursionChangesOnlyThePath) {
  std::string root = makeFolder("tree");
  std::string file = makeFile("tree/read-only", 0444);
  ::chmod(root.c_str(), 0500);
  EXPECT_TRUE(makeWritableAtPath(*fm, root, false));
  EXPECT_EQ(mode(root), 0700);
  EXPECT_EQ(mode(file), 0444);
}

TEST_F(FileAdditionsTest, MakeWritableLeavesALinkAtThePathAndItsTarget) {
  std::string target = makeFile("target", 0444);
  std::string folder = makeFolder("folder", 0755);
  std::string inside = makeFile("folder/f", 0444);
  ::chmod(folder.c_str(), 0555);
  LogCapture log;
  EXPECT_TRUE(makeWritableAtPath(*fm, makeLink("file-link", target), true));
  EXPECT_TRUE(makeWritableAtPath(*fm, makeLink("folder-link", folder), true));
  EXPECT_EQ(mode(target), 0444);
  EXPECT_EQ(mode(folder), 0555);
  EXPECT_EQ(mode(inside), 0444);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(FileAdditionsTest, MakeWritableLogsAMissingPath) {
  LogCapture log;
  const std::string missing = at("nothing");
  EXPECT_FALSE(makeWritableAtPath(*fm, missing, true));
  EXPECT_THAT(log.lines(), ElementsAre("-[NSFileManager(HearthwayAdditions) makeWritableAtPath:recursively:]: "
                                       "Could not obtain file attributes for " +
                                       missing + "\n"));
}

TEST_F(FileAdditionsTest, MakeWritableLogsAFolderThatCannotBeWalked) {
  if (test_support::runningAsRoot()) GTEST_SKIP() << "the superuser may read every folder";
  std::string closed = makeFolder("closed", 0300);
  LogCapture log;
  EXPECT_FALSE(makeWritableAtPath(*fm, closed, true));
  EXPECT_THAT(log.lines(), ElementsAre("-[NSFileManager(HearthwayAdditions) makeWritableAtPath:recursively:]: "
                                       "Could not make directory enumerator for " +
                                       closed + "\n"));
  EXPECT_TRUE(makeWritableAtPath(*fm, closed, false));
}

// --- Display strings ----------------------------------------------------------

std::string shortName() {
  passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "";
}

TEST_F(FileAdditionsTest, DisplayStringShowsTheHomeFolderAsTheUsersName) {
  const std::string home = sandbox->path("home");
  // The test program's bundle has no string table: the key stands.
  const std::string separator = " \\U25B9 ";
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {home + "/Documents/Report.txt", shortName() + separator + "Documents" + separator + "Report.txt"},
      {home, shortName()},
      {home + "/", shortName()},
      {"/opt/data", std::string(platform::kRootVolumeDisplayName) + separator + "opt" + separator + "data"},
      {"/", platform::kRootVolumeDisplayName},
      // A sibling whose name merely begins like the home folder's is not in it.
      {home + "x/y", ""},
  };
  std::vector<std::string> siblingParts = fm->componentsToDisplayForPath(home + "x/y");
  for (std::size_t i = 0; i < siblingParts.size(); ++i) cases[5].expected += (i ? separator : "") + siblingParts[i];
  for (const Case& c : cases) EXPECT_EQ(getDisplayStringForPath(*fm, c.path), c.expected) << c.path;
}

TEST_F(FileAdditionsTest, DisplayStringJoinsWithTheStringTablesSeparator) {
  // A bundle whose table gives the triangle for the key (an XML table, in
  // which the key's backslash is itself).
  std::string bundlePath = makeFolder("Product.app");
  makeFolder("Product.app/English.lproj");
  const std::string table = at("Product.app/English.lproj/Localizable.strings");
  ASSERT_TRUE(fm->createFileAtPath(table, [] {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key> \\U25B9 </key><string> \xe2\x96\xb9 </string></dict></plist>\n";
    return Data(xml.begin(), xml.end());
  }()));
  auto bundle = platform::Bundle::withPath(bundlePath);
  ASSERT_TRUE(bundle);
  const std::string home = sandbox->path("home");
  EXPECT_EQ(getDisplayStringForPath(*fm, home + "/Desktop/a", *bundle),
            shortName() + " \xe2\x96\xb9 Desktop \xe2\x96\xb9 a");
}

TEST_F(FileAdditionsTest, TheProductsStringTableGivesTheTriangle) {
  auto product = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(product);
  EXPECT_EQ(getDisplayStringForPath(*fm, "/opt", *product),
            std::string(platform::kRootVolumeDisplayName) + " \xe2\x96\xb9 opt");
}

TEST(FileManagerAddition, EachCallGivesANewManagerOfItsOwn) {
  auto a = hw_fileManager();
  auto b = hw_fileManager();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a.get(), &FileManager::defaultManager());
  EXPECT_EQ(a->retainCount(), 1u);
}

}  // namespace
}  // namespace hw

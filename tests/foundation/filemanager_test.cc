#include "platform/foundation/filemanager.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <dirent.h>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/file_sandbox.h"
#include "platform/foundation/process.h"

namespace platform {
namespace {

using test_support::FileSandbox;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class FileManagerTest : public ::testing::Test {
 protected:
  FileSandbox box;
  FileManager& fm = FileManager::defaultManager();

  std::string typeAt(const std::string& path) {
    auto attributes = fm.attributesOfItemAtPath(path);
    return attributes ? attributes->get(file_attributes::kType).stringValue() : "(none)";
  }
  std::vector<std::string> walk(const std::string& path) {
    std::vector<std::string> out;
    auto walker = fm.enumeratorAtPath(path);
    if (!walker) return {"(no walker)"};
    while (auto entry = walker->nextObject()) out.push_back(*entry);
    return out;
  }
};

// --- Path helpers ------------------------------------------------------------

struct PathCase {
  const char* name;
  std::string (*fn)(std::string_view);
  const char* input;
  const char* expected;
};

TEST(PathHelpers, OneArgumentForms) {
  const PathCase cases[] = {
      {"last", lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff"},
      {"last", lastPathComponent, "/tmp/lock/", "lock"},
      {"last", lastPathComponent, "/", "/"},
      {"last", lastPathComponent, "scratch", "scratch"},
      {"last", lastPathComponent, "", ""},
      {"deleting last", deletingLastPathComponent, "/tmp/scratch.tiff", "/tmp"},
      {"deleting last", deletingLastPathComponent, "/tmp/lock/", "/tmp"},
      {"deleting last", deletingLastPathComponent, "/tmp", "/"},
      {"deleting last", deletingLastPathComponent, "/", "/"},
      {"deleting last", deletingLastPathComponent, "scratch.tiff", ""},
      {"deleting last", deletingLastPathComponent, "a//b", "a"},
      {"extension", pathExtension, "/tmp/scratch.tiff", "tiff"},
      {"extension", pathExtension, "/a/b.tar.gz", "gz"},
      {"extension", pathExtension, "/tmp/scratch", ""},
      {"extension", pathExtension, "/home/u/.profile", ""},
      {"extension", pathExtension, "/a.d/b", ""},
      {"extension", pathExtension, "/tmp/Log.hwlog/", "hwlog"},
      {"deleting extension", deletingPathExtension, "/tmp/scratch.tiff", "/tmp/scratch"},
      {"deleting extension", deletingPathExtension, "/a/b.tar.gz", "/a/b.tar"},
      {"deleting extension", deletingPathExtension, "/a.d/b", "/a.d/b"},
      {"deleting extension", deletingPathExtension, ".profile", ".profile"},
      {"deleting extension", deletingPathExtension, "/tmp/x.log/", "/tmp/x"},
      {"standardizing", standardizingPath, "/a//b/./c/", "/a/b/c"},
      {"standardizing", standardizingPath, "/a/b/../c", "/a/c"},
      {"standardizing", standardizingPath, "/../a", "/a"},
      {"standardizing", standardizingPath, "a/../b", "a/../b"},
      {"standardizing", standardizingPath, "./a", "a"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(c.fn(c.input), c.expected) << c.name << " of \"" << c.input << "\"";
}

TEST(PathHelpers, TwoArgumentForms) {
  EXPECT_EQ(appendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff");
  EXPECT_EQ(appendingPathComponent("/tmp/", "scratch.tiff"), "/tmp/scratch.tiff");
  EXPECT_EQ(appendingPathComponent("/", "scratch.tiff"), "/scratch.tiff");
  EXPECT_EQ(appendingPathComponent("", "scratch.tiff"), "scratch.tiff");
  EXPECT_EQ(appendingPathComponent("/tmp", ""), "/tmp");
  EXPECT_EQ(appendingPathComponent("/tmp", "a/b/"), "/tmp/a/b");
  EXPECT_EQ(appendingPathExtension("/tmp/scratch.old", "tiff"), "/tmp/scratch.old.tiff");
  EXPECT_EQ(appendingPathExtension("/tmp/log/", "partial"), "/tmp/log.partial");
  EXPECT_EQ(appendingPathExtension("/", "tiff"), "/");
  EXPECT_EQ(appendingPathExtension("", "tiff"), "");
  EXPECT_THAT(pathComponents("/a//b/"), ElementsAre("/", "a", "b"));
  EXPECT_THAT(pathComponents("a/b"), ElementsAre("a", "b"));
  EXPECT_THAT(pathComponents(""), IsEmpty());
}

TEST(PathHelpers, TildeComesFromHome) {
  FileSandbox box;
  const std::string home = box.path("home");
  EXPECT_EQ(expandingTildeInPath("~"), home);
  EXPECT_EQ(expandingTildeInPath("~/"), home);
  EXPECT_EQ(expandingTildeInPath("~/Library/Caches"), home + "/Library/Caches");
  EXPECT_EQ(expandingTildeInPath("/a/~"), "/a/~");
  EXPECT_EQ(expandingTildeInPath("a~"), "a~");
  EXPECT_EQ(expandingTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(standardizingPath("~/a/../b"), home + "/b");
  ::setenv("HOME", "", 1);  // an empty HOME falls back to the password database
  EXPECT_EQ(expandingTildeInPath("~/x"), appendingPathComponent(process::userHomeDirectory(), "x"));
}

TEST(PathHelpers, AbsolutePathTakesRelativeOnesFromTheCurrentFolder) {
  FileSandbox box;
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(box.root().c_str()), 0);
  char here[4096];
  ASSERT_TRUE(::getcwd(here, sizeof here));
  EXPECT_EQ(absolutePath("a/./b/../c"), std::string(here) + "/a/c");
  EXPECT_EQ(absolutePath("/x/y/.."), "/x");
  EXPECT_EQ(absolutePath(""), "");
  ASSERT_EQ(::chdir(old), 0);
}

// --- Attributes -------------------------------------------------------------

TEST_F(FileManagerTest, AttributesDescribeTheItemItselfNeverALinksTarget) {
  std::string file = box.makeFile("file", "12345", 0640);
  box.makeFolder("folder", 0750);
  std::string link = box.makeLink("link", file);
  std::string dangling = box.makeLink("dangling", box.path("nothing"));
  std::string socketPath = box.path("sock");
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(s);

  const std::pair<std::string, const char*> types[] = {
      {file, file_types::kRegular},       {box.path("folder"), file_types::kDirectory},
      {link, file_types::kSymbolicLink},  {dangling, file_types::kSymbolicLink},
      {socketPath, file_types::kSocket},  {"/dev/null", file_types::kOther},
  };
  for (const auto& [path, type] : types) EXPECT_EQ(typeAt(path), type) << path;

  auto a = fm.attributesOfItemAtPath(file);
  ASSERT_TRUE(a);
  struct stat st;
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(a->get(file_attributes::kPosixPermissions).integerValue(), 0640);
  EXPECT_EQ(a->get(file_attributes::kSize).integerValue(), 5);
  EXPECT_EQ(a->get(file_attributes::kOwnerAccountID).integerValue(), static_cast<long long>(st.st_uid));
  EXPECT_EQ(a->get(file_attributes::kGroupOwnerAccountID).integerValue(), static_cast<long long>(st.st_gid));
  EXPECT_EQ(a->get(file_attributes::kSystemNumber).integerValue(), static_cast<long long>(st.st_dev));
  EXPECT_EQ(a->get(file_attributes::kSystemFileNumber).integerValue(), static_cast<long long>(st.st_ino));
  ASSERT_TRUE(a->get(file_attributes::kModificationDate).asDate());
  EXPECT_NEAR(a->get(file_attributes::kModificationDate).asDate()->secondsSince1970,
              static_cast<double>(st.st_mtim.tv_sec), 1.0);

  int error = 0;
  EXPECT_FALSE(fm.attributesOfItemAtPath(box.path("nothing"), &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FileManagerTest, SetAttributesChangesTheItemAndRefusesALink) {
  std::string file = box.makeFile("file", "", 0600);
  std::string link = box.makeLink("link", file);
  ASSERT_TRUE(fm.setAttributes({{file_attributes::kPosixPermissions, 0644}}, file));
  EXPECT_EQ(FileSandbox::mode(file), 0644);

  int error = 0;
  EXPECT_FALSE(fm.setAttributes({{file_attributes::kPosixPermissions, 0777}}, link, &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(FileSandbox::mode(file), 0644) << "the link's target changed";

  ASSERT_TRUE(fm.setAttributes({{file_attributes::kModificationDate, Date{1000000000.5}}}, file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  // A folder that may not be read can still be given its permissions.
  std::string closed = box.makeFolder("closed", 0);
  ASSERT_TRUE(fm.setAttributes({{file_attributes::kPosixPermissions, 0700}}, closed));
  EXPECT_EQ(FileSandbox::mode(closed), 0700);
}

TEST_F(FileManagerTest, ExistenceAndAccessFollowLinks) {
  std::string folder = box.makeFolder("folder");
  std::string file = box.makeFile("file", "", 0400);
  box.makeLink("to-folder", folder);
  box.makeLink("dangling", box.path("nothing"));
  struct Case {
    const char* name;
    bool exists, isDirectory;
  } cases[] = {{"folder", true, true}, {"file", true, false}, {"to-folder", true, true}, {"dangling", false, false},
               {"nothing", false, false}};
  for (const Case& c : cases) {
    bool isDirectory = !c.isDirectory;
    EXPECT_EQ(fm.fileExistsAtPath(box.path(c.name), &isDirectory), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
    }
  }
  EXPECT_TRUE(fm.isReadableFileAtPath(file));
  EXPECT_TRUE(fm.isExecutableFileAtPath(folder));
  EXPECT_FALSE(fm.isReadableFileAtPath(box.path("dangling")));
  if (!test_support::runningAsRoot()) {
    EXPECT_FALSE(fm.isWritableFileAtPath(file));
    EXPECT_FALSE(fm.isExecutableFileAtPath(file));
  }
}

// --- Creating ---------------------------------------------------------------

TEST_F(FileManagerTest, CreatedFoldersAndFilesGetExactlyThePermissionsAsked) {
  mode_t old = ::umask(077);
  EXPECT_TRUE(fm.createDirectoryAtPath(box.path("shared"), {{file_attributes::kPosixPermissions, 0755}}));
  EXPECT_TRUE(fm.createFileAtPath(box.path("shared/f"), Data{'h', 'i'}, {{file_attributes::kPosixPermissions, 0644}}));
  ::umask(old);
  EXPECT_EQ(FileSandbox::mode(box.path("shared")), 0755);
  EXPECT_EQ(FileSandbox::mode(box.path("shared/f")), 0644);
  EXPECT_EQ(fm.contentsAtPath(box.path("shared/f")), (Data{'h', 'i'}));

  int error = 0;
  EXPECT_FALSE(fm.createDirectoryAtPath(box.path("missing/child"), {}, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(fm.createDirectoryAtPath(box.path("shared"), {}, &error));
  EXPECT_EQ(error, EEXIST);

  // A file already there is replaced.
  EXPECT_TRUE(fm.createFileAtPath(box.path("shared/f"), Data{'x'}));
  EXPECT_EQ(fm.contentsAtPath(box.path("shared/f")), (Data{'x'}));
}

TEST_F(FileManagerTest, CreatingAFileNeverWritesThroughALink) {
  std::string outside = box.makeFile("outside", "keep", 0644);
  std::string link = box.makeLink("link", outside);
  int error = 0;
  EXPECT_FALSE(fm.createFileAtPath(link, Data{'x'}, {}, &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(fm.contentsAtPath(outside), (Data{'k', 'e', 'e', 'p'}));
}

TEST_F(FileManagerTest, FolderContentsAreSortedWithoutDotEntries) {
  box.makeFolder("d");
  for (const char* n : {"b", "a", "C", ".hidden"}) box.makeFile(std::string("d/") + n);
  EXPECT_THAT(*fm.contentsOfDirectoryAtPath(box.path("d")), ElementsAre(".hidden", "C", "a", "b"));
  int error = 0;
  EXPECT_FALSE(fm.contentsOfDirectoryAtPath(box.path("d/a"), &error));
  EXPECT_EQ(error, ENOTDIR);
}

// --- Walking ----------------------------------------------------------------

TEST_F(FileManagerTest, WalkerGoesDepthFirstAndNeverThroughALink) {
  box.makeFolder("outside");
  box.makeFile("outside/secret");
  box.makeFolder("tree");
  box.makeFolder("tree/a");
  box.makeFile("tree/a/one");
  box.makeFolder("tree/a/deep");
  box.makeFile("tree/a/deep/two");
  box.makeFile("tree/b");
  box.makeLink("tree/c-link", box.path("outside"));
  EXPECT_THAT(walk(box.path("tree")), ElementsAre("a", "a/deep", "a/deep/two", "a/one", "b", "c-link"));

  auto walker = fm.enumeratorAtPath(box.path("tree"));
  ASSERT_TRUE(walker);
  std::vector<std::pair<std::string, std::size_t>> seen;
  while (auto entry = walker->nextObject()) {
    seen.emplace_back(walker->fileAttributes().get(file_attributes::kType).stringValue(), walker->level());
    if (*entry == "a") walker->skipDescendants();
  }
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, std::size_t>{file_types::kDirectory, 1},
                                std::pair<std::string, std::size_t>{file_types::kRegular, 1},
                                std::pair<std::string, std::size_t>{file_types::kSymbolicLink, 1}));
}

TEST_F(FileManagerTest, WalkerOfAFileIsEmptyAndOfNothingIsNone) {
  std::string file = box.makeFile("f");
  EXPECT_THAT(walk(file), IsEmpty());
  EXPECT_THAT(walk(box.path("nothing")), ElementsAre("(no walker)"));
  // A link named by the caller is followed to the folder it names.
  box.makeFolder("real");
  box.makeFile("real/x");
  EXPECT_THAT(walk(box.makeLink("alias", box.path("real"))), ElementsAre("x"));
}

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  int own = ::dirfd(dir);
  ::closedir(dir);
  fds.erase(own);
  return fds;
}

TEST_F(FileManagerTest, WalkerDescriptorsAreCloseOnExecAndGoWithIt) {
  box.makeFolder("t");
  box.makeFolder("t/u");
  box.makeFolder("t/u/v");
  box.makeFile("t/u/v/w");
  std::set<int> before = openDescriptors();
  {
    auto walker = fm.enumeratorAtPath(box.path("t"));
    ASSERT_TRUE(walker);
    while (auto entry = walker->nextObject())
      if (*entry == "u/v/w") break;
    std::set<int> during = openDescriptors();
    int fresh = 0;
    for (int fd : during) {
      if (before.count(fd)) continue;
      ++fresh;
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(fresh, 3);  // one per folder level
  }
  EXPECT_EQ(openDescriptors(), before);
}

// --- Removing, moving, links ------------------------------------------------

TEST_F(FileManagerTest, RemovingAFolderRemovesLinksInItButNotWhatTheyNameOutside) {
  box.makeFolder("outside", 0755);
  std::string keep = box.makeFile("outside/keep", "data");
  std::string keepFile = box.makeFile("keep-file", "data");
  box.makeFolder("doomed");
  box.makeFolder("doomed/sub", 0555);  // an empty read-only folder
  box.makeFolder("doomed/inner");
  box.makeFile("doomed/inner/f");
  box.makeLink("doomed/to-outside", box.path("outside"));
  box.makeLink("doomed/inner/to-file", keepFile);
  box.makeLink("doomed/inner/to-outside-slash", box.path("outside") + "/");
  EXPECT_TRUE(fm.removeItemAtPath(box.path("doomed")));
  EXPECT_FALSE(FileSandbox::exists(box.path("doomed")));
  EXPECT_TRUE(FileSandbox::exists(keep));
  EXPECT_TRUE(FileSandbox::exists(keepFile));
  EXPECT_EQ(FileSandbox::mode(box.path("outside")), 0755);
}

TEST_F(FileManagerTest, RemovingALinkRemovesTheLinkOnly) {
  box.makeFolder("target");
  box.makeFile("target/f");
  for (const char* spelling : {"link", "link/"}) {
    std::string link = box.makeLink("link", box.path("target"));
    EXPECT_TRUE(fm.removeItemAtPath(box.path(spelling))) << spelling;
    EXPECT_FALSE(FileSandbox::exists(link)) << spelling;
    EXPECT_TRUE(FileSandbox::exists(box.path("target/f"))) << spelling;
  }
  const char* refused[] = {"", "/", ".", "..", "target/.", "target/.."};
  for (const char* p : refused) {
    int error = 0;
    EXPECT_FALSE(fm.removeItemAtPath(p, &error)) << p;
    EXPECT_EQ(error, EINVAL) << p;
  }
  int error = 0;
  EXPECT_FALSE(fm.removeItemAtPath(box.path("nothing"), &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FileManagerTest, MoveRefusesToReplaceAnything) {
  std::string from = box.makeFile("from", "a");
  std::string taken = box.makeFile("taken", "b");
  std::string dangling = box.makeLink("dangling", box.path("nothing"));
  for (const std::string& to : {taken, dangling}) {
    int error = 0;
    EXPECT_FALSE(fm.moveItemAtPath(from, to, &error)) << to;
    EXPECT_EQ(error, EEXIST) << to;
  }
  EXPECT_EQ(fm.contentsAtPath(taken), (Data{'b'}));
  EXPECT_TRUE(fm.moveItemAtPath(from, box.path("to")));
  EXPECT_FALSE(FileSandbox::exists(from));
  EXPECT_EQ(fm.contentsAtPath(box.path("to")), (Data{'a'}));
}

TEST_F(FileManagerTest, SymbolicLinksOfAnyLength) {
  for (std::size_t length : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{3000}}) {
    std::string destination = "/" + std::string(length - 1, 'd');
    std::string link = box.path("l" + std::to_string(length));
    ASSERT_TRUE(fm.createSymbolicLinkAtPath(link, destination));
    EXPECT_EQ(fm.destinationOfSymbolicLinkAtPath(link), destination) << length;
  }
  int error = 0;
  EXPECT_FALSE(fm.createSymbolicLinkAtPath(box.path("l1"), "/x", &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_FALSE(fm.destinationOfSymbolicLinkAtPath(box.makeFile("plain"), &error));
  EXPECT_EQ(error, EINVAL);
}

// --- Names ------------------------------------------------------------------

TEST_F(FileManagerTest, DisplayNames) {
  EXPECT_EQ(fm.displayNameAtPath("/a/b/Report.txt"), "Report.txt");
  EXPECT_EQ(fm.displayNameAtPath("/a/b/"), "b");
  EXPECT_EQ(fm.displayNameAtPath("/"), kRootVolumeDisplayName);
  EXPECT_THAT(fm.componentsToDisplayForPath("/a//b/./c/"), ElementsAre(kRootVolumeDisplayName, "a", "b", "c"));
  EXPECT_THAT(fm.componentsToDisplayForPath("/"), ElementsAre(kRootVolumeDisplayName));
  EXPECT_THAT(fm.componentsToDisplayForPath("~/x"),
              ElementsAreArray(fm.componentsToDisplayForPath(box.path("home/x"))));
  EXPECT_THAT(fm.componentsToDisplayForPath(""), IsEmpty());
}

TEST_F(FileManagerTest, FileSystemRepresentationIsTheBytesAsTheyAre) {
  const std::string texts[] = {"plain", "caf\xc3\xa9", "e\xcc\x81", ""};
  for (const std::string& t : texts) {
    auto bytes = fm.fileSystemRepresentation(t);
    ASSERT_TRUE(bytes) << t;
    EXPECT_EQ(*bytes, t);
    EXPECT_EQ(fm.stringWithFileSystemRepresentation(bytes->c_str(), bytes->size()), t);
  }
  EXPECT_FALSE(fm.fileSystemRepresentation(std::string("a\0b", 3)));
  EXPECT_EQ(fm.stringWithFileSystemRepresentation("a\0b", 3), "a");
  EXPECT_EQ(fm.stringWithFileSystemRepresentation(nullptr, 3), "");
}

TEST(FileManagerShared, OneSharedManagerForEveryThreadAndNewOnesBesideIt) {
  std::vector<FileManager*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &FileManager::defaultManager(); });
  for (auto& t : threads) t.join();
  for (FileManager* m : seen) EXPECT_EQ(m, &FileManager::defaultManager());
  auto fresh = makeRef<FileManager>();
  EXPECT_NE(fresh.get(), &FileManager::defaultManager());
  EXPECT_TRUE(fresh->isKindOfClass(FileManager::staticClass()));
}

// --- Search paths -----------------------------------------------------------

TEST(SearchPaths, KindsAndDomainsInOrder) {
  FileSandbox box;
  const std::string home = box.path("home");
  using K = SearchPathDirectory;
  namespace d = search_domains;
  struct Case {
    K kind;
    unsigned domains;
    bool expand;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {K::kApplicationSupport, d::kUser, false, {"~/Library/Application Support"}},
      {K::kApplicationSupport, d::kUser, true, {home + "/Library/Application Support"}},
      {K::kApplicationSupport, d::kLocal, true, {"/Library/Application Support"}},
      {K::kApplicationSupport,
       d::kAll,
       false,
       {"~/Library/Application Support", "/Library/Application Support", "/Network/Library/Application Support"}},
      {K::kLibrary, d::kAll, false, {"~/Library", "/Library", "/Network/Library", "/System/Library"}},
      {K::kLibrary, d::kSystem | d::kUser, true, {home + "/Library", "/System/Library"}},
      {K::kDocuments, d::kAll, true, {home + "/Documents"}},
      {K::kDesktop, d::kUser, false, {"~/Desktop"}},
      {K::kCaches, d::kAll, false, {"~/Library/Caches", "/Library/Caches", "/System/Library/Caches"}},
      {K::kCoreServices, d::kAll, false, {"/System/Library/CoreServices"}},
      {K::kCoreServices, d::kUser, false, {}},
      {K::kUsers, d::kLocal, false, {"/home"}},
      {K::kAutosavedInformation, d::kUser, true, {home + "/Library/Autosave Information"}},
      {K::kAllLibraries,
       d::kUser | d::kLocal,
       false,
       {"~/Library", "~/Developer", "/Library", "/Developer"}},
      {K::kAllApplications,
       d::kUser,
       false,
       {"~/Applications", "~/Applications/Utilities", "~/Developer/Applications", "~/Applications/Demos"}},
      {K::kApplications, 0, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchPathsForDirectories(c.kind, c.domains, c.expand), c.expected)
        << "kind " << static_cast<int>(c.kind) << " domains " << c.domains << " expand " << c.expand;
  // Every kind has a user or local folder, and unexpanded user folders begin with "~".
  for (int k = 0; k <= static_cast<int>(K::kAllLibraries); ++k) {
    auto kind = static_cast<K>(k);
    EXPECT_FALSE(searchPathsForDirectories(kind, d::kAll, false).empty()) << k;
    for (const std::string& p : searchPathsForDirectories(kind, d::kUser, false)) EXPECT_EQ(p.front(), '~') << p;
    for (const std::string& p : searchPathsForDirectories(kind, d::kAll, true)) EXPECT_EQ(p.front(), '/') << p;
  }
}

// --- Temporary folders ------------------------------------------------------

TEST(TemporaryFolders, TemporaryDirectoryFromTmpdirWhenItNamesAFolder) {
  FileSandbox box;
  const std::string folder = box.path("tmp");
  const std::string file = box.makeFile("a-file");
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {folder, folder + "/"},
      {folder + "/", folder + "/"},
      {std::nullopt, "/tmp/"},
      {std::string(""), "/tmp/"},
      {file, "/tmp/"},
      {box.path("nothing"), "/tmp/"},
  };
  for (const Case& c : cases) {
    if (c.tmpdir)
      ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(temporaryDirectory(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(TemporaryFolders, PrivateFoldersAreFreshAndClosedToOthers) {
  FileSandbox box;
  int error = 0;
  auto first = makePrivateTemporaryDirectory("launch.", &error);
  auto second = makePrivateTemporaryDirectory("launch.", &error);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const std::string& p : {*first, *second}) {
    EXPECT_EQ(deletingLastPathComponent(p), box.path("tmp"));
    EXPECT_EQ(lastPathComponent(p).rfind("launch.", 0), 0u) << p;
    EXPECT_EQ(FileSandbox::mode(p), 0700);
    struct stat st;
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  EXPECT_FALSE(makePrivateTemporaryDirectory("../escape.", &error));
  EXPECT_EQ(error, EINVAL);
}

TEST(TemporaryFolders, APrivateFolderGoesWithEverythingInItButNothingOutside) {
  FileSandbox box;
  std::string outside = box.makeFile("outside", "keep", 0444);
  std::string path;
  {
    PrivateTemporaryDirectory dir("scratch.");
    ASSERT_TRUE(dir.valid());
    path = dir.path();
    ASSERT_EQ(::mkdir((path + "/locked").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((path + "/locked/inner").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((path + "/locked").c_str(), 0500), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (path + "/link").c_str()), 0);
  }
  EXPECT_FALSE(FileSandbox::exists(path));
  EXPECT_TRUE(FileSandbox::exists(outside));
  EXPECT_EQ(FileSandbox::mode(outside), 0444);
}

}  // namespace
}  // namespace platform

#include "platform/foundation/alias.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "foundation/file_sandbox.h"
#include "platform/foundation/filemanager.h"

namespace platform {
namespace {

using test_support::FileSandbox;

class AliasTest : public ::testing::Test {
 protected:
  FileSandbox box;

  Data recordFor(const std::string& path) {
    AliasRecordResult r = aliasRecordForPath(path);
    EXPECT_EQ(r.status, alias_status::kNoError) << path;
    return r.record;
  }
  std::string resolved(const Data& record) {
    auto r = resolveAliasRecord(record);
    return r ? r->path : "(nothing)";
  }
  // The user's Trash, made as a desktop's trash can would make it.
  std::string trashFiles() {
    box.makeFolder("data/Trash");
    box.makeFolder("data/Trash/files");
    box.makeFolder("data/Trash/info");
    return box.path("data/Trash/files");
  }
};

TEST_F(AliasTest, TheSameFileGivesTheSameBytesEveryTime) {
  std::string file = box.makeFile("file", "one");
  Data first = recordFor(file);
  ASSERT_FALSE(first.empty());
  // Neither its contents, its times nor the way the path is spelt matter.
  ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(file, Data{'t', 'w', 'o'}));
  ASSERT_TRUE(FileManager::defaultManager().setAttributes({{file_attributes::kModificationDate, Date{12345}}}, file));
  EXPECT_EQ(recordFor(file), first);
  EXPECT_EQ(recordFor(box.path("./file")), first);
  EXPECT_EQ(recordFor(box.path("home/../file")), first);
  EXPECT_NE(recordFor(box.makeFile("other")), first);
}

TEST_F(AliasTest, ARecordFollowsARenameInTheSameFolder) {
  std::string file = box.makeFile("report.txt");
  Data record = recordFor(file);
  ASSERT_EQ(std::rename(file.c_str(), box.path("renamed.txt").c_str()), 0);
  box.makeFile("decoy.txt");
  auto r = resolveAliasRecord(record);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, box.path("renamed.txt"));
  EXPECT_FALSE(r->inTrash);
}

TEST_F(AliasTest, ARecordIsFoundThroughTheLinkItWasMadeWith) {
  box.makeFolder("real");
  box.makeFile("real/f");
  box.makeLink("via", box.path("real"));
  Data record = recordFor(box.path("via/f"));
  EXPECT_EQ(resolved(record), box.path("via/f"));
  EXPECT_EQ(record, recordFor(box.path("via/f")));
}

TEST_F(AliasTest, AMissingFileGivesAPathOnlyRecordThatResolvesOnceItAppears) {
  std::string path = box.path("later.txt");
  AliasRecordResult r = aliasRecordForPath(path);
  EXPECT_EQ(r.status, alias_status::kFileNotFound);
  ASSERT_FALSE(r.record.empty());
  EXPECT_EQ(aliasRecordForPath(path).record, r.record);
  EXPECT_EQ(resolved(r.record), "(nothing)");
  box.makeFile("later.txt");
  EXPECT_EQ(resolved(r.record), path);
  // A missing folder on the way is a missing file too.
  EXPECT_EQ(aliasRecordForPath(box.path("no/such/file")).status, alias_status::kFileNotFound);
  EXPECT_EQ(aliasRecordForPath(box.makeFile("plain") + "/below").status, alias_status::kFileNotFound);
}

TEST_F(AliasTest, AFileReplacedAtItsPathIsFoundByPath) {
  std::string file = box.makeFile("doc");
  Data record = recordFor(file);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(resolved(record), "(nothing)");
  box.makeFile("doc", "new contents");
  EXPECT_EQ(resolved(record), file);
}

TEST_F(AliasTest, AFileMovedToTheTrashIsFoundThereAndSaysSo) {
  std::string files = trashFiles();
  std::string file = box.makeFile("home/letter.txt");
  Data record = recordFor(file);
  EXPECT_FALSE(isInTrash(file));
  ASSERT_EQ(std::rename(file.c_str(), (files + "/letter.txt").c_str()), 0);
  auto r = resolveAliasRecord(record);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, files + "/letter.txt");
  EXPECT_TRUE(r->inTrash);

  // So is one inside a folder that went to the Trash.
  box.makeFolder("home/project");
  std::string inner = box.makeFile("home/project/notes");
  Data innerRecord = recordFor(inner);
  ASSERT_EQ(std::rename(box.path("home/project").c_str(), (files + "/project").c_str()), 0);
  r = resolveAliasRecord(innerRecord);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, files + "/project/notes");
  EXPECT_TRUE(r->inTrash);
}

// Whether "/" is the mount point of the root folder's device (it is not in
// a chroot, where the root lies inside another mount).
bool rootIsAMountPoint() {
  struct stat st;
  auto info = FileManager::defaultManager().contentsAtPath("/proc/self/mountinfo");
  if (!info || ::stat("/", &st) != 0) return false;
  std::string text(info->begin(), info->end());
  std::string device = " " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + " ";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // id parent major:minor root mount-point ...
    std::size_t d = line.find(device);
    if (d != std::string::npos) {
      std::size_t root = line.find(' ', d + device.size());
      if (root != std::string::npos && line.compare(root, 3, " / ") == 0) return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

TEST_F(AliasTest, TrashFolders) {
  const std::string uid = std::to_string(::getuid());
  const std::string data = box.path("data");
  struct Case {
    std::string path;
    bool inTrash;
  };
  std::vector<Case> cases = {
      {data + "/Trash/files/x", true},
      {data + "/Trash/files/deep/er/x", true},
      {data + "/Trash/info/x.trashinfo", true},
      {data + "/Trash", false},
      {data + "/Trashy/x", false},
      {box.path("home/x"), false},
  };
  if (rootIsAMountPoint()) {
    // The volume Trash at the top of the root volume (which holds every
    // folder not mounted elsewhere).
    cases.insert(cases.end(), {{"/.Trash-" + uid + "/files/x", true},
                               {"/.Trash/" + uid + "/files/x", true},
                               {"/.Trash-" + uid + "9/files/x", false},
                               {"/.Trash/x", false}});
  }
  for (const Case& c : cases) EXPECT_EQ(isInTrash(c.path), c.inTrash) << c.path;

  // Without XDG_DATA_HOME the Trash is in the home folder.
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(userTrashDirectory(), box.path("home/.local/share/Trash"));
  EXPECT_TRUE(isInTrash(box.path("home/.local/share/Trash/files/x")));
  EXPECT_FALSE(isInTrash(data + "/Trash/files/x"));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(userTrashDirectory(), box.path("home/.local/share/Trash"));
}

TEST_F(AliasTest, TrashIsRecognisedThroughLinkedFolders) {
  trashFiles();
  box.makeLink("trash-link", box.path("data/Trash"));
  EXPECT_TRUE(isInTrash(box.path("trash-link/files/x")));
}

TEST_F(AliasTest, RecordsThatCannotBeMade) {
  EXPECT_EQ(aliasRecordForPath("").status, alias_status::kParameterError);
  EXPECT_TRUE(aliasRecordForPath("").record.empty());
  EXPECT_EQ(aliasRecordForPath(std::string("/tmp/a\0b", 8)).status, alias_status::kParameterError);
  if (!test_support::runningAsRoot()) {
    box.makeFolder("closed", 0);
    AliasRecordResult r = aliasRecordForPath(box.path("closed/f"));
    EXPECT_EQ(r.status, alias_status::kAccessDenied);
    EXPECT_TRUE(r.record.empty());
  }
  // A loop of links is not a missing file.
  box.makeLink("loop-a", box.path("loop-b"));
  box.makeLink("loop-b", box.path("loop-a"));
  AliasRecordResult loop = aliasRecordForPath(box.path("loop-a"));
  EXPECT_EQ(loop.status, alias_status::kIOError);
  EXPECT_TRUE(loop.record.empty());
}

TEST_F(AliasTest, RelativePathsAreRecordedAbsolute) {
  box.makeFile("rel");
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(box.root().c_str()), 0);
  Data record = recordFor("rel");
  ASSERT_EQ(::chdir(old), 0);
  auto r = resolveAliasRecord(record);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path.front(), '/');
  EXPECT_EQ(lastPathComponent(r->path), "rel");
}

// --- Malformed records -------------------------------------------------------

// Offsets in a record with identity: magic 0, version 4, flags 6, device 8,
// inode 16, type 24, path length 25, path 29.
constexpr std::size_t kLengthAt = 25;

Data withLength(Data record, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) record[kLengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return record;
}

TEST_F(AliasTest, EveryTruncationResolvesToNothing) {
  Data record = recordFor(box.makeFile("f"));
  ASSERT_EQ(resolved(record), box.path("f"));
  for (std::size_t n = 0; n < record.size(); ++n)
    EXPECT_EQ(resolved(Data(record.begin(), record.begin() + static_cast<long>(n))), "(nothing)") << n;
  Data pathOnly = aliasRecordForPath(box.path("gone")).record;
  box.makeFile("gone");
  ASSERT_EQ(resolved(pathOnly), box.path("gone"));
  for (std::size_t n = 0; n < pathOnly.size(); ++n)
    EXPECT_EQ(resolved(Data(pathOnly.begin(), pathOnly.begin() + static_cast<long>(n))), "(nothing)") << n;
}

TEST_F(AliasTest, CorruptedRecordsResolveToNothing) {
  const std::string path = box.makeFile("f");
  const Data good = recordFor(path);
  ASSERT_EQ(good.size(), kLengthAt + 4 + path.size());
  auto patched = [&](std::size_t at, std::uint8_t byte) {
    Data d = good;
    d[at] = byte;
    return d;
  };
  Data trailing = good;
  trailing.push_back(0);
  Data relative = withLength(good, 1);
  relative.resize(kLengthAt + 4 + 1);
  relative.back() = 'f';
  Data zeroInPath = good;
  zeroInPath[kLengthAt + 4 + 3] = 0;
  struct Case {
    const char* what;
    Data record;
  } cases[] = {
      {"wrong magic", patched(0, 'X')},
      {"wrong version", patched(4, 2)},
      {"unknown flag", patched(6, 3)},
      {"length past the end", withLength(good, static_cast<std::uint32_t>(path.size() + 1))},
      {"length far past the end", withLength(good, 0xffffffffu)},
      {"length short of the end", withLength(good, static_cast<std::uint32_t>(path.size() - 1))},
      {"empty path", [&] {
         Data d = withLength(good, 0);
         d.resize(kLengthAt + 4);
         return d;
       }()},
      {"trailing byte", trailing},
      {"relative path", relative},
      {"zero byte in the path", zeroInPath},
      {"no data", Data{}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.record), "(nothing)") << c.what;
}

}  // namespace
}  // namespace platform

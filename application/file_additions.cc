#include "application/file_additions.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/foundation/alias.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"

namespace hw {
namespace {

using platform::Dictionary;
using platform::FileManager;
namespace attributes = platform::file_attributes;

constexpr const char* kMakeWritable = "-[NSFileManager(HearthwayAdditions) makeWritableAtPath:recursively:]";

bool isLink(const Dictionary& a) {
  return a.get(attributes::kType).stringValue() == platform::file_types::kSymbolicLink;
}

// Adds the owner-write bit where it is clear (the item is not a link: the
// manager refuses to change one anyway).
bool addOwnerWrite(const FileManager& fm, const std::string& path, const Dictionary& current) {
  std::int64_t permissions = current.get(attributes::kPosixPermissions).integerValue();
  if (permissions & 0200) return true;
  return fm.setAttributes({{attributes::kPosixPermissions, platform::Value(permissions | 0200)}}, path);
}

// Random letters and digits over the trailing X characters, drawn without
// bias from the system's random source.
bool fillRandomly(std::string& name, std::size_t from) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;
  std::size_t at = from;
  while (at < name.size()) {
    unsigned char bytes[64];
    ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n && at < name.size(); ++i)
      if (bytes[i] < 256 / kSize * kSize) name[at++] = kAlphabet[bytes[i] % kSize];
  }
  return true;
}

// The user's short name; without an entry in the password database, the
// home folder's own name.
std::string userShortName() {
  std::string name = platform::process::userName();
  return name.empty() ? platform::lastPathComponent(platform::process::homeDirectory()) : name;
}

// The string-table key of the separator between displayed components.
constexpr const char* kComponentSeparator = " \\U25B9 ";

}  // namespace

platform::Ref<FileManager> hw_fileManager() { return platform::makeRef<FileManager>(); }

const std::set<std::string>& systemPaths() {
  using K = platform::SearchPathDirectory;
  static std::mutex lock;
  static std::set<std::string> paths;
  static bool made = false;
  std::lock_guard guard(lock);
  if (!made) {
    // Every kind but the autosaved information.
    for (K kind : {K::kApplications, K::kDemoApplications, K::kDeveloperApplications, K::kAdminApplications,
                   K::kLibrary, K::kDeveloper, K::kUsers, K::kDocumentation, K::kDocuments, K::kCoreServices,
                   K::kDesktop, K::kCaches, K::kApplicationSupport, K::kAllApplications, K::kAllLibraries})
      for (std::string& p : platform::searchPathsForDirectories(kind, platform::search_domains::kAll, true))
        paths.insert(std::move(p));
    made = true;
  }
  return paths;
}

bool createDirectoryAtPath(const FileManager& fm, const std::string& path, const Dictionary& attributes,
                           bool recursively) {
  if (recursively) {
    bool isDirectory = false;
    if (fm.fileExistsAtPath(path, &isDirectory)) return isDirectory;
    std::string parent = platform::deletingLastPathComponent(path);
    if (!parent.empty() && parent != path && !createDirectoryAtPath(fm, parent, attributes, true)) return false;
  }
  if (!fm.createDirectoryAtPath(path, attributes)) return false;
  if (systemPaths().count(platform::standardizingPath(path)))
    fm.createFileAtPath(platform::appendingPathComponent(path, ".localized"), {});
  return true;
}

bool isSameFile(const FileManager&, const std::string& path, const std::string& other) {
  struct stat a, b;
  if (::stat(path.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<std::string> temporaryPathFromTemplate(const FileManager&, std::string_view templ) {
  if (templ.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t last = templ.find_last_not_of('X');
  std::size_t xs = last == std::string_view::npos ? templ.size() : templ.size() - last - 1;
  if (xs < 6) return std::nullopt;
  std::string name = platform::temporaryDirectory() + std::string(templ);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!fillRandomly(name, name.size() - xs)) return std::nullopt;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? std::optional(name) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> pathFromAlias(const FileManager&, const platform::Data& alias) {
  if (alias.empty()) return std::nullopt;
  auto resolution = platform::resolveAliasRecord(alias);
  if (!resolution || resolution->inTrash) return std::nullopt;
  return resolution->path;
}

platform::Data aliasFromPath(const FileManager&, const std::string& path) {
  platform::AliasRecordResult result = platform::aliasRecordForPath(path);
  if (result.status != platform::alias_status::kNoError && result.status != platform::alias_status::kFileNotFound)
    return {};
  return result.record;
}

bool makeWritableAtPath(const FileManager& fm, const std::string& path, bool recursively) {
  auto current = fm.attributesOfItemAtPath(path);
  if (!current) {
    platform::log("%s: Could not obtain file attributes for %@\n", kMakeWritable, path);
    return false;
  }
  // A link is not followed: what it names may lie outside the tree.
  if (isLink(*current)) return true;
  if (!addOwnerWrite(fm, path, *current)) {
    platform::log("%s: Could not change file attributes for %@\n", kMakeWritable, path);
    return false;
  }
  if (!recursively) return true;
  auto walker = fm.enumeratorAtPath(path);
  if (!walker) {
    platform::log("%s: Could not make directory enumerator for %@\n", kMakeWritable, path);
    return false;
  }
  bool ok = true;
  while (auto entry = walker->nextObject()) {
    platform::AutoreleasePool pool;
    const Dictionary& entryAttributes = walker->fileAttributes();
    if (isLink(entryAttributes)) continue;
    std::string full = platform::appendingPathComponent(path, *entry);
    if (!addOwnerWrite(fm, full, entryAttributes)) {
      if (ok) platform::log("%s: Could not change file attributes for %@\n", kMakeWritable, full);
      ok = false;
    }
  }
  return ok;
}

std::string getDisplayStringForPath(const FileManager& fm, const std::string& path) {
  return getDisplayStringForPath(fm, path, *platform::Bundle::main());
}

std::string getDisplayStringForPath(const FileManager& fm, const std::string& path, const platform::Bundle& bundle) {
  std::vector<std::string> components = fm.componentsToDisplayForPath(path);
  std::vector<std::string> home = fm.componentsToDisplayForPath(platform::process::homeDirectory());
  if (!home.empty() && components.size() >= home.size() && std::equal(home.begin(), home.end(), components.begin())) {
    components.erase(components.begin(), components.begin() + static_cast<long>(home.size()));
    components.insert(components.begin(), userShortName());
  }
  std::string separator = bundle.localizedString(kComponentSeparator);
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) out += (i ? separator : "") + components[i];
  return out;
}

}  // namespace hw

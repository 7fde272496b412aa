#include "platform/foundation/filemanager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/foundation/process.h"

namespace platform {
namespace {

// An owned descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool fail(int* error, int number) {
  if (error) *error = number;
  return false;
}
bool failWithErrno(int* error) { return fail(error, errno); }

const char* typeName(mode_t mode) {
  if (S_ISREG(mode)) return file_types::kRegular;
  if (S_ISDIR(mode)) return file_types::kDirectory;
  if (S_ISLNK(mode)) return file_types::kSymbolicLink;
  if (S_ISSOCK(mode)) return file_types::kSocket;
  return file_types::kOther;
}

Dictionary attributesFromStat(const struct stat& st) {
  using namespace file_attributes;
  Date modified{static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
  return Dictionary{
      {kType, Value(typeName(st.st_mode))},
      {kPosixPermissions, Value(static_cast<long long>(st.st_mode & 07777))},
      {kSize, Value(static_cast<long long>(st.st_size))},
      {kOwnerAccountID, Value(static_cast<long long>(st.st_uid))},
      {kGroupOwnerAccountID, Value(static_cast<long long>(st.st_gid))},
      {kModificationDate, Value(modified)},
      {kSystemNumber, Value(static_cast<long long>(st.st_dev))},
      {kSystemFileNumber, Value(static_cast<long long>(st.st_ino))},
  };
}

// The names in an open folder, in byte order. The folder's descriptor stays
// the caller's.
std::optional<std::vector<std::string>> readNames(int dirFd) {
  int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return std::nullopt;
  }
  ::rewinddir(dir);  // the copy shares its offset with the original
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int readError = errno;
  ::closedir(dir);
  if (readError != 0) {
    errno = readError;
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Applies the attributes to the item held by an O_PATH descriptor (never a
// link: the caller checked), so that nothing can swap the item for a link
// between the check and the change.
bool applyAttributes(int pathFd, const struct stat& st, const Dictionary& attributes, const std::string& path,
                     int* error) {
  using namespace file_attributes;
  if (const Value* v = attributes.find(kOwnerAccountID); v && v->isNumber()) {
    auto uid = static_cast<uid_t>(v->integerValue());
    if (uid != st.st_uid && ::fchownat(pathFd, "", uid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0)
      return failWithErrno(error);
  }
  if (const Value* v = attributes.find(kGroupOwnerAccountID); v && v->isNumber()) {
    auto gid = static_cast<gid_t>(v->integerValue());
    if (gid != st.st_gid && ::fchownat(pathFd, "", static_cast<uid_t>(-1), gid, AT_EMPTY_PATH) != 0)
      return failWithErrno(error);
  }
  if (const Value* v = attributes.find(kPosixPermissions); v && v->isNumber()) {
    auto mode = static_cast<mode_t>(v->integerValue() & 07777);
    if (::chmod(procPath(pathFd).c_str(), mode) != 0) {
      if (errno != ENOENT) return failWithErrno(error);
      // No /proc: change it through a descriptor of its own, opened without
      // following a link and checked to be the same item.
      Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat again;
      if (!fd || ::fstat(fd.get(), &again) != 0) return failWithErrno(error);
      if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) return fail(error, ESTALE);
      if (::fchmod(fd.get(), mode) != 0) return failWithErrno(error);
    }
  }
  if (const Value* v = attributes.find(kModificationDate); v && v->asDate()) {
    double seconds = v->asDate()->secondsSince1970;
    auto whole = static_cast<time_t>(seconds);
    timespec times[2] = {{0, UTIME_OMIT}, {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)}};
    if (::utimensat(AT_FDCWD, procPath(pathFd).c_str(), times, 0) != 0) return failWithErrno(error);
  }
  return true;
}

// Removes the entry `name` of the open folder: a folder with all it holds,
// anything else (a link included) by unlinking it. `force` first gives the
// owner full access to each folder met (for a tree of the process's own,
// such as a private temporary folder, that may hold read-only folders).
bool removeEntry(int dirFd, const std::string& name, bool force, int* error) {
  if (::unlinkat(dirFd, name.c_str(), 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return failWithErrno(error);
  struct stat st;
  if (force && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & 0700) != 0700)
    ::fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW);
  Fd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!child) {
    // Not a folder after all (replaced meanwhile, or EPERM was the answer
    // for a file): one more plain unlink decides.
    if (errno != ENOTDIR && errno != ELOOP) return failWithErrno(error);
    return ::unlinkat(dirFd, name.c_str(), 0) == 0 || failWithErrno(error);
  }
  auto names = readNames(child.get());
  if (!names) return failWithErrno(error);
  for (const std::string& n : *names)
    if (!removeEntry(child.get(), n, force, error)) return false;
  return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || failWithErrno(error);
}

// Removes what is at the path, as removeItemAtPath describes.
bool removePath(const std::string& path, bool force, int* error);

// "/" collapsed and a trailing "/" dropped.
std::string normalizeSlashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The home folder of a user named in "~user".
std::optional<std::string> passwordHome(const std::string& name) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry;
  passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// The offset of the last component's extension dot, or npos.
std::size_t extensionDot(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == 0 || name == "/" ? std::string::npos : dot;
}

}  // namespace

// --- Directory walker ------------------------------------------------------

struct DirectoryEnumerator::Level {
  Fd fd;
  std::vector<std::string> names;
  std::size_t next = 0;
  std::string prefix;  // the folder's path relative to the walk, with "/"
};

DirectoryEnumerator::~DirectoryEnumerator() = default;

const Class& DirectoryEnumerator::staticClass() {
  static const Class& c = ClassBuilder<DirectoryEnumerator>("DirectoryEnumerator").build();
  return c;
}

bool DirectoryEnumerator::push(int fd, std::string prefix) {
  auto level = std::make_unique<Level>();
  level->fd = Fd(fd);
  auto names = readNames(fd);
  if (!names) return false;
  level->names = std::move(*names);
  level->prefix = std::move(prefix);
  levels_.push_back(std::move(level));
  return true;
}

std::optional<std::string> DirectoryEnumerator::nextObject() {
  if (descend_ && !levels_.empty()) {
    Level& top = *levels_.back();
    // O_NOFOLLOW: should the folder have become a link since it was
    // examined, it is not entered.
    int fd = ::openat(top.fd.get(), lastName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) push(fd, top.prefix + lastName_ + "/");
  }
  descend_ = false;
  while (!levels_.empty()) {
    Level& top = *levels_.back();
    if (top.next == top.names.size()) {
      levels_.pop_back();
      continue;
    }
    const std::string& name = top.names[top.next++];
    struct stat st;
    if (::fstatat(top.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    attributes_ = attributesFromStat(st);
    lastName_ = name;
    descend_ = S_ISDIR(st.st_mode);
    return top.prefix + name;
  }
  attributes_.clear();
  return std::nullopt;
}

// --- File manager ----------------------------------------------------------

const Class& FileManager::staticClass() {
  static const Class& c = ClassBuilder<FileManager>("FileManager").build();
  return c;
}

FileManager& FileManager::defaultManager() {
  static const Ref<FileManager> shared = makeRef<FileManager>();
  return *shared;
}

std::optional<Dictionary> FileManager::attributesOfItemAtPath(const std::string& path, int* error) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    failWithErrno(error);
    return std::nullopt;
  }
  return attributesFromStat(st);
}

bool FileManager::setAttributes(const Dictionary& attributes, const std::string& path, int* error) const {
  Fd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return failWithErrno(error);
  if (S_ISLNK(st.st_mode)) return fail(error, ELOOP);
  return applyAttributes(fd.get(), st, attributes, path, error);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::isReadableFileAtPath(const std::string& path) const {
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}
bool FileManager::isWritableFileAtPath(const std::string& path) const {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}
bool FileManager::isExecutableFileAtPath(const std::string& path) const {
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

bool FileManager::createDirectoryAtPath(const std::string& path, const Dictionary& attributes, int* error) const {
  const Value* permissions = attributes.find(file_attributes::kPosixPermissions);
  mode_t mode = permissions && permissions->isNumber() ? static_cast<mode_t>(permissions->integerValue() & 07777)
                                                       : 0777;
  if (::mkdir(path.c_str(), mode) != 0) return failWithErrno(error);
  // The umask may have taken bits the caller asked for.
  return attributes.empty() || setAttributes(attributes, path, error);
}

bool FileManager::createFileAtPath(const std::string& path, const Data& contents, const Dictionary& attributes,
                                   int* error) const {
  const Value* permissions = attributes.find(file_attributes::kPosixPermissions);
  mode_t mode = permissions && permissions->isNumber() ? static_cast<mode_t>(permissions->integerValue() & 07777)
                                                       : 0666;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return failWithErrno(error);
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWithErrno(error);
    done += static_cast<std::size_t>(n);
  }
  return attributes.empty() || setAttributes(attributes, path, error);
}

std::optional<Data> FileManager::contentsAtPath(const std::string& path, int* error) const {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    failWithErrno(error);
    return std::nullopt;
  }
  Data data;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failWithErrno(error);
      return std::nullopt;
    }
    if (n == 0) return data;
    data.insert(data.end(), buffer, buffer + n);
  }
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                               int* error) const {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto names = fd ? readNames(fd.get()) : std::nullopt;
  if (!names) failWithErrno(error);
  return names;
}

Ref<DirectoryEnumerator> FileManager::enumeratorAtPath(const std::string& path, int* error) const {
  auto walker = Ref<DirectoryEnumerator>::adopt(new DirectoryEnumerator);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Something that is not a folder has nothing below it.
    struct stat st;
    if (errno == ENOTDIR && ::stat(path.c_str(), &st) == 0) return walker;
    failWithErrno(error);
    return nullptr;
  }
  if (!walker->push(fd, "")) {
    failWithErrno(error);
    return nullptr;
  }
  return walker;
}

bool FileManager::removeItemAtPath(const std::string& path, int* error) const {
  return removePath(path, false, error);
}

namespace {
bool removePath(const std::string& path, bool force, int* error) {
  std::string normal = normalizeSlashes(path);
  std::string name = lastPathComponent(normal);
  if (normal.empty() || name == "/" || name == "." || name == "..") return fail(error, EINVAL);
  std::string parent = deletingLastPathComponent(normal);
  Fd parentFd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) return failWithErrno(error);
  return removeEntry(parentFd.get(), name, force, error);
}
}  // namespace

bool FileManager::moveItemAtPath(const std::string& from, const std::string& to, int* error) const {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return failWithErrno(error);
  // A file system that cannot refuse atomically: check, then rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return fail(error, EEXIST);
  return ::rename(from.c_str(), to.c_str()) == 0 || failWithErrno(error);
}

bool FileManager::createSymbolicLinkAtPath(const std::string& path, const std::string& destination,
                                           int* error) const {
  return ::symlink(destination.c_str(), path.c_str()) == 0 || failWithErrno(error);
}

std::optional<std::string> FileManager::destinationOfSymbolicLinkAtPath(const std::string& path,
                                                                        int* error) const {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      failWithErrno(error);
      return std::nullopt;
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // it may have been cut short
  }
}

std::string FileManager::displayNameAtPath(const std::string& path) const {
  std::string standard = standardizingPath(path);
  return standard == "/" ? kRootVolumeDisplayName : lastPathComponent(standard);
}

std::vector<std::string> FileManager::componentsToDisplayForPath(const std::string& path) const {
  std::vector<std::string> components = pathComponents(absolutePath(path));
  if (!components.empty()) components.front() = kRootVolumeDisplayName;
  return components;
}

std::optional<std::string> FileManager::fileSystemRepresentation(std::string_view string) const {
  if (string.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(string);
}

std::string FileManager::stringWithFileSystemRepresentation(const char* bytes, std::size_t length) const {
  if (!bytes) return {};
  std::string_view view(bytes, length);
  return std::string(view.substr(0, view.find('\0')));
}

// --- Paths -----------------------------------------------------------------

std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  if (path.front() == '/') out.emplace_back("/");
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string lastPathComponent(std::string_view path) {
  std::string normal = normalizeSlashes(path);
  if (normal == "/") return normal;
  return normal.substr(normal.rfind('/') + 1);  // npos + 1 is 0
}

std::string deletingLastPathComponent(std::string_view path) {
  std::string normal = normalizeSlashes(path);
  std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return normal.substr(0, slash);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty()) return normalizeSlashes(component);
  if (component.empty()) return normalizeSlashes(path);
  return normalizeSlashes(std::string(path) + "/" + std::string(component));
}

std::string pathExtension(std::string_view path) {
  std::string name = lastPathComponent(path);
  std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string deletingPathExtension(std::string_view path) {
  std::string normal = normalizeSlashes(path);
  std::string name = lastPathComponent(normal);
  std::size_t dot = extensionDot(name);
  if (dot == std::string::npos) return normal;
  return normal.substr(0, normal.size() - (name.size() - dot));
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
  std::string normal = normalizeSlashes(path);
  if (normal.empty() || normal == "/" || extension.empty()) return normal;
  return normal + "." + std::string(extension);
}

std::string expandingTildeInPath(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t slash = path.find('/');
  std::string user(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
  std::optional<std::string> home = user.empty() ? process::homeDirectory() : passwordHome(user);
  if (!home) return std::string(path);
  std::string rest = slash == std::string_view::npos ? "" : std::string(path.substr(slash));
  return normalizeSlashes(*home + rest);
}

std::string standardizingPath(std::string_view path) {
  std::string expanded = expandingTildeInPath(path);
  bool absolute = !expanded.empty() && expanded.front() == '/';
  std::vector<std::string> kept;
  for (std::string& c : pathComponents(expanded)) {
    if (c == "/" || c == ".") continue;
    if (c == ".." && absolute) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(c));
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  return out.empty() && !expanded.empty() ? "." : out;
}

std::string absolutePath(std::string_view path) {
  if (path.empty()) return "";
  std::string expanded = expandingTildeInPath(path);
  if (expanded.front() == '/') return standardizingPath(expanded);
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return "";
    cwd.resize(cwd.size() * 2);
  }
  return standardizingPath(std::string(cwd.data()) + "/" + expanded);
}

// --- Search paths ----------------------------------------------------------

namespace {

struct SearchPathRow {
  SearchPathDirectory kind;
  const char* inDomain[4];  // user, local, network, system; null where none
};

constexpr SearchPathRow kSearchPaths[] = {
    {SearchPathDirectory::kApplications,
     {"~/Applications", "/Applications", "/Network/Applications", "/System/Applications"}},
    {SearchPathDirectory::kDemoApplications,
     {"~/Applications/Demos", "/Applications/Demos", "/Network/Applications/Demos", nullptr}},
    {SearchPathDirectory::kDeveloperApplications,
     {"~/Developer/Applications", "/Developer/Applications", "/Network/Developer/Applications", nullptr}},
    {SearchPathDirectory::kAdminApplications,
     {"~/Applications/Utilities", "/Applications/Utilities", "/Network/Applications/Utilities",
      "/System/Applications/Utilities"}},
    {SearchPathDirectory::kLibrary, {"~/Library", "/Library", "/Network/Library", "/System/Library"}},
    {SearchPathDirectory::kDeveloper, {"~/Developer", "/Developer", "/Network/Developer", nullptr}},
    {SearchPathDirectory::kUsers, {nullptr, "/home", "/Network/Users", nullptr}},
    {SearchPathDirectory::kDocumentation,
     {"~/Library/Documentation", "/Library/Documentation", "/Network/Library/Documentation",
      "/System/Library/Documentation"}},
    {SearchPathDirectory::kDocuments, {"~/Documents", nullptr, nullptr, nullptr}},
    {SearchPathDirectory::kCoreServices, {nullptr, nullptr, nullptr, "/System/Library/CoreServices"}},
    {SearchPathDirectory::kAutosavedInformation, {"~/Library/Autosave Information", nullptr, nullptr, nullptr}},
    {SearchPathDirectory::kDesktop, {"~/Desktop", nullptr, nullptr, nullptr}},
    {SearchPathDirectory::kCaches, {"~/Library/Caches", "/Library/Caches", nullptr, "/System/Library/Caches"}},
    {SearchPathDirectory::kApplicationSupport,
     {"~/Library/Application Support", "/Library/Application Support", "/Network/Library/Application Support",
      nullptr}},
};

std::vector<SearchPathDirectory> kindsOf(SearchPathDirectory kind) {
  using K = SearchPathDirectory;
  switch (kind) {
    case K::kAllApplications:
      return {K::kApplications, K::kAdminApplications, K::kDeveloperApplications, K::kDemoApplications};
    case K::kAllLibraries:
      return {K::kLibrary, K::kDeveloper};
    default:
      return {kind};
  }
}

const char* searchPath(SearchPathDirectory kind, int domainIndex) {
  for (const SearchPathRow& row : kSearchPaths)
    if (row.kind == kind) return row.inDomain[domainIndex];
  return nullptr;
}

}  // namespace

std::vector<std::string> searchPathsForDirectories(SearchPathDirectory kind, unsigned domains, bool expandTilde) {
  std::vector<std::string> out;
  for (int domain = 0; domain < 4; ++domain) {
    if (!(domains & (1u << domain))) continue;
    for (SearchPathDirectory k : kindsOf(kind))
      if (const char* p = searchPath(k, domain)) out.push_back(expandTilde ? expandingTildeInPath(p) : p);
  }
  return out;
}

// --- Temporary folders -----------------------------------------------------

std::string temporaryDirectory() {
  std::string dir = process::environmentValue("TMPDIR").value_or("");
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "/tmp/";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> makePrivateTemporaryDirectory(std::string_view prefix, int* error) {
  // The prefix names the folder; it may not lead elsewhere.
  if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
    fail(error, EINVAL);
    return std::nullopt;
  }
  std::string name = temporaryDirectory() + std::string(prefix) + "XXXXXX";
  if (!::mkdtemp(name.data())) {
    failWithErrno(error);
    return std::nullopt;
  }
  return name;
}

PrivateTemporaryDirectory::PrivateTemporaryDirectory(std::string_view prefix)
    : path_(makePrivateTemporaryDirectory(prefix).value_or("")) {}

PrivateTemporaryDirectory::~PrivateTemporaryDirectory() {
  if (!path_.empty()) removePath(path_, true, nullptr);
}

}  // namespace platform

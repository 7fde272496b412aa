#include "platform/foundation/alias.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/filemanager.h"
#include "platform/foundation/process.h"

namespace platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'H', 'W', 'A', 'l'};
constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kHasIdentity = 1;

std::uint8_t typeCode(mode_t mode) {
  if (S_ISREG(mode)) return 1;
  if (S_ISDIR(mode)) return 2;
  if (S_ISLNK(mode)) return 3;
  if (S_ISSOCK(mode)) return 4;
  return 0;
}

struct Identity {
  std::uint64_t device = 0, inode = 0;
  std::uint8_t type = 0;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), typeCode(st.st_mode)};
}

// The identity of what the path names (following links), if anything.
std::optional<Identity> identityAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

class Writer {
 public:
  template <class T>
  void put(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  Data take() { return std::move(out_); }

 private:
  Data out_;
};

// Reads a record, checking every length against what is left.
class Reader {
 public:
  explicit Reader(const Data& data) : data_(data) {}
  template <class T>
  bool get(T& value) {
    if (left() < sizeof(T)) return false;
    value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{data_[at_ + i]} << (8 * i));
    at_ += sizeof(T);
    return true;
  }
  bool bytes(std::size_t n, std::string& out) {
    if (left() < n) return false;
    out.assign(reinterpret_cast<const char*>(data_.data() + at_), n);
    at_ += n;
    return true;
  }
  std::size_t left() const { return data_.size() - at_; }

 private:
  const Data& data_;
  std::size_t at_ = 0;
};

Data encode(const std::string& path, const std::optional<Identity>& identity) {
  Writer w;
  w.bytes(kMagic, sizeof kMagic);
  w.put(kVersion);
  w.put(static_cast<std::uint16_t>(identity ? kHasIdentity : 0));
  if (identity) {
    w.put(identity->device);
    w.put(identity->inode);
    w.put(identity->type);
  }
  w.put(static_cast<std::uint32_t>(path.size()));
  w.bytes(path.data(), path.size());
  return w.take();
}

struct Decoded {
  std::string path;
  std::optional<Identity> identity;
};

std::optional<Decoded> decode(const Data& record) {
  Reader r(record);
  std::string magic;
  std::uint16_t version = 0, flags = 0;
  if (!r.bytes(sizeof kMagic, magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  if (!r.get(version) || version != kVersion || !r.get(flags) || (flags & ~kHasIdentity) != 0) return std::nullopt;
  Decoded d;
  if (flags & kHasIdentity) {
    Identity id;
    if (!r.get(id.device) || !r.get(id.inode) || !r.get(id.type)) return std::nullopt;
    d.identity = id;
  }
  std::uint32_t length = 0;
  if (!r.get(length) || !r.bytes(length, d.path) || r.left() != 0) return std::nullopt;
  if (d.path.empty() || d.path.front() != '/' || d.path.find('\0') != std::string::npos) return std::nullopt;
  return d;
}

// Octal escapes of /proc/self/mountinfo ("\040" for a blank) undone.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      std::string_view digits = field.substr(i + 1, 3);
      bool octal = digits.find_first_not_of("01234567") == std::string_view::npos;
      if (octal) {
        out += static_cast<char>(std::strtol(std::string(digits).c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The mount points of a device, from /proc/self/mountinfo.
std::vector<std::string> mountPointsOf(dev_t device) {
  std::vector<std::string> points;
  auto info = FileManager::defaultManager().contentsAtPath("/proc/self/mountinfo");
  if (!info) return points;
  std::string_view text(reinterpret_cast<const char*>(info->data()), info->size());
  std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Fields: mount id, parent id, major:minor, root, mount point, ...
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= line.size() && fields.size() < 5;) {
      std::size_t blank = line.find(' ', at);
      if (blank == std::string_view::npos) blank = line.size();
      fields.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    if (fields.size() == 5 && fields[2] == wanted) points.push_back(unescapeMountField(fields[4]));
  }
  return points;
}

// The device of the path, or of its nearest folder that exists.
std::optional<dev_t> deviceOf(std::string path) {
  for (;;) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (path == "/" || path.empty()) return std::nullopt;
    path = deletingLastPathComponent(path);
  }
}

// The Trash folders that may hold files of the device: the user's, and
// the volume ones at the device's mount points and at the top of the home
// folder's volume.
std::vector<std::string> trashDirectories(std::optional<dev_t> device) {
  std::vector<std::string> out{userTrashDirectory()};
  std::string uid = std::to_string(::getuid());
  std::vector<dev_t> devices;
  if (device) devices.push_back(*device);
  if (auto home = deviceOf(process::homeDirectory()); home && home != device) devices.push_back(*home);
  for (dev_t d : devices) {
    for (const std::string& top : mountPointsOf(d)) {
      out.push_back(appendingPathComponent(top, ".Trash-" + uid));
      out.push_back(appendingPathComponent(appendingPathComponent(top, ".Trash"), uid));
    }
  }
  return out;
}

bool isBelow(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The path with its folders' links resolved (not a final link), or the
// path itself when its folder cannot be resolved.
std::string canonicalFolders(const std::string& path) {
  if (path == "/") return path;
  char* folder = ::realpath(deletingLastPathComponent(path).c_str(), nullptr);
  if (!folder) return path;
  std::string out = appendingPathComponent(folder, lastPathComponent(path));
  std::free(folder);
  return out;
}

std::optional<AliasResolution> found(const std::string& path) { return AliasResolution{path, isInTrash(path)}; }

// The record's file among the entries of a folder (a rename in place).
std::optional<std::string> findInFolder(const std::string& folder, const Identity& identity) {
  auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    std::string candidate = appendingPathComponent(folder, name);
    if (identityAt(candidate) == identity) return candidate;
  }
  return std::nullopt;
}

// The record's file anywhere below a Trash's files (never through a link).
std::optional<std::string> findInTrash(const std::string& trash, const Identity& identity) {
  struct stat st;
  if (::stat(trash.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != identity.device)
    return std::nullopt;  // a file keeps its device when it is moved
  const std::string files = appendingPathComponent(trash, "files");
  auto walker = FileManager::defaultManager().enumeratorAtPath(files);
  if (!walker) return std::nullopt;
  while (auto entry = walker->nextObject()) {
    const Dictionary& a = walker->fileAttributes();
    if (static_cast<std::uint64_t>(a.get(file_attributes::kSystemFileNumber).integerValue()) == identity.inode &&
        static_cast<std::uint64_t>(a.get(file_attributes::kSystemNumber).integerValue()) == identity.device)
      return appendingPathComponent(files, *entry);
  }
  return std::nullopt;
}

}  // namespace

std::string userTrashDirectory() {
  std::string data = process::environmentValue("XDG_DATA_HOME").value_or("");
  if (!data.empty() && data.front() == '/') return appendingPathComponent(data, "Trash");
  return appendingPathComponent(process::homeDirectory(), ".local/share/Trash");
}

AliasRecordResult aliasRecordForPath(std::string_view path) {
  using namespace alias_status;
  if (path.empty() || path.find('\0') != std::string_view::npos) return {{}, kParameterError};
  std::string absolute = absolutePath(path);
  if (absolute.empty()) return {{}, kIOError};
  struct stat st;
  if (::stat(absolute.c_str(), &st) == 0) return {encode(absolute, identityOf(st)), kNoError};
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return {encode(absolute, std::nullopt), kFileNotFound};
    case EACCES:
      return {{}, kAccessDenied};
    default:
      return {{}, kIOError};
  }
}

std::optional<AliasResolution> resolveAliasRecord(const Data& record) {
  std::optional<Decoded> d = decode(record);
  if (!d) return std::nullopt;
  if (d->identity) {
    const Identity& id = *d->identity;
    if (identityAt(d->path) == id) return found(d->path);
    if (auto renamed = findInFolder(deletingLastPathComponent(d->path), id)) return found(*renamed);
    for (const std::string& trash : trashDirectories(static_cast<dev_t>(id.device)))
      if (auto trashed = findInTrash(trash, id)) return AliasResolution{*trashed, true};
  }
  if (identityAt(d->path)) return found(d->path);
  return std::nullopt;
}

bool isInTrash(std::string_view path) {
  std::string absolute = absolutePath(path);
  if (absolute.empty()) return false;
  std::string canonical = canonicalFolders(absolute);
  for (const std::string& trash : trashDirectories(deviceOf(absolute))) {
    if (isBelow(absolute, trash)) return true;
    if (char* real = ::realpath(trash.c_str(), nullptr)) {
      bool below = isBelow(canonical, real);
      std::free(real);
      if (below) return true;
    }
  }
  return false;
}

}  // namespace platform

// Files, folders and paths.
//
// FileManager is the application's view of the file system. It holds no
// state of its own, so the shared manager and any new one may be used from
// every thread at once. Calls that can fail answer an empty optional or
// false, and, when the caller passes `error`, the system's error number.
//
// Links: attributesOfItemAtPath, the directory walker and removeItemAtPath
// never follow a symbolic link (a link is reported, walked past or removed
// as the link itself); setAttributes refuses a link rather than change what
// it points at. fileExistsAtPath and the access checks follow links, as
// their callers expect ("is there a readable file there").
//
// Every descriptor opened here is close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/object.h"

namespace platform {

// Keys of the attribute dictionaries.
namespace file_attributes {
inline constexpr const char* kType = "FileType";                          // one of file_types below
inline constexpr const char* kPosixPermissions = "FilePosixPermissions";  // integer, e.g. 0644
inline constexpr const char* kSize = "FileSize";                          // integer, bytes
inline constexpr const char* kOwnerAccountID = "FileOwnerAccountID";      // integer uid
inline constexpr const char* kGroupOwnerAccountID = "FileGroupOwnerAccountID";  // integer gid
inline constexpr const char* kModificationDate = "FileModificationDate";  // Date
inline constexpr const char* kSystemNumber = "FileSystemNumber";          // integer device number
inline constexpr const char* kSystemFileNumber = "FileSystemFileNumber";  // integer inode number
}  // namespace file_attributes

namespace file_types {
inline constexpr const char* kRegular = "FileTypeRegular";
inline constexpr const char* kDirectory = "FileTypeDirectory";
inline constexpr const char* kSymbolicLink = "FileTypeSymbolicLink";
inline constexpr const char* kSocket = "FileTypeSocket";
inline constexpr const char* kOther = "FileTypeUnknown";  // devices, pipes
}  // namespace file_types

// The name componentsToDisplayForPath gives the root folder: the volume
// every absolute path starts on.
inline constexpr const char* kRootVolumeDisplayName = "Computer";

// Walks every entry below a folder, depth first, each folder's entries in
// byte order of their names, a folder before what it holds. Entries are
// paths relative to the folder walked. A symbolic link is reported but
// never descended through, whether it points at a folder or not; a folder
// that cannot be opened is reported and not descended into.
class DirectoryEnumerator : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // The next entry, or nothing at the end.
  std::optional<std::string> nextObject();
  // Leaves out what the entry last returned holds (when it is a folder).
  void skipDescendants() { descend_ = false; }
  // The attributes of the entry last returned (its link's own, for a link).
  const Dictionary& fileAttributes() const { return attributes_; }
  // How deep the entry last returned lies: 1 for the folder's own entries.
  std::size_t level() const { return levels_.size(); }

  ~DirectoryEnumerator() override;

 private:
  friend class FileManager;
  struct Level;
  DirectoryEnumerator() = default;
  bool push(int fd, std::string prefix);

  std::vector<std::unique_ptr<Level>> levels_;
  Dictionary attributes_;
  std::string lastName_;
  bool descend_ = false;
};

class FileManager : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  // The shared manager (made once, thread-safely). makeRef<FileManager>()
  // makes a new one; they behave alike.
  static FileManager& defaultManager();
  FileManager() = default;

  // The item at the path itself (lstat: a final link is described, not
  // followed): every key of file_attributes.
  std::optional<Dictionary> attributesOfItemAtPath(const std::string& path, int* error = nullptr) const;
  // Sets the permissions, owner and group ids and modification date the
  // dictionary holds (other keys are ignored). Refuses (ELOOP) when the item
  // is a symbolic link, so nothing is ever changed through one.
  bool setAttributes(const Dictionary& attributes, const std::string& path, int* error = nullptr) const;

  bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
  // Whether the process may read, write, execute (search) what the path
  // names, by its effective ids.
  bool isReadableFileAtPath(const std::string& path) const;
  bool isWritableFileAtPath(const std::string& path) const;
  bool isExecutableFileAtPath(const std::string& path) const;

  // A new folder (its parent must exist). With kPosixPermissions in the
  // attributes the folder gets exactly those, else 0777 less the umask; the
  // other attributes are then set as setAttributes does.
  bool createDirectoryAtPath(const std::string& path, const Dictionary& attributes = {},
                             int* error = nullptr) const;
  // Writes a file with the bytes, replacing the contents of a file already
  // there; never writes through a symbolic link at the path. Permissions as
  // for folders (0666 less the umask by default).
  bool createFileAtPath(const std::string& path, const Data& contents, const Dictionary& attributes = {},
                        int* error = nullptr) const;
  // A file's bytes (following links, as reading does).
  std::optional<Data> contentsAtPath(const std::string& path, int* error = nullptr) const;

  // The names in a folder (no "." or ".."), in byte order.
  std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                    int* error = nullptr) const;
  // A walker over everything below the folder (a link at the path itself is
  // followed: the caller named it). For an item that is not a folder the
  // walker is empty; null when nothing can be opened at the path.
  Ref<DirectoryEnumerator> enumeratorAtPath(const std::string& path, int* error = nullptr) const;

  // Removes a file, a symbolic link (the link, never its target) or a
  // folder with everything in it. Folders are walked through descriptors
  // opened with O_NOFOLLOW, so a link anywhere below is removed as a link
  // and what it points at is never touched, even if the tree changes while
  // it is removed. Fails on a path whose last component is "." or "..".
  bool removeItemAtPath(const std::string& path, int* error = nullptr) const;
  // Renames; refuses (EEXIST) when anything, even a dangling link, is at
  // `to`. Both must be on the same volume (EXDEV otherwise).
  bool moveItemAtPath(const std::string& from, const std::string& to, int* error = nullptr) const;
  bool createSymbolicLinkAtPath(const std::string& path, const std::string& destination,
                                int* error = nullptr) const;
  std::optional<std::string> destinationOfSymbolicLinkAtPath(const std::string& path,
                                                             int* error = nullptr) const;

  // What a person is shown for the item: its last component (the root
  // folder is kRootVolumeDisplayName).
  std::string displayNameAtPath(const std::string& path) const;
  // The display names of the folders from the root down to the item, the
  // first always kRootVolumeDisplayName. The path is taken as absolutePath
  // gives it. Empty for "".
  std::vector<std::string> componentsToDisplayForPath(const std::string& path) const;

  // The file system's form of a string: its UTF-8 bytes as they are. A
  // string holding a zero byte has none (no C string can carry it).
  std::optional<std::string> fileSystemRepresentation(std::string_view string) const;
  // The inverse: the bytes up to the first zero byte, as a string.
  std::string stringWithFileSystemRepresentation(const char* bytes, std::size_t length) const;
};

// Path helpers, on strings alone (they touch nothing on disk but the
// password database for "~user"). Repeated "/" count as one; a trailing "/"
// is dropped except from "/" itself.
std::vector<std::string> pathComponents(std::string_view path);  // "/a/b" → "/", "a", "b"
std::string lastPathComponent(std::string_view path);            // "/a/b.c" → "b.c"; "/" → "/"
std::string deletingLastPathComponent(std::string_view path);    // "/a/b" → "/a"; "b" → ""
std::string appendingPathComponent(std::string_view path, std::string_view component);
// The text after the last "." of the last component, "" when there is none.
// A name whose only "." is its first character (".profile") has none.
std::string pathExtension(std::string_view path);
std::string deletingPathExtension(std::string_view path);  // "/a/b.tar.gz" → "/a/b.tar"
// "/a/b" + "c" → "/a/b.c"; "" and "/" are answered unchanged.
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// "~" and "~/..." from process::homeDirectory() (HOME, or the password
// database when HOME is unset or empty), "~user/..." from the password
// database; anything else unchanged.
std::string expandingTildeInPath(std::string_view path);
// Tilde expanded, repeated "/" and "." components removed, and in an
// absolute path each ".." removes the component before it (by name; links
// are not resolved). A trailing "/" is dropped.
std::string standardizingPath(std::string_view path);
// The path standardised and, when relative, taken from the current folder
// (empty when that cannot be read, or for an empty path).
std::string absolutePath(std::string_view path);

// Search paths. Folders of each kind in each domain; the domains are
// listed user, local, network, system. User-domain folders begin with "~"
// unless expanded (expandTilde).
//
// kind                       user                            local                         network                                system
// kApplications              ~/Applications                  /Applications                 /Network/Applications                  /System/Applications
// kDemoApplications          ~/Applications/Demos            /Applications/Demos           /Network/Applications/Demos            -
// kDeveloperApplications     ~/Developer/Applications        /Developer/Applications       /Network/Developer/Applications        -
// kAdminApplications         ~/Applications/Utilities        /Applications/Utilities       /Network/Applications/Utilities        /System/Applications/Utilities
// kLibrary                   ~/Library                       /Library                      /Network/Library                       /System/Library
// kDeveloper                 ~/Developer                     /Developer                    /Network/Developer                     -
// kUsers                     -                               /home                         /Network/Users                         -
// kDocumentation             ~/Library/Documentation         /Library/Documentation        /Network/Library/Documentation         /System/Library/Documentation
// kDocuments                 ~/Documents                     -                             -                                      -
// kCoreServices              -                               -                             -                                      /System/Library/CoreServices
// kAutosavedInformation      ~/Library/Autosave Information  -                             -                                      -
// kDesktop                   ~/Desktop                       -                             -                                      -
// kCaches                    ~/Library/Caches                /Library/Caches               -                                      /System/Library/Caches
// kApplicationSupport        ~/Library/Application Support   /Library/Application Support  /Network/Library/Application Support   -
// kAllApplications           per domain: applications, administration, developer and demo applications
// kAllLibraries              per domain: library, developer
//
// (The users' folder on this system is /home.)
enum class SearchPathDirectory {
  kApplications,
  kDemoApplications,
  kDeveloperApplications,
  kAdminApplications,
  kLibrary,
  kDeveloper,
  kUsers,
  kDocumentation,
  kDocuments,
  kCoreServices,
  kAutosavedInformation,
  kDesktop,
  kCaches,
  kApplicationSupport,
  kAllApplications,
  kAllLibraries,
};

namespace search_domains {
inline constexpr unsigned kUser = 1;
inline constexpr unsigned kLocal = 2;
inline constexpr unsigned kNetwork = 4;
inline constexpr unsigned kSystem = 8;
inline constexpr unsigned kAll = 0xf;
}  // namespace search_domains

std::vector<std::string> searchPathsForDirectories(SearchPathDirectory kind, unsigned domains, bool expandTilde);

// The temporary folder: TMPDIR when it is set and names a folder, else
// "/tmp/"; always ending in "/".
std::string temporaryDirectory();
// A fresh folder of mode 0700 in the temporary folder, named the prefix
// followed by random characters (mkdtemp). The application's temporary
// files and sockets go inside one of these, never at a name others could
// guess in a shared folder. Nothing on failure.
std::optional<std::string> makePrivateTemporaryDirectory(std::string_view prefix, int* error = nullptr);

// A private temporary folder that is removed with everything in it when
// this goes, read-only folders inside included (links inside are removed,
// never followed).
class PrivateTemporaryDirectory {
 public:
  explicit PrivateTemporaryDirectory(std::string_view prefix);
  ~PrivateTemporaryDirectory();
  PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
  PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;

  bool valid() const { return !path_.empty(); }
  // The folder (empty when it could not be made).
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform

// Alias records: bytes that find a file again after it was renamed or
// moved within its folder or into the Trash.
//
// A record is deterministic: the same file gives the same bytes every time
// (no times, no addresses). Layout, integers little-endian:
//
//   offset  size  field
//   0       4     magic "HWAl"
//   4       2     version (1)
//   6       2     flags: bit 0 set when the file's identity follows
//   8       8     device number      } only with the identity flag
//   16      8     inode number       }
//   24      1     file type: 1 regular, 2 folder, 3 link, 4 socket, 0 other
//   ..      4     path length n
//   ..      n     absolute path (standardised), UTF-8
//
// The identity is that of what the path names, following links. A record
// for a file that does not exist holds only the path.
//
// The Trash: a file is in the Trash when it lies under the user's Trash,
// $XDG_DATA_HOME/Trash ($HOME/.local/share/Trash when XDG_DATA_HOME is unset
// or not absolute), or under a volume's ".Trash-<uid>" or ".Trash/<uid>" at
// the mount point of the file's device (from /proc/self/mountinfo) or at
// the top of the home folder's volume.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform {

namespace alias_status {
inline constexpr int kNoError = 0;
inline constexpr int kFileNotFound = -43;   // the record holds only the path
inline constexpr int kParameterError = -50;  // empty path or one holding a zero byte: no record
inline constexpr int kAccessDenied = -5000;  // a folder on the way may not be searched: no record
inline constexpr int kIOError = -36;         // any other failure to examine the path: no record
}  // namespace alias_status

struct AliasRecordResult {
  Data record;                         // empty when there is none
  int status = alias_status::kNoError;  // one of alias_status
};

// The record for a path (a relative path is taken from the current folder).
AliasRecordResult aliasRecordForPath(std::string_view path);

struct AliasResolution {
  std::string path;
  bool inTrash = false;
};

// Finds the record's file: by identity first (at the recorded path when it
// still holds the same file; else among the entries of the recorded folder,
// for a rename; else in the Trash folders of the file's volume and of the
// user), then by path (whatever is at the recorded path now). Nothing for
// a record that is malformed or whose file is nowhere to be found.
std::optional<AliasResolution> resolveAliasRecord(const Data& record);

// Whether the path lies in one of the Trash folders described above.
bool isInTrash(std::string_view path);

// The user's Trash folder.
std::string userTrashDirectory();

}  // namespace platform

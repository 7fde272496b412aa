// The application's additions to the file manager: recursive folder
// creation that marks the system folders, file identity, temporary names,
// alias records as bytes, making a tree writable and the path a person is
// shown. Each takes the manager it works through as its first argument.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/bundle.h"
#include "platform/foundation/filemanager.h"

namespace hw {

// A new file manager of the caller's own (not the shared one).
platform::Ref<platform::FileManager> hw_fileManager();

// Creates the folder with the attributes. When `recursively`, a path that
// exists answers whether it is a folder, and missing parents are made
// first, the same way. A new folder that is one of systemPaths() gets an
// empty ".localized" file.
bool createDirectoryAtPath(const platform::FileManager& fm, const std::string& path,
                           const platform::Dictionary& attributes, bool recursively);

// The system folders: every domain's folders, "~" expanded, of the kinds
// applications, demo, developer and administration applications, library,
// developer, users, documentation, documents, core services, desktop,
// caches, application support, all applications and all libraries. Made
// once (the home folder is the one of the first call).
const std::set<std::string>& systemPaths();

// Whether both paths name the same file (links followed); false when
// either names nothing.
bool isSameFile(const platform::FileManager& fm, const std::string& path, const std::string& other);

// The temporary folder followed by the template, its trailing X characters
// (at least six) replaced by random letters and digits so that the name is
// free at the time of the call. Only a name: nothing is created, so it is
// for places where the name alone is asked for; files and sockets of the
// application's own belong in platform::makePrivateTemporaryDirectory().
std::optional<std::string> temporaryPathFromTemplate(const platform::FileManager& fm, std::string_view templ);

// The path an alias record leads to; nothing for empty data, a record that
// cannot be resolved, or a file in the Trash.
std::optional<std::string> pathFromAlias(const platform::FileManager& fm, const platform::Data& alias);
// The alias record of the path (a file that does not exist yet gets one of
// its path); empty when it cannot be made for another reason.
platform::Data aliasFromPath(const platform::FileManager& fm, const std::string& path);

// Adds the owner's write permission to the item and, when `recursively`, to
// everything below it. Symbolic links are never followed: a link at the
// path is left as it is with its target untouched (and answers true), and
// links below are skipped. Logs the first failure and answers false after
// any.
bool makeWritableAtPath(const platform::FileManager& fm, const std::string& path, bool recursively);

// The path's display names joined with the main bundle's text for the key
// " \U25B9 " (a small right-pointing triangle between blanks; the key holds
// the backslash sequence itself), the home folder's own names shown as the
// user's short name.
std::string getDisplayStringForPath(const platform::FileManager& fm, const std::string& path);
// The same with the separator from the given bundle's string table.
std::string getDisplayStringForPath(const platform::FileManager& fm, const std::string& path,
                                    const platform::Bundle& bundle);

}  // namespace hw
